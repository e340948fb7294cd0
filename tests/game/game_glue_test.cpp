// tests/game/game_glue_test.cpp
//
// The game's records: the rules the descriptor handed to the host meets, the callback record and
// its hooks, the seats the game keeps through resets, the dispatch table of the generated program,
// and the entry that refuses incomplete descriptors.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/program_module.h"
#include "game/bank00_v2.h"
#include "game/game_rtl.h"
#include "game/host_contract.h"
#include "game/module_v2.h"
#include "runtime/common_rtl.h"
#include "runtime/rom_machine.h"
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

bool is_hex(const char* text, size_t length) {
  if (!text || strlen(text) != length) return false;
  for (size_t i = 0; i < length; i++)
    if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// What the host needs of a descriptor, not the values this game happens to have: the texts it
// names the game, its ROM file and its folders with, the ROM identity as digests of the right
// length and alphabet, a player count the pad seats can take, and lists whose counts match.
TEST(GameHost, DescriptorMeetsTheHostsRules) {
  const GameHostDescriptor& d = kGameHost;
  EXPECT_NE(d.game_info, nullptr) << "the host refuses a descriptor without one";
  struct Text {
    const char* field;
    const char* value;
  };
  for (const Text& t : {Text{"display_name", d.display_name},
                        Text{"default_rom_name", d.default_rom_name}, Text{"slug", d.slug}}) {
    SCOPED_TRACE(t.field);
    ASSERT_NE(t.value, nullptr);
    EXPECT_NE(t.value[0], '\0');
  }
  // An identity is either absent (empty texts: nothing to check) or complete digests.
  ASSERT_NE(d.expected_rom_sha256, nullptr);
  ASSERT_NE(d.expected_rom_crc32, nullptr);
  if (d.expected_rom_sha256[0] || d.expected_rom_crc32[0]) {
    EXPECT_TRUE(is_lower_hex(d.expected_rom_sha256, 64)) << "SHA-256: 64 lowercase hex digits";
    EXPECT_TRUE(is_lower_hex(d.expected_rom_crc32, 8)) << "CRC-32: 8 lowercase hex digits";
  }
  EXPECT_GE(d.players, 2);
  EXPECT_LE(d.players, 8);

  struct List {
    const char* field;
    bool present;
    int32_t count;
  };
  for (const List& l : {List{"aspect_labels", d.aspect_labels != nullptr, d.aspect_label_count},
                        List{"accepted_sha1", d.accepted_sha1 != nullptr, d.accepted_sha1_count},
                        List{"rom_catalog", d.rom_catalog != nullptr, d.rom_catalog_count}}) {
    SCOPED_TRACE(l.field);
    EXPECT_GE(l.count, 0);
    EXPECT_EQ(l.present, l.count > 0) << "a list and its count agree";
  }
  for (int32_t i = 0; i < d.accepted_sha1_count && d.accepted_sha1; i++)
    EXPECT_TRUE(is_hex(d.accepted_sha1[i], 40)) << "SHA-1 " << i << ": 40 hex digits";
}

TEST(GameHost, ModuleCarriesTheDescriptorsRomIdentity) {
  // With no accepted dump the module claims none: its expected digest stays all zeros, and no
  // image of its size matches it.
  for (int i = 0; i < 32; i++) EXPECT_EQ(g_program_module.expected_rom_sha256[i], 0) << i;
  std::vector<uint8_t> rom(g_program_module.expected_rom_size, 0);
  EXPECT_EQ(snes_program_module_rom_matches(&g_program_module, rom.data(), uint32_t(rom.size())), 0);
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
              !g.rollback_load_extra && !g.check_header &&
              !g.snapshot_allowed && !g.input_filter && !g.end_of_frame);
  EXPECT_EQ(g.coverage_default, 0u);
  EXPECT_EQ(g.min_state_version, 0u);
  // States are sealed with the cartridge they were made on, so that another game started from
  // the same folder cannot load them over its own.
  EXPECT_EQ(g.snapshot_identity, RtlCartridgeIdentity);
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

// The game leaves its fifth seat empty before the machine's first hard reset; neither that reset
// nor a later one, nor the session reset, may plug a pad into it.
TEST(GameInfo, TheFifthSeatStaysEmptyAfterEveryReset) {
  RomMachine m(read_test_rom("lorom_basic.sfc"), &kGameInfo);
  auto expect_four_pads = [](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(RtlPlayerCount(), 5);
    for (int pad = 0; pad < 4; pad++) EXPECT_TRUE(RtlGetPadConnected(pad)) << pad;
    EXPECT_FALSE(RtlGetPadConnected(4));
  };
  expect_four_pads("after SnesInit");
  m.run(2);
  RtlReset(1);
  expect_four_pads("after RtlReset(1)");
  RtlReset(0);
  expect_four_pads("after RtlReset(0)");
  GameSessionReset();
  RtlReset(1);
  expect_four_pads("after the session reset and another reset");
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
  // A complete descriptor gets past the check and fails later, for want of a ROM.
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find(refusal), std::string::npos) << said;
}

}  // namespace
