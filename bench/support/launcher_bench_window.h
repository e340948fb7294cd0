// bench/support/launcher_bench_window.h
//
// What every launcher benchmark starts from: the launcher's 1100 x 880 window on an X display
// (its own Xvfb when DISPLAY is unset) with Mesa's software GL and v-sync off, the launcher
// theme, and ImGui with its SDL2/OpenGL3 back ends and the launcher's fonts at the window's scale.
// Each benchmark then builds its own model and times its frames with launcher_bench_frame.
#pragma once
#include <functional>
#include <string>
#include <vector>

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

struct LauncherModel;

// One frame's times in milliseconds: NewFrame to the end of the GL draw (a glFinish, so the
// software rasteriser's work is counted) and, within it, NewFrame to Render (the views' work).
struct LauncherBenchTimes {
  double frame_ms = 0, views_ms = 0;
};

// Hands pending events to ImGui, draws one launcher frame of model and swaps (the swap is not
// timed). With shot_png, the frame is also written there as a PNG before the swap.
LauncherBenchTimes launcher_bench_frame(LauncherBenchWindow* w, LauncherModel* model,
                                        const char* shot_png = nullptr);
// Ends ImGui, the widgets' textures and the window.
void launcher_bench_close(LauncherBenchWindow* w);
// The median of v (0 when empty).
double launcher_bench_median(std::vector<double> v);

// One page set-up of a benchmark, and the frames it took.
struct LauncherBenchScene {
  std::string name;
  std::function<void(LauncherModel*)> enter, leave;  // leave may be empty
  std::vector<double> frame_ms, views_ms;
};

// Rounds of every scene in turn (enter, warm_up untimed frames, timed frames, leave), so that a
// change in the machine's speed during the run spreads over all scenes alike. With shots_dir,
// each scene's last frame is written there as NAME.png (the name with every character other
// than a letter or digit turned into '_').
void launcher_bench_rounds(LauncherBenchWindow* w, LauncherModel* model,
                           std::vector<LauncherBenchScene>* scenes, int rounds, int warm_up, int timed,
                           const char* shots_dir);
// The value of "--shots DIR" among the arguments, or null.
const char* launcher_bench_shots_dir(int argc, char** argv);
