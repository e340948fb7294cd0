// Colour-correction table: reference colours of each kind (black lift, reduced white, a primary
// outside and one beyond the sRGB gamut), the index layout, the top byte, and switching off.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/color_lut.h"

namespace {

// One console colour as a 0x00RRGGBB word with the 5-bit channel values in the top bits.
uint32_t word555(int r5, int g5, int b5) { return uint32_t(r5 << 3) << 16 | uint32_t(g5 << 3) << 8 | uint32_t(b5 << 3); }

uint32_t mapped(uint32_t c) {
  uint32_t out = 0;
  snes_color_lut_map(&c, &out, 1);
  return out;
}

struct Off {
  ~Off() { snes_color_lut_setup_kind(0); }
};

}  // namespace

TEST(ColorLut, ReferenceColoursOfEveryKind) {
  Off off;
  struct Case {
    unsigned kind;
    uint32_t black, white;
    uint32_t red;  // 0 when not checked
  } cases[] = {
      {kSnesColorLutCrt, 0x0D0D0D, 0xF6F6F6, 0xEF270D},
      {kSnesColorLutComposite, 0x1D1D1D, 0xF4F4F4, 0},
      // Trinitron red leaves the sRGB gamut above 1 and is capped before the lift.
      {kSnesColorLutTrinitron, 0x070707, 0xF9F9F9, 0xFF2C0C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(snes_color_lut_kind_name(c.kind));
    ASSERT_EQ(snes_color_lut_setup_kind(c.kind), 1);
    EXPECT_EQ(snes_color_lut_active(), 1);
    EXPECT_EQ(mapped(word555(0, 0, 0)), c.black);
    EXPECT_EQ(mapped(word555(31, 31, 31)), c.white);
    // The low three bits of each channel do not take part in the index.
    EXPECT_EQ(mapped(0x00070707), c.black);
    if (c.red) {
      EXPECT_EQ(mapped(word555(31, 0, 0)), c.red);
    }
  }
}

TEST(ColorLut, ChannelsIndexTheirOwnBitsAndTheTopByteIsKept) {
  Off off;
  ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutCrt), 1);
  uint32_t red = mapped(word555(31, 0, 0));
  uint32_t green = mapped(word555(0, 31, 0));
  uint32_t blue = mapped(word555(0, 0, 31));
  EXPECT_GT((red >> 16) & 0xFF, (red >> 8) & 0xFF);
  EXPECT_GT((green >> 8) & 0xFF, (green >> 16) & 0xFF);
  EXPECT_GT(blue & 0xFF, (blue >> 16) & 0xFF);
  EXPECT_EQ(mapped(0xAB000000 | word555(31, 0, 0)), 0xAB000000 | red);
  // In place over a whole buffer.
  uint32_t buffer[3] = {word555(31, 0, 0), word555(0, 31, 0), 0x7F000000};
  snes_color_lut_map(buffer, buffer, 3);
  EXPECT_EQ(buffer[0], red);
  EXPECT_EQ(buffer[1], green);
  EXPECT_EQ(buffer[2], 0x7F0D0D0Du);
}

TEST(ColorLut, SetupResultsAndSwitchingOff) {
  Off off;
  ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutCrt), 1);
  EXPECT_EQ(snes_color_lut_setup_kind(4), -1);
  EXPECT_EQ(snes_color_lut_active(), 0) << "an invalid kind switches correction off";
  ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutCrt), 1);
  EXPECT_EQ(snes_color_lut_setup_kind(0), 0);
  EXPECT_EQ(snes_color_lut_active(), 0);
  uint32_t same[2] = {0x12345678, 0x00FFFFFF};
  snes_color_lut_map(same, same, 2);
  EXPECT_EQ(same[0], 0x12345678u);
  uint32_t copy[2] = {};
  snes_color_lut_map(same, copy, 2);
  EXPECT_EQ(copy[1], 0x00FFFFFFu);
}

TEST(ColorLut, NamesAndTheEnvironmentSwitch) {
  Off off;
  struct NameCase {
    const char* name;
    bool known;
    int kind;
  } names[] = {{"raw", true, 0}, {"crt", true, 1}, {"composite", true, 2}, {"trinitron", true, 3},
               {"CRT", false, 0}, {"", false, 0}};
  for (auto c : names) {
    int kind = -7;
    EXPECT_EQ(snes_color_lut_kind_from_name(c.name, &kind), c.known) << c.name;
    EXPECT_EQ(kind, c.known ? c.kind : -7) << c.name;
  }
  int kind = 0;
  EXPECT_FALSE(snes_color_lut_kind_from_name(nullptr, &kind));
  EXPECT_STREQ(snes_color_lut_kind_name(1), "CRT");
  EXPECT_STREQ(snes_color_lut_kind_name(3), "Trinitron");
  EXPECT_STREQ(snes_color_lut_kind_name(9), "Raw");

  setenv("OSTRAVEIL_SCREEN", "composite", 1);
  EXPECT_EQ(snes_color_lut_setup(), 1);
  EXPECT_EQ(mapped(0), 0x1D1D1Du);
  // Raw and unknown names leave the current state alone.
  setenv("OSTRAVEIL_SCREEN", "raw", 1);
  EXPECT_EQ(snes_color_lut_setup(), 0);
  EXPECT_EQ(snes_color_lut_active(), 1);
  setenv("OSTRAVEIL_SCREEN", "plasma", 1);
  EXPECT_EQ(snes_color_lut_setup(), 0);
  EXPECT_EQ(snes_color_lut_active(), 1);
  unsetenv("OSTRAVEIL_SCREEN");
  EXPECT_EQ(snes_color_lut_setup(), 0);
  EXPECT_EQ(snes_color_lut_active(), 1);
}
