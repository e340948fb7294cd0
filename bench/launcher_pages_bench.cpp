// Launcher page frames in a real 1100 x 880 window under X, from ImGui's NewFrame to the end of
// the GL draw (a glFinish, so the software rasteriser's work is counted). The scenes run in ten
// rounds, each scene in turn for 30 timed frames after 10 to warm up, so that a change in the
// machine's speed spreads over all of them; each line gives the median frame, its ratio to the
// plain dashboard's (the reference, measured in the same rounds) and the views' own share
// (NewFrame to Render, where the listing happens), which the GL draw's noise on a shared machine
// does not blur. "--shots DIR" writes each scene's last frame to DIR as a PNG, for comparing
// pictures before and after a change.
// Scenes:
// - "builtin browser": the built-in file browser open over a folder of 2,000 entries (1,600
//   files of which half pass the filter, 400 folders), listed, filtered and sorted every frame.
// - "builtin browser, empty folder": the same browser with nothing to list, so that the listing's
//   own cost is the difference between the two.
// - "settings page, no presets" and "settings page, 200 presets": this build's settings page (video
//   with the shader row, audio, hotkeys) over an empty assets/shaders and over 200 presets in ten
//   folders, the stored shader naming the last preset in name order so that the preview's search
//   runs over the whole list. The row walks the folder when it comes into view, when its list
//   opens and at most twice a second.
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
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/launcher_bench_window.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_builtin_browser.h"
#include "launcher/views/launcher_shader_presets.h"
#include "launcher/views/launcher_views.h"

namespace {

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

// A folder standing for the program's folder, with count presets under assets/shaders.
std::string make_presets(const char* name, int count) {
  namespace fs = std::filesystem;
  const std::string base = (fs::temp_directory_path() / (std::string(name) + std::to_string(getpid()))).string();
  std::error_code ec;
  fs::create_directories(base + "/assets/shaders", ec);
  for (int i = 0; i < count; i++) {
    const std::string folder = base + "/assets/shaders/family-" + std::to_string(i % 10);
    fs::create_directories(folder, ec);
    if (FILE* f = fopen((folder + "/preset_" + std::to_string(i) + (i % 2 ? ".glslp" : ".glsl")).c_str(), "wb"))
      fclose(f);
  }
  return base;
}

// The settings page as this build's SNES descriptor offers it, with a shader chosen.
void enter_settings(LauncherModel* m, const std::string& base) {
  static const char* const kRenderers[] = {"SDL", "OpenGL"};
  static const char* const kAspects[] = {"4:3", "8:7", "1:1"};
  m->descriptor.renderer_offered = true;
  m->descriptor.renderer_labels = kRenderers;
  m->renderer_count = 2;
  m->descriptor.vsync_offered = m->descriptor.frame_blend_offered = m->descriptor.run_ahead_offered =
      m->descriptor.rewind_offered = m->descriptor.shader_offered = true;
  m->descriptor.aspect_labels = kAspects;
  m->aspect_count = 3;
  m->descriptor.aspect_label = "Display aspect";
  m->console_is_snes = true;
  m->settings.rewind_enabled = 1;
  snprintf(m->settings.shader, sizeof(m->settings.shader), "%s", "assets/shaders/family-9/preset_199.glslp");
  shader_presets_set_asset_base_for_tests(base.c_str());
  m->view = kViewSettings;
}

void leave_settings(LauncherModel* m) {
  shader_presets_set_asset_base_for_tests(nullptr);
  m->view = kViewDashboard;
}

}  // namespace

int main(int argc, char** argv) {
  const char* shots = launcher_bench_shots_dir(argc, argv);
  LauncherBenchWindow window;
  if (!launcher_bench_open(&window, "launcher_pages_bench", "Launcher pages benchmark")) return 1;
  VexlinLauncherCConfig cfg;
  memset(&cfg, 0, sizeof(cfg));
  cfg.game_name = "Quarrelfield";
  cfg.console_name = "SUPER NINTENDO";
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &cfg, nullptr);

  const std::string folder = make_folder_of_2000();
  char empty_base[] = "/tmp/qf_pages_bench_empty_XXXXXX";
  const std::string empty = mkdtemp(empty_base) ? empty_base : "";
  // The browser lists its folder as the working directory ("."), so that the folder field, and
  // with it the scene's picture, is the same in every run whatever the temporary name.
  char home[4096] = "/";
  if (!getcwd(home, sizeof(home))) snprintf(home, sizeof(home), "/");
  auto open_browser = [](LauncherModel* m, const std::string& folder) {
    m->view = kViewDashboard;
    if (chdir(folder.c_str()) != 0) return;
    PickRequest r;
    r.title = "Select ROM";
    r.patterns = {"*.sfc", "*.smc"};
    r.filter_label = "SNES ROM (.sfc .smc)";
    r.start_folder.assign(1, '.');
    open_builtin_picker(m, std::move(r));
  };
  auto close_browser = [&home](LauncherModel*) {
    builtin_picker_finish(nullptr);
    if (chdir(home) != 0) perror("launcher_pages_bench: chdir");
  };
  const std::string no_presets = make_presets("qf_pages_bench_no_presets_", 0);
  const std::string presets = make_presets("qf_pages_bench_presets_", 200);
  std::vector<LauncherBenchScene> scenes;
  scenes.push_back({"dashboard", [](LauncherModel* m) { m->view = kViewDashboard; }, nullptr, {}, {}});
  scenes.push_back({"builtin browser, empty folder", [&](LauncherModel* m) { open_browser(m, empty); },
                    close_browser, {}, {}});
  scenes.push_back({"settings page, no presets", [&](LauncherModel* m) { enter_settings(m, no_presets); },
                    leave_settings, {}, {}});
  scenes.push_back({"settings page, 200 presets", [&](LauncherModel* m) { enter_settings(m, presets); },
                    leave_settings, {}, {}});
  scenes.push_back({"builtin browser", [&](LauncherModel* m) { open_browser(m, folder); }, close_browser, {}, {}});
  launcher_bench_rounds(&window, model.get(), &scenes, 10, 10, 30, shots);
  launcher_bench_close(&window);

  // Earlier goals in plain milliseconds; the browser's goal now is the ratio (at most 1.2).
  const double goals_ms[] = {0, 0, 0, 4.0, 8.0};
  const double dashboard = launcher_bench_median(scenes[0].frame_ms);
  for (size_t i = 0; i < scenes.size(); i++) {
    std::vector<double> ms = scenes[i].frame_ms;
    std::sort(ms.begin(), ms.end());
    char goal[48] = "";
    if (i < sizeof(goals_ms) / sizeof(goals_ms[0]) && goals_ms[i] > 0)
      snprintf(goal, sizeof(goal), ", goal under %.1f ms", goals_ms[i]);
    printf("%s frame: %.3f ms (p90 %.3f ms, views %.3f ms%s; %.2fx the dashboard)\n", scenes[i].name.c_str(),
           ms[ms.size() / 2], ms[ms.size() * 9 / 10], launcher_bench_median(scenes[i].views_ms), goal,
           ms[ms.size() / 2] / dashboard);
  }
  remove_folder(folder);
  if (!empty.empty()) rmdir(empty.c_str());
  std::error_code ec;
  std::filesystem::remove_all(no_presets, ec);
  std::filesystem::remove_all(presets, ec);
  printf("launcher_pages_bench: %.3f ms\n", launcher_bench_median(scenes.back().frame_ms));
  return 0;
}
