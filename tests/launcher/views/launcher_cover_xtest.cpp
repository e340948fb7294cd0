// The launcher's pages through the real OpenGL back end (Mesa's software rasteriser), each frame
// drawn twice from the same draw data: as ImGui made it, and after trim_covered_draws. Every
// pixel must be the same, frame after frame from a modal's first (hidden) frame on: the split
// scissor rectangles must tile exactly what the back end's rounding covered, the cover must
// paint every pixel taken from under it, the white texel must give fills the atlas's colours,
// and the copy of a steady backdrop must give back the pixels its draws made, texel for pixel.
// The browser scene must also have been trimmed at all, and painted from the copy in some
// frames, so that it cannot pass by doing nothing. The frames advance ImGui's clock by a fixed
// step, so that a modal's dimming has faded in after the same frames on a fast machine as on a
// slow one: while it fades, the backdrop changes from frame to frame and is never copied.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_builtin_browser.h"
#include "launcher_window_harness.h"

namespace {

constexpr float kFrameSeconds = 0.05f;

class CoveredDraws : public LauncherImGuiWindow {
 protected:
  void SetUp() override {
    LauncherWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_imgui("cover");
    if (HasFatalFailure()) return;
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), &settings_, &cfg_, rom_path_.c_str());
  }
  void TearDown() override {
    if (model_) builtin_picker_finish(nullptr);
    close_imgui();
    LauncherWindow::TearDown();
  }

  std::vector<uint8_t> draw(ImDrawData* data) {
    const launcher_gl::Functions* gl = launcher_gl::get();
    gl->Viewport(0, 0, platform_.drawable_width, platform_.drawable_height);
    gl->ClearColor(theme_.bg.r, theme_.bg.g, theme_.bg.b, 1);
    gl->Clear(launcher_gl::kColorBufferBit);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    std::vector<uint8_t> rgba(size_t(platform_.drawable_width) * size_t(platform_.drawable_height) * 4);
    gl->PixelStorei(launcher_gl::kPackAlignment, 1);
    gl->ReadPixels(0, 0, platform_.drawable_width, platform_.drawable_height, launcher_gl::kRgba,
                   launcher_gl::kUnsignedByte, rgba.data());
    return rgba;
  }

  struct Trimmed {
    int split = 0;   // frames whose commands trimming split around the cover (it added some)
    int copied = 0;  // frames whose backdrop came from the copy (the lists under the cover emptied)
  };

  // Frames of the page, each compared.
  Trimmed compare_frames(const char* scene, int frames) {
    Trimmed result;
    for (int frame = 0; frame < frames; frame++) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      ImGui::GetIO().DeltaTime = kFrameSeconds;
      ImGui::NewFrame();
      draw_ui(model_.get(), &theme_, platform_.logical_width);
      ImGui::Render();
      ImDrawData* data = ImGui::GetDrawData();
      const std::vector<uint8_t> plain = draw(data);
      int before = 0, after = 0;
      for (int n = 0; n < data->CmdListsCount; n++) before += data->CmdLists[n]->CmdBuffer.Size;
      const bool background = data->CmdListsCount > 0 && data->CmdLists[0]->CmdBuffer.Size > 0;
      trim_covered_draws(data);
      for (int n = 0; n < data->CmdListsCount; n++) after += data->CmdLists[n]->CmdBuffer.Size;
      if (background && data->CmdLists[0]->CmdBuffer.Size == 0) result.copied++;
      else if (after > before) result.split++;
      const std::vector<uint8_t> trimmed = draw(data);
      size_t differ = 0, first = 0;
      for (size_t i = 0; i < plain.size(); i += 4)
        if (memcmp(&plain[i], &trimmed[i], 3) != 0 && !differ++) first = i / 4;
      EXPECT_EQ(differ, 0u) << scene << ", frame " << frame << ": first at x " << first % platform_.drawable_width
                            << ", y " << platform_.drawable_height - 1 - first / platform_.drawable_width;
      launcher_platform_present(&platform_);
    }
    return result;
  }

  std::unique_ptr<LauncherModel> model_;
};

}  // namespace

TEST_F(CoveredDraws, TrimmedFramesDrawTheSamePixels) {
  for (int i = 0; i < 40; i++) dir_.write("Game " + std::to_string(i) + ".sfc", "x");
  model_->view = kViewDashboard;
  EXPECT_EQ(compare_frames("dashboard", 3).copied, 0);
  model_->view = kViewSettings;
  EXPECT_EQ(compare_frames("settings", 3).copied, 0);
  model_->view = kViewDashboard;
  PickRequest r;
  r.title = "Select ROM";
  r.patterns = {"*.sfc"};
  r.filter_label = "SNES ROM (.sfc)";
  r.start_folder = dir_.path();
  open_builtin_picker(model_.get(), std::move(r));
  const Trimmed browser = compare_frames("built-in browser", 12);
  EXPECT_GT(browser.split, 0) << "the browser's modal covered nothing";
  EXPECT_GT(browser.copied, 0) << "the browser's backdrop was never painted from its copy";
  // The page under the open browser changes: the copy of the old page must not come back.
  model_->view = kViewSettings;
  EXPECT_GT(compare_frames("built-in browser over the settings page", 8).copied, 0);
}
