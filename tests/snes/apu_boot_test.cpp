// The audio unit from the SPC700's side: the boot program and its upload protocol, the I/O
// registers at $F0-$FF, the boot-ROM overlay and the timers.
#include <gtest/gtest.h>

#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/spc.h"
#include "snes/apu_test_util.h"

TEST(ApuBoot, SignalsReadyAfterReset) {
  ApuOwner o;
  Apu* apu = o.apu;
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  EXPECT_EQ(apu->out_ports[0], 0);
  // Clearing the zero page takes about 2,400 cycles; then $AA/$BB appear on ports 0 and 1.
  int64_t n = run_until(apu, [&] { return apu->out_ports[0] == 0xAA && apu->out_ports[1] == 0xBB; },
                        5000);
  ASSERT_GE(n, 0);
  EXPECT_GT(n, 2000);
  EXPECT_EQ(apu->spc->sp, 0xEF);
  // It then waits for $CC in its poll loop.
  run_cycles(apu, 500);
  EXPECT_GE(apu->spc->pc, 0xFFCF);
  EXPECT_LE(apu->spc->pc, 0xFFD3);
}

// A program uploaded through the boot program's protocol, then started by it: 7 x 6 into port 1,
// $5A into port 0, then SLEEP.
TEST(ApuBoot, UploadedProgramRuns) {
  const std::vector<uint8_t> program = {
      0x8D, 0x07,        // mov y,#7
      0xE8, 0x06,        // mov a,#6
      0xCF,              // mul ya
      0xC4, 0xF5,        // mov $F5,a
      0xE8, 0x5A,        // mov a,#$5A
      0xC4, 0xF4,        // mov $F4,a
      0xEF,              // sleep
  };
  for (bool queued : {false, true}) {
    SCOPED_TRACE(queued ? "ports queued with stamps" : "ports written at once");
    ApuOwner o;
    Apu* apu = o.apu;
    GuestPorts guest(apu, queued);
    ASSERT_TRUE(guest.upload(0x0300, program, 0x0300));
    for (size_t i = 0; i < program.size(); i++) EXPECT_EQ(apu->ram[0x0300 + i], program[i]);
    ASSERT_TRUE(guest.wait_for(0, 0x5A));
    EXPECT_EQ(apu->out_ports[1], 42);
    EXPECT_EQ(apu->spc->halted, 1);
    EXPECT_EQ(apu_portQueueDepth(apu), 0u);
  }
}

TEST(ApuIo, RegistersAsTheSpc700SeesThem) {
  ApuOwner o;
  Apu* apu = o.apu;

  // Every write also lands in ARAM, registers included.
  apu_cpuWrite(apu, 0xF8, 0x12);
  apu_cpuWrite(apu, 0xF9, 0x34);
  EXPECT_EQ(apu_cpuRead(apu, 0xF8), 0x12);
  EXPECT_EQ(apu_cpuRead(apu, 0xF9), 0x34);
  EXPECT_EQ(apu->ram[0xF8], 0x12);

  // Control and timer targets read as 0 while ARAM holds what was written.
  apu_cpuWrite(apu, 0xFA, 0x40);
  apu_cpuWrite(apu, 0xF0, 0x0A);
  EXPECT_EQ(apu_cpuRead(apu, 0xFA), 0);
  EXPECT_EQ(apu_cpuRead(apu, 0xF0), 0);
  EXPECT_EQ(apu->ram[0xFA], 0x40);
  EXPECT_EQ(apu->timer[0].target, 0x40);

  // Ports: $F4-$F7 read the CPU's bytes and write the bytes the CPU reads.
  apu_writePortNow(apu, 6, 0x77);  // port & 3
  EXPECT_EQ(apu_cpuRead(apu, 0xF6), 0x77);
  apu_cpuWrite(apu, 0xF7, 0x99);
  EXPECT_EQ(apu->out_ports[3], 0x99);
  EXPECT_EQ(apu->in_ports[3], 0);

  // S-DSP address and data; an address with bit 7 set makes $F3 writes ARAM-only.
  apu_cpuWrite(apu, 0xF2, 0x05);
  apu_cpuWrite(apu, 0xF3, 0x3C);
  EXPECT_EQ(dsp_read(apu->dsp, 0x05), 0x3C);
  apu_cpuWrite(apu, 0xF2, 0x85);
  EXPECT_EQ(apu_cpuRead(apu, 0xF2), 0x85);
  EXPECT_EQ(apu_cpuRead(apu, 0xF3), 0x3C);  // reads go to register $05
  apu_cpuWrite(apu, 0xF3, 0x11);
  EXPECT_EQ(dsp_read(apu->dsp, 0x05), 0x3C);
  EXPECT_EQ(apu->ram[0xF3], 0x11);

  // $F1 bits 4 and 5 clear the CPU-to-APU port pairs.
  for (int p = 0; p < 4; p++) apu_writePortNow(apu, p, 0xE0 + p);
  apu_cpuWrite(apu, 0xF1, 0x90);  // bit 4, keep the boot ROM
  EXPECT_EQ(apu->in_ports[0], 0);
  EXPECT_EQ(apu->in_ports[1], 0);
  EXPECT_EQ(apu->in_ports[2], 0xE2);
  apu_cpuWrite(apu, 0xF1, 0xA0);  // bit 5
  EXPECT_EQ(apu->in_ports[2], 0);
  EXPECT_EQ(apu->in_ports[3], 0);
}

TEST(ApuIo, BootRomOverlay) {
  ApuOwner o;
  Apu* apu = o.apu;
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), 0xCD);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFFE), 0xC0);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFFF), 0xFF);
  // Writes under the overlay reach ARAM and show once $F1 bit 7 hides the ROM.
  apu_cpuWrite(apu, 0xFFC0, 0x12);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), 0xCD);
  apu_cpuWrite(apu, 0xFFBF, 0x34);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFBF), 0x34);
  apu_cpuWrite(apu, 0xF1, 0x00);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), 0x12);
  apu_cpuWrite(apu, 0xF1, 0x80);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), 0xCD);
}

// Cycles between two output ticks of a timer, measured on a halted core (the prescalers run
// regardless, so the phase of the first tick does not matter).
static int64_t timer_period(Apu* apu, int t, uint8_t target) {
  apu->spc->halted = 1;
  apu_cpuWrite(apu, 0xFA + t, target);
  apu_cpuWrite(apu, 0xF1, static_cast<uint8_t>(0x80 | 1 << t));
  int64_t first = run_until(apu, [&] { return apu->timer[t].output == 1; }, 1 << 20);
  int64_t second = run_until(apu, [&] { return apu->timer[t].output == 2; }, 1 << 20);
  return first < 0 || second < 0 ? -1 : second;
}

TEST(ApuTimers, TickPeriods) {
  struct Case {
    const char* name;
    int timer;
    uint8_t target;
    int64_t period;
  };
  static const Case kCases[] = {
      {"timer 0, target 1", 0, 1, 128},
      {"timer 0, target 3", 0, 3, 3 * 128},
      {"timer 1, target 2", 1, 2, 2 * 128},
      {"timer 0, target 0 is 256", 0, 0, 256 * 128},
      {"timer 2, target 1", 2, 1, 16},
      {"timer 2, target 5", 2, 5, 5 * 16},
      {"timer 2, target 0 is 256", 2, 0, 256 * 16},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ApuOwner o;
    EXPECT_EQ(timer_period(o.apu, c.timer, c.target), c.period);
  }
}

TEST(ApuTimers, OutputCountsToFifteenAndClearsOnRead) {
  ApuOwner o;
  Apu* apu = o.apu;
  apu->spc->halted = 1;
  apu_cpuWrite(apu, 0xFC, 1);
  apu_cpuWrite(apu, 0xF1, 0x84);  // timer 2 only
  run_until(apu, [&] { return apu->timer[2].output == 1; }, 64);
  run_cycles(apu, 16 * 16);  // 16 more ticks: the 4-bit counter wraps back to 1
  EXPECT_EQ(apu_cpuRead(apu, 0xFF), 1);
  EXPECT_EQ(apu_cpuRead(apu, 0xFF), 0);
  run_cycles(apu, 16 * 3);
  EXPECT_EQ(apu_cpuRead(apu, 0xFF), 3);
  EXPECT_EQ(apu_cpuRead(apu, 0xFD), 0);  // timer 0 disabled
}

TEST(ApuTimers, EnablingClearsOnlyAStoppedTimer) {
  ApuOwner o;
  Apu* apu = o.apu;
  apu->spc->halted = 1;
  apu_cpuWrite(apu, 0xFA, 4);
  apu_cpuWrite(apu, 0xF1, 0x81);
  run_cycles(apu, 128 * 9);  // inner counter part-way to the next tick, some output
  uint8_t output = apu->timer[0].output;
  uint8_t inner = apu->timer[0].inner;
  ASSERT_GT(output, 0);
  ASSERT_GT(inner, 0);
  apu_cpuWrite(apu, 0xF1, 0x81);  // already enabled: nothing cleared
  EXPECT_EQ(apu->timer[0].output, output);
  EXPECT_EQ(apu->timer[0].inner, inner);
  apu_cpuWrite(apu, 0xF1, 0x80);
  run_cycles(apu, 128 * 4);  // a stopped timer does not count
  EXPECT_EQ(apu->timer[0].output, output);
  apu_cpuWrite(apu, 0xF1, 0x81);
  EXPECT_EQ(apu->timer[0].output, 0);
  EXPECT_EQ(apu->timer[0].inner, 0);
}

// An instruction makes all its accesses in its first cycle, before that cycle's timer step: a
// read of $FD in the cycle of a tick still finds the count before it, and a new target written in
// that cycle already decides the tick. (The hardware reads in MOV A,dp's third cycle and writes
// in MOV dp,#imm's fifth; timing programs that measure this see the difference.) The strided run
// must keep the same order.
TEST(ApuTimers, AnInstructionsAccessesComeBeforeItsFirstCyclesTick) {
  struct Case {
    const char* name;
    std::initializer_list<uint8_t> code;
    uint8_t start;  // cycle of the instruction's first cycle; timer 0 ticks in cycle 0
    uint8_t a;      // A afterwards
    uint8_t inner, output;  // timer 0 afterwards
  };
  static const Case kCases[] = {
      {"read in the tick's cycle", {0xE4, 0xFD}, 0, 0, 0, 1},              // MOV A,$FD
      {"read a cycle after the tick", {0xE4, 0xFD}, 1, 1, 0, 0},           // the read clears it
      {"target written in the tick's cycle", {0x8F, 0x02, 0xFA}, 0, 0, 1, 0},  // MOV $FA,#$02
      {"target written a cycle after the tick", {0x8F, 0x02, 0xFA}, 1, 0, 0, 1},
  };
  for (bool strided : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (strided ? ", strided" : ", single cycles"));
      ApuOwner o;
      Apu* apu = o.apu;
      apu_cpuWrite(apu, 0xFA, 1);
      apu_cpuWrite(apu, 0xF1, 0x01);  // timer 0 only; the boot ROM hidden
      apu->timer[0].prescaler = 0;
      start_program(apu, 0x0200, c.code);
      apu->cycles_left = c.start;
      // Up to and including the instruction's first cycle, with its timer step.
      if (strided) {
        apu_run_cycles(apu, c.start + 1u);
      } else {
        run_cycles(apu, c.start + 1u);
      }
      EXPECT_EQ(apu->spc->pc, 0x0200 + c.code.size());
      EXPECT_EQ(apu->spc->a, c.a);
      EXPECT_EQ(apu->timer[0].inner, c.inner);
      EXPECT_EQ(apu->timer[0].output, c.output);
    }
  }
}
