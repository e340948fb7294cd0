// tests/game/game_glue_test.cpp
//
// The game's records: the descriptor handed to the host, the callback record and its hooks, the
// dispatch table of the generated program, and the entry that refuses incomplete descriptors.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/program_module.h"
#include "game/bank00_v2.h"
#include "game/game_rtl.h"
#include "game/host_contract.h"
#include "game/module_v2.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_machine.h"
#include "snes/joypad.h"

namespace {

bool is_lower_hex(const char* text, size_t length) {
  if (!text || strlen(text) != length) return false;
  for (size_t i = 0; i < length; i++)
    if (!isdigit(static_cast<unsigned char>(text[i])) && !(text[i] >= 'a' && text[i] <= 'f'))
      return false;
  return true;
}

TEST(GameHost, DescriptorValues) {
  const GameHostDescriptor& d = kGameHost;
  EXPECT_STREQ(d.display_name, "Quarrelfield");
  EXPECT_STREQ(d.window_title, "Quarrelfield");
  EXPECT_STREQ(d.launcher_title, "Quarrelfield \xE2\x80\x94 Launcher");
  EXPECT_STREQ(d.region, "USA");
  EXPECT_STREQ(d.default_rom_name, "Quarrelfield (USA).sfc");
  EXPECT_TRUE(is_lower_hex(d.expected_rom_sha256, 64));
  EXPECT_TRUE(is_lower_hex(d.expected_rom_crc32, 8));
  EXPECT_STREQ(d.slug, "quarrelfield-usa");
  EXPECT_STREQ(d.version, "0.1.0");
  EXPECT_EQ(d.env_prefix, nullptr);
  EXPECT_EQ(d.save_file_path, nullptr);
  EXPECT_EQ(d.default_config_text, nullptr);
  EXPECT_EQ(d.game_info, &kGameInfo);
  EXPECT_EQ(d.players, 4);
  EXPECT_EQ(d.offers_widescreen, 0);
  EXPECT_EQ(d.offers_msu1, 0);
  EXPECT_EQ(d.simulation_rate, 0.0);
  EXPECT_EQ(d.frame_width, 0);
  EXPECT_EQ(d.frame_height, 0);
  EXPECT_EQ(d.widescreen, 0);
  EXPECT_EQ(d.savestate_menu_defaults, 1);
  EXPECT_EQ(d.offers_aspect, 1);
  EXPECT_EQ(d.offers_shader, 1);
  EXPECT_EQ(d.offers_rewind, 1);
  EXPECT_EQ(d.offers_in_game_launcher, 1);
  EXPECT_EQ(d.aspect_labels, nullptr);
  EXPECT_EQ(d.aspect_label_count, 0);
  EXPECT_EQ(d.accepted_sha1, nullptr);
  EXPECT_EQ(d.rom_catalog, nullptr);
  EXPECT_EQ(d.rom_catalog_count, 0);
  EXPECT_STREQ(d.rom_requirement_text,
               "Requires an unmodified retail ROM of Quarrelfield (USA) (1 MB, .sfc).");
  // Every hook is empty in this game.
  EXPECT_TRUE(!d.create_spc_player && !d.mod_provider && !d.after_config && !d.rom_loaded &&
              !d.after_load && !d.before_frame && !d.frame_stats && !d.frame_paced &&
              !d.frame_size && !d.post_frame && !d.frame_dump && !d.present && !d.refresh_rate &&
              !d.window_width && !d.window_height && !d.viewport && !d.launcher_config &&
              !d.shutdown);
}

TEST(GameHost, ModuleCarriesTheDescriptorsRomIdentity) {
  char hex[65];
  for (int i = 0; i < 32; i++)
    snprintf(hex + 2 * i, 3, "%02x", g_program_module.expected_rom_sha256[i]);
  EXPECT_STREQ(hex, kGameHost.expected_rom_sha256);
  EXPECT_STREQ(g_program_module.id, "main");
  EXPECT_STREQ(g_program_module.reserved_text, "");
  EXPECT_TRUE(is_lower_hex(g_program_module.program_digest, 64));
  EXPECT_TRUE(is_lower_hex(g_program_module.generation_digest, 64));
}

TEST(GameInfo, CallbackRecord) {
  const RtlGameInfo& g = kGameInfo;
  EXPECT_STREQ(g.name, "quarrelfield");
  EXPECT_EQ(g.init, GameInitialize);
  EXPECT_EQ(g.run_frame, GameRunOneFrame);
  EXPECT_EQ(g.draw_ppu_frame, GameDrawPpuFrame);
  EXPECT_STREQ(g.save_prefix, "save");
  EXPECT_EQ(g.session_reset, GameSessionReset);
  EXPECT_TRUE(!g.reserved_hook && !g.save_extra && !g.load_extra && !g.after_load &&
              !g.after_reset && !g.rollback_extra_bound && !g.rollback_save_extra &&
              !g.rollback_load_extra && !g.snapshot_identity && !g.check_header &&
              !g.snapshot_allowed && !g.input_filter && !g.end_of_frame);
  EXPECT_EQ(g.coverage_default, 0u);
  EXPECT_EQ(g.min_state_version, 0u);
}

TEST(GameInfo, InitializePlugsAMultitapIntoPortTwoWithoutTheFifthPad) {
  joypad_set_multitap(1, false);
  joypad_set_connected(4, true);
  GameInitialize();
  EXPECT_TRUE(RtlGetMultitap(1));
  EXPECT_FALSE(RtlGetPadConnected(4));
  joypad_set_multitap(1, false);
  joypad_set_connected(4, true);
}

TEST(GameDispatch, OneRowForTheIrqEntry) {
  ASSERT_EQ(g_dispatch_table_count, 1u);
  const DispatchEntry& row = g_dispatch_table[0];
  EXPECT_EQ(row.guest_address, 0x00FD83u);
  EXPECT_EQ(row.body[0], I_IRQ_M0X0);
  EXPECT_EQ(row.body[1], I_IRQ_M0X1);
  EXPECT_EQ(row.body[2], I_IRQ_M1X0);
  EXPECT_EQ(row.body[3], I_IRQ_M1X1);
  EXPECT_EQ(row.inline_arg_bytes, 0);
  ASSERT_EQ(g_ram_routine_guard_count, 1u);
  EXPECT_EQ(g_ram_routine_guards[0].start, 0xFFFFFFFFu);
  EXPECT_EQ(g_ram_routine_guards[0].length, 0u);
}

TEST(HostEntry, RefusesIncompleteDescriptors) {
  GameHostDescriptor no_info = kGameHost;
  no_info.game_info = nullptr;
  GameHostDescriptor no_name = kGameHost;
  no_name.display_name = nullptr;
  const std::string refusal =
      "ostraveil_desktop_main: descriptor needs display_name and game_info\n";
  for (const GameHostDescriptor* d : {static_cast<const GameHostDescriptor*>(nullptr),
                                      static_cast<const GameHostDescriptor*>(&no_info),
                                      static_cast<const GameHostDescriptor*>(&no_name)}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ostraveil_desktop_main(d, 0, nullptr), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), refusal);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(ostraveil_desktop_main(&kGameHost, 0, nullptr), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not built yet"), std::string::npos);
}

}  // namespace
