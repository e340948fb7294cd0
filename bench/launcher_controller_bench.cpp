// One frame of the SNES controller configuration view with both seats on gamepads and a
// 40 KiB config.ini, from ImGui's NewFrame to the end of the GL draw (a glFinish, so the
// software rasteriser's work is counted), in a real 1100 x 880 window under X. The view asks the
// bindings for fresh labels every frame, so each gamepad seat reads config.ini once a frame; the
// same view with keyboard seats and the dashboard are measured beside it, in ten rounds of each
// in turn (30 timed frames after 10 to warm up), so that a change in the machine's speed spreads
// over all three. Medians; the gamepad figure is the headline. "--shots DIR" writes each scene's
// last frame to DIR as a PNG.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_sources.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_controls.h"
#include "launcher/views/launcher_views.h"
#include "support/launcher_bench_window.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

const char* const kGuids[2] = {"03000000de280000ff11000001000000", "030000005e0400008e02000010010000"};

// A config.ini of about 40 KiB: the launcher's rows, both pads' profiles, and many sections of
// other owners that the readers must walk past.
std::string big_config() {
  std::string text = "[General]\nSkipLauncher = 0\n[Controller]\nSourceP1 = 2\nSourceP2 = 2\n";
  text += std::string("GuidP1 = ") + kGuids[0] + "\nGuidP2 = " + kGuids[1] + "\n";
  text += "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";
  text += "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, B, X, Y, Lb, Rb\n";
  for (const char* guid : kGuids)
    text += std::string("[Controller.") + guid + "]\nName = Bench Pad\nControls = DpadUp, DpadDown, DpadLeft, "
            "DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";
  for (int i = 0; text.size() < 40 * 1024; i++) {
    char row[96];
    snprintf(row, sizeof(row), "[Tool%d]\nPath = /opt/tools/tool-%d/bin\nEnabled = %d\n", i, i, i & 1);
    text += row;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  LauncherBenchWindow window;
  if (!launcher_bench_open(&window, "launcher_controller_bench", "Launcher controller benchmark")) return 1;
  TempDir dir;
  ScopedCwd cwd(dir.path());
  const std::string config = dir.write("config.ini", big_config());
  VexlinLauncherCConfig cfg;
  memset(&cfg, 0, sizeof(cfg));
  cfg.game_name = "Quarrelfield";
  cfg.console_name = "SUPER NINTENDO";
  cfg.players = 2;
  cfg.config_path = config.c_str();
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &cfg, nullptr);
  launcher_binds_load(model.get(), config.c_str(), nullptr);
  launcher_model_open_config(model.get(), 0);

  // The dashboard in the same window and rounds, for scale: software GL's fill dominates both.
  auto seats = [](LauncherModel* m, int source) {
    launcher_model_open_config(m, 0);
    for (int seat = 0; seat < 2; seat++)
      launcher_model_set_source(m, seat, source, 0, source == 2 ? "Bench Pad" : nullptr,
                                source == 2 ? kGuids[seat] : nullptr);
  };
  std::vector<LauncherBenchScene> scenes;
  scenes.push_back({"dashboard", [](LauncherModel* m) { launcher_model_set_view(m, kViewDashboard); }, nullptr, {}, {}});
  scenes.push_back({"controller view, keyboard seats", [&](LauncherModel* m) { seats(m, 1); }, nullptr, {}, {}});
  scenes.push_back({"controller view, gamepad seats", [&](LauncherModel* m) { seats(m, 2); }, nullptr, {}, {}});
  launcher_bench_rounds(&window, model.get(), &scenes, 10, 10, 30, launcher_bench_shots_dir(argc, argv));
  launcher_bench_close(&window);
  const double dashboard = launcher_bench_median(scenes[0].frame_ms);
  printf("config.ini: %zu bytes\n", read_file_text(config).size());
  for (const LauncherBenchScene& scene : scenes)
    printf("%s: %.3f ms (views %.3f ms; %.2fx the dashboard)\n", scene.name.c_str(),
           launcher_bench_median(scene.frame_ms), launcher_bench_median(scene.views_ms),
           launcher_bench_median(scene.frame_ms) / dashboard);
  printf("launcher_controller_bench: %.3f ms\n", launcher_bench_median(scenes[2].frame_ms));
  return 0;
}
