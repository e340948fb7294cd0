// The widescreen shadow tilemap: where VRAM writes land in the world, which margin tiles are
// looked up and what a lookup answers (hits, misses, blank tiles, periodic folds) with its
// counters, prefill and force rules with the game-write protection, the live-viewport score and
// a retain-history frame that follows a vertical scroll. The shadow is process-wide: every test
// starts from a reset and sets the settings it relies on.
#include <gtest/gtest.h>

#include <vector>

#include "snes/ppu.h"
#include "snes/ws_shadow.h"

namespace {

class WsShadow : public ::testing::Test {
 protected:
  void SetUp() override {
    ppu_ = ppu_init();
    ppu_reset(ppu_);
    ppu_bind_frame_counter(&frame_);
    WsShadowReset();
    for (int slot : {0, 1}) {
      WsShadowSetBlankTile(slot, 0x10000);
      WsShadowSetRetainHistory(slot, false);
      WsShadowSetCaptureCols(slot, 0);
      WsShadowSetWestKeep(slot, 0);
      WsShadowSetEastKeep(slot, 0);
      WsShadowSetRespectGameWrites(slot, 0);
      WsShadowSetRejectEastEcho(slot, false);
    }
  }
  void TearDown() override {
    WsShadowReset();
    ppu_bind_frame_counter(nullptr);
    ppu_free(ppu_);
  }

  // One frame of the game glue: the camera of a slot, then the shadow's frame work.
  void frame(int slot, int x, int y) {
    WsShadowSetWorld(slot, x, y);
    WsShadowFrame(ppu_);
  }
  std::vector<uint64_t> stats(int slot) {
    std::vector<uint64_t> out(kWsCounterCount);
    WsShadowGetMarginStats(slot, out.data());
    return out;
  }
  uint16_t world(int slot, unsigned col, unsigned row) {
    uint16_t entry = 0;
    EXPECT_TRUE(WsShadowLookupWorldTile(slot, col, row, &entry)) << col << "," << row;
    return entry;
  }

  uint32_t frame_ = 0;
  Ppu* ppu_ = nullptr;
};

}  // namespace

TEST_F(WsShadow, AnOffSlotPassesEverythingThrough) {
  EXPECT_FALSE(WsShadowLayerActive(0));
  EXPECT_EQ(WsShadowTile(0, -8, 5, 0, 0x0100, 0x1234), 0x1234);
  EXPECT_EQ(WsShadowTile(2, -8, 5, 0, 0x0100, 0x1234), 0x1234);
  WsShadowOnVramWrite(0x0003, 0x5555);
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 3, 0, nullptr));
  WsShadowSetWorld(5, 10, 10);  // no such slot
  EXPECT_EQ(WsShadowWorldX(5), 0);
  // A slot asked for but without its frame yet does not answer either.
  WsShadowSetWorld(0, 64, 0);
  EXPECT_FALSE(WsShadowLayerActive(0));
  EXPECT_EQ(WsShadowTile(0, -8, 5, 0, 0x0100, 0x1234), 0x1234);
}

TEST_F(WsShadow, VramWritesLandAtTheirWorldPosition) {
  struct Case {
    const char* name;
    uint8_t bgsc, bgmode;
    int from_x;  // an earlier camera position, for the direction of travel
    int x, y;
    unsigned offset;  // from the tilemap base
    unsigned col, row;
  };
  const Case cases[] = {
      {"32-wide map", 0x00, 0x00, 0, 512, 40, 5 * 32 + 3, 67, 5},
      {"map row above the camera's top row", 0x00, 0x00, 0, 512, 40, 2 * 32 + 3, 67, 34},
      {"64-wide map, the half of the camera's page", 0x01, 0x00, 0, 512, 0, 3, 67, 0},
      {"64-wide map, the other half ahead", 0x01, 0x00, 0, 512, 0, 0x400 + 3, 99, 0},
      {"64-wide map, the other half behind", 0x01, 0x00, 900, 512, 0, 0x400 + 3, 35, 0},
      {"16x16 tiles", 0x00, 0x10, 0, 512, 40, 5 * 32 + 3, 35, 5},
      {"tilemap at 0x7C00", 0x7C, 0x00, 0, 0, 0, 7, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WsShadowReset();
    ppu_->regs.bgsc[0] = c.bgsc;
    ppu_->regs.bgmode = c.bgmode;
    WsShadowSetWorld(0, c.from_x, 0);
    frame(0, c.x, c.y);
    const unsigned base = (c.bgsc << 8) & 0xFC00;
    WsShadowOnVramWrite(base + c.offset, 0x0ABC);
    EXPECT_EQ(world(0, c.col, c.row), 0x0ABC);
    EXPECT_EQ(WsShadowDebugCell(0, c.col, c.row, nullptr), 1);
  }
  // Past the map's 1024 words nothing is stored (map row 32 would have landed on world row 32).
  WsShadowReset();
  ppu_->regs.bgsc[0] = 0x00;
  frame(0, 512, 40);
  WsShadowOnVramWrite(0x0400, 0x0ABC);
  EXPECT_EQ(world(0, 64, 32), 0x0000);
}

// Only tiles not wholly on screen are looked up: x < 0 or x + tile width > 256 (for 8x8 tiles
// that is x >= 249, the same columns a slot looks up before its first frame).
TEST_F(WsShadow, MarginLookupsAndTheirCounters) {
  ppu_->regs.bgsc[0] = 0x00;
  ppu_->regs.bgmode = 0x00;
  for (int r = 0; r < 32; r++)
    for (int c = 0; c < 32; c++)
      ppu_->vram[r * 32 + c] = static_cast<uint16_t>(0x0100 + r * 32 + c);
  // The frame captures the viewport: world columns 64..95 (map columns 0..31), rows 0..28.
  frame(0, 512, 0);
  ASSERT_TRUE(WsShadowLayerActive(0));
  EXPECT_EQ(world(0, 64, 0), 0x0100);
  EXPECT_EQ(world(0, 95, 28), 0x0100 + 28 * 32 + 31);
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 64, 29, nullptr));

  const std::vector<uint64_t> before = stats(0);
  auto delta = [&](int counter) { return stats(0)[counter] - before[counter]; };
  const uint16_t vram_entry = 0x4321;
  // On screen: the VRAM entry, nothing counted.
  EXPECT_EQ(WsShadowTile(0, 0, 5, 0, 0, vram_entry), vram_entry);
  EXPECT_EQ(WsShadowTile(0, 248, 5, 0, 0, vram_entry), vram_entry);
  // World column (249 + 512) >> 3 = 95, row 0: stored by the frame.
  EXPECT_EQ(WsShadowTile(0, 249, 5, 0, 0, vram_entry), 0x0100 + 31);
  EXPECT_EQ(delta(kWsEastHits), 1u);
  // West of the capture: a miss, passed through.
  EXPECT_EQ(WsShadowTile(0, -8, 5, 0, 0, vram_entry), vram_entry);
  EXPECT_EQ(delta(kWsWestMisses), 1u);
  EXPECT_EQ(delta(kWsWestPassThroughs), 1u);
  // With a blank tile a miss shows it instead.
  WsShadowSetBlankTile(0, 0x0077);
  EXPECT_EQ(WsShadowTile(0, -8, 5, 0, 0, vram_entry), 0x0077);
  EXPECT_EQ(delta(kWsWestBlanks), 1u);
  WsShadowSetBlankTile(0, 0x10000);  // out of range: no blank tile
  EXPECT_EQ(WsShadowTile(0, -8, 5, 0, 0, vram_entry), vram_entry);
  // A forced tile is found; the row comes from line + VOFS against the scroll.
  WsShadowForceTile(0, 63, 2, 0x0999);
  EXPECT_EQ(WsShadowTile(0, -8, 16, 0, 0, vram_entry), 0x0999);
  EXPECT_EQ(delta(kWsWestHits), 1u);
}

// The fold repeats a periodic tilemap row into the columns that lie 32 or more to the right of
// the row's first scrolled column. The smallest of 4, 8 and 16 that holds is the period.
TEST_F(WsShadow, PeriodicFoldRepeatsThePeriodOfTheRow) {
  ppu_->regs.bgsc[0] = 0x01;  // 64 wide
  auto column_address = [](int row, int col) {
    return static_cast<unsigned>(row * 32 + (col & 31) + (col >= 32 ? 0x400 : 0));
  };
  for (int col = 0; col < 64; col++) {
    ppu_->vram[column_address(0, col)] = static_cast<uint16_t>(0x0200 + col % 8);
    ppu_->vram[column_address(1, col)] = static_cast<uint16_t>(0x0300 + col % 4);
    ppu_->vram[column_address(2, col)] = static_cast<uint16_t>(0x0400 + col);
  }
  WsShadowSetPeriodicFold(0);
  WsShadowFrame(ppu_);
  ASSERT_TRUE(WsShadowLayerActive(0));
  const std::vector<uint64_t> before = stats(0);
  // Row 0, period 8: column 44 (44 from the first column 0) shows column 44 % 8 = 4, whatever
  // entry the renderer fetched there.
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, column_address(0, 44), 0x0EEE), 0x0204);
  // With HOFS = 8 (first column m = 1) column 44 is 43 on: column 1 + 43 % 8 = 4.
  EXPECT_EQ(WsShadowTile(0, -8, 0, 8, column_address(0, 44), 0x0EEE), 0x0204);
  // Less than 32 columns on: the entry stands.
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, column_address(0, 20), 0x0EEE), 0x0EEE);
  EXPECT_EQ(stats(0)[kWsWestFolds] - before[kWsWestFolds], 2u);
  // Row 1 repeats every 4 columns (and so every 8): period 4.
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, column_address(1, 39), 0x0EEE), 0x0303);
  // Row 2 has no period: passed through.
  EXPECT_EQ(WsShadowTile(0, 300, 0, 0, column_address(2, 40), 0x0EEE), 0x0EEE);
  EXPECT_EQ(stats(0)[kWsEastPassThroughs] - before[kWsEastPassThroughs], 1u);
}

TEST_F(WsShadow, PrefillFillsGapsAndForceRespectsRecentGameWrites) {
  ppu_->regs.bgsc[0] = 0x00;
  frame(0, 0, 0);
  const std::vector<uint64_t> before = stats(0);
  WsShadowPrefillTile(0, 200, 3, 0x0111);
  EXPECT_EQ(WsShadowDebugCell(0, 200, 3, nullptr), 2);
  WsShadowPrefillTile(0, 200, 3, 0x0222);  // replaces a prefilled tile
  EXPECT_EQ(world(0, 200, 3), 0x0222);
  WsShadowPrefillTile(0, 0, 0, 0x0333);  // the frame captured this one: the game's
  EXPECT_NE(world(0, 0, 0), 0x0333);
  WsShadowPrefillTile(0, 5000, 3, 0x0111);  // outside the world: counted only
  const std::vector<uint64_t> after = stats(0);
  EXPECT_EQ(after[kWsPrefills] - before[kWsPrefills], 2u);
  EXPECT_EQ(after[kWsPrefillReplacements] - before[kWsPrefillReplacements], 1u);

  // Game writes are protected for 30 frames, whatever the frame number.
  WsShadowSetRespectGameWrites(0, 30);
  struct Case {
    const char* name;
    uint32_t written, forced;
    bool kept;
  };
  const Case cases[] = {
      {"10 frames later", 1000, 1010, true},
      {"30 frames later", 1000, 1030, true},
      {"31 frames later", 1000, 1031, false},
      {"written on a frame whose low byte is 0", 256, 260, true},
      {"266 frames later, 10 in the low byte", 5, 271, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_ = c.written;
    WsShadowOnVramWrite(3, 0x0ABC);  // map column 3, row 0
    frame_ = c.forced;
    WsShadowForceTile(0, 3, 0, 0x0DEF);
    EXPECT_EQ(world(0, 3, 0), c.kept ? 0x0ABC : 0x0DEF);
  }
  WsShadowForceTile(0, 300, 1, 0x0DEF);  // never written by the game
  EXPECT_EQ(world(0, 300, 1), 0x0DEF);
  WsShadowInvalidateTile(0, 300, 1);
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 300, 1, nullptr));
}

TEST_F(WsShadow, LiveViewportScore) {
  std::vector<uint16_t> prev(32 * 32, 0), live(32 * 32, 0);
  std::vector<uint8_t> prev_solid(32 * 32, 0), live_solid(32 * 32, 0);
  // Previous viewport: 8 columns x 4 rows of distinct tiles from row 2; live: the same scene
  // one row further up (dy = 1), one column shifted world-wise.
  for (int r = 2; r < 6; r++)
    for (int c = 0; c < 8; c++) {
      prev[r * 32 + c] = static_cast<uint16_t>(0x0100 + r * 8 + c);
      prev_solid[r * 32 + c] = 1;
    }
  for (int r = 1; r < 5; r++)
    for (int c = 0; c < 7; c++) {
      live[r * 32 + c] = static_cast<uint16_t>(0x0100 + (r + 1) * 8 + (c + 1));
      live_solid[r * 32 + c] = 1;
    }
  int count = -1;
  // World columns: previous 10..17, live 11..18; overlap 11..17 (7 columns).
  const int at1 = ScoreLiveViewportDy(prev.data(), prev_solid.data(), 8, 8, 10, live.data(),
                                      live_solid.data(), 8, 8, 11, 1, &count);
  EXPECT_EQ(count, 28);
  EXPECT_EQ(at1, 56);
  const int at0 = ScoreLiveViewportDy(prev.data(), prev_solid.data(), 8, 8, 10, live.data(),
                                      live_solid.data(), 8, 8, 11, 0, &count);
  EXPECT_LT(at0, at1);
  // Three shared columns are too few.
  EXPECT_EQ(ScoreLiveViewportDy(prev.data(), prev_solid.data(), 8, 8, 10, live.data(),
                                live_solid.data(), 8, 8, 15, 1, &count),
            -1);
  EXPECT_EQ(count, 0);
  // Fewer than 16 tiles compared: no score.
  EXPECT_EQ(ScoreLiveViewportDy(prev.data(), prev_solid.data(), 8, 3, 10, live.data(),
                                live_solid.data(), 8, 3, 11, 0, &count),
            -1);
}

// Retain-history keeps the columns west of the viewport in viewport rows. A floor on map row
// 20 is on live row 20; after the camera moves 8 tiles right and one tile row down, the floor is
// on live row 19, and the kept west columns move up one row with it.
TEST_F(WsShadow, RetainHistoryFollowsAVerticalScroll) {
  ppu_->regs.bgsc[0] = 0x00;
  for (int c = 0; c < 32; c++) ppu_->vram[20 * 32 + c] = 0x0155;
  WsShadowSetRetainHistory(0, true);
  frame(0, 256, 0);  // world columns 32..63, viewport rows 0..28
  EXPECT_EQ(world(0, 32, 20), 0x0155);
  EXPECT_EQ(world(0, 32, 19), 0x0000);
  frame(0, 320, 8);  // tile column 40, one tile row down
  EXPECT_EQ(world(0, 40, 19), 0x0155);  // the live window
  EXPECT_EQ(world(0, 32, 19), 0x0155);  // a kept column, moved up with the picture
  EXPECT_EQ(world(0, 32, 20), 0x0000);
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 32, 28, nullptr));  // the row that opened stays empty
  // Retain mode takes no prefill or force calls outside its west viewport.
  WsShadowForceTile(0, 100, 1, 0x0777);
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 100, 1, nullptr));
  WsShadowForceWestViewportTile(0, 30, 1, 0x0777);
  EXPECT_EQ(world(0, 30, 1), 0x0777);
  WsShadowForceWestViewportTile(0, 40, 1, 0x0888);  // not west of the viewport
  EXPECT_NE(world(0, 40, 1), 0x0888);
  EXPECT_EQ(WsShadowPresentWorldY(0), 8);
}
