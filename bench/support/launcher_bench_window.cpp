// bench/support/launcher_bench_window.cpp
#include "launcher_bench_window.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cstdio>
#include <cstdlib>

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
