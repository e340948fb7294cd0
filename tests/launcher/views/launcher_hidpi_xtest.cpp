// The launcher at a UI scale of 1.5 (forced through VOR_FORCE_SCALE: SDL reads no density from
// Xvfb's RandR outputs, so -dpi alone does not reach it), on an Xvfb of its own large enough
// for the scaled window: the window 1.5 times its logical size, the layout in logical units, a click at a control's
// logical position times 1.5 landing on it, and the fonts baked at 1.5 times their size and
// shown at 1/1.5, so text keeps its logical size.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"
#include "launcher_window_harness.h"
#include "support/png_image.h"

namespace {

class LauncherHighDpi : public LauncherWindow {
 protected:
  void SetUp() override {
    LauncherWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (dense_.name().empty()) GTEST_SKIP() << kNoXDisplay;
    setenv("DISPLAY", dense_.name().c_str(), 1);
    setenv("VOR_FORCE_SCALE", "1.5", 1);
    launcher_theme_by_name(&theme_, nullptr);
  }
  void TearDown() override {
    unsetenv("VOR_FORCE_SCALE");
    setenv("DISPLAY", display_.name().c_str(), 1);
    LauncherWindow::TearDown();
  }

  XDisplay dense_{144, "1920x1600x24"};
  LauncherTheme theme_;
};

}  // namespace

TEST_F(LauncherHighDpi, ClickAtTheLogicalPositionPressesPlay) {
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), &settings_, &cfg_, rom_path_.c_str());
  LauncherPlatform platform;
  ASSERT_EQ(launcher_platform_open(&platform, "dense", 1100, 880), 1);
  EXPECT_FLOAT_EQ(platform.ui_scale, 1.5f);
  EXPECT_EQ(platform.logical_width, 1100);
  EXPECT_EQ(platform.logical_height, 880);
  EXPECT_EQ(platform.drawable_width, 1650);
  EXPECT_EQ(platform.drawable_height, 1320);
  EXPECT_FLOAT_EQ(platform.window_to_logical, 1.5f);
  // PLAY's centre in logical units (as in the 1100 x 880 window at scale 1), then in the
  // window's pixels.
  const float play_x = 1100 - 24 - 105, play_y = 880 - 24 - 92 + 8 + 23.75f + 23;
  const std::string shot = dir_.file("dense.png");
  const std::string script = "wait:4;shot:" + shot + ";click:" + std::to_string(play_x * 1.5f) + "," +
                             std::to_string(play_y * 1.5f) + ";wait:30";
  launcher_debug_load_for_tests(script.c_str());
  EXPECT_EQ(launcher_backend_run(&platform, model.get(), &theme_), kActionPlay);
  EXPECT_STREQ(model->rom_path, rom_path_.c_str());
  launcher_platform_close(&platform);
  PngImage png;
  ASSERT_TRUE(png_read(shot, &png));
  EXPECT_EQ(png.width, 1650);
  EXPECT_EQ(png.height, 1320);
}

TEST_F(LauncherHighDpi, FontsAreBakedAtTheScaledSize) {
  LauncherPlatform platform;
  ASSERT_EQ(launcher_platform_open(&platform, "fonts", 1100, 880), 1);
  ASSERT_FLOAT_EQ(platform.ui_scale, 1.5f);
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(platform.window, platform.gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  apply_scale(&theme_, platform.ui_scale, asset("assets/fonts/LatoLatin-Regular.ttf").c_str(),
              asset("assets/fonts/NotoSansJP-Subset.ttf").c_str(),
              asset("assets/fonts/NotoSansSymbols2-Regular.ttf").c_str(), "");
  ASSERT_GT(io.Fonts->Fonts.Size, 0);
  const float size = theme_.font_size > 0 ? theme_.font_size : 18.0f;
  EXPECT_FLOAT_EQ(io.Fonts->Fonts[0]->FontSize, size * 1.5f);
  EXPECT_FLOAT_EQ(io.FontGlobalScale, 1.0f / 1.5f);
  // Shown at its logical size: a line of text is as tall as at scale 1.
  io.DisplaySize = ImVec2(1100, 880);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  EXPECT_NEAR(ImGui::GetFontSize(), size, 0.01f);
  ImGui::EndFrame();
  release_widget_textures();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  launcher_platform_close(&platform);
}
