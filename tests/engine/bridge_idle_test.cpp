// The checks that quiescent runs make before every instruction: a pending IRQ, the deadline, the
// game's NMI wait at $C0:84B2, the vblank fast-forward, the loop detector and the idle
// fast-forward that replays an idle loop instead of interpreting it.
#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "engine/interp816.h"
#include "runtime/common_rtl.h"

namespace {

uint64_t steps_since(uint64_t before) { return g_interp_bridge_steps - before; }

// ---- NMI-wait skip ----

// HiROM: $C0:84B2 LDA $D9 / BEQ $84B2, then WAI at $C0:84B6.
std::vector<uint8_t> nmi_wait_program() {
  return hirom_program({{0xC084B2, {0xA5, 0xD9, 0xF0, 0xFC, 0xEA, 0xEA}}, {0xC084B6, {0xCB}}});
}

void enter_nmi_wait(Snes* snes) {
  snes->v_irq_enabled = 1;
  snes->vtime = 216;
  g_cpu.i = 0;
  g_cpu.mf = 1;
  g_cpu.e = 0;
  g_cpu.dp = 0;
  snes_refresh_state_set(0, g_cpu.master_clock);
}

TEST(BridgeIdle, NmiWaitSkipRunsTheClockToTheDeadline) {
  BridgeMachine m(nmi_wait_program());
  enter_nmi_wait(m.snes);
  g_ram[0xD9] = 0;
  const uint64_t start = g_cpu.master_clock, cycles = g_cpu.cycles, steps = g_interp_bridge_steps;
  // Reached by the 31st load, within one line (no DRAM refresh in between).
  interp_bridge_set_master_deadline(start + 18 * 61);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), 1);
  EXPECT_EQ(steps_since(steps), 0u);  // nothing was interpreted
  EXPECT_EQ(g_cpu.master_clock - start, 18u * 61);
  EXPECT_EQ(g_cpu.cycles - cycles, 3u * 61);
  const ResumeRingEntry row = BridgeMachine::last_resume();
  EXPECT_EQ(row.site, kResumeD9Deadline);
  EXPECT_EQ(row.next, 0xC084B4u);
  EXPECT_EQ(g_cpu.a & 0xFF, 0);
  EXPECT_EQ(g_cpu.z, 1);
  EXPECT_EQ(m.snes->master_clock, g_cpu.master_clock);  // the beam went along
}

TEST(BridgeIdle, NmiWaitSkipFallsThroughOnceTheFlagIsSet) {
  BridgeMachine m(nmi_wait_program());
  enter_nmi_wait(m.snes);
  g_ram[0xD9] = 5;
  g_cpu.a = 0x1200;
  const uint64_t start = g_cpu.master_clock, cycles = g_cpu.cycles, steps = g_interp_bridge_steps;
  interp_bridge_set_master_deadline(start + 100000);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), 1);
  // The load and the branch not taken (3 + 2 cycles, 30 master clocks), then the WAI.
  EXPECT_EQ(steps_since(steps), 1u);
  EXPECT_EQ(g_cpu.cycles - cycles, 5u + 3u);
  EXPECT_EQ(g_cpu.master_clock - start, 30u + 20u);
  EXPECT_EQ(g_cpu.a, 0x1205);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC084B7u);
}

TEST(BridgeIdle, NmiWaitSkipEndsOnTheIrq) {
  BridgeMachine m(nmi_wait_program());
  enter_nmi_wait(m.snes);
  g_ram[0xD9] = 0;
  interp_bridge_set_master_deadline(g_cpu.master_clock + kSnesClocksPerFrame);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), 1);
  EXPECT_EQ(BridgeMachine::last_resume().site, kResumeD9Irq);
  EXPECT_EQ(m.snes->v, 216);  // where the V-IRQ fired
  EXPECT_EQ(m.snes->irq_flag, 1);
}

// The skip stands for interpreted instructions, so it loses DRAM refresh time as they do. Charged
// afterwards in one lump, the refresh of the whole wait would start the IRQ handler lines late.
TEST(BridgeIdle, NmiWaitSkipLosesRefreshTimeAsItGoes) {
  BridgeMachine m(hirom_program({{0xC084B2, {0xA5, 0xD9, 0xF0, 0xFC}}, {0x009000, {0x40}}}));
  g_cpu.master_clock = kSnesClocksPerLine;  // line 1, with refresh counted from here
  snes_sync_master_clock(m.snes, g_cpu.master_clock);
  enter_nmi_wait(m.snes);
  g_ram[0xD9] = 0;
  interp_bridge_set_master_deadline(g_cpu.master_clock + kSnesClocksPerFrame);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), 1);
  EXPECT_EQ(BridgeMachine::last_resume().site, kResumeD9Irq);
  ASSERT_EQ(m.snes->v, 216);
  interp_bridge_set_master_deadline(0);
  interp_bridge_run_interrupt(&g_cpu, 0x009000);  // the handler's RTI
  EXPECT_EQ(m.snes->v, 216);
}

// ---- Vblank fast-forward ----

TEST(BridgeIdle, VblankFastForwardJumpsToTheFirstPollAfterVblankBegins) {
  // $C0:849E LDA $4212 / BPL $849E, then WAI.
  BridgeMachine m(hirom_program({{0xC0849E, {0xAD, 0x12, 0x42, 0x10, 0xFB, 0xCB}}}));
  const int frames = snes_frame_counter;
  snes_frame_counter = 20;
  g_cpu.i = 0;
  g_cpu.master_clock = 10 * 1364 + 100;  // line 10
  snes_sync_master_clock(m.snes, g_cpu.master_clock);
  snes_refresh_state_set(0, g_cpu.master_clock);
  const uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC0849E), 1);
  snes_frame_counter = frames;
  // Straight to 306,900 (a whole number of 42-clock loop periods later), then one poll that
  // sees vblank, the branch not taken and the WAI. The skipped time is not charged refresh
  // again: the poll runs at the start of vblank, not lines after it.
  EXPECT_EQ(steps_since(steps), 3u);
  EXPECT_GE(g_cpu.master_clock, 306900u);
  EXPECT_LT(g_cpu.master_clock, 306900u + 200);
  EXPECT_EQ(m.snes->v, 225);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC084A4u);
}

TEST(BridgeIdle, VblankFastForwardWaitsForTheTenthFrame) {
  BridgeMachine m(hirom_program({{0xC0849E, {0xAD, 0x12, 0x42, 0x10, 0xFB, 0xCB}}}));
  const int frames = snes_frame_counter;
  snes_frame_counter = 3;
  g_cpu.i = 0;
  g_cpu.master_clock = 300000;  // line 219: a few polls to go
  snes_sync_master_clock(m.snes, g_cpu.master_clock);
  const uint64_t steps = g_interp_bridge_steps;
  interp_bridge_run_until_quiescent(&g_cpu, 0xC0849E);
  snes_frame_counter = frames;
  EXPECT_GT(steps_since(steps), 100u);  // interpreted poll by poll
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC084A4u);
}

// ---- Pending IRQ, deadline and the loop detector ----

// $8000 NOP, then a three-instruction loop at $8001: two reads and BRA $8001.
std::vector<uint8_t> loop_program(std::vector<uint8_t> reads) {
  std::vector<uint8_t> code = {0xEA};
  code.insert(code.end(), reads.begin(), reads.end());
  code.push_back(0x80);
  code.push_back(uint8_t(-int(reads.size()) - 2));
  return lorom_program({{0x008000, code}});
}

void loop_registers() {
  // As they are at the loop's head after every pass (the last read loads 0).
  g_cpu.a = 0;
  g_cpu.z = 1;
  g_cpu.n = 0;
}

struct LoopCase {
  const char* name;
  std::vector<uint8_t> reads;
  uint8_t site;
};

TEST(BridgeIdle, LoopDetectorEndsOnlyLoopsThatCannotProgress) {
  const LoopCase cases[] = {
      {"ROM and WRAM bank $7E", {0xAD, 0x00, 0x80, 0xAF, 0x00, 0x20, 0x7E}, kResumeQuiescent},
      {"polls HVBJOY", {0xAD, 0x00, 0x80, 0xAD, 0x12, 0x42}, kResumeDeadline},
      {"low RAM through bank $00", {0xAD, 0x00, 0x80, 0xAD, 0x00, 0x01}, kResumeDeadline},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeMachine m(loop_program(c.reads));
    loop_registers();
    interp_bridge_set_master_deadline(g_cpu.master_clock + 20000);
    const uint64_t steps = g_interp_bridge_steps;
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
    EXPECT_EQ(BridgeMachine::last_resume().site, c.site);
    if (c.site == kResumeQuiescent) {
      // At the loop's head for the third time: the NOP and two passes were interpreted.
      EXPECT_EQ(steps_since(steps), 7u);
      EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008001u);
      EXPECT_EQ(interp_bridge_lle_took_quiescent(), 1);
      EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0);
    } else {
      EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0);
    }
  }
}

// The detector leans on the epochs only growing; where something rewinds them in the middle of a
// run, a state from before the rewind can match again. Here a hook at the loop's head puts every
// epoch back to 0, so a pass reaches its states with the epochs of an earlier pass, although the
// two reads of low RAM in each pass gave other epochs to the states in between.
int s_rewind_every = 1;
int s_rewind_calls = 0;
void rewind_epochs(CpuState*, uint32_t) {
  if (s_rewind_calls++ % s_rewind_every == 0) interp_bridge_reset_dynamic_cache();
}

TEST(BridgeIdle, LoopDetectorMatchesAcrossEpochsRewoundInTheRun) {
  struct RewindCase {
    const char* name;
    int rewind_every;  // passes; 0: never
    uint8_t site;
    uint64_t steps;  // 0: not counted
  };
  const RewindCase cases[] = {
      {"epochs left alone", 0, kResumeDeadline, 0},
      // The state before the second read comes back with the same epochs on every pass: the NOP
      // and two passes run, and the head of a third, then it is there for the third time.
      {"epochs rewound on every pass", 1, kResumeQuiescent, 8},
      // Only every other pass gives that state its epochs again, and in between the PC was seen
      // with others: the NOP and four passes run, and the head of a fifth.
      {"epochs rewound on every other pass", 2, kResumeQuiescent, 14},
  };
  for (const RewindCase& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeMachine m(loop_program({0xAD, 0x00, 0x01, 0xAD, 0x00, 0x01}));
    loop_registers();
    s_rewind_every = c.rewind_every;
    s_rewind_calls = 0;
    if (c.rewind_every) interp_bridge_add_pre_opcode_hook(0x008001, rewind_epochs);
    interp_bridge_set_master_deadline(g_cpu.master_clock + 20000);
    const uint64_t steps = g_interp_bridge_steps;
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
    EXPECT_EQ(BridgeMachine::last_resume().site, c.site);
    if (c.steps) {
      EXPECT_EQ(steps_since(steps), c.steps);
      EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008004u);
    }
  }
}

TEST(BridgeIdle, PendingIrqEndsTheRunOnlyWhenUnmasked) {
  {
    BridgeMachine m(loop_program({0xAD, 0x00, 0x80, 0xAF, 0x00, 0x20, 0x7E}));
    loop_registers();
    m.snes->irq_flag = 1;
    g_cpu.i = 1;
    interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
    EXPECT_EQ(BridgeMachine::last_resume().site, kResumeQuiescent);
  }
  {
    BridgeMachine m(loop_program({0xAD, 0x00, 0x80, 0xAF, 0x00, 0x20, 0x7E}));
    m.snes->irq_flag = 1;
    g_cpu.i = 0;
    const uint64_t steps = g_interp_bridge_steps;
    interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
    // Checked from the second step on: the first instruction always runs.
    EXPECT_EQ(steps_since(steps), 1u);
    EXPECT_EQ(BridgeMachine::last_resume().site, kResumeIrqPending);
    EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008001u);
  }
}

// ---- Idle fast-forward ----

struct IdleResult {
  uint64_t master, cycles, steps, interpreted;
  uint32_t resume;
  uint16_t a;
  uint8_t z;
  uint16_t v, h;
};

// $8000 NOP / $8001 LDA $10 / BEQ $8001: a wait for a variable only an interrupt would set.
IdleResult run_idle_wait(bool register_poll) {
  BridgeMachine m(lorom_program({{0x008000, {0xEA, 0xA5, 0x10, 0xF0, 0xFC}}}));
  if (register_poll) {
    EXPECT_TRUE(interp_bridge_set_idle_poll(0x008001));
  }
  g_cpu.i = 1;
  snes_refresh_state_set(0, g_cpu.master_clock);
  interp_bridge_set_master_deadline(g_cpu.master_clock + 50000);
  const uint64_t steps = g_interp_bridge_steps, insns = interp816_insns_total();
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
  EXPECT_EQ(BridgeMachine::last_resume().site, kResumeDeadline);
  IdleResult r{g_cpu.master_clock, g_cpu.cycles, steps_since(steps),
               interp816_insns_total() - insns, interp_bridge_lle_resume_pc(),
               g_cpu.a, g_cpu.z, m.snes->v, m.snes->h};
  interp_bridge_clear_idle_polls();
  return r;
}

TEST(BridgeIdle, IdleFastForwardReplaysTheLoopToTheSameEnd) {
  const IdleResult interpreted = run_idle_wait(false);
  const IdleResult replayed = run_idle_wait(true);
  EXPECT_GT(interpreted.interpreted, 1000u);
  // The NOP and two passes, then the branch's state repeats for the third time: replayed.
  EXPECT_EQ(replayed.interpreted, 6u);
  EXPECT_EQ(replayed.master, interpreted.master);
  EXPECT_EQ(replayed.cycles, interpreted.cycles);
  EXPECT_EQ(replayed.steps, interpreted.steps);
  EXPECT_EQ(replayed.resume, interpreted.resume);
  EXPECT_EQ(replayed.a, interpreted.a);
  EXPECT_EQ(replayed.z, interpreted.z);
  EXPECT_EQ(replayed.v, interpreted.v);
  EXPECT_EQ(replayed.h, interpreted.h);
}

TEST(BridgeIdle, IdleFastForwardIsRefusedWhileAnIrqCanArrive) {
  BridgeMachine m(lorom_program({{0x008000, {0xEA, 0xA5, 0x10, 0xF0, 0xFC}}}));
  interp_bridge_set_idle_poll(0x008001);
  m.snes->h_irq_enabled = 1;
  m.snes->htime = 0x1FF;  // never fires
  g_cpu.i = 0;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 20000);
  const uint64_t insns = interp816_insns_total();
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  EXPECT_GT(interp816_insns_total() - insns, 500u);
  interp_bridge_clear_idle_polls();
}

}  // namespace
