// The SPC700 core on the audio unit's bus: reset, branch timing, DIV's edge results, stores that
// read their destination first, and halting. The instruction set as a whole is checked against
// the outside vectors by the spc700_vectors program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "snes/apu.h"
#include "snes/spc.h"
#include "snes/apu_test_util.h"

// Puts short machine-code programs into ARAM at $0200, points pc at them and compares registers,
// flags, timer outputs and cycle counts after spc_runOpcode. This first case instead clocks the
// whole unit from reset: the first seven cycles change nothing in X, and the instruction takes
// effect as a whole on the eighth. Every case builds its own ApuOwner, so no register, RAM or
// timer state carries over. Where time must pass for the rest of the unit, run_cycles is used in
// place of single opcodes.
TEST(SpcCore, FirstInstructionComesFromTheBootRom) {
  ApuOwner o;
  Apu* apu = o.apu;
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  run_cycles(apu, 7);
  EXPECT_EQ(apu->spc->x, 0);  // mov x,#$EF not yet run
  apu_cycle(apu);
  EXPECT_EQ(apu->spc->x, 0xEF);
  EXPECT_EQ(apu->spc->pc, 0xFFC2);
}

// A taken conditional branch costs two cycles more than one not taken. Offsets are signed and
// count from the next instruction: $0202 + 5 = $0207, while $FE is -2 and leads back to $0200.
TEST(SpcCore, BranchCycles) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    // mem10 goes to $0010, the operand of the direct-page forms. DBNZ decrements before testing,
    // so 2 branches and 1 does not; BBS and BBC here test bit 1, which $02 sets.
    uint8_t z, a, y, mem10;
    int cycles;
    uint16_t pc;
  };
  const Case kCases[] = {
      {"BNE taken", {0xD0, 0x05}, 0, 0, 0, 0, 4, 0x0207},
      {"BNE not taken", {0xD0, 0x05}, 1, 0, 0, 0, 2, 0x0202},
      {"BEQ taken backwards", {0xF0, 0xFE}, 1, 0, 0, 0, 4, 0x0200},
      {"DBNZ Y taken", {0xFE, 0x10}, 0, 0, 2, 0, 6, 0x0212},
      {"DBNZ Y not taken", {0xFE, 0x10}, 0, 0, 1, 0, 4, 0x0202},
      {"DBNZ dp taken", {0x6E, 0x10, 0x04}, 0, 0, 0, 3, 7, 0x0207},
      {"BBS taken", {0x23, 0x10, 0x04}, 0, 0, 0, 0x02, 7, 0x0207},
      {"BBC not taken", {0x33, 0x10, 0x04}, 0, 0, 0, 0x02, 5, 0x0203},
      {"CBNE taken", {0x2E, 0x10, 0x04}, 0, 1, 0, 2, 7, 0x0207},
      {"CBNE not taken", {0x2E, 0x10, 0x04}, 0, 2, 0, 2, 5, 0x0203},
      {"BRA has no extra cost", {0x2F, 0x04}, 0, 0, 0, 0, 4, 0x0206},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ApuOwner o;
    Spc* spc = o.apu->spc;
    for (size_t k = 0; k < c.code.size(); k++) o.apu->ram[0x0200 + k] = c.code[k];
    o.apu->ram[0x0010] = c.mem10;
    spc->pc = 0x0200;
    spc->z = c.z;
    spc->a = c.a;
    spc->y = c.y;
    EXPECT_EQ(spc_runOpcode(spc), c.cycles);
    // The count is returned and also left in the core, and both must include the branch penalty.
    EXPECT_EQ(spc->cycles, c.cycles);
    EXPECT_EQ(spc->pc, c.pc);
  }
}

// YA is the 16-bit dividend, Y high. $1234 / $56 is 4660 / 86 = 54 ($36), remainder 16 ($10). 1024
// / 2 = 512 leaves only the low byte, 0, in A, so Z is set and V marks a quotient that does not
// fit.
TEST(SpcCore, DivEdgeResults) {
  struct Case {
    const char* name;
    uint8_t y, a, x;
    // H compares low nibbles before dividing: set when Y's is at least X's (2 against 0, 4 against
    // 2), clear for 2 against 6.
    uint8_t out_a, out_y, v, n, z, h;
  };
  static const Case kCases[] = {
      {"divide by zero", 0x12, 0x34, 0x00, 0xFF, 0x34, 1, 1, 0, 1},
      {"quotient 512", 0x04, 0x00, 0x02, 0x00, 0x00, 1, 0, 1, 1},
      {"ordinary", 0x12, 0x34, 0x56, 0x36, 0x10, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ApuOwner o;
    Spc* spc = o.apu->spc;
    o.apu->ram[0x0200] = 0x9E;
    spc->pc = 0x0200;
    spc->y = c.y;
    spc->a = c.a;
    spc->x = c.x;
    // The cost is the same for every operand, division by zero included.
    EXPECT_EQ(spc_runOpcode(spc), 12);
    EXPECT_EQ(spc->a, c.out_a);
    EXPECT_EQ(spc->y, c.out_y);
    EXPECT_EQ(spc->v, c.v);
    EXPECT_EQ(spc->n, c.n);
    EXPECT_EQ(spc->z, c.z);
    EXPECT_EQ(spc->h, c.h);
  }
}

// Timer outputs clear when read, so they show which stores read their destination first.
TEST(SpcCore, StoresReadTheirDestinationFirst) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t x;
    // $FD and $FE are the outputs of timers 0 and 1. Timer 1 keeps its 5 throughout, which for
    // MOVW proves that the high byte's address is not read.
    uint8_t timer0_after, timer1_after;
    uint8_t stored;  // ARAM $FD afterwards
  };
  const Case kCases[] = {
      {"MOV dp,A", {0xC4, 0xFD}, 0, 0, 5, 0x77},
      {"MOV abs,A", {0xC5, 0xFD, 0x00}, 0, 0, 5, 0x77},
      {"MOV dp,X", {0xD8, 0xFD}, 0x3C, 0, 5, 0x3C},
      {"MOV dp,#imm", {0x8F, 0x12, 0xFD}, 0, 0, 5, 0x12},
      {"MOVW dp,YA reads only the low byte", {0xDA, 0xFD}, 0, 0, 5, 0x77},
      {"MOV (X)+,A does not read", {0xAF}, 0xFD, 5, 5, 0x77},
      {"MOV dp,dp does not read", {0xFA, 0x20, 0xFD}, 0, 5, 5, 0x66},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ApuOwner o;
    Apu* apu = o.apu;
    for (size_t k = 0; k < c.code.size(); k++) apu->ram[0x0200 + k] = c.code[k];
    apu->ram[0x0020] = 0x66;
    apu->timer[0].output = 5;
    apu->timer[1].output = 5;
    apu->spc->pc = 0x0200;
    apu->spc->a = 0x77;
    apu->spc->x = c.x;
    spc_runOpcode(apu->spc);
    // The fields are inspected directly, since a read over the bus would itself clear them.
    EXPECT_EQ(apu->timer[0].output, c.timer0_after);
    EXPECT_EQ(apu->timer[1].output, c.timer1_after);
    // The write also reaches the RAM beneath the register, so the stored byte can be checked
    // there.
    EXPECT_EQ(apu->ram[0xFD], c.stored);
  }
}

TEST(SpcCore, SleepAndStopHaltUntilReset) {
  for (uint8_t opcode : {uint8_t{0xEF}, uint8_t{0xFF}}) {
    SCOPED_TRACE(opcode);
    ApuOwner o;
    Apu* apu = o.apu;
    apu->ram[0x0200] = opcode;
    apu->ram[0x0201] = 0xE8;  // mov a,#$55 must never run
    apu->ram[0x0202] = 0x55;
    Spc* spc = apu->spc;
    spc->pc = 0x0200;
    EXPECT_EQ(spc_runOpcode(spc), 3);
    EXPECT_EQ(spc->halted, 1);
    // A halted core still uses up one cycle per call, but fetches nothing, so pc stays just past
    // the opcode.
    for (int k = 0; k < 5; k++) EXPECT_EQ(spc_runOpcode(spc), 1);
    EXPECT_EQ(spc->pc, 0x0201);
    EXPECT_EQ(spc->a, 0);

    // The rest of the audio unit keeps running.
    apu_cpuWrite(apu, 0xFC, 1);
    // Bit 2 starts timer 2 and bit 7 keeps the boot ROM mapped. The writes come from outside the
    // core because a halted core cannot make them.
    apu_cpuWrite(apu, 0xF1, 0x84);
    run_cycles(apu, 160);
    // Timer 2 ticks every 16 cycles, so with a target of 1 it counts about 10 in 160; 9 allows for
    // where its divider started.
    EXPECT_GE(apu->timer[2].output, 9);
    EXPECT_EQ(spc->a, 0);

    apu_reset(apu);
    EXPECT_EQ(spc->halted, 0);
    EXPECT_EQ(spc->pc, 0xFFC0);
  }
}

// The trace switch is looked up once per process, so the check runs in a fresh child process.
TEST(SpcCore, TraceIsDumpedWhenTheCoreHalts) {
  // This style runs the test binary anew for the child instead of only forking, so a switch value
  // cached by earlier tests is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code reports whether the core halted, and the pattern is matched against the child's
  // stderr. The reported pc is the address of SLEEP itself, $0202, not the byte after it.
  EXPECT_EXIT(
      {
        setenv("OSTRAVEIL_SPC_TRACE", "", 1);
        ApuOwner o;
        start_program(o.apu, 0x0200, {0xE8, 0x01, 0xEF});  // mov a,#1; sleep
        run_cycles(o.apu, 20);
        exit(o.apu->spc->halted ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\\[spc\\] HALT at pc=0202 opcode=ef \\(SLEEP\\) after 2 traced insns\n"
      "\\[spc\\] 0200: e8\n\\[spc\\] 0202: ef\n");
}
