// An assembled SA-1 program (tests/roms/sa1_duo.s) with code for both processors, run the way the
// host runs a game: the S-CPU starts the SA-1, the SA-1 leaves the results of its arithmetic
// unit, bit reader, DMA and character conversion, and the two trade IRQs and messages; then the
// whole machine goes through a save state and resumes identically.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/rom_machine.h"
#include "runtime/savestate.h"
#include "snes/coprocessors/sa1.h"

namespace {

uint32_t iram_word(const Sa1* s, uint32_t at) { return s->iram[at] | s->iram[at + 1] << 8; }

}  // namespace

TEST(Sa1Rom, BothProcessorsRunAndTalk) {
  RomMachine m("sa1_duo.sfc");
  ASSERT_EQ(m.snes->cart->type, kCartSa1);
  Sa1* s = m.snes->cart->sa1;
  ASSERT_NE(s, nullptr);
  m.run(8);  // the S-CPU's start-up (clearing WRAM) takes two frames before it starts the SA-1
  ASSERT_EQ(RomMachine::wram16(0x14), 0x5146);

  // Arithmetic: -7 x 3, -7 / 2, the cumulative sum 15 - 100 with its overflow.
  EXPECT_EQ(iram_word(s, 0x200) | iram_word(s, 0x202) << 16, 0xFFFFFFEBu);
  EXPECT_EQ(iram_word(s, 0x204), 0xFFFCu);
  EXPECT_EQ(iram_word(s, 0x206), 1u);
  EXPECT_EQ(iram_word(s, 0x208) | iram_word(s, 0x20A) << 16, 0xFFFFFFABu);
  EXPECT_EQ(s->iram[0x20C], 0xFF);
  EXPECT_EQ(s->iram[0x20D], 0x80);
  // Bit reader: fixed mode, then auto-increment.
  const std::vector<uint8_t> bits(s->iram + 0x210, s->iram + 0x219);
  EXPECT_EQ(bits, (std::vector<uint8_t>{0x12, 0x34, 0x41, 0x63, 0x56, 0x34, 0x34, 0x56, 0x56}));
  // DMA ROM -> I-RAM with the DMA flag, then I-RAM -> BW-RAM.
  const std::vector<uint8_t> kData = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                      0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
  EXPECT_EQ(std::vector<uint8_t>(s->iram + 0x300, s->iram + 0x310), kData);
  EXPECT_EQ(s->iram[0x220], 0x20);
  EXPECT_EQ(std::vector<uint8_t>(m.snes->cart->sram + 0x1000, m.snes->cart->sram + 0x1010), kData);
  // Type-2 conversion: pixels 0,1,2,3,... and 3,3,3,3,0,0,0,0.
  EXPECT_EQ(std::vector<uint8_t>(s->iram + 0x400, s->iram + 0x404),
            (std::vector<uint8_t>{0x55, 0x33, 0xF0, 0xF0}));

  // The first exchange: message 5 to the S-CPU, its answer 6; then one timer IRQ a frame, each
  // relayed as message 7 and answered with 8.
  const uint32_t timer_irqs = s->iram[0x240];
  EXPECT_GE(timer_irqs, 5u);
  EXPECT_LE(timer_irqs, 6u);
  EXPECT_EQ(uint32_t(RomMachine::wram16(0x12)), 1 + timer_irqs);
  EXPECT_EQ(g_ram[0x20], 7);
  EXPECT_EQ(s->iram[0x230], 8);
  EXPECT_EQ(uint32_t(s->iram[0x231]), 1 + timer_irqs);
  // The SA-1 kept looping in between, far more often than the S-CPU could count.
  const uint32_t loops = iram_word(s, 0x250);
  m.run(1);
  EXPECT_NE(iram_word(s, 0x250), loops);
  EXPECT_EQ(uint32_t(s->iram[0x240]), timer_irqs + 1);
  EXPECT_FALSE(sa1_cpu_irq_pending(s));
}

// A save state taken between frames, mid-line for the SA-1, resumes with the same SA-1 state and
// the same guest memory, frame for frame.
TEST(Sa1Rom, SaveStateResumesTheSameFrames) {
  RomMachine m("sa1_duo.sfc");
  m.run(4);
  std::vector<uint8_t> state(8u << 20);
  const uint64_t size = RtlSaveSnapshotToMemory(state.data(), state.size());
  ASSERT_GT(size, 0u);
  state.resize(size);
  Sa1* s = m.snes->cart->sa1;
  const uint32_t h = s->h_counter;
  const uint64_t clock = g_cpu.master_clock, sa1_clock = s->master_clock;
  const uint32_t resume_pc = snes_beam_frame_driver_resume_pc();
  const uint64_t saved_instructions = s->instructions;
  const Sa1Registers saved_regs = s->regs;
  const bool wai_halted = snes_beam_frame_driver_wai_halted();
  m.run(2);
  const uint32_t wram = RomMachine::wram_crc();
  const std::vector<uint8_t> iram(s->iram, s->iram + kSa1IramSize);
  const Sa1Registers regs = s->regs;
  const uint64_t instructions = s->instructions;

  ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), state.size()));
  // The CPU's clock and the frame driver's place belong to the runtime's execution state, which
  // this test game record does not carry; put them back as that state would.
  g_cpu.master_clock = g_cpu.step_start = clock;
  m.snes->master_clock = clock;
  snes_beam_frame_driver_restore(resume_pc, wai_halted);
  EXPECT_EQ(s->h_counter, h);
  EXPECT_EQ(s->master_clock, sa1_clock);
  EXPECT_EQ(s->instructions, saved_instructions);
  EXPECT_EQ(memcmp(&s->regs, &saved_regs, sizeof saved_regs), 0);
  m.run(2);
  EXPECT_EQ(RomMachine::wram_crc(), wram);
  // The same exchanges and results; only the busy loop's counter ($0250) may differ by the odd
  // pass, as the S-CPU's bus timing around the load is not part of the SA-1's block.
  std::vector<uint8_t> now(s->iram, s->iram + kSa1IramSize);
  std::vector<uint8_t> then = iram;
  now[0x250] = now[0x251] = then[0x250] = then[0x251] = 0;
  EXPECT_EQ(now, then);
  EXPECT_EQ(s->regs.sa1_timer_flag, regs.sa1_timer_flag);
  EXPECT_NEAR(double(s->instructions), double(instructions), 16.0);
}
