// A frame that hangs in code calling WatchdogCheck is abandoned by the watchdog's long jump from
// deep inside an interpreter run; the frame still completes its boundary, and the next frame
// starts from a clean bridge and runs the guest normally.
#include <gtest/gtest.h>

#include <string>

#include "engine/interp_bridge_internal.h"
#include "rom_machine.h"

namespace {

uint64_t s_fake_ms;
uint64_t fake_clock() { return s_fake_ms; }
bool s_hang_next;
int s_hangs;

// Stands in for generated code that loops forever: it keeps calling the watchdog while a
// millisecond of (fake) real time passes per call.
void hanging_body(CpuState*, uint32_t) {
  if (!s_hang_next) return;
  s_hang_next = false;
  ++s_hangs;
  for (;;) {
    ++s_fake_ms;
    WatchdogCheck();
  }
}

struct FakeWatchdogClock {
  FakeWatchdogClock() {
    s_fake_ms = 1000;
    watchdog_set_clock_for_tests(fake_clock);
  }
  ~FakeWatchdogClock() {
    watchdog_set_clock_for_tests(nullptr);
    interp_bridge_set_pre_opcode_hook(0, nullptr);
  }
};

}  // namespace

TEST(WatchdogFrame, ATrippedFrameIsAbandonedAndTheNextOneRunsNormally) {
  // sei; clc; xce; lda #$80; sta $4200; cli; loop: inc $20; bra loop. NMI: inc $22; rti.
  RomMachine m(make_program_rom(
      {{0x8000, {0x78, 0x18, 0xFB, 0xA9, 0x80, 0x8D, 0x00, 0x42, 0x58, 0xE6, 0x20, 0x80, 0xFC}},
       {0x8040, {0xE6, 0x22, 0x40}},
       {0x8050, {0x40}}},
      0x8040, 0x8050));
  FakeWatchdogClock clock;
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x008009, hanging_body));
  m.run(3);
  uint8_t nmis = g_ram[0x22];
  ASSERT_EQ(nmis, 2);

  s_hang_next = true;
  s_hangs = 0;
  testing::internal::CaptureStderr();
  m.run(1);
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s_hangs, 1);
  EXPECT_NE(report.find("\n=== WATCHDOG: Frame 3 exceeded 10.0s ===\n"), std::string::npos)
      << report;
  EXPECT_EQ(g_watchdog_tripped, 1);
  EXPECT_EQ(g_watchdog_enabled, 0);
  EXPECT_EQ(snes_frame_counter, 4) << "the abandoned frame still completes its boundary";
  InterpBridgeNesting nesting = interp_bridge_nesting();
  EXPECT_EQ(nesting.run_depth, 0);
  EXPECT_EQ(nesting.sched_depth, 0);
  EXPECT_EQ(nesting.owner_exit_valid, 0);
  EXPECT_EQ(nesting.unwind_active, 0);
  EXPECT_EQ(g_interp_apu_driving, 0);

  uint8_t loops = g_ram[0x20];
  m.run(2);
  EXPECT_EQ(g_watchdog_tripped, 0) << "the next frame re-arms the watchdog";
  EXPECT_EQ(g_ram[0x22], nmis + 3) << "NMIs go on, one per frame";
  EXPECT_NE(g_ram[0x20], loops) << "the main loop runs again";
  nesting = interp_bridge_nesting();
  EXPECT_EQ(nesting.run_depth, 0);
  EXPECT_EQ(nesting.sched_depth, 0);
}

// Generated code can run outside a frame, for instance when a draw delivers the V-IRQ to the
// game's handler or a frozen frame is redrawn under a menu. The jump buffer of a frame that has
// returned is dead by then: the watchdog must be disarmed, however long the pause.
TEST(WatchdogFrame, AFinishedFrameLeavesTheWatchdogDisarmed) {
  // sei; loop: inc $20; bra loop
  RomMachine m(make_program_rom({{0x8000, {0x78, 0xE6, 0x20, 0x80, 0xFC}}}, 0x8000, 0x8000));
  FakeWatchdogClock clock;
  m.run(2);
  EXPECT_EQ(g_watchdog_enabled, 0);

  s_fake_ms += 60000;
  static volatile int jumped;  // static: its value survives the jump
  jumped = 0;
  testing::internal::CaptureStderr();
  if (setjmp(g_watchdog_jmp) == 0) {
    for (int i = 0; i < 20000; ++i) WatchdogCheck();
  } else {
    jumped = 1;
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(jumped, 0) << "a check between frames jumped";
}

// An NMI handler abandoned by the watchdog leaves neither the NMI-taken flag nor the bridge's
// deadline behind: $4210 reads as it would after a handler that returned.
TEST(WatchdogFrame, AnAbandonedNmiHandlerLeavesNoFlagOrDeadline) {
  RomMachine m(make_program_rom(
      {{0x8000, {0x78, 0x18, 0xFB, 0xA9, 0x80, 0x8D, 0x00, 0x42, 0x58, 0xE6, 0x20, 0x80, 0xFC}},
       {0x8040, {0xE6, 0x22, 0x40}},
       {0x8050, {0x40}}},
      0x8040, 0x8050));
  FakeWatchdogClock clock;
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x008040, hanging_body));
  m.run(3);
  s_hang_next = true;
  s_hangs = 0;
  testing::internal::CaptureStderr();
  m.run(1);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(s_hangs, 1);
  EXPECT_EQ(m.snes->nmi_taken, 0);
  EXPECT_EQ(interp_bridge_master_deadline(), 0u);
}
