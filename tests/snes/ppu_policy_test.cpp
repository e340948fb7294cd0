// Widescreen layer policies: the worked numbers of the padded, stretch, world-mirror and elastic
// rules, the choice of a rule per layer and line (BG3's widen line included), and the margin
// gap with its span splits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snes/ppu.h"
#include "snes/ppu_internal.h"
#include "support/ppu_scene.h"

namespace {

// A scratch line whose entry names its own column: 0x2000 + (x + 272), above the empty entry.
std::vector<uint16_t> numbered_scratch() {
  std::vector<uint16_t> line(kPpuLineEntries);
  for (int i = 0; i < kPpuLineEntries; i++) line[i] = static_cast<uint16_t>(0x2000 + i);
  return line;
}

// The scratch column a merged destination column came from; -1000 for one not written.
int source_of(const std::vector<uint16_t>& dst, int x) {
  const uint16_t e = dst[x + kPpuLineOrigin];
  return e == kPpuEmptyEntry ? -1000 : static_cast<int>(e) - 0x2000 - kPpuLineOrigin;
}

struct Margins {
  uint16_t max, left, right;
};

PpuScene* with_margins(PpuScene& s, Margins m) {
  PpuSetExtraSpace(s.ppu(), m.max);
  PpuSetExtraSideSpace(s.ppu(), m.left, m.right);
  return &s;
}

struct Sample {
  int x, source;
};

}  // namespace

TEST(PpuPolicies, PaddedMergeMirrorsOrRepeatsTheScreenEdges) {
  struct Case {
    const char* name;
    Margins margins;
    bool repeat, full_width;
    std::vector<Sample> samples;
  };
  const Case cases[] = {
      {"mirror 3/3", {3, 3, 3}, false, false,
       {{-1, 1}, {-3, 3}, {-4, -1000}, {0, 0}, {255, 255}, {256, 254}, {258, 252}, {259, -1000}}},
      {"mirror 20/12, eight columns at a time", {20, 20, 12}, false, false,
       {{-1, 1}, {-8, 8}, {-9, 9}, {-20, 20}, {-21, -1000}, {256, 254}, {263, 247}, {267, 243},
        {268, -1000}}},
      {"repeat 2/2", {2, 2, 2}, true, false,
       {{-1, 255}, {-2, 254}, {-3, -1000}, {256, 0}, {257, 1}, {258, -1000}}},
      {"repeat band over extraMax, whatever the margins", {40, 0, 40}, true, true,
       {{-1, 255}, {-40, 216}, {256, 0}, {295, 39}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PpuScene s;
    with_margins(s, c.margins);
    std::vector<uint16_t> dst(kPpuLineEntries, kPpuEmptyEntry);
    const std::vector<uint16_t> scratch = numbered_scratch();
    PpuMergePaddedBackground(s.ppu(), dst.data(), scratch.data(), c.repeat, c.full_width);
    for (const Sample& k : c.samples) EXPECT_EQ(source_of(dst, k.x), k.source) << "column " << k.x;
  }
}

TEST(PpuPolicies, WorldMirrorReflectsTheIntervalAtItsEdges) {
  PpuScene s;
  with_margins(s, {210, 210, 210});
  const int hofs = 100;
  std::vector<uint16_t> dst(kPpuLineEntries, kPpuEmptyEntry);
  const std::vector<uint16_t> scratch = numbered_scratch();
  // World columns [110, 300) lie on screen columns [10, 200).
  PpuMergeWorldMirroredBackground(s.ppu(), dst.data(), scratch.data(), hofs + 10, hofs + 200, hofs);
  const Sample samples[] = {{10, 10}, {199, 199}, {9, 10}, {0, 19}, {-180, 199}, {-200, -1000},
                            {200, 199}, {389, 10}, {400, -1000}};
  for (const Sample& k : samples) EXPECT_EQ(source_of(dst, k.x), k.source) << "column " << k.x;
}

TEST(PpuPolicies, ElasticSegmentsSampleAtPixelCentres) {
  PpuScene s;
  with_margins(s, {64, 64, 64});
  std::vector<uint16_t> dst(kPpuLineEntries, kPpuEmptyEntry);
  const std::vector<uint16_t> scratch = numbered_scratch();
  const PpuElasticSegment segments[] = {{0, 128, -64, 128}, {128, 256, 128, 320}, {10, 5, 0, 4}};
  PpuMergeElasticBackground(s.ppu(), dst.data(), scratch.data(), segments, 3);
  // 128 columns over 192: column x shows floor((2 (x + 64) + 1) * 128 / 384).
  const Sample samples[] = {{-64, 0}, {-63, 1}, {-62, 1}, {-61, 2}, {32, 64}, {127, 127},
                            {128, 128}, {319, 255}, {320, -1000}};
  for (const Sample& k : samples) EXPECT_EQ(source_of(dst, k.x), k.source) << "column " << k.x;
}

namespace {

// BG1 of mode 1 and BG3 drawn with tiles whose pixel names the column modulo 64: colour
// 1 + (x & 7) in palette (x >> 3) & 7, so a merged column tells which screen column it shows.
void column_pattern(PpuScene& s) {
  s.write(0x05, 0x01);
  s.write(0x07, 0x04);
  s.write(0x09, 0x0C);
  s.write(0x0B, 0x02);
  s.write(0x0C, 0x03);
  uint8_t ramp4[64], ramp2[64];
  for (int i = 0; i < 64; i++) {
    ramp4[i] = static_cast<uint8_t>(1 + (i & 7));
    ramp2[i] = static_cast<uint8_t>(1 + (i & 7) % 3);
  }
  s.character(0x2000, 1, 4, ramp4);
  s.character(0x3000, 1, 2, ramp2);
  for (int x = 0; x < 32; x++) {
    for (int y = 0; y < 32; y++) {
      s.map(0x0400, x, y, static_cast<uint16_t>(((x & 7) << 10) | 1));
      s.map(0x0C00, x, y, static_cast<uint16_t>(((x & 7) << 10) | 1));
    }
  }
}

// The screen column (modulo 64) a BG1 entry shows.
int bg1_column(uint16_t entry) {
  if (entry == kPpuEmptyEntry) return -1000;
  const int palette = ((entry & 0xFF) >> 4) & 7, pixel = entry & 15;
  return palette * 8 + pixel - 1;
}

std::vector<uint16_t> draw_bg1(PpuScene& s, int line) {
  std::vector<uint16_t> dst(kPpuLineEntries, kPpuEmptyEntry);
  s.write(0x2C, 0x01);
  PpuDrawBackground_4bpp_policy(s.ppu(), dst.data(), line, 0, 0, 0xC000, 0x8000, false);
  return dst;
}

}  // namespace

// The stretch band resamples the 256 columns over 2 extraMax + 256: output -w + k shows column
// floor(k * 256 / (2w + 256)).
TEST(PpuPolicies, StretchBandSpreadsTheScreenOverTheWideRow) {
  PpuScene s;
  column_pattern(s);
  with_margins(s, {64, 64, 64});
  PpuSetWidescreenLayerStretchBand(s.ppu(), 0, 10, 20);
  const std::vector<uint16_t> dst = draw_bg1(s, 12);
  EXPECT_EQ(bg1_column(dst[-64 + kPpuLineOrigin]), 0);
  EXPECT_EQ(bg1_column(dst[64 + kPpuLineOrigin]), 85 % 64);
  EXPECT_EQ(bg1_column(dst[319 + kPpuLineOrigin]), 255 % 64);
  // Outside the band the layer reaches the margins from its tilemap.
  const std::vector<uint16_t> plain = draw_bg1(s, 30);
  EXPECT_EQ(bg1_column(plain[-64 + kPpuLineOrigin]), (256 - 64) % 64);
  EXPECT_EQ(bg1_column(plain[64 + kPpuLineOrigin]), 64 % 64);
}

TEST(PpuPolicies, ChoiceOfRulePerLayerAndLine) {
  PpuScene s;
  column_pattern(s);
  with_margins(s, {16, 16, 16});
  {
    SCOPED_TRACE("mirror mask");
    PpuSetWidescreenLayerMirror(s.ppu(), 0x01);
    const std::vector<uint16_t> dst = draw_bg1(s, 5);
    EXPECT_EQ(bg1_column(dst[-3 + kPpuLineOrigin]), 3);
    EXPECT_EQ(bg1_column(dst[257 + kPpuLineOrigin]), 253 % 64);
  }
  {
    SCOPED_TRACE("clamped: margins stay empty");
    PpuSetExtraSpace(s.ppu(), 16);
    PpuSetWidescreenLayerClamp(s.ppu(), 0x01);
    const std::vector<uint16_t> dst = draw_bg1(s, 5);
    EXPECT_EQ(dst[-3 + kPpuLineOrigin], kPpuEmptyEntry);
    EXPECT_EQ(bg1_column(dst[3 + kPpuLineOrigin]), 3);
  }
  {
    SCOPED_TRACE("a layer outside the layer mask keeps to the screen");
    PpuSetExtraSpace(s.ppu(), 16);
    PpuSetWidescreenLayerMask(s.ppu(), 0x02);
    const std::vector<uint16_t> dst = draw_bg1(s, 5);
    EXPECT_EQ(dst[-3 + kPpuLineOrigin], kPpuEmptyEntry);
    PpuSetWidescreenLayerMask(s.ppu(), 0);
  }
  {
    SCOPED_TRACE("world mirror band");
    PpuSetExtraSpace(s.ppu(), 16);
    PpuSetWidescreenLayerWorldMirrorBand(s.ppu(), 0, 1, 10, 8, 200);  // HOFS 0: columns 8..199
    const std::vector<uint16_t> dst = draw_bg1(s, 5);
    EXPECT_EQ(bg1_column(dst[7 + kPpuLineOrigin]), 8);
    EXPECT_EQ(bg1_column(dst[-5 + kPpuLineOrigin]), 20);
    EXPECT_EQ(bg1_column(dst[205 + kPpuLineOrigin]), 194 % 64);
    EXPECT_EQ(bg1_column(draw_bg1(s, 10)[-5 + kPpuLineOrigin]), (256 - 5) % 64);  // past the band
  }
}

// BG3 of the 2-bit policy takes the elastic rule only from its widen line on; before it the
// layer stays inside the screen columns.
TEST(PpuPolicies, Bg3IsElasticOnlyFromItsWidenLine) {
  PpuScene s;
  column_pattern(s);
  with_margins(s, {64, 64, 64});
  const PpuElasticSegment segment[] = {{0, 128, -64, 128}};
  auto draw_bg3 = [&](int line) {
    std::vector<uint16_t> dst(kPpuLineEntries, kPpuEmptyEntry);
    s.write(0x2C, 0x04);
    PpuDrawBackground_2bpp_policy(s.ppu(), dst.data(), line, 0, 2, 0x3200, 0x1200, false);
    return dst;
  };
  for (uint8_t widen : {0, 100}) {
    SCOPED_TRACE("widen line " + std::to_string(widen));
    PpuSetExtraSpace(s.ppu(), 64);
    PpuSetWidescreenBg3Widen(s.ppu(), widen);
    PpuSetWidescreenLayerElasticBand(s.ppu(), 2, 1, 225, segment, 1);
    for (int line : {99, 100}) {
      const std::vector<uint16_t> dst = draw_bg3(line);
      const bool elastic = widen && line >= widen;
      // Output -64 shows screen column 0 when elastic; otherwise nothing reaches the margin.
      EXPECT_EQ(dst[-64 + kPpuLineOrigin] != kPpuEmptyEntry, elastic) << "line " << line;
    }
  }
}

// Without margins every policy falls back to the plain renderer's picture.
TEST(PpuPolicies, NoMarginsNoChange) {
  PpuScene s;
  column_pattern(s);
  PpuSetExtraSpace(s.ppu(), 0);
  const std::vector<uint16_t> plain = draw_bg1(s, 40);
  PpuSetWidescreenLayerMirror(s.ppu(), 0x01);
  PpuSetWidescreenLayerRepeatBand(s.ppu(), 0, 1, 225);
  PpuSetWidescreenLayerElasticSplitBandSlot(s.ppu(), 0, 0, 1, 225, 16, 64, 192, 240);
  EXPECT_EQ(draw_bg1(s, 40), plain);
}

// A margin gap splits the spans at the screen edges and moves what the margins show: the left
// margin shows the world 8 columns further left, the right one 4 further right.
TEST(PpuPolicies, MarginGapSkipsWorldColumns) {
  PpuScene s;
  column_pattern(s);
  with_margins(s, {16, 16, 16});
  PpuSetWidescreenLayerMarginGap(s.ppu(), 0, 8, 4);
  const std::vector<uint16_t> dst = draw_bg1(s, 5);
  EXPECT_EQ(bg1_column(dst[-1 + kPpuLineOrigin]), (256 - 1 - 8) % 64);
  EXPECT_EQ(bg1_column(dst[-16 + kPpuLineOrigin]), (256 - 16 - 8) % 64);
  EXPECT_EQ(bg1_column(dst[0 + kPpuLineOrigin]), 0);
  EXPECT_EQ(bg1_column(dst[255 + kPpuLineOrigin]), 255 % 64);
  EXPECT_EQ(bg1_column(dst[256 + kPpuLineOrigin]), (256 + 4) % 64);

  // Five window spans over the wide line, none of them cut at 0 or 256: the gap's two splits
  // make seven spans, the most eight edges hold.
  s.write(0x23, 0x0A);  // BG1: windows 1 and 2
  s.write(0x26, 20);
  s.write(0x27, 40);
  s.write(0x28, 100);
  s.write(0x29, 120);
  PpuWindows w;
  int16_t offsets[8] = {};
  PpuWindows_CalcWithExtra(&w, s.ppu(), 0, 5, 16, 16);
  ASSERT_EQ(w.count, 5);
  PpuApplyMarginGap(s.ppu(), 0, &w, offsets);
  ASSERT_EQ(w.count, 7);
  const int16_t edges[8] = {-16, 0, 20, 41, 100, 121, 256, 272};
  for (int i = 0; i < 8; i++) EXPECT_EQ(w.edges[i], edges[i]) << i;
  EXPECT_EQ(w.bits, 0x14);  // the two windows, moved up by the split at 0
  const int16_t shifts[7] = {-8, 0, 0, 0, 0, 0, 4};
  for (int i = 0; i < 7; i++) EXPECT_EQ(offsets[i], shifts[i]) << i;
}
