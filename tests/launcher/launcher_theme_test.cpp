// The palette a console code selects, and the metrics every palette shares.
#include <gtest/gtest.h>

#include "launcher/launcher_theme.h"

TEST(LauncherTheme, ConsoleCodeSelectsPalette) {
  // Identified by their accent red channel (and the GB palettes by their background).
  struct Case {
    const char* code;
    float accent_r, bg_r;
    int scanlines;
  } cases[] = {
      {nullptr, 0.604f, 0.039f, 1}, {"", 0.604f, 0.039f, 1},   {"SNES", 0.604f, 0.039f, 1},
      {"PSX", 0.180f, 0.039f, 0},   {"ps", 0.180f, 0.039f, 0},  {"Gba", 0.463f, 0.047f, 0},
      {"gbc", 0.859f, 0.055f, 0},   {"gbx", 0.545f, 0.043f, 0}, {"GB", 0.545f, 0.043f, 0},
      {"ge", 0.090f, 0.035f, 1},    {"NDS", 0.078f, 0.035f, 0}, {"n64", 0.878f, 0.075f, 0},
      {"N6", 0.604f, 0.039f, 1},    {"nes", 0.898f, 0.051f, 1}, {"G", 0.604f, 0.039f, 1},
  };
  for (const Case& c : cases) {
    LauncherTheme t;
    EXPECT_EQ(launcher_theme_by_name(&t, c.code), &t);
    EXPECT_FLOAT_EQ(t.accent.r, c.accent_r) << (c.code ? c.code : "(null)");
    EXPECT_FLOAT_EQ(t.bg.r, c.bg_r) << (c.code ? c.code : "(null)");
    EXPECT_EQ(t.scanline_overlay, c.scanlines) << (c.code ? c.code : "(null)");
    EXPECT_FLOAT_EQ(t.shadow.a, 0.18f);
    EXPECT_FLOAT_EQ(t.space_m, 16);
    EXPECT_FLOAT_EQ(t.font_size, 18);
    EXPECT_FLOAT_EQ(t.glow_width, 2.5f);
  }
  EXPECT_EQ(launcher_theme_by_name(nullptr, "snes"), nullptr);
}
