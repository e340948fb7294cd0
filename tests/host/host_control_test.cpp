// The desktop control functions: each setter stores a clamped value, applies it, and marks the
// configuration changed (the widescreen setter writes config.ini at once instead).
#include "host/host_control.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "host/host_commands.h"
#include "host/host_frame.h"
#include "host/host_main.h"
#include "host/host_renderer.h"
#include "host/tzk_config.h"
#include "runtime/snes_runahead.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// The tests run the real control functions with no hooks installed. They act on process-wide
// globals, so both ends of each test reset the configuration and the command state.
class DesktopControl : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigResetForTests();
    HostCommandResetForTests();
  }
  void TearDown() override {
    // A failed ASSERT leaves a test body before its own clean-up, so a window it made is destroyed
    // here. Tests that finish have already set g_window to null.
    if (g_window) SDL_DestroyWindow(g_window);
    g_window = nullptr;
    FrameBlendDestroy();
    snes_runahead_set_frames(0);
    // The widescreen test points this at the text of a local string that is gone by now, so it is
    // cleared before anything else can read it.
    g_active_config_file = nullptr;
    ConfigResetForTests();
    HostCommandResetForTests();
  }
};

}  // namespace

TEST_F(DesktopControl, SettersClampStoreAndMarkTheConfigurationChanged) {
  testing::internal::CaptureStderr();
  struct Case {
    const char* name;
    void (*set)(int);
    int (*get)();
    int value, stored;
  };
  // The rows run in order on one configuration, so the second of a pair starts from the first's
  // result: vsync goes to 2 and then to 0, run-ahead to 7 and then to 0. Run-ahead has a floor but
  // no ceiling here.
  const Case cases[] = {
      {"window scale 0", ostraveil_set_window_scale, ostraveil_get_window_scale, 0, 1},
      {"window scale 12", ostraveil_set_window_scale, ostraveil_get_window_scale, 12, 10},
      {"vsync 5 is adaptive", ostraveil_set_vsync, ostraveil_get_vsync, 5, 2},
      {"vsync -1 is off", ostraveil_set_vsync, ostraveil_get_vsync, -1, 0},
      {"run-ahead 7 is stored as asked", ostraveil_set_run_ahead, ostraveil_get_run_ahead, 7, 7},
      {"run-ahead -3", ostraveil_set_run_ahead, ostraveil_get_run_ahead, -3, 0},
      {"fullscreen 2 is desktop fullscreen", ostraveil_set_fullscreen, ostraveil_get_fullscreen, 2, 1},
      {"frame blend 5 is on", ostraveil_set_frame_blend, ostraveil_get_frame_blend, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row, or the first setter's mark would satisfy the check for the rest.
    g_config_dirty = false;
    c.set(c.value);
    EXPECT_EQ(c.get(), c.stored);
    EXPECT_TRUE(g_config_dirty);
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(DesktopControl, RunAheadRunsAtMostFourFramesAhead) {
  testing::internal::CaptureStderr();
  ostraveil_set_run_ahead(7);
  testing::internal::GetCapturedStderr();
  // The getter gives the stored request, snes_runahead_frames the count in effect: 7 against 4.
  EXPECT_EQ(ostraveil_get_run_ahead(), 7);
  EXPECT_EQ(snes_runahead_frames(), 4);
}

TEST_F(DesktopControl, FrameBlendCreatesTheBlenderOnceAndStartsFresh) {
  ostraveil_set_frame_blend(1);
  ASSERT_NE(g_blend, nullptr);
  VexlinFrameBlend* first = g_blend;
  // Leftovers of an earlier picture, planted so that the zeros below can come only from switching
  // blending on again.
  g_blend->valid = 1;
  g_blend_frame = 7;
  ostraveil_set_frame_blend(0);
  ostraveil_set_frame_blend(1);
  EXPECT_EQ(g_blend, first) << "switching off keeps the object";
  EXPECT_EQ(g_blend->valid, 0);
  EXPECT_EQ(g_blend_frame, 0);
}

// The window system refused: the window, the cursor and the setting stay, and nothing is marked
// for config.ini.
TEST_F(DesktopControl, ARefusedFullscreenChangesNothing) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  g_window = SDL_CreateWindow("test", 0, 0, 320, 240, SDL_WINDOW_RESIZABLE);
  ASSERT_NE(g_window, nullptr) << SDL_GetError();
  // Stands in for the window system with SDL's failure result, -1. It is taken out again before
  // the checks, so a failing one cannot leave it in place.
  HostSetWindowFullscreenForTests([](SDL_Window*, uint32_t) { return -1; });
  testing::internal::CaptureStderr();
  ostraveil_set_fullscreen(1);
  const std::string err = testing::internal::GetCapturedStderr();
  HostSetWindowFullscreenForTests(nullptr);
  EXPECT_NE(err.find("[video] the window system refused fullscreen"), std::string::npos) << err;
  EXPECT_EQ(ostraveil_get_fullscreen(), 0);
  EXPECT_EQ(g_win_flags & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
  EXPECT_TRUE(g_cursor);
  EXPECT_FALSE(g_config_dirty);
  EXPECT_FALSE(SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN);
  SDL_DestroyWindow(g_window);
  g_window = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(DesktopControl, WindowScaleAndFullscreenActOnTheWindow) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  g_window = SDL_CreateWindow("test", 0, 0, 320, 240, SDL_WINDOW_RESIZABLE);
  ASSERT_NE(g_window, nullptr) << SDL_GetError();
  ostraveil_set_window_scale(1);
  int w = 0, h = 0;
  SDL_GetWindowSize(g_window, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  ostraveil_set_fullscreen(2);
  // SDL's desktop value is 0x1001 and contains the exclusive bit 0x1, so the whole mask is
  // compared; a plain non-zero test would also pass for exclusive fullscreen.
  EXPECT_EQ(g_win_flags & SDL_WINDOW_FULLSCREEN_DESKTOP, uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP));
  EXPECT_FALSE(g_cursor);
  // A window system may accept the request without entering fullscreen, so the scale check runs
  // only when the window reports it. There, asking for 3 must leave the 1 set above.
  if (SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN) {
    ostraveil_set_window_scale(3);
    EXPECT_EQ(ostraveil_get_window_scale(), 1) << "nothing changes in fullscreen";
  }
  ostraveil_set_fullscreen(0);
  EXPECT_EQ(ostraveil_get_fullscreen(), 0);
  EXPECT_TRUE(g_cursor);
  SDL_DestroyWindow(g_window);
  g_window = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(DesktopControl, WidescreenIsWrittenAtOnceAndTheRendererSwitchKeepsWidescreenOptimised) {
  TempDir dir;
  // The file starts with 0, so the 1 found below must have been written by the setter.
  std::string path = dir.write("config.ini", "[Graphics]\nWidescreen = 0\n");
  g_active_config_file = path.c_str();
  ostraveil_desktop_set_widescreen(1);
  EXPECT_FALSE(g_config_dirty);
  EXPECT_NE(read_file_text(path).find("Widescreen = 1"), std::string::npos) << read_file_text(path);

  ostraveil_desktop_set_new_renderer(1);
  EXPECT_EQ(ostraveil_desktop_new_renderer(), 1);
  g_ws_active = true;
  ostraveil_desktop_set_new_renderer(0);
  EXPECT_EQ(ostraveil_desktop_new_renderer(), 0);
  // The getter reports the player's choice, 0, while g_new_ppu is the renderer in use, held at 1
  // as long as g_ws_active is set.
  EXPECT_EQ(g_new_ppu, 1) << "widescreen needs the optimised renderer";
  g_ws_active = false;
  // The choice is already 0, but setting it again works out g_new_ppu afresh, now without
  // widescreen.
  ostraveil_desktop_set_new_renderer(0);
  EXPECT_EQ(g_new_ppu, 0);
  EXPECT_FALSE(g_config_dirty);
}
