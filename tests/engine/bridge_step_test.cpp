// The run loop's step on a real machine: a quiescent run charges every step the same whether its
// plain steps run in stretches or each one alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bridge_fixture.h"
#include "engine/interp816_core.h"
#include "engine/interp_bridge_internal.h"
#include "snes/apu.h"
#include "snes/coprocessors/superfx.h"

namespace {

// A busy main program: ROM table reads, WRAM stores, a register read and an APU port write in
// every pass, a subroutine call, taken branches. It never waits, so a run ends at its deadline.
//   8000  LDX #$00
//   8002  LDA $9000,X / STA $7E2000,X / INC $10 / LDA $4212 / JSR $8020 / INX / BNE $8002
//   8014  STA $2140 / BRA $8000
//   8020  LDA $10 / CLC / ADC #$01 / STA $11 / RTS
std::vector<uint8_t> busy_program() {
  return lorom_program({{0x008000, {0xA2, 0x00, 0xBD, 0x00, 0x90, 0x9F, 0x00, 0x20, 0x7E, 0xE6,
                                    0x10, 0xAD, 0x12, 0x42, 0x20, 0x20, 0x80, 0xE8, 0xD0, 0xEE,
                                    0x8D, 0x40, 0x21, 0x80, 0xE7}},
                        {0x008020, {0xA5, 0x10, 0x18, 0x69, 0x01, 0x85, 0x11, 0x60}},
                        {0x009000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}});
}

// Plain memory only: ROM table reads and WRAM stores, so that stretches run long and DRAM
// refreshes and APU flushes fall inside them.
//   8000  LDX #$00
//   8002  LDA $9000,X / STA $7E2000,X / INC $10 / INX / BNE $8002
//   800E  BRA $8000
std::vector<uint8_t> plain_program() {
  return lorom_program({{0x008000, {0xA2, 0x00, 0xBD, 0x00, 0x90, 0x9F, 0x00, 0x20, 0x7E, 0xE6,
                                    0x10, 0xE8, 0xD0, 0xF4, 0x80, 0xF0}},
                        {0x009000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}});
}

// A loop that waits for line 40 by the latched counters, as a game waits for a line, and keeps
// the H counter of each latch on that line. The wait writes nothing, so its steps run one by one
// with the beam's sync owed between the latches; a latch at a stale beam shows in when the wait
// ends and in the counters kept.
//   B+0   LDX #$00
//   B+2   LDA $2137 / LDA $213D / CMP #40 / BNE B+2
//   B+12  LDA $213C / STA $7E2000,X / INX / BRA B+2
std::vector<uint8_t> latch_loop() {
  return {0xA2, 0x00, 0xAD, 0x37, 0x21, 0xAD, 0x3D, 0x21, 0xC9, 0x28, 0xD0, 0xF6,
          0xAD, 0x3C, 0x21, 0x9F, 0x00, 0x20, 0x7E, 0xE8, 0x80, 0xEC};
}

std::vector<uint8_t> latch_program() { return lorom_program({{0x008000, latch_loop()}}); }

// On a Super FX board, where the S-CPU's fetches from ROM are not plain: a GSU job that the
// S-CPU starts and waits for, then the latch loop from WRAM at $7E:0100 (which the test puts
// there). The chip stays stopped with its buffers idle, at rest, from then on.
//   8000  LDA #$00 / STA $3034 (PBR) / STA $301E / LDA #$91 / STA $301F (R15 = $9100: go)
//   800D  LDA $3030 / AND #$20 / BNE $800D
//   8014  JML $7E0100
// GSU at $00:9100: IWT R1,#$1234 / STOP / NOP.
std::vector<uint8_t> superfx_latch_program() {
  RomHeaderSpec header;
  header.map_mode = 0x20;
  header.cart_type = 0x13;  // GSU
  header.rom_size_code = 0x07;
  std::vector<uint8_t> image = make_lorom(128 * 1024, header);
  const uint8_t code[] = {0xA9, 0x00, 0x8D, 0x34, 0x30, 0x8D, 0x1E, 0x30, 0xA9, 0x91, 0x8D, 0x1F,
                          0x30, 0xAD, 0x30, 0x30, 0x29, 0x20, 0xD0, 0xF9, 0x5C, 0x00, 0x01, 0x7E};
  for (size_t i = 0; i < sizeof code; i++) image[lorom_offset(0x008000 + uint32_t(i))] = code[i];
  const uint8_t gsu[] = {0xF1, 0x34, 0x12, 0x00, 0x01};
  for (size_t i = 0; i < sizeof gsu; i++) image[lorom_offset(0x009100 + uint32_t(i))] = gsu[i];
  rom_image_fix_checksum(&image, kLoRomHeader);
  return image;
}

struct RunOutcome {
  uint64_t master_clock, cycles, steps;
  uint64_t refresh_phase, refresh_upto, apu_pending;
  double apu_debt;
  uint64_t apu_cycles;
  uint64_t beam_clock;
  uint16_t beam_v, beam_h;
  uint32_t resume_pc;
  std::vector<uint8_t> wram;
  std::vector<InterpRecentStep> recent;
  std::vector<InterpEdgeEntry> edges;
  std::vector<Interp816PageCounts> pages;  // the counted steps of the program's code pages
  uint32_t sample_countdown;
  bool superfx = false;
  uint64_t superfx_sync_clock = 0;
  int64_t superfx_owed = 0;
  uint16_t superfx_r1 = 0;
};

void no_op_pc_hook(uint32_t, uint8_t, uint8_t) {}

// One quiescent run over a fresh machine to a deadline 60 lines away, past the first APU port
// write, with the phase profiler's countdown at countdown as it begins. With the PC hook set,
// every step is an ordinary one.
RunOutcome run_program(const std::vector<uint8_t>& program, bool every_step_ordinary,
                       uint32_t countdown = 0xFFFFFFFFu,
                       const std::vector<uint8_t>& wram_code = {}) {
  BridgeMachine m(program);
  std::copy(wram_code.begin(), wram_code.end(), g_ram + 0x100);
  const std::vector<Interp816PageCounts> pages0(g_interp816_pages + 0x80, g_interp816_pages + 0x81);
  g_interp816_sample_countdown = countdown;
  // Rows that no step can fold into, so that both runs start their edge rows alike.
  for (uint32_t i = 0; i < 8; i++) interp_edge_note(0xFFFF00 + i, 0xFFFF80 + i, kEdgeJump, 0, 0);
  const uint64_t recent0 = g_itrace_recent_n, edges0 = g_interp_edges_n;
  const uint64_t steps0 = g_interp_bridge_steps, clock0 = g_cpu.master_clock;
  const uint64_t cycles0 = g_cpu.cycles;
  if (every_step_ordinary) g_interp_bridge_pc_hook = no_op_pc_hook;
  interp_bridge_set_master_deadline(clock0 + 60 * 1364 + 700);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
  interp_bridge_set_master_deadline(0);
  g_interp_bridge_pc_hook = nullptr;

  RunOutcome r;
  r.master_clock = g_cpu.master_clock - clock0;
  r.cycles = g_cpu.cycles - cycles0;
  r.steps = g_interp_bridge_steps - steps0;
  snes_refresh_state_get(&r.refresh_phase, &r.refresh_upto);
  r.refresh_upto -= clock0;
  r.apu_pending = interp_bridge_counters().apu_pending_master;
  r.apu_debt = m.snes->apu_debt;
  r.apu_cycles = m.snes->apu ? m.snes->apu->apu_cycles : 0;
  r.beam_clock = m.snes->master_clock - clock0;
  r.beam_v = m.snes->v;
  r.beam_h = m.snes->h;
  r.resume_pc = interp_bridge_lle_resume_pc();
  r.wram.assign(g_ram, g_ram + sizeof g_ram);
  for (uint64_t i = recent0; i < g_itrace_recent_n; i++)
    r.recent.push_back(g_itrace_recent[i % kRecentStepRingSize]);
  for (uint64_t i = edges0; i < g_interp_edges_n; i++)
    r.edges.push_back(g_interp_edges[i % kEdgeRingSize]);
  r.pages.assign(g_interp816_pages + 0x80, g_interp816_pages + 0x81);
  for (size_t i = 0; i < r.pages.size(); i++) {
    r.pages[i].insns -= pages0[i].insns;
    r.pages[i].cycles -= pages0[i].cycles;
  }
  r.sample_countdown = g_interp816_sample_countdown;
  g_interp816_sample_countdown = 0xFFFFFFFFu;
  if (const SuperFx* sfx = m.snes->cart ? m.snes->cart->superfx : nullptr) {
    r.superfx = true;
    r.superfx_sync_clock = sfx->sync_clock - clock0;
    r.superfx_owed = sfx->owed_clocks;
    r.superfx_r1 = sfx->r[1].value;
  }
  return r;
}

void expect_same_outcome(const RunOutcome& a, const RunOutcome& b) {
  ASSERT_GT(a.steps, 1800u) << "past the inner loop, across refreshes, lines and APU flushes";
  EXPECT_EQ(a.master_clock, b.master_clock);
  EXPECT_EQ(a.cycles, b.cycles);
  EXPECT_EQ(a.steps, b.steps);
  EXPECT_EQ(a.refresh_phase, b.refresh_phase);
  EXPECT_EQ(a.refresh_upto, b.refresh_upto);
  EXPECT_EQ(a.apu_pending, b.apu_pending);
  EXPECT_EQ(a.apu_debt, b.apu_debt);
  EXPECT_EQ(a.apu_cycles, b.apu_cycles);
  EXPECT_EQ(a.beam_clock, b.beam_clock);
  EXPECT_EQ(a.beam_v, b.beam_v);
  EXPECT_EQ(a.beam_h, b.beam_h);
  EXPECT_EQ(a.resume_pc, b.resume_pc);
  EXPECT_TRUE(a.wram == b.wram);
  ASSERT_EQ(a.recent.size(), b.recent.size());
  for (size_t i = 0; i < a.recent.size(); i++) {
    EXPECT_EQ(a.recent[i].pc, b.recent[i].pc) << i;
    EXPECT_EQ(a.recent[i].s, b.recent[i].s) << i;
    EXPECT_EQ(a.recent[i].opcode, b.recent[i].opcode) << i;
    EXPECT_EQ(a.recent[i].frame, b.recent[i].frame) << i;
  }
  ASSERT_EQ(a.edges.size(), b.edges.size());
  for (size_t i = 0; i < a.edges.size(); i++) {
    EXPECT_EQ(a.edges[i].from, b.edges[i].from) << i;
    EXPECT_EQ(a.edges[i].to, b.edges[i].to) << i;
    EXPECT_EQ(a.edges[i].count, b.edges[i].count) << i;
    EXPECT_EQ(a.edges[i].kind, b.edges[i].kind) << i;
  }
  ASSERT_EQ(a.pages.size(), b.pages.size());
  for (size_t i = 0; i < a.pages.size(); i++) {
    EXPECT_EQ(a.pages[i].insns, b.pages[i].insns) << i;
    EXPECT_EQ(a.pages[i].cycles, b.pages[i].cycles) << i;
  }
  if (!a.superfx) {
    EXPECT_EQ(a.pages[0].insns, a.steps);
  }
  EXPECT_EQ(a.sample_countdown, b.sample_countdown);
  EXPECT_EQ(a.superfx, b.superfx);
  EXPECT_EQ(a.superfx_sync_clock, b.superfx_sync_clock);
  EXPECT_EQ(a.superfx_owed, b.superfx_owed);
  EXPECT_EQ(a.superfx_r1, b.superfx_r1);
}

TEST(BridgeStep, StretchesOfPlainStepsComputeWhatSingleStepsCompute) {
  // The process's first interpreted step reads the profilers' switches, which sets the
  // countdown anew: that happens here, before the runs that are compared.
  run_program(plain_program(), true);
  for (const bool plain_only : {false, true}) {
    SCOPED_TRACE(plain_only ? "plain memory only" : "busy");
    const std::vector<uint8_t> program = plain_only ? plain_program() : busy_program();
    const RunOutcome a = run_program(program, false), b = run_program(program, true);
    expect_same_outcome(a, b);
    // The phase profiler's countdown running out within a run: the sample falls on the same
    // step, which sets the countdown again.
    for (const uint32_t countdown : {1u, 2u, 7u, 1000u}) {
      SCOPED_TRACE(countdown);
      const RunOutcome c = run_program(program, false, countdown);
      const RunOutcome d = run_program(program, true, countdown);
      expect_same_outcome(c, d);
      EXPECT_EQ(c.sample_countdown, 0xFFFFFFFFu - (c.steps - countdown));
    }
  }
}

// Reads of the counter latch and the latched counters leave the beam's sync owed, on a board
// without a chip and on a Super FX board whose chip is at rest: the counters read, the clocks,
// the beam and the chip end where they end with every step synced.
TEST(BridgeStep, CounterLatchReadsWithTheSyncOwedComputeWhatSyncedStepsCompute) {
  run_program(plain_program(), true);
  for (const bool superfx : {false, true}) {
    SCOPED_TRACE(superfx ? "Super FX board" : "no chip");
    const std::vector<uint8_t> program = superfx ? superfx_latch_program() : latch_program();
    const std::vector<uint8_t> wram = superfx ? latch_loop() : std::vector<uint8_t>{};
    const RunOutcome a = run_program(program, false, 0xFFFFFFFFu, wram);
    const RunOutcome b = run_program(program, true, 0xFFFFFFFFu, wram);
    ASSERT_EQ(a.superfx, superfx);
    expect_same_outcome(a, b);
    EXPECT_NE(a.wram[0x2000], a.wram[0x2001]) << "latches on line 40, H kept from each";
    if (superfx) {
      EXPECT_EQ(a.superfx_r1, 0x1234) << "the GSU job ran";
      EXPECT_EQ(a.superfx_sync_clock, a.master_clock) << "the chip caught up by the run's end";
    }
  }
}

}  // namespace
