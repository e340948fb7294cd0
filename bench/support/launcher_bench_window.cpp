// bench/support/launcher_bench_window.cpp
#include "launcher_bench_window.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_gl.h"

#include "launcher/views/launcher_views.h"

// A false return comes before any ImGui set-up, so launcher_bench_close belongs only to a window
// that opened.
bool launcher_bench_open(LauncherBenchWindow* w, const char* bench, const char* title) {
  if (w->display.name().empty()) {
    fprintf(stderr, "%s: %s\n", bench, kNoXDisplay);
    return false;
  }
  // These are set before the platform opens because SDL picks its video driver at initialisation
  // and Mesa reads its switch when GL starts. The final 1 replaces values inherited from the
  // shell.
  setenv("DISPLAY", w->display.name().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  if (!launcher_platform_open(&w->platform, title, 1100, 880)) {
    fprintf(stderr, "%s: the launcher window did not open\n", bench);
    return false;
  }
  SDL_GL_SetSwapInterval(0);
  launcher_theme_by_name(&w->theme, nullptr);
  // g_th points into w, so w must stay at the same address until launcher_bench_close clears the
  // pointer.
  g_th = &w->theme;
  ImGui::CreateContext();
  // With no ini file, ImGui neither loads window state left by an earlier run nor writes its own.
  ImGui::GetIO().IniFilename = nullptr;
  // A steady text cursor, so that a scene's picture does not depend on when its frame was taken.
  ImGui::GetIO().ConfigInputTextCursorBlink = false;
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

LauncherBenchTimes launcher_bench_frame(LauncherBenchWindow* w, LauncherModel* model, const char* shot_png) {
  // Events are drained before the clock starts, so input handling is in neither time.
  SDL_Event e;
  while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
  const launcher_gl::Functions* gl = launcher_gl::get();
  const LauncherPlatform& p = w->platform;
  const double freq = double(SDL_GetPerformanceFrequency());
  const uint64_t start = SDL_GetPerformanceCounter();
  // The back ends go first: the SDL one supplies the display size and time step that
  // ImGui::NewFrame reads.
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  draw_ui(model, &w->theme, p.logical_width);
  ImGui::Render();
  const uint64_t built = SDL_GetPerformanceCounter();
  gl->Viewport(0, 0, p.drawable_width, p.drawable_height);
  gl->ClearColor(w->theme.bg.r, w->theme.bg.g, w->theme.bg.b, 1);
  gl->Clear(launcher_gl::kColorBufferBit);
  // Works on the finished draw data, so it must sit between Render and RenderDrawData. Its cost
  // counts in frame_ms but not in views_ms.
  trim_covered_draws(ImGui::GetDrawData());
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  gl->Finish();
  const uint64_t end = SDL_GetPerformanceCounter();
  // Captured after the end stamp, so writing the PNG is not timed, and before the swap, after
  // which the back buffer's contents are undefined.
  if (shot_png) launcher_capture_png(shot_png, p.drawable_width, p.drawable_height);
  launcher_platform_present(&w->platform);
  LauncherBenchTimes t;
  t.frame_ms = double(end - start) * 1000.0 / freq;
  t.views_ms = double(built - start) * 1000.0 / freq;
  return t;
}

void launcher_bench_close(LauncherBenchWindow* w) {
  // Textures and back ends go while the GL context still exists; the platform closes last.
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
  // An even count takes the upper of the two middle values: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and
  // index 2 gives 3.
  return v[v.size() / 2];
}

void launcher_bench_rounds(LauncherBenchWindow* w, LauncherModel* model,
                           std::vector<LauncherBenchScene>* scenes, int rounds, int warm_up, int timed,
                           const char* shots_dir) {
  for (int round = 0; round < rounds; round++)
    for (LauncherBenchScene& scene : *scenes) {
      scene.enter(model);
      for (int frame = 0; frame < warm_up; frame++) launcher_bench_frame(w, model);
      for (int frame = 0; frame < timed; frame++) {
        std::string shot;
        if (shots_dir && round == rounds - 1 && frame == timed - 1) {
          std::string file = scene.name;
          for (char& c : file)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
          shot = std::string(shots_dir) + "/" + file + ".png";
        }
        const LauncherBenchTimes t = launcher_bench_frame(w, model, shot.empty() ? nullptr : shot.c_str());
        // Samples add up over the rounds: 3 rounds of 20 timed frames leave 60 entries per scene.
        scene.frame_ms.push_back(t.frame_ms);
        scene.views_ms.push_back(t.views_ms);
      }
      if (scene.leave) scene.leave(model);
    }
}

const char* launcher_bench_shots_dir(int argc, char** argv) {
  // The bound leaves room for the value, so a trailing "--shots" gives null. The first match wins.
  for (int i = 1; i + 1 < argc; i++)
    if (strcmp(argv[i], "--shots") == 0) return argv[i + 1];
  return nullptr;
}
