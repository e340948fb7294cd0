// The game panel in a real window: a player who starts without a ROM and has no desktop file
// picker chooses one through the built-in browser by typing its name, and PLAY then starts it.
// The two buttons' places come from short runs that only draw the screens they are on.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <SDL.h>

#include "support/x_client.h"

#include "launcher/launcher_platform_sdl2.h"
#include "launcher/views/launcher_controls.h"
#include "launcher/views/launcher_builtin_browser.h"
#include "launcher/views/launcher_game_panel.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher_window_harness.h"

namespace {

int no_dialog() { return 0; }

// The console's loader, as far as these tests need it: an image under 32 KiB does not load.
int refuse_short(void*, const uint8_t*, size_t size, char* text, size_t text_size) {
  text[0] = 0;
  if (size >= 0x8000) return 0;
  snprintf(text, text_size, "too short (%zu bytes)", size);
  return 1;
}
const NativePickerHooks kNoDialog = {no_dialog, nullptr, nullptr, nullptr};

class GamePanelWindow : public LauncherWindow {
 protected:
  void SetUp() override {
    LauncherWindow::SetUp();
    pick_set_native_hooks_for_tests(&kNoDialog);
    // One SDL for the test's three runs: starting the X video driver again right after a quit
    // is not reliable on a busy Xvfb.
    launcher_platform_set_quit_sdl(0);
  }
  void TearDown() override {
    launcher_platform_set_quit_sdl(1);
    SDL_Quit();
    builtin_picker_finish(nullptr);
    pick_reset_for_tests();
    LauncherWindow::TearDown();
  }
  // A run that starts without a ROM.
  int run_without_rom(const std::string& script, char* out, size_t size) {
    launcher_debug_reset_for_tests();
    launcher_debug_load_for_tests(script.c_str());
    return vexlin_launcher_run_window("Quarrelfield", &settings_, &cfg_, ".", "", out, size);
  }
  static std::string centre(const float r[4]) {
    return std::to_string(r[0] + r[2] * 0.5f) + "," + std::to_string(r[1] + r[3] * 0.5f);
  }
};

}  // namespace

TEST_F(GamePanelWindow, ARomChosenInTheBuiltInBrowserIsVerifiedAndPlays) {
  char out[1024] = "";
  ASSERT_EQ(run_without_rom("wait:3;quit", out, sizeof(out)), 1);
  float builtin[4];
  game_panel_builtin_button_rect_for_tests(builtin);
  ASSERT_GT(builtin[2], 0) << "no built-in browse button without a desktop picker";

  ASSERT_EQ(run_without_rom("wait:3;click:" + centre(builtin) + ";wait:3;quit", out, sizeof(out)), 1);
  ASSERT_TRUE(g_picker.open);
  float confirm[4];
  builtin_picker_confirm_rect_for_tests(confirm);
  ASSERT_GT(confirm[2], 0);
  builtin_picker_finish(nullptr);

  // PLAY: 210 x 46 at the right edge of the 1100 x 880 window's content (24 padding), its row
  // 23.75 below the footer line, which sits 92 - 8 above the content's bottom.
  const float play_x = 1100 - 24 - 105, play_y = 880 - 24 - 92 + 8 + 23.75f + 23;
  const std::string play = std::to_string(play_x) + "," + std::to_string(play_y);
  // The file field has the focus when the browser opens; a bare name is taken from the working
  // folder, which holds the ROM. PLAY comes many frames after the choice, and again a few times
  // if the first click finds the footer not yet ready (on a loaded machine it once was not): a
  // click that plays closes the window, so the later ones never run.
  std::string script = "wait:3;click:" + centre(builtin) + ";wait:3;text:game.sfc;wait:2;click:" +
                       centre(confirm) + ";wait:60";
  for (int i = 0; i < 4; i++) script += ";click:" + play + ";wait:30";
  EXPECT_EQ(run_without_rom(script, out, sizeof(out)), 0);  // played, not quit by the script's end
  const std::string rom = out;
  EXPECT_TRUE(rom.size() >= 8 && rom.compare(rom.size() - 8, 8, "game.sfc") == 0) << rom;
  EXPECT_FALSE(g_picker.open);
}

// A pointer that only warps over the window (xdotool, a remote desktop) moves no raw device, so
// SDL's global pointer state never follows it; hover must follow the window's own motion events,
// or the greyed PLAY never says why it is greyed.
TEST_F(GamePanelWindow, AWarpedPointerOverAGreyedPlayShowsWhy) {
  XClient x(display_.name());
  if (!x.ready()) GTEST_SKIP() << kNoXClient;
  rom_path_ = dir_.write("notes.txt", "shopping: eggs, flour, a spare controller\n");
  cfg_.refuse_rom = refuse_short;
  char out[1024] = "";
  controls_forget_items_for_tests();
  ASSERT_EQ(run("wait:3;quit", out, sizeof(out)), 1);
  float x0, y0, x1, y1;
  ASSERT_TRUE(controls_item_rect_for_tests("play", &x0, &y0, &x1, &y1));
  EXPECT_FALSE(controls_item_rect_for_tests("play:why", &x0, &y0, &x1, &y1));  // nothing hovered it yet
  const int cx = int((x0 + x1) / 2), cy = int((y0 + y1) / 2);

  std::atomic<bool> done{false};
  std::thread pointer([&] {
    const unsigned long window = x.wait_for_window("Quarrelfield", 10000);
    // Small steps around the button's centre, each one motion event, until the run ends.
    for (int i = 0; window && !done; i++) {
      x.move_pointer(window, cx + (i % 3) - 1, cy);
      x.settle(30);
    }
  });
  controls_forget_items_for_tests();
  const int rc = run("wait:150;quit", out, sizeof(out));
  done = true;
  pointer.join();
  ASSERT_EQ(rc, 1);
  EXPECT_TRUE(controls_item_rect_for_tests("play:why", &x0, &y0, &x1, &y1));
}
