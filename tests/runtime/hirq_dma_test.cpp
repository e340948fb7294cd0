// H-IRQ handlers that start a DMA on every line (tests/roms/hirq_dma_column.s and
// hirq_dma_long.s), run through RtlRunFrame and drawn through the game's draw hook: where in the
// line the transfer lands (the column from which the row shows its colour) and how long it holds
// the CPU, worked out in the programs' comments from their instructions, the IRQ dot and the
// transfer's length, also for a transfer that lasts past the next line's IRQ dot.
#include <gtest/gtest.h>

#include <vector>

#include "rom_machine.h"
#include "support/ppu_scene.h"

namespace {

// One clock past the IRQ dot, as the CPU leaves WAI, and the entry's 60: two internal cycles,
// four pushes to WRAM and the vector's two ROM bytes.
constexpr int kHandlerStart = 4 * 48 + 1 + 2 * 6 + 4 * 8 + 2 * 8;
constexpr int kStaOffset = 136;            // the STA $420B from the handler's start
constexpr int kLatchOffset = 202;          // the LDA $2137: the STA's 30 clocks and the DMA's 36
constexpr int kLatchRead = 24;             // its three fetches before the read, which latches
constexpr int kDmaClocks = 12 + 8 + 8 * 2;
constexpr int kRefresh = 40;
constexpr int kRefreshPeriod = 1364;
constexpr uint32_t kHposTable = 0x0400;

// The colour line v sends, as the stream in the program lays it out.
uint32_t line_colour(int v) {
  return PpuScene::rgb(v & 31, (v >> 3) & 31, 31 - (v & 31));
}

// The DRAM-refresh phase at the first instruction of each line's IRQ handler, -1 where the
// handler did not start. A refresh that the entry's clocks brought due is charged before that
// instruction runs, with the CPU's clock 40 ahead of the beam: the phase then counts the line
// it began, so that the refresh comes within any offset.
std::vector<int64_t>* s_phase = nullptr;
uint16_t s_handler = 0;

void note_handler_start(uint32_t pc24, uint8_t, uint8_t) {
  if (static_cast<uint16_t>(pc24) != s_handler || g_snes->h != kHandlerStart) return;
  uint64_t phase = 0;
  snes_refresh_state_get(&phase, nullptr);
  const bool charged = g_cpu.master_clock - g_snes->master_clock == kRefresh;
  (*s_phase)[g_snes->v] = static_cast<int64_t>(phase) + (charged ? kRefreshPeriod : 0);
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
      ASSERT_TRUE(column == 107 || column == 117) << column;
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
    // Line 225's IRQ comes while the NMI handler, entered at the line's start, runs its RTI: it
    // is taken after that, not at its dot.
    if (v == 225) continue;
    SCOPED_TRACE(v);
    ASSERT_GE(phase[v], 0) << "the line's IRQ handler did not start at its dot";
    const int extra = refresh_within(phase[v], kLatchOffset);
    with_refresh += extra != 0;
    EXPECT_EQ(RomMachine::wram16(kHposTable + 2 * v),
              (kHandlerStart + kLatchOffset + kLatchRead + extra) / 4);
  }
  // The handler runs 300-odd clocks a line, so some lines have the refresh and most do not.
  EXPECT_GT(with_refresh, 0);
  EXPECT_LT(with_refresh, 262 / 2);
}

namespace {

constexpr int kLongDmaClocks = 12 + (8 + 8 * 2) + (8 + 8 * 216);
constexpr int kClocksPerLine = 1364;

// Every STA $420B of one frame as the bridge starts it: the beam position of the CPU's clock
// (the beam may not have been brought up to it yet), and the clock at the next instruction.
struct DmaStart {
  int v, h;
  uint64_t clock, phase, next_clock;
};
std::vector<DmaStart>* s_starts = nullptr;
bool s_next_pending = false;

void note_dma_start(uint32_t pc24, uint8_t, uint8_t) {
  const uint16_t pc = static_cast<uint16_t>(pc24);
  if (s_next_pending) {
    s_starts->back().next_clock = g_cpu.master_clock;
    s_next_pending = false;
  }
  if (g_rom[pc & 0x7FFF] != 0x8D || g_rom[(pc + 1) & 0x7FFF] != 0x0B ||
      g_rom[(pc + 2) & 0x7FFF] != 0x42)
    return;
  uint64_t phase = 0;
  snes_refresh_state_get(&phase, nullptr);
  const int ahead = static_cast<int>(g_cpu.master_clock - g_snes->master_clock);
  const int h = g_snes->h + ahead;
  const int v = (g_snes->v + h / kClocksPerLine) % 262;
  s_starts->push_back({v, h % kClocksPerLine, g_cpu.master_clock, phase, 0});
  s_next_pending = true;
}

}  // namespace

// The transfer outlasts the gap to the next line's IRQ dot: that IRQ comes while the CPU is
// held, and the colour still lands where the transfer's time ends.
TEST(HirqDmaLong, TheColourLandsWhereTheTransferEndsAcrossTheNextIrq) {
  RomMachine m("hirq_dma_long.sfc");
  m.run(8);
  ASSERT_EQ(RomMachine::wram16(0x14), 0x5146) << "the program did not start";
  std::vector<DmaStart> starts;
  s_starts = &starts;
  m.run_watched(note_dma_start);
  s_starts = nullptr;
  ASSERT_GT(starts.size(), 100u);

  // Columns at which each visible line's row changes colour: where a transfer landed while the
  // line was shown. The field starts at line 225.
  std::vector<std::vector<int>> changes(225);
  for (const DmaStart& s : starts) {
    SCOPED_TRACE(testing::Message() << "line " << s.v << " H " << s.h);
    if (s.next_clock) {
      const uint64_t busy = 30 + kLongDmaClocks;
      EXPECT_EQ(s.next_clock - s.clock, busy + 40 * ((s.phase + busy) / kClocksPerLine))
          << "the CPU waits for the whole transfer";
    }
    const int field_line = (s.v >= 225 ? s.v - 225 : s.v + 37);
    const int landed = field_line * kClocksPerLine + s.h + kLongDmaClocks;
    const int line = (landed / kClocksPerLine + 225) % 262;
    const int h = landed % kClocksPerLine;
    if (landed / kClocksPerLine < 262 && line >= 1 && line <= 224 && h < 1024)
      changes[line].push_back((h + 3) / 4);
  }
  std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEF);
  PpuBeginDrawing(m.snes->ppu, pixels.data(), 256 * 4, kPpuRenderLayered);
  m.info.draw_ppu_frame();
  int rows_with_landings = 0;
  for (int line = 1; line <= 224; line++) {
    SCOPED_TRACE(line);
    std::vector<int> got;
    const uint32_t* row = &pixels[(line - 1) * 256];
    for (int x = 1; x < 256; x++)
      if (row[x] != row[x - 1]) got.push_back(x);
    EXPECT_EQ(got, changes[line]);
    rows_with_landings += !changes[line].empty();
  }
  EXPECT_GT(rows_with_landings, 50);
}
