// The machine record and its beam: construction and reset, the frame wrap, the timer IRQ
// positions, master-clock synchronisation, the scheduling queries and the APU catch-up.
#include <gtest/gtest.h>

#include <cstring>

#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/snes.h"
#include "snes_test_machine.h"

TEST(MachineInit, BuildsEveryDevice) {
  TestMachine m;
  Snes* s = m.snes;
  EXPECT_NE(s->cpu, nullptr);
  EXPECT_NE(s->apu, nullptr);
  EXPECT_NE(s->ppu, nullptr);
  EXPECT_NE(s->dma, nullptr);
  EXPECT_NE(s->cart, nullptr);
  // The machine works on the test's own buffer, so tests can write m.wram and see the effect
  // through the machine, and the other way round.
  EXPECT_EQ(s->wram, m.wram.data());
  EXPECT_EQ(s->pad_word[0], 0);
  EXPECT_EQ(s->pad_word[1], 0);
}

TEST(MachineReset, SetsRegistersAndKeepsWhatResetLeavesAlone) {
  TestMachine m;
  Snes* s = m.snes;
  // Each field set here gets a value that differs from its reset value, so a field that is cleared
  // and one that is kept cannot look the same afterwards.
  s->master_clock = 123456;
  s->irqs_fired = 7;
  s->irq_fired_this_frame = 1;
  s->hdma_by_beam_off = 1;
  s->pad_word[0] = 0x0ABC;
  s->frame_skip = 1;
  s->h = 500;
  s->v = 100;
  s->beam_lead = 64;
  s->wram_port_address = 0x1234;
  s->irq_flag = s->nmi_taken = s->vblank_nmi_flag = 1;
  s->auto_joypad_busy = 100;
  s->apu_debt = 5.0;
  // This is the last byte of the 128 KB, so the hard reset further down has to clear the memory to
  // its very end.
  m.wram[0x1FFFF] = 0x55;

  snes_reset(s, false);
  EXPECT_EQ(m.wram[0x1FFFF], 0x55) << "a soft reset keeps WRAM";
  EXPECT_EQ(s->h, 0);
  EXPECT_EQ(s->v, 0);
  EXPECT_EQ(s->beam_lead, 0u);
  EXPECT_EQ(s->wram_port_address, 0u);
  // 0x1FF is 511, beyond the last dot (340) and the last line (261), so an enabled timer IRQ
  // cannot match until the program sets a position.
  EXPECT_EQ(s->htime, 0x1FF);
  EXPECT_EQ(s->vtime, 0x1FF);
  EXPECT_EQ(s->irq_flag + s->nmi_taken + s->vblank_nmi_flag, 0);
  EXPECT_EQ(s->auto_joypad_busy, 0);
  EXPECT_EQ(s->apu_debt, 0.0);
  EXPECT_EQ(s->wrmpya, 0xFF);
  // The result registers agree with the operands: 0xFF * 0xFF is 0xFE01, and 0xFFFF / 0xFF is
  // 0x0101.
  EXPECT_EQ(s->rdmpy, 0xFE01);
  EXPECT_EQ(s->wrdiv, 0xFFFF);
  EXPECT_EQ(s->rddiv, 0x0101);
  // From here on the values must be the ones set above: the clock, the IRQ counters, the host's
  // switches and the pad word outlive a reset.
  EXPECT_EQ(s->master_clock, 123456u);
  EXPECT_EQ(s->irqs_fired, 7u);
  EXPECT_EQ(s->irq_fired_this_frame, 1);
  EXPECT_EQ(s->hdma_by_beam_off, 1);
  EXPECT_EQ(s->pad_word[0], 0x0ABC);
  EXPECT_EQ(s->frame_skip, 1);
  EXPECT_EQ(s->cpu->e, 1);
  EXPECT_EQ(s->cpu->sp, 0x100);

  snes_reset(s, true);
  EXPECT_EQ(m.wram[0x1FFFF], 0) << "a hard reset clears WRAM";
}

TEST(Cpu, FlagsPackAndEmulationModeNarrowsRegisters) {
  // Zero initialisation leaves e at 0, native mode, where M and X are taken from the flag byte as
  // given.
  Cpu c{};
  cpu_setFlags(&c, 0xA5);  // N, M, I, C
  EXPECT_EQ(c.n, 1);
  EXPECT_EQ(c.mf, 1);
  EXPECT_EQ(c.i, 1);
  EXPECT_EQ(c.c, 1);
  EXPECT_EQ(c.xf, 0);
  EXPECT_EQ(cpu_getFlags(&c), 0xA5);

  c.x = 0x1234;
  c.y = 0x5678;
  c.sp = 0x1FF0;
  c.e = 1;
  // In emulation mode the flag byte cannot clear M and X. The same call also puts the stack into
  // page 1 and cuts the index registers to their low bytes, as 0x1FF0 to 0x01F0 and 0x1234 to
  // 0x34.
  cpu_setFlags(&c, 0x00);
  EXPECT_EQ(c.sp, 0x01F0);
  EXPECT_EQ(c.xf, 1);
  EXPECT_EQ(c.mf, 1);
  EXPECT_EQ(c.x, 0x34);
  EXPECT_EQ(c.y, 0x78);
}

// Advancing a whole frame in one call and line by line: the vblank NMI flag rises and falls
// once, the automatic joypad read starts once, and the beam is back at (0, 0).
TEST(Beam, FrameWrapSetsAndClearsVblankOnceAndReadsJoypadsOnce) {
  TestMachine m;
  Snes* s = m.snes;
  snes_writeReg(s, 0x4200, 0x01);  // automatic joypad read on

  // Starting from 3 makes the 16 below proof that the read ran during this frame.
  s->serial_bit_index[0] = 3;
  snes_advance_master_cycles(s, kSnesClocksPerFrame);
  EXPECT_EQ(s->v, 0);
  EXPECT_EQ(s->h, 0);
  EXPECT_EQ(s->master_clock, kSnesClocksPerFrame);
  EXPECT_EQ(s->vblank_nmi_flag, 0);
  EXPECT_EQ(s->in_vblank, 0);
  EXPECT_EQ(s->serial_bit_index[0], 16) << "the automatic read ran";
  // Vblank lasts 37 lines, 50468 clocks, so the busy count of 4224 has long run out by the wrap.
  EXPECT_EQ(s->auto_joypad_busy, 0);

  int vblank_rises = 0, vblank_falls = 0, reads_started = 0, vblank_lines = 0;
  uint8_t flag = s->vblank_nmi_flag;
  uint16_t busy = s->auto_joypad_busy;
  for (uint32_t line = 0; line < kSnesLinesPerFrame; line++) {
    snes_advance_master_cycles(s, kSnesClocksPerLine);
    if (s->vblank_nmi_flag && !flag) vblank_rises++;
    if (!s->vblank_nmi_flag && flag) vblank_falls++;
    // The busy count only falls between reads, so a rise marks a start. One line is 1364 clocks,
    // shorter than the busy time, so sampling once per line cannot miss it.
    if (s->auto_joypad_busy > busy) reads_started++;
    if (s->in_vblank) vblank_lines++;
    flag = s->vblank_nmi_flag;
    busy = s->auto_joypad_busy;
  }
  EXPECT_EQ(vblank_rises, 1);
  EXPECT_EQ(vblank_falls, 1);
  EXPECT_EQ(reads_started, 1);
  EXPECT_EQ(vblank_lines, 262 - 225);
  EXPECT_EQ(s->v, 0);
  EXPECT_EQ(s->h, 0);
}

TEST(Beam, AutoJoypadBusyLastsFourThousandClocks) {
  TestMachine m;
  Snes* s = m.snes;
  snes_writeReg(s, 0x4200, 0x01);
  // Placed exactly at the start of vblank, so the read starts with the first clock of the advance
  // and the remaining busy time can be given exactly.
  m.place_beam(225, 0);
  snes_advance_master_cycles(s, 1000);
  EXPECT_EQ(s->auto_joypad_busy, 4224 - 1000);
  snes_advance_master_cycles(s, 3224);
  EXPECT_EQ(s->auto_joypad_busy, 0);
}

// One advance of the beam. n is the number of clocks asked for and consumed the number actually
// spent, which is smaller when a timer IRQ ends the advance early.
struct IrqCase {
  const char* name;
  bool h_irq, v_irq;
  uint16_t htime, vtime;
  uint16_t start_v, start_h;
  uint32_t n;
  bool fires;
  uint32_t consumed;
  uint16_t end_v, end_h;
};

static const IrqCase kIrqCases[] = {
    {"H-IRQ at 1024 fires after HDMA, one dot later", true, false, 256, 0, 10, 1000, 100, true, 25, 10, 1025},
    {"H-IRQ in the middle of a line", true, false, 100, 0, 5, 0, 1364, true, 401, 5, 401},
    {"H-IRQ dot at the very end of the step waits", true, false, 100, 0, 5, 0, 400, false, 400, 5, 400},
    {"H-IRQ at dot 0 of the next line", true, false, 0, 0, 5, 1300, 100, true, 65, 6, 1},
    {"V-IRQ fires at H 0 of line VTIME", false, true, 0, 100, 99, 1300, 200, true, 65, 100, 1},
    {"V-IRQ in vblank", false, true, 0, 240, 239, 0, 5000, true, 1365, 240, 1},
    {"H+V fires only on line VTIME", true, true, 10, 50, 49, 0, 2000, true, 1405, 50, 41},
    {"HTIME 341 never fires", true, false, 341, 0, 0, 0, kSnesClocksPerFrame, false, kSnesClocksPerFrame, 0, 0},
    {"VTIME 262 never fires", false, true, 0, 262, 0, 0, kSnesClocksPerFrame, false, kSnesClocksPerFrame, 0, 0},
    {"no enable never fires", false, false, 0, 0, 0, 0, kSnesClocksPerFrame, false, kSnesClocksPerFrame, 0, 0},
};

TEST(Beam, TimerIrqPositions) {
  for (const IrqCase& c : kIrqCases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    Snes* s = m.snes;
    m.set_timer_irq(c.h_irq, c.v_irq, c.htime, c.vtime);
    m.place_beam(c.start_v, c.start_h);
    snes_advance_master_cycles(s, c.n);
    EXPECT_EQ(s->irq_flag, c.fires ? 1 : 0);
    EXPECT_EQ(s->irqs_fired, c.fires ? 1u : 0u);
    // The clock starts at 0 and place_beam leaves it alone, so it equals the clocks spent.
    EXPECT_EQ(s->master_clock, c.consumed);
    EXPECT_EQ(s->v, c.end_v);
    EXPECT_EQ(s->h, c.end_h);
  }
}

TEST(Beam, RasterIrqSwitchOffStopsTimerIrqs) {
  TestMachine m;
  Snes* s = m.snes;
  s->h_irq_enabled = 1;
  s->htime = 100;
  // The switch takes no machine and applies beyond this test, so it is turned on again at the end.
  // With it off, a whole frame passes in one advance that would otherwise stop at clock 401.
  snes_set_raster_irq_beam_enabled(false);
  snes_advance_master_cycles(s, kSnesClocksPerFrame);
  EXPECT_EQ(s->irq_flag, 0);
  EXPECT_EQ(s->master_clock, kSnesClocksPerFrame);
  snes_set_raster_irq_beam_enabled(true);
}

TEST(Beam, IrqBehindTheBeamIsCountedAsMissedOnce) {
  TestMachine m;
  Snes* s = m.snes;
  s->h_irq_enabled = 1;
  s->htime = 100;  // dot 400
  // The beam is already 100 clocks past the IRQ's dot on this line, as when a program sets HTIME
  // too late.
  m.place_beam(5, 500);
  snes_advance_master_cycles(s, 100);
  snes_advance_master_cycles(s, 100);
  EXPECT_EQ(s->irq_flag, 0);
  EXPECT_EQ(s->missed_irqs, 1u);
  // Both records pack two halves: here the line is above the missed H position, while
  // missed_lateness has the clocks of delay above the line.
  EXPECT_EQ(s->last_missed, (5u << 16) | 400);
  EXPECT_EQ(s->missed_lateness, ((500u - 400) << 16) | 5);
}

TEST(Beam, FrameWithAnEnableButNoIrqIsSilent) {
  TestMachine m;
  Snes* s = m.snes;
  s->v_irq_enabled = 1;
  // Lines end at 261, so the enable stays on for a full frame without a match. That is what counts
  // as silent, and the VTIME is kept with it.
  s->vtime = 300;  // unreachable
  snes_advance_master_cycles(s, kSnesClocksPerFrame);
  EXPECT_EQ(s->silent_frames, 1u);
  EXPECT_EQ(s->silent_frame_vtime, 300);
}

TEST(MasterClock, SyncStopsAtAnIrqAndResumesOnTheNextCall) {
  TestMachine m;
  Snes* s = m.snes;
  s->h_irq_enabled = 1;
  s->htime = 100;
  // The sync may stop short of its target. It returns at the IRQ so that the caller can serve it,
  // and the caller has to ask again for the rest.
  snes_sync_master_clock(s, 2000);
  EXPECT_EQ(s->master_clock, 401u);
  EXPECT_EQ(s->irq_flag, 1);
  s->irq_flag = 0;
  // The next position is one line further on: 1364 + 401 = 1765.
  snes_sync_master_clock(s, 2000);
  EXPECT_EQ(s->master_clock, 1765u) << "stopped again at line 1, dot 400";
  EXPECT_EQ(s->v, 1);
  // The flag is still set from the last stop, but no IRQ position lies before 2000, so the sync
  // gets there: 2000 - 1364 = 636.
  snes_sync_master_clock(s, 2000);
  EXPECT_EQ(s->master_clock, 2000u);
  EXPECT_EQ(s->h, 636);
}

TEST(MasterClock, TargetBelowTheClockOnlyRebases) {
  TestMachine m;
  Snes* s = m.snes;
  snes_sync_master_clock(s, 5000);
  uint16_t h = s->h, v = s->v;
  // A smaller target means the caller's clock was set back. The machine takes over the new number,
  // and the beam keeps its place since it cannot run backwards.
  snes_sync_master_clock(s, 100);
  EXPECT_EQ(s->master_clock, 100u);
  EXPECT_EQ(s->h, h);
  EXPECT_EQ(s->v, v);
}

TEST(MasterClock, HoldFreezesSync) {
  TestMachine m;
  Snes* s = m.snes;
  // The hold takes no machine, so it has to be released before the test ends. While it lasts the
  // clock does not move either, and the same target is reached in full after the release.
  snes_beam_hold(1);
  snes_sync_master_clock(s, 10000);
  EXPECT_EQ(s->master_clock, 0u);
  EXPECT_EQ(s->h, 0);
  snes_beam_hold(0);
  snes_sync_master_clock(s, 10000);
  EXPECT_EQ(s->master_clock, 10000u);
}

TEST(MasterClock, LongSyncRunsManyFrames) {
  TestMachine m;
  Snes* s = m.snes;
  const uint64_t target = 3ull * kSnesClocksPerFrame + 1364 * 10 + 7;
  snes_sync_master_clock(s, target);
  EXPECT_EQ(s->master_clock, target);
  EXPECT_EQ(s->v, 10);
  EXPECT_EQ(s->h, 7);
}

struct UntilLineCase {
  const char* name;
  uint16_t v, h;
  int line;
  uint32_t expected;
};

// Being at H 0 of the line counts as there, with distance 0. One clock later the wait is a whole
// frame less one, 357368 - 1. A line outside the frame also gives 0, so callers cannot tell the
// two apart by the result.
static const UntilLineCase kUntilLineCases[] = {
    {"at the line", 225, 0, 225, 0},
    {"one dot past the line: next frame", 225, 1, 225, 357367},
    {"from the frame start", 0, 0, 225, 225 * 1364},
    {"across the wrap", 230, 100, 10, (10 + 262 - 230) * 1364 - 100},
    {"line 262 does not exist", 0, 0, 262, 0},
    {"negative line", 0, 0, -1, 0},
};

TEST(BeamQueries, ClocksUntilLine) {
  for (const UntilLineCase& c : kUntilLineCases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    m.place_beam(c.v, c.h);
    EXPECT_EQ(snes_master_clocks_until_line(m.snes, c.line), c.expected);
  }
  EXPECT_EQ(snes_master_clocks_until_line(nullptr, 10), 0u);
}

// The next point where HDMA runs: a visible line's HDMA dot, or the wrap where the tables start.
// Each distance is checked against the beam itself: a channel in the middle of an entry changes
// exactly at that clock and not one clock before.
struct UntilHdmaCase {
  const char* name;
  uint16_t v, h;
  uint32_t lead;
  uint32_t expected;
};

static const UntilHdmaCase kUntilHdmaCases[] = {
    {"frame start", 0, 0, 0, 1024},
    {"one dot before a visible line's HDMA dot", 10, 1023, 0, 1},
    {"at the dot: the next line's", 10, 1024, 0, 1364},
    {"past the dot of line 223: line 224's", 223, 1100, 0, 1364 - 1100 + 1024},
    {"past the dot of the last visible line: the wrap", 224, 1100, 0, 38 * 1364 - 1100},
    {"start of vblank: the wrap", 225, 0, 0, 37 * 1364},
    {"last clock of the frame", 261, 1363, 0, 1},
    {"the polling lead is added", 10, 1000, 7, 24 + 7},
};

TEST(BeamQueries, ClocksUntilHdma) {
  for (const UntilHdmaCase& c : kUntilHdmaCases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    Snes* s = m.snes;
    m.place_beam(c.v, c.h);
    // The lead is a number of clocks by which the beam's arrival shifts: 24 to the dot and 7 of
    // lead make 31.
    s->beam_lead = c.lead;
    const uint32_t until = snes_master_clocks_until_hdma(s);
    EXPECT_EQ(until, c.expected);
    // Channel 3 halfway through a 127-line entry of a table in WRAM at $7E:0100.
    static const uint8_t kTable[] = {0x7F, 0x0F, 0x7F, 0x0F, 0x00};
    memcpy(m.wram.data() + 0x100, kTable, sizeof kTable);
    DmaChannel& ch = s->dma->channel[3];
    ch.b_address = 0xFF;
    ch.a_bank = 0x7E;
    ch.a_address = 0x0100;
    // The table pointer is already past the first entry, as it would be with that entry in
    // progress.
    ch.table_address = 0x0102;
    // With 0x40 lines left, both kinds of event are visible: an HDMA dot counts down from it, and
    // the wrap reloads 0x7F from the table.
    ch.line_counter = 0x40;
    ch.mode = ch.fixed = ch.decrement = ch.indirect = ch.from_b = 0;
    ch.hdma_enabled = 1;
    ch.terminated = 0;
    // No transfer is due on this line, so the counter is what the test watches.
    ch.do_transfer = 0;
    s->hdma_by_beam_off = 0;
    snes_sync_master_clock(s, s->master_clock + until - 1);
    EXPECT_EQ(ch.line_counter, 0x40) << "nothing ran before the point";
    snes_sync_master_clock(s, s->master_clock + 1);
    EXPECT_NE(ch.line_counter, 0x40) << "HDMA ran at the point";
  }
  EXPECT_EQ(snes_master_clocks_until_hdma(nullptr), 0u);
}

// One position put to both queries. They agree except when the beam stands exactly on the IRQ
// position.
struct IrqQueryCase {
  const char* name;
  bool h_irq, v_irq;
  uint16_t htime, vtime;
  uint16_t v, h;
  uint32_t until;      // snes_master_clocks_until_irq
  bool has_next;       // snes_next_irq_master from now = 1000
  uint64_t next;
};

// On the dot, the relative query looks for the next occurrence, a line (1364) or a frame (357368)
// away, while the absolute query returns now itself, 1000. Past the dot with H+V, both give 864
// clocks to the line end, 261 lines and 400 more. V alone means H 0 of the line.
static const IrqQueryCase kIrqQueryCases[] = {
    {"no enable", false, false, 0, 0, 0, 0, 0, false, 0},
    {"HTIME 341", true, false, 341, 0, 0, 0, 0, false, 0},
    {"VTIME 262", false, true, 0, 262, 0, 0, 0, false, 0},
    {"H only, ahead", true, false, 100, 0, 3, 0, 400, true, 1400},
    {"H only, at the dot: next line", true, false, 100, 0, 3, 400, 1364, true, 1000},
    {"H only, behind", true, false, 100, 0, 3, 500, 1264, true, 1000 + 864 + 400},
    {"H+V, earlier line", true, true, 100, 10, 5, 0, 5 * 1364 + 400, true, 1000 + 5 * 1364 + 400},
    {"H+V, on the line before the dot", true, true, 100, 10, 10, 300, 100, true, 1100},
    {"H+V, on the line at the dot", true, true, 100, 10, 10, 400, 357368, true, 1000},
    {"H+V, on the line past the dot: next frame", true, true, 100, 10, 10, 500, 357268, true, 1000 + 864 + 261 * 1364 + 400},
    {"H+V, later line", true, true, 100, 10, 12, 0, 260 * 1364 + 400, true, 1000 + 260 * 1364 + 400},
    {"V only, at H 0 of the line", false, true, 0, 10, 10, 0, 357368, true, 1000},
    {"V only, later on the line", false, true, 0, 10, 10, 5, 357363, true, 1000 + 1359 + 261 * 1364},
    {"V only, line before", false, true, 0, 10, 9, 1000, 364, true, 1364},
};

TEST(BeamQueries, ClocksUntilIrqAndNextIrqTime) {
  for (const IrqQueryCase& c : kIrqQueryCases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    Snes* s = m.snes;
    m.set_timer_irq(c.h_irq, c.v_irq, c.htime, c.vtime);
    m.place_beam(c.v, c.h);
    EXPECT_EQ(snes_master_clocks_until_irq(s), c.until);
    uint64_t next = 0;
    EXPECT_EQ(snes_next_irq_master(s, 1000, &next), c.has_next);
    // The time is compared only when the query reports that there is one.
    if (c.has_next) {
      EXPECT_EQ(next, c.next);
    }
  }
}

// The beam's next event as the run loop asks for it. Without a timer IRQ that can fire and with
// HDMA at rest, nothing happens before the start of vblank (or, in vblank, the wrap); otherwise
// the next HDMA dot, line end or IRQ position.
struct QuietCase {
  const char* name;
  uint16_t v, h;
  bool h_irq, v_irq;
  uint16_t htime, vtime;
  int hdma;  // 0: no channel; 1: a channel running; 2: ended; 3: ended, its start pending
  bool hdma_by_beam_off;
  uint64_t until;  // clocks from the master clock (plus the lead); 0: sync after every step
};

// Worked distances: from 10:100 to vblank is 215 lines less 100 clocks; to an H-IRQ at 400 it is
// 300 and the one clock in which it fires; to the HDMA dot 1024 - 100 = 924. A V-IRQ or a live
// channel shortens the wait to the current line. An ended channel does not, unless its start is
// pending.
static const QuietCase kQuietCases[] = {
    {"quiet, visible line", 10, 100, false, false, 0, 0, 0, false, 215 * 1364 - 100},
    {"quiet, line 0 at 0", 0, 0, false, false, 0, 0, 0, false, 225 * 1364},
    {"quiet, last visible line past the dot", 224, 1200, false, false, 0, 0, 0, false, 164},
    {"quiet, in vblank", 230, 5, false, false, 0, 0, 0, false, 32 * 1364 - 5},
    {"start of vblank: the joypad read", 225, 0, false, false, 0, 0, 0, false, 0},
    {"HTIME beyond the line", 10, 100, true, false, 341, 0, 0, false, 215 * 1364 - 100},
    {"H-IRQ ahead on the line", 10, 100, true, false, 100, 0, 0, false, 301},
    {"V-IRQ: every line is looked at", 10, 100, false, true, 0, 50, 0, false, 924},
    {"V-IRQ in vblank: the line end", 230, 5, false, true, 0, 240, 0, false, 1359},
    {"HDMA running", 10, 100, false, false, 0, 0, 1, false, 924},
    {"HDMA running, past the dot", 10, 1100, false, false, 0, 0, 1, false, 264},
    {"HDMA ended", 10, 100, false, false, 0, 0, 2, false, 215 * 1364 - 100},
    {"HDMA ended, a start pending", 10, 100, false, false, 0, 0, 3, false, 924},
    {"HDMA running but not by the beam", 10, 100, false, false, 0, 0, 1, true, 215 * 1364 - 100},
};

TEST(BeamQueries, QuietUntilTheNextEvent) {
  for (const QuietCase& c : kQuietCases) {
    SCOPED_TRACE(c.name);
    // Used for two machines, so that both begin in the same state and can be compared after moving
    // in different ways.
    auto set_up = [&c](TestMachine& m) {
      Snes* s = m.snes;
      m.set_timer_irq(c.h_irq, c.v_irq, c.htime, c.vtime);
      m.place_beam(c.v, c.h);
      s->hdma_by_beam_off = c.hdma_by_beam_off;
      DmaChannel& ch = s->dma->channel[3];
      ch.hdma_enabled = c.hdma != 0;
      ch.terminated = c.hdma >= 2;
      s->dma->hdma_init_pending = c.hdma == 3 ? 1 << 3 : 0;
      // The answer is an absolute time, so the clock and the lead are both non-zero: 5000 + 7 is
      // the base that the distance is added to.
      s->master_clock = 5000;
      s->beam_lead = 7;
    };
    TestMachine m;
    Snes* s = m.snes;
    set_up(m);
    const uint64_t until = snes_beam_quiet_until(s);
    EXPECT_EQ(until, c.until ? 5007 + c.until : 0);
    // 0 is not a time but the request to sync after each step, so there is no stretch to walk
    // through.
    if (!c.until) continue;
    // Nothing happens before the event: moving there in one sync or in small ones ends alike.
    TestMachine step_by_step;
    Snes* t = step_by_step.snes;
    set_up(step_by_step);
    // With two machines alive, the global is pointed at each one before its long move.
    g_snes = s;
    snes_sync_master_clock(s, until - 1);
    g_snes = t;
    while (t->master_clock + 97 < until - 1) snes_sync_master_clock(t, t->master_clock + 97);
    // Covers what is left after the steps of 97 clocks, so both machines stand one clock before
    // the event.
    snes_sync_master_clock(t, until - 1);
    EXPECT_EQ(s->v, t->v);
    EXPECT_EQ(s->h, t->h);
    EXPECT_EQ(s->irq_flag, 0);
    EXPECT_EQ(t->irq_flag, 0);
    EXPECT_EQ(s->vblank_nmi_flag, t->vblank_nmi_flag);
    // The event itself is the next clock.
    snes_sync_master_clock(s, until);
    // The event must be one of the known kinds: the start of vblank or the wrap, the HDMA dot, a
    // line end, or an IRQ that has just fired.
    const bool vblank_or_wrap = (s->v == 225 || s->v == 0) && s->h == 0;
    EXPECT_TRUE(vblank_or_wrap || s->h == 1024 || s->h == 0 || s->irq_flag) << s->v << ":" << s->h;
  }
}

TEST(BeamQueries, PendingIrqFlagMeansNothingDue) {
  TestMachine m;
  m.snes->h_irq_enabled = 1;
  m.snes->htime = 10;
  m.snes->irq_flag = 1;
  // With an IRQ already waiting there is no further one to time, so the answer is 0, the same as
  // for no IRQ at all.
  EXPECT_EQ(snes_master_clocks_until_irq(m.snes), 0u);
  uint64_t next;
  EXPECT_TRUE(snes_next_irq_master(m.snes, 0, &next)) << "the absolute query ignores the flag";
  // Without a place for the result the query reports false, even though an IRQ position exists.
  EXPECT_FALSE(snes_next_irq_master(m.snes, 0, nullptr));
  EXPECT_EQ(snes_master_clocks_until_irq(nullptr), 0u);
}

TEST(ApuCatchup, RunsWholeCyclesUpToTheCap) {
  struct Case {
    double debt;
    uint64_t cycles;
    double left;
  } cases[] = {{25000.3, 10000, 0.0}, {9999.75, 9999, 0.75}, {-3.0, 0, 0.0}, {0.5, 0, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debt);
    TestMachine m;
    uint64_t calls0, cycles0, calls1, cycles1;
    // The statistics are running totals that outlast a machine, so the test compares the values
    // before and after. A call counts even if it runs no cycle.
    snes_catchup_stats(&calls0, &cycles0);
    m.snes->apu_debt = c.debt;
    snes_catchupApu(m.snes);
    snes_catchup_stats(&calls1, &cycles1);
    EXPECT_EQ(calls1 - calls0, 1u);
    EXPECT_EQ(cycles1 - cycles0, c.cycles);
    EXPECT_DOUBLE_EQ(m.snes->apu_debt, c.left);
  }
  // Both outputs are optional.
  snes_catchup_stats(nullptr, nullptr);
}

static Snes* s_charged_machine = nullptr;
static uint64_t s_charged_clocks = 0;
// The hook receives just the machine and the clocks, so the results go into file-level variables.
// The clocks are summed, in case one register write charges more than once.
static void record_charge(Snes* snes, uint64_t clocks) {
  s_charged_machine = snes;
  s_charged_clocks += clocks;
}

TEST(MasterClock, ChargeHookReplacesTheBuiltInAdvance) {
  TestMachine m;
  s_charged_clocks = 0;
  snes_set_master_clock_charge_hook(record_charge);
  // Writing 0 to $420B selects no DMA channel, so the 12 clocks are the cost of the write alone.
  snes_writeReg(m.snes, 0x420B, 0);
  // The hook takes no machine and would stay in place for later tests, so it is removed before the
  // checks.
  snes_set_master_clock_charge_hook(nullptr);
  EXPECT_EQ(s_charged_machine, m.snes);
  EXPECT_EQ(s_charged_clocks, 12u);
  EXPECT_EQ(m.snes->master_clock, 0u) << "the hook owns the clock";
}
