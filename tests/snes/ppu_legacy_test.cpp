// The per-pixel renderer on its own (Mode 7 rules, hires and interlace line choice, brightness,
// its interface functions) and against the layer renderer: busy scenes of every mode drawn by
// both must match pixel for pixel, apart from the differences the two renderers' rules name.
// Rules both renderers share (direct colour, pseudo-hires, BG4's colour-math source) are checked
// through both.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "snes/ppu.h"
#include "snes/ppu_legacy.h"
#include "support/ppu_scene.h"

namespace {

const uint32_t kRenderers[2] = {kPpuRenderLayered, 0};
const char* renderer_name(uint32_t flags) { return flags ? "layer renderer" : "legacy renderer"; }

uint32_t s_seed = 1;
uint32_t next_random() {
  s_seed = s_seed * 1103515245u + 12345u;
  return s_seed >> 8;
}

std::string describe_differences(const PpuScene& a, const PpuScene& b, int* count) {
  std::string out;
  *count = 0;
  for (int row = 0; row < PpuScene::kHeight; row++) {
    for (int x = 0; x < PpuScene::kWidth; x++) {
      if (a.pixel(x, row) == b.pixel(x, row)) continue;
      if (++*count <= 6) {
        char line[96];
        snprintf(line, sizeof line, "(%d,%d) layer %06X legacy %06X\n", x, row, a.pixel(x, row),
                 b.pixel(x, row));
        out += line;
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Busy scenes drawn by both renderers

struct BusyScene {
  const char* name;
  uint8_t bgmode, setini;
  uint8_t tm, ts, tmw, tsw;
  uint8_t cgwsel, cgadsub;
  uint8_t mosaic;
  uint8_t m7sel;
  bool extra_object;     // forces the slower composition paths of both renderers
  bool mosaic_mid_frame; // MOSAIC written while the frame is drawn
};

// Random memories with plenty of transparent pixels, random scrolls, windows and fixed colour;
// the case sets the registers that choose what is drawn.
void build_busy(PpuScene& s, const BusyScene& c, uint32_t seed) {
  s_seed = seed;
  Ppu* p = s.ppu();
  for (int i = 0; i < 0x8000; i++)
    p->vram[i] = static_cast<uint16_t>(next_random() & next_random());
  for (int i = 0; i < 0x0800; i++) p->vram[i] = static_cast<uint16_t>(next_random());  // maps
  for (int i = 0; i < 256; i++) p->cgram[i] = static_cast<uint16_t>(next_random() & 0x7FFF);
  for (int n = 0; n < 128; n++) s.sprite(n, next_random() % 300 - 20, next_random() % 230,
                                         static_cast<uint8_t>(next_random()),
                                         static_cast<uint8_t>(next_random()), next_random() & 1);
  s.write(0x01, static_cast<uint8_t>((next_random() % 6) << 5 | 0x03));
  s.write(0x05, c.bgmode);
  for (int layer = 0; layer < 4; layer++)
    s.write(0x07 + layer, static_cast<uint8_t>(next_random() & 0x1F));
  s.write(0x0B, 0x54);
  s.write(0x0C, 0x76);
  for (int layer = 0; layer < 4; layer++) {
    s.write_pair(0x0D + 2 * layer, static_cast<uint16_t>(next_random() & 0x3FF));
    s.write_pair(0x0E + 2 * layer, static_cast<uint16_t>(next_random() & 0x3FF));
  }
  s.write_pair(0x1B, static_cast<uint16_t>(0x00C0 + next_random() % 0x80));
  s.write_pair(0x1C, static_cast<uint16_t>(next_random() % 0x60 - 0x30));
  s.write_pair(0x1D, static_cast<uint16_t>(next_random() % 0x60 - 0x30));
  s.write_pair(0x1E, static_cast<uint16_t>(0x00C0 + next_random() % 0x80));
  s.write_pair(0x1F, static_cast<uint16_t>(next_random() & 0x1FFF));
  s.write_pair(0x20, static_cast<uint16_t>(next_random() & 0x1FFF));
  s.write(0x1A, c.m7sel);
  s.write(0x23, static_cast<uint8_t>(next_random()));
  s.write(0x24, static_cast<uint8_t>(next_random()));
  s.write(0x25, static_cast<uint8_t>(next_random()));
  for (int k = 0; k < 4; k++) s.write(0x26 + k, static_cast<uint8_t>(next_random()));
  s.write(0x2A, static_cast<uint8_t>(next_random()));
  s.write(0x2B, static_cast<uint8_t>(next_random()));
  s.write(0x32, static_cast<uint8_t>(0x20 | (next_random() & 31)));
  s.write(0x32, static_cast<uint8_t>(0x40 | (next_random() & 31)));
  s.write(0x32, static_cast<uint8_t>(0x80 | (next_random() & 31)));
  s.write(0x2C, c.tm);
  s.write(0x2D, c.ts);
  s.write(0x2E, c.tmw);
  s.write(0x2F, c.tsw);
  s.write(0x30, c.cgwsel);
  s.write(0x31, c.cgadsub);
  s.write(0x06, c.mosaic);
  s.write(0x33, c.setini);
}

const BusyScene kBusyScenes[] = {
    {"mode 0, four layers, subtract the sub screen",
     0x00, 0, 0x1F, 0x0E, 0x00, 0x00, 0x02, 0xBF, 0, 0, false, false},
    {"mode 0, 16x16 tiles, windows, mosaic",
     0xF0, 0, 0x1F, 0x11, 0x1F, 0x03, 0x12, 0x4F, 0x3D, 0, false, true},
    {"mode 1, halved sub screen, clip outside",
     0x01, 0, 0x13, 0x04, 0x00, 0x00, 0x52, 0x43, 0, 0, false, false},
    {"mode 1, BG3 in front, fixed colour",
     0x09, 0, 0x17, 0x00, 0x05, 0x00, 0x20, 0x37, 0x24, 0, false, false},
    {"mode 1, extra object, mosaic written",
     0x31, 0, 0x17, 0x13, 0x10, 0x01, 0x02, 0x53, 0x57, 0, true, true},
    {"mode 2, offset-per-tile",
     0x02, 0, 0x13, 0x12, 0x02, 0x00, 0x02, 0x13, 0, 0, false, false},
    {"mode 2, offset-per-tile, 16x16 BG3 entries",
     0x42, 0, 0x13, 0x00, 0x11, 0x00, 0x00, 0x81, 0, 0, false, false},
    {"mode 3, direct colour",
     0x03, 0, 0x13, 0x03, 0x01, 0x00, 0x03, 0x11, 0, 0, false, false},
    {"mode 3, 16x16 BG2",
     0x23, 0, 0x13, 0x02, 0x00, 0x00, 0x02, 0x43, 0, 0, false, false},
    {"mode 4, offset-per-tile, direct colour",
     0x04, 0, 0x13, 0x01, 0x00, 0x00, 0x03, 0x03, 0, 0, false, false},
    {"mode 5, hires, sub screen",
     0x05, 0, 0x13, 0x13, 0x02, 0x00, 0x02, 0x13, 0, 0, false, false},
    {"mode 5, hires interlace, mosaic",
     0x35, 0x01, 0x13, 0x03, 0x00, 0x00, 0x02, 0x41, 0x23, 0, false, false},
    {"mode 6, hires offset-per-tile",
     0x06, 0x01, 0x11, 0x11, 0x00, 0x00, 0x02, 0x51, 0, 0, false, false},
    {"mode 7, wrapping plane",
     0x07, 0, 0x11, 0x11, 0x00, 0x00, 0x02, 0x11, 0, 0x00, false, false},
    {"mode 7, tile 0 outside, flips, mosaic",
     0x07, 0, 0x11, 0x01, 0x01, 0x00, 0x02, 0x51, 0x31, 0xC3, false, true},
    {"mode 7, transparent outside, direct colour",
     0x07, 0, 0x11, 0x10, 0x00, 0x00, 0x03, 0x11, 0, 0x80, false, false},
    {"mode 7, EXTBG",
     0x07, 0x40, 0x13, 0x12, 0x02, 0x00, 0x02, 0x13, 0, 0x00, false, false},
    {"mode 1, pseudo-hires",
     0x01, 0x08, 0x13, 0x06, 0x00, 0x00, 0x00, 0x01, 0, 0, false, false},
    {"mode 3, pseudo-hires, direct colour",
     0x03, 0x08, 0x11, 0x03, 0x00, 0x00, 0x01, 0x01, 0, 0, false, false},
};

void render_busy(PpuScene& s, const BusyScene& c, uint32_t seed, std::vector<int16_t>* image) {
  build_busy(s, c, seed);
  PpuExtraObject object = {};
  if (c.extra_object) {
    image->assign(24 * 24, 0);
    for (size_t i = 0; i < image->size(); i++)
      if (i % 3) (*image)[i] = static_cast<int16_t>(0x8000 | (i * 37 & 0x7FFF));
    object.x = 100;
    object.y = 60;
    object.width = object.height = object.stride = 24;
    object.priority = 2;
    object.colorMath = 1;
    object.order = 5;
    object.key = 3;
    object.pixels = image->data();
    PpuSetExtraObjects(s.ppu(), &object, 1);
  }
  const uint8_t mosaic = c.mosaic;
  s.render([&](PpuScene& scene, int line) {
    if (c.mosaic_mid_frame && line == 77) scene.write(0x06, mosaic);
  });
  PpuSetExtraObjects(s.ppu(), nullptr, 0);
}

}  // namespace

// The two renderers read the same hardware rules the same way, so the same scene gives the same
// picture: offset-per-tile (vertical entries giving entry + line), vertical mosaic counted from
// the first visible line also after MOSAIC was written, horizontal mosaic blocks on multiples of
// the size, hires half columns (odd on the main screen, even on the sub screen), direct colour
// and EXTBG without mosaic. What the rules let them differ in is in the next test.
TEST(PpuLegacy, DrawsWhatTheLayerRendererDraws) {
  for (const BusyScene& c : kBusyScenes) {
    for (uint32_t seed : {11u, 4242u}) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      PpuScene layered, legacy;
      legacy.set_render_flags(0);
      std::vector<int16_t> image_a, image_b;
      render_busy(layered, c, seed, &image_a);
      render_busy(legacy, c, seed, &image_b);
      int count = 0;
      const std::string report = describe_differences(layered, legacy, &count);
      EXPECT_EQ(count, 0) << report;
      // The comparison means something only when the scene is busy.
      std::set<uint32_t> colours(layered.pixels().begin(), layered.pixels().end());
      EXPECT_GE(colours.size(), 64u);
    }
  }
}

// Where the rules differ, each renderer shows its own rule. The layer renderer's dispatch gives
// modes 2, 3, 4 and 6 no mosaic, while the per-pixel renderer applies every layer's MOSAIC bit;
// and the per-pixel renderer computes a Mode 7 line's start values once, snapped by BG1's MOSAIC
// bit, for BG1 and the EXTBG layer alike, while the layer renderer snaps the EXTBG layer's line
// by its own bit.
TEST(PpuLegacy, DiffersOnlyWhereTheRulesDiffer) {
  // BG1 of mode 3: character row r of tile 1 is colour 1 + r, so a line shows its layer row.
  auto mode3 = [](PpuScene& s) {
    s.write(0x05, 0x03);
    s.write(0x07, 0x04);
    s.write(0x0B, 0x02);
    uint8_t rows[64];
    for (int i = 0; i < 64; i++) rows[i] = static_cast<uint8_t>(1 + i / 8);
    s.character(0x2000, 1, 8, rows);
    s.map_rect(0x0400, 0, 0, 32, 32, 0x0001);
    for (int i = 0; i < 256; i++) s.color(i, i & 31, 0, 0);
    s.write(0x2C, 0x01);
    s.write(0x06, 0x11);  // mosaic size 2 on BG1
  };
  // EXTBG layer alone: texel row y of the plane has colour 1 + (y & 7); only BG2 has mosaic.
  auto extbg = [](PpuScene& s) {
    s.write(0x05, 0x07);
    s.write(0x33, 0x40);
    for (int i = 0; i < 64; i++)
      s.vram(static_cast<uint16_t>(i), static_cast<uint16_t>((1 + i / 8) << 8));
    s.write_pair(0x1B, 0x0100);
    s.write_pair(0x1E, 0x0100);
    for (int i = 0; i < 256; i++) s.color(i, 0, i & 31, 0);
    s.write(0x2C, 0x02);
    s.write(0x06, 0x12);  // mosaic size 2 on BG2 only
  };
  struct Case {
    const char* name;
    std::function<void(PpuScene&)> build;
    // The colour index the output row shows, per renderer.
    std::function<int(int row)> layered_index, legacy_index;
  };
  const Case cases[] = {
      // Output row r is line r + 1, tilemap row r with BG1VOFS = -1.
      {"mode 3 mosaic", mode3, [](int r) { return 1 + (r & 7); },
       [](int r) { return 1 + ((r - r % 2) & 7); }},
      // Output row r shows texel row r (identity, M7VOFS = -1); with BG2's mosaic the layer
      // renderer shows the first row of each pair, the per-pixel renderer every row.
      {"EXTBG vertical mosaic", extbg, [](int r) { return 1 + ((r - r % 2) & 7); },
       [](int r) { return 1 + (r & 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t flags : kRenderers) {
      SCOPED_TRACE(renderer_name(flags));
      PpuScene s;
      s.set_render_flags(flags);
      c.build(s);
      s.render();
      for (int row = 0; row < 16; row++) {
        const int index = flags ? c.layered_index(row) : c.legacy_index(row);
        const uint16_t w = s.ppu()->cgram[index];
        EXPECT_EQ(s.pixel(5, row), PpuScene::rgb(w & 31, (w >> 5) & 31, (w >> 10) & 31))
            << "row " << row;
      }
    }
  }
}

namespace {

uint16_t palette_word(int i) {
  return static_cast<uint16_t>((i * 5 + 3) & 31) | static_cast<uint16_t>(((i * 11) & 31) << 5) |
         static_cast<uint16_t>(((i >> 3) & 31) << 10);
}

uint32_t colour_of(const Ppu* ppu, int index) {
  const uint16_t w = ppu->cgram[index & 0xFF];
  return PpuScene::rgb(w & 31, (w >> 5) & 31, (w >> 10) & 31);
}

// The Mode 7 plane with the identity matrix: character 1 everywhere, texel (cx, cy) of it
// colour 1 + cx + 8 cy; character 0 solid 0x40. M7VOFS is -1 (13 bits), so output row r shows
// texel row r.
void mode7_plane(PpuScene& s, uint8_t m7sel, uint16_t m7hofs) {
  for (int k = 0; k < 256; k++) s.ppu()->cgram[k] = palette_word(k);
  s.write(0x05, 0x07);
  for (int i = 0; i < 64; i++) {
    s.vram(static_cast<uint16_t>(i), 0x4000);
    s.vram(static_cast<uint16_t>(64 + i), static_cast<uint16_t>((1 + i) << 8));
  }
  for (int ty = 0; ty < 128; ty++)
    for (int tx = 0; tx < 128; tx++) {
      const uint16_t w = static_cast<uint16_t>(ty * 128 + tx);
      s.vram(w, static_cast<uint16_t>((s.ppu()->vram[w] & 0xFF00) | 1));
    }
  s.write_pair(0x1B, 0x0100);
  s.write_pair(0x1E, 0x0100);
  s.write_pair(0x0D, m7hofs);
  s.write_pair(0x0E, 0x1FFF);
  s.write(0x1A, m7sel);
  s.write(0x2C, 0x01);
}

int texel_colour(int tx, int ty) { return 1 + (tx & 7) + 8 * (ty & 7); }

}  // namespace

TEST(PpuRenderers, Mode7OutOfMapRulesAndFlips) {
  struct Case {
    const char* name;
    uint8_t m7sel;
    uint16_t m7hofs;
    std::function<int(int x, int row)> index;  // -1: the backdrop shows
  };
  const Case cases[] = {
      // Columns 0-15 lie at texels -16..-1, left of the map.
      {"outside wraps", 0x00, 0x1FF0, [](int x, int r) { return texel_colour(x - 16, r); }},
      {"outside transparent", 0x80, 0x1FF0,
       [](int x, int r) { return x < 16 ? -1 : texel_colour(x - 16, r); }},
      {"outside shows character 0", 0xC0, 0x1FF0,
       [](int x, int r) { return x < 16 ? 0x40 : texel_colour(x - 16, r); }},
      {"horizontal flip", 0x01, 0, [](int x, int r) { return texel_colour(255 - x, r); }},
      // Line y samples 255 - y, moved by M7VOFS = -1.
      {"vertical flip", 0x02, 0, [](int x, int r) { return texel_colour(x, 255 - (r + 1) - 1); }},
  };
  for (const Case& c : cases) {
    for (uint32_t flags : kRenderers) {
      SCOPED_TRACE(std::string(c.name) + ", " + renderer_name(flags));
      PpuScene s;
      s.set_render_flags(flags);
      mode7_plane(s, c.m7sel, c.m7hofs);
      s.render();
      for (int row = 0; row < 12; row++)
        for (int x = 0; x < 24; x++) {
          const int index = c.index(x, row);
          EXPECT_EQ(s.pixel(x, row), colour_of(s.ppu(), index < 0 ? 0 : index)) << x << "," << row;
        }
    }
  }
}

TEST(PpuRenderers, DirectColourTakesTheTilePalette) {
  struct Case {
    const char* name;
    uint8_t bgmode;
    uint8_t pixel;
    uint16_t map_entry;  // palette in bits 10-12
    bool via_sub_screen;
    int r, g, b;
  };
  const Case cases[] = {
      {"mode 3, 0xFF in palette 7", 0x03, 0xFF, 0x1C01, false, 30, 30, 28},
      {"mode 4, 0x41 in palette 2", 0x04, 0x41, 0x0801, false, 4, 2, 8},
      {"mode 3 on the sub screen, added to the backdrop", 0x03, 0xFF, 0x1C01, true, 30, 30, 28},
      {"mode 7 has no palette", 0x07, 0xFF, 0, false, 28, 28, 24},
  };
  for (const Case& c : cases) {
    for (uint32_t flags : kRenderers) {
      SCOPED_TRACE(std::string(c.name) + ", " + renderer_name(flags));
      PpuScene s;
      s.set_render_flags(flags);
      s.color(c.pixel, 1, 2, 3);  // what CGRAM would give
      s.write(0x05, c.bgmode);
      if (c.bgmode == 7) {
        for (int i = 0; i < 64; i++)
          s.vram(static_cast<uint16_t>(i), static_cast<uint16_t>(c.pixel << 8));
        s.write_pair(0x1B, 0x0100);
        s.write_pair(0x1E, 0x0100);
      } else {
        s.write(0x07, 0x04);
        s.write(0x0B, 0x02);
        s.solid_character(0x2000, 1, 8, c.pixel);
        s.map_rect(0x0400, 0, 0, 32, 32, c.map_entry);
      }
      if (c.via_sub_screen) {
        s.write(0x2C, 0x00);
        s.write(0x2D, 0x01);
        s.write(0x30, 0x03);  // direct colour, add the sub screen
        s.write(0x31, 0x20);  // colour math on the backdrop
      } else {
        s.write(0x2C, 0x01);
        s.write(0x30, 0x01);
      }
      s.render();
      EXPECT_EQ(s.pixel(40, 40), PpuScene::rgb(c.r, c.g, c.b));
      if (!flags && !c.via_sub_screen) {
        int r = -1, g = -1, b = -1;
        EXPECT_EQ(ppu_resolve_pixel(s.ppu(), 40, 41, 0, &r, &g, &b), 0);
        EXPECT_EQ(r * 10000 + g * 100 + b, c.r * 10000 + c.g * 100 + c.b);
      }
    }
  }
}

TEST(PpuLegacy, MasterBrightnessScalesEveryChannel) {
  struct Case {
    uint8_t brightness;
    int channel;
    uint32_t expected;
  };
  const Case cases[] = {
      {15, 31, 255}, {15, 16, 132}, {15, 0, 0}, {8, 31, 136}, {1, 31, 17}, {0, 31, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brightness * 100 + c.channel);
    PpuScene s;
    s.set_render_flags(0);
    s.color(0, c.channel, c.channel, c.channel);
    s.write(0x00, c.brightness);
    s.render();
    EXPECT_EQ(s.pixel(0, 0), c.expected << 16 | c.expected << 8 | c.expected);
    EXPECT_EQ(s.pixel(255, 223), c.expected << 16 | c.expected << 8 | c.expected);
  }
}

// Mode 5 BG1 on both screens with the sub screen added: character pixel (c, k) is colour
// 1 + c + 8 (k & 1) with red = colour index. Screen column 0 shows hires pixel 1 on the main
// screen and 0 on the sub screen; with interlace a line samples layer row 2y + (parity XOR 1).
TEST(PpuRenderers, HiresHalfColumnsAndInterlaceRows) {
  for (uint32_t flags : kRenderers) {
    SCOPED_TRACE(renderer_name(flags));
    PpuScene s;
    s.set_render_flags(flags);
    for (int i = 0; i < 32; i++) s.color(i, i, 0, 0);
    s.write(0x05, 0x05);
    s.write(0x07, 0x04);
    s.write(0x0B, 0x02);
    uint8_t pattern[64];
    for (int k = 0; k < 8; k++)
      for (int c = 0; c < 8; c++) pattern[k * 8 + c] = static_cast<uint8_t>(1 + c + 8 * (k & 1));
    s.character(0x2000, 1, 4, pattern);
    s.character(0x2000, 2, 4, pattern);
    s.map_rect(0x0400, 0, 0, 32, 32, 0x0001);
    s.write(0x2C, 0x01);
    s.write(0x2D, 0x01);
    s.write(0x30, 0x02);
    s.write(0x31, 0x01);
    s.write(0x33, 0x01);  // interlace
    // First frame: parity 1 after the frame start, so rows 2y + 0 - 1 (BG1VOFS = -1) are odd.
    s.render();
    for (int row : {0, 5, 100}) EXPECT_EQ(s.pixel(0, row), PpuScene::rgb(10 + 9, 0, 0)) << row;
    s.render();  // the other field: even rows
    for (int row : {0, 5, 100}) EXPECT_EQ(s.pixel(0, row), PpuScene::rgb(2 + 1, 0, 0)) << row;
    if (!flags) {
      int r = 0;
      EXPECT_EQ(ppu_resolve_pixel(s.ppu(), 0, 1, 1, &r, nullptr, nullptr), 0);
      EXPECT_EQ(r, 1);  // hires pixel 0 of the even row
    }
  }
}

// With the layer renderer's former depth words BG4 shared BG2's colour-math source, so CGADSUB
// bit 3 did nothing in mode 0 and bit 1 took BG4 along with BG2.
TEST(PpuRenderers, Mode0Bg4TakesColourMathAsItsOwnSource) {
  struct Case {
    const char* name;
    uint8_t cgadsub;
    uint32_t expected;
  };
  const Case cases[] = {
      {"BG4's bit adds the fixed colour", 0x08, PpuScene::rgb(24, 16, 12)},
      {"BG2's bit leaves BG4 alone", 0x02, PpuScene::rgb(16, 8, 4)},
  };
  for (const Case& c : cases) {
    for (uint32_t flags : kRenderers) {
      SCOPED_TRACE(std::string(c.name) + ", " + renderer_name(flags));
      PpuScene s;
      s.set_render_flags(flags);
      s.write(0x05, 0x00);
      s.write(0x0A, 0x04);
      s.write(0x0C, 0x20);
      s.solid_character(0x2000, 1, 2, 1);
      s.map_rect(0x0400, 0, 0, 32, 32, 0x0401);  // palette 1 of BG4's block: colour 96 + 5
      s.color(101, 16, 8, 4);
      s.write(0x2C, 0x08);
      s.write(0x32, 0xE8);
      s.write(0x31, c.cgadsub);
      s.render();
      EXPECT_EQ(s.pixel(50, 50), c.expected);
    }
  }
}

// Pseudo-hires outside modes 5 and 6 shows the sub screen in every other half column; the
// 256-column picture blends each column's two halves.
TEST(PpuRenderers, PseudoHiresBlendsTheSubScreenIn) {
  struct Case {
    const char* name;
    uint8_t bgmode, ts, cgadsub;
    uint32_t expected;
  };
  const Case cases[] = {
      {"red main, blue sub", 0x01, 0x02, 0x00, 0x7F007F},
      {"sub backdrop is the fixed colour", 0x01, 0x00, 0x00, 0x7F7F00},
      {"after colour math on the main screen", 0x01, 0x02, 0x01, 0x7F00FF},
      {"the hires modes show their main screen", 0x05, 0x02, 0x00, 0xFF0000},
  };
  for (const Case& c : cases) {
    for (uint32_t flags : kRenderers) {
      SCOPED_TRACE(std::string(c.name) + ", " + renderer_name(flags));
      PpuScene s;
      s.set_render_flags(flags);
      s.write(0x05, c.bgmode);
      s.write(0x07, 0x04);
      s.write(0x08, 0x08);
      s.write(0x0B, 0x22);
      for (int t : {1, 2}) s.solid_character(0x2000, t, 4, 1);
      s.map_rect(0x0400, 0, 0, 32, 32, 0x0001);
      s.map_rect(0x0800, 0, 0, 32, 32, 0x0401);
      s.solid_character(0x2000, 1, 2, 1);  // BG2 of mode 5 has 2 bits
      s.solid_character(0x2000, 1, 4, 1);
      s.color(1, 31, 0, 0);
      s.color(17, 0, 0, 31);
      s.color(5, 0, 0, 31);
      s.write(0x2C, 0x01);
      s.write(0x2D, c.ts);
      s.write(0x30, 0x02);
      s.write(0x31, c.cgadsub);
      s.write(0x32, 0x5F);  // fixed colour green 31
      s.write(0x33, 0x08);
      s.render();
      EXPECT_EQ(s.pixel(60, 60), c.expected);
    }
  }
}

TEST(PpuLegacy, InterfaceFunctions) {
  PpuScene s;
  Ppu* p = s.ppu();
  // Windows at single columns, margins included.
  s.write(0x23, 0x02);  // BG1: window 1
  s.write(0x26, 50);
  s.write(0x27, 100);
  s.write(0x25, 0x30);  // colour window: window 1 inverted
  EXPECT_FALSE(ppu_window_contains(p, 0, 49));
  EXPECT_TRUE(ppu_window_contains(p, 0, 50));
  EXPECT_TRUE(ppu_window_contains(p, 0, 100));
  EXPECT_FALSE(ppu_window_contains(p, 0, -5));
  EXPECT_FALSE(ppu_window_contains(p, 1, 60));
  EXPECT_TRUE(ppu_window_contains(p, 5, -5));
  EXPECT_FALSE(ppu_window_contains(p, 5, 60));

  // Offset-per-tile entries: BG3's map at 0x0C00 as 8x8 and as 16x16 tiles.
  s.write(0x09, 0x0C);
  s.write_pair(0x11, 16);
  s.write_pair(0x12, 0);
  s.map(0x0C00, 5, 1, 0x2005);
  s.map(0x0C00, 2, 0, 0x4002);
  EXPECT_EQ(ppu_read_offset(p, 3, 1), 0x2005);  // x = 16 + 24 = 40: column 5
  s.write(0x05, 0x40);
  EXPECT_EQ(ppu_read_offset(p, 3, 0), 0x4002);  // x = 40 over 16 = column 2

  // Sources: sprites by palette half, the backdrop, a layer.
  s.write(0x05, 0x01);
  s.write(0x01, 0x03);
  s.solid_character(0x6000, 1, 4, 1);
  s.sprite(0, 10, 10, 1, 0x30, false);  // palette 0
  s.sprite(1, 20, 10, 1, 0x38, false);  // palette 4
  s.write(0x2C, 0x11);
  s.write(0x07, 0x04);
  s.write(0x0B, 0x01);
  s.solid_character(0x1000, 1, 4, 2);
  s.map(0x0400, 5, 1, 0x0001);
  s.color(0, 3, 4, 5);
  s.set_render_flags(0);
  s.render();
  ppu_runLine(p, 12);  // the sprite line holds the line asked about
  int r, g, b;
  EXPECT_EQ(ppu_resolve_pixel(p, 12, 12, 0, &r, &g, &b), 6);
  EXPECT_EQ(ppu_resolve_pixel(p, 22, 12, 0, &r, &g, &b), 4);
  EXPECT_EQ(ppu_resolve_pixel(p, 42, 12, 0, &r, &g, &b), 0);
  EXPECT_EQ(ppu_resolve_pixel(p, 100, 12, 0, &r, &g, &b), 5);
  EXPECT_EQ(r * 10000 + g * 100 + b, 30405);
}

// A mode that has no BG3/BG4 (or, in Mode 7, no BG3 and BG4) draws the same picture whether or
// not the main and sub screens and their windows also enable those layers: a game's registers or
// a loaded state can enable them, and they must change nothing.
TEST(PpuRenderers, LayersTheModeDoesNotDrawChangeNothingWhenEnabledAndWindowed) {
  const uint8_t kModes[] = {1, 2, 3, 4, 5, 6, 7};
  for (uint32_t flags : kRenderers) {
    for (uint8_t mode : kModes) {
      SCOPED_TRACE(std::string(renderer_name(flags)) + " mode " + std::to_string(mode));
      uint8_t drawn = 0;
      for (int layer = 0; layer < 4; layer++) {
        const int count = mode == 1 ? 3 : (mode == 6 ? 1 : 2);  // Mode 7 with EXTBG: BG1 and BG2
        if (layer < count) drawn |= uint8_t(1u << layer);
      }
      drawn |= 0x10;
      std::vector<uint32_t> pictures[2];
      for (int all = 0; all < 2; all++) {
        PpuScene s;
        s.set_render_flags(flags);
        const BusyScene c = {"", mode, uint8_t(mode == 7 ? 0x40 : 0x00), 0x1F, 0x1F, 0x1F, 0x1F,
                             0x02, 0x3F, 0x00, 0x00, false, false};
        build_busy(s, c, 77u + mode);
        const uint8_t mask = all ? 0x1F : drawn;
        s.write(0x2C, mask);
        s.write(0x2D, mask);
        s.write(0x2E, mask);
        s.write(0x2F, mask);
        s.write(0x23, 0x33);
        s.write(0x24, 0x33);
        s.write(0x25, 0x33);
        s.write(0x26, 40);
        s.write(0x27, 200);
        s.render();
        pictures[all] = s.pixels();
      }
      EXPECT_TRUE(pictures[0] == pictures[1]);
    }
  }
}
