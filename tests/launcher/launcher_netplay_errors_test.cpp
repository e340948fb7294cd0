// The service's error codes as the player sees them: every status code has a text of its own, the two codes that
// reopen a modal and leave the status line alone, the relay texts chosen by the variant slot,
// "cooldown" with and without matchmaking's text, unknown codes (cut to the status line's 159
// characters), the code shown once through clear_error, and a code that is a format string.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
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

TEST(LauncherNetplayErrors, EveryStatusCodeHasATextOfItsOwn) {
  // The codes the service reports for the status line. Each must read as a text of its own: not
  // empty, not the fallback for an unknown code, within the status line, and not another code's.
  const char* const kCodes[] = {
      "password_invalid",    "need_players",          "missing_endpoints",    "host_slot_fixed",
      "not_host",            "not_all_ready",         "connect_timeout_ice",  "connect_timeout_lan",
      "peer_disconnected",   "transport_unavailable", "netplay_start_failed", "disc_mismatch",
      "version_mismatch",    "game_mismatch",         "peer_needs_mods",      "peer_not_ready",
      "local_not_ready",     "peer_needs_files",      "need_mods",            "mod_offer_too_large",
      "host_relay_spectators", "ice_not_connected",   "relay_unavailable",    "cooldown",
  };
  std::set<std::string> seen;
  for (const char* code : kCodes) {
    SCOPED_TRACE(code);
    const std::string text = status_for(code);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.rfind("Lobby error: ", 0), 0u);
    EXPECT_EQ(text.find(code), std::string::npos) << "the player reads the code itself: " << text;
    EXPECT_LE(text.size(), 159u);
    EXPECT_TRUE(seen.insert(text).second) << "the same text as another code: " << text;
  }
  // The relay codes read the relay explainer's text, cut to the status line.
  EXPECT_EQ(status_for("ice_not_connected"), std::string(launcher_model_relay_error_text("ice_not_connected", 0)).substr(0, 159));
}

TEST(LauncherNetplayErrors, UnknownCodesAreShownAsTheyCame) {
  const struct {
    const char* code;
    const char* text;
  } cases[] = {
      {"Need_Players", "Lobby error: Need_Players"},  // codes compare exactly
      {"%s%n%s", "Lobby error: %s%n%s"},              // remote text is never a format
  };
  for (const auto& c : cases) EXPECT_EQ(status_for(c.code), c.text) << c.code;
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
