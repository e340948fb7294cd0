// Line composition around the layers: extra objects, overlay captures, the renderer choice and
// the PPU's single allocation.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

#include "snes/ppu.h"
#include "snes/ppu_internal.h"
#include "support/ppu_scene.h"

TEST(PpuExtraObjects, DisabledObjectsDrawNothingAndSpritesOfTheSameOrderStayInFront) {
  std::vector<uint16_t> sprites(kPpuLineEntries, kPpuEmptyEntry), colors(kPpuLineEntries, 0);
  std::vector<uint64_t> depth(kPpuLineEntries, ~uint64_t{0});
  const int16_t red = static_cast<int16_t>(0x8000 | 31);
  std::vector<int16_t> image(4 * 2, red);
  PpuExtraObject objects[4] = {};
  for (PpuExtraObject& o : objects) {
    o.x = 10;
    o.y = 5;
    o.width = 4;
    o.height = 2;
    o.stride = 4;
    o.priority = 2;
    o.order = 3;
    o.key = 1;
    o.pixels = image.data();
  }
  objects[0].key = 0;     // disabled
  objects[1].order = -1;  // disabled
  objects[2].priority = 4;  // disabled
  // A sprite already drawn at order 3 (sprite 3 with rotation 0) keeps its columns.
  depth[12 + kPpuLineOrigin] = uint64_t{3} << 32;
  EXPECT_FALSE(PpuComposeExtraObjects(objects, 3, 5, -kPpuLineOrigin, kPpuLineEntries, 0,
                                      sprites.data(), colors.data(), depth.data()));
  EXPECT_TRUE(PpuComposeExtraObjects(objects, 4, 6, -kPpuLineOrigin, kPpuLineEntries, 0,
                                     sprites.data(), colors.data(), depth.data()));
  EXPECT_EQ(sprites[10 + kPpuLineOrigin], ((2 << 6 | 0x26) << 8) | 0x80);
  EXPECT_EQ(colors[10 + kPpuLineOrigin], static_cast<uint16_t>(red));
  EXPECT_EQ(sprites[12 + kPpuLineOrigin], kPpuEmptyEntry);
  EXPECT_EQ(sprites[14 + kPpuLineOrigin], kPpuEmptyEntry);  // past its width
  EXPECT_FALSE(PpuComposeExtraObjects(objects + 3, 1, 7, -kPpuLineOrigin, kPpuLineEntries, 0,
                                      sprites.data(), colors.data(), depth.data()));  // below it
}

TEST(PpuExtraObjects, ShowInThePictureWithTheirOwnColour) {
  PpuScene s;
  std::vector<int16_t> image(8 * 8, static_cast<int16_t>(0x8000 | 31 << 5));  // green
  PpuExtraObject object = {};
  object.x = 100;
  object.y = 50;
  object.width = object.height = object.stride = 8;
  object.priority = 3;
  object.order = 0;
  object.key = 7;
  object.pixels = image.data();
  PpuSetExtraObjects(s.ppu(), &object, 1);
  s.write(0x2C, 0x10);
  s.render();
  EXPECT_EQ(s.pixel(100, 50), PpuScene::rgb(0, 31, 0));
  EXPECT_EQ(s.pixel(107, 57), PpuScene::rgb(0, 31, 0));
  EXPECT_EQ(s.pixel(108, 57), 0u);
  PpuSetExtraObjects(s.ppu(), nullptr, 5);
  EXPECT_EQ(s.ppu()->extra_object_count, 0);
}

// BG1 captured into overlay surface 0 over columns 32..63 and rows 10..19 with the
// exclude-from-main flag: the overlay gets the layer, the picture shows the backdrop there.
TEST(PpuOverlayCapture, CapturedColumnsGoToTheOverlayOnly) {
  PpuScene s;
  s.write(0x05, 0x01);
  s.write(0x07, 0x04);
  s.write(0x0B, 0x01);
  s.solid_character(0x1000, 1, 4, 1);
  s.map_rect(0x0400, 0, 0, 32, 32, 0x0001);
  s.color(0, 0, 0, 31);
  s.color(1, 31, 0, 0);
  s.write(0x2C, 0x01);
  std::vector<uint32_t> overlay(256 * 224, 0x12345678);
  ASSERT_TRUE(PpuBindOverlaySurface(s.ppu(), 0, overlay.data(), 1024));
  ASSERT_TRUE(PpuSetOverlayCapture(s.ppu(), 0, 32, 10, 32, 10, 1));
  s.render();
  const uint32_t overlay_red = 0xFF000000u | PpuScene::rgb(31, 0, 0);
  EXPECT_EQ(overlay[10 * 256 + 32], overlay_red);
  EXPECT_EQ(overlay[19 * 256 + 63], overlay_red);
  EXPECT_EQ(overlay[10 * 256 + 64], 0u);  // outside the capture: the row was cleared
  EXPECT_EQ(overlay[20 * 256 + 40], 0u);
  EXPECT_EQ(s.pixel(40, 15), PpuScene::rgb(0, 0, 31));
  EXPECT_EQ(s.pixel(20, 15), PpuScene::rgb(31, 0, 0));
  EXPECT_EQ(s.pixel(40, 25), PpuScene::rgb(31, 0, 0));
}

TEST(PpuRenderer, LegacyFlagDrawsTheSamePicture) {
  auto scene = [](PpuScene& s) {
    s.write(0x07, 0x04);
    s.write(0x0B, 0x01);
    s.solid_character(0x1000, 1, 2, 2);
    s.map_rect(0x0400, 3, 3, 5, 5, 0x0001);
    s.color(2, 10, 20, 30);
    s.write(0x2C, 0x01);
  };
  PpuScene layered, legacy;
  scene(layered);
  scene(legacy);
  legacy.set_render_flags(0);
  layered.render();
  legacy.render();
  EXPECT_EQ(layered.pixels(), legacy.pixels());
  EXPECT_EQ(legacy.pixel(24, 24), PpuScene::rgb(10, 20, 30));
}

// BG1 of mode 1 on the main screen, its tilemap at $0400 and characters at $1000: character 1
// is solid red, character 2 solid green. The caller fills the tilemap and sets the scroll.
static void red_green_bg1(PpuScene& s) {
  s.write(0x05, 0x01);
  s.write(0x07, 0x04);
  s.write(0x0B, 0x01);
  s.solid_character(0x1000, 1, 4, 1);
  s.solid_character(0x1000, 2, 4, 2);
  s.color(1, 31, 0, 0);
  s.color(2, 0, 31, 0);
  s.write(0x2C, 0x01);
}

// A whole frame, layered, with `extra` margin columns on each side.
static std::vector<uint32_t> draw_wide(PpuScene& s, int extra) {
  const int width = 256 + 2 * extra;
  std::vector<uint32_t> wide(size_t(width) * 224, 0xDEAD);
  PpuSetExtraSpace(s.ppu(), extra);
  PpuBeginDrawing(s.ppu(), wide.data(), width * 4, kPpuRenderLayered);
  for (int line = 0; line <= 224; line++) ppu_runLine(s.ppu(), line);
  return wide;
}

// With a margin of 8 columns each side, BG1 (scrolled by 3) fills the margins from its tilemap:
// screen column -8 shows layer column 251, and the tile that starts on layer column 0 begins at
// screen column -3, partway into the margin.
TEST(PpuWidescreenPicture, LayersReachIntoTheMarginsFromTheirTilemap) {
  PpuScene s;
  red_green_bg1(s);
  for (int y = 0; y < 32; y++) {
    s.map(0x0400, 31, y, 0x0001);
    s.map(0x0400, 0, y, 0x0002);
  }
  s.write_pair(0x0D, 3);
  const std::vector<uint32_t> wide = draw_wide(s, 8);
  const uint32_t red = PpuScene::rgb(31, 0, 0), green = PpuScene::rgb(0, 31, 0);
  auto at = [&](int x) { return wide[100 * 272 + x + 8]; };
  EXPECT_EQ(at(-8), red);
  EXPECT_EQ(at(-4), red);
  EXPECT_EQ(at(-3), green);
  EXPECT_EQ(at(4), green);
  EXPECT_EQ(at(5), 0u);
  EXPECT_EQ(at(244), 0u);  // layer column 247
  EXPECT_EQ(at(245), red);  // tile 31 covers layer columns 248..255
  EXPECT_EQ(at(252), red);
  EXPECT_EQ(at(253), green);  // layer column 256 = 0 again
  EXPECT_EQ(at(263), 0u);
}

// At the widest margins a fine scroll puts the part character rows of the line's ends against
// the buffer's first and last columns: they show as whole rows do.
TEST(PpuWidescreenPicture, WidestMarginsShowTheirOuterColumnsUnderAFineScroll) {
  PpuScene s;
  red_green_bg1(s);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) s.map(0x0400, x, y, (x == 0 || x == 4) ? 0x0001 : 0x0002);
  // Column x shows layer column (x + 19) & 255: -272 shows 3 (tile column 0), 527 shows 34.
  s.write_pair(0x0D, 19);
  constexpr int kWidth = 256 + 2 * kPpuMaxExtra;
  const std::vector<uint32_t> wide = draw_wide(s, kPpuMaxExtra);
  const uint32_t red = PpuScene::rgb(31, 0, 0), green = PpuScene::rgb(0, 31, 0);
  const struct {
    int x;
    uint32_t colour;
  } columns[] = {{-272, red}, {-268, red}, {-267, green}, {0, green}, {13, red}, {20, red},
                 {21, green}, {524, green}, {525, red}, {527, red}};
  for (const auto& c : columns)
    EXPECT_EQ(wide[100 * kWidth + c.x + kPpuMaxExtra], c.colour) << c.x;
}
