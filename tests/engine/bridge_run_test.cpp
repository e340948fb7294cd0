// The bridge's runs on a real machine: how each kind of run ends, WAI and RTI, the yield point
// of a yield-PC run, pre-opcode hooks, bounces into generated bodies with their continuations,
// the yield-unwind protocol, and recovering from a frame abandoned by a long jump.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "bridge_fixture.h"
#include "engine/interp_bridge_internal.h"
#include "runtime/common_rtl.h"

namespace {

uint64_t steps_since(uint64_t before) { return g_interp_bridge_steps - before; }

// A caller's return address on the guest stack (JSR-style, pointing at the call's last byte).
void push_return_address(uint16_t target) {
  const uint16_t pushed = uint16_t(target - 1);
  g_ram[g_cpu.sp] = uint8_t(pushed >> 8);
  g_ram[uint16_t(g_cpu.sp - 1)] = uint8_t(pushed);
  g_cpu.sp = uint16_t(g_cpu.sp - 2);
}

TEST(BridgeRun, PlainRunEndsWhenItReturnsPastItsFrame) {
  // $8000: LDA #$42 / STA $10 / RTS
  BridgeMachine m(lorom_program({{0x008000, {0xA9, 0x42, 0x85, 0x10, 0x60}}}));
  push_return_address(0x1234);
  uint32_t first = 0, ret = 0;
  EXPECT_EQ(interp_bridge_run_ex2(&g_cpu, 0x008000, g_cpu.sp, &first, &ret, 0, 0, 0, false), 1);
  EXPECT_EQ(g_ram[0x10], 0x42);
  EXPECT_EQ(g_cpu.sp, 0x01FF);
  EXPECT_EQ(g_cpu.a & 0xFF, 0x42);
  EXPECT_EQ(first, 0x008002u);  // K:PC after the first instruction
  EXPECT_EQ(ret, 0x001234u);    // where the return went
}

TEST(BridgeRun, ReturnInsideTheFrameContinues) {
  // $8000: JSR $8010 / LDA #1 / STA $20 / RTS     $8010: LDA #5 / STA $21 / RTS
  BridgeMachine m(lorom_program({{0x008000, {0x20, 0x10, 0x80, 0xA9, 0x01, 0x85, 0x20, 0x60}},
                                 {0x008010, {0xA9, 0x05, 0x85, 0x21, 0x60}}}));
  push_return_address(0x1234);
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1);
  EXPECT_EQ(g_ram[0x21], 5);
  EXPECT_EQ(g_ram[0x20], 1);
  EXPECT_EQ(g_cpu.sp, 0x01FF);
}

TEST(BridgeRun, WaiEndsQuiescentAndSchedulerRunsAndIsSkippedInPlainOnes) {
  // $8000: LDA #1 / STA $10 / WAI / LDA #5 / STA $11 / RTS
  BridgeMachine m(lorom_program(
      {{0x008000, {0xA9, 0x01, 0x85, 0x10, 0xCB, 0xA9, 0x05, 0x85, 0x11, 0x60}}}));
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
  EXPECT_EQ(g_ram[0x10], 1);
  EXPECT_EQ(g_ram[0x11], 0);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008005u);
  const ResumeRingEntry row = BridgeMachine::last_resume();
  EXPECT_EQ(row.site, kResumeWai);
  EXPECT_EQ(row.kind, kResumeSet);
  EXPECT_EQ(row.next, 0x008005u);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0);  // one-shot

  EXPECT_EQ(interp_bridge_run_scheduler(&g_cpu, 0x008000, 0x00FFF0, 0x0080), 1);
  EXPECT_EQ(g_ram[0x11], 0);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1);

  push_return_address(0x1234);
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1);
  EXPECT_EQ(g_ram[0x11], 5);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0);
}

TEST(BridgeRun, QuiescentRunPastItsDeadlineEndsBeforeItsFirstStep) {
  BridgeMachine m(lorom_program({{0x008000, {0xA9, 0x01, 0x85, 0x10, 0xCB}}}));
  g_cpu.master_clock = 50000;
  interp_bridge_set_master_deadline(50000);
  const uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
  EXPECT_EQ(steps_since(steps), 0u);
  EXPECT_EQ(g_ram[0x10], 0);
  EXPECT_EQ(BridgeMachine::last_resume().site, kResumeDeadline);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008000u);
}

TEST(BridgeRun, QuiescentRunYieldsAtItsDeadline) {
  // $8000: INC $10 / BRA $8000 (progress every pass: never idle)
  BridgeMachine m(lorom_program({{0x008000, {0xE6, 0x10, 0x80, 0xFC}}}));
  const uint64_t deadline = g_cpu.master_clock + 10000;
  interp_bridge_set_master_deadline(deadline);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
  EXPECT_GE(g_cpu.master_clock, deadline);
  EXPECT_LT(g_cpu.master_clock, deadline + 100);
  EXPECT_EQ(BridgeMachine::last_resume().site, kResumeDeadline);
  EXPECT_GT(g_ram[0x10], 100);
  // The audio unit has been caught up with the run's time, and the beam follows the clock.
  EXPECT_EQ(interp_bridge_counters().apu_pending_master, 0u);
  EXPECT_EQ(m.snes->master_clock, g_cpu.master_clock);
}

TEST(BridgeRun, MasterClockAdvancesByBusAndInternalCycles) {
  // $8000: NOP (2 cycles: one opcode fetch, one internal) / LDA $7E2000 (5 cycles, all bus)
  BridgeMachine m(lorom_program({{0x008000, {0xEA, 0xAF, 0x00, 0x20, 0x7E, 0xCB}}}));
  snes_refresh_state_set(0, g_cpu.master_clock);  // no refresh falls due in so short a run
  const uint64_t clock = g_cpu.master_clock, cycles = g_cpu.cycles;
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  // NOP: 8 + 6; LDA long: 4 slow-ROM bytes and one WRAM byte, 8 each; WAI: 8 + 2 x 6.
  EXPECT_EQ(g_cpu.master_clock - clock, 14u + 40u + 20u);
  EXPECT_EQ(g_cpu.cycles - cycles, 2u + 5u + 3u);
}

TEST(BridgeRun, InterruptRunEndsAtRti) {
  // $8000: LDA #7 / STA $10 / RTI
  BridgeMachine m(lorom_program({{0x008000, {0xA9, 0x07, 0x85, 0x10, 0x40}}}));
  // The frame an interrupt pushes: bank, PC high, PC low, P.
  for (uint8_t b : {uint8_t(0x00), uint8_t(0x90), uint8_t(0x00), uint8_t(0x30)}) {
    g_ram[g_cpu.sp] = b;
    g_cpu.sp--;
  }
  interp_bridge_set_lle_resume_pc(0x00ABCD);
  EXPECT_EQ(interp_bridge_run_interrupt(&g_cpu, 0x008000), 1);
  EXPECT_EQ(g_ram[0x10], 7);
  EXPECT_EQ(g_cpu.sp, 0x01FF);
  EXPECT_EQ(g_cpu.p, 0x30);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x00ABCDu);  // interrupt runs leave the resume PC
}

// A handler entered before the frame's deadline stops there, as the main program would, with its
// PC as the resume PC; one entered after it (a frame driver's late IRQ) runs to its RTI as ever.
TEST(BridgeRun, InterruptRunStopsAtADeadlineItWasEnteredBefore) {
  // $8000: loop: INC $10 / BRA loop. $8010: LDA #7 / STA $10 / RTI.
  BridgeMachine m(lorom_program({{0x008000, {0xE6, 0x10, 0x80, 0xFC}},
                                 {0x008010, {0xA9, 0x07, 0x85, 0x10, 0x40}}}));
  struct Case {
    const char* name;
    uint32_t handler;
    int64_t deadline_ahead;  // master clocks from the run's start
    bool stops;
  } cases[] = {
      {"a handler that never returns, deadline ahead", 0x008000, 5000, true},
      {"a returning handler entered past its deadline", 0x008010, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_ram[0x10] = 0;
    g_cpu.sp = 0x01FF;
    for (uint8_t b : {uint8_t(0x00), uint8_t(0x90), uint8_t(0x00), uint8_t(0x30)}) {
      g_ram[g_cpu.sp] = b;
      g_cpu.sp--;
    }
    interp_bridge_set_lle_resume_pc(0x00ABCD);
    const uint64_t deadline = g_cpu.master_clock + uint64_t(c.deadline_ahead);
    interp_bridge_set_master_deadline(deadline);
    EXPECT_EQ(interp_bridge_run_interrupt(&g_cpu, c.handler), 1);
    interp_bridge_set_master_deadline(0);
    if (c.stops) {
      EXPECT_GE(g_cpu.master_clock, deadline);
      EXPECT_LT(g_cpu.master_clock, deadline + 64) << "at the first instruction past it";
      EXPECT_EQ(BridgeMachine::last_resume().site, kResumeDeadline);
      const uint32_t pc = interp_bridge_lle_resume_pc();
      EXPECT_TRUE(pc == 0x008000u || pc == 0x008002u) << std::hex << pc;
      EXPECT_GT(g_ram[0x10], 20) << "the handler ran until then";
      EXPECT_EQ(g_cpu.sp, 0x01FB) << "its interrupt frame is still on the stack";
    } else {
      EXPECT_EQ(g_ram[0x10], 7);
      EXPECT_EQ(g_cpu.sp, 0x01FF);
      EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x00ABCDu);
    }
  }
}

TEST(BridgeRun, YieldPcRunStopsBeforeTheYieldPointOnceTheFlagIsSet) {
  // $8000: STA $30
  BridgeMachine m(lorom_program({{0x008000, {0x85, 0x30}}}));
  g_ram[0x50] = 3;
  g_cpu.a = 0x77;
  const uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x008000, 0x808000, 0x0050, 3), 1);
  EXPECT_EQ(steps_since(steps), 0u);
  EXPECT_EQ(g_ram[0x30], 0);
  EXPECT_EQ(BridgeMachine::last_resume().site, kResumeYieldFlag);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008000u);
}

TEST(BridgeRun, PollOfTheYieldFlagLeavesTheGuestsRegisters) {
  // $8000: LDA $0050 / BNE $8000 -- the guest's own poll of the flag, 16-bit A, DB $7E.
  BridgeMachine m(lorom_program({{0x008000, {0xAD, 0x50, 0x00, 0xD0, 0xFB}}}));
  g_ram[0x50] = 1;  // never the wanted 0
  g_cpu.mf = 0;
  g_cpu.db = 0x7E;
  EXPECT_EQ(interp_bridge_run_scheduler(&g_cpu, 0x008000, 0x008000, 0x0050), 1);
  EXPECT_EQ(g_cpu.mf, 0);
  EXPECT_EQ(g_cpu.db, 0x7E);
  EXPECT_EQ(g_cpu.a, 0x0001);
  EXPECT_EQ(g_cpu.p & 0x20, 0);
}

TEST(BridgeRun, StablePollEndsAYieldPcRun) {
  // $8000: LDA $7E2000 / BEQ $8000 -- nothing can change what it reads.
  BridgeMachine m(lorom_program({{0x008000, {0xAF, 0x00, 0x20, 0x7E, 0xF0, 0xFA}}}));
  EXPECT_EQ(interp_bridge_run_scheduler(&g_cpu, 0x008000, 0x00FFF0, 0x0080), 1);
  EXPECT_EQ(BridgeMachine::last_resume().site, kResumeStablePoll);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008000u);
}

TEST(BridgeRun, JoypadWaitEndsAYieldPcRunAtTheBranchTarget) {
  // $8000: LDA $4218 / BNE +5 / LDA $4219 / BEQ $8000
  BridgeMachine m(lorom_program(
      {{0x008000, {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42, 0xF0, 0xF6}}}));
  EXPECT_EQ(interp_bridge_run_scheduler(&g_cpu, 0x008000, 0x00FFF0, 0x0080), 1);
  EXPECT_EQ(BridgeMachine::last_resume().site, kResumeJoypadWait);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008000u);
}

// ---- Pre-opcode hooks ----

std::string s_seen_scope;
int32_t s_seen_driving = -1;

void note_scope(CpuState*, uint32_t) {
  s_seen_scope = g_last_vexlin_func ? g_last_vexlin_func : "";
  s_seen_driving = g_interp_apu_driving;
}

void redirect_to_8010(CpuState*, uint32_t) { interp_bridge_pre_opcode_redirect(0x008010); }

TEST(BridgeRun, PreOpcodeHookRedirectSkipsTheInstruction) {
  // $8000: LDA #1 / STA $10 / RTS      $8010: LDA #2 / STA $11 / RTS
  BridgeMachine m(lorom_program({{0x008000, {0xA9, 0x01, 0x85, 0x10, 0x60}},
                                 {0x008010, {0xA9, 0x02, 0x85, 0x11, 0x60}}}));
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x808000, redirect_to_8010));  // bit 23 ignored
  push_return_address(0x1234);
  const uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1);
  EXPECT_EQ(g_ram[0x10], 0);
  EXPECT_EQ(g_ram[0x11], 2);
  EXPECT_EQ(steps_since(steps), 3u);  // the redirected step ran nothing
}

TEST(BridgeRun, RunsAreNamedScopesThatDriveTheApu) {
  BridgeMachine m(lorom_program({{0x008000, {0xEA, 0xCB}}}));
  interp_bridge_add_pre_opcode_hook(0x008000, note_scope);
  g_interp_apu_driving = 0;
  const char* before = g_last_vexlin_func;
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  EXPECT_EQ(s_seen_scope, "interp@$008000");
  EXPECT_EQ(s_seen_driving, 1);
  EXPECT_EQ(g_interp_apu_driving, 0);
  EXPECT_EQ(g_last_vexlin_func, before);
  EXPECT_EQ(interp_bridge_nesting().run_depth, 0);
}

TEST(BridgeRun, HookRegistriesRefuseWhenFull) {
  interp_bridge_clear_idle_polls();
  for (uint32_t i = 0; i < 8; i++) EXPECT_TRUE(interp_bridge_set_idle_poll(0x008000 + i));
  EXPECT_TRUE(interp_bridge_set_idle_poll(0x808003));  // already there, without bit 23
  EXPECT_FALSE(interp_bridge_set_idle_poll(0x008100));
  interp_bridge_clear_idle_polls();

  interp_bridge_set_pre_opcode_hook(0, nullptr);
  EXPECT_FALSE(interp_bridge_add_pre_opcode_hook(0x8000, nullptr));
  for (uint32_t i = 0; i < 256; i++) EXPECT_TRUE(interp_bridge_add_pre_opcode_hook(i, note_scope));
  EXPECT_TRUE(interp_bridge_add_pre_opcode_hook(5, note_scope));  // the same pair
  EXPECT_FALSE(interp_bridge_add_pre_opcode_hook(0x9000, note_scope));
  testing::internal::CaptureStderr();
  interp_bridge_set_pre_opcode_hook(0x9000, note_scope);
  interp_bridge_set_pre_opcode_hook(0x9001, note_scope);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[interp_bridge] pre-opcode hook table full (256); pc=$009000 ignored"),
            std::string::npos);
  EXPECT_EQ(err.find("$009001"), std::string::npos);  // only the first refusal is reported
  interp_bridge_set_pre_opcode_hook(0, nullptr);
}

TEST(BridgeRun, PolicyAndExclusionSetters) {
  EXPECT_EQ(interp_bridge_set_scheduler_aot_policy(-7), -1);
  EXPECT_EQ(interp_bridge_set_scheduler_aot_policy(5), 1);
  EXPECT_EQ(interp_bridge_set_scheduler_aot_policy(0), 0);
  interp_bridge_set_scheduler_aot_policy(-1);
}

// ---- Bounces into generated bodies ----

struct BodyLog {
  int calls = 0;
  uint8_t return_bytes = 0;
  int32_t apu_driving = -1;
  int depth = -1;
  int bounce_owner = -1;
};
BodyLog s_body;

// A callee that returns at once the way its RTS would.
int32_t body_returns(CpuState* state) {
  s_body.calls++;
  s_body.return_bytes = state->host_return_valid;
  s_body.apu_driving = g_interp_apu_driving;
  s_body.bounce_owner = interp_bridge_nesting().bounce_owner_depth;
  state->sp = uint16_t(state->sp + state->host_return_valid);
  g_ram[0x40]++;
  return 0;
}

// A callee that yields back to the interpreter at $8050.
int32_t body_yields(CpuState* state) {
  s_body.calls++;
  state->sp = uint16_t(state->sp + 2);
  return interp_bridge_lle_yield_unwind(state, 0x008050);
}

// A callee that falls back to the interpreter with a tail dispatch.
int32_t body_tail_dispatches(CpuState* state) {
  s_body.calls++;
  state->sp = uint16_t(state->sp + 2);
  return interp_tier_dispatch_tail(state, 0x008050, 0x008100, state->sp, 0);
}

// A callee that has the interpreter run its code (a nested run, which returns with its RTS).
int32_t body_interprets(CpuState* state) {
  s_body.calls++;
  return interp_tier_dispatch(state, 0x008070);
}

// A callee whose deadline test fires: it yields, and the unwind is a deadline unwind.
int32_t body_past_deadline(CpuState* state) {
  s_body.calls++;
  state->sp = uint16_t(state->sp + 2);
  if (interp_bridge_lle_master_deadline_reached(state))
    return interp_bridge_lle_yield_unwind(state, 0x008050);
  return 0;
}

#define QF_ALL_VARIANTS(fn) \
  { fn, fn, fn, fn }

const DispatchEntry kReturnTable[] = {{0x008100, QF_ALL_VARIANTS(body_returns), 0}};
const DispatchEntry kInlineTable[] = {{0x008100, QF_ALL_VARIANTS(body_returns), 2}};
const DispatchEntry kYieldTable[] = {{0x008100, QF_ALL_VARIANTS(body_yields), 0}};
const DispatchEntry kTailTable[] = {{0x008100, QF_ALL_VARIANTS(body_tail_dispatches), 0}};
const DispatchEntry kNestedTable[] = {{0x008100, QF_ALL_VARIANTS(body_interprets), 0}};
const DispatchEntry kDeadlineTable[] = {{0x008100, QF_ALL_VARIANTS(body_past_deadline), 0}};

// $8000: JSR $8100 / [two inline bytes: STP STP] / LDA #9 / STA $41 / WAI / RTS
// $8050: LDA #3 / STA $42 / WAI / RTS
// $8070: LDA #4 / STA $43 / WAI / RTS (an interpreted callee; WAI does not stop a plain run)
// $8100: LDA #$EE / STA $44 / RTS (what the interpreter runs when there is no bounce)
std::vector<uint8_t> bounce_program(bool inline_bytes) {
  std::vector<uint8_t> main = {0x20, 0x00, 0x81};
  if (inline_bytes) main.insert(main.end(), {0xDB, 0xDB});
  main.insert(main.end(), {0xA9, 0x09, 0x85, 0x41, 0xCB, 0x60});
  return lorom_program({{0x008000, main},
                        {0x008050, {0xA9, 0x03, 0x85, 0x42, 0xCB, 0x60}},
                        {0x008070, {0xA9, 0x04, 0x85, 0x43, 0xCB, 0x60}},
                        {0x008100, {0xA9, 0xEE, 0x85, 0x44, 0x60}}});
}

struct BridgeBounce : testing::Test {
  void SetUp() override { s_body = BodyLog{}; }
  void TearDown() override { cpu_select_interpreted_program(); }
  void select(const DispatchEntry* table) { cpu_select_program(table, 1, nullptr, 0); }
};

TEST_F(BridgeBounce, ACallWithABodyRunsItAndContinuesAfterTheCall) {
  BridgeMachine m(bounce_program(false));
  select(kReturnTable);
  g_interp_apu_driving = 0;
  const uint64_t bounces = g_interp_bridge_bounces;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
  EXPECT_EQ(s_body.calls, 1);
  EXPECT_EQ(s_body.return_bytes, 2);
  EXPECT_EQ(s_body.apu_driving, 0);  // the body drives nothing itself
  EXPECT_EQ(s_body.bounce_owner, 1);
  EXPECT_EQ(g_interp_bridge_bounces - bounces, 1u);
  EXPECT_EQ(g_ram[0x44], 0);  // the interpreted callee never ran
  EXPECT_EQ(g_ram[0x41], 9);
  EXPECT_EQ(g_cpu.sp, 0x01FF);
  EXPECT_EQ(interp_bridge_nesting().bounce_owner_depth, 0);
  EXPECT_EQ(g_interp_apu_driving, 0);
  bool found = false;
  const uint64_t total = interp_bridge_edge_total();
  for (uint64_t i = total > 8 ? total - 8 : 0; i < total; i++) {
    InterpEdgeEntry e{};
    if (interp_bridge_edge_get(i, &e) && e.kind == kEdgeAotCall && e.to == 0x008100) found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(BridgeBounce, ContinuationSkipsTheInlineArgumentBytes) {
  BridgeMachine m(bounce_program(true));
  select(kInlineTable);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
  EXPECT_EQ(s_body.calls, 1);
  EXPECT_EQ(g_ram[0x41], 9);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x00800Au);  // after the WAI at $8009
}

TEST_F(BridgeBounce, WithoutABodyTheCalleeIsInterpreted) {
  BridgeMachine m(bounce_program(false));
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
  EXPECT_EQ(g_ram[0x44], 0xEE);
  EXPECT_EQ(g_ram[0x41], 9);
}

TEST_F(BridgeBounce, ExcludedTargetsAndTheSchedulerPolicyKeepTheCalleeInterpreted) {
  BridgeMachine m(bounce_program(false));
  select(kReturnTable);
  const uint32_t excluded[] = {0x808100};  // bit 23 ignored
  interp_bridge_set_lle_bounce_exclusions(excluded, 1);
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  EXPECT_EQ(s_body.calls, 0);
  EXPECT_EQ(g_ram[0x44], 0xEE);

  interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
  interp_bridge_set_scheduler_aot_policy(0);
  g_ram[0x44] = 0;
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  EXPECT_EQ(s_body.calls, 0);
  EXPECT_EQ(g_ram[0x44], 0xEE);

  // Plain runs bounce whatever the scheduler policy says.
  push_return_address(0x1234);
  interp_bridge_run(&g_cpu, 0x008000);
  EXPECT_EQ(s_body.calls, 1);
  interp_bridge_set_scheduler_aot_policy(-1);
}

TEST_F(BridgeBounce, YieldUnwindIsConsumedByTheRunThatMadeTheBounce) {
  BridgeMachine m(bounce_program(false));
  select(kYieldTable);
  const uint64_t rows = interp_bridge_resume_total();
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
  EXPECT_EQ(s_body.calls, 1);
  EXPECT_EQ(g_ram[0x41], 0);  // the code after the call never ran
  EXPECT_EQ(g_ram[0x42], 3);  // the run resumed at the unwind PC
  EXPECT_EQ(interp_bridge_nesting().unwind_active, 0);
  ResumeRingEntry arm{}, consume{}, wai{};
  ASSERT_EQ(interp_bridge_resume_total() - rows, 3u);
  interp_bridge_resume_get(rows, &arm);
  interp_bridge_resume_get(rows + 1, &consume);
  interp_bridge_resume_get(rows + 2, &wai);
  EXPECT_EQ(arm.site, kResumeYieldPrimitive);
  EXPECT_EQ(arm.kind, kResumeUnwindArm);
  EXPECT_EQ(arm.next, 0x008050u);
  EXPECT_EQ(consume.site, kResumeYieldUnwind);
  EXPECT_EQ(consume.kind, kResumeUnwindConsume);
  EXPECT_EQ(consume.previous, 0x008000u);
  EXPECT_EQ(consume.next, 0x008050u);
  EXPECT_EQ(wai.site, kResumeWai);
}

TEST_F(BridgeBounce, TailDispatchOutOfABodyIsAYieldToTheBouncingRun) {
  BridgeMachine m(bounce_program(false));
  select(kTailTable);
  const uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
  EXPECT_EQ(g_ram[0x42], 3);
  EXPECT_EQ(g_ram[0x41], 0);
  EXPECT_EQ(steps_since(steps), 1u + 3u);  // the JSR, then $8050 in the same run
}

TEST_F(BridgeBounce, NestedRunInsideABodyReturnsThroughIt) {
  BridgeMachine m(bounce_program(false));
  select(kNestedTable);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
  EXPECT_EQ(s_body.calls, 1);
  EXPECT_EQ(g_ram[0x43], 4);  // the nested plain run went over its WAI
  EXPECT_EQ(g_ram[0x41], 9);  // and the outer one continued after the call
  EXPECT_EQ(g_cpu.sp, 0x01FF);
}

TEST_F(BridgeBounce, DeadlineUnwindBecomesTheSchedulersResumePc) {
  BridgeMachine m(bounce_program(false));
  select(kDeadlineTable);
  interp_bridge_set_master_deadline(g_cpu.master_clock + 16);  // passed during the JSR
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
  EXPECT_EQ(s_body.calls, 1);
  EXPECT_EQ(g_ram[0x42], 0);  // not resumed here: the scheduler takes over
  EXPECT_EQ(BridgeMachine::last_resume().site, kResumeDeadlineUnwind);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008050u);
  EXPECT_EQ(interp_bridge_nesting().unwind_active, 0);
}

TEST_F(BridgeBounce, DeadlineTestNeedsASchedulerRunAndABounce) {
  g_cpu.master_clock = 1000;
  interp_bridge_set_master_deadline(10);
  EXPECT_EQ(interp_bridge_lle_master_deadline_reached(&g_cpu), 0);
  EXPECT_EQ(interp_bridge_lle_master_deadline_reached(nullptr), 0);
  EXPECT_EQ(interp_bridge_nesting().next_unwind_is_deadline, 0);
  interp_bridge_set_master_deadline(0);
}

void arm_unwind_nobody_owns(CpuState* cpu, uint32_t) {
  interp_bridge_lle_yield_unwind(cpu, 0x009999);
}

TEST_F(BridgeBounce, SchedulerRunClearsAStaleUnwind) {
  BridgeMachine m(lorom_program({{0x008000, {0xEA, 0xCB}}}));
  interp_bridge_add_pre_opcode_hook(0x008000, arm_unwind_nobody_owns);
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      err.find("[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$009999)"),
      std::string::npos);
  const InterpBridgeNesting n = interp_bridge_nesting();
  EXPECT_EQ(n.unwind_active, 0);
  EXPECT_EQ(n.unwind_is_deadline, 0);
  EXPECT_EQ(n.next_unwind_is_deadline, 0);
}

// ---- Tier entry points ----

// Callees, each entered with its caller's return address already on the stack:
// $8200: INC $50 / RTS            returns to its caller
// $8210: INC $50 / RTL            a long return
// $8220: PLA / PLA / INC $50 / RTS  returns past its caller as well
std::vector<uint8_t> callee_program() {
  return lorom_program({{0x008200, {0xE6, 0x50, 0x60}},
                        {0x008210, {0xE6, 0x50, 0x6B}},
                        {0x008220, {0x68, 0x68, 0xE6, 0x50, 0x60}}});
}

void push_bytes(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) {
    g_ram[g_cpu.sp] = b;
    g_cpu.sp--;
  }
}

TEST(BridgeTier, CallEntriesReportWhereTheCalleeLeftTheStack) {
  BridgeMachine m(callee_program());
  struct Case {
    const char* name;
    int32_t (*call)(uint32_t* target_out);
    uint16_t expected_s;
    int32_t expected;
  };
  const Case cases[] = {
      {"run_call, callee returns",
       [](uint32_t*) { return interp_tier_run_call(&g_cpu, 0x008200, 0x009000); }, 0x01FF, 0},
      {"run_call, callee returns past its caller",
       [](uint32_t*) { return interp_tier_run_call(&g_cpu, 0x008220, 0x009000); }, 0x0201, 1},
      {"run_call_frame, long return",
       [](uint32_t* out) {
         return interp_tier_run_call_frame(&g_cpu, 0x008210, 0x009000, 3, out);
       },
       0x01FF, 0},
      {"balanced, callee returns",
       [](uint32_t*) {
         return interp_tier_dispatch_balanced(&g_cpu, 0x008200, 0x009000, 0x01FD, 2, 0);
       },
       0x01FF, 0},
      {"popped return",
       [](uint32_t*) {
         return interp_tier_dispatch_popped_return(&g_cpu, 0x008200, 0x009000, 0x0100);
       },
       0x01FF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_cpu.sp = 0x01FF;
    if (strstr(c.name, "long"))
      push_bytes({0x12, 0x34, 0x56});  // bank, high, low of $12:3457 - 1
    else
      push_bytes({0x34, 0x56});
    const uint8_t before = g_ram[0x50];
    uint32_t target = 0;
    EXPECT_EQ(c.call(&target), c.expected);
    EXPECT_EQ(g_cpu.sp, c.expected_s);
    EXPECT_EQ(g_ram[0x50], uint8_t(before + 1));
    if (strstr(c.name, "long")) {
      EXPECT_EQ(target, 0x123457u);
    }
    EXPECT_EQ(interp_bridge_nesting().run_depth, 0);
  }
}

bool s_direct_paired;
bool s_targets_owner;
int32_t body_asks_about_its_bounce(CpuState* state) {
  s_body.calls++;
  VexlinStackPush("bridge_test_body");  // as generated bodies announce themselves
  s_direct_paired = interp_bridge_has_direct_paired_bounce();
  // A return to above the body's entry S while S is not past the run's exit S.
  s_targets_owner = interp_bridge_return_targets_owner(uint16_t(state->sp + 4), state->sp);
  VexlinStackPop();
  state->sp = uint16_t(state->sp + 2);
  return 0;
}
const DispatchEntry kAskTable[] = {{0x008100, QF_ALL_VARIANTS(body_asks_about_its_bounce), 0}};

TEST_F(BridgeBounce, BodiesCanAskAboutTheBounceTheyAreIn) {
  EXPECT_FALSE(interp_bridge_has_direct_paired_bounce());
  EXPECT_FALSE(interp_bridge_return_targets_owner(0x01FF, 0x01F0));
  BridgeMachine m(bounce_program(false));
  select(kAskTable);
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  EXPECT_EQ(s_body.calls, 1);
  EXPECT_TRUE(s_direct_paired);
  EXPECT_TRUE(s_targets_owner);
}

// ---- A frame abandoned by a long jump ----

jmp_buf s_abandon;
InterpBridgeNesting s_at_jump;
int32_t s_driving_at_jump;

void jump_out(CpuState*, uint32_t) {
  s_at_jump = interp_bridge_nesting();
  s_driving_at_jump = g_interp_apu_driving;
  longjmp(s_abandon, 1);
}

TEST_F(BridgeBounce, ResetAfterAbandonRestoresAnIdleBridge) {
  // The watchdog jumps out of generated code: here out of a run nested in a bounced body.
  BridgeMachine m(bounce_program(false));
  select(kNestedTable);
  interp_bridge_add_pre_opcode_hook(0x008070, jump_out);
  g_interp_apu_driving = 0;
  if (setjmp(s_abandon) == 0) {
    interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
    FAIL() << "the hook did not jump";
  }
  EXPECT_EQ(s_at_jump.run_depth, 2);
  EXPECT_EQ(s_at_jump.sched_depth, 1);
  EXPECT_EQ(s_at_jump.bounce_owner_depth, 1);
  EXPECT_EQ(s_driving_at_jump, 1);
  // Nothing restored the bridge on the way out.
  EXPECT_EQ(interp_bridge_nesting().run_depth, 2);

  interp_bridge_reset_after_abandon();
  const InterpBridgeNesting n = interp_bridge_nesting();
  EXPECT_EQ(n.run_depth, 0);
  EXPECT_EQ(n.sched_depth, 0);
  EXPECT_EQ(n.owner_exit_valid, 0);
  EXPECT_EQ(n.owner_is_scheduler, 0);
  EXPECT_EQ(n.bounce_owner_depth, 0);
  EXPECT_EQ(n.bounce_vexlin_base, -1);
  EXPECT_EQ(n.unwind_active, 0);
  EXPECT_EQ(n.sched_yield_pc, 0);
  EXPECT_EQ(g_interp_apu_driving, 0);
  EXPECT_EQ(interp_bridge_counters().bus_timing_active, 0);
  EXPECT_FALSE(interp_bridge_in_lle_scheduler());

  // The next frame runs normally: one run deep, the bounce works, the nested run completes.
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  g_vexlin_stack_top = 0;  // what the watchdog's frame start does
  g_cpu.sp = 0x01FF;
  s_body = BodyLog{};
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 1);
  EXPECT_EQ(s_body.calls, 1);
  EXPECT_EQ(g_ram[0x41], 9);
  const ResumeRingEntry row = BridgeMachine::last_resume();
  EXPECT_EQ(row.site, kResumeWai);
  EXPECT_EQ(row.depth, 1);
  EXPECT_EQ(row.sched_depth, 1);
  EXPECT_EQ(interp_bridge_nesting().run_depth, 0);
  EXPECT_EQ(g_interp_apu_driving, 0);
}

}  // namespace
