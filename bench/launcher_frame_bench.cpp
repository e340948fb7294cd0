// One dashboard frame of the launcher, from ImGui's NewFrame to the end of the GL draw (a
// glFinish, so the software rasteriser's work is counted), in a real 1100 x 880 window under X.
// The median of 300 frames after 30 to warm up is the headline.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/launcher_bench_window.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_views.h"

int main() {
  LauncherBenchWindow window;
  if (!launcher_bench_open(&window, "launcher_frame_bench", "Launcher frame benchmark")) return 1;
  LauncherPlatform& platform = window.platform;
  LauncherTheme& theme = window.theme;
  VexlinLauncherCConfig cfg;
  memset(&cfg, 0, sizeof(cfg));
  cfg.game_name = "Quarrelfield";
  cfg.console_name = "SUPER NINTENDO";
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &cfg, nullptr);
  const launcher_gl::Functions* gl = launcher_gl::get();
  std::vector<double> ms;
  const double freq = double(SDL_GetPerformanceFrequency());
  for (int frame = 0; frame < 330; frame++) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
    uint64_t start = SDL_GetPerformanceCounter();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    draw_ui(model.get(), &theme, platform.logical_width);
    ImGui::Render();
    gl->Viewport(0, 0, platform.drawable_width, platform.drawable_height);
    gl->ClearColor(theme.bg.r, theme.bg.g, theme.bg.b, 1);
    gl->Clear(launcher_gl::kColorBufferBit);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    gl->Finish();
    uint64_t end = SDL_GetPerformanceCounter();
    launcher_platform_present(&platform);
    if (frame >= 30) ms.push_back(double(end - start) * 1000.0 / freq);
  }
  release_widget_textures();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  g_th = nullptr;
  launcher_platform_close(&platform);
  std::sort(ms.begin(), ms.end());
  printf("frame p90: %.3f ms\n", ms[ms.size() * 9 / 10]);
  printf("launcher_frame_bench: %.3f ms\n", ms[ms.size() / 2]);
  return 0;
}
