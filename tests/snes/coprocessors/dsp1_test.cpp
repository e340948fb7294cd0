// The DSP-1: the instruction-level core on small programs built by an encoder of its four
// instruction types, its host port and clock, the 716-byte save block, the firmware loader, a
// cartridge running a tiny firmware, and the high-level path's maths and port state machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <tuple>
#include <string>
#include <vector>

#include "snes/cart.h"
#include "snes/coprocessors/dsp1.h"
#include "snes/snes.h"
#include "snes/snes_test_machine.h"
#include "support/rom_image.h"
#include "support/saveload_stream.h"
#include "support/temp_dir.h"

namespace {

// ---- The instruction encoder ----
struct Op {
  // Zero in a field means "nothing" or the first choice, so a designated initializer names just
  // the parts that a test needs. asl picks accumulator A or B; dpl, dphm and rpdcr change the DP
  // and RP pointers as a side effect of the instruction.
  int psel = 0, alu = 0, asl = 0, dpl = 0, dphm = 0, rpdcr = 0, src = 0, dst = 0;
};
// The fields are joined without masks, so a value too wide for its field would spill into its
// neighbour. {.src = 8} alone encodes as 0x000080, and rt sets bit 22, which makes the same
// operation return afterwards.
uint32_t op_word(const Op& o, bool rt = false) {
  return (rt ? 1u : 0u) << 22 | uint32_t(o.psel) << 20 | uint32_t(o.alu) << 16 | uint32_t(o.asl) << 15 |
         uint32_t(o.dpl) << 13 | uint32_t(o.dphm) << 9 | uint32_t(o.rpdcr) << 8 | uint32_t(o.src) << 4 |
         uint32_t(o.dst);
}
// The condition sits above an 11-bit target, and the lowest two bits stay 0. For example,
// jp(0x0BE, 0) is 0x800000 + 0x17C000 = 0x97C000, the first word used in the firmware file test.
uint32_t jp(uint32_t cond, uint32_t target) { return 2u << 22 | cond << 13 | (target & 0x7FF) << 2; }
// The immediate starts at bit 6, leaving room for the destination below it: ld(0x0400, kSR) is
// 0xC00000 + 0x10000 + 7 = 0xC10007.
uint32_t ld(uint16_t imm, int dst) { return 3u << 22 | uint32_t(imm) << 6 | uint32_t(dst); }

enum Dst { kNone = 0, kA = 1, kB = 2, kTR = 3, kDP = 4, kRP = 5, kDR = 6, kSR = 7, kSO = 8, kK = 10, kL = 13 };
// Two sources read DR: kSrcDRRqm also raises RQM to ask the host for the next transfer, and kSrcDR
// takes the value without asking.
enum Src { kSrcTRB = 0, kSrcA = 1, kSrcTR = 3, kSrcDRRqm = 8, kSrcDR = 9 };

// Setting firmware_loaded by hand lets the core run programs that were written straight into its
// program ROM, with no firmware file.
struct Core {
  Dsp1* d = dsp1_create();
  Core() { d->firmware_loaded = 1; }
  ~Core() { dsp1_destroy(d); }
  // Overwrites from address 0 and leaves the words after the program unchanged, so a program that
  // must not run on has to end in a jump.
  void load(const std::vector<uint32_t>& program) {
    for (size_t i = 0; i < program.size(); i++) d->program_rom[i] = program[i];
  }
  // Steps the core directly, one instruction each, without the master clock or the owed cycles.
  void run(int steps) {
    for (int i = 0; i < steps; i++) dsp1_step(d);
  }
};

// The firmware image of a program, little-endian words, data ROM zero.
std::string image_of(const std::vector<uint32_t>& program, bool little = true) {
  // The 2048 program words of three bytes fill 6144 bytes, and the data ROM takes the other 2048.
  std::string bytes(8192, '\0');
  for (size_t i = 0; i < program.size(); i++) {
    const uint32_t w = program[i];
    const uint8_t b[3] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)};
    for (int k = 0; k < 3; k++) bytes[i * 3 + k] = char(little ? b[k] : b[2 - k]);
  }
  return bytes;
}

// Command 0x00 as firmware: take the command byte in 8-bit mode, two 16-bit parameters into K
// and L, and answer M (the product >> 15) as one 16-bit word.
std::vector<uint32_t> multiply_firmware() {
  // Each wait is a jump to its own address, taken while RQM is set, so it ends when the host
  // completes the transfer. A is cleared before M is ORed in, because the OR keeps old bits. The
  // last wait matters too: without it the program would return to 8-bit mode before the host had
  // fetched both bytes of the answer.
  return {
      ld(0x0400, kSR),                      // 00 8-bit mode
      op_word({.src = kSrcDRRqm}),          // 01 request the command
      jp(0x0BE, 0x02),                      // 02 wait for the host
      ld(0x0000, kSR),                      // 03 16-bit mode
      op_word({.src = kSrcDRRqm}),          // 04 request the first parameter
      jp(0x0BE, 0x05),                      // 05
      op_word({.src = kSrcDR, .dst = kK}),  // 06
      op_word({.src = kSrcDRRqm}),          // 07 request the second
      jp(0x0BE, 0x08),                      // 08
      op_word({.src = kSrcDR, .dst = kL}),  // 09
      ld(0x0000, kA),                       // 0A
      op_word({.psel = 2, .alu = 1}),       // 0B A |= M
      op_word({.src = kSrcA, .dst = kDR}),  // 0C answer
      jp(0x0BE, 0x0D),                      // 0D wait until the host read it
      jp(0x100, 0x00),                      // 0E
  };
}

}  // namespace

// ---- ALU ----

TEST(Dsp1Core, AluOperationsAndFlags) {
  // q is the accumulator and p the other operand. old_ov1 and old_s1 are the flags before the
  // instruction, and other_c is the carry of the other accumulator, which adc, sbb and shl1 take
  // in: 0x10 + 1 + 1 = 0x12. S1 follows S0 until OV1 is set and then holds. So 0x7FFF + 1 with OV1
  // already set and S1 = 0 gives S0 = 1, which differs from S1, and OV1 is cleared.
  struct Case {
    const char* name;
    int alu;
    uint16_t q, p;
    uint8_t old_ov1, old_s1, other_c;
    uint16_t r;
    uint8_t ov0, ov1, c, z, s0, s1;
  } cases[] = {
      {"add overflows", 5, 0x7FFF, 0x0001, 0, 0, 0, 0x8000, 1, 1, 0, 0, 1, 1},
      {"add carries to zero", 5, 0xFFFF, 0x0001, 0, 0, 0, 0x0000, 0, 0, 1, 1, 0, 0},
      {"sub borrows", 4, 0x0000, 0x0001, 0, 0, 0, 0xFFFF, 0, 0, 1, 0, 1, 1},
      {"sub overflows", 4, 0x8000, 0x0001, 0, 0, 0, 0x7FFF, 1, 1, 0, 0, 0, 0},
      {"OV1 sticks, S1 kept", 5, 0x0001, 0x0001, 1, 1, 0, 0x0002, 0, 1, 0, 0, 0, 1},
      {"second overflow with S1 != S0 clears OV1", 5, 0x7FFF, 0x0001, 1, 0, 0, 0x8000, 1, 0, 0, 0, 1, 0},
      {"second overflow with S1 == S0 keeps OV1", 5, 0x7FFF, 0x0001, 1, 1, 0, 0x8000, 1, 1, 0, 0, 1, 1},
      {"adc adds the other carry", 7, 0x0010, 0x0001, 0, 0, 1, 0x0012, 0, 0, 0, 0, 0, 0},
      {"sbb subtracts the other carry", 6, 0x0010, 0x0001, 0, 0, 1, 0x000E, 0, 0, 0, 0, 0, 0},
      {"inc overflows", 9, 0x7FFF, 0x1234, 0, 0, 0, 0x8000, 1, 1, 0, 0, 1, 1},
      {"dec borrows", 8, 0x0000, 0x1234, 0, 0, 0, 0xFFFF, 0, 0, 1, 0, 1, 1},
      {"and clears C and OV", 2, 0xF0F0, 0x0FF0, 1, 0, 0, 0x00F0, 0, 0, 0, 0, 0, 0},
      {"or", 1, 0xF000, 0x000F, 0, 0, 0, 0xF00F, 0, 0, 0, 0, 1, 1},
      {"xor to zero", 3, 0x1234, 0x1234, 0, 0, 0, 0x0000, 0, 0, 0, 1, 0, 0},
      {"not", 10, 0x00FF, 0, 0, 0, 0, 0xFF00, 0, 0, 0, 0, 1, 1},
      {"shr1 of 1: zero and carry", 11, 0x0001, 0, 0, 0, 0, 0x0000, 0, 0, 1, 1, 0, 0},
      {"shr1 keeps the sign", 11, 0x8002, 0, 0, 0, 0, 0xC001, 0, 0, 0, 0, 1, 1},
      {"shl1 shifts the other carry in", 12, 0x8000, 0, 0, 0, 1, 0x0001, 0, 0, 1, 0, 0, 0},
      {"shl2 never zero", 13, 0x0000, 0, 0, 0, 0, 0x0003, 0, 0, 0, 0, 0, 0},
      {"shl4 never zero", 14, 0x1000, 0, 0, 0, 0, 0x000F, 0, 0, 0, 0, 0, 0},
      {"xchg", 15, 0x1234, 0, 0, 0, 0, 0x3412, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Every row runs on A and again on B, because each accumulator has its own flags and takes its
    // carry from the other one.
    for (int asl = 0; asl < 2; asl++) {
      Core core;
      // q into the chosen accumulator, p into TR; the ALU takes p from the bus.
      core.load({ld(c.q, asl ? kB : kA), ld(c.p, kTR), op_word({.psel = 1, .alu = c.alu, .asl = asl, .src = kSrcTR})});
      // The two loads run first and the old flags are written after them, so that the instruction
      // under test starts from exactly these values.
      core.run(2);
      Dsp1Flags& f = asl ? core.d->fb : core.d->fa;
      f.ov1 = c.old_ov1;
      f.s1 = c.old_s1;
      (asl ? core.d->fa : core.d->fb).c = c.other_c;
      core.run(1);
      SCOPED_TRACE(std::string(c.name) + (asl ? " (B)" : " (A)"));
      EXPECT_EQ(asl ? core.d->b : core.d->a, c.r);
      EXPECT_EQ(f.ov0, c.ov0);
      EXPECT_EQ(f.ov1, c.ov1);
      EXPECT_EQ(f.c, c.c);
      EXPECT_EQ(f.z, c.z);
      EXPECT_EQ(f.s0, c.s0);
      EXPECT_EQ(f.s1, c.s1);
    }
  }
}

// No instruction asks for the product; loading K and L is enough. 0x4000 x -0x4000 is -0x10000000,
// doubled to 0xE0000000, whose upper half goes to M and lower half to N.
TEST(Dsp1Core, MultiplierFollowsEveryInstruction) {
  Core core;
  core.load({ld(0x4000, kK), ld(0xC000, kL)});  // 0.5 x -0.5
  core.run(2);
  EXPECT_EQ(core.d->m, 0xE000);  // -0.25
  EXPECT_EQ(core.d->n, 0x0000);
}

// ---- Jumps ----

TEST(Dsp1Core, JumpConditionsCallsAndReturns) {
  // The target 0x123 is far from address 1, where a jump that is not taken ends up, so PC alone
  // shows the outcome. An undefined condition counts as not taken.
  struct Case {
    const char* name;
    uint32_t cond;
    std::function<void(Dsp1*)> setup;
    bool taken;
  } cases[] = {
      {"JNCA with C clear", 0x080, [](Dsp1*) {}, true},
      {"JNCA with C set", 0x080, [](Dsp1* d) { d->fa.c = 1; }, false},
      {"JCB", 0x086, [](Dsp1* d) { d->fb.c = 1; }, true},
      {"JZA with Z clear", 0x08A, [](Dsp1*) {}, false},
      {"JS1B", 0x0AE, [](Dsp1* d) { d->fb.s1 = 1; }, true},
      {"JDPL0", 0x0B0, [](Dsp1* d) { d->dp = 0x30; }, true},
      {"JDPLN0", 0x0B1, [](Dsp1* d) { d->dp = 0x30; }, false},
      {"JDPLF", 0x0B2, [](Dsp1* d) { d->dp = 0x3F; }, true},
      {"SIAK 0 always", 0x0B4, [](Dsp1*) {}, true},
      {"SOAK 1 never", 0x0BA, [](Dsp1*) {}, false},
      {"JNRQM", 0x0BC, [](Dsp1* d) { d->rqm = 1; }, false},
      {"JRQM", 0x0BE, [](Dsp1* d) { d->rqm = 1; }, true},
      {"JMP", 0x101, [](Dsp1*) {}, true},
      {"undefined condition", 0x0C0, [](Dsp1*) {}, false},
  };
  for (const Case& c : cases) {
    Core core;
    core.load({jp(c.cond, 0x123)});
    c.setup(core.d);
    core.run(1);
    EXPECT_EQ(core.d->pc, c.taken ? 0x123 : 1) << c.name;
  }
  Core core;
  // The target 0x050 in the word is ignored: condition 0 takes its address from SO, cut to the 11
  // bits of the program counter.
  core.load({ld(0xFFFF, kSO), jp(0x000, 0x050)});
  core.run(2);
  EXPECT_EQ(core.d->pc, 0x7FF) << "condition 0 jumps to SO & 0x7FF";

  Core call;
  // One word longer than 0x200, so that the subroutine's single instruction at that address
  // exists.
  std::vector<uint32_t> program(0x201, 0);
  program[0] = jp(0x140, 0x200);
  program[0x200] = op_word({}, /*rt=*/true);
  call.load(program);
  call.run(1);
  EXPECT_EQ(call.d->pc, 0x200);
  EXPECT_EQ(call.d->sp, 1);
  // The saved address is the word after the call. The return instruction goes back to it and
  // lowers the stack pointer to 0.
  EXPECT_EQ(call.d->stack[0], 1);
  call.run(1);
  EXPECT_EQ(call.d->pc, 1);
  EXPECT_EQ(call.d->sp, 0);
}

TEST(Dsp1Core, DataPointerAndRomPointerModifiers) {
  // Increment and decrement stay within DP's low four bits: 0x0F becomes 0x00, not 0x10. dphm is
  // XORed into the bits above, so 0x5A ^ 0x30 = 0x6A. RP has 10 bits and wraps from 0 to 0x3FF. In
  // the last two rows the instruction also writes the pointer from TR, which is 0; the written
  // value stands and the modifier is dropped, or DP would be 0x13 and RP 4.
  struct Case {
    uint16_t dp, rp;
    Op op;
    uint16_t dp_after, rp_after;
  } cases[] = {
      {0x0F, 0x000, {.dpl = 1}, 0x00, 0x000},              // the low four bits wrap
      {0x10, 0x000, {.dpl = 2}, 0x1F, 0x000},
      {0x5A, 0x000, {.dpl = 3}, 0x50, 0x000},
      {0x5A, 0x000, {.dphm = 3}, 0x6A, 0x000},             // XOR of the high bits
      {0x00, 0x000, {.rpdcr = 1}, 0x00, 0x3FF},
      {0x12, 0x005, {.dpl = 1, .src = kSrcTR, .dst = kDP}, 0x00, 0x005},   // DST 4 wins
      {0x12, 0x005, {.rpdcr = 1, .src = kSrcTR, .dst = kRP}, 0x12, 0x000},  // DST 5 wins
  };
  for (const Case& c : cases) {
    Core core;
    core.load({op_word(c.op)});
    core.d->dp = c.dp;
    core.d->rp = c.rp;
    core.run(1);
    EXPECT_EQ(core.d->dp, c.dp_after);
    EXPECT_EQ(core.d->rp, c.rp_after);
  }
}

// The program cannot change RQM through SR. DRS, which tells the halves of a 16-bit transfer
// apart, is cleared when the old mode was 8-bit. The first write leaves 8-bit mode, and the second
// starts from 16-bit mode.
TEST(Dsp1Core, StatusWriteKeepsRqmAndClearsDrsOnlyFrom8BitMode) {
  Core core;
  core.load({ld(0x0000, kSR), ld(0x0400, kSR)});
  core.d->rqm = 1;
  core.d->drc = 1;
  core.d->drs = 1;
  core.run(1);
  EXPECT_EQ(core.d->rqm, 1);
  EXPECT_EQ(core.d->drs, 0) << "DRC was set";
  EXPECT_EQ(core.d->drc, 0);
  core.d->drs = 1;
  core.run(1);
  EXPECT_EQ(core.d->drs, 1) << "DRC was clear";
  EXPECT_EQ(core.d->drc, 1);
  EXPECT_EQ(core.d->rqm, 1);
}

// ---- Host port ----

TEST(Dsp1Core, HostPortIn8And16BitModes) {
  Core core;
  Dsp1* d = core.d;
  d->dr = 0xBEEF;
  d->drc = 1;
  d->rqm = 1;
  // Bit 7 is RQM and bit 2 is DRC, together 0x84. Reading the status port does not touch the
  // transfer flags; the data read after it clears RQM.
  EXPECT_EQ(dsp1_read(d, 1), 0x84) << "RQM and DRC";
  EXPECT_EQ(dsp1_read(d, 0), 0xEF);
  EXPECT_EQ(d->rqm, 0);
  d->rqm = 1;
  dsp1_write(d, 0, 0x10);
  EXPECT_EQ(dsp1_command_count(d, 0x10), 1u);
  // The byte still lands in DR's low half, giving 0xBE11 with the high half left from 0xBEEF, but
  // a write without a request is not counted as a command.
  dsp1_write(d, 0, 0x11);  // RQM is clear: not a command
  EXPECT_EQ(dsp1_command_count(d, 0x11), 0u);
  EXPECT_EQ(d->dr, 0xBE11);

  // In 16-bit mode two accesses make one transfer, low byte first. DRS flips after each, and RQM
  // falls with the second.
  d->drc = 0;
  d->drs = 0;
  d->rqm = 1;
  d->dr = 0x1234;
  EXPECT_EQ(dsp1_read(d, 0), 0x34);
  EXPECT_EQ(d->rqm, 1) << "the low byte alone leaves RQM set";
  EXPECT_EQ(dsp1_read(d, 1) & 0x10, 0x10) << "DRS reads 1 in 16-bit mode";
  EXPECT_EQ(dsp1_read(d, 0), 0x12);
  EXPECT_EQ(d->rqm, 0);
  EXPECT_EQ(d->drs, 0);
  dsp1_write(d, 0, 0xCD);
  dsp1_write(d, 0, 0xAB);
  EXPECT_EQ(d->dr, 0xABCD);
  dsp1_write(d, 1, 0xFF);  // the status port ignores writes
  // Four writes went to the data port, and the one to the status port is not counted. Reads of
  // both ports count: two of status and three of data make five.
  EXPECT_EQ(dsp1_host_writes(d), 4u);
  EXPECT_EQ(dsp1_host_reads(d), 5u);
}

// ---- Clock ----

TEST(Dsp1Core, MasterClocksConvertExactlyWhateverTheSplit) {
  // Each list adds up to 21477272 master clocks, one second, which must give 7600000 instructions
  // however it is cut. The remainder carried between syncs makes this exact; rounding at each sync
  // would lose cycles in the lists with tiny steps.
  const std::vector<std::vector<uint64_t>> splits = {
      {21477272}, {1, 2, 3, 21477266}, {10000000, 11477272}, {2, 2, 2, 2, 2, 2, 21477260}};
  for (const auto& split : splits) {
    Core core;
    core.load({jp(0x100, 0)});
    uint64_t t = 0;
    for (uint64_t step : split) dsp1_sync(core.d, t += step);
    EXPECT_EQ(dsp1_instructions_executed(core.d), 7600000u);
    EXPECT_EQ(core.d->remainder, 0u);
  }
  Core core;
  core.load({jp(0x100, 0)});
  // 2 x 7600000 = 15200000 is less than 21477272, so no cycle is due yet and the whole amount
  // stays in the remainder.
  dsp1_sync(core.d, 2);  // 15.2e6 / 21.5e6: below one cycle
  EXPECT_EQ(dsp1_instructions_executed(core.d), 0u);
  EXPECT_EQ(core.d->remainder, 15200000u);
  dsp1_sync(core.d, 1);  // backwards: only the reference moves
  EXPECT_EQ(core.d->last_master_time, 1u);
  EXPECT_EQ(dsp1_instructions_executed(core.d), 0u);
  dsp1_sync(core.d, 1);
  EXPECT_EQ(dsp1_instructions_executed(core.d), 0u);
}

// Uses dsp1_create directly, because Core would mark the firmware as loaded. The time that passes
// is dropped, so owed stays 0.
TEST(Dsp1Core, WithoutFirmwareTheNoticePrintsOnceAndNothingRuns) {
  Dsp1* d = dsp1_create();
  testing::internal::CaptureStderr();
  dsp1_sync(d, 100000);
  dsp1_sync(d, 200000);
  const std::string err = testing::internal::GetCapturedStderr();
  // The first and last match being equal means at most one notice. Both would also be equal with
  // no match, so the next check is needed as well.
  EXPECT_EQ(err.find("[dsp1] firmware missing"), err.rfind("[dsp1] firmware missing"));
  EXPECT_NE(err.find("[dsp1] firmware missing; DSP-1 will not execute."), std::string::npos);
  EXPECT_EQ(dsp1_instructions_executed(d), 0u);
  EXPECT_EQ(d->owed, 0);
  EXPECT_EQ(d->missing_firmware_notices, 2u);
  dsp1_destroy(d);
  // Every entry point takes a null record.
  dsp1_sync(nullptr, 5);
  dsp1_reset(nullptr);
  EXPECT_EQ(dsp1_read(nullptr, 0), 0);
  dsp1_write(nullptr, 0, 1);
  EXPECT_EQ(dsp1_read_data_ram(nullptr, 0), 0);
  EXPECT_STREQ(dsp1_build_implementation(), "LLE");
}

// ---- Save state ----

TEST(Dsp1Core, SaveInTheMiddleOfA16BitTransferContinues) {
  Core core;
  // Switches to 16-bit mode, offers 0xA55A in DR, and waits at address 2 until the host has read
  // both halves.
  core.load({ld(0x0000, kSR), ld(0xA55A, kDR), jp(0x0BE, 2), ld(0x1111, kA), jp(0x100, 4)});
  dsp1_sync(core.d, 100);  // a few instructions: DR written, waiting on RQM
  core.d->data_ram[7] = 0x7777;
  ASSERT_EQ(core.d->rqm, 1);
  // Reading the low half leaves the transfer open: RQM stays set and DRS says that the high half
  // comes next. The save has to keep that position.
  EXPECT_EQ(dsp1_read(core.d, 0), 0x5A);
  core.d->owed = -3;  // an instruction ahead, as a sync may leave it
  WriteStream w;
  dsp1_saveload(core.d, &w.info);
  ASSERT_EQ(w.bytes.size(), 716u);
  // Change everything, then load.
  EXPECT_EQ(dsp1_read(core.d, 0), 0xA5);
  core.d->dr = 0;
  core.d->data_ram[7] = 0;
  core.d->owed = 0;
  ReadStream r(w.bytes);
  dsp1_saveload(core.d, &r.info);
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(core.d->rqm, 1);
  EXPECT_EQ(core.d->drs, 1);
  EXPECT_EQ(core.d->owed, -3);
  EXPECT_EQ(core.d->data_ram[7], 0x7777);
  EXPECT_EQ(dsp1_read(core.d, 0), 0xA5) << "the high byte of the half-read word";
  EXPECT_EQ(core.d->rqm, 0);
}

// ---- Firmware ----

TEST(Dsp1Firmware, ByteOrdersSizesAndSearchOrder) {
  TempDir dir;
  // The first word is a conditional jump with target 0. Its bytes 00 C0 97 or 97 C0 00 let the
  // loader tell the byte order.
  std::vector<uint32_t> program = {0x97C000, 0x123456};
  std::string le = image_of(program, true), be = image_of(program, false);
  le[6144] = 0x34;
  le[6145] = 0x12;
  be[6144] = 0x12;
  be[6145] = 0x34;
  // The length is given because the text contains a zero byte, where a plain C string would end.
  ASSERT_EQ(le.substr(0, 3), std::string("\x00\xC0\x97", 3));
  ASSERT_EQ(be.substr(0, 3), std::string("\x97\xC0\x00", 3));
  for (const auto& [name, bytes, label] :
       {std::tuple{"le.rom", le, "little-endian"}, std::tuple{"be.rom", be, "big-endian"}}) {
    Dsp1* d = dsp1_create();
    // A PC other than 0 shows that loading firmware also puts the program back at its start.
    d->pc = 9;
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsp1_load_firmware_file(d, dir.write(name, bytes).c_str()), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("(") + label + " firmware byte order)"), std::string::npos) << err;
    EXPECT_EQ(d->program_rom[0], 0x97C000u);
    EXPECT_EQ(d->program_rom[1], 0x123456u);
    EXPECT_EQ(d->data_rom[0], 0x1234);
    EXPECT_EQ(d->pc, 0);
    EXPECT_EQ(dsp1_firmware_loaded(d), 1u);
    dsp1_destroy(d);
  }
  // The fallback rule: an LD in the little-endian reading, or a first byte below 0xC0.
  const uint8_t ld_first[3] = {0x07, 0x00, 0xC1}, low_first[3] = {0x12, 0x00, 0x00},
                high_first[3] = {0xC5, 0x00, 0x00};
  // Read as little-endian, 07 00 C1 is 0xC10007, a load instruction, so its order is little. 12 00
  // 00 passes on its first byte, below 0xC0. C5 00 00 meets neither rule and counts as big-endian.
  EXPECT_TRUE(dsp1_firmware_is_little_endian(ld_first));
  EXPECT_TRUE(dsp1_firmware_is_little_endian(low_first));
  EXPECT_FALSE(dsp1_firmware_is_little_endian(high_first));

  // Wrong sizes are reported and skipped; the search goes on in the working directory.
  char cwd[4096];
  // The working directory belongs to the whole process, so it is kept here and restored at the end
  // for the tests that follow.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  dir.write("dsp1b.rom", std::string(8191, '\x01'));
  // The file has 9000 bytes but is reported as 8193: one byte beyond the expected size is enough
  // to reject it.
  dir.write("dsp1.rom", std::string(9000, '\x01'));
  dir.write("dsp1.bin", le);
  {
    // An empty variable counts as not set, so the search goes on to the file names in the working
    // directory.
    ScopedEnv empty("OSTRAVEIL_DSP1_ROM", "");
    Dsp1* d = dsp1_create();
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsp1_load_firmware(d, nullptr), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[dsp1] implementation=LLE (build-fixed)"), std::string::npos);
    EXPECT_NE(err.find("[dsp1] dsp1b.rom is 8191 bytes, expected 8192 - ignoring"), std::string::npos);
    EXPECT_NE(err.find("[dsp1] dsp1.rom is 8193 bytes, expected 8192 - ignoring"), std::string::npos);
    EXPECT_NE(err.find("[dsp1] loaded dsp1.bin (little-endian firmware byte order)"), std::string::npos);
    dsp1_destroy(d);
  }
  {
    // The variable comes first; a ROM path's folder comes last.
    ScopedEnv named("OSTRAVEIL_DSP1_ROM", dir.write("chosen.img", be).c_str());
    Dsp1* d = dsp1_create();
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsp1_load_firmware(d, nullptr), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("chosen.img (big-endian"), std::string::npos);
    dsp1_destroy(d);
  }
  // Removes the last usable file from the working directory, leaving two of the wrong size, so the
  // search has to reach the ROM's folder.
  unlink(dir.file("dsp1.bin").c_str());
  {
    TempDir game;
    game.write("dsp1.rom", le);
    Dsp1* d = dsp1_create();
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsp1_load_firmware(d, (game.path() + "/game.sfc").c_str()), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(game.path() + "/dsp1.rom (little"), std::string::npos);
    // Nothing anywhere: the cartridge still runs, the DSP-1 does not.
    unlink(game.file("dsp1.rom").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsp1_load_firmware(d, (game.path() + "/game.sfc").c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[dsp1] LLE build requires an 8192-byte DSP-1 firmware image."),
              std::string::npos);
    // The same record had loaded firmware just before. The failed search must clear the flag, not
    // leave the old program marked as usable.
    EXPECT_EQ(dsp1_firmware_loaded(d), 0u);
    dsp1_destroy(d);
  }
  ASSERT_EQ(chdir(cwd), 0);
}

// ---- A DSP-1 cartridge running firmware ----

namespace {

// Drives a whole cartridge through bus reads and writes. Time moves just when a test changes
// clock_, and the cartridge catches the DSP up on access, so each wait has to move the clock and
// then read the status again.
class Dsp1Board : public ::testing::Test {
 protected:
  void load_cartridge() {
    RomHeaderSpec spec;
    spec.cart_type = 0x03;  // ROM + DSP
    spec.map_mode = 0x20;
    std::vector<uint8_t> image = make_lorom(0x20000, spec);
    ASSERT_TRUE(snes_loadRom(m_.snes, image.data(), static_cast<int>(image.size())));
    ASSERT_EQ(m_.snes->cart->type, kCartDsp1LoRom);
    ASSERT_NE(m_.snes->cart->dsp1, nullptr);
    cart_set_master_clock_source(m_.snes->cart, &clock_);
  }
  uint8_t status() { return cart_read(m_.snes->cart, 0x00, 0x7000); }
  void wait_rqm() {
    // 64 master clocks are about 22 DSP instructions. The loop gives up after 1000 tries, so
    // firmware that never answers fails the test instead of hanging it.
    for (int i = 0; i < 1000 && !(status() & 0x80); i++) clock_ += 64;
    ASSERT_TRUE(status() & 0x80);
  }
  void put(uint8_t v) {
    wait_rqm();
    cart_write(m_.snes->cart, 0x80, 0x6000, v);
  }
  // One wait covers both bytes, since RQM stays set between the halves. The second byte goes to
  // $6FFF to show that the data port answers there as well as at $6000.
  void put16(uint16_t v) {
    wait_rqm();
    cart_write(m_.snes->cart, 0x00, 0x6000, v & 0xFF);
    cart_write(m_.snes->cart, 0x00, 0x6FFF, v >> 8);
  }
  uint16_t get16() {
    wait_rqm();
    // The low byte is read in its own statement. With both reads in one expression C++ would not
    // fix their order, and the halves could be swapped.
    const uint8_t lo = cart_read(m_.snes->cart, 0x00, 0x6000);
    return static_cast<uint16_t>(lo | cart_read(m_.snes->cart, 0x00, 0x6000) << 8);
  }
  TestMachine m_;
  uint64_t clock_ = 0;
};

}  // namespace

TEST_F(Dsp1Board, FirmwareAnswersTheMultiplyCommandAsTheHighLevelPathComputes) {
  TempDir dir;
  // The variable must be set before the cartridge is loaded, because that is when the firmware is
  // looked for.
  ScopedEnv firmware("OSTRAVEIL_DSP1_ROM", dir.write("fw.rom", image_of(multiply_firmware())).c_str());
  testing::internal::CaptureStderr();
  load_cartridge();
  testing::internal::GetCapturedStderr();
  const int16_t cases[][2] = {{0x4000, 0x4000}, {-0x8000, 0x7FFF}, {0x1234, -0x0567}, {0, 0x7FFF}};
  for (const auto& c : cases) {
    put(0x00);
    put16(static_cast<uint16_t>(c[0]));
    put16(static_cast<uint16_t>(c[1]));
    int16_t expected = 0;
    int results = 0;
    // The high-level function supplies the expected value, so the two implementations check each
    // other: 0x4000 x 0x4000 gives 0x2000 in both.
    ASSERT_EQ(dsp1_hle_execute(0x00, c, 2, &expected, 1, &results), 1);
    EXPECT_EQ(static_cast<int16_t>(get16()), expected) << c[0] << " x " << c[1];
  }
  // Four commands, although the last case also sends zero bytes as parameters: bytes written in
  // 16-bit mode are not counted as commands.
  EXPECT_EQ(dsp1_command_count(m_.snes->cart->dsp1, 0x00), 4u);
}

TEST_F(Dsp1Board, WithoutFirmwareTheCartridgeLoadsAndTheDspNeverAnswers) {
  TempDir dir;
  // The path is built but no file is written there, so the named firmware does not exist.
  ScopedEnv firmware("OSTRAVEIL_DSP1_ROM", dir.file("absent.rom").c_str());
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);  // no firmware in the working folder either
  testing::internal::CaptureStderr();
  load_cartridge();
  for (int i = 0; i < 5; i++) {
    clock_ += 10000;
    EXPECT_EQ(status(), 0x00);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_NE(err.find("firmware missing"), std::string::npos);
  EXPECT_EQ(err.find("firmware missing"), err.rfind("firmware missing"));
  // The ROM can still be read and its banks 0x00 and 0x80 agree; the missing firmware stops just
  // the DSP.
  EXPECT_EQ(cart_read(m_.snes->cart, 0x00, 0x8000), cart_read(m_.snes->cart, 0x80, 0x8000));
}

// ---- The high-level path ----

TEST(Dsp1Hle, CommandShapes) {
  // Argument and result counts are in 16-bit words, not bytes, so command 0x02 takes 14 bytes and
  // returns 8.
  struct Shape {
    uint8_t command;
    int arguments, results;
  } shapes[] = {{0x00, 2, 1}, {0x20, 2, 1}, {0x02, 7, 4}, {0x04, 2, 2}, {0x06, 3, 3}, {0x08, 3, 2},
                {0x0A, 1, 4}, {0x0C, 3, 2}, {0x10, 2, 2}, {0x18, 4, 1}, {0x28, 3, 1}, {0x80, 0, 0}};
  for (const Shape& s : shapes) {
    int a = -1, r = -1;
    ASSERT_EQ(dsp1_hle_command_shape(s.command, &a, &r), 1) << int(s.command);
    EXPECT_EQ(a, s.arguments);
    EXPECT_EQ(r, s.results);
  }
  EXPECT_EQ(dsp1_hle_command_shape(0x01, nullptr, nullptr), 0);
  EXPECT_EQ(dsp1_hle_command_shape(0x30, nullptr, nullptr), 0);
  int16_t in[7] = {}, out[4];
  int results = -1;
  // A refused call returns 0: here for three arguments where two are needed, then for room for one
  // result where two come back, then for a projection that was never set up.
  EXPECT_EQ(dsp1_hle_execute(0x00, in, 3, out, 4, &results), 0) << "wrong argument count";
  EXPECT_EQ(dsp1_hle_execute(0x04, in, 2, out, 1, &results), 0) << "capacity too small";
  EXPECT_EQ(dsp1_hle_execute(0x06, in, 3, out, 4, &results), 0) << "no projection";
  EXPECT_EQ(dsp1_hle_execute(0x80, nullptr, 0, nullptr, 0, &results), 1);
  EXPECT_EQ(results, 0);
  const int16_t steep[7] = {0, 0, 0, 0, 0x100, 0, 0x3801};
  EXPECT_EQ(dsp1_hle_execute(0x02, steep, 7, out, 4, &results), 0) << "zenith out of range";
}

// A full turn is 65536 steps, so 0x4000 is a quarter turn. The results are scaled by 32768, where
// +1.0 does not fit in 16 bits and becomes 0x7FFF, while -1.0 is exactly -32768. The loop tries
// every angle and allows an error of 12 units.
TEST(Dsp1Hle, SineAndCosineOverEveryAngle) {
  EXPECT_EQ(dsp1_sin(0x4000), 0x7FFF);
  EXPECT_EQ(dsp1_cos(static_cast<int16_t>(0x8000)), -32768);
  EXPECT_EQ(dsp1_sin(static_cast<int16_t>(0x8000)), 0);
  EXPECT_EQ(dsp1_cos(0), 0x7FFF);
  int worst = 0;
  for (int a = 0; a < 65536; a++) {
    const double radians = static_cast<int16_t>(a) * M_PI / 32768.0;
    const int16_t angle = static_cast<int16_t>(a);
    worst = std::max(worst, static_cast<int>(std::fabs(dsp1_sin(angle) - std::sin(radians) * 32768.0)));
    worst = std::max(worst, static_cast<int>(std::fabs(dsp1_cos(angle) - std::cos(radians) * 32768.0)));
  }
  EXPECT_LE(worst, 12);
}

TEST(Dsp1Hle, InverseAndDistanceNearTheExactValues) {
  int worst = 0;
  // The step of 7 keeps the run short yet covers both signs. Zero has no reciprocal and is checked
  // separately below.
  for (int c = -32768; c < 32768; c += 7) {
    if (c == 0) continue;
    int16_t co, eo;
    inverse(static_cast<int16_t>(c), 3, &co, &eo);
    const double exact = 1.0 / (c / 32768.0 * 8.0);
    // The result is a mantissa with its own exponent, so the exact reciprocal is scaled by the
    // exponent returned. c = 0x4000 with exponent 3 means 0.5 x 8 = 4; its reciprocal 0.25 is a
    // mantissa of 0x4000 at exponent -1.
    const double got_units = exact / std::ldexp(1.0, eo) * 32768.0;  // the exact mantissa at eo
    worst = std::max(worst, static_cast<int>(std::fabs(got_units - co)));
  }
  EXPECT_LE(worst, 4);
  int16_t co, eo;
  inverse(0, 0, &co, &eo);
  // Zero gives the largest mantissa with a large exponent instead of a division by zero.
  EXPECT_EQ(co, 0x7FFF);
  EXPECT_EQ(eo, 0x2F);

  worst = 0;
  const int16_t vectors[][3] = {{0x4000, 0, 0}, {0x100, 0x200, 0x300}, {-0x1234, 0x2345, -0x0ABC},
                                {3, 4, 0}, {0x4000, 0x4000, 0x4000}, {0x10, -0x10, 0x10}};
  for (const auto& v : vectors) {
    int16_t out = 0;
    int results = 0;
    ASSERT_EQ(dsp1_hle_execute(0x28, v, 3, &out, 1, &results), 1);
    const double exact = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    worst = std::max(worst, static_cast<int>(std::fabs(exact - out)));
  }
  EXPECT_LE(worst, 4);
  // 0x08 is exact.
  const int16_t r[3] = {0x1234, -0x4321, 0x7FFF};
  int16_t out[2];
  int results = 0;
  ASSERT_EQ(dsp1_hle_execute(0x08, r, 3, out, 2, &results), 1);
  // The squares add up to 1390716114, which fits in an int, but twice that is 2781432228, which
  // does not, so the doubling is done unsigned. The command returns this as two words, the low one
  // first.
  const uint32_t exact = 2u * uint32_t(0x1234 * 0x1234 + 0x4321 * 0x4321 + 0x7FFF * 0x7FFF);
  EXPECT_EQ(uint16_t(out[0]) | uint32_t(uint16_t(out[1])) << 16, exact);
}

namespace {

// Selects the high-level path on a bare record. The flag is set before the state is reset, and the
// tests then start with RQM up, ready for a command.
struct HleDsp {
  Dsp1* d = dsp1_create();
  uint64_t t = 0;
  HleDsp() {
    d->hle_active = 1;
    dsp1_hle_state_reset(d);
  }
  ~HleDsp() { dsp1_destroy(d); }
  void cycles(uint64_t n) {  // DSP cycles, as whole master-clock spans
    // Rounded up, so that at least n cycles have passed: for n = 2 it adds 6 master clocks, worth
    // 2.12 cycles. t keeps the running total because dsp1_sync takes an absolute time.
    t += (n * 21477272 + 7599999) / 7600000;
    dsp1_sync(d, t);
  }
  void put16(uint16_t v) {
    dsp1_write(d, 0, v & 0xFF);
    dsp1_write(d, 0, v >> 8);
  }
  uint16_t get16() {
    const uint8_t lo = dsp1_read(d, 0);
    return static_cast<uint16_t>(lo | dsp1_read(d, 0) << 8);
  }
};

}  // namespace

TEST(Dsp1Hle, PortStateMachine) {
  HleDsp h;
  ASSERT_EQ(h.d->rqm, 1);
  // 0x80 has no arguments and no results, so the port goes straight back to waiting for a command
  // after 2 busy cycles, with RQM down meanwhile.
  dsp1_write(h.d, 0, 0x80);
  EXPECT_EQ(h.d->hle.phase, 0);
  EXPECT_EQ(h.d->drc, 1);
  EXPECT_EQ(h.d->rqm, 0);
  EXPECT_EQ(h.d->hle.busy, 2u);
  h.cycles(2);
  EXPECT_EQ(h.d->rqm, 1);

  // A multiply: busy 4 after the last argument, then the result in 16-bit mode.
  dsp1_write(h.d, 0, 0x00);
  h.put16(0x4000);
  h.put16(0x2000);
  EXPECT_EQ(h.d->hle.busy, 4u);
  h.cycles(4);
  ASSERT_EQ(h.d->rqm, 1);
  // 0x4000 x 0x2000 >> 15 = 0x1000. Taking the second byte ends the command, and the port is busy
  // for 3 cycles before it accepts another.
  EXPECT_EQ(h.get16(), 0x1000);
  EXPECT_EQ(h.d->hle.phase, 0);
  EXPECT_EQ(h.d->hle.busy, 3u);

  // 0x02 then continuous 0x0A until the host writes.
  h.cycles(3);
  const int16_t params[7] = {0x0EE0, 0x0100, 0x0200, 0x0300, 0x0200, int16_t(0x8000), 0x1000};
  dsp1_write(h.d, 0, 0x02);
  for (int16_t p : params) h.put16(static_cast<uint16_t>(p));
  EXPECT_EQ(h.d->hle.busy, 505u);
  h.cycles(505);
  // All four result words of 0x02 have to be read before the port takes the next command byte.
  for (int i = 0; i < 4; i++) h.get16();
  h.cycles(3);
  dsp1_write(h.d, 0, 0x0A);
  h.put16(0x0010);
  EXPECT_EQ(h.d->hle.busy, 130u);
  for (int line = 0; line < 3; line++) {
    // The first line costs 130 cycles and the later ones 121, so 130 is enough for each pass.
    h.cycles(130);
    int16_t expected[4];
    int results = 0;
    const int16_t in[1] = {static_cast<int16_t>(0x10 + line)};
    ASSERT_EQ(dsp1_hle_execute_state(&h.d->hle.projection, 0x0A, in, 1, expected, 4, &results), 1);
    for (int k = 0; k < 4; k++) EXPECT_EQ(static_cast<int16_t>(h.get16()), expected[k]) << line << "/" << k;
    EXPECT_EQ(h.d->hle.phase, 2) << "still producing lines";
    EXPECT_EQ(h.d->hle.busy, 121u);
  }
  h.cycles(121);
  dsp1_write(h.d, 0, 0x00);  // the host writes: the raster mode ends after this transfer
  // With the write above these make eight bytes, the size of one line's four words, and the port
  // is then back in its command phase.
  for (int i = 0; i < 7; i++) dsp1_write(h.d, 0, 0x00);
  EXPECT_EQ(h.d->hle.phase, 0);
}

// Command 0x06 projects a point with the view that 0x02 sets up, and none has been sent. The
// failure shows after the third argument, when the command would run.
TEST(Dsp1Hle, ProjectBeforeParametersFailsAndPrintsTheAccessTrace) {
  HleDsp h;
  testing::internal::CaptureStderr();
  dsp1_write(h.d, 0, 0x06);
  h.put16(1);
  h.put16(2);
  h.put16(3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dsp1_hle_failed(h.d), 1u);
  EXPECT_EQ(dsp1_hle_failed_command(h.d), 0x06u);
  EXPECT_NE(err.find("[dsp1-host] master=0 W=06 sr=84 phase=0 command="), std::string::npos) << err;
  EXPECT_NE(err.find("[dsp1] HLE stopped on unsupported or invalid command 06\n"), std::string::npos);
  EXPECT_EQ(err.find("OSTRAVEIL_DSP1_IMPL"), std::string::npos);
  // After a failure the port stays in phase 3: reads give 0, and even 0x80, which needs nothing,
  // is not accepted.
  EXPECT_EQ(dsp1_read(h.d, 0), 0);
  dsp1_write(h.d, 0, 0x80);
  EXPECT_EQ(h.d->hle.phase, 3);
}

// The busy time depends on the arguments. The rows that share fx = 0xEE0 differ in aas alone and
// give 505, 517 and 521 cycles, and other fx values have their own counts.
TEST(Dsp1Hle, BusyCyclesOfProjection) {
  struct Case {
    uint16_t fx, aas;
    uint32_t busy;
  } cases[] = {{0x880, 0, 529}, {0x800, 0, 483}, {0xEE0, 0x8000, 505}, {0xEE0, 0xC0, 517}, {0xEE0, 5, 521}, {0x100, 0, 503}};
  for (const Case& c : cases) {
    HleDsp h;
    dsp1_write(h.d, 0, 0x02);
    const uint16_t params[7] = {c.fx, 0, 0, 0, 0x100, c.aas, 0};
    for (uint16_t p : params) h.put16(p);
    EXPECT_EQ(h.d->hle.busy, c.busy) << std::hex << c.fx << " " << c.aas;
  }
  struct Project {
    uint16_t fx, aas, x, y;
    // These rows add the projected point. The first two differ by 1 in y, 0xB0F against 0xB10, and
    // mark the edge between 336 and 334 cycles. Rows with the same fx, aas and x show where y
    // still matters, as with x = 0xE60, where y = 0x80 takes 351 cycles and y = 0 takes 353.
    uint32_t busy;
  } projects[] = {{0x800, 0, 0, 0xB0F, 336}, {0x800, 0, 0, 0xB10, 334}, {0xEE0, 0xC0, 0x430, 0, 327},
                  {0xEE0, 0x8000, 0x100, 0, 339}, {0xEE0, 1, 0x100, 0, 334}, {0xEE0, 0xC0, 0xE60, 0x80, 351},
                  {0xEE0, 0xC0, 0xE60, 0, 353}, {0xEE0, 0x8000, 0xE60, 0, 353}, {0xEE0, 1, 0xE60, 0, 356},
                  {0xEE0, 0xC0, 0xEE0, 0xBD0, 346}, {0xEE0, 0xC0, 0xEE0, 0xA50, 342}, {0xEE0, 0xC0, 0xEE0, 0, 344},
                  {0xEE0, 0x8000, 0xEE0, 0, 321}, {0xEE0, 1, 0xEE0, 0xBD0, 298}, {0xEE0, 1, 0xEE0, 0, 338},
                  {0x123, 0, 0, 0, 338}};
  for (const Project& c : projects) {
    HleDsp h;
    dsp1_write(h.d, 0, 0x02);
    const uint16_t params[7] = {c.fx, 0, 0, 0, 0x100, c.aas, 0};
    for (uint16_t p : params) h.put16(p);
    // 600 cycles are more than the longest set-up in the first table, 529. The four results and
    // the 3 cycles after them must also be out of the way, or 0x06 would not be taken as a
    // command.
    h.cycles(600);
    for (int i = 0; i < 4; i++) h.get16();
    h.cycles(3);
    dsp1_write(h.d, 0, 0x06);
    h.put16(c.x);
    h.put16(c.y);
    h.put16(0);
    EXPECT_EQ(h.d->hle.busy, c.busy) << std::hex << c.fx << " " << c.aas << " " << c.x << " " << c.y;
  }
}
