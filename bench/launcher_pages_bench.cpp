// Launcher page frames in a real 1100 x 880 window under X, from ImGui's NewFrame to the end of
// the GL draw (a glFinish, so the software rasteriser's work is counted). Each scene sets the
// launcher up, then the median of 300 frames after 30 to warm up is taken; the plain dashboard
// runs first as the reference. Each line also gives the views' own share (NewFrame to Render,
// where the listing happens), which the GL draw's noise on a shared machine does not blur.
// Scenes:
// - "builtin browser": the built-in file browser open over a folder of 2,000 entries (1,600
//   files of which half pass the filter, 400 folders), listed, filtered and sorted every frame.
// - "builtin browser, empty folder": the same browser with nothing to list, so that the listing's
//   own cost is the difference between the two.
// The headline (the built-in browser frame over 2,000 entries) is the last line; a scene added
// later goes before it in the table.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_builtin_browser.h"
#include "launcher/views/launcher_views.h"
#include "support/x_display.h"

namespace {

struct Scene {
  const char* name;
  double goal_ms;                     // 0: a reference without a goal
  std::function<void(LauncherModel*)> enter;  // sets the page up
  std::function<void()> leave;
};

std::string make_folder_of_2000() {
  char base[] = "/tmp/qf_pages_bench_XXXXXX";
  if (!mkdtemp(base)) return "";
  const std::string root = base;
  for (int i = 0; i < 1600; i++) {
    char name[64];
    snprintf(name, sizeof(name), "/Game %04d.%s", i, i % 2 ? "sfc" : "txt");
    if (FILE* f = fopen((root + name).c_str(), "wb")) fclose(f);
  }
  for (int i = 0; i < 400; i++) {
    char name[64];
    snprintf(name, sizeof(name), "/Folder %03d", i);
    mkdir((root + name).c_str(), 0755);
  }
  return root;
}

void remove_folder(const std::string& root) {
  if (root.empty()) return;
  for (int i = 0; i < 1600; i++) {
    char name[64];
    snprintf(name, sizeof(name), "/Game %04d.%s", i, i % 2 ? "sfc" : "txt");
    unlink((root + name).c_str());
  }
  for (int i = 0; i < 400; i++) {
    char name[64];
    snprintf(name, sizeof(name), "/Folder %03d", i);
    rmdir((root + name).c_str());
  }
  rmdir(root.c_str());
}

}  // namespace

int main() {
  XDisplay display;
  if (display.name().empty()) {
    fprintf(stderr, "launcher_pages_bench: %s\n", kNoXDisplay);
    return 1;
  }
  setenv("DISPLAY", display.name().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  LauncherPlatform platform;
  if (!launcher_platform_open(&platform, "Launcher pages benchmark", 1100, 880)) return 1;
  SDL_GL_SetSwapInterval(0);
  VexlinLauncherCConfig cfg;
  memset(&cfg, 0, sizeof(cfg));
  cfg.game_name = "Quarrelfield";
  cfg.console_name = "SUPER NINTENDO";
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &cfg, nullptr);
  LauncherTheme theme;
  launcher_theme_by_name(&theme, nullptr);
  g_th = &theme;
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(platform.window, platform.gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  apply_scale(&theme, platform.ui_scale, asset("assets/fonts/LatoLatin-Regular.ttf").c_str(),
              asset("assets/fonts/NotoSansJP-Subset.ttf").c_str(),
              asset("assets/fonts/NotoSansSymbols2-Regular.ttf").c_str(), "");
  const launcher_gl::Functions* gl = launcher_gl::get();
  const double freq = double(SDL_GetPerformanceFrequency());

  const std::string folder = make_folder_of_2000();
  char empty_base[] = "/tmp/qf_pages_bench_empty_XXXXXX";
  const std::string empty = mkdtemp(empty_base) ? empty_base : "";
  auto open_browser = [](LauncherModel* m, const std::string& start) {
    m->view = kViewDashboard;
    PickRequest r;
    r.title = "Select ROM";
    r.patterns = {"*.sfc", "*.smc"};
    r.filter_label = "SNES ROM (.sfc .smc)";
    r.start_folder = start;
    open_builtin_picker(m, std::move(r));
  };
  std::vector<Scene> scenes;
  scenes.push_back({"dashboard", 0, [](LauncherModel* m) { m->view = kViewDashboard; }, [] {}});
  scenes.push_back({"builtin browser, empty folder", 0, [&](LauncherModel* m) { open_browser(m, empty); },
                    [] { builtin_picker_finish(nullptr); }});
  scenes.push_back({"builtin browser", 8.0, [&](LauncherModel* m) { open_browser(m, folder); },
                    [] { builtin_picker_finish(nullptr); }});
  const size_t headline = scenes.size() - 1;

  std::vector<double> medians;
  for (const Scene& scene : scenes) {
    scene.enter(model.get());
    std::vector<double> ms, cpu;
    for (int frame = 0; frame < 330; frame++) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
      uint64_t start = SDL_GetPerformanceCounter();
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      ImGui::NewFrame();
      draw_ui(model.get(), &theme, platform.logical_width);
      ImGui::Render();
      uint64_t drawn = SDL_GetPerformanceCounter();
      gl->Viewport(0, 0, platform.drawable_width, platform.drawable_height);
      gl->ClearColor(theme.bg.r, theme.bg.g, theme.bg.b, 1);
      gl->Clear(launcher_gl::kColorBufferBit);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      gl->Finish();
      uint64_t end = SDL_GetPerformanceCounter();
      launcher_platform_present(&platform);
      if (frame >= 30) {
        ms.push_back(double(end - start) * 1000.0 / freq);
        cpu.push_back(double(drawn - start) * 1000.0 / freq);
      }
    }
    scene.leave();
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    const double median = ms[ms.size() / 2];
    medians.push_back(median);
    if (scene.goal_ms > 0)
      printf("%s frame: %.3f ms (p90 %.3f ms, views %.3f ms, goal under %.1f ms)\n", scene.name, median,
             ms[ms.size() * 9 / 10], cpu[cpu.size() / 2], scene.goal_ms);
    else
      printf("%s frame: %.3f ms (p90 %.3f ms, views %.3f ms)\n", scene.name, median, ms[ms.size() * 9 / 10],
             cpu[cpu.size() / 2]);
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  g_th = nullptr;
  launcher_platform_close(&platform);
  remove_folder(folder);
  if (!empty.empty()) rmdir(empty.c_str());
  printf("launcher_pages_bench: %.3f ms\n", medians[headline]);
  return 0;
}
