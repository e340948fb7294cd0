// bench/support/launcher_bench_window.cpp
#include "launcher_bench_window.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "launcher/launcher_gl.h"

#include "launcher/views/launcher_views.h"

bool launcher_bench_open(LauncherBenchWindow* w, const char* bench, const char* title) {
  if (w->display.name().empty()) {
    fprintf(stderr, "%s: %s\n", bench, kNoXDisplay);
    return false;
  }
  setenv("DISPLAY", w->display.name().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  if (!launcher_platform_open(&w->platform, title, 1100, 880)) {
    fprintf(stderr, "%s: the launcher window did not open\n", bench);
    return false;
  }
  SDL_GL_SetSwapInterval(0);
  launcher_theme_by_name(&w->theme, nullptr);
  g_th = &w->theme;
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(w->platform.window, w->platform.gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  launcher_bench_fonts(w, w->platform.ui_scale);
  return true;
}

void launcher_bench_fonts(LauncherBenchWindow* w, float ui_scale) {
  apply_scale(&w->theme, ui_scale, asset("assets/fonts/LatoLatin-Regular.ttf").c_str(),
              asset("assets/fonts/NotoSansJP-Subset.ttf").c_str(),
              asset("assets/fonts/NotoSansSymbols2-Regular.ttf").c_str(), "");
}

LauncherBenchTimes launcher_bench_frame(LauncherBenchWindow* w, LauncherModel* model) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
  const launcher_gl::Functions* gl = launcher_gl::get();
  const LauncherPlatform& p = w->platform;
  const double freq = double(SDL_GetPerformanceFrequency());
  const uint64_t start = SDL_GetPerformanceCounter();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  draw_ui(model, &w->theme, p.logical_width);
  ImGui::Render();
  const uint64_t built = SDL_GetPerformanceCounter();
  gl->Viewport(0, 0, p.drawable_width, p.drawable_height);
  gl->ClearColor(w->theme.bg.r, w->theme.bg.g, w->theme.bg.b, 1);
  gl->Clear(launcher_gl::kColorBufferBit);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  gl->Finish();
  const uint64_t end = SDL_GetPerformanceCounter();
  launcher_platform_present(&w->platform);
  LauncherBenchTimes t;
  t.frame_ms = double(end - start) * 1000.0 / freq;
  t.views_ms = double(built - start) * 1000.0 / freq;
  return t;
}

void launcher_bench_close(LauncherBenchWindow* w) {
  release_widget_textures();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  g_th = nullptr;
  launcher_platform_close(&w->platform);
}

double launcher_bench_median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
