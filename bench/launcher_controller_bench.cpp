// One frame of the SNES controller configuration view with both seats on gamepads and a
// 40 KiB config.ini, from ImGui's NewFrame to the end of the GL draw (a glFinish, so the
// software rasteriser's work is counted), in a real 1100 x 880 window under X. The view asks the
// bindings for fresh labels every frame, so each gamepad seat reads config.ini once a frame; the
// same view with keyboard seats and the dashboard are measured beside it. Medians of 300 frames after 30 to warm up;
// the gamepad figure is the headline.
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

double median_frame(LauncherBenchWindow& window, LauncherModel* model) {
  std::vector<double> ms;
  for (int frame = 0; frame < 330; frame++) {
    const LauncherBenchTimes t = launcher_bench_frame(&window, model);
    if (frame >= 30) ms.push_back(t.frame_ms);
  }
  return launcher_bench_median(ms);
}

}  // namespace

int main() {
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

  // The dashboard in the same window, for scale: software GL's fill dominates both.
  launcher_model_set_view(model.get(), kViewDashboard);
  const double dashboard = median_frame(window, model.get());
  launcher_model_open_config(model.get(), 0);
  for (int seat = 0; seat < 2; seat++) launcher_model_set_source(model.get(), seat, 1, 0, nullptr, nullptr);
  const double keyboard = median_frame(window, model.get());
  for (int seat = 0; seat < 2; seat++)
    launcher_model_set_source(model.get(), seat, 2, 0, "Bench Pad", kGuids[seat]);
  const double gamepad = median_frame(window, model.get());

  launcher_bench_close(&window);
  printf("config.ini: %zu bytes\n", read_file_text(config).size());
  printf("dashboard: %.3f ms\n", dashboard);
  printf("controller view, keyboard seats: %.3f ms\n", keyboard);
  printf("launcher_controller_bench: %.3f ms\n", gamepad);
  return 0;
}
