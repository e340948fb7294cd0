// The netplay views in a real window (Xvfb, Mesa's software GL) over the in-process fake service,
// driven by the script driver: each view and modal draws with a service that offers nothing and
// with the canned one, and a click on the mode page's LAN card reaches the lobby browser.
#include <gtest/gtest.h>

#include <string>

#include "launcher/launcher_moderation.h"
#include "launcher_window_harness.h"
#include "netplay_fake_service.h"

namespace {

class NetplayWindow : public LauncherWindow {
 protected:
  void use(VexlinLauncherCNetplayCallbacks* table) {
    cfg_.netplay_enabled = 1;
    cfg_.netplay = table;
  }
  NetplayFake fake_;
};

const char* const kEveryView =
    "wait:3;view:netplay_mode;wait:3;view:netplay;wait:4;view:lobby;wait:4;view:netplay_mode;wait:2";

TEST_F(NetplayWindow, EveryViewDrawsOverAServiceThatOffersNothing) {
  use(&fake_.user_only);
  char out[1024] = "";
  EXPECT_EQ(run(kEveryView, out, sizeof(out)), 1);  // the script ran out: quit
}

TEST_F(NetplayWindow, EveryViewAndModalDrawsOverTheCannedService) {
  fake_.fill_canned();
  fake_.in_lobby = 1;
  fake_.is_host = 1;
  fake_.automatch_offered = 1;
  fake_.automatch_state = 2;
  fake_.swap_asker = "Gus";
  settings_.netplay_name[0] = 'N';
  use(&fake_.table);
  char out[1024] = "";
  std::string shot = dir_.file("lobby.png");
  std::string script = std::string(kEveryView) + ";view:lobby;wait:4;shot:" + shot + ";quit";
  EXPECT_EQ(run(script.c_str(), out, sizeof(out)), 1);
  EXPECT_GT(fake_.count("pump"), 5);
  EXPECT_GT(fake_.count("set_local_ready"), 0);
  EXPECT_GT(fake_.count("lobby_chat_get"), 0);
  EXPECT_TRUE(file_exists(shot));
  vexlin_moderation_reset_for_tests();
}

TEST_F(NetplayWindow, LanCardOpensTheBrowserAndListsLanLobbies) {
  fake_.fill_canned();
  settings_.netplay_name[0] = 'N';
  use(&fake_.table);
  // The LAN card: 24 px window padding, below the header, the title line, the wrapped line and
  // an 18 px gap; a click well inside its 150 px height lands on it.
  char out[1024] = "";
  EXPECT_EQ(run("wait:3;view:netplay_mode;wait:3;click:200,300;wait:4;quit", out, sizeof(out)), 1);
  EXPECT_GT(fake_.count("set_lobby_filter"), 0);
  EXPECT_EQ(fake_.last_args("set_lobby_filter"), "1");
  EXPECT_GT(fake_.count("refresh_lobbies"), 0);
  vexlin_moderation_reset_for_tests();
}

}  // namespace
