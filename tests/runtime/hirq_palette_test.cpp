// A program that rewrites the palette from an H-IRQ on every line (tests/roms/hirq_palette.s),
// run through RtlRunFrame and drawn through the game's draw hook: the picture is the one that
// tests/golden/make_golden.py works out from the program and the console's line timing. Along
// the way: the IRQ comes on every line at its dot, out of WAI, and the handler's DMA holds the
// CPU for its length and ends in the line's horizontal blank.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rom_machine.h"
#include "support/ppu_scene.h"

namespace {

constexpr uint32_t kIrqDot = 170 * 4;
// The IRQ's entry before the handler's first instruction: two internal cycles, four pushes to
// WRAM and the vector's two ROM bytes.
constexpr uint32_t kEntryClocks = 2 * 6 + 4 * 8 + 2 * 8;

std::vector<uint32_t> draw_frame(RomMachine& m, uint32_t render_flags) {
  std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEF);
  PpuBeginDrawing(m.snes->ppu, pixels.data(), 256 * 4, render_flags);
  m.info.draw_ppu_frame();
  return pixels;
}

uint16_t rom_word(uint16_t address) {
  return static_cast<uint16_t>(g_rom[address & 0x7FFF] | g_rom[(address + 1) & 0x7FFF] << 8);
}

// Every instruction of one frame as the bridge starts it: where the beam and the clock stand.
struct Step {
  uint16_t pc;
  uint8_t op;
  uint16_t operand;
  uint16_t v, h;
  uint64_t clock;
  uint64_t refresh_phase;
};
std::vector<Step>* s_steps = nullptr;

void note_step(uint32_t pc24, uint8_t, uint8_t) {
  const uint16_t pc = static_cast<uint16_t>(pc24);
  uint64_t phase = 0;
  snes_refresh_state_get(&phase, nullptr);
  s_steps->push_back({pc, g_rom[pc & 0x7FFF], rom_word(static_cast<uint16_t>(pc + 1)), g_snes->v,
                      g_snes->h, g_cpu.master_clock, phase});
}

std::vector<Step> steps_of_one_frame(RomMachine& m) {
  std::vector<Step> steps;
  s_steps = &steps;
  m.run_watched(note_step);
  s_steps = nullptr;
  return steps;
}

}  // namespace

TEST(HirqPalette, EachTileRowShowsTheColoursItsFirstLineWrote) {
  RomMachine m("hirq_palette.sfc");
  m.run(8);
  for (uint32_t flags : {0u, kPpuRenderLayered}) {
    SCOPED_TRACE(flags);
    uint16_t palette[256];
    memcpy(palette, m.snes->ppu->cgram, sizeof palette);
    const std::string differences =
        compare_with_golden(draw_frame(m, flags), "hirq_palette_rows.ppm");
    EXPECT_TRUE(differences.empty()) << differences;
    EXPECT_EQ(memcmp(palette, m.snes->ppu->cgram, sizeof palette), 0)
        << "the draw leaves the palette as the guest wrote it";
  }
  m.run(1);
  const std::string differences =
      compare_with_golden(draw_frame(m, kPpuRenderLayered), "hirq_palette_rows.ppm");
  EXPECT_TRUE(differences.empty()) << "the next frame is the same\n" << differences;
}

// The NMI's 256-byte transfer holds the CPU past line 225's IRQ dot, so that IRQ is taken once,
// late, on line 226 (TIMEUP was still set when the dot came again). Every other line's IRQ
// wakes the CPU from WAI one clock past its dot, and the entry's 60 clocks later the handler
// starts.
TEST(HirqPalette, TheIrqComesOnEveryLineAtItsDotOutOfWai) {
  RomMachine m("hirq_palette.sfc");
  m.run(8);
  const uint16_t handler = rom_word(0xFFEE);
  const uint32_t missed = m.snes->missed_irqs;
  const std::vector<Step> steps = steps_of_one_frame(m);
  std::vector<int> entries(262, 0);
  for (size_t i = 1; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.pc != handler) continue;
    entries[s.v]++;
    if (s.v == 226) continue;
    EXPECT_EQ(s.h, kIrqDot + 1 + kEntryClocks) << "line " << s.v;
    EXPECT_EQ(steps[i - 1].op, 0xCB) << "line " << s.v << ": the CPU waited in WAI";
  }
  for (int v = 0; v < 262; ++v) EXPECT_EQ(entries[v], v == 225 ? 0 : 1) << "line " << v;
  EXPECT_EQ(m.snes->missed_irqs, missed);
}

// sta $420B: three slow-ROM fetches and the I/O write (30 master clocks), then the transfer's
// 12 + 8 + 8 x 32 = 276, plus the DRAM refresh that falls into that time. The transfer ends, and
// its colours land, in the horizontal blank of the IRQ's line; the CPU runs again at its end or,
// after a refresh, at the next line's start.
TEST(HirqPalette, TheHandlersDmaHoldsTheCpuForItsLength) {
  RomMachine m("hirq_palette.sfc");
  m.run(8);
  const uint16_t handler = rom_word(0xFFEE);
  const std::vector<Step> steps = steps_of_one_frame(m);
  std::vector<int> transfers(262, 0);
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.pc < handler || s.op != 0x8D || s.operand != 0x420B) continue;
    SCOPED_TRACE(s.v);
    transfers[s.v]++;
    const uint64_t busy = 30 + 276;
    const uint64_t refresh = 40 * ((s.refresh_phase + busy) / 1364);
    EXPECT_EQ(steps[i + 1].clock - s.clock, busy + refresh);
    EXPECT_GE(s.h + 276u, 1024u);
    EXPECT_LT(s.h + 276u, 1364u);
  }
  for (int v = 0; v < 262; ++v) EXPECT_EQ(transfers[v], v < 216 ? 1 : 0) << "line " << v;
}
