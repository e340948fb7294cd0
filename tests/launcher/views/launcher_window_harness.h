// tests/launcher/views/launcher_window_harness.h
//
// The fixture every real-window launcher test starts from: an X display (or a skip), Mesa's
// software GL, a temporary folder as the working directory with config.ini and a synthetic ROM
// whose CRC-32 the SNES config expects, and one script-driven run of the launcher window.
// Test files derive from it (or use it as is) to add their own config, files and checks.
// LauncherImGuiWindow adds a window of the test's own with ImGui on the OpenGL back end, for
// tests that draw the launcher's frames themselves.
#pragma once
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/crc32.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/launcher_views_install.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/x_display.h"

class LauncherWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (display_.name().empty()) {
      GTEST_SKIP() << kNoXDisplay;
    }
    setenv("DISPLAY", display_.name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    unsetenv("VOR_SMOKE_FRAMES");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // Setup files written beside the executable land in this test's folder, not in the build's.
    lm_set_exe_path_for_tests((dir_.path() + "/quarrelfield").c_str());
    rom_.assign(0x8000 * 4, 0);
    for (size_t i = 0; i < rom_.size(); i++) rom_[i] = uint8_t(i * 7 + 3);
    rom_path_ = dir_.write("game.sfc", std::string(rom_.begin(), rom_.end()));
    config_path_ = dir_.write("config.ini", "[General]\nSkipLauncher = 0\n");
    memset(&cfg_, 0, sizeof(cfg_));
    cfg_.game_name = "Quarrelfield";
    cfg_.console_name = "SUPER NINTENDO";
    cfg_.config_path = config_path_.c_str();
    cfg_.expected_crc32 = vexlinui_crc32_compute(rom_.data(), rom_.size());
    cfg_.has_expected_crc32 = 1;
    launcher_views_install();
    launcher_debug_reset_for_tests();
  }
  void TearDown() override {
    launcher_debug_reset_for_tests();
    lm_set_exe_path_for_tests(nullptr);
    unsetenv("VOR_SMOKE_FRAMES");
    if (!old_cwd_.empty()) {
      EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  }
  int run(const char* script, char* out, size_t out_size) {
    if (script) launcher_debug_load_for_tests(script);
    return vexlin_launcher_run_window("Quarrelfield \xE2\x80\x94 Launcher", &settings_, &cfg_, ".", rom_path_.c_str(),
                                      out, out_size);
  }

  XDisplay display_;
  TempDir dir_;
  std::string old_cwd_, rom_path_, config_path_;
  std::vector<uint8_t> rom_;
  VexlinLauncherCConfig cfg_;
  LauncherSettings settings_{};
};

// A window of the test's own, 1100 x 880, with ImGui on the OpenGL back end, the default theme and
// the launcher's fonts, as the launcher sets them up. A test opens it in its SetUp after
// LauncherWindow's (which may skip) and closes it in its TearDown before LauncherWindow's.
class LauncherImGuiWindow : public LauncherWindow {
 protected:
  void open_imgui(const char* title) {
    launcher_theme_by_name(&theme_, nullptr);
    ASSERT_EQ(launcher_platform_open(&platform_, title, 1100, 880), 1);
    opened_ = true;
    g_th = &theme_;
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(platform_.window, platform_.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    apply_scale(&theme_, platform_.ui_scale, asset("assets/fonts/LatoLatin-Regular.ttf").c_str(),
                asset("assets/fonts/NotoSansJP-Subset.ttf").c_str(),
                asset("assets/fonts/NotoSansSymbols2-Regular.ttf").c_str(), "");
  }
  void close_imgui() {
    if (!opened_) return;
    opened_ = false;
    release_widget_textures();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    g_th = nullptr;
    launcher_platform_close(&platform_);
  }

  LauncherTheme theme_;
  LauncherPlatform platform_{};
  bool opened_ = false;
};
