// The Mods view over this build's own mod runtime: a small installed catalog in a temporary
// mods folder, its feature shown and switched on from the Features page, and the commit on PLAY.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "launcher/crc32.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_platform_sdl2.h"
#include "mods/mod_fixture.h"
#include "launcher_window_harness.h"

namespace {

TEST_F(LauncherWindow, RealModRuntimeFeatureSwitchedOnAndCommittedOnPlay) {
  ModFixture mods;
  mods.put("speedup", "1.0.0", mod_feature("fast", false), "Speed Up");
  ASSERT_TRUE(mods.init());
  const VexlinLauncherCModProvider* provider = snes_mod_runtime_launcher_provider_c();
  ASSERT_NE(provider, nullptr);
  cfg_.mods = const_cast<VexlinLauncherCModProvider*>(provider);
  // The catalog's target ROM is the fixture's stock ROM: the launcher verifies and plays it.
  rom_path_ = dir_.write("stock.sfc", mods.stock);
  cfg_.expected_crc32 = vexlinui_crc32_compute(reinterpret_cast<const uint8_t*>(mods.stock.data()), mods.stock.size());
  const float play_x = 1100 - 24 - 105, play_y = 880 - 24 - 92 + 8 + 23.75f + 23;
  // "Mods" in the header, the only feature's checkbox (first row under "General"), PLAY.
  const std::string script = "wait:4;click:1021,47;wait:3;click:65,280;wait:3;click:" + std::to_string(play_x) +
                             "," + std::to_string(play_y) + ";wait:30";
  char out[1024] = "";
  launcher_platform_set_quit_sdl(0);
  EXPECT_EQ(run(script.c_str(), out, sizeof(out)), 0);
  launcher_platform_set_quit_sdl(1);
  SDL_Quit();
  EXPECT_STREQ(out, rom_path_.c_str());
  // The runtime's own developer features are not listed; the package's one is, and is now on.
  VexlinLauncherCModFeature row{};
  bool found = false;
  for (int i = 0; provider->feature_get(provider->user, i, &row); i++)
    if (strcmp(row.id, "fast") == 0) {
      found = true;
      EXPECT_TRUE(row.enabled);
    }
  EXPECT_TRUE(found);
}

}  // namespace
