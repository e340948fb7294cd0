// bench/support/launcher_bench_window.h
//
// What every launcher benchmark starts from: the launcher's 1100 x 880 window on an X display
// (its own Xvfb when DISPLAY is unset) with Mesa's software GL and v-sync off, the launcher
// theme, and ImGui with its SDL2/OpenGL3 back ends and the launcher's fonts at the window's scale.
// Each benchmark then builds its own model and times its own frames.
#pragma once
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"
#include "support/x_display.h"

struct LauncherBenchWindow {
  XDisplay display;
  LauncherPlatform platform{};
  LauncherTheme theme{};
};

// False, with a line naming the benchmark, when there is no display or the window does not open.
bool launcher_bench_open(LauncherBenchWindow* w, const char* bench, const char* title);
// Bakes the launcher's fonts again for a new UI scale.
void launcher_bench_fonts(LauncherBenchWindow* w, float ui_scale);
