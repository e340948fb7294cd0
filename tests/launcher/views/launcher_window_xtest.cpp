// The launcher in a real window (Xvfb, Mesa's software GL), driven by its script driver: PLAY
// hands back the ROM, the smoke limit closes it, a screenshot shows the theme's background with
// its scanlines, and a close while a preparation worker runs waits for the worker.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "host/launcher_handoff.h"
#include "launcher/crc32.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/launcher_views_install.h"
#include "support/png_image.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/x_display.h"
#include "launcher_window_harness.h"

TEST_F(LauncherWindow, PlayHandsBackTheVerifiedRom) {
  char out[1024] = "";
  // PLAY: 210 x 46 at the right edge of the 1100 x 880 window's content (24 padding), its row
  // 23.75 below the footer line, which sits 92 - 8 above the content's bottom.
  const float play_x = 1100 - 24 - 105, play_y = 880 - 24 - 92 + 8 + 23.75f + 23;
  std::string script = "wait:4;click:" + std::to_string(play_x) + "," + std::to_string(play_y) + ";wait:30";
  EXPECT_EQ(run(script.c_str(), out, sizeof(out)), 0);
  EXPECT_STREQ(out, rom_path_.c_str());
  EXPECT_NE(read_file_text(dir_.file("rom.cfg")).find(rom_path_), std::string::npos);
}

TEST_F(LauncherWindow, UnverifiedRomCannotPlayAndIsNotRemembered) {
  cfg_.expected_crc32 ^= 1;
  char out[1024] = "";
  const float play_x = 1100 - 24 - 105, play_y = 880 - 24 - 92 + 8 + 23.75f + 23;
  std::string script = "wait:4;click:" + std::to_string(play_x) + "," + std::to_string(play_y) + ";wait:5";
  EXPECT_EQ(run(script.c_str(), out, sizeof(out)), 1);  // the script ran out: quit
  EXPECT_EQ(read_file_text(dir_.file("rom.cfg")), "");
}

TEST_F(LauncherWindow, SmokeLimitClosesAsQuitOrResume) {
  setenv("VOR_SMOKE_FRAMES", "3", 1);
  char out[1024] = "";
  EXPECT_EQ(run(nullptr, out, sizeof(out)), 1);
  cfg_.in_game = 1;
  launcher_platform_set_quit_sdl(0);
  EXPECT_EQ(run(nullptr, out, sizeof(out)), 0);  // in-game: a close resumes
  launcher_platform_set_quit_sdl(1);
  SDL_Quit();
}

TEST_F(LauncherWindow, ScreenshotShowsTheBackgroundAndTheTimingLines) {
  setenv("VOR_BOOT_TIMING", "1", 1);
  launcher_boot_timing_reset_for_tests();
  std::string shot = dir_.file("shot.png");
  std::string script = "wait:3;shot:" + shot + ";quit";
  char out[1024] = "";
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(script.c_str(), out, sizeof(out)), 1);
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("VOR_BOOT_TIMING");
  launcher_boot_timing_reset_for_tests();
  EXPECT_NE(err.find("[dbg] script: 3 commands"), std::string::npos);
  EXPECT_NE(err.find("[dbg] shot -> " + shot + " (1100x880)"), std::string::npos);
  for (const char* mark : {"vlx:run_window:enter", "vlx:platform_open:window+gl_ready", "vlx:imgui_gl_ready",
                           "vlx:fonts_built", "vlx:first_swap", "vlx:backend_closed"})
    EXPECT_NE(err.find(std::string("  ") + mark + "\n"), std::string::npos) << mark;
  PngImage png;
  ASSERT_TRUE(png_read(shot, &png));
  ASSERT_EQ(png.width, 1100);
  ASSERT_EQ(png.height, 880);
  // The bottom rows (below the window padding, where nothing is drawn) show the gradient's end,
  // the theme's bg (0.039 0.051 0.086 = 10 13 22), with every third row from the top darkened by
  // the 18 % black scanline (8 11 18).
  auto at = [&](int x, int y) { return png.pixels[size_t(y) * 1100 + size_t(x)]; };
  for (int y = 870; y < 879; y++) {
    uint32_t p = at(40, y);
    int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (y % 3 == 0) {
      EXPECT_NEAR(r, 8, 2) << y;
      EXPECT_NEAR(b, 18, 2) << y;
    } else {
      EXPECT_NEAR(r, 10, 2) << y;
      EXPECT_NEAR(g, 13, 2) << y;
      EXPECT_NEAR(b, 22, 2) << y;
    }
  }
}

namespace {

std::atomic<bool> s_worker_done{false};

int slow_prepare(const char*, char* output, int output_size, char*, int) {
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  snprintf(output, size_t(output_size), "%s", "prepared.bin");
  s_worker_done = true;
  return 1;
}

}  // namespace

TEST_F(LauncherWindow, CloseWhilePreparingWaitsForTheWorker) {
  s_worker_done = false;
  cfg_.prepare_disc = slow_prepare;
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), &settings_, &cfg_, rom_path_.c_str());
  LauncherPlatform platform;
  ASSERT_EQ(launcher_platform_open(&platform, "prep", 900, 700), 1);
  launcher_model_start_prepare_disc(model.get(), rom_path_.c_str());
  ASSERT_TRUE(model->job_running);
  SDL_Event quit;
  memset(&quit, 0, sizeof(quit));
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  LauncherTheme theme;
  launcher_theme_by_name(&theme, nullptr);
  EXPECT_EQ(launcher_backend_run(&platform, model.get(), &theme), 2);
  EXPECT_TRUE(s_worker_done);
  EXPECT_FALSE(model->job_running);
  launcher_model_wait_prepare_job(model.get());
  launcher_platform_close(&platform);
}

TEST_F(LauncherWindow, EscapeEndsEveryCapture) {
  struct Case {
    const char* script;
    bool LauncherModel::*flag;
    bool still_active;
  } cases[] = {
      {"capbtn:0;wait:2;quit", &LauncherModel::capture_active, true},
      {"capbtn:0;key:escape;wait:2;quit", &LauncherModel::capture_active, false},
      {"cappad:0;key:escape;wait:2;quit", &LauncherModel::capture_active, false},
      {"caphk:0;wait:2;quit", &LauncherModel::hotkey_capture_active, true},
      {"caphk:0;key:escape;wait:2;quit", &LauncherModel::hotkey_capture_active, false},
  };
  LauncherTheme theme;
  launcher_theme_by_name(&theme, nullptr);
  launcher_platform_set_quit_sdl(0);
  for (const Case& c : cases) {
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), &settings_, &cfg_, rom_path_.c_str());
    LauncherPlatform platform;
    ASSERT_EQ(launcher_platform_open(&platform, "capture", 900, 700), 1);
    launcher_debug_reset_for_tests();
    launcher_debug_load_for_tests(c.script);
    EXPECT_EQ(launcher_backend_run(&platform, model.get(), &theme), 2) << c.script;
    EXPECT_EQ(model.get()->*c.flag, c.still_active) << c.script;
    launcher_platform_close(&platform);
  }
  launcher_platform_set_quit_sdl(1);
  SDL_Quit();
}

// The in-game launcher's window takes its own context and destroys it when it closes; the host's
// context must be current again, with its swap interval, before the renderer re-applies its state.
TEST_F(LauncherWindow, HostContextIsCurrentAgainAfterTheLauncher) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_Window* game = SDL_CreateWindow("game", 0, 0, 320, 240, SDL_WINDOW_OPENGL);
  ASSERT_NE(game, nullptr);
  SDL_GLContext context = SDL_GL_CreateContext(game);
  ASSERT_NE(context, nullptr);
  SDL_GL_SetSwapInterval(0);
  const HostGlBinding saved = HostGlSave();
  setenv("VOR_SMOKE_FRAMES", "2", 1);
  vexlin_launcher_set_preserve_sdl(1);
  cfg_.in_game = 1;
  char out[1024] = "";
  EXPECT_EQ(run(nullptr, out, sizeof(out)), 0);
  vexlin_launcher_set_preserve_sdl(0);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);  // what the launcher leaves behind
  HostGlRestore(saved);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
  EXPECT_EQ(SDL_GL_GetCurrentWindow(), game);
  EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(game);
  SDL_Quit();
}
