// The service's error codes as the player sees them: every status code's text, the two codes that
// reopen a modal and leave the status line alone, the relay texts chosen by the variant slot,
// "cooldown" with and without matchmaking's text, unknown codes (cut to the status line's 159
// characters), the code shown once through clear_error, and a code that is a format string.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_errors.h"
#include "launcher/launcher_sources.h"
#include "launcher/views/netplay_fake_service.h"

namespace {

std::unique_ptr<LauncherModel> make_model(VexlinLauncherCNetplayCallbacks* table) {
  VexlinLauncherCConfig cfg{};
  cfg.netplay_enabled = 1;
  cfg.netplay = table;
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  launcher_model_init(m.get(), nullptr, &cfg, nullptr);
  return m;
}

std::string status_for(const char* code) {
  NetplayFake fake;
  fake.last_error = code;
  auto m = make_model(&fake.table);
  np_ingest_last_error(m.get(), &fake.table);
  EXPECT_EQ(fake.count("clear_error"), 1) << code;
  return m->np_status;
}

TEST(LauncherNetplayErrors, StatusCodesBecomeTheirTexts) {
  struct Case {
    const char* code;
    const char* text;
  } cases[] = {
      {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
      {"need_players", "Need two players before starting."},
      {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
      {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", "Only the host can start the match."},
      {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy vexlin-net-server main."},
      {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan",
       "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
      {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
      {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", "Game version does not match the lobby."},
      {"game_mismatch", "This lobby is for a different game."},
      {"peer_needs_mods",
       "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
      {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
      {"local_not_ready", "Cannot start yet: select your copy of the game first."},
      {"peer_needs_files",
       "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
      {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
      {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
      {"host_relay_spectators", launcher_model_relay_error_text("host_relay_spectators", 0)},
      {"ice_not_connected", launcher_model_relay_error_text("ice_not_connected", 0)},
      {"Need_Players", "Lobby error: Need_Players"},  // exact comparison
      {"%s%n%s", "Lobby error: %s%n%s"},              // remote text is never a format
  };
  // The status line holds 159 characters; the longer relay texts are cut there.
  for (const Case& c : cases) EXPECT_EQ(status_for(c.code), std::string(c.text).substr(0, 159)) << c.code;
}

TEST(LauncherNetplayErrors, RejectedNamesReopenTheirModalsAndLeaveTheStatus) {
  NetplayFake fake;
  auto m = make_model(&fake.table);
  snprintf(m->settings.netplay_name, sizeof(m->settings.netplay_name), "Rude");
  snprintf(m->np_status, sizeof(m->np_status), "kept");
  fake.last_error = "name_rejected";
  np_ingest_last_error(m.get(), &fake.table);
  EXPECT_STREQ(m->np_name_error, "That name can't be used. Please pick another one.");
  EXPECT_STREQ(m->settings.netplay_name, "");
  EXPECT_TRUE(m->np_name_modal_open);
  EXPECT_TRUE(m->np_name_prompted);
  EXPECT_FALSE(m->np_host_modal_open);

  fake.last_error = "lobby_name_rejected";
  np_ingest_last_error(m.get(), &fake.table);
  EXPECT_STREQ(m->np_lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
  EXPECT_TRUE(m->np_host_modal_open);
  EXPECT_STREQ(m->np_status, "kept");
}

TEST(LauncherNetplayErrors, RelayVariantAndCooldownFillTheirTexts) {
  NetplayFake fake;
  auto m = make_model(&fake.table);
  for (int variant : {0, 1}) {
    fake.relay_variant = variant;
    fake.last_error = "relay_unavailable";
    np_ingest_last_error(m.get(), &fake.table);
    EXPECT_STREQ(m->np_status, launcher_model_relay_error_text("relay_unavailable", variant));
  }
  EXPECT_STRNE(launcher_model_relay_error_text("relay_unavailable", 0),
               launcher_model_relay_error_text("relay_unavailable", 1));

  fake.last_error = "cooldown";
  np_ingest_last_error(m.get(), &fake.table);
  EXPECT_STREQ(m->np_status, "Matchmaking: Cooldown For Declining");  // empty matchmaking text
  fake.matchmaking_status = "wait 2 minutes";
  fake.last_error = "cooldown";
  np_ingest_last_error(m.get(), &fake.table);
  EXPECT_STREQ(m->np_status, "Matchmaking: wait 2 minutes");

  fake.table.matchmaking_status = nullptr;
  fake.table.relay_variant = nullptr;
  fake.last_error = "cooldown";
  np_ingest_last_error(m.get(), &fake.table);
  EXPECT_STREQ(m->np_status, "Matchmaking: Cooldown For Declining");
  fake.last_error = "relay_unavailable";
  np_ingest_last_error(m.get(), &fake.table);
  EXPECT_STREQ(m->np_status, launcher_model_relay_error_text("relay_unavailable", 0));
}

TEST(LauncherNetplayErrors, LongCodesAreCutAndEachCodeIsShownOnce) {
  EXPECT_EQ(status_for(std::string(200, 'x').c_str()), "Lobby error: " + std::string(146, 'x'));

  NetplayFake fake;
  auto m = make_model(&fake.table);
  np_ingest_last_error(m.get(), &fake.table);  // no error: nothing cleared
  EXPECT_EQ(fake.count("clear_error"), 0);
  fake.last_error = "not_host";
  np_ingest_last_error(m.get(), &fake.table);
  snprintf(m->np_status, sizeof(m->np_status), "replaced");
  np_ingest_last_error(m.get(), &fake.table);  // cleared by the first call
  EXPECT_STREQ(m->np_status, "replaced");

  // Without clear_error the same code comes back every frame with the same text.
  fake.table.clear_error = nullptr;
  fake.last_error = "not_host";
  np_ingest_last_error(m.get(), &fake.table);
  np_ingest_last_error(m.get(), &fake.table);
  EXPECT_STREQ(m->np_status, "Only the host can start the match.");

  np_ingest_last_error(m.get(), &fake.user_only);
  np_ingest_last_error(nullptr, &fake.table);
}

}  // namespace
