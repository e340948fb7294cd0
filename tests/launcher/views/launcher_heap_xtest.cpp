// The launcher's frames through the real OpenGL back end (Mesa's software rasteriser) must not
// make the kernel map fresh pages once the page stands still. The rasteriser keeps a frame's
// triangles in blocks that it frees when the frame is done and allocates again for the next;
// a heap that handed them back to the kernel at each frame's end would fault them in again in
// every frame, a cost that grows with the triangles a page draws. The controller configuration
// view with its binding table draws the most triangles of the pages tried here: without the
// heap kept, it faulted in about 190 pages a frame where the dashboard faulted in none.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <sys/resource.h>

#include <memory>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_sources.h"
#include "launcher/launcher_theme.h"
#include "launcher_window_harness.h"

namespace {

class LauncherHeap : public LauncherImGuiWindow {
 protected:
  void SetUp() override {
    LauncherWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_imgui("heap");
    if (HasFatalFailure()) return;
    SDL_GL_SetSwapInterval(0);
    cfg_.players = 2;
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), &settings_, &cfg_, rom_path_.c_str());
    launcher_binds_load(model_.get(), config_path_.c_str(), nullptr);
  }
  void TearDown() override {
    close_imgui();
    LauncherWindow::TearDown();
  }

  void frame() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    draw_ui(model_.get(), &theme_, platform_.logical_width);
    ImGui::Render();
    const launcher_gl::Functions* gl = launcher_gl::get();
    gl->Viewport(0, 0, platform_.drawable_width, platform_.drawable_height);
    gl->ClearColor(theme_.bg.r, theme_.bg.g, theme_.bg.b, 1);
    gl->Clear(launcher_gl::kColorBufferBit);
    trim_covered_draws(ImGui::GetDrawData());
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    gl->Finish();
    launcher_platform_present(&platform_);
  }

  // The pages the process faulted in over a run of frames of the current page, after warm_up
  // frames to settle it.
  long faults_over(int warm_up, int frames) {
    for (int i = 0; i < warm_up; i++) frame();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (int i = 0; i < frames; i++) frame();
    getrusage(RUSAGE_SELF, &after);
    return after.ru_minflt - before.ru_minflt;
  }

  std::unique_ptr<LauncherModel> model_;
};

TEST_F(LauncherHeap, SteadyPagesFaultInNoFreshMemory) {
#ifdef QF_SANITIZER_BUILD
  GTEST_SKIP() << "the sanitizers' allocator stands in for glibc's, whose heap this is about";
#endif
  constexpr int kFrames = 20;
  struct Page {
    const char* name;
    int view;
    int source;  // of both seats on the controller view: 1 keyboard, 2 gamepad
  };
  const Page pages[] = {{"dashboard", kViewDashboard, 0},
                        {"controller view, keyboard seats", kViewControllerConfig, 1},
                        {"controller view, gamepad seats", kViewControllerConfig, 2}};
  for (const Page& page : pages) {
    if (page.view == kViewControllerConfig) {
      launcher_model_open_config(model_.get(), 0);
      for (int seat = 0; seat < 2; seat++)
        launcher_model_set_source(model_.get(), seat, page.source, 0, page.source == 2 ? "Test Pad" : nullptr,
                                  page.source == 2 ? "030000005e0400008e02000010010000" : nullptr);
    } else {
      launcher_model_set_view(model_.get(), page.view);
    }
    // A page that hands its frame's memory back faults in tens of pages in every frame; a
    // steady one needs at most a stray page now and then.
    EXPECT_LT(faults_over(10, kFrames), kFrames) << page.name;
  }
}

}  // namespace
