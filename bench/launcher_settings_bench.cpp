// One frame of the launcher's settings page with 200 shader presets under assets/shaders (in ten
// folders, with a chosen preset the row has to find), from ImGui's NewFrame to the end of the GL
// draw (a glFinish, so the software rasteriser's work is counted), in a real 1100 x 880 window
// under X. The shader row walks the preset folder when it comes into view and then at most twice
// a second; the same page with an empty preset folder is measured in alternating blocks beside it,
// so the walk's share shows. Medians of 300 frames each after a warm-up; the headline is the time
// to build the page with the presets (NewFrame to Render), the GL draw being the same for any page.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_shader_presets.h"
#include "launcher/views/launcher_views.h"
#include "support/x_display.h"

namespace fs = std::filesystem;

namespace {

// A folder standing for the program's folder, with count presets under assets/shaders.
std::string make_presets(const char* name, int count) {
  std::string base = (fs::temp_directory_path() / (std::string(name) + std::to_string(getpid()))).string();
  fs::create_directories(base + "/assets/shaders");
  for (int i = 0; i < count; i++) {
    std::string folder = base + "/assets/shaders/family-" + std::to_string(i % 10);
    fs::create_directories(folder);
    FILE* f = fopen((folder + "/preset_" + std::to_string(i) + (i % 2 ? ".glslp" : ".glsl")).c_str(), "w");
    if (f) {
      fputs("void main() {}\n", f);
      fclose(f);
    }
  }
  return base;
}

}  // namespace

int main() {
  XDisplay display;
  if (display.name().empty()) {
    fprintf(stderr, "launcher_settings_bench: %s\n", kNoXDisplay);
    return 1;
  }
  setenv("DISPLAY", display.name().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  const std::string full = make_presets("qf_settings_bench_full_", 200);
  const std::string empty = make_presets("qf_settings_bench_empty_", 0);

  LauncherPlatform platform;
  if (!launcher_platform_open(&platform, "Launcher settings benchmark", 1100, 880)) return 1;
  SDL_GL_SetSwapInterval(0);
  static const char* const kRenderers[] = {"SDL", "OpenGL"};
  static const char* const kAspects[] = {"4:3", "8:7", "1:1"};
  VexlinLauncherCConfig cfg;
  memset(&cfg, 0, sizeof(cfg));
  cfg.game_name = "Quarrelfield";
  cfg.console_name = "SUPER NINTENDO";
  cfg.renderer_offered = 1;
  cfg.renderer_labels = kRenderers;
  cfg.renderer_count = 2;
  cfg.vsync_offered = cfg.frame_blend_offered = cfg.run_ahead_offered = cfg.rewind_offered = 1;
  cfg.shader_offered = 1;
  cfg.aspect_labels = kAspects;
  cfg.aspect_count = 3;
  cfg.aspect_label = "Display aspect";
  LauncherSettings settings{};
  settings.window_scale = 3;
  settings.volume = 80;
  settings.vsync = 1;
  settings.rewind_enabled = 1;
  settings.rewind_depth = 100;
  settings.rewind_interval = 4;
  // The last preset in name order, so the preview's search runs over the whole list.
  snprintf(settings.shader, sizeof(settings.shader), "%s", "assets/shaders/family-9/preset_199.glslp");
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), &settings, &cfg, nullptr);
  model->console_is_snes = true;
  model->view = kViewSettings;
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
  std::vector<double> with_presets, without, ui_with, ui_without;
  size_t found = 0;
  for (int block = 0; block < 22; block++) {
    const bool presets = block % 2 == 0;
    shader_presets_set_asset_base_for_tests(presets ? full.c_str() : empty.c_str());
    for (int frame = 0; frame < 30; frame++) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
      uint64_t start = SDL_GetPerformanceCounter();
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      ImGui::NewFrame();
      draw_ui(model.get(), &theme, platform.logical_width);
      ImGui::Render();
      uint64_t built = SDL_GetPerformanceCounter();
      gl->Viewport(0, 0, platform.drawable_width, platform.drawable_height);
      gl->ClearColor(theme.bg.r, theme.bg.g, theme.bg.b, 1);
      gl->Clear(launcher_gl::kColorBufferBit);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      gl->Finish();
      uint64_t end = SDL_GetPerformanceCounter();
      launcher_platform_present(&platform);
      if (presets) found = g_shader_presets.size();
      if (block >= 2) {
        (presets ? with_presets : without).push_back(double(end - start) * 1000.0 / freq);
        (presets ? ui_with : ui_without).push_back(double(built - start) * 1000.0 / freq);
      }
    }
  }
  shader_presets_set_asset_base_for_tests(nullptr);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  g_th = nullptr;
  launcher_platform_close(&platform);
  std::error_code ec;
  fs::remove_all(full, ec);
  fs::remove_all(empty, ec);
  for (std::vector<double>* v : {&with_presets, &without, &ui_with, &ui_without}) std::sort(v->begin(), v->end());
  auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
  printf("presets listed: %zu\n", found);
  printf("frame with GL, no presets: %.3f ms\n", median(without));
  printf("frame with GL, 200 presets: %.3f ms\n", median(with_presets));
  printf("page built, no presets: %.3f ms\n", median(ui_without));
  printf("page built p90, 200 presets: %.3f ms\n", ui_with[ui_with.size() * 9 / 10]);
  printf("page built max (a rescan frame), 200 presets: %.3f ms\n", ui_with.back());
  printf("launcher_settings_bench: %.3f ms\n", median(ui_with));
  return 0;
}
