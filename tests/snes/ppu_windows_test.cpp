// Window spans and the widescreen configuration that widens them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "snes/ppu.h"
#include "snes/ppu_internal.h"

namespace {

// Checks how window registers and widescreen settings turn into spans of columns, and how the
// setters treat arguments out of range. Most tests take a newly reset PPU, set registers or call
// setters on it, then compare the resulting edge list or the PPU's own fields with worked values.
// Columns 0 to 256 are the console's picture, and margins extend the list below 0 and past 256.
// The split test works on hand-built lists without a PPU, and the last one depends on the process
// environment.
struct PpuDeleter {
  void operator()(Ppu* p) const { ppu_free(p); }
};
using PpuPtr = std::unique_ptr<Ppu, PpuDeleter>;

PpuPtr fresh_ppu() {
  PpuPtr p(ppu_init());
  ppu_reset(p.get());
  return p;
}

// A list of count spans has count + 1 edges, since neighbouring spans share one.
std::vector<int> edges_of(const PpuWindows& w) {
  return std::vector<int>(w.edges, w.edges + w.count + 1);
}

// Bit i of bits belongs to the span from edges[i] to edges[i + 1], so bit 0 is the leftmost. wh
// holds left and right of window 1, then of window 2.
struct SpanCase {
  const char* name;
  int layer;
  uint8_t w12sel, wobjsel, wbglog;
  uint8_t wh[4];
  std::vector<int> edges;
  uint8_t bits;
};

}  // namespace

TEST(PpuWindows, SpansFromWindowRegisters) {
  // Right positions are inclusive: 50 to 100 ends at edge 101. Windows 10-20 and 15-30 cut the
  // line at 10, 15, 21 and 31; XOR sets spans 1 and 3, where one window lies alone, and AND sets
  // span 2, where both do. Neighbouring spans with equal bits are not merged. A left position
  // beyond the right one makes an empty window.
  const SpanCase cases[] = {
      {"no window enabled", 0, 0x00, 0, 0, {50, 100, 0, 0}, {0, 256}, 0},
      {"window 1 on BG1", 0, 0x02, 0, 0, {50, 100, 0, 0}, {0, 50, 101, 256}, 0b010},
      {"window 1 inverted", 0, 0x03, 0, 0, {50, 100, 0, 0}, {0, 50, 101, 256}, 0b101},
      {"XOR of overlapping windows on BG2", 1, 0xA0, 0, 0x08, {10, 20, 15, 30},
       {0, 10, 15, 21, 31, 256}, 0b01010},
      {"AND of overlapping windows", 0, 0x0A, 0, 0x01, {10, 20, 15, 30},
       {0, 10, 15, 21, 31, 256}, 0b00100},
      {"empty window inverted covers all", 0, 0x03, 0, 0, {200, 100, 0, 0}, {0, 256}, 0b1},
      {"window touching both edges", 0, 0x02, 0, 0, {0, 255, 0, 0}, {0, 256}, 0b1},
      {"colour window uses WOBJSEL high nibble", 5, 0x00, 0x20, 0, {64, 127, 0, 0},
       {0, 64, 128, 256}, 0b010},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.name);
    PpuPtr p = fresh_ppu();
    p->regs.w12sel = c.w12sel;
    p->regs.wobjsel = c.wobjsel;
    p->regs.wbglog = c.wbglog;
    for (int i = 0; i < 4; i++) p->regs.wh[i] = c.wh[i];
    PpuWindows w;
    PpuWindows_CalcWithExtra(&w, p.get(), c.layer, 10, 0, 0);
    EXPECT_EQ(edges_of(w), c.edges);
    EXPECT_EQ(w.bits, c.bits);
  }
}

TEST(PpuWindows, WindowAtScreenEdgesReachesIntoMargins) {
  PpuPtr p = fresh_ppu();
  PpuSetExtraSpace(p.get(), 64);
  p->regs.wobjsel = 0x02;  // window 1 on sprites
  p->regs.wh[0] = 0;
  p->regs.wh[1] = 255;
  PpuWindows w;
  PpuWindows_CalcWithExtra(&w, p.get(), 4, 10, 64, 64);
  // The window's ends at 0 and 255 are carried out to -64 and 256 + 64, so the margins do not
  // become uncovered spans of their own.
  EXPECT_EQ(edges_of(w), (std::vector<int>{-64, 320}));
  EXPECT_EQ(w.bits, 1);
  // This call takes no margins; it gets the same width from the PPU's own settings.
  PpuWindows_Clear(&w, p.get(), 4, 10);
  EXPECT_EQ(edges_of(w), (std::vector<int>{-64, 320}));
}

TEST(PpuWindows, Bg3ReachesIntoMarginsFromItsWidenLine) {
  PpuPtr p = fresh_ppu();
  PpuSetExtraSpace(p.get(), 32);
  PpuSetWidescreenBg3Widen(p.get(), 40);
  PpuWindows w;
  // The widen line itself is included: 39 keeps the plain 256 columns and 40 has the margins.
  PpuWindows_Clear(&w, p.get(), 2, 39);
  EXPECT_EQ(edges_of(w), (std::vector<int>{0, 256}));
  PpuWindows_Clear(&w, p.get(), 2, 40);
  EXPECT_EQ(edges_of(w), (std::vector<int>{-32, 288}));
  PpuSetWidescreenLayerClamp(p.get(), 0x01);  // BG1 clamped, BG2 free
  PpuWindows_Clear(&w, p.get(), 0, 40);
  EXPECT_EQ(edges_of(w), (std::vector<int>{0, 256}));
  PpuWindows_Clear(&w, p.get(), 1, 40);
  EXPECT_EQ(edges_of(w), (std::vector<int>{-32, 288}));
}

// A split inserts an edge and copies the span's hidden bit and offset; a list already holding its
// seven spans (all eight edges) has no room for another and stays as it is.
TEST(PpuWindows, SplitInsertsAnEdgeWhileTheListHasRoom) {
  PpuWindows w{};
  int16_t offsets[8] = {5, 6, 7};
  w.count = 3;
  w.bits = 0x02;
  const int16_t three[4] = {0, 50, 100, 256};
  std::copy(three, three + 4, w.edges);
  // 70 falls in span 1 (50 to 100, offset 6, bit set), so bits 010 become 0110 and the old span 2
  // moves to index 3 with its offset 7.
  PpuWindowsSplit(&w, offsets, 70);
  EXPECT_EQ(edges_of(w), (std::vector<int>{0, 50, 70, 100, 256}));
  EXPECT_EQ(w.bits, 0x06);
  EXPECT_EQ(offsets[2], 6);
  EXPECT_EQ(offsets[3], 7);

  PpuWindows full{};
  for (int i = 0; i < 8; i++) full.edges[i] = static_cast<int16_t>(i * 32);
  full.count = 7;
  full.bits = 0x55;
  int16_t full_offsets[8] = {};
  // 200 lies inside the last span, 192 to 224, so it is the full list that prevents the split, not
  // the position.
  PpuWindowsSplit(&full, full_offsets, 200);
  EXPECT_EQ(full.count, 7);
  EXPECT_EQ(full.bits, 0x55);
  EXPECT_EQ(edges_of(full), (std::vector<int>{0, 32, 64, 96, 128, 160, 192, 224}));
}

TEST(PpuWidescreen, MarginsClampAndResetPolicies) {
  PpuPtr p = fresh_ppu();
  // These are set before the margins change, so that there is something for PpuSetExtraSpace to
  // clear or keep.
  PpuSetWidescreenLayerMirror(p.get(), 0x3);
  PpuSetWidescreenLayerRepeatBand(p.get(), 1, 10, 20);
  PpuSetWidescreenHudSplit(p.get(), 150, 8, 248);
  PpuSetExtraSpace(p.get(), 300);
  EXPECT_EQ(p->extraMax, 272);
  EXPECT_EQ(p->extraLeft, 272);
  EXPECT_EQ(p->mirrorMask, 0);            // per-layer policies are cleared
  EXPECT_EQ(p->repeatBand.y1[1], 0);
  EXPECT_EQ(p->hudLines, 22);             // the HUD fields are kept; 150 AND 0x7F
  PpuSetExtraSideSpace(p.get(), -5, 400);
  EXPECT_EQ(p->extraLeft, 0);
  EXPECT_EQ(p->extraRight, 272);
  // Centring keeps the 64 as the maximum while neither side shows any margin.
  PpuSetExtraSpaceCentered(p.get(), 64);
  EXPECT_EQ(p->extraMax, 64);
  EXPECT_EQ(p->extraLeft + p->extraRight, 0);
}

TEST(PpuWidescreen, SettersRejectInvalidArguments) {
  PpuPtr p = fresh_ppu();
  // A left edge of 0 leaves no HUD lines, yet the right edge is still stored.
  PpuSetWidescreenHudSplit(p.get(), 20, 0, 200);
  EXPECT_EQ(p->hudLines, 0);
  EXPECT_EQ(p->hudX1, 200);
  PpuSetWidescreenHudSplit(p.get(), 20, 200, 100);
  EXPECT_EQ(p->hudOamBand, 0);
  EXPECT_EQ(p->hudX0, 200);
  // The range is cut at the 128 sprites: from 120 on, 8 are left of the 20 asked for.
  PpuSetWsHudOamShiftRange(p.get(), 120, 20);
  EXPECT_EQ(p->oamShiftFirst, 120);
  EXPECT_EQ(p->oamShiftCount, 8);
  PpuSetWsHudOamShift(p.get(), 200);
  EXPECT_EQ(p->oamShiftFirst, 0);
  EXPECT_EQ(p->oamShiftCount, 128);
  PpuSetWidescreenLayerAnchorBandSlot(p.get(), 0, 1, 10, 20, 30, 50);
  EXPECT_EQ(p->anchorBand.x1[0][1], 50);
  // The bad left edge empties the slot; the 50 stored by the call before does not survive.
  PpuSetWidescreenLayerAnchorBandSlot(p.get(), 0, 1, 10, 20, 0, 50);
  EXPECT_EQ(p->anchorBand.x1[0][1], 0);
  // The two destinations overlap in columns 150 to 200, so the slot ends up with no segments.
  const PpuElasticSegment overlapping[2] = {{0, 128, 0, 200}, {128, 256, 150, 256}};
  PpuSetWidescreenLayerElasticBandSlot(p.get(), 2, 0, 10, 20, overlapping, 2);
  EXPECT_EQ(p->elasticBand.count[2][0], 0);
  uint32_t surface[800];
  // A row of 256 four-byte pixels needs 1,024 bytes, which a pitch of 1,000 falls short of.
  EXPECT_FALSE(PpuBindOverlaySurface(p.get(), 2, surface, 1000));
  EXPECT_FALSE(PpuBindOverlaySurface(p.get(), 5, surface, 1024));
  EXPECT_TRUE(PpuBindOverlaySurface(p.get(), 2, surface, 1024));
  // The last numbers are a width and a height: 230 + 40 is cut to 240. Columns are cut to 272
  // beyond each side of the picture, although this PPU has no margins set.
  EXPECT_TRUE(PpuSetOverlayCapture(p.get(), 1, -300, 230, 2000, 40, 1));
  EXPECT_EQ(p->overlayCapture[1].x0, -272);
  EXPECT_EQ(p->overlayCapture[1].x1, 528);
  EXPECT_EQ(p->overlayCapture[1].y0, 230);
  EXPECT_EQ(p->overlayCapture[1].y1, 240);
  // "Everything to the right of and below (100, 10)": the far edges clip, they do not wrap.
  EXPECT_TRUE(PpuSetOverlayCapture(p.get(), 0, 100, 10, INT_MAX, INT_MAX, 0));
  EXPECT_EQ(p->overlayCapture[0].x0, 100);
  EXPECT_EQ(p->overlayCapture[0].x1, 528);
  EXPECT_EQ(p->overlayCapture[0].y1, 240);
  std::vector<uint32_t> hd(512 * 2 * 240 * 2);
  // The pitch fits 257 pixels here, so the odd width is what fails. At scale 2, a row of 512 takes
  // 512 x 2 x 4 = 4,096 bytes, and 480 such rows fill the buffer exactly.
  EXPECT_FALSE(PpuBindMode7HdSurface(p.get(), hd.data(), hd.size() * 4, 1028, 257, 240, 1));
  EXPECT_FALSE(PpuBindMode7HdSurface(p.get(), hd.data(), hd.size() * 4, 4000, 512, 240, 2));
  EXPECT_TRUE(PpuBindMode7HdSurface(p.get(), hd.data(), hd.size() * 4, 4096, 512, 240, 2));
}

TEST(PpuWidescreen, ElasticSplitBuildsItsSegments) {
  PpuPtr p = fresh_ppu();
  PpuSetExtraSpace(p.get(), 32);
  // With margins of 32 the outer 16 columns on each side move out unscaled, the 48 columns next to
  // them stretch to 80, and the middle stays put, covering -32 to 288 without a gap.
  EXPECT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(p.get(), 0, 0, 1, 100, 16, 64, 192, 240));
  const PpuElasticSegment expected[5] = {
      {0, 16, -32, -16}, {16, 64, -16, 64}, {64, 192, 64, 192}, {192, 240, 192, 272},
      {240, 256, 272, 288}};
  ASSERT_EQ(p->elasticBand.count[0][0], 5);
  for (int i = 0; i < 5; i++) {
    const PpuElasticSegment& s = p->elasticBand.segments[0][0][i];
    EXPECT_EQ(s.srcX0, expected[i].srcX0) << i;
    EXPECT_EQ(s.srcX1, expected[i].srcX1) << i;
    EXPECT_EQ(s.dstX0, expected[i].dstX0) << i;
    EXPECT_EQ(s.dstX1, expected[i].dstX1) << i;
  }
  // Equal edges leave no columns to stretch: the call still succeeds, but one segment remains and
  // it ends at 256, not at 288.
  EXPECT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(p.get(), 1, 0, 1, 100, 5, 5, 9, 9));
  EXPECT_EQ(p->elasticBand.count[1][0], 1);
  EXPECT_EQ(p->elasticBand.segments[1][0][0].dstX1, 256);
}

TEST(PpuWidescreen, ExtraOverrideIsReadOnce) {
  // Holds only while nothing earlier in the process has asked for the override, because the first
  // answer, 500 cut to 272, is kept.
  setenv("OSTRAVEIL_WS_EXTRA", "500", 1);
  EXPECT_EQ(PpuWsExtraOverride(), 272);
  setenv("OSTRAVEIL_WS_EXTRA", "10", 1);
  EXPECT_EQ(PpuWsExtraOverride(), 272);
  unsetenv("OSTRAVEIL_WS_EXTRA");
}
