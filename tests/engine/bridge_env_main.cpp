// The bridge's switches that are read once per process, each run in a process of its own with
// the setting in its environment (tests/engine/bridge_env.cmake names the cases). Expectations
// that depend on the setting come in as QF_EXPECT_* variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "bridge_fixture.h"
#include "engine/interp816.h"
#include "runtime/common_rtl.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "support/test_files.h"

namespace {

long expected(const char* name) {
  const char* v = getenv(name);
  EXPECT_NE(v, nullptr) << name << " is not set for this case";
  return v ? atol(v) : 0;
}

uint64_t steps_since(uint64_t before) { return g_interp_bridge_steps - before; }

// ---- Step cap ----

// $8000: INC $10 / BRA $8000 -- never returns, never idle.
std::vector<uint8_t> endless_program() {
  return lorom_program({{0x008000, {0xE6, 0x10, 0x80, 0xFC}}});
}

void redirect_to_self(CpuState*, uint32_t pc24) { interp_bridge_pre_opcode_redirect(pc24); }

TEST(BridgeEnv, StepCapStopsARunAfterExactlyTheCap) {
  const long cap = expected("QF_EXPECT_STEP_CAP");
  BridgeMachine m(endless_program());
  const uint64_t steps = g_interp_bridge_steps;
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008000), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(steps_since(steps), uint64_t(cap));
  EXPECT_EQ(g_ram[0x10], uint8_t(cap / 2));
  const ResumeRingEntry row = BridgeMachine::last_resume();
  EXPECT_EQ(row.site, kResumeStepCap);
  EXPECT_EQ(row.next, 0x008000u);  // the INC after the last BRA
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008000u);
  EXPECT_NE(err.find("[interp_cap] entry=$008000 last=$008000 op=$E6"), std::string::npos);
  EXPECT_NE(err.find("[interp_cap] head: $008000/E6 $008002/80 $008000/E6"), std::string::npos);
}

TEST(BridgeEnv, StepCapInAnInterruptRunLeavesTheResumePc) {
  BridgeMachine m(endless_program());
  interp_bridge_set_lle_resume_pc(0x00ABCD);
  const uint64_t rows = interp_bridge_resume_total();
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run_interrupt(&g_cpu, 0x008000), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(interp_bridge_resume_total(), rows);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x00ABCDu);
}

TEST(BridgeEnv, StepCapCountsRedirectedSteps) {
  const long cap = expected("QF_EXPECT_STEP_CAP");
  BridgeMachine m(endless_program());
  interp_bridge_add_pre_opcode_hook(0x008000, redirect_to_self);
  const uint64_t steps = g_interp_bridge_steps;
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008000), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(steps_since(steps), 0u);  // nothing ran, yet the cap was reached
  EXPECT_EQ(g_ram[0x10], 0);
  (void)cap;
}

TEST(BridgeEnv, StepCapIsABailForTheTierEntryPoint) {
  BridgeMachine m(endless_program());
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_tier_dispatch(&g_cpu, 0x008000), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(BridgeMachine::last_resume().site, kResumeStepCap);
  EXPECT_EQ(interp_bridge_nesting().run_depth, 0);
}

// ---- Deferred APU time dropped ----

TEST(BridgeEnv, NoApuDropsPendingTimeInsteadOfRunningIt) {
  BridgeMachine m(lorom_program({{0x008000, {0xE6, 0x10, 0xCB}}}));
  g_interp_apu_driving = 1;  // as inside a run, where the callbacks are called
  m.snes->apu_debt = 0.0;
  const uint32_t apu = m.snes->apu->cycles;
  BridgeMachine::set_apu_pending(5000);
  bridge_bus_read(&g_cpu, 0x002140);
  EXPECT_EQ(interp_bridge_counters().apu_pending_master, 0u);
  EXPECT_EQ(m.snes->apu->cycles, apu);
  EXPECT_EQ(m.snes->apu_debt, 0.0);
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  EXPECT_EQ(interp_bridge_counters().apu_pending_master, 0u);
  EXPECT_EQ(m.snes->apu->cycles, apu);
  g_interp_apu_driving = 0;
}

// ---- NMI-wait skip and vblank fast-forward switched off ----

void enter_nmi_wait(BridgeMachine& m) {
  m.snes->v_irq_enabled = 1;
  m.snes->vtime = 216;
  g_cpu.i = 0;
  g_cpu.mf = 1;
  g_cpu.e = 0;
  g_ram[0xD9] = 0;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 2000);
}

std::vector<uint8_t> nmi_wait_program() {
  return hirom_program({{0xC084B2, {0xA5, 0xD9, 0xF0, 0xFC}}});
}

TEST(BridgeEnv, NmiWaitSkipOff) {
  BridgeMachine m(nmi_wait_program());
  enter_nmi_wait(m);
  const uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), 1);
  EXPECT_GT(steps_since(steps), 40u);  // the wait was interpreted
  EXPECT_EQ(BridgeMachine::last_resume().site, kResumeDeadline);
}

TEST(BridgeEnv, NmiWaitSkipOn) {
  BridgeMachine m(nmi_wait_program());
  enter_nmi_wait(m);
  const uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), 1);
  EXPECT_EQ(steps_since(steps), 0u);
  EXPECT_EQ(BridgeMachine::last_resume().site, kResumeD9Deadline);
}

TEST(BridgeEnv, VblankFastForwardOff) {
  BridgeMachine m(hirom_program({{0xC0849E, {0xAD, 0x12, 0x42, 0x10, 0xFB, 0xCB}}}));
  snes_frame_counter = 20;
  g_cpu.i = 0;
  g_cpu.master_clock = 10 * 1364 + 100;
  snes_sync_master_clock(m.snes, g_cpu.master_clock);
  const uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC0849E), 1);
  snes_frame_counter = 0;
  EXPECT_GT(steps_since(steps), 5000u);  // polled all the way to vblank
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC084A4u);
}

// ---- Poll gate switched off ----

TEST(BridgeEnv, PollGateOffLeavesAStablePollToTheStepCap) {
  // $8000: LDA $7E2000 / BEQ $8000
  BridgeMachine m(lorom_program({{0x008000, {0xAF, 0x00, 0x20, 0x7E, 0xF0, 0xFA}}}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run_scheduler(&g_cpu, 0x008000, 0x00FFF0, 0x0080), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(BridgeMachine::last_resume().site, kResumeStepCap);
}

TEST(BridgeEnv, PollGateOffTheFlagPollEndsTheRunWithTheGuestsRegisters) {
  // $8000: LDA $0050 / BNE $8000, the poll of the yield flag, with 16-bit A and DB $7E.
  BridgeMachine m(lorom_program({{0x008000, {0xAD, 0x50, 0x00, 0xD0, 0xFB}}}));
  g_ram[0x50] = 1;
  g_cpu.mf = 0;
  g_cpu.db = 0x7E;
  interp_bridge_set_lle_resume_pc(0x001111);
  const uint64_t steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_scheduler(&g_cpu, 0x008000, 0x008000, 0x0050), 1);
  EXPECT_EQ(steps_since(steps), 18u);  // back at the poll after more than 16 steps
  EXPECT_EQ(g_cpu.mf, 0);
  EXPECT_EQ(g_cpu.db, 0x7E);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x001111u);  // no ring note
}

// ---- Flush threshold ----

uint64_t s_max_pending;
void sample_pending(uint32_t, uint8_t, uint8_t) {
  s_max_pending = std::max(s_max_pending, interp_bridge_counters().apu_pending_master);
}

TEST(BridgeEnv, FlushThreshold) {
  const uint64_t thresh = uint64_t(expected("QF_EXPECT_THRESH"));
  BridgeMachine m(endless_program());
  s_max_pending = 0;
  g_interp_bridge_pc_hook = sample_pending;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 30000);
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  g_interp_bridge_pc_hook = nullptr;
  if (thresh == 0) {
    EXPECT_EQ(s_max_pending, 0u);  // flushed after every step
  } else {
    EXPECT_LT(s_max_pending, thresh);
    EXPECT_GT(s_max_pending, thresh - 60);  // deferred right up to it
  }
}

// ---- Bounce controls from the environment ----

int s_body_calls;
int32_t body_returns(CpuState* state) {
  s_body_calls++;
  state->sp = uint16_t(state->sp + 2);
  return 0;
}
const DispatchEntry kTable[] = {
    {0x008100, {body_returns, body_returns, body_returns, body_returns}, 0}};

// $8000: JSR $8100 / WAI / RTS      $8100: INC $44 / RTS
std::vector<uint8_t> call_program() {
  return lorom_program(
      {{0x008000, {0x20, 0x00, 0x81, 0xCB, 0x60}}, {0x008100, {0xE6, 0x44, 0x60}}});
}

void push_return_address() {
  g_ram[0x1FF] = 0x12;
  g_ram[0x1FE] = 0x33;
  g_cpu.sp = 0x01FD;
}

TEST(BridgeEnv, ForcedTargetFile) {
  // Lines c08000, zz (skipped), 80:1234 (hexadecimal 80, stopping at the colon), 008100.
  EXPECT_TRUE(rtl_aot_node_denied(0x000080));
  EXPECT_TRUE(rtl_aot_node_denied(0xC08000));
  EXPECT_TRUE(rtl_aot_node_denied(0x1008100));  // masked to 24 bits
  EXPECT_FALSE(rtl_aot_node_denied(0x001234));
  EXPECT_FALSE(rtl_aot_node_denied(0x800080));
  BridgeMachine m(call_program());
  cpu_select_program(kTable, 1, nullptr, 0);
  s_body_calls = 0;
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  EXPECT_EQ(s_body_calls, 0);
  EXPECT_EQ(g_ram[0x44], 1);  // interpreted instead
}

TEST(BridgeEnv, InterpTarget) {
  BridgeMachine m(call_program());
  cpu_select_program(kTable, 1, nullptr, 0);
  s_body_calls = 0;
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  push_return_address();
  interp_bridge_run(&g_cpu, 0x008000);
  EXPECT_EQ(s_body_calls, 0);
  EXPECT_EQ(g_ram[0x44], 2);
}

TEST(BridgeEnv, SchedulerBounceOff) {
  BridgeMachine m(call_program());
  cpu_select_program(kTable, 1, nullptr, 0);
  s_body_calls = 0;
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  EXPECT_EQ(s_body_calls, 0);
  EXPECT_EQ(g_ram[0x44], 1);
  push_return_address();
  interp_bridge_run(&g_cpu, 0x008000);  // plain runs still bounce
  EXPECT_EQ(s_body_calls, 1);
  interp_bridge_set_scheduler_aot_policy(1);  // and the policy overrides the environment
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  EXPECT_EQ(s_body_calls, 2);
  interp_bridge_set_scheduler_aot_policy(-1);
}

// ---- Register state in the WRAM write log ----

// Under OSTRAVEIL_WLOG_STATE the log shows the registers of the instruction that wrote, which
// the run copies into the CPU state before every step. The switch is read once per process, like
// every other switch of the bridge: taken out of the environment after the first run, it still
// holds for the second.
TEST(BridgeEnv, WlogStateShowsTheWritingInstructionsRegisters) {
  const char* log_path = getenv("QF_EXPECT_WLOG_FILE");
  ASSERT_NE(log_path, nullptr);
  // $8000: LDA #$12 / STA $0150 / RTS; $8010: LDA #$34 / STA $0151 / RTS
  BridgeMachine m(lorom_program({{0x008000, {0xA9, 0x12, 0x8D, 0x50, 0x01, 0x60}},
                                 {0x008010, {0xA9, 0x34, 0x8D, 0x51, 0x01, 0x60}}}));
  push_return_address();
  interp_bridge_run(&g_cpu, 0x008000);
  unsetenv("OSTRAVEIL_WLOG_STATE");
  push_return_address();
  interp_bridge_run(&g_cpu, 0x008010);
  const std::string log = read_file_text(log_path);
  EXPECT_NE(log.find("00:0150=12 w1 interp@$008000 A=0012 "), std::string::npos) << log;
  EXPECT_NE(log.find("IPC=008002"), std::string::npos) << log;
  EXPECT_NE(log.find("00:0151=34 w1 interp@$008010 A=0034 "), std::string::npos) << log;
  EXPECT_NE(log.find("IPC=008012"), std::string::npos) << log;
}

// ---- The bank-$C2 watch ----

// An S-DD1 board (bank $C2 maps through bank register $4804 to ROM $02FC40) running two
// instructions in the watched range: each line shows the four bank registers as the chip holds
// them, after the program changed one.
TEST(BridgeEnv, C2WatchShowsTheSdd1BankRegisters) {
  std::vector<uint8_t> image = lorom_program({}, 256 * 1024);
  // LDA #$05 / STA $4805 / RTS
  const uint8_t code[] = {0xA9, 0x05, 0x8D, 0x05, 0x48, 0x60};
  std::copy(std::begin(code), std::end(code), image.begin() + 0x2FC40);
  BridgeMachine m(image);
  ASSERT_TRUE(cart_load(m.snes->cart, kCartSdd1, m.rom.data(), int(m.rom.size()), 0));
  g_rom = m.snes->cart->rom;
  push_return_address();
  testing::internal::CaptureStderr();
  interp_bridge_run(&g_cpu, 0xC2FC40);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("pc=$C2FC40 m=1 x=1 e=0 db=$00 sp=$01FD a=$0000 b=A9 05 8D 05 "
                     "r4804=00 r4805=01 r4806=02 r4807=03"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("pc=$C2FC45 m=1 x=1 e=0 db=$00 sp=$01FD a=$0005 b=60 "), std::string::npos) << err;
  EXPECT_NE(err.find("r4804=00 r4805=05 r4806=02 r4807=03"), std::string::npos) << err;
}

TEST(BridgeEnv, C2WatchShowsFfWithoutAnSdd1) {
  std::vector<uint8_t> image = lorom_program({}, 256 * 1024);
  image[0x17C40] = 0x60;  // RTS at $C2:FC40 (bank $42 of the LoROM, mirrored into 256 KiB)
  BridgeMachine m(image);
  push_return_address();
  testing::internal::CaptureStderr();
  interp_bridge_run(&g_cpu, 0xC2FC40);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("pc=$C2FC40 m=1 x=1 e=0 db=$00 sp=$01FD a=$0000 b=60 "), std::string::npos) << err;
  EXPECT_NE(err.find("r4804=FF r4805=FF r4806=FF r4807=FF"), std::string::npos) << err;
}

// ---- A fresh process ----

TEST(BridgeEnv, FreshProcessDumpsAnEmptyHistory) {
  FILE* f = tmpfile();
  interp_bridge_dump_recent_steps(0, f);
  rewind(f);
  char buf[256] = {};
  fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_STREQ(buf, "[interp_recent] last 0 interp steps (of 0 total):\n");
}

TEST(BridgeEnv, FreshProcessTierDispatchCompletesAReturningRoutine) {
  // $8000: INC $10 / RTS
  BridgeMachine m(lorom_program({{0x008000, {0xE6, 0x10, 0x60}}}));
  push_return_address();
  EXPECT_EQ(interp_tier_dispatch(&g_cpu, 0x008000), 0);
  EXPECT_EQ(g_ram[0x10], 1);
  EXPECT_EQ(g_cpu.sp, 0x01FF);
  EXPECT_EQ(interp_tier_hit_count(), 1u);
}

}  // namespace
