// Whole frames of small scenes, one per BG mode, compared with golden pictures that
// tests/golden/make_golden.py works out from the same scene descriptions.
#include <gtest/gtest.h>

#include <string>

#include "support/ppu_scene.h"

namespace {

// The 256-colour palette of the 8-bit scenes (the generator uses the same formula).
void fill_palette(PpuScene& s) {
  for (int i = 0; i < 256; i++) s.color(i, i & 31, (i * 7) & 31, (i >> 2) & 31);
}

void expect_golden(const PpuScene& s, const char* name) {
  const std::string differences = compare_with_golden(s.pixels(), name);
  EXPECT_TRUE(differences.empty()) << differences;
}

// BG1 with a row of tile `row_tile` at map row 10 over a column of `column_tile` at map column
// 20, and BG3 offsets: row 0 columns 9-12 move BG1 by 64, row 1 columns 3-6 move it down 16.
void offset_scene(PpuScene& s, uint16_t row_tile, uint16_t column_tile) {
  s.map_rect(0x0400, 0, 0, 32, 32, 0x0100);  // empty
  for (int y = 0; y < 32; y++) s.map(0x0400, 20, y, column_tile);
  for (int x = 0; x < 32; x++) s.map(0x0400, x, 10, row_tile);
  s.write(0x07, 0x04);
  s.write(0x09, 0x0C);
  s.write_pair(0x11, 0);  // BG3HOFS
  s.write_pair(0x12, 0);  // BG3VOFS
  for (int x = 9; x <= 12; x++) s.map(0x0C00, x, 0, 0x2040);
  for (int x = 3; x <= 6; x++) s.map(0x0C00, x, 1, 0x2010);
  for (int x = 20; x <= 23; x++) s.map(0x0C00, x, 0, 0x4080);  // BG2 only: BG1 ignores it
  s.color(0, 0, 0, 8);
  s.write(0x2C, 0x01);
}

void scene_mode0_layers(PpuScene& s) {
  s.write(0x05, 0x80);  // mode 0, BG4 with 16x16 tiles
  s.write(0x07, 0x04);
  s.write(0x08, 0x08);
  s.write(0x09, 0x0C);
  s.write(0x0A, 0x10);
  s.write(0x0B, 0x22);
  s.write(0x0C, 0x22);
  s.write(0x01, 0x03);  // sprite characters at 0x6000, 8x8 and 16x16
  s.solid_character(0x2000, 1, 2, 1);
  uint8_t half[64] = {};
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 4; x++) half[y * 8 + x] = 2;
  s.character(0x2000, 2, 2, half);
  uint8_t top[64] = {};
  for (int i = 0; i < 32; i++) top[i] = 3;
  s.character(0x2000, 3, 2, top);
  s.solid_character(0x2000, 0x10, 2, 1);
  s.solid_character(0x2000, 0x11, 2, 2);
  s.solid_character(0x2000, 0x20, 2, 3);
  for (int tile : {0x00, 0x02, 0x03, 0x12, 0x13}) s.solid_character(0x6000, tile, 4, 1);

  s.map_rect(0x0400, 2, 2, 4, 4, 0x0001);
  s.map(0x0400, 8, 2, 0x0002);
  s.map(0x0400, 10, 2, 0x4002);
  s.map(0x0400, 12, 2, 0x0003);
  s.map(0x0400, 14, 2, 0x8003);
  s.map_rect(0x0800, 4, 4, 4, 4, 0x0001);
  s.map_rect(0x0C00, 6, 6, 4, 4, 0x2001);
  s.map_rect(0x1000, 0, 0, 32, 32, 0x0040);  // an empty 16x16 tile
  s.map(0x1000, 10, 1, 0x0410);
  s.map(0x1000, 12, 1, 0x4410);
  s.map(0x1000, 14, 1, 0x8410);

  s.color(0, 4, 4, 4);
  s.color(1, 31, 0, 0);
  s.color(2, 31, 31, 0);
  s.color(3, 0, 31, 31);
  s.color(33, 0, 31, 0);
  s.color(65, 0, 0, 31);
  s.color(101, 31, 16, 0);
  s.color(102, 16, 0, 31);
  s.color(103, 31, 31, 31);
  s.color(129, 31, 0, 31);
  s.color(241, 20, 20, 20);
  s.sprite(0, 20, 20, 0x00, 0x30, false);  // priority 3, palette 0
  s.sprite(1, 56, 56, 0x02, 0x1E, true);   // priority 1, palette 7, 16x16
  s.write(0x2C, 0x1F);
}

void scene_mode1_color_math(PpuScene& s) {
  s.write(0x05, 0x09);  // mode 1, BG3 in front
  s.write(0x07, 0x04);
  s.write(0x08, 0x08);
  s.write(0x09, 0x0C);
  s.write(0x0B, 0x22);
  s.write(0x0C, 0x03);
  s.write(0x01, 0x02);
  s.solid_character(0x2000, 1, 4, 1);
  s.solid_character(0x3000, 2, 2, 1);
  s.solid_character(0x4000, 0, 4, 1);
  s.map_rect(0x0400, 0, 0, 32, 32, 0x0001);
  s.map_rect(0x0800, 0, 0, 16, 32, 0x0401);
  s.map_rect(0x0C00, 0, 0, 4, 4, 0x2802);
  s.color(1, 16, 8, 4);
  s.color(17, 4, 16, 28);
  s.color(9, 0, 31, 0);
  s.color(193, 31, 0, 31);
  s.sprite(0, 8, 8, 0, 0x38, false);
  s.sprite(1, 40, 8, 0, 0x38, false);
  s.write(0x2C, 0x15);
  s.write(0x2D, 0x02);
  s.write(0x32, 0xE8);  // fixed colour 8, 8, 8
  s.write(0x25, 0x20);  // window 1 for the colour window
  s.write(0x26, 128);
  s.write(0x27, 191);
}

void lines_mode1_color_math(PpuScene& scene, int line) {
  if (line == 1) {
    scene.write(0x30, 0x10);  // colour math only inside the colour window
    scene.write(0x31, 0x01);
  } else if (line == 57) {
    scene.write(0x30, 0x00);
    scene.write(0x31, 0x41);  // add, halve
  } else if (line == 113) {
    scene.write(0x30, 0x80);  // clip to black inside the colour window
    scene.write(0x31, 0x81);  // subtract
  } else if (line == 169) {
    scene.write(0x30, 0x02);  // add the sub screen
    scene.write(0x31, 0x41);
  }
}

void scene_mode2_offset_per_tile(PpuScene& s) {
  s.write(0x05, 0x02);
  s.write(0x0B, 0x02);
  s.solid_character(0x2000, 1, 4, 1);
  s.solid_character(0x2000, 2, 4, 2);
  s.color(1, 31, 0, 0);
  s.color(2, 0, 31, 0);
  offset_scene(s, 0x0001, 0x0002);
}

void scene_mode3_8bpp(PpuScene& s) {
  fill_palette(s);
  s.write(0x05, 0x23);  // mode 3, BG2 with 16x16 tiles
  s.write(0x07, 0x04);
  s.write(0x08, 0x08);
  s.write(0x0B, 0x62);
  uint8_t ramp[64];
  for (int i = 0; i < 64; i++) ramp[i] = static_cast<uint8_t>(1 + i);
  s.character(0x2000, 1, 8, ramp);
  s.map(0x0400, 4, 4, 0x0001);
  s.map(0x0400, 6, 4, 0x4001);
  s.map(0x0400, 8, 4, 0x8001);
  s.map(0x0400, 10, 4, 0xC001);
  s.solid_character(0x6000, 0x10, 4, 1);
  s.solid_character(0x6000, 0x11, 4, 2);
  s.solid_character(0x6000, 0x20, 4, 3);
  s.solid_character(0x6000, 0x21, 4, 4);
  s.map_rect(0x0800, 0, 0, 32, 32, 0x0040);
  s.map(0x0800, 2, 4, 0x0410);
  s.write(0x2C, 0x03);
}

void scene_mode4_offset_per_tile(PpuScene& s) {
  fill_palette(s);
  s.write(0x05, 0x04);
  s.write(0x07, 0x04);
  s.write(0x08, 0x08);
  s.write(0x09, 0x0C);
  s.write(0x0B, 0x62);
  s.solid_character(0x2000, 1, 8, 0x41);
  s.solid_character(0x2000, 2, 8, 0x42);
  s.solid_character(0x6000, 1, 2, 1);
  for (int y = 0; y < 32; y++) s.map(0x0400, 20, y, 0x0002);
  for (int x = 0; x < 32; x++) s.map(0x0400, x, 10, 0x0001);
  for (int x = 0; x < 32; x++) s.map(0x0800, x, 20, 0x0401);
  s.write_pair(0x11, 0);
  s.write_pair(0x12, 0);
  for (int x = 3; x <= 6; x++) s.map(0x0C00, x, 0, 0xA010);   // BG1 down 16
  for (int x = 9; x <= 12; x++) s.map(0x0C00, x, 0, 0x2040);  // BG1 left 64
  for (int x = 14; x <= 17; x++) s.map(0x0C00, x, 0, 0xC008); // BG2 down 8
  for (int x = 3; x <= 6; x++) s.map(0x0C00, x, 1, 0x2030);   // mode 4 never reads row 1
  s.write(0x2C, 0x03);
}

void scene_mode5_hires(PpuScene& s) {
  s.write(0x05, 0x05);
  s.write(0x07, 0x04);
  s.write(0x08, 0x08);
  s.write(0x0B, 0x62);
  uint8_t alternating[64];
  for (int i = 0; i < 64; i++) alternating[i] = (i & 1) ? 2 : 1;
  s.character(0x2000, 1, 4, alternating);
  s.solid_character(0x2000, 2, 4, 3);
  s.solid_character(0x6000, 1, 2, 1);
  s.solid_character(0x6000, 2, 2, 2);
  // Empty cells name tile 0x100: a hires tile spans two characters, so tile 0 would show 1.
  s.map_rect(0x0400, 0, 0, 32, 32, 0x0100);
  s.map_rect(0x0800, 0, 0, 32, 32, 0x0100);
  s.map_rect(0x0400, 2, 2, 2, 2, 0x0001);
  s.map(0x0800, 10, 8, 0x1001);  // palette 4
  s.write_pair(0x0F, 3);          // BG2HOFS: 3 pairs of hires pixels
  s.color(0, 2, 2, 2);
  s.color(1, 31, 0, 0);
  s.color(2, 0, 31, 0);
  s.color(3, 0, 0, 31);
  s.color(17, 31, 31, 0);
  s.color(18, 0, 31, 31);
  s.write(0x2C, 0x03);
}

void scene_mode6_hires_offset_per_tile(PpuScene& s) {
  s.write(0x05, 0x06);
  s.write(0x0B, 0x02);
  for (int tile : {1, 2}) s.solid_character(0x2000, tile, 4, 1);
  for (int tile : {3, 4}) s.solid_character(0x2000, tile, 4, 2);
  s.color(1, 31, 0, 0);
  s.color(2, 0, 31, 0);
  offset_scene(s, 0x0001, 0x0003);
}

void scene_mode7_plane(PpuScene& s) {
  fill_palette(s);
  s.write(0x05, 0x07);
  for (int i = 0; i < 64; i++) s.vram(static_cast<uint16_t>(i), 0x3300);  // character 0
  for (int i = 0; i < 64; i++) {
    const int x = i & 7, y = i >> 3;
    s.vram(static_cast<uint16_t>(64 + i), ((x + y) & 1) ? 0x1100 : 0x2200);  // character 1
  }
  for (int ty = 0; ty < 128; ty++)
    for (int tx = 0; tx < 4; tx++) {
      const uint16_t w = static_cast<uint16_t>(ty * 128 + tx);
      s.vram(w, static_cast<uint16_t>((s.ppu()->vram[w] & 0xFF00) | 1));
    }
  s.write_pair(0x1B, 0x0080);  // M7A = 0.5
  s.write_pair(0x1C, 0);
  s.write_pair(0x1D, 0);
  s.write_pair(0x1E, 0x0080);  // M7D = 0.5
  s.write_pair(0x1F, 0);
  s.write_pair(0x20, 0);
  s.write_pair(0x0D, 0x1FC0);  // M7HOFS = -64
  s.write_pair(0x0E, 0);
  s.write(0x2C, 0x01);
}

void lines_mode7_plane(PpuScene& scene, int line) {
  if (line == 1) scene.write(0x1A, 0x80);
  if (line == 113) scene.write(0x1A, 0xC0);
}

struct GoldenScene {
  void (*build)(PpuScene&);
  void (*before_line)(PpuScene&, int);
  const char* golden;
};

// Each scene is set up by its function and drawn with the register changes of its line hook.
const GoldenScene kGoldenScenes[] = {
    {scene_mode0_layers, nullptr, "mode0_layers.ppm"},
    {scene_mode1_color_math, lines_mode1_color_math, "mode1_color_math.ppm"},
    {scene_mode2_offset_per_tile, nullptr, "mode2_offset_per_tile.ppm"},
    {scene_mode3_8bpp, nullptr, "mode3_8bpp.ppm"},
    {scene_mode4_offset_per_tile, nullptr, "mode4_offset_per_tile.ppm"},
    {scene_mode5_hires, nullptr, "mode5_hires.ppm"},
    {scene_mode6_hires_offset_per_tile, nullptr, "mode6_hires_offset_per_tile.ppm"},
    {scene_mode7_plane, lines_mode7_plane, "mode7_plane.ppm"},
};

void render_scene(PpuScene& s, const GoldenScene& g) {
  g.build(s);
  if (g.before_line) {
    s.render([&g](PpuScene& scene, int line) { g.before_line(scene, line); });
  } else {
    s.render();
  }
}

void expect_scene(const char* golden, uint32_t render_flags) {
  for (const GoldenScene& g : kGoldenScenes) {
    if (std::string(g.golden) != golden) continue;
    PpuScene s;
    s.set_render_flags(render_flags);
    render_scene(s, g);
    expect_golden(s, g.golden);
    return;
  }
  FAIL() << "no scene for " << golden;
}

}  // namespace

TEST(PpuGolden, Mode0LayersFlipsAndSprites) { expect_scene("mode0_layers.ppm", kPpuRenderLayered); }
TEST(PpuGolden, Mode1ColourMathBands) { expect_scene("mode1_color_math.ppm", kPpuRenderLayered); }
TEST(PpuGolden, Mode2OffsetPerTile) {
  expect_scene("mode2_offset_per_tile.ppm", kPpuRenderLayered);
}
TEST(PpuGolden, Mode3EightBitTilesAndBigBg2) { expect_scene("mode3_8bpp.ppm", kPpuRenderLayered); }
TEST(PpuGolden, Mode4OffsetPerTileOneEntryPerColumn) {
  expect_scene("mode4_offset_per_tile.ppm", kPpuRenderLayered);
}
TEST(PpuGolden, Mode5HiresReducedTo256Columns) {
  expect_scene("mode5_hires.ppm", kPpuRenderLayered);
}
TEST(PpuGolden, Mode6HiresOffsetPerTile) {
  expect_scene("mode6_hires_offset_per_tile.ppm", kPpuRenderLayered);
}
TEST(PpuGolden, Mode7ScaledPlaneInsideAndOutsideTheMap) {
  expect_scene("mode7_plane.ppm", kPpuRenderLayered);
}

// The per-pixel renderer draws the same frames: the goldens come from the scene descriptions,
// not from either renderer.
TEST(PpuGolden, LegacyRendererDrawsEveryGoldenFrame) {
  for (const GoldenScene& g : kGoldenScenes) {
    SCOPED_TRACE(g.golden);
    expect_scene(g.golden, 0);
  }
}
