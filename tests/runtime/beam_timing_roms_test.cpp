// The interrupt, DMA and HDMA timing programs of tests/roms (nmi_enable, irq_enable,
// irq_timeup_dot, counter_latch_dot, nmi_rdnmi_dot, irq_unmask, interrupt_write_dot,
// irq_dma_hold, irq_last_cycle, cpu_stop, hdma_midframe, dma_hblank_vram), each run through
// RtlRunFrame as the host runs a game. Each program leaves what it saw in WRAM; the expected
// values are worked out in the program's opening comment (where this machine's answer is not the
// console's, both are given).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rom_machine.h"
#include "runtime/savestate.h"

namespace {

// Runs frames until the program's done byte holds $A5, at most `limit` frames.
bool run_until_done(RomMachine& m, uint32_t done_address, int limit) {
  for (int i = 0; i < limit; ++i) {
    m.run(1);
    if (g_ram[done_address] == 0xA5) return true;
  }
  return false;
}

}  // namespace

// HITS, SEEN and CHECK of each case: the NMIs it took, MARK when the NMI came, and HITS once
// the program moved on.
TEST(NmiEnable, AnEnableWhileTheVblankFlagIsUpRaisesTheNmiAfterOneInstruction) {
  RomMachine m("nmi_enable.sfc");
  ASSERT_TRUE(run_until_done(m, 0x4A, 12));
  struct Case {
    const char* name;
    int index;
    uint8_t hits;
    uint8_t seen;  // 0: the case has no write that raises the NMI
  };
  static const Case kCases[] = {
      {"0 -> 1 with the flag up", 1, 1, 1},
      {"1 -> 1", 2, 0, 0},
      {"0 -> 1 again, the flag still up", 3, 1, 1},
      {"0 -> 1 after RDNMI was read", 4, 0, 0},
      {"the next vblank start", 5, 1, 0},
      {"0 -> 1 outside vblank", 6, 0, 0},
      {"the vblank after that", 7, 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(g_ram[0x30 + c.index], c.hits) << "NMIs taken";
    EXPECT_EQ(g_ram[0x40 + c.index], c.hits) << "NMIs taken before the program moved on";
    if (c.seen) {
      EXPECT_EQ(g_ram[0x38 + c.index], c.seen) << "instructions finished after the write";
    }
  }
  EXPECT_EQ(g_ram[0x48], 0x82) << "RDNMI with the flag up";
  EXPECT_EQ(g_ram[0x49], 0x02) << "RDNMI once the read cleared it";
}

namespace {

struct IrqLogEntry {
  int irq_case;
  int v;
  int dot;
};

std::vector<IrqLogEntry> irq_log(uint16_t log, uint16_t count_address) {
  std::vector<IrqLogEntry> entries;
  const uint16_t bytes = RomMachine::wram16(count_address);
  for (uint16_t i = 0; i + 4 <= bytes; i += 4) {
    const uint8_t* e = &g_ram[log + i];
    entries.push_back({e[0], e[1], e[2] | (e[3] << 8)});
  }
  return entries;
}

}  // namespace

// Where each IRQ came (its case, line and dot, latched in the handler a few instructions after
// it was taken) and how many had come when the program moved past each case.
TEST(IrqEnable, AWriteThatMakesTheTimerConditionTrueRaisesTheIrqAtOnce) {
  RomMachine m("irq_enable.sfc");
  ASSERT_TRUE(run_until_done(m, 0x38, 12));
  const std::vector<IrqLogEntry> log = irq_log(0x0100, 0x26);
  ASSERT_EQ(log.size(), 7u);
  struct Expected {
    const char* name;
    int irq_case;
    int v;  // -1: the line case 5 happened to start on; -2: the line after the next
    int dot;
  };
  const int v5 = log[3].v;
  static const Expected kExpected[] = {
      {"VTIME moved onto the current line", 1, 50, -1},
      {"the V-IRQ enabled on its line", 2, 60, -1},
      {"VTIME moved to a line to come", 3, 70, 0},
      {"the H-IRQ at dot 10", 5, -1, 10},
      {"HTIME moved to a later dot of the line", 5, -1, 280},
      {"HTIME moved to a dot passed: the next line", 5, -2, 10},
      {"VTIME moved onto the line of a dot to come", 6, 130, 250},
  };
  size_t next = 0;
  for (const Expected& x : kExpected) {
    SCOPED_TRACE(x.name);
    ASSERT_LT(next, log.size());
    const IrqLogEntry& e = log[next++];
    EXPECT_EQ(e.irq_case, x.irq_case);
    const int v = x.v >= 0 ? x.v : x.v == -1 ? v5 : v5 + 2;
    EXPECT_EQ(e.v, v);
    if (x.dot >= 0) {
      // The handler latches the counters some 45 dots past the IRQ's dot: the entry's 15, 26
      // more to its LDA $2137's read, and the rest of the instruction the IRQ came in.
      EXPECT_GE(e.dot, x.dot + 40);
      EXPECT_LT(e.dot, x.dot + 60);
    }
  }
  // Cases 4 and 7 raise nothing; cases 1 and 2 raise theirs before the program moves on.
  static const uint8_t kCheck[8] = {0, 1, 2, 3, 3, 6, 7, 7};
  for (int i = 1; i < 8; ++i) EXPECT_EQ(g_ram[0x30 + i], kCheck[i]) << "case " << i;
}

// r0-r3 of each sample: TIMEUP read at H 295, 325, 355 and about 400 of a line whose flag rises
// at H 4D (the program's table), after the flag of the WAI's wake-up at H 241.
TEST(IrqTimeupDot, ATimeupReadSeesTheFlagFromItsOwnBusCycleOnAndClearsIt) {
  RomMachine m("irq_timeup_dot.sfc");
  ASSERT_TRUE(run_until_done(m, 0x42, 12));
  struct Sample {
    const char* name;
    uint8_t r[4];
  };
  static const Sample kSamples[] = {
      {"rises in r0's instruction before its read", {0x80, 0x00, 0x00, 0x00}},
      {"rises in r1's instruction before its read", {0x80, 0x80, 0x00, 0x00}},
      {"rises in r2's instruction before its read", {0x80, 0x00, 0x80, 0x00}},
      {"rises after r2", {0x80, 0x00, 0x00, 0x80}},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(kSamples[i].name);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(g_ram[0x30 + 4 * r + i], kSamples[i].r[r]) << "r" << r;
  }
  EXPECT_EQ(g_ram[0x40], 0x80) << "the flag stays up until it is read";
  EXPECT_EQ(g_ram[0x41], 0x00) << "turning both timer enables off clears it";
}

// The latched H of each sample (a word at LATCH) and the two HVBJOY answers: each from the
// access's own bus cycle, not from its instruction's start (H 60, $00 and $40 there).
TEST(CounterLatchDot, TheLatchAndHvbjoyTakeTheBeamAtTheAccesssOwnBusCycle) {
  RomMachine m("counter_latch_dot.sfc");
  ASSERT_TRUE(run_until_done(m, 0x2A, 12));
  struct Sample {
    const char* name;
    int h;
  };
  static const Sample kSamples[] = {
      {"LDA $2137, read at H 265", 66},
      {"LDA $002137, read at H 273", 68},
      {"LDA $2136 with A 16-bit, $2137 read at H 271", 67},
      {"STA $4201 turning bit 7 off, written at H 265", 66},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(kSamples[i].name);
    EXPECT_EQ(g_ram[0x20 + 2 * i] | (g_ram[0x21 + 2 * i] << 8), kSamples[i].h);
  }
  EXPECT_EQ(g_ram[0x28], 0x40) << "read at H 1025: the horizontal blank";
  EXPECT_EQ(g_ram[0x29], 0x80) << "read at H 5 of line 225: the vertical blank";
}

// r1-r4 of each sample: RDNMI read at W+54, W+84, W+114 and in vblank, W one master clock past
// the program's dot on line 224, with the flag rising at H 0 of line 225 (1364 on line 224's
// count).
TEST(NmiRdnmiDot, AnRdnmiReadSeesTheFlagFromItsOwnBusCycleOnAndClearsIt) {
  RomMachine m("nmi_rdnmi_dot.sfc");
  ASSERT_TRUE(run_until_done(m, 0x41, 12));
  struct Sample {
    const char* name;
    uint8_t r[4];
  };
  static const Sample kSamples[] = {
      {"all reads before the rise", {0x02, 0x02, 0x02, 0x82}},
      {"rises in r2's instruction before its read", {0x02, 0x82, 0x02, 0x02}},
      {"rises in r1's instruction before its read", {0x82, 0x02, 0x02, 0x02}},
      {"rises before r1's instruction", {0x82, 0x02, 0x02, 0x02}},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(kSamples[i].name);
    for (int r = 0; r < 4; ++r)
      EXPECT_EQ(g_ram[0x30 + 4 * r + i], kSamples[i].r[r]) << "r" << r + 1;
  }
  EXPECT_EQ(g_ram[0x40], 0x02) << "unread in vblank, the flag is down after the frame wraps";
}

// MARK of each case: the A the handler interrupted, which tells after which instruction the
// pending IRQ was taken.
TEST(IrqUnmask, AnIrqUnmaskedInAnInstructionsLastCycleWaitsForTheNextInstruction) {
  RomMachine m("irq_unmask.sfc");
  ASSERT_TRUE(run_until_done(m, 0x38, 12));
  struct Case {
    const char* name;
    uint8_t mark;
  };
  static const Case kCases[] = {
      {"CLI", 2},
      {"REP #$04", 2},
      {"PLP pulling I clear", 2},
      {"RTI pulling I clear: taken right after it", 1},
      {"CLI before an RTI pulling I set lets nothing in; a later CLI waits an instruction", 4},
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(kCases[i].name);
    EXPECT_EQ(g_ram[0x31 + i], kCases[i].mark);
  }
}

// NMIS of each case: the NMIs taken between an NMITIMEN write on line 261 and line 10 of the next
// frame; PASSED: TIMEUP after an HTIME write that moved the position behind the beam.
TEST(InterruptWriteDot, WritesToTheInterruptRegistersActAtTheirOwnBusCycle) {
  RomMachine m("interrupt_write_dot.sfc");
  ASSERT_TRUE(run_until_done(m, 0x35, 20));
  struct Case {
    const char* name;
    uint8_t nmis;
  };
  static const Case kCases[] = {
      {"written well before the wrap", 1},
      {"written in the last cycles before the wrap", 1},
      {"begun before the wrap, written after it", 0},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kCases[i].name);
    EXPECT_EQ(g_ram[0x30 + i], kCases[i].nmis);
  }
  EXPECT_EQ(g_ram[0x34], 0x00) << "HTIME written after the beam passed the new dot";
}

// MARK: the A the handler interrupted; the program loads $20 right after the write that starts
// the transfer the IRQ rises in, and had $10 before it.
TEST(IrqDmaHold, AnIrqRaisedDuringAGeneralDmaWaitsForTheInstructionAfterTheWrite) {
  RomMachine m("irq_dma_hold.sfc");
  ASSERT_TRUE(run_until_done(m, 0x31, 12));
  EXPECT_EQ(g_ram[0x30], 0x20);
  EXPECT_EQ(g_ram[0x10000], 0x78) << "the transfer ran: $7F:0000 holds the SEI at $00:8000";
}

// The handlers' counts when the program stopped stay as they were while frames go on, and so
// after a save state taken in the stop is loaded over a machine that had left it.
TEST(CpuStop, StpHoldsTheProcessorThroughNmisIrqsAndASaveState) {
  RomMachine m("cpu_stop.sfc");
  ASSERT_TRUE(run_until_done(m, 0x32, 12));
  const uint8_t nmis = g_ram[0x30], irqs = g_ram[0x31];
  ASSERT_GE(nmis, 2);
  ASSERT_GE(irqs, 2);
  EXPECT_TRUE(snes_beam_frame_driver_stopped());
  auto expect_still_stopped = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(g_ram[0x30], nmis) << "no NMI was taken";
    EXPECT_EQ(g_ram[0x31], irqs) << "no IRQ was taken";
    EXPECT_EQ(g_ram[0x33], 0) << "the instruction after STP did not run";
  };
  m.run(4);
  expect_still_stopped("frames later");

  std::vector<uint8_t> state(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_EQ(RtlSaveSnapshotToMemory(state.data(), state.size()), state.size());
  snes_beam_frame_driver_restore(snes_beam_frame_driver_resume_pc(), false, false);
  m.run(1);
  ASSERT_EQ(g_ram[0x33], 0xEE) << "released, the program goes on after STP";
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), state.size())) << RtlStateLoadError();
  EXPECT_TRUE(snes_beam_frame_driver_stopped());
  m.run(4);
  expect_still_stopped("after the load");
}

// The bytes channel 0 wrote into WRAM while the frame was drawn: one a line that transferred,
// the table's bytes in order from the first.
TEST(HdmaMidframe, AChannelEnabledMidFrameLoadsItsTableAtTheNextLineAndTransfersFromTheLineAfter) {
  RomMachine m("hdma_midframe.sfc");
  std::vector<uint32_t> pixels(256 * 224);
  for (int frame = 0; frame < 7; ++frame) {
    SCOPED_TRACE(frame);
    m.run(1);
    if (frame < 3) continue;  // the program's first frames start it
    PpuBeginDrawing(m.snes->ppu, pixels.data(), 256 * 4, 0);
    m.info.draw_ppu_frame();
    int written = 0;
    while (written < 256 && g_ram[0x2000 + written] != 0) {
      EXPECT_EQ(g_ram[0x2000 + written], written + 1);
      ++written;
    }
    EXPECT_EQ(written, 123) << "lines 102-224 transfer";
  }
}

// VRAM after the 32 transfers, and the frame they were made in as drawn: forced blank was on
// only inside horizontal blanks, so no line shows it.
TEST(DmaHblankVram, TransfersMadeInTheHorizontalBlankLandInVram) {
  RomMachine m("dma_hblank_vram.sfc");
  ASSERT_TRUE(run_until_done(m, 0x24, 12));
  const uint16_t* vram = m.snes->ppu->vram;
  for (int w = 0; w < 0x80; ++w) {
    const uint16_t expected = uint16_t((2 * w) | (2 * w + 1) << 8);
    EXPECT_EQ(vram[0x1000 + w], expected) << "word $" << std::hex << 0x1000 + w;
  }
  EXPECT_EQ(vram[0x0FFF], 0) << "nothing before the transfers";
  EXPECT_EQ(vram[0x1080], 0) << "nothing after them";
  std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEF);
  PpuBeginDrawing(m.snes->ppu, pixels.data(), 256 * 4, 0);
  m.info.draw_ppu_frame();
  for (int row = 0; row < 224; ++row) {
    EXPECT_NE(pixels[row * 256 + 128] & 0xFFFFFF, 0u) << "row " << row << " is blank";
  }
}

// MARK of each case: the A the handler interrupted, which tells after which load the interrupt
// was taken; HDOT: the dot at which the IRQ handler's first write latched the counters. The
// console's own answers differ in one case: it takes case 1's IRQ, which rises in the load's
// last cycle, after the next load (MARK 3, HDOT 278).
TEST(IrqLastCycle, ABeamIrqIsTakenAfterTheInstructionItsDotFellInAndAWrittenOneAfterTheNext) {
  RomMachine m("irq_last_cycle.sfc");
  ASSERT_TRUE(run_until_done(m, 0x38, 12));
  struct Case {
    const char* name;
    uint8_t mark;
    int hdot;  // -1: not latched
  };
  static const Case kCases[] = {
      {"the beam's IRQ in the first cycle of the load of 2", 2, 268},
      {"the beam's IRQ in the last cycle of the load of 2", 2, 268},
      {"the NMI an NMITIMEN write raises in its last cycle, after LDA #5", 6, -1},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kCases[i].name);
    EXPECT_EQ(g_ram[0x30 + i], kCases[i].mark);
    if (kCases[i].hdot >= 0) {
      EXPECT_EQ(g_ram[0x34 + 2 * i] | (g_ram[0x35 + 2 * i] << 8), kCases[i].hdot);
    }
  }
}
