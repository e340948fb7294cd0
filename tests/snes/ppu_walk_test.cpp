// The layer renderer's fast walks (hires layers a tile of eight columns at a time, the Mode 7
// plane a span at a time with its out-of-map part found once per span) against its plain walks
// (every pixel from its own fetch): the same busy scene drawn both ways must leave the same main
// and sub line entries, depth bytes included, and the same picture, on every line of two frames
// (both interlace fields). The scenes change their scrolls or their matrix on every line, so the
// first column of a span meets every place inside a tile and every side of the map.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "snes/ppu.h"
#include "snes/ppu_internal.h"

namespace {

uint32_t s_seed = 1;
uint32_t next_random() {
  s_seed = s_seed * 1103515245u + 12345u;
  return s_seed >> 8;
}

struct WalkScene {
  const char* name;
  uint8_t bgmode, setini;
  uint8_t tm, ts, tmw, tsw;
  uint8_t cgwsel, cgadsub;
  uint8_t mosaic;
  uint8_t m7sel;
  int extra;  // widescreen margin on each side
  int m7_lines;  // Mode 7 matrix and centre: 0 fixed, kRandomLines or kEdgeLines
};

// A new random matrix, centre and offset on every line.
constexpr int kRandomLines = 1;
// Every line's positions start on the map's edge (0 or 0x3FF00 on each axis) and step by a few
// sixty-fourths of a pixel either way, so they cross 0 and 0x3FFFF exactly.
constexpr int kEdgeLines = 2;

// Both screens are drawn where CGWSEL bit 1 and CGADSUB ask for the sub screen.
const WalkScene kScenes[] = {
    {"mode 5, both screens",
     0x05, 0, 0x13, 0x03, 0, 0, 0x02, 0x03, 0, 0, 0, 0},
    {"mode 5, 16-row tiles, windows on both screens",
     0x35, 0, 0x13, 0x03, 0x03, 0x02, 0x02, 0x43, 0, 0, 0, 0},
    {"mode 5, BG2 alone with 16-row tiles",
     0x25, 0, 0x02, 0x02, 0, 0, 0x02, 0x02, 0, 0, 0, 0},
    {"mode 5, interlace",
     0x05, 0x01, 0x13, 0x03, 0x01, 0, 0x02, 0x03, 0, 0, 0, 0},
    {"mode 5, interlace, 16-row tiles",
     0x35, 0x01, 0x03, 0x03, 0, 0x01, 0x02, 0x03, 0, 0, 0, 0},
    {"mode 5, mosaic",
     0x05, 0, 0x13, 0x03, 0, 0, 0x02, 0x03, 0x53, 0, 0, 0},
    {"mode 5, margins of 64",
     0x35, 0, 0x13, 0x03, 0x02, 0, 0x02, 0x03, 0, 0, 64, 0},
    {"mode 5, widest margins",
     0x05, 0, 0x13, 0x03, 0, 0, 0x02, 0x03, 0, 0, kPpuMaxExtra, 0},
    {"mode 6, offset-per-tile",
     0x06, 0, 0x11, 0x01, 0, 0, 0x02, 0x01, 0, 0, 0, 0},
    {"mode 6, interlace, 16-row tiles, windows",
     0x16, 0x01, 0x11, 0x01, 0x01, 0x01, 0x02, 0x01, 0, 0, 0, 0},
    {"mode 7, wrapping map",
     0x07, 0, 0x11, 0x01, 0, 0, 0x02, 0x01, 0, 0x00, 0, kRandomLines},
    {"mode 7, bit 6 alone still wraps",
     0x07, 0, 0x11, 0x01, 0, 0, 0x02, 0x01, 0, 0x40, 0, kRandomLines},
    {"mode 7, wrapping, vertical flip",
     0x07, 0, 0x11, 0x01, 0, 0, 0x02, 0x01, 0, 0x02, 0, kRandomLines},
    {"mode 7, transparent outside",
     0x07, 0, 0x11, 0x01, 0, 0, 0x02, 0x01, 0, 0x80, 0, kRandomLines},
    {"mode 7, character 0 outside",
     0x07, 0, 0x11, 0x01, 0, 0, 0x02, 0x01, 0, 0xC0, 0, kRandomLines},
    {"mode 7, transparent outside, both flips",
     0x07, 0, 0x11, 0x01, 0, 0, 0x02, 0x01, 0, 0x83, 0, kRandomLines},
    {"mode 7, character 0 outside, horizontal flip, windows",
     0x07, 0, 0x11, 0x01, 0x01, 0x01, 0x02, 0x01, 0, 0xC1, 0, kRandomLines},
    {"mode 7, EXTBG, transparent outside",
     0x07, 0x40, 0x13, 0x03, 0x02, 0, 0x02, 0x03, 0, 0x80, 0, kRandomLines},
    {"mode 7, EXTBG, character 0 outside, flips",
     0x07, 0x40, 0x12, 0x02, 0, 0, 0x02, 0x02, 0, 0xC3, 0, kRandomLines},
    {"mode 7, mosaic on both layers",
     0x07, 0x40, 0x13, 0x03, 0, 0, 0x02, 0x03, 0x33, 0xC0, 0, kRandomLines},
    {"mode 7, direct colour, margins of 64",
     0x07, 0, 0x11, 0x01, 0x01, 0, 0x03, 0x01, 0, 0x80, 64, kRandomLines},
    {"mode 7, widest margins, character 0 outside",
     0x07, 0, 0x11, 0x01, 0, 0, 0x02, 0x01, 0, 0xC0, kPpuMaxExtra, kRandomLines},
    {"mode 7, fixed matrix, transparent outside",
     0x07, 0, 0x11, 0x01, 0, 0, 0x02, 0x01, 0, 0x80, 0, 0},
    {"mode 7, map edges, transparent outside",
     0x07, 0, 0x11, 0x01, 0, 0, 0x02, 0x01, 0, 0x80, 0, kEdgeLines},
    {"mode 7, map edges, character 0 outside, flips",
     0x07, 0, 0x11, 0x01, 0, 0, 0x02, 0x01, 0, 0xC3, 0, kEdgeLines},
};

// Random memories with plenty of transparent pixels, tilemap entries of every flip, priority and
// palette, sprites everywhere, windows with edges at odd columns.
void build(Ppu* ppu, const WalkScene& c, uint32_t seed) {
  s_seed = seed;
  ppu_reset(ppu);
  auto write = [ppu](uint8_t reg, uint8_t value) { ppu_write(ppu, reg, value); };
  auto write_pair = [&](uint8_t reg, uint16_t value) {
    write(reg, value & 0xFF);
    write(reg, value >> 8);
  };
  for (int i = 0; i < 0x8000; i++)
    ppu->vram[i] = static_cast<uint16_t>(next_random() & next_random());
  for (int i = 0; i < 0x1000; i++) ppu->vram[i] = static_cast<uint16_t>(next_random());  // maps
  for (int i = 0; i < 256; i++) ppu->cgram[i] = static_cast<uint16_t>(next_random() & 0x7FFF);
  for (int n = 0; n < 128; n++) {
    const int x = static_cast<int>(next_random() % 300) - 20;
    ppu->oam[n * 2] = static_cast<uint16_t>((next_random() % 230) << 8 | (x & 0xFF));
    ppu->oam[n * 2 + 1] = static_cast<uint16_t>(next_random());
  }
  for (int i = 0; i < 32; i++) ppu->oam_high[i] = static_cast<uint8_t>(next_random());
  write(0x00, 0x0F);
  write(0x01, 0x63);
  write(0x05, c.bgmode);
  write(0x07, 0x01);  // BG1 map at 0x0000, 64 wide
  write(0x08, 0x0A);  // BG2 map at 0x0800, 64 tall
  write(0x09, 0x03);  // BG3 (offset-per-tile entries) at 0x0000, 64 x 64
  write(0x0B, 0x32);
  write(0x0C, 0x54);
  write_pair(0x1B, 0x0100);
  write_pair(0x1E, 0x0100);
  write(0x1A, c.m7sel);
  write(0x23, static_cast<uint8_t>(next_random()));
  write(0x24, static_cast<uint8_t>(next_random()));
  write(0x25, static_cast<uint8_t>(next_random()));
  for (int k = 0; k < 4; k++) write(0x26 + k, static_cast<uint8_t>(next_random() | 1));
  write(0x2A, static_cast<uint8_t>(next_random()));
  write(0x2B, static_cast<uint8_t>(next_random()));
  write(0x2C, c.tm);
  write(0x2D, c.ts);
  write(0x2E, c.tmw);
  write(0x2F, c.tsw);
  write(0x30, c.cgwsel);
  write(0x31, c.cgadsub);
  write(0x06, c.mosaic);
  write(0x33, c.setini);
  PpuSetExtraSpace(ppu, static_cast<uint16_t>(c.extra));
}

// Before line y is drawn: new scrolls (odd and even, past both map edges) and, for the Mode 7
// scenes that ask, a new matrix and centre that put the map's edges at new columns.
void before_line(Ppu* ppu, const WalkScene& c, int y) {
  auto write_pair = [ppu](uint8_t reg, uint16_t value) {
    ppu_write(ppu, reg, value & 0xFF);
    ppu_write(ppu, reg, value >> 8);
  };
  for (int layer = 0; layer < 4; layer++) {
    write_pair(static_cast<uint8_t>(0x0D + 2 * layer),
               static_cast<uint16_t>((y * (3 + 2 * layer) + 7 * layer) & 0x3FF));
    write_pair(static_cast<uint8_t>(0x0E + 2 * layer),
               static_cast<uint16_t>(next_random() & 0x3FF));
  }
  if (c.m7_lines == kEdgeLines) {
    static const uint16_t kCentres[3] = {0x0000, 0x03FF, 0x1FFF};
    const uint16_t cx = kCentres[y % 3], cy = kCentres[(y / 3) % 2];
    write_pair(0x1B, static_cast<uint16_t>(y % 17 - 8));
    write_pair(0x1C, 0);
    write_pair(0x1D, static_cast<uint16_t>((y / 17) % 5 - 2));
    write_pair(0x1E, 0);
    write_pair(0x1F, cx);
    write_pair(0x20, cy);
    write_pair(0x0D, cx);
    write_pair(0x0E, cy);
    return;
  }
  if (c.m7_lines != kRandomLines) return;
  // Steps from none to the largest of both signs, most of them moderate; the tiny ones with a
  // centre and offsets of 0 walk the positions one by one across the map's edge at 0.
  auto step = [](uint32_t r) -> uint16_t {
    switch (r % 8) {
      case 0: return 0;
      case 1: return 0x8000;
      case 2: return 0x7FFF;
      case 3: return static_cast<uint16_t>(r >> 3);
      case 4: return static_cast<uint16_t>(static_cast<int>((r >> 3) % 17) - 8);
      default: return static_cast<uint16_t>(static_cast<int>((r >> 3) % 0x400) - 0x200);
    }
  };
  auto position = [](uint32_t r) -> uint16_t {
    return r % 4 == 0 ? 0 : static_cast<uint16_t>((r >> 2) & 0x1FFF);
  };
  for (uint8_t reg = 0x1B; reg <= 0x1E; reg++) write_pair(reg, step(next_random()));
  for (uint8_t reg = 0x1F; reg <= 0x20; reg++) write_pair(reg, position(next_random()));
  write_pair(0x0D, position(next_random()));
  write_pair(0x0E, position(next_random()));
}

// Every line's main and sub entries (all 800) and its output row, for two frames.
struct Drawn {
  std::vector<uint16_t> main, sub;
  std::vector<uint32_t> pixels;
};

Drawn draw(const WalkScene& c, bool plain) {
  Ppu* ppu = ppu_init();
  build(ppu, c, 77);
  const int width = 256 + 2 * c.extra;
  Drawn d;
  std::vector<uint32_t> frame(static_cast<size_t>(width) * 224);
  g_ppu_plain_walks = plain;
  for (int f = 0; f < 2; f++) {
    PpuBeginDrawing(ppu, frame.data(), width * 4, kPpuRenderLayered);
    ppu_runLine(ppu, 0);
    for (int y = 1; y <= 224; y++) {
      before_line(ppu, c, y);
      ppu_runLine(ppu, y);
      d.main.insert(d.main.end(), ppu->main_line, ppu->main_line + kPpuLineEntries);
      d.sub.insert(d.sub.end(), ppu->sub_line, ppu->sub_line + kPpuLineEntries);
    }
    d.pixels.insert(d.pixels.end(), frame.begin(), frame.end());
  }
  g_ppu_plain_walks = false;
  ppu_free(ppu);
  return d;
}

template <typename T>
std::string first_differences(const std::vector<T>& fast, const std::vector<T>& plain, int width,
                              const char* what) {
  std::string out;
  int count = 0;
  for (size_t i = 0; i < fast.size() && i < plain.size(); i++) {
    if (fast[i] == plain[i]) continue;
    if (++count > 4) break;
    char line[128];
    snprintf(line, sizeof line, "%s frame %zu line %zu at %d: fast %X plain %X\n", what,
             i / (static_cast<size_t>(width) * 224), i / width % 224 + 1,
             static_cast<int>(i % width), static_cast<unsigned>(fast[i]),
             static_cast<unsigned>(plain[i]));
    out += line;
  }
  return out;
}

}  // namespace

TEST(PpuWalks, FastWalksDrawWhatThePlainWalksDraw) {
  for (const WalkScene& c : kScenes) {
    SCOPED_TRACE(c.name);
    const Drawn fast = draw(c, false);
    const Drawn plain = draw(c, true);
    ASSERT_EQ(fast.main.size(), plain.main.size());
    EXPECT_EQ(first_differences(fast.main, plain.main, kPpuLineEntries, "main"), "");
    EXPECT_EQ(first_differences(fast.sub, plain.sub, kPpuLineEntries, "sub"), "");
    EXPECT_EQ(first_differences(fast.pixels, plain.pixels, 256 + 2 * c.extra, "picture"), "");
  }
}
