// The launcher window's sizing rules: the first guess from the usable area, and the metrics that
// turn window and drawable sizes into a UI scale and a logical size.
#include <gtest/gtest.h>

#include <cstdlib>

#include "launcher/launcher_platform_sdl2.h"

TEST(LauncherPlatform, InitialSizeFitsTheUsableArea) {
  struct Case {
    int w, h, area_w, area_h, want_w, want_h;
  } cases[] = {
      {1100, 880, 1280, 720, 820, 656},   // scaled to the height, the width minimum then applies
      {1100, 880, 1024, 600, 820, 536},   // less than 600 available: no height minimum
      {1100, 880, 1920, 1080, 1100, 880}, // fits
      {1100, 880, 0, 0, 1100, 880},       // area unknown
      {1100, 880, 700, 500, 545, 436},    // not even 820 available: no width minimum
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    launcher_platform_initial_size(c.w, c.h, c.area_w, c.area_h, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.area_w << "x" << c.area_h;
    EXPECT_EQ(h, c.want_h) << c.area_w << "x" << c.area_h;
  }
}

TEST(LauncherPlatform, MetricsFromWindowAndDrawable) {
  // A 1.5x display whose window is not backed by a larger drawable: logical = drawable / 1.5.
  LauncherMetrics m = launcher_platform_metrics_for(1650, 1320, 1650, 1320, 1.5f, 0);
  EXPECT_FLOAT_EQ(m.ui_scale, 1.5f);
  EXPECT_EQ(m.logical_width, 1100);
  EXPECT_EQ(m.logical_height, 880);
  EXPECT_FLOAT_EQ(m.window_to_logical, 1.5f);
  // A high-DPI backed window (drawable twice the window): the window size is the logical size.
  m = launcher_platform_metrics_for(1100, 880, 2200, 1760, 0, 0);
  EXPECT_FLOAT_EQ(m.ui_scale, 2.0f);
  EXPECT_EQ(m.logical_width, 1100);
  EXPECT_FLOAT_EQ(m.window_to_logical, 1.0f);
  // A forced scale on a plain window.
  m = launcher_platform_metrics_for(2200, 1760, 2200, 1760, 1.0f, 2.0f);
  EXPECT_EQ(m.logical_width, 1100);
  EXPECT_FLOAT_EQ(m.window_to_logical, 2.0f);
  // 96 DPI: nothing scales.
  m = launcher_platform_metrics_for(1100, 880, 1100, 880, 1.0f, 0);
  EXPECT_FLOAT_EQ(m.ui_scale, 1.0f);
  EXPECT_EQ(m.logical_height, 880);
}

TEST(LauncherPlatform, ForcedScaleRange) {
  struct Case {
    const char* text;
    float want;
  } cases[] = {{"2", 2.0f}, {"4", 4.0f}, {"5", 0}, {"1", 0}, {"1.25", 1.25f}, {"x", 0}};
  for (const Case& c : cases) {
    setenv("VOR_FORCE_SCALE", c.text, 1);
    EXPECT_FLOAT_EQ(launcher_platform_forced_scale(), c.want) << c.text;
  }
  unsetenv("VOR_FORCE_SCALE");
  EXPECT_FLOAT_EQ(launcher_platform_forced_scale(), 0);
}
