// Picture rules checked pixel by pixel against reasoned values: layer and sprite priorities per
// BG mode, brightness, forced blank, sprite limits and wrap, windows, mosaic, colour math.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snes/ppu.h"
#include "snes/ppu_internal.h"
#include "support/ppu_scene.h"

namespace {

uint16_t palette_word(int i) {
  return static_cast<uint16_t>((i * 5 + 3) & 31) | static_cast<uint16_t>(((i * 11) & 31) << 5) |
         static_cast<uint16_t>(((i >> 3) & 31) << 10);
}

uint32_t colour_of(int index) {
  const uint16_t w = palette_word(index);
  return PpuScene::rgb(w & 31, (w >> 5) & 31, (w >> 10) & 31);
}

// One element of a BG mode's front-to-back order: a sprite of a priority, or a layer's tiles
// with or without their priority bit.
struct Element {
  char kind;  // 'S' sprite, 'B' background
  int number;  // sprite priority, or layer 0-3
  bool high;
};

std::vector<Element> parse_order(const std::string& text) {
  std::vector<Element> out;
  for (size_t i = 0; i < text.size(); i += 3) {
    const char a = text[i], b = text[i + 1];
    if (a == 'S') out.push_back({'S', b - '0', false});
    else out.push_back({'B', a - '1', b == 'H'});
  }
  return out;
}

int layer_bpp(int mode, int layer) {
  static const int kBpp[7][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0},
                                 {8, 2, 0, 0}, {4, 2, 0, 0}, {4, 0, 0, 0}};
  return kBpp[mode][layer];
}

// Colour index a background layer of this mode shows for the test tile: palette layer + 1
// (palette 1 of the layer's own block in mode 0), 0x50 for 8-bit layers, 0x83 in Mode 7 (0x03
// for the EXTBG layer, which takes the low 7 bits).
int layer_colour_index(int mode, int layer) {
  if (mode == 7) return layer == 0 ? 0x83 : 0x03;
  const int bpp = layer_bpp(mode, layer);
  if (bpp == 8) return 0x50;
  if (mode == 0) return 32 * layer + 4 + 1;
  return (bpp == 4 ? 16 : 4) * (layer + 1) + 1;
}

// Puts element e over screen columns 96..103 and output rows 96..103: BG tilemap cell (12, 12),
// tile 2 (characters 2 and 3 for hires tiles, so that empty cells, tile 0, stay blank).
void place(PpuScene& s, int mode, const Element& e) {
  if (e.kind == 'S') {
    s.solid_character(0x6000, e.number, 4, 1);
    s.sprite(e.number, 96, 96, static_cast<uint8_t>(e.number),
             static_cast<uint8_t>(e.number << 4 | e.number << 1), false);
    return;
  }
  const int layer = e.number;
  Ppu* p = s.ppu();
  s.write(0x2C, static_cast<uint8_t>(p->regs.tm | 1 << layer));
  if (mode == 7) {
    const uint16_t pixel = (layer == 0 || e.high) ? 0x83 : 0x03;
    for (int i = 0; i < 64; i++) s.vram(static_cast<uint16_t>(64 + i), static_cast<uint16_t>(pixel << 8));
    const uint16_t cell = 12 * 128 + 12;
    s.vram(cell, static_cast<uint16_t>((p->vram[cell] & 0xFF00) | 1));
    if (layer == 1) s.write(0x33, 0x40);  // EXTBG
    return;
  }
  const int bpp = layer_bpp(mode, layer);
  const int index = layer_colour_index(mode, layer);
  const uint16_t char_base = static_cast<uint16_t>(0x2000 + 0x1000 * layer);
  const uint8_t value = static_cast<uint8_t>(bpp == 8 ? index : index & (bpp == 4 ? 15 : 3));
  const int palette = mode == 0 ? 1 : bpp == 8 ? 0 : layer + 1;
  s.solid_character(char_base, 2, bpp, value);
  s.solid_character(char_base, 3, bpp, value);
  const uint16_t map_base = static_cast<uint16_t>(0x0400 * (layer + 1));
  s.write(0x07 + layer, static_cast<uint8_t>(map_base >> 8));
  // Character bases 0x2000 + 0x1000 * layer: nibbles 2, 3, 4, 5.
  s.write(0x0B, 0x32);
  s.write(0x0C, 0x54);
  s.map(map_base, 12, 12, static_cast<uint16_t>((e.high ? 0x2000 : 0) | palette << 10 | 2));
}

struct OrderCase {
  const char* name;
  uint8_t bgmode;
  const char* front_to_back;
};

const OrderCase kOrderCases[] = {
    {"mode 0", 0x00, "S3 1H 2H S2 1L 2L S1 3H 4H S0 3L 4L"},
    {"mode 1", 0x01, "S3 1H 2H S2 1L 2L S1 3H S0 3L"},
    {"mode 1, BG3 in front", 0x09, "3H S3 1H 2H S2 1L 2L S1 S0 3L"},
    {"mode 2", 0x02, "S3 1H S2 2H S1 1L S0 2L"},
    {"mode 3", 0x03, "S3 1H S2 2H S1 1L S0 2L"},
    {"mode 4", 0x04, "S3 1H S2 2H S1 1L S0 2L"},
    {"mode 5", 0x05, "S3 1H S2 2H S1 1L S0 2L"},
    {"mode 6", 0x06, "S3 1H S2 S1 1L S0"},
    {"mode 7", 0x07, "S3 S2 S1 1L S0"},
    {"mode 7, EXTBG", 0x07, "S3 S2 2H S1 S0 2L"},
};

// For every pair of elements of a mode's order (two sprites excepted: among sprites the OAM
// order decides) the one earlier in the order shows where both cover the same pixel.
void expect_console_order(uint32_t render_flags) {
  for (const OrderCase& c : kOrderCases) {
    const std::vector<Element> order = parse_order(c.front_to_back);
    const int mode = c.bgmode & 7;
    for (size_t i = 0; i < order.size(); i++) {
      for (size_t j = i + 1; j < order.size(); j++) {
        const Element& front = order[i];
        const Element& back = order[j];
        if (front.kind == 'S' && back.kind == 'S') continue;
        if (front.kind == 'B' && back.kind == 'B' && front.number == back.number) continue;
        SCOPED_TRACE(std::string(c.name) + ": " + std::string(c.front_to_back).substr(3 * i, 2) +
                     " in front of " + std::string(c.front_to_back).substr(3 * j, 2));
        PpuScene s;
        s.set_render_flags(render_flags);
        for (int k = 0; k < 256; k++) s.ppu()->cgram[k] = palette_word(k);
        s.write(0x05, c.bgmode);
        s.write(0x01, 0x03);  // sprite characters at 0x6000
        s.write(0x2C, 0x10);
        for (int layer = 0; layer < 4; layer++) s.write(0x07 + layer, 0x7C);  // empty maps
        s.write_pair(0x1B, 0x0100);  // Mode 7 identity
        s.write_pair(0x1E, 0x0100);
        place(s, mode, back);
        place(s, mode, front);
        s.render();
        const int expected_index = front.kind == 'S' ? 128 + 16 * front.number + 1
                                                     : layer_colour_index(mode, front.number);
        EXPECT_EQ(s.pixel(100, 100), colour_of(expected_index));
      }
    }
  }
}

}  // namespace

TEST(PpuPriorities, EveryModeStacksLayersAndSpritesInConsoleOrder) {
  expect_console_order(kPpuRenderLayered);
}

// The per-pixel renderer walks its priority lists of the effective modes 0-9 (8: Mode 1 with
// BG3 in front, 9: Mode 7 with EXTBG) to the same order.
TEST(PpuPriorities, LegacyRendererWalksTheSameOrder) { expect_console_order(0); }

struct BrightnessCase {
  uint8_t brightness;
  int channel;
  uint32_t expected;
};

TEST(PpuOutput, MasterBrightnessScalesEveryChannel) {
  const BrightnessCase cases[] = {
      {15, 31, 255}, {15, 16, 132}, {15, 0, 0}, {8, 31, 136}, {1, 31, 17}, {0, 31, 0},
  };
  for (const BrightnessCase& c : cases) {
    SCOPED_TRACE(c.brightness * 100 + c.channel);
    PpuScene s;
    s.color(0, c.channel, c.channel, c.channel);
    s.write(0x00, c.brightness);
    s.render();
    EXPECT_EQ(s.pixel(0, 0), c.expected << 16 | c.expected << 8 | c.expected);
    EXPECT_EQ(s.pixel(255, 223), c.expected << 16 | c.expected << 8 | c.expected);
  }
}

// Brightness and palette changed between lines: every line shows its colours at its own
// brightness, and a colour rewritten through the data port from the line it is written on.
TEST(PpuOutput, BrightnessAndPaletteChangesBetweenLinesShowFromTheirLine) {
  PpuScene s;
  s.color(0, 31, 31, 31);
  s.render([](PpuScene& scene, int line) {
    if (line == 51) scene.write(0x00, 0x08);
    if (line == 101) {
      scene.write(0x21, 0x00);
      scene.write(0x22, 0x10);  // (16, 16, 16) is 0x4210: low byte, then high byte
      scene.write(0x22, 0x42);
    }
    if (line == 151) scene.write(0x00, 0x0F);
  });
  auto grey = [](uint32_t v) { return v << 16 | v << 8 | v; };
  const struct {
    int row;
    uint32_t expected;
  } rows[] = {{0, grey(255)}, {49, grey(255)}, {50, grey(136)}, {99, grey(136)},
              {100, grey(70)}, {149, grey(70)}, {150, grey(132)}, {223, grey(132)}};
  for (const auto& r : rows) EXPECT_EQ(s.pixel(128, r.row), r.expected) << r.row;
}

namespace {

// 33 sprites 8x8 on lines 101-108: sprites 0-31 at x = 7 i, sprite 32 alone at x = 240.
void thirty_three_sprites(PpuScene& s) {
  s.write(0x01, 0x03);
  s.solid_character(0x6000, 1, 4, 1);
  s.color(129, 31, 31, 31);
  for (int i = 0; i < 33; i++) s.sprite(i, i < 32 ? 7 * i : 240, 100, 1, 0x30, false);
  s.write(0x2C, 0x10);
}

}  // namespace

TEST(PpuSprites, ThirtyTwoPerLineUnlessLimitsAreOff) {
  const uint32_t white = PpuScene::rgb(31, 31, 31);
  {
    PpuScene s;
    thirty_three_sprites(s);
    s.render();
    EXPECT_EQ(s.pixel(0, 100), white);
    EXPECT_EQ(s.pixel(224, 100), white);  // sprite 31
    EXPECT_EQ(s.pixel(244, 100), 0u);     // the 33rd is not listed
    EXPECT_EQ(ppu_read(s.ppu(), 0x3E), 0x41);
  }
  {
    PpuScene s;
    thirty_three_sprites(s);
    s.set_render_flags(kPpuRenderLayered | kPpuRenderNoSpriteLimits);
    s.render();
    EXPECT_EQ(s.pixel(244, 100), white);
    EXPECT_EQ(ppu_read(s.ppu(), 0x3E), 0x01);
  }
}

TEST(PpuSprites, ThirtyFourTilesPerLine) {
  PpuScene s;
  s.write(0x01, 0x23);  // 8x8 and 32x32
  for (int t : {0x00, 0x01, 0x02, 0x03}) s.solid_character(0x6000, t, 4, 1);
  s.color(129, 31, 31, 31);
  // Nine sprites 32 wide: 36 tiles. The list is drawn from its end, so sprite 0 keeps 2 tiles.
  for (int i = 0; i < 9; i++) s.sprite(i, 24 * i, 100, 0, 0x30, true);
  s.write(0x2C, 0x10);
  s.render();
  const uint32_t white = PpuScene::rgb(31, 31, 31);
  EXPECT_EQ(s.pixel(15, 100), white);
  EXPECT_EQ(s.pixel(16, 100), 0u);
  EXPECT_EQ(s.pixel(24, 100), white);
  EXPECT_EQ(s.pixel(223, 100), white);
  EXPECT_EQ(ppu_read(s.ppu(), 0x3E), 0x81);
  ppu_runLine(s.ppu(), 0);  // the flags last until the next frame starts
  EXPECT_EQ(ppu_read(s.ppu(), 0x3E), 0x01);
}

// The sprite status comes from evaluation, not from what the screens show: the same flags with
// sprites on the main screen, on the sub screen only, and on neither.
TEST(PpuSprites, StatusFlagsDoNotDependOnTheScreensShowingSprites) {
  struct Case {
    const char* scene;
    void (*build)(PpuScene&);
    uint8_t status;
  };
  const Case cases[] = {
      {"33 sprites", thirty_three_sprites, 0x41},
      {"36 tiles",
       [](PpuScene& s) {
         s.write(0x01, 0x23);
         for (int t : {0x00, 0x01, 0x02, 0x03}) s.solid_character(0x6000, t, 4, 1);
         for (int i = 0; i < 9; i++) s.sprite(i, 24 * i, 100, 0, 0x30, true);
       },
       0x81},
      // Six tiles lie beside the screen (columns -24..-1 and 256..279) and are not fetched.
      {"36 tiles, 30 on the screen",
       [](PpuScene& s) {
         s.write(0x01, 0x23);
         for (int t : {0x00, 0x01, 0x02, 0x03}) s.solid_character(0x6000, t, 4, 1);
         s.sprite(0, -24, 100, 0, 0x30, true);
         s.sprite(1, 248, 100, 0, 0x30, true);
         for (int i = 2; i < 9; i++) s.sprite(i, 24 * i, 100, 0, 0x30, true);
       },
       0x01},
  };
  for (const Case& c : cases) {
    for (const uint8_t tm : {0x10, 0x00}) {
      for (const uint8_t ts : {0x00, 0x10}) {
        PpuScene s;
        c.build(s);
        s.write(0x2C, tm);
        s.write(0x2D, ts);
        s.render();
        EXPECT_EQ(ppu_read(s.ppu(), 0x3E), c.status) << c.scene << " tm " << int(tm) << " ts "
                                                     << int(ts);
      }
    }
  }
}

// A sprite's lines end where its rows end: the lines below it, drawn after it, show none of it,
// also where another sprite further down is drawn.
TEST(PpuSprites, LinesBelowASpriteShowNothingOfIt) {
  PpuScene s;
  s.write(0x01, 0x03);
  s.solid_character(0x6000, 1, 4, 1);
  s.color(129, 31, 31, 31);
  s.sprite(0, 40, 20, 1, 0x30, false);   // rows 20..27 of the picture
  s.sprite(1, 100, 60, 1, 0x30, false);  // rows 60..67
  s.write(0x2C, 0x10);
  s.render();
  const uint32_t white = PpuScene::rgb(31, 31, 31);
  EXPECT_EQ(s.pixel(40, 20), white);
  EXPECT_EQ(s.pixel(47, 27), white);
  EXPECT_EQ(s.pixel(100, 60), white);
  for (int y : {19, 28, 29, 60, 67, 223}) EXPECT_EQ(s.pixel(40, y), 0u) << y;
}

TEST(PpuSprites, NineBitXWrapsAndMarginsKeepIt) {
  PpuScene s;
  s.write(0x01, 0x03);
  s.solid_character(0x6000, 1, 4, 1);
  s.color(129, 31, 31, 31);
  s.sprite(0, 300, 20, 1, 0x30, false);  // X 0x12C: placed at -212
  s.sprite(1, 508, 40, 1, 0x30, false);  // X = -4: four columns on screen
  s.write(0x2C, 0x10);
  s.render();
  const uint32_t white = PpuScene::rgb(31, 31, 31);
  for (int x = 0; x < 256; x++) EXPECT_EQ(s.pixel(x, 24), 0u) << x;  // not at 44 either
  EXPECT_EQ(s.pixel(3, 44), white);
  EXPECT_EQ(s.pixel(4, 44), 0u);

  // With a right margin of 64 the sprite stays at 300, in the margin.
  std::vector<uint32_t> wide(384 * 224, 0xDEAD);
  PpuSetExtraSpace(s.ppu(), 64);
  PpuBeginDrawing(s.ppu(), wide.data(), 384 * 4, kPpuRenderLayered);
  ppu_runLine(s.ppu(), 0);
  for (int line = 1; line <= 224; line++) ppu_runLine(s.ppu(), line);
  EXPECT_EQ(wide[24 * 384 + 300 + 64], white);
  EXPECT_EQ(wide[24 * 384 + 307 + 64], white);
  EXPECT_EQ(wide[24 * 384 + 44 + 64], 0u);
  EXPECT_EQ(wide[44 * 384 + 60], white);  // x = -4 now shows in the left margin
}

TEST(PpuSprites, PriorityRotationPutsTheStartSpriteFirst) {
  PpuScene s;
  s.write(0x01, 0x03);
  s.solid_character(0x6000, 1, 4, 1);
  s.color(128 + 16 * 1 + 1, 31, 0, 0);
  s.color(128 + 16 * 2 + 1, 0, 31, 0);
  s.sprite(3, 100, 50, 1, 0x02, false);  // palette 1
  s.sprite(5, 104, 50, 1, 0x04, false);  // palette 2, overlapping x 104..107
  s.write(0x2C, 0x10);
  s.render();
  EXPECT_EQ(s.pixel(105, 55), PpuScene::rgb(31, 0, 0));  // sprite 3 first in OAM order
  s.write(0x02, 8);     // start at sprite 4
  s.write(0x03, 0x80);  // priority rotation
  s.render();
  EXPECT_EQ(s.pixel(105, 55), PpuScene::rgb(0, 31, 0));
  EXPECT_EQ(s.pixel(101, 55), PpuScene::rgb(31, 0, 0));
}

TEST(PpuSprites, FlipsAndLargeSizes) {
  PpuScene s;
  s.write(0x01, 0x03);  // 8x8 / 16x16
  uint8_t corner[64] = {};
  corner[0] = 1;  // top-left pixel only
  for (int t : {0x00, 0x01, 0x10, 0x11}) s.character(0x6000, t, 4, corner);
  s.color(129, 31, 31, 31);
  s.sprite(0, 16, 16, 0x00, 0x30, true);   // 16x16
  s.sprite(1, 48, 16, 0x00, 0x70, true);   // H-flip
  s.sprite(2, 80, 16, 0x00, 0xB0, true);   // V-flip
  s.write(0x2C, 0x10);
  s.render();
  const uint32_t white = PpuScene::rgb(31, 31, 31);
  // The four characters' top-left pixels at (0,0), (8,0), (0,8), (8,8) of the sprite.
  for (int dy : {0, 8})
    for (int dx : {0, 8}) {
      EXPECT_EQ(s.pixel(16 + dx, 16 + dy), white);
      EXPECT_EQ(s.pixel(48 + 15 - dx, 16 + dy), white);  // mirrored within the 16x16 sprite
      EXPECT_EQ(s.pixel(80 + dx, 16 + 15 - dy), white);
    }
  EXPECT_EQ(s.pixel(17, 16), 0u);
  EXPECT_EQ(s.pixel(48, 16), 0u);
}

namespace {

// The lit box of a sprite drawn from solid characters: columns lit on its top row and rows lit
// in its left column, counted from (x, row) while they stay lit.
struct Box {
  int width, height;
};

Box lit_box(const PpuScene& s, int x, int row) {
  Box box{0, 0};
  while (x + box.width < 256 && s.pixel(x + box.width, row) != 0) box.width++;
  while (row + box.height < 224 && s.pixel(x, row + box.height) != 0) box.height++;
  return box;
}

}  // namespace

// Every OBSEL size setting with both sizes: settings 6 and 7 have sprites twice as tall as
// they are wide, the others square ones.
TEST(PpuSprites, EveryObselSettingGivesItsTwoSizes) {
  struct SizeCase {
    uint8_t setting;
    Box small, large;
  };
  const SizeCase cases[] = {
      {0, {8, 8}, {16, 16}},   {1, {8, 8}, {32, 32}},   {2, {8, 8}, {64, 64}},
      {3, {16, 16}, {32, 32}}, {4, {16, 16}, {64, 64}}, {5, {32, 32}, {64, 64}},
      {6, {16, 32}, {32, 64}}, {7, {16, 32}, {32, 32}},
  };
  for (const SizeCase& c : cases) {
    for (const bool large : {false, true}) {
      SCOPED_TRACE(testing::Message() << "setting " << int(c.setting)
                                      << (large ? " large" : " small"));
      PpuScene s;
      s.write(0x01, static_cast<uint8_t>(c.setting << 5 | 0x03));  // characters at 0x6000
      for (int t = 0; t < 256; t++) s.solid_character(0x6000, t, 4, 1);
      s.color(129, 31, 31, 31);
      s.sprite(0, 40, 30, 0x00, 0x30, large);
      s.write(0x2C, 0x10);
      s.render();
      const Box expected = large ? c.large : c.small;
      const Box got = lit_box(s, 40, 30);
      EXPECT_EQ(got.width, expected.width);
      EXPECT_EQ(got.height, expected.height);
      EXPECT_EQ(s.pixel(39, 30), 0u);
      EXPECT_EQ(s.pixel(40, 29), 0u);
    }
  }
}

// A tall sprite takes its rows from the character rows below its tile, over its whole height,
// and a vertical flip turns that whole height over.
TEST(PpuSprites, TallSpritesFlipOverTheirWholeHeight) {
  PpuScene s;
  s.write(0x01, 0xC3);  // 16x32 and 32x64, characters at 0x6000
  // Character row k of the tile grid (tiles 0x10 k ..) in colour 1 + k.
  for (int k = 0; k < 8; k++)
    for (int c = 0; c < 4; c++)
      s.solid_character(0x6000, 16 * k + c, 4, static_cast<uint8_t>(1 + k));
  for (int k = 0; k < 8; k++) s.color(129 + k, 4 * k + 3, 31 - 4 * k, 16);
  s.sprite(0, 16, 20, 0x00, 0x30, true);   // 32x64
  s.sprite(1, 100, 20, 0x00, 0xB0, true);  // 32x64, V-flip
  s.sprite(2, 160, 20, 0x00, 0x30, false); // 16x32
  s.write(0x2C, 0x10);
  s.render();
  for (int row = 0; row < 64; row++) {
    SCOPED_TRACE(row);
    const int k = row / 8;
    EXPECT_EQ(s.pixel(16 + 31, 20 + row), PpuScene::rgb(4 * k + 3, 31 - 4 * k, 16));
    EXPECT_EQ(s.pixel(100, 20 + row), PpuScene::rgb(4 * (7 - k) + 3, 31 - 4 * (7 - k), 16));
    if (row < 32) EXPECT_EQ(s.pixel(160 + 15, 20 + row), PpuScene::rgb(4 * k + 3, 31 - 4 * k, 16));
    else EXPECT_EQ(s.pixel(160, 20 + row), 0u);
  }
  EXPECT_EQ(s.pixel(16, 84), 0u);
}

TEST(PpuOutput, ForcedBlankIsBlackAndLeavesSpriteStatus) {
  PpuScene s;
  thirty_three_sprites(s);
  s.color(0, 31, 31, 31);
  s.write(0x00, 0x8F);
  s.render();
  for (int y : {0, 100, 223})
    for (int x : {0, 128, 255}) EXPECT_EQ(s.pixel(x, y), 0u);
  EXPECT_EQ(ppu_read(s.ppu(), 0x3E), 0x01);
}

namespace {

// BG1 covers the screen in colour 1; window 1 spans columns 50..100.
void windowed_bg1(PpuScene& s, uint8_t w12sel) {
  s.write(0x07, 0x04);
  s.write(0x0B, 0x01);
  s.solid_character(0x1000, 1, 2, 1);
  s.map_rect(0x0400, 0, 0, 32, 32, 0x0001);
  s.color(1, 31, 0, 0);
  s.write(0x2C, 0x01);
  s.write(0x2E, 0x01);
  s.write(0x23, w12sel);
  s.write(0x26, 50);
  s.write(0x27, 100);
}

}  // namespace

TEST(PpuWindowsPicture, LayerWindowHidesItsColumns) {
  const uint32_t red = PpuScene::rgb(31, 0, 0);
  {
    PpuScene s;
    windowed_bg1(s, 0x02);
    s.render();
    EXPECT_EQ(s.pixel(49, 10), red);
    EXPECT_EQ(s.pixel(50, 10), 0u);
    EXPECT_EQ(s.pixel(100, 10), 0u);
    EXPECT_EQ(s.pixel(101, 10), red);
  }
  {
    PpuScene s;
    windowed_bg1(s, 0x03);  // inverted
    s.render();
    EXPECT_EQ(s.pixel(49, 10), 0u);
    EXPECT_EQ(s.pixel(75, 10), red);
    EXPECT_EQ(s.pixel(101, 10), 0u);
  }
  {
    PpuScene s;
    windowed_bg1(s, 0x02);
    s.write(0x2E, 0x00);  // window not enabled for BG1 on the main screen
    s.render();
    EXPECT_EQ(s.pixel(75, 10), red);
  }
}

struct ClipCase {
  const char* name;
  uint8_t cgwsel, cgadsub;
  uint32_t expected;
};

TEST(PpuColourMath, ClipAndPreventAgainstTheColourWindow) {
  // Main colour (16, 8, 4), fixed colour (8, 8, 8), colour window over the whole screen.
  const ClipCase cases[] = {
      {"clip always, no math", 0xC0, 0x00, 0},
      {"clip always, add fixed", 0xC0, 0x01, PpuScene::rgb(8, 8, 8)},
      {"clip always, add fixed halved", 0xC0, 0x41, PpuScene::rgb(4, 4, 4)},
      {"clip inside", 0x80, 0x00, 0},
      {"clip outside only", 0x40, 0x00, PpuScene::rgb(16, 8, 4)},
      {"math prevented inside", 0x20, 0x01, PpuScene::rgb(16, 8, 4)},
      {"math never", 0x30, 0x01, PpuScene::rgb(16, 8, 4)},
      {"math inside", 0x10, 0x01, PpuScene::rgb(24, 16, 12)},
      {"backdrop colour math is bit 5", 0x00, 0x20, PpuScene::rgb(16, 8, 4)},
      {"subtract clamps", 0x00, 0x81, PpuScene::rgb(8, 0, 0)},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    PpuScene s;
    windowed_bg1(s, 0x00);
    s.color(1, 16, 8, 4);
    s.write(0x25, 0x20);
    s.write(0x26, 0);
    s.write(0x27, 255);
    s.write(0x32, 0xE8);
    s.write(0x30, c.cgwsel);
    s.write(0x31, c.cgadsub);
    s.render();
    EXPECT_EQ(s.pixel(128, 100), c.expected);
  }
}

TEST(PpuColourMath, SubScreenBackdropAddsFixedColourUnhalved) {
  PpuScene s;
  windowed_bg1(s, 0x00);
  s.color(1, 16, 8, 4);
  s.write(0x2D, 0x00);  // nothing on the sub screen
  s.write(0x32, 0xE8);
  s.write(0x30, 0x02);
  s.write(0x31, 0x41);
  s.render();
  EXPECT_EQ(s.pixel(128, 100), PpuScene::rgb(24, 16, 12));
}

TEST(PpuMosaic, BlocksStartAtColumnZeroAndTheFirstLine) {
  PpuScene s;
  s.write(0x05, 0x01);
  s.write(0x07, 0x04);
  s.write(0x0B, 0x01);
  uint8_t pattern[64];
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) pattern[y * 8 + x] = static_cast<uint8_t>(1 + (x + 3 * y) % 15);
  s.character(0x1000, 1, 4, pattern);
  s.map_rect(0x0400, 0, 0, 32, 32, 0x0001);
  for (int k = 0; k < 16; k++) s.ppu()->cgram[k] = palette_word(k);
  s.write(0x2C, 0x01);
  s.write(0x06, 0x31);  // size 4 on BG1
  s.render();
  for (int row = 0; row < 16; row++) {
    for (int x = 0; x < 24; x++) {
      // Line row + 1 shows the first line of its block of four lines, counted from line 1; with
      // BG1VOFS = -1 that line shows tilemap row (row - row % 4).
      const int wy = row - row % 4, wx = x - x % 4;
      EXPECT_EQ(s.pixel(x, row), colour_of(pattern[(wy & 7) * 8 + (wx & 7)])) << x << "," << row;
    }
  }
}

TEST(PpuMosaic, Mode7HonoursBg1Mosaic) {
  PpuScene s;
  s.write(0x05, 0x07);
  for (int i = 0; i < 64; i++) s.vram(static_cast<uint16_t>(i), static_cast<uint16_t>((1 + (i & 7) + 8 * (i >> 3)) << 8));
  s.write_pair(0x1B, 0x0100);
  s.write_pair(0x1E, 0x0100);
  s.write_pair(0x0E, 0x3FF);  // M7VOFS = -1 as a 13-bit value: 1023, which wraps to row - 1
  for (int k = 0; k < 256; k++) s.ppu()->cgram[k] = palette_word(k);
  s.write(0x2C, 0x01);
  s.write(0x06, 0x11);  // size 2
  s.render();
  for (int row = 0; row < 8; row++)
    for (int x = 0; x < 8; x++) {
      const int wy = row - row % 2, wx = x - x % 2;
      EXPECT_EQ(s.pixel(x, row), colour_of(1 + wx + 8 * wy)) << x << "," << row;
    }
}
