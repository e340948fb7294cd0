// The launcher's start: from the entry call ("vlx:run_window:enter") to its first presented
// frame ("vlx:first_swap"), fonts included, in a real window under X with the software GL that
// CI has. Several starts in one process; the median is the headline.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"
#include "launcher/views/launcher_views_install.h"
#include "support/x_display.h"

static uint64_t s_enter = 0, s_first_swap = 0;

static void observe(const char* label) {
  if (strcmp(label, "vlx:run_window:enter") == 0) s_enter = SDL_GetPerformanceCounter();
  if (strcmp(label, "vlx:first_swap") == 0) s_first_swap = SDL_GetPerformanceCounter();
}

int main() {
  XDisplay display;
  if (display.name().empty()) {
    fprintf(stderr, "launcher_boot_bench: %s\n", kNoXDisplay);
    return 1;
  }
  setenv("DISPLAY", display.name().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("VOR_SMOKE_FRAMES", "1", 1);
  launcher_views_install();
  launcher_boot_timing_set_observer(observe);
  VexlinLauncherCConfig cfg;
  memset(&cfg, 0, sizeof(cfg));
  cfg.game_name = "Quarrelfield";
  cfg.console_name = "SUPER NINTENDO";
  cfg.config_path = "/nonexistent/launcher-bench/config.ini";
  std::vector<double> ms;
  for (int run = 0; run < 5; run++) {
    LauncherSettings settings{};
    char out[1024];
    s_enter = s_first_swap = 0;
    vexlin_launcher_run_window("Launcher benchmark", &settings, &cfg, ".", nullptr, out, sizeof(out));
    if (!s_enter || !s_first_swap) {
      fprintf(stderr, "launcher_boot_bench: the launcher did not reach its first frame\n");
      return 1;
    }
    double value = double(s_first_swap - s_enter) * 1000.0 / double(SDL_GetPerformanceFrequency());
    printf("start %d: %.1f ms\n", run + 1, value);
    ms.push_back(value);
  }
  std::sort(ms.begin(), ms.end());
  printf("launcher_boot_bench: %.1f ms\n", ms[ms.size() / 2]);
  return 0;
}
