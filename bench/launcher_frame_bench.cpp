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
  VexlinLauncherCConfig cfg;
  memset(&cfg, 0, sizeof(cfg));
  cfg.game_name = "Quarrelfield";
  cfg.console_name = "SUPER NINTENDO";
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &cfg, nullptr);
  std::vector<double> ms;
  for (int frame = 0; frame < 330; frame++) {
    const LauncherBenchTimes t = launcher_bench_frame(&window, model.get());
    if (frame >= 30) ms.push_back(t.frame_ms);
  }
  launcher_bench_close(&window);
  std::sort(ms.begin(), ms.end());
  printf("frame p90: %.3f ms\n", ms[ms.size() * 9 / 10]);
  printf("launcher_frame_bench: %.3f ms\n", ms[ms.size() / 2]);
  return 0;
}
