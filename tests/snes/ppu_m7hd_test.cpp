// The Mode 7 HD surface: scale 1 and the identity matrix reproduce the normal picture, a
// magnifying matrix shows the texels between the normal columns, and every guard of the line
// renderer either blanks the line or falls back to repeating the normal pixels.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "snes/ppu.h"
#include "support/ppu_scene.h"

namespace {

constexpr int kHeight = PpuScene::kHeight;

uint16_t palette_word(int i) {
  return static_cast<uint16_t>((i * 5 + 3) & 31) | static_cast<uint16_t>(((i * 11) & 31) << 5) |
         static_cast<uint16_t>(((i >> 3) & 31) << 10);
}

uint32_t colour_of(const Ppu* ppu, int index) {
  const uint16_t w = ppu->cgram[index & 0xFF];
  return PpuScene::rgb(w & 31, (w >> 5) & 31, (w >> 10) & 31);
}

int texel_colour(int tx, int ty) { return 1 + (tx & 7) + 8 * (ty & 7); }

// Mode 7 with character 1 everywhere (texel (cx, cy) of it colour 1 + cx + 8 cy), character 0
// solid 0x40 for outside the map, matrix a = d = `scale` (8.8), no scroll; sprite 0 (priority 3)
// at 200, 100.
void mode7_scene(PpuScene& s, uint16_t scale) {
  Ppu* p = s.ppu();
  for (int k = 0; k < 256; k++) p->cgram[k] = palette_word(k);
  s.write(0x05, 0x07);
  for (int i = 0; i < 64; i++) {
    s.vram(static_cast<uint16_t>(i), 0x4000);
    s.vram(static_cast<uint16_t>(64 + i), static_cast<uint16_t>((1 + i) << 8));
  }
  for (int w = 0; w < 128 * 128; w++)
    s.vram(static_cast<uint16_t>(w), static_cast<uint16_t>((p->vram[w] & 0xFF00) | 1));
  s.write_pair(0x1B, scale);
  s.write_pair(0x1E, scale);
  s.write_pair(0x0E, 0);  // M7VOFS 0
  s.write(0x01, 0x03);
  s.solid_character(0x6000, 1, 4, 1);
  s.sprite(0, 200, 100, 1, 0x30, false);
  s.write(0x2C, 0x11);
}

class HdSurface {
 public:
  HdSurface(Ppu* ppu, uint32_t width, uint32_t scale) : width_(width), scale_(scale) {
    pixels_.assign(static_cast<size_t>(width) * scale * kHeight * scale, 0xABABABAB);
    ok_ = PpuBindMode7HdSurface(ppu, pixels_.data(), pixels_.size() * 4, width * scale * 4ull,
                                width, kHeight, scale);
  }
  bool bound() const { return ok_; }
  uint32_t at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ * scale_ + x]; }

  // Whether every surface pixel repeats its normal-picture pixel.
  std::string differences_from_enlarged(const PpuScene& s) const {
    int count = 0;
    std::string first;
    for (int y = 0; y < kHeight * static_cast<int>(scale_); y++)
      for (int x = 0; x < 256 * static_cast<int>(scale_); x++) {
        if (at(x, y) == s.pixel(x / scale_, y / scale_)) continue;
        if (count++ == 0) first = "first at " + std::to_string(x) + "," + std::to_string(y);
      }
    return count ? std::to_string(count) + " pixels differ, " + first : "";
  }

 private:
  uint32_t width_, scale_;
  bool ok_;
  std::vector<uint32_t> pixels_;
};

}  // namespace

TEST(PpuMode7Hd, ScaleOneCopiesTheNormalLine) {
  PpuScene s;
  mode7_scene(s, 0x0180);
  HdSurface hd(s.ppu(), 256, 1);
  ASSERT_TRUE(hd.bound());
  s.render();
  EXPECT_EQ(hd.differences_from_enlarged(s), "");
}

// The identity matrix samples texel x for both sub-columns of column x (x and x + 0.5 floor to
// x), so at scale 2 the HD picture is the normal one enlarged, sprites and colour math included.
TEST(PpuMode7Hd, IdentityAtScaleTwoIsTheNormalPictureEnlarged) {
  PpuScene s;
  mode7_scene(s, 0x0100);
  s.write(0x25, 0x20);  // colour window: window 1 over 64..191
  s.write(0x26, 64);
  s.write(0x27, 191);
  s.write(0x30, 0x10);  // math inside the colour window only
  s.write(0x31, 0x11);  // BG1 and sprites add the fixed colour
  s.write(0x32, 0xE4);
  HdSurface hd(s.ppu(), 256, 2);
  ASSERT_TRUE(hd.bound());
  s.render();
  EXPECT_EQ(hd.differences_from_enlarged(s), "");
}

// With a = d = 2 column x samples texel 2x; its two sub-columns sample texels 2x and 2x + 1,
// and the two sub-rows of line y texel rows 2y and 2y + 1.
TEST(PpuMode7Hd, MagnifiedPlaneShowsTheTexelsBetweenColumns) {
  PpuScene s;
  mode7_scene(s, 0x0200);
  HdSurface hd(s.ppu(), 256, 2);
  s.render();
  for (int row = 0; row < 6; row++)
    for (int x = 0; x < 20; x++)
      for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++)
          EXPECT_EQ(hd.at(2 * x + j, 2 * row + i),
                    colour_of(s.ppu(), texel_colour(2 * x + j, 2 * (row + 1) + i)))
              << x << "," << row << " sub " << i << "," << j;
  // The sprite is composed over the plane in its own columns.
  EXPECT_EQ(hd.at(2 * 203, 2 * 101), colour_of(s.ppu(), 129));
}

TEST(PpuMode7Hd, FeaturesTheHdPathCannotReproduceRepeatThePixels) {
  static int s_calls;
  struct Case {
    const char* name;
    std::function<void(PpuScene&, std::vector<uint32_t>&)> set;
  };
  const Case cases[] = {
      {"mode 1", [](PpuScene& s, std::vector<uint32_t>&) { s.write(0x05, 0x01); }},
      {"direct colour", [](PpuScene& s, std::vector<uint32_t>&) { s.write(0x30, 0x01); }},
      {"interlace", [](PpuScene& s, std::vector<uint32_t>&) { s.write(0x33, 0x01); }},
      {"pseudo-hires", [](PpuScene& s, std::vector<uint32_t>&) { s.write(0x33, 0x08); }},
      {"EXTBG", [](PpuScene& s, std::vector<uint32_t>&) { s.write(0x33, 0x40); }},
      {"mosaic", [](PpuScene& s, std::vector<uint32_t>&) { s.write(0x06, 0x11); }},
      {"forced blank", [](PpuScene& s, std::vector<uint32_t>&) { s.write(0x00, 0x8F); }},
      {"line enhancer",
       [](PpuScene& s, std::vector<uint32_t>&) {
         PpuSetWidescreenLineEnhancer(s.ppu(), [](Ppu*, int, int, void*) { s_calls++; }, nullptr);
       }},
      {"HUD always visible",
       [](PpuScene& s, std::vector<uint32_t>&) {
         PpuSetWidescreenHudAlwaysVisible(s.ppu(), true);
       }},
      {"overlay capture",
       [](PpuScene& s, std::vector<uint32_t>& overlay) {
         overlay.assign(256 * kHeight, 0);
         PpuBindOverlaySurface(s.ppu(), 0, overlay.data(), 1024);
         PpuSetOverlayCapture(s.ppu(), 0, 0, 0, 256, kHeight, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PpuScene s;
    mode7_scene(s, 0x0200);
    std::vector<uint32_t> overlay;
    c.set(s, overlay);
    HdSurface hd(s.ppu(), 256, 2);
    s.render();
    EXPECT_EQ(hd.differences_from_enlarged(s), "");
  }
}

TEST(PpuMode7Hd, MismatchedOutputBlanksTheLine) {
  {
    SCOPED_TRACE("surface wider than the picture");
    PpuScene s;
    mode7_scene(s, 0x0200);
    HdSurface hd(s.ppu(), 258, 2);
    ASSERT_TRUE(hd.bound());
    s.render();
    for (int x : {0, 300, 515}) EXPECT_EQ(hd.at(x, 10), 0u);
  }
  {
    SCOPED_TRACE("render target pitch below the width");
    PpuScene s;
    mode7_scene(s, 0x0200);
    HdSurface hd(s.ppu(), 256, 2);
    std::vector<uint32_t> narrow(250 * kHeight);
    PpuBeginDrawing(s.ppu(), narrow.data(), 250 * 4, kPpuRenderLayered);
    ppu_runLine(s.ppu(), 0);
    ppu_runLine(s.ppu(), 1);
    for (int x : {0, 255, 511}) {
      EXPECT_EQ(hd.at(x, 0), 0u);
      EXPECT_EQ(hd.at(x, 1), 0u);
    }
    EXPECT_EQ(hd.at(0, 2), 0xABABABABu);  // line 2's rows were not drawn
  }
}

TEST(PpuMode7Hd, OutsideTheMapAndColourMathRules) {
  struct Case {
    const char* name;
    uint8_t m7sel;
    uint8_t cgwsel, cgadsub;
    std::function<uint32_t(PpuScene&, int x, int row, int i, int j)> expected;
  };
  // Texel columns below 0 lie outside the map: M7HOFS = -8, scaled by a = 2, puts columns 0-7
  // at texels -16..-1.
  const Case cases[] = {
      {"character 0 outside", 0xC0, 0, 0,
       [](PpuScene& s, int x, int row, int i, int j) {
         const int tx = 2 * x + j - 16, ty = 2 * (row + 1) + i;
         return colour_of(s.ppu(), tx < 0 ? 0x40 : texel_colour(tx, ty));
       }},
      {"transparent outside", 0x80, 0, 0,
       [](PpuScene& s, int x, int row, int i, int j) {
         const int tx = 2 * x + j - 16, ty = 2 * (row + 1) + i;
         return colour_of(s.ppu(), tx < 0 ? 0 : texel_colour(tx, ty));
       }},
      // The sub screen shows only its backdrop: the fixed colour (4, 4, 4) is added, unhalved.
      {"half over the sub backdrop", 0x80, 0x02, 0x41,
       [](PpuScene& s, int x, int row, int i, int j) {
         const int tx = 2 * x + j - 16, ty = 2 * (row + 1) + i;
         const uint16_t w = s.ppu()->cgram[tx < 0 ? 0 : texel_colour(tx, ty)];
         auto add = [](int c) { return c + 4 > 31 ? 31 : c + 4; };
         if (tx < 0) return PpuScene::rgb(w & 31, (w >> 5) & 31, (w >> 10) & 31);  // backdrop
         return PpuScene::rgb(add(w & 31), add((w >> 5) & 31), add((w >> 10) & 31));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PpuScene s;
    mode7_scene(s, 0x0200);
    s.write_pair(0x0D, 0x1FF8);  // M7HOFS = -8
    s.write(0x1A, c.m7sel);
    s.write(0x30, c.cgwsel);
    s.write(0x31, c.cgadsub);
    s.write(0x32, 0xE4);
    HdSurface hd(s.ppu(), 256, 2);
    s.render();
    for (int row = 0; row < 4; row++)
      for (int x = 0; x < 12; x++)
        for (int i = 0; i < 2; i++)
          for (int j = 0; j < 2; j++)
            EXPECT_EQ(hd.at(2 * x + j, 2 * row + i), c.expected(s, x, row, i, j))
                << x << "," << row << " sub " << i << "," << j;
  }
}
