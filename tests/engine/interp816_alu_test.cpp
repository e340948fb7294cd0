// Arithmetic and flags: binary and decimal ADC/SBC in both widths, compares, BIT, and the width
// rules of loads, transfers and status changes (including the emulation-mode invariants).
#include <gtest/gtest.h>

#include "engine/interp816_fixture.h"

namespace {

// One row is one ADC or SBC with an immediate operand, run as a single step from a fresh reset.
// When m8 is set, a, value and result hold only a low byte; the test adds the high byte of A
// itself.
struct AddCase {
  const char* name;
  uint8_t opcode;  // ADC # or SBC #
  bool m8, decimal;
  // For SBC the carry is an inverted borrow: 1 subtracts nothing extra and 0 subtracts one more,
  // so $0005 - $0003 with carry 0 gives $0001.
  uint8_t carry_in;
  uint16_t a, value;
  uint16_t result;
  uint8_t c, v, n, z;
};

// Decimal expectations are plain BCD sums and differences; V follows the published rule (taken
// before the top digit is corrected), and a low digit that borrows below zero stays in its digit.
const AddCase kAddCases[] = {
    {"ADC8 signed overflow", 0x69, true, false, 0, 0x7F, 0x01, 0x80, 0, 1, 1, 0},
    {"ADC8 carry out to zero", 0x69, true, false, 0, 0xFF, 0x01, 0x00, 1, 0, 0, 1},
    {"ADC8 negative overflow", 0x69, true, false, 0, 0x80, 0x80, 0x00, 1, 1, 0, 1},
    {"ADC16 signed overflow", 0x69, false, false, 0, 0x7FFF, 0x0001, 0x8000, 0, 1, 1, 0},
    {"ADC16 carry in and out", 0x69, false, false, 1, 0xFFFF, 0x0001, 0x0001, 1, 0, 0, 0},
    {"SBC8 borrow", 0xE9, true, false, 1, 0x00, 0x01, 0xFF, 0, 0, 1, 0},
    {"SBC8 signed overflow", 0xE9, true, false, 1, 0x80, 0x01, 0x7F, 1, 1, 0, 0},
    {"SBC16 signed overflow", 0xE9, false, false, 1, 0x8000, 0x0001, 0x7FFF, 1, 1, 0, 0},
    {"SBC16 borrow in", 0xE9, false, false, 0, 0x0005, 0x0003, 0x0001, 1, 0, 0, 0},
    {"ADC8 BCD with carry out", 0x69, true, true, 1, 0x58, 0x46, 0x05, 1, 1, 0, 0},
    {"ADC8 BCD 99+1", 0x69, true, true, 0, 0x99, 0x01, 0x00, 1, 0, 0, 1},
    {"ADC8 BCD no carry", 0x69, true, true, 0, 0x12, 0x34, 0x46, 0, 0, 0, 0},
    {"ADC8 BCD overflow into bit 7", 0x69, true, true, 0, 0x79, 0x10, 0x89, 0, 1, 1, 0},
    {"SBC8 BCD", 0xE9, true, true, 1, 0x46, 0x12, 0x34, 1, 0, 0, 0},
    {"SBC8 BCD borrow", 0xE9, true, true, 1, 0x12, 0x21, 0x91, 0, 0, 1, 0},
    {"SBC8 BCD 0-1", 0xE9, true, true, 1, 0x00, 0x01, 0x99, 0, 0, 1, 0},
    {"SBC8 BCD low digit below zero does not carry", 0xE9, true, true, 0, 0x00, 0x0F, 0x9A, 0, 0,
     1, 0},
    {"ADC16 BCD", 0x69, false, true, 0, 0x1234, 0x5678, 0x6912, 0, 0, 0, 0},
    {"ADC16 BCD 9999+1", 0x69, false, true, 0, 0x9999, 0x0001, 0x0000, 1, 0, 0, 1},
    {"ADC16 BCD carries through three digits", 0x69, false, true, 0, 0x0999, 0x0001, 0x1000, 0,
     0, 0, 0},
    {"ADC16 BCD overflow into bit 15", 0x69, false, true, 0, 0x7999, 0x0001, 0x8000, 0, 1, 1, 0},
    {"SBC16 BCD borrows through three digits", 0xE9, false, true, 1, 0x1000, 0x0001, 0x0999, 1,
     0, 0, 0},
    {"SBC16 BCD 0-1", 0xE9, false, true, 1, 0x0000, 0x0001, 0x9999, 0, 0, 1, 0},
    {"SBC16 BCD mixed digits", 0xE9, false, true, 1, 0x1234, 0x0567, 0x0667, 1, 0, 0, 0},
};

TEST(Interp816Alu, AddAndSubtractWithCarry) {
  Rig rig;
  for (const AddCase& c : kAddCases) {
    SCOPED_TRACE(c.name);
    rig.reset(true, c.m8, true);
    rig.cpu.d = c.decimal;
    rig.cpu.c = c.carry_in;
    // In 8-bit mode $AB fills the high byte of A, which the operation must leave alone. For $FF +
    // $01 the expected A is $AB00 with C = 1; a carry leaking upwards would give $AC00.
    rig.cpu.a = c.m8 ? uint16_t(0xAB00 | c.a) : c.a;
    if (c.m8) {
      rig.code(0x008000, {c.opcode, uint8_t(c.value)});
    } else {
      rig.code(0x008000, {c.opcode, uint8_t(c.value), uint8_t(c.value >> 8)});
    }
    EXPECT_EQ(rig.step(), c.m8 ? 2 : 3);  // decimal mode costs no extra cycle
    // The row $00 - $0F with carry 0 shows how an invalid BCD digit comes out. The low digit is 0
    // - 15 - 1 = -16, the decimal correction of -6 makes it -22, and its low four bits are $A.
    // Only one borrow reaches the top digit, which becomes 9, hence $9A.
    EXPECT_EQ(rig.cpu.a, c.m8 ? uint16_t(0xAB00 | c.result) : c.result);
    EXPECT_EQ(rig.cpu.c, c.c);
    // In decimal mode V can disagree with the final result. For $58 + $46 + 1 the low digit
    // becomes 5 with a carry, giving $A5 before the top digit is corrected: two positive operands
    // and a negative sum, so V = 1. The correction then leaves $05 with C = 1 and N = 0.
    EXPECT_EQ(rig.cpu.v, c.v);
    EXPECT_EQ(rig.cpu.n, c.n);
    EXPECT_EQ(rig.cpu.z, c.z);
  }
}

// N is the top bit of the truncated difference, not a "less than" result. $90 - $10 = $80 sets
// both N and C, while $8000 - $0001 = $7FFF sets C and clears N.
TEST(Interp816Alu, ComparesSetCarryAsUnsignedGreaterOrEqual) {
  struct CmpCase {
    const char* name;
    uint8_t opcode;
    bool m8, x8;
    uint16_t reg, value;
    uint8_t c, n, z;
  };
  const CmpCase cases[] = {
      {"CMP8 equal", 0xC9, true, true, 0x1240, 0x40, 1, 0, 1},
      {"CMP8 below", 0xC9, true, true, 0x0040, 0x41, 0, 1, 0},
      {"CMP16 above, positive difference", 0xC9, false, true, 0x8000, 0x0001, 1, 0, 0},
      {"CPX16 below", 0xE0, true, false, 0x0001, 0x8000, 0, 1, 0},
      {"CPY8 above", 0xC0, false, true, 0x0090, 0x10, 1, 1, 0},
  };
  Rig rig;
  for (const CmpCase& c : cases) {
    SCOPED_TRACE(c.name);
    rig.reset(true, c.m8, c.x8);
    // All three registers get the same value, so a row need not say which one its opcode reads. In
    // the first row the $12 above $40 must be ignored for the 8-bit compare to come out equal.
    rig.cpu.a = rig.cpu.x = rig.cpu.y = c.reg;
    // CMP takes its width from M, CPX and CPY from X. The 16-bit CMP row and both index rows set
    // the two flags differently, so using the wrong flag would change the operand length.
    bool eight = c.opcode == 0xC9 ? c.m8 : c.x8;
    if (eight) {
      rig.code(0x008000, {c.opcode, uint8_t(c.value)});
    } else {
      rig.code(0x008000, {c.opcode, uint8_t(c.value), uint8_t(c.value >> 8)});
    }
    rig.step();
    EXPECT_EQ(rig.cpu.c, c.c);
    EXPECT_EQ(rig.cpu.n, c.n);
    EXPECT_EQ(rig.cpu.z, c.z);
    EXPECT_EQ(rig.cpu.a, c.reg);  // a compare changes no register
  }
}

// In the memory form N and V copy the top two bits of the operand, here bits 15 and 14 of $C000,
// while Z comes from A AND operand: $0001 & $C000 is 0, so Z = 1.
TEST(Interp816Alu, BitTakesNAndVFromMemoryButNotFromAnImmediate) {
  Rig rig;
  rig.reset(true, false, true);
  rig.cpu.a = 0x0001;
  rig.bus.poke16(0x000020, 0xC000);
  rig.code(0x008000, {0x24, 0x20});  // BIT $20, 16-bit
  EXPECT_EQ(rig.step(), 4);
  EXPECT_EQ(rig.cpu.n, 1);
  EXPECT_EQ(rig.cpu.v, 1);
  EXPECT_EQ(rig.cpu.z, 1);

  rig.reset(true, true, true);
  rig.cpu.a = 0x0001;
  // $C1 has bits 7 and 6 set, so an immediate BIT that copied them would show up in N and V. Bit 0
  // is shared with A, which makes Z = 0. The zeros expected for N and V rely on both being clear
  // before the step.
  rig.code(0x008000, {0x89, 0xC1});  // BIT #$C1
  rig.step();
  EXPECT_EQ(rig.cpu.n, 0);
  EXPECT_EQ(rig.cpu.v, 0);
  EXPECT_EQ(rig.cpu.z, 0);
}

TEST(Interp816Alu, AccumulatorShiftsAndIncrementsKeepTheHighByteIn8Bits) {
  Rig rig;
  rig.reset(true, true, true);
  rig.cpu.a = 0x1280;
  rig.code(0x008000, {0x0A});  // ASL A
  EXPECT_EQ(rig.step(), 2);
  // Bit 7 of $80 moves to C rather than into the high byte. Z judges only the low byte, so it is 1
  // although A as a whole is $1200.
  EXPECT_EQ(rig.cpu.a, 0x1200);
  EXPECT_EQ(rig.cpu.c, 1);
  EXPECT_EQ(rig.cpu.z, 1);

  rig.reset(true, false, true);
  rig.cpu.a = 0xFFFF;
  rig.code(0x008000, {0x1A});  // INC A, 16-bit
  EXPECT_EQ(rig.step(), 2);
  EXPECT_EQ(rig.cpu.a, 0x0000);
  EXPECT_EQ(rig.cpu.z, 1);
}

// Start and expected values for all four registers, so a row also catches a write to a register
// its instruction should not touch. Flags are not compared here.
struct RegisterCase {
  const char* name;
  uint8_t opcode;
  bool emulation, m8, x8;
  uint16_t a, x, y, s;
  uint16_t want_a, want_x, want_y, want_s;
};

const RegisterCase kRegisterCases[] = {
    {"LDA # 8-bit keeps the high byte of A", 0xA9, false, true, true, 0x1234, 0, 0, 0x1FF,
     0x12FF, 0, 0, 0x1FF},
    {"TAX 8-bit takes the low byte", 0xAA, false, false, true, 0x1234, 0x00FF, 0, 0x1FF, 0x1234,
     0x0034, 0, 0x1FF},
    {"TAX 16-bit", 0xAA, false, true, false, 0x1234, 0, 0, 0x1FF, 0x1234, 0x1234, 0, 0x1FF},
    {"TXA 8-bit keeps the high byte of A", 0x8A, false, true, true, 0x1234, 0x0056, 0, 0x1FF,
     0x1256, 0x0056, 0, 0x1FF},
    {"TXA 16-bit A from 8-bit X", 0x8A, false, false, true, 0x1234, 0x0056, 0, 0x1FF, 0x0056,
     0x0056, 0, 0x1FF},
    {"TSX 8-bit", 0xBA, false, true, true, 0, 0, 0, 0x1F0, 0, 0x00F0, 0, 0x1F0},
    {"TXY 16-bit", 0x9B, false, true, false, 0, 0xBEEF, 0, 0x1FF, 0, 0xBEEF, 0xBEEF, 0x1FF},
    {"TCS in emulation mode copies 16 bits", 0x1B, true, true, true, 0x1234, 0, 0, 0x1FF, 0x1234,
     0, 0, 0x1234},
    {"TXS in emulation mode copies 16 bits", 0x9A, true, true, true, 0, 0x0080, 0, 0x1FF, 0,
     0x0080, 0, 0x0080},
    {"TSC in emulation mode", 0x3B, true, true, true, 0x0000, 0, 0, 0x1F0, 0x01F0, 0, 0, 0x1F0},
    {"XBA swaps", 0xEB, false, true, true, 0x12F0, 0, 0, 0x1FF, 0xF012, 0, 0, 0x1FF},
    {"INX 8-bit wraps", 0xE8, false, true, true, 0, 0x00FF, 0, 0x1FF, 0, 0x0000, 0, 0x1FF},
    {"DEY 16-bit wraps", 0x88, false, true, false, 0, 0, 0x0000, 0x1FF, 0, 0, 0xFFFF, 0x1FF},
};

TEST(Interp816Alu, RegisterTransfersHonourTheDestinationWidth) {
  Rig rig;
  for (const RegisterCase& c : kRegisterCases) {
    SCOPED_TRACE(c.name);
    rig.reset(true, c.m8, c.x8);
    if (c.emulation) rig.emulation();
    // The registers are set after the mode is chosen, so the step starts from exactly the values
    // in the row.
    rig.cpu.a = c.a;
    rig.cpu.x = c.x;
    rig.cpu.y = c.y;
    rig.cpu.sp = c.s;
    // LDA # is the one opcode in the table with an operand byte; the others are single-byte
    // instructions.
    if (c.opcode == 0xA9) {
      rig.code(0x008000, {0xA9, 0xFF});
    } else {
      rig.code(0x008000, {c.opcode});
    }
    rig.step();
    EXPECT_EQ(rig.cpu.a, c.want_a);
    EXPECT_EQ(rig.cpu.x, c.want_x);
    EXPECT_EQ(rig.cpu.y, c.want_y);
    EXPECT_EQ(rig.cpu.sp, c.want_s);
  }
}

// M is 0 here, yet the flags look at 8 bits: the swapped A is $0080, whose low byte gives N = 1,
// whereas a 16-bit test of bit 15 would give 0.
TEST(Interp816Alu, XbaFlagsFollowTheNewLowByte) {
  Rig rig;
  rig.reset(true, false, true);
  rig.cpu.a = 0x8000;
  rig.code(0x008000, {0xEB});
  EXPECT_EQ(rig.step(), 3);
  EXPECT_EQ(rig.cpu.a, 0x0080);
  EXPECT_EQ(rig.cpu.n, 1);
  EXPECT_EQ(rig.cpu.z, 0);
}

TEST(Interp816Alu, LoadXIn8BitsClearsTheHighByte) {
  Rig rig;
  rig.reset(true, true, false);
  rig.cpu.x = 0xFFFF;
  // REP #0 clears no flag, so X is still 16 bits wide until the second step.
  rig.code(0x008000, {0xC2, 0x00, 0xE2, 0x10, 0xA2, 0x80});  // REP #0; SEP #$10; LDX #$80
  rig.step();
  rig.step();
  EXPECT_EQ(rig.cpu.x, 0x00FF);  // SEP #$10 already cleared the high byte
  rig.cpu.x = 0x1200;            // and an 8-bit load writes all 16 bits
  rig.step();
  EXPECT_EQ(rig.cpu.x, 0x0080);
  EXPECT_EQ(rig.cpu.n, 1);
}

// The parts run on one context without a reset between them, so each starts from the mode and
// widths the previous one left. Reordering them changes what they test.
TEST(Interp816Alu, StatusChangesKeepTheEmulationModeInvariants) {
  Rig rig;
  // XCE into emulation mode: M = X = 1, S in page 1, 8-bit X and Y.
  rig.reset(true, false, false);
  // XCE exchanges C and E, so C = 1 is what requests emulation mode, and C then receives the old
  // E, 0.
  rig.cpu.c = 1;
  rig.cpu.x = 0x1234;
  rig.cpu.y = 0x5678;
  rig.cpu.sp = 0x0F80;
  rig.code(0x008000, {0xFB});
  EXPECT_EQ(rig.step(), 2);
  EXPECT_EQ(rig.cpu.e, 1);
  EXPECT_EQ(rig.cpu.c, 0);
  EXPECT_EQ(rig.cpu.mf, 1);
  EXPECT_EQ(rig.cpu.xf, 1);
  // Only the high byte of S is forced to $01; the low byte $80 survives.
  EXPECT_EQ(rig.cpu.sp, 0x0180);
  EXPECT_EQ(rig.cpu.x, 0x0034);
  EXPECT_EQ(rig.cpu.y, 0x0078);

  // REP #$30 cannot clear M or X in emulation mode.
  rig.code(0x008000, {0xC2, 0x30});
  EXPECT_EQ(rig.step(), 3);
  EXPECT_EQ(rig.cpu.mf, 1);
  EXPECT_EQ(rig.cpu.xf, 1);

  // Back to native mode: C gets the old E, the registers stay 8-bit until REP.
  rig.cpu.c = 0;
  rig.code(0x008000, {0xFB, 0xC2, 0x30});
  rig.step();
  EXPECT_EQ(rig.cpu.e, 0);
  EXPECT_EQ(rig.cpu.c, 1);
  // Checked between XCE and REP, because leaving emulation mode must not widen the registers by
  // itself.
  EXPECT_EQ(rig.cpu.mf, 1);
  rig.step();
  EXPECT_EQ(rig.cpu.mf, 0);
  EXPECT_EQ(rig.cpu.xf, 0);

  // PLP setting X in native mode clears the high bytes of X and Y.
  rig.cpu.x = 0xAAAA;
  rig.cpu.y = 0xBBBB;
  // A pull increments S before reading, so the status byte has to sit at $01F1.
  rig.cpu.sp = 0x01F0;
  rig.bus.poke(0x0001F1, {0x10});
  rig.code(0x008000, {0x28});
  EXPECT_EQ(rig.step(), 4);
  EXPECT_EQ(rig.cpu.x, 0x00AA);
  EXPECT_EQ(rig.cpu.y, 0x00BB);
  // The pulled byte replaces the whole status, so M, set or not before, ends up 0 and only X
  // remains.
  EXPECT_EQ(interp816_getFlags(&rig.cpu), 0x10);
}

TEST(Interp816Alu, FlagsComposeInTheStatusByteOrder) {
  Rig rig;
  rig.reset(true, true, true);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  // The round trip needs E = 0: in emulation mode p = $00 would read back as $30.
  for (int p = 0; p < 256; p++) {
    interp816_setFlags(&rig.cpu, uint8_t(p));
    ASSERT_EQ(interp816_getFlags(&rig.cpu), p);
  }
  rig.cpu.e = 1;
  interp816_setFlags(&rig.cpu, 0x00);
  EXPECT_EQ(interp816_getFlags(&rig.cpu), 0x30);  // emulation mode forces M and X
}

}  // namespace
