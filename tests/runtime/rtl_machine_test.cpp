// tests/runtime/rtl_machine_test.cpp
//
// Building the machine (SnesInit), the game registration and its small queries, the DMA charge
// hook, the DRAM-refresh charge and the frame watchdog under a fake clock.
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/guest_machine.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_machine.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/snes.h"

namespace {

// The count outlives a single test, so a test that expects exactly one init call sets it back to 0
// before it builds its machine.
int s_init_calls = 0;
void count_init() { s_init_calls++; }

RtlGameInfo test_game(const char* name) {
  RtlGameInfo info{};
  info.name = name;
  info.init = count_init;
  return info;
}

TEST(RtlMachine, NoRomBuildsAMachineWithSmallBatteryRam) {
  static const RtlGameInfo game = test_game("t");
  s_init_calls = 0;
  GuestMachine m(std::vector<uint8_t>{}, &game);
  ASSERT_NE(m.snes, nullptr);
  EXPECT_EQ(s_init_calls, 1);
  EXPECT_EQ(g_snes, m.snes);
  EXPECT_EQ(g_ppu, m.snes->ppu);
  EXPECT_EQ(g_dma, m.snes->dma);
  EXPECT_EQ(g_snes_cpu, m.snes->cpu);
  EXPECT_EQ(g_rom, nullptr);
  // Fatal on a mismatch, as is the null check after it, because the loop below uses the size as
  // its bound and reads through the pointer.
  ASSERT_EQ(g_sram_size, 2048);
  ASSERT_NE(g_sram, nullptr);
  for (int i = 0; i < g_sram_size; i++) ASSERT_EQ(g_sram[i], 0) << i;
  EXPECT_EQ(g_cpu.wram, g_ram);
  EXPECT_EQ(m.snes->wram, g_ram);
}

TEST(RtlMachine, RomBuildsPublishesAndEntersNativeMode) {
  static const RtlGameInfo game = test_game("t");
  s_init_calls = 0;
  GuestMachine m(read_test_rom("lorom_sram.sfc"), &game);
  ASSERT_NE(m.snes, nullptr);
  EXPECT_EQ(s_init_calls, 1);
  EXPECT_EQ(g_rom, m.snes->cart->rom);
  EXPECT_EQ(g_sram, m.snes->cart->sram);
  EXPECT_EQ(g_sram_size, 0x2000);
  const Cpu* cpu = g_snes_cpu;
  // With e clear the 65816 is in native mode. The clear mf and xf further down mean 16-bit
  // accumulator and index registers.
  EXPECT_EQ(cpu->e, 0);
  EXPECT_EQ(cpu->sp, 0x01FF);
  EXPECT_EQ(cpu->dp, 0);
  EXPECT_EQ(cpu->i, 1);
  EXPECT_EQ(cpu->d, 0);
  EXPECT_EQ(cpu->xf, 0);
  EXPECT_EQ(cpu->mf, 0);
  EXPECT_EQ(m.snes->master_clock, g_cpu.master_clock);
  // The cartridge holds the address of step_start, not a copy of its value, so it follows the
  // field as g_cpu advances.
  EXPECT_EQ(m.snes->cart->master_clock_source, &g_cpu.step_start);
  EXPECT_TRUE(rtl_capture_exit_hook_registered());
}

TEST(RtlMachine, RefusedImageAnswersNull) {
  const std::vector<uint8_t> tiny(1024, 0xEA);
  RtlRegisterGame(nullptr);
  EXPECT_EQ(SnesInit(tiny.data(), static_cast<uint32_t>(tiny.size())), nullptr);
  EXPECT_EQ(g_rom, nullptr);
  // No GuestMachine wraps this build, so the published pointers and the hooks are cleared by hand
  // to keep them from reaching later tests.
  g_snes = nullptr;
  ppu_bind_machine(nullptr);
  snes_set_master_clock_charge_hook(nullptr);
  snes_set_wram_write_log_hook(nullptr);
}

TEST(RtlMachine, RebuildingReplacesThePublishedMachine) {
  // Both machines are alive at once. They differ in mapper type, so the checks can tell whose
  // cartridge the globals ended up with.
  GuestMachine first(read_test_rom("lorom_basic.sfc"));
  GuestMachine second(read_test_rom("hirom_basic.sfc"));
  EXPECT_EQ(g_snes, second.snes);
  EXPECT_EQ(second.snes->cart->type, kCartHiRom);
  EXPECT_EQ(g_rom, second.snes->cart->rom);
}

TEST(RtlMachine, GameTitleAndMapperNames) {
  RtlRegisterGame(nullptr);
  EXPECT_STREQ(rtl_game_title(), "unknown");
  RtlGameInfo nameless{};
  RtlRegisterGame(&nameless);
  EXPECT_STREQ(rtl_game_title(), "unknown");
  RtlGameInfo named{};
  named.name = "quarrelfield";
  RtlRegisterGame(&named);
  EXPECT_STREQ(rtl_game_title(), "quarrelfield");
  // Registration keeps the caller's pointer rather than a copy, so this stack record has to be
  // unregistered before the test returns.
  EXPECT_EQ(g_rtl_game_info, &named);
  RtlRegisterGame(nullptr);

  const char* const expected[] = {"unknown", "lorom",      "hirom", "superfx", "cx4",
                                  "dsp1",    "dsp1_hirom", "sa1",   "sdd1"};
  // The table is indexed by mapper number, so its order is part of what is checked; numbers
  // outside 0 to 8, negative ones included, fall back to "unknown".
  for (int type = 0; type <= 8; type++) EXPECT_STREQ(rtl_mapper_name(type), expected[type]);
  EXPECT_STREQ(rtl_mapper_name(9), "unknown");
  EXPECT_STREQ(rtl_mapper_name(255), "unknown");
  EXPECT_STREQ(rtl_mapper_name(-1), "unknown");
}

TEST(RtlMachine, DmaTimeIsChargedToTheGuestClock) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  // Channel 0: 4 bytes from $7E:0000 to $2180 (the WRAM port).
  WriteReg(0x4300, 0x00);
  WriteReg(0x4301, 0x80);
  WriteReg(0x4302, 0x00);
  WriteReg(0x4303, 0x00);
  WriteReg(0x4304, 0x7E);
  WriteReg(0x4305, 0x04);
  WriteReg(0x4306, 0x00);
  // Read after the channel registers are set up, so the difference covers only the write to $420B
  // that starts the transfer.
  const uint64_t before = g_cpu.master_clock;
  WriteReg(0x420B, 0x01);
  // 52 clocks: 8 for each of the 4 bytes, 8 for the channel and 12 for the transfer as a whole.
  EXPECT_EQ(g_cpu.master_clock - before, 12u + 8u * 5u);
  EXPECT_EQ(m.snes->master_clock, g_cpu.master_clock);

  const uint16_t line = m.snes->v;
  rtl_snes_charge_master_cycles(m.snes, kSnesClocksPerLine);
  // A full line's worth of clocks moves the beam down exactly one line wherever in the line it
  // stood, provided it was not on the frame's last line, where v wraps.
  EXPECT_EQ(m.snes->v, line + 1);

  uint16_t v = 0xFFFF, h = 0xFFFF;
  EXPECT_EQ(snes_beam_probe_for_audio_trace(&v, &h), m.snes->h);
  EXPECT_EQ(v, m.snes->v);
  EXPECT_EQ(h, m.snes->h);
}

TEST(RtlMachine, BeamProbeWithoutAMachine) {
  g_snes = nullptr;
  // Nonzero seeds show that the probe writes zeros itself instead of leaving its outputs alone.
  uint16_t v = 9, h = 9;
  EXPECT_EQ(snes_beam_probe_for_audio_trace(&v, &h), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(h, 0);
}

// One call of the refresh charge: phase is the part of a line carried in, elapsed the guest time
// since the last charge. Up to 4096 whole lines, added is 40 * ((phase + elapsed) / 1364) and
// phase_after is the remainder.
struct RefreshCase {
  const char* name;
  uint64_t phase;
  uint64_t elapsed;
  uint64_t added;
  uint64_t phase_after;
};

TEST(RtlRefresh, ChargesFortyClocksPerWholeLine) {
  // The limit is 4096 whole lines. 5588307 is 4096 * 1364 + 1363, so it is still charged and
  // carries 1363; one clock more makes 4097 lines, which adds nothing and clears the phase,
  // whether that clock comes from elapsed or from the carry.
  const RefreshCase cases[] = {
      {"nothing yet", 0, 0, 0, 0},
      {"1363 are carried", 0, 1363, 0, 1363},
      {"1364 charge one line", 0, 1364, 40, 0},
      {"carry completes a line", 100, 1264, 40, 0},
      {"two lines and a bit", 0, 2 * 1364 + 5, 80, 5},
      {"largest gap still charged", 0, 5588307, 4096 * 40, 5588307 - 4096 * 1364},
      {"longer gaps are not charged", 0, 5588308, 0, 0},
      {"carry counts towards the gap", 1, 5588307, 0, 0},
  };
  for (const RefreshCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock must not be 0 here, because a charged-up-to value of 0 counts as having no base
    // yet and would only rebase.
    g_cpu.master_clock = 1000000;
    snes_refresh_state_set(c.phase, g_cpu.master_clock);
    g_cpu.master_clock += c.elapsed;
    const uint64_t before = g_cpu.master_clock;
    snes_refresh_charge();
    EXPECT_EQ(g_cpu.master_clock - before, c.added);
    uint64_t phase = 0, upto = 0;
    snes_refresh_state_get(&phase, &upto);
    EXPECT_EQ(phase, c.phase_after);
    // The base ends up after the added clocks, so the charge itself is not counted as elapsed time
    // by the next call.
    EXPECT_EQ(upto, g_cpu.master_clock);
  }
}

TEST(RtlRefresh, FirstChargeOrABackwardClockOnlyRebases) {
  g_cpu.master_clock = 5000;
  snes_refresh_state_set(7, 0);
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master_clock, 5000u);
  EXPECT_EQ(g_refresh_charged_upto, 5000u);

  // The base lies ahead of the clock (9000 against 5000). An unsigned difference would be
  // enormous; instead the base moves back to 5000 and the carried phase of 7 survives.
  snes_refresh_state_set(7, 9000);
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master_clock, 5000u);
  uint64_t phase = 0;
  snes_refresh_state_get(&phase, nullptr);
  EXPECT_EQ(phase, 7u);
  EXPECT_EQ(g_refresh_charged_upto, 5000u);

  // Exempt time is never charged.
  g_cpu.master_clock += 3 * 1364;
  // Moves the base up to the current clock. Without it the three lines just added would cost 3 *
  // 40 = 120 clocks.
  snes_refresh_exempt();
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master_clock, 5000u + 3 * 1364);
  snes_refresh_state_get(nullptr, nullptr);
}

uint64_t s_fake_ms = 0;
uint64_t fake_clock() { return s_fake_ms; }

struct WatchdogTest : testing::Test {
  int saved_frame_counter = 0;
  void SetUp() override {
    saved_frame_counter = snes_frame_counter;
    cpu_state_init(&g_cpu, g_ram);
    s_fake_ms = 100000;
    watchdog_set_clock_for_tests(fake_clock);
  }
  void TearDown() override {
    watchdog_set_clock_for_tests(nullptr);
    // A test may end with the watchdog armed, while g_watchdog_jmp refers to a checks_until_trip
    // frame that has already returned; a later trip would jump into it.
    g_watchdog_enabled = 0;
    snes_frame_counter = saved_frame_counter;
    vexlin_stack_reset();
  }
};

// Runs checks until the watchdog jumps or the limit is reached; the number of checks made.
// Nothing with a destructor lives in here: the jump leaves this frame.
int checks_until_trip(int limit) {
  static int made;  // static: its value survives the jump
  made = 0;
  // The jump leaves from inside WatchdogCheck, before made is incremented, so the tripping check
  // is added here: a trip on the 10,000th check finds made at 9999.
  if (setjmp(g_watchdog_jmp) != 0) return made + 1;
  for (; made < limit; made++) WatchdogCheck();
  return -1;
}

TEST_F(WatchdogTest, TripsOnceAFrameRanLongerThanFiveSeconds) {
  // Any nonzero frame number will do for arming: at frame 0 the watchdog stays idle.
  snes_frame_counter = 3;
  WatchdogFrameStart();
  VexlinStackPush("I_IRQ_M1X1");
  s_fake_ms += 5000;  // exactly 5 s is not more than 5 s
  testing::internal::CaptureStderr();
  // 20,000 checks take exactly two clock samples and leave the sampling count at a multiple of
  // 10,000, which is why the next call trips on its 10,000th check.
  EXPECT_EQ(checks_until_trip(20000), -1);
  EXPECT_EQ(g_watchdog_tripped, 0);
  s_fake_ms += 1;
  EXPECT_EQ(checks_until_trip(20000), 10000);  // the clock is sampled once every 10,000 checks
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_watchdog_tripped, 1);
  EXPECT_EQ(g_watchdog_enabled, 0);
  EXPECT_EQ(report.find("\n=== WATCHDOG: Frame 3 exceeded 5.0s ===\nGame mode: "), 0u) << report;
  EXPECT_NE(report.find("Call stack (most recent first):\n  [0] I_IRQ_M1X1\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("=== stack-balance auditor: disabled ==="), std::string::npos);

  // Disarmed after the trip: further checks never jump.
  s_fake_ms += 60000;
  EXPECT_EQ(checks_until_trip(20000), -1);
}

TEST_F(WatchdogTest, EmptyStackReportNamesTheLastBody) {
  snes_frame_counter = 8;
  WatchdogFrameStart();
  // With nothing pushed on the call stack, the report falls back to this name.
  g_last_vexlin_func = "I_IRQ_M0X0";
  s_fake_ms += 7500;
  testing::internal::CaptureStderr();
  EXPECT_EQ(checks_until_trip(10000), 10000);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("Frame 8 exceeded 7.5s"), std::string::npos) << report;
  EXPECT_NE(report.find("  (empty \xE2\x80\x94 last was I_IRQ_M0X0)\n"), std::string::npos)
      << report;
}

TEST_F(WatchdogTest, NothingHappensBeforeTheFirstFrameHasFinished) {
  snes_frame_counter = 0;
  WatchdogFrameStart();
  s_fake_ms += 60000;
  EXPECT_EQ(checks_until_trip(30000), -1);
  // The checks were not even counted, so the first armed frame starts its sampling from 0.
  EXPECT_EQ(g_watchdog_counter, 0);
  EXPECT_EQ(g_watchdog_tripped, 0);
}

TEST_F(WatchdogTest, DisarmedWatchdogNeverJumps) {
  snes_frame_counter = 5;
  WatchdogFrameStart();
  // Cleared after the frame start has armed it, so this flag alone must hold back the jump
  // although 60 s have passed.
  g_watchdog_enabled = 0;
  s_fake_ms += 60000;
  EXPECT_EQ(checks_until_trip(30000), -1);
}

TEST_F(WatchdogTest, ChecksAlsoChargeRefresh) {
  snes_frame_counter = 0;
  g_cpu.master_clock = 50000;
  snes_refresh_state_set(0, 50000);
  g_cpu.master_clock += 1364;
  // A single check is enough: refresh is charged on the call itself, without waiting for the
  // 10,000-check clock sample, and also at frame 0, when the watchdog is idle.
  WatchdogCheck();
  EXPECT_EQ(g_cpu.master_clock, 50000u + 1364 + 40);
}

}  // namespace
