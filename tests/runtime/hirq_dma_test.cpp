// An H-IRQ handler that starts a DMA on every line (tests/roms/hirq_dma_column.s), run through
// RtlRunFrame and drawn through the game's draw hook: where in the line the transfer lands (the
// column from which the row shows its colour) and how long it holds the CPU, worked out in the
// program's comment from its instructions, the IRQ dot and the transfer's length.
#include <gtest/gtest.h>

#include <vector>

#include "rom_machine.h"
#include "support/ppu_scene.h"

namespace {

constexpr int kHandlerStart = 4 * 48 + 1;  // one clock past the IRQ dot
constexpr int kStaOffset = 136;            // the STA $420B from the handler's start
constexpr int kLatchOffset = 202;          // the LDA $2137: the STA's 30 clocks and the DMA's 36
constexpr int kDmaClocks = 12 + 8 + 8 * 2;
constexpr int kRefresh = 40;
constexpr int kRefreshPeriod = 1364;
constexpr uint32_t kHposTable = 0x0400;

// The colour line v sends, as the stream in the program lays it out.
uint32_t line_colour(int v) {
  return PpuScene::rgb(v & 31, (v >> 3) & 31, 31 - (v & 31));
}

// The DRAM-refresh phase at the first instruction of each line's IRQ handler, -1 where the
// handler did not start.
std::vector<int64_t>* s_phase = nullptr;
uint16_t s_handler = 0;

void note_handler_start(uint32_t pc24, uint8_t, uint8_t) {
  if (static_cast<uint16_t>(pc24) != s_handler || g_snes->h != kHandlerStart) return;
  uint64_t phase = 0;
  snes_refresh_state_get(&phase, nullptr);
  (*s_phase)[g_snes->v] = static_cast<int64_t>(phase);
}

std::vector<int64_t> run_frame_noting_handlers(RomMachine& m) {
  std::vector<int64_t> phase(262, -1);
  s_phase = &phase;
  s_handler = static_cast<uint16_t>(g_rom[0x7FEE] | g_rom[0x7FEF] << 8);
  m.run_watched(note_handler_start);
  s_phase = nullptr;
  return phase;
}

// A refresh is charged once the time run since the last one reaches a line's worth: 40 more
// clocks for what follows in the handler when that happened within its first `offset` clocks.
int refresh_within(int64_t phase, int offset) {
  return phase + offset >= kRefreshPeriod ? kRefresh : 0;
}

}  // namespace

TEST(HirqDmaColumn, EachRowTakesItsColourFromTheColumnWhereTheTransferLanded) {
  RomMachine m("hirq_dma_column.sfc");
  m.run(8);
  ASSERT_EQ(RomMachine::wram16(0x14), 0x5146) << "the program did not start";
  const std::vector<int64_t> phase = run_frame_noting_handlers(m);
  for (uint32_t flags : {0u, kPpuRenderLayered}) {
    SCOPED_TRACE(flags);
    std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEF);
    PpuBeginDrawing(m.snes->ppu, pixels.data(), 256 * 4, flags);
    m.info.draw_ppu_frame();
    for (int v = 1; v <= 224; v++) {
      SCOPED_TRACE(v);
      ASSERT_GE(phase[v], 0) << "the line's IRQ handler did not start at its dot";
      const int landed = kHandlerStart + kStaOffset + kDmaClocks +
                         refresh_within(phase[v], kStaOffset);
      const int column = (landed + 3) / 4;
      ASSERT_TRUE(column == 92 || column == 102) << column;
      const uint32_t* row = &pixels[(v - 1) * 256];
      EXPECT_EQ(row[0], line_colour(v - 1));
      EXPECT_EQ(row[column - 1], line_colour(v - 1));
      EXPECT_EQ(row[column], line_colour(v));
      EXPECT_EQ(row[255], line_colour(v));
    }
  }
}

TEST(HirqDmaColumn, TheCpuRunsAgainOnceTheTransferIsDone) {
  RomMachine m("hirq_dma_column.sfc");
  m.run(8);
  const std::vector<int64_t> phase = run_frame_noting_handlers(m);
  int with_refresh = 0;
  for (int v = 0; v < 262; v++) {
    SCOPED_TRACE(v);
    ASSERT_GE(phase[v], 0) << "the line's IRQ handler did not start at its dot";
    const int extra = refresh_within(phase[v], kLatchOffset);
    with_refresh += extra != 0;
    EXPECT_EQ(RomMachine::wram16(kHposTable + 2 * v), (kHandlerStart + kLatchOffset + extra) / 4);
  }
  // The handler runs 300-odd clocks a line, so some lines have the refresh and most do not.
  EXPECT_GT(with_refresh, 0);
  EXPECT_LT(with_refresh, 262 / 2);
}

