// The inert netplay layer: the configuration it reads from the environment, the return-to-lobby
// flag, and every query answering as a runtime without netplay, whatever was configured.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/snes_netplay.h"
#include "support/temp_dir.h"

namespace {

// Every byte of the struct is set to 0x5A first, so a field the defaults function failed to write
// would keep that pattern and miss its expected value.
TEST(Netplay, ConfigDefaults) {
  SnesNetplayConfig c;
  memset(&c, 0x5A, sizeof(c));
  snes_netplay_config_defaults(&c);
  EXPECT_EQ(c.enabled, 0);
  EXPECT_EQ(c.local_slot, 0);
  EXPECT_EQ(c.slot_count, 2);
  // The OR is zero only if both reserved fields are zero, so one check covers the two.
  EXPECT_EQ(c.reserved0 | c.reserved1, 0);
  EXPECT_EQ(c.input_player, -1);
  EXPECT_EQ(c.input_delay, 2);
  EXPECT_EQ(c.rollback_prediction, 0);
  EXPECT_EQ(c.rollback_mode, 1);
  EXPECT_EQ(c.session_id, 1u);
  EXPECT_STREQ(c.bind_address, "0.0.0.0:7777");
  EXPECT_STREQ(c.peer_address, "127.0.0.1:7778");
  EXPECT_EQ(c.transport, 0);
  for (uint8_t b : c.reserved) EXPECT_EQ(b, 0);
  // Both functions must accept null. Nothing is expected afterwards; coming back from the calls is
  // the test.
  snes_netplay_config_defaults(nullptr);
  snes_netplay_apply_env(nullptr);
}

// One variable at a time over the defaults; the field the case names must come out as given.
struct EnvCase {
  const char* variable;
  const char* value;
  // A pointer to member lets one table check different int fields. The two address strings and the
  // session id, whose tested value does not fit a 32-bit int, are checked separately after the
  // loop.
  int SnesNetplayConfig::*field;
  int expected;
};

// Set but empty is not the same as malformed: an empty SNES_NET_SLOTS keeps the default 2, while
// "junk" in SNES_NET_DELAY gives 0 instead of the default 2. "00" is off although "yes" is on.
// Mode words are case-sensitive, so "RB" gives 0 where "rb" gives 1; transport words match in all
// lower or all upper case, but "Lan" does not.
const EnvCase kEnvCases[] = {
    {"SNES_NETPLAY", "1", &SnesNetplayConfig::enabled, 1},
    {"SNES_NETPLAY", "yes", &SnesNetplayConfig::enabled, 1},
    {"SNES_NETPLAY", "0", &SnesNetplayConfig::enabled, 0},
    {"SNES_NETPLAY", "00", &SnesNetplayConfig::enabled, 0},
    {"SNES_NETPLAY", "", &SnesNetplayConfig::enabled, 0},
    {"SNES_NET_SLOT", "3", &SnesNetplayConfig::local_slot, 3},
    {"SNES_NET_SLOTS", "4", &SnesNetplayConfig::slot_count, 4},
    {"SNES_NET_SLOTS", "", &SnesNetplayConfig::slot_count, 2},
    {"SNES_NET_INPUT_PLAYER", "1", &SnesNetplayConfig::input_player, 1},
    {"SNES_NET_DELAY", "5", &SnesNetplayConfig::input_delay, 5},
    {"SNES_NET_DELAY", "junk", &SnesNetplayConfig::input_delay, 0},
    {"SNES_RB_PREDICTION", "2", &SnesNetplayConfig::rollback_prediction, 2},
    {"SNES_NET_MODE", "rb", &SnesNetplayConfig::rollback_mode, 1},
    {"SNES_NET_MODE", "rollback", &SnesNetplayConfig::rollback_mode, 1},
    {"SNES_NET_MODE", "lockstep", &SnesNetplayConfig::rollback_mode, 0},
    {"SNES_NET_MODE", "RB", &SnesNetplayConfig::rollback_mode, 0},
    {"SNES_NET_MODE", "", &SnesNetplayConfig::rollback_mode, 1},
    {"SNES_NET_TRANSPORT", "ice", &SnesNetplayConfig::transport, 1},
    {"SNES_NET_TRANSPORT", "ICE", &SnesNetplayConfig::transport, 1},
    {"SNES_NET_TRANSPORT", "lan", &SnesNetplayConfig::transport, 2},
    {"SNES_NET_TRANSPORT", "LAN", &SnesNetplayConfig::transport, 2},
    {"SNES_NET_TRANSPORT", "Lan", &SnesNetplayConfig::transport, 0},
};

// A variable added to the configuration belongs in this list too, or a value set in the shell that
// runs the tests could leak into the cases.
const char* const kAllVariables[] = {
    "SNES_NETPLAY",     "SNES_NET_SLOT",   "SNES_NET_SLOTS",      "SNES_NET_INPUT_PLAYER",
    "SNES_NET_DELAY",   "SNES_RB_PREDICTION", "SNES_NET_MODE",    "SNES_NET_SESSION_ID",
    "SNES_NET_BIND",    "SNES_NET_PEER",   "SNES_NET_TRANSPORT"};

TEST(Netplay, EnvironmentFillsTheConfig) {
  // The guards are held in a vector because they must outlive the loop that makes them and last
  // until the test ends.
  std::vector<std::unique_ptr<ScopedEnv>> cleared;
  for (const char* v : kAllVariables) cleared.push_back(std::make_unique<ScopedEnv>(v, nullptr));
  for (const EnvCase& c : kEnvCases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    // This guard ends with each pass, so a row does not see the variable of the row before.
    ScopedEnv set(c.variable, c.value);
    SnesNetplayConfig config;
    snes_netplay_config_defaults(&config);
    snes_netplay_apply_env(&config);
    EXPECT_EQ(config.*c.field, c.expected);
  }

  // A transport word it does not know leaves what was there.
  SnesNetplayConfig config;
  snes_netplay_config_defaults(&config);
  // The start value is 2 because the default is 0: the "Lan" row cannot tell a field left alone
  // from one reset to 0, and this check can.
  config.transport = 2;
  {
    ScopedEnv set("SNES_NET_TRANSPORT", "carrier-pigeon");
    snes_netplay_apply_env(&config);
  }
  EXPECT_EQ(config.transport, 2);

  // 80 characters are more than the field keeps: the first 63 must survive as a terminated string
  // and the other 17 are dropped.
  const std::string long_address(80, '7');
  // 4000000000 lies above 2147483647 and below 4294967296, so it comes through only if the id is
  // read and kept as an unsigned 32-bit number.
  ScopedEnv session("SNES_NET_SESSION_ID", "4000000000");
  ScopedEnv bind("SNES_NET_BIND", long_address.c_str());
  ScopedEnv peer("SNES_NET_PEER", "10.0.0.2:9000");
  // The defaults are not loaded again here; the variables are laid over the config used above.
  snes_netplay_apply_env(&config);
  EXPECT_EQ(config.session_id, 4000000000u);
  EXPECT_EQ(std::string(config.bind_address), long_address.substr(0, 63));
  EXPECT_STREQ(config.peer_address, "10.0.0.2:9000");
}

TEST(Netplay, ReturnToLobbyFlag) {
  // The flag is global and outlives a test, so it is cleared before the first check and again at
  // the end.
  snes_netplay_clear_return_to_lobby();
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
  snes_netplay_request_return_to_lobby();
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
  EXPECT_EQ(g_return_to_lobby_stub, 1);
  snes_netplay_clear_return_to_lobby();
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
}

// Configured as a running host in rollback mode, asked to start, menus requested: every answer
// is still the one of a runtime without netplay.
TEST(Netplay, EveryQueryAnswersAsWithoutNetplay) {
  ScopedEnv on("SNES_NETPLAY", "1");
  ScopedEnv slot("SNES_NET_SLOT", "1");
  ScopedEnv slots("SNES_NET_SLOTS", "4");
  SnesNetplayConfig config;
  snes_netplay_config_defaults(&config);
  snes_netplay_apply_env(&config);
  // Without this, the refused start below could simply be the answer to a disabled config.
  ASSERT_EQ(config.enabled, 1);
  EXPECT_EQ(snes_netplay_start(&config), -1);
  // From here to the slow-operation note the calls have no checks of their own; they are there to
  // show that none of them changes an answer below.
  snes_netplay_set_sync_byte_hooks([](uint32_t, uint8_t) {}, [](uint32_t, uint8_t) {});
  snes_netplay_connect_wait_reset();
  snes_netplay_stage_local(0xFFF);
  snes_netplay_pump();
  snes_netplay_apply_host_sync();
  snes_netplay_finish_frame();
  snes_netplay_menu_cursor(3);
  snes_netplay_diag_tick();
  snes_netplay_log_peer_disconnect();
  snes_netplay_note_slow_operation("save", 120.0);

  // The table holds function pointers, so the queries run in the loop below, after all the calls
  // above.
  const struct {
    const char* name;
    bool (*query)();
  } kFalse[] = {
      {"active", snes_netplay_active},
      {"is_running", snes_netplay_is_running},
      {"rollback_active", snes_netplay_rollback_active},
      {"quiesced", snes_netplay_quiesced},
      {"draining", snes_netplay_draining},
      {"ice_failed", snes_netplay_ice_failed},
      {"is_spectator", snes_netplay_is_spectator},
      {"is_host", snes_netplay_is_host},
      {"connect_timed_out", snes_netplay_connect_timed_out},
      {"needs_local_sample", snes_netplay_needs_local_sample},
      {"input_desync", snes_netplay_input_desync},
      {"peer_disconnected", snes_netplay_peer_disconnected},
      {"menu_open", snes_netplay_menu_open},
      {"menu_paused", snes_netplay_menu_paused},
      {"menu_ready", snes_netplay_menu_ready},
      {"menu_idle", snes_netplay_menu_idle},
      {"menu_close", snes_netplay_menu_close},
      {"request_save", snes_netplay_request_save},
      {"request_load", snes_netplay_request_load},
      {"state_barrier", snes_netplay_state_barrier},
  };
  for (const auto& q : kFalse) EXPECT_FALSE(q.query()) << q.name;
  // The range starts at -1 so that a negative slot is refused like the others.
  for (int s = -1; s <= 12; ++s) {
    EXPECT_FALSE(snes_netplay_menu_save(s)) << s;
    EXPECT_FALSE(snes_netplay_menu_load(s)) << s;
  }

  // These values are read while the table is built, and long long holds signed and unsigned
  // results alike. The idle answers are not all zero: the local slot is -1 and the slot count 2,
  // although 1 and 4 were configured, and poll_admit answers 1.
  const struct {
    const char* name;
    long long value, expected;
  } kNumbers[] = {
      {"local_slot", snes_netplay_local_slot(), -1},
      {"slot_count", snes_netplay_slot_count(), 2},
      {"input_player", snes_netplay_input_player(), 0},
      {"sim_tick", snes_netplay_sim_tick(), 0},
      {"frames_finished", snes_netplay_frames_finished(), 0},
      {"remote_lead", snes_netplay_remote_lead(), 0},
      {"published_inputs", snes_netplay_published_inputs(), 0},
      {"active_mask", snes_netplay_active_mask(), 0},
      {"refusal", snes_netplay_refusal(), 0},
      {"input_delay", snes_netplay_input_delay(), 2},
      {"poll_admit", snes_netplay_poll_admit(), 1},
  };
  for (const auto& n : kNumbers) EXPECT_EQ(n.value, n.expected) << n.name;
  EXPECT_STREQ(snes_netplay_transport_name(), "none");
  // Shutting down after a start that was refused must be harmless and leave the layer inactive.
  snes_netplay_shutdown();
  EXPECT_FALSE(snes_netplay_active());
}

}  // namespace
