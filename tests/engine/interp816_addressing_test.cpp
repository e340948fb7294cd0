// Effective addresses, bank and page wraps, and the cycle adjustments of every data addressing
// mode, through LDA and STA (the accumulator group shares one set of resolvers), read-modify-write
// byte order, and the word fast path being offered the right address pair.
#include <gtest/gtest.h>

#include <vector>

#include "engine/interp816_fixture.h"

namespace {

// Bytes placed at consecutive addresses from addr. A pointer that wraps needs two entries, as in
// the (dp) case with its low byte at $00:FFFF and its high byte at $00:0000.
struct Poke {
  uint32_t addr;
  std::vector<uint8_t> bytes;
};

// One addressing mode with the registers it starts from, the address pair it must reach and its
// cost. For "(dp),Y page crossing" the pointer at $10 holds $34F8; adding Y = $10 gives $3508, and
// DB = $12 makes it $12:3508. Crossing from page $34 to $35 raises the load from 5 to 6 cycles.
struct ModeCase {
  const char* name;
  std::vector<uint8_t> lda;  // the LDA form; the STA form is the same bytes with opcode - $20
  bool emulation;            // run in emulation mode (8-bit only)
  // A 16-bit index costs a load one more cycle even when no page is crossed: abs,X to $12:3010
  // takes 4 cycles with 8-bit X and 5 with 16-bit X.
  bool x8;
  // A D whose low byte is not zero adds one cycle to the direct page modes, which is why plain dp
  // costs 3 and dp with D = $0123 costs 4.
  uint16_t d, s, x, y;
  uint8_t db;
  std::vector<Poke> pointers;
  // Both addresses are listed because hi is not always lo + 1. Direct page data wraps inside bank
  // 0, so $00:FFFF is followed by $00:0000, while absolute data runs on from $12:FFFF to $13:0000.
  uint32_t lo, hi;       // expected address of the low and of the high byte
  // The two differ for indexed modes: a store pays the index cycle even without a page crossing,
  // so abs,X costs 4 to load and 5 to store.
  int load8, store8;     // cycles with an 8-bit accumulator; 16 bits add one
};

// Code runs at $00:8000 unless a case says otherwise; markers never overlap code or pointers.
const ModeCase kModeCases[] = {
    {"dp", {0xA5, 0x10}, false, true, 0x0000, 0x1FF, 0, 0, 0, {}, 0x000010, 0x000011, 3, 3},
    {"dp with D low byte set", {0xA5, 0x10}, false, true, 0x0123, 0x1FF, 0, 0, 0, {},
     0x000133, 0x000134, 4, 4},
    {"dp sum wraps in bank 0", {0xA5, 0x20}, false, true, 0xFFF0, 0x1FF, 0, 0, 0, {},
     0x000010, 0x000011, 4, 4},
    {"dp high byte wraps to $0000", {0xA5, 0xFF}, false, true, 0xFF00, 0x1FF, 0, 0, 0, {},
     0x00FFFF, 0x000000, 3, 3},
    {"dp in emulation mode crosses the page", {0xA5, 0x01}, true, true, 0x01FF, 0x1FF, 0, 0, 0,
     {}, 0x000200, 0x000201, 4, 4},
    {"dp,X", {0xB5, 0xF0}, false, true, 0x0000, 0x1FF, 0x20, 0, 0, {}, 0x000110, 0x000111, 4, 4},
    {"dp,X with 16-bit X wraps in bank 0", {0xB5, 0x20}, false, false, 0x0100, 0x1FF, 0xFFF0, 0,
     0, {}, 0x000110, 0x000111, 4, 4},
    {"dp,X in emulation mode crosses the page", {0xB5, 0xF0}, true, true, 0x0000, 0x1FF, 0x20, 0,
     0, {}, 0x000110, 0x000111, 4, 4},
    {"abs", {0xAD, 0x56, 0x34}, false, true, 0, 0x1FF, 0, 0, 0x12, {}, 0x123456, 0x123457, 4, 4},
    {"abs high byte in the next bank", {0xAD, 0xFF, 0xFF}, false, true, 0, 0x1FF, 0, 0, 0x12, {},
     0x12FFFF, 0x130000, 4, 4},
    {"abs,X", {0xBD, 0x00, 0x30}, false, true, 0, 0x1FF, 0x10, 0, 0x12, {}, 0x123010, 0x123011,
     4, 5},
    {"abs,X page crossing", {0xBD, 0xF8, 0x30}, false, true, 0, 0x1FF, 0x10, 0, 0x12, {},
     0x123108, 0x123109, 5, 5},
    {"abs,X with 16-bit X", {0xBD, 0x00, 0x30}, false, false, 0, 0x1FF, 0x0010, 0, 0x12, {},
     0x123010, 0x123011, 5, 5},
    {"abs,X carries into the next bank", {0xBD, 0xFF, 0xFF}, false, true, 0, 0x1FF, 0x01, 0,
     0x7E, {}, 0x7F0000, 0x7F0001, 5, 5},
    {"abs,Y page crossing", {0xB9, 0x01, 0x30}, false, true, 0, 0x1FF, 0, 0xFF, 0x12, {},
     0x123100, 0x123101, 5, 5},
    {"long", {0xAF, 0x56, 0x34, 0x12}, false, true, 0, 0x1FF, 0, 0, 0x99, {}, 0x123456,
     0x123457, 5, 5},
    {"long high byte in the next bank", {0xAF, 0xFF, 0xFF, 0x12}, false, true, 0, 0x1FF, 0, 0,
     0, {}, 0x12FFFF, 0x130000, 5, 5},
    {"long wraps at the top of memory", {0xAF, 0xFF, 0xFF, 0xFF}, false, true, 0, 0x1FF, 0, 0,
     0, {}, 0xFFFFFF, 0x000000, 5, 5},
    {"long,X carries into the next bank", {0xBF, 0xF0, 0xFF, 0x12}, false, true, 0, 0x1FF, 0x20,
     0, 0, {}, 0x130010, 0x130011, 5, 5},
    {"(dp)", {0xB2, 0x10}, false, true, 0, 0x1FF, 0, 0, 0x12, {{0x000010, {0x56, 0x34}}},
     0x123456, 0x123457, 5, 5},
    {"(dp) pointer high byte from $00:0000", {0xB2, 0xFF}, false, true, 0xFF00, 0x1FF, 0, 0,
     0x12, {{0x00FFFF, {0x56}}, {0x000000, {0x34}}}, 0x123456, 0x123457, 5, 5},
    {"(dp,X)", {0xA1, 0x10}, false, true, 0, 0x1FF, 0x04, 0, 0x12, {{0x000014, {0x56, 0x34}}},
     0x123456, 0x123457, 6, 6},
    {"(dp,X) with D low byte set", {0xA1, 0x10}, false, true, 0x0001, 0x1FF, 0x03, 0, 0x12,
     {{0x000014, {0x56, 0x34}}}, 0x123456, 0x123457, 7, 7},
    {"(dp),Y", {0xB1, 0x10}, false, true, 0, 0x1FF, 0, 0x10, 0x12, {{0x000010, {0x00, 0x34}}},
     0x123410, 0x123411, 5, 6},
    {"(dp),Y page crossing", {0xB1, 0x10}, false, true, 0, 0x1FF, 0, 0x10, 0x12,
     {{0x000010, {0xF8, 0x34}}}, 0x123508, 0x123509, 6, 6},
    {"(dp),Y carries into the next bank", {0xB1, 0x10}, false, true, 0, 0x1FF, 0, 0x20, 0x12,
     {{0x000010, {0xF0, 0xFF}}}, 0x130010, 0x130011, 6, 6},
    {"(dp),Y with 16-bit Y", {0xB1, 0x10}, false, false, 0, 0x1FF, 0, 0x0010, 0x12,
     {{0x000010, {0x00, 0x34}}}, 0x123410, 0x123411, 6, 6},
    {"[dp]", {0xA7, 0x10}, false, true, 0, 0x1FF, 0, 0, 0x99, {{0x000010, {0x56, 0x34, 0x12}}},
     0x123456, 0x123457, 6, 6},
    {"[dp] with D low byte set", {0xA7, 0x0F}, false, true, 0x0001, 0x1FF, 0, 0, 0x99,
     {{0x000010, {0x56, 0x34, 0x12}}}, 0x123456, 0x123457, 7, 7},
    {"[dp],Y carries into the next bank", {0xB7, 0x10}, false, true, 0, 0x1FF, 0, 0x20, 0x99,
     {{0x000010, {0xF0, 0xFF, 0x12}}}, 0x130010, 0x130011, 6, 6},
    {"sr,S", {0xA3, 0x05}, false, true, 0, 0x01F0, 0, 0, 0x99, {}, 0x0001F5, 0x0001F6, 4, 4},
    {"sr,S in emulation mode leaves page 1", {0xA3, 0x20}, true, true, 0, 0x01F0, 0, 0, 0x99, {},
     0x000210, 0x000211, 4, 4},
    {"(sr,S),Y", {0xB3, 0x05}, false, true, 0, 0x01F0, 0, 0x10, 0x12,
     {{0x0001F5, {0x56, 0x34}}}, 0x123466, 0x123467, 7, 7},
    {"(sr,S),Y carries into the next bank", {0xB3, 0x05}, false, true, 0, 0x01F0, 0, 0x01, 0x12,
     {{0x0001F5, {0xFF, 0xFF}}}, 0x130000, 0x130001, 7, 7},
};

// Prepares one case for either direction: the caller passes the LDA or the STA opcode and the
// operand bytes stay the same. The reset comes first so that the registers set after it are kept.
void set_up(Rig* rig, const ModeCase& c, bool words, bool m8, uint8_t opcode) {
  rig->reset(words, m8, c.x8);
  rig->cpu.dp = c.d;
  rig->cpu.x = c.x;
  rig->cpu.y = c.y;
  rig->cpu.db = c.db;
  rig->cpu.sp = c.s;
  if (c.emulation) rig->emulation();
  rig->cpu.sp = c.s;  // a page-1 stack survives the status rules unchanged
  for (const Poke& p : c.pointers) {
    // Poked one byte at a time, so the bytes land at increasing addresses from p.addr.
    for (size_t i = 0; i < p.bytes.size(); i++) rig->bus.poke(p.addr + i, {p.bytes[i]});
  }
  // Works on a copy because the case table is const and shared by the load and store tests.
  std::vector<uint8_t> code = c.lda;
  code[0] = opcode;
  for (size_t i = 0; i < code.size(); i++) rig->bus.poke(0x008000 + i, {code[i]});
  rig->cpu.k = 0;
  rig->cpu.pc = 0x8000;
}

TEST(Interp816Addressing, LoadsFromTheResolvedAddressPair) {
  Rig rig;
  for (const ModeCase& c : kModeCases) {
    for (bool words : {false, true}) {
      for (bool m8 : {true, false}) {
        // Emulation mode fixes the accumulator at 8 bits, so there is no 16-bit form to test.
        if (c.emulation && !m8) continue;
        SCOPED_TRACE(testing::Message() << c.name << (words ? ", word callbacks" : ", bytes")
                                        << (m8 ? ", 8-bit" : ", 16-bit"));
        set_up(&rig, c, words, m8, c.lda[0]);
        // Two different markers, so a swapped pair would load 0xA55A instead of 0x5AA5, and a
        // wrong address would load neither.
        rig.bus.poke(c.lo, {0xA5});
        rig.bus.poke(c.hi, {0x5A});
        // The high byte 0xEE must survive an 8-bit load, which replaces the low half of A alone:
        // the result is 0xEEA5.
        rig.cpu.a = 0xEE00;
        // Recording is switched on after the set-up, right before the single step, so the events
        // belong to the tested instruction.
        rig.bus.record = true;
        int cycles = rig.step();
        EXPECT_EQ(rig.cpu.a, m8 ? 0xEEA5 : 0x5AA5);
        // A 16-bit accumulator moves one more data byte, which costs one more cycle in each of
        // these modes.
        EXPECT_EQ(cycles, c.load8 + (m8 ? 0 : 1));
        EXPECT_EQ(rig.cpu.pc, 0x8000 + c.lda.size());
        if (words && !m8) {
          // The data word was offered to the fast path as one pair.
          bool offered = false;
          // Looks for one matching event instead of comparing the whole list, since an instruction
          // may also read its operands and pointers.
          for (const BusEvent& e : rig.bus.events) {
            offered |= e.kind == 'R' && e.addr == c.lo && e.hi == c.hi;
          }
          // Checks the pair itself and not just the loaded value: a resolver that handed over the
          // wrong high address could still load the right word if the bus fell back to single
          // bytes.
          EXPECT_TRUE(offered);
        }
      }
    }
  }
}

TEST(Interp816Addressing, StoresToTheResolvedAddressPairLowByteFirst) {
  Rig rig;
  for (const ModeCase& c : kModeCases) {
    for (bool words : {false, true}) {
      for (bool m8 : {true, false}) {
        if (c.emulation && !m8) continue;
        SCOPED_TRACE(testing::Message() << c.name << (words ? ", word callbacks" : ", bytes")
                                        << (m8 ? ", 8-bit" : ", 16-bit"));
        // In this opcode group STA is 0x20 below LDA: 0xA5 becomes 0x85 for dp, and 0xBD becomes
        // 0x9D for abs,X.
        set_up(&rig, c, words, m8, uint8_t(c.lda[0] - 0x20));
        rig.cpu.a = 0x5AA5;
        rig.bus.record = true;
        int cycles = rig.step();
        EXPECT_EQ(cycles, c.store8 + (m8 ? 0 : 1));
        EXPECT_EQ(rig.bus.peek(c.lo), 0xA5);
        // An 8-bit store must leave the high address alone. The 0x00 expected here relies on the
        // reset clearing memory, because the 16-bit pass before it left 0x5A at the same address.
        EXPECT_EQ(rig.bus.peek(c.hi), m8 ? 0x00 : 0x5A);
        std::vector<BusEvent> writes;
        for (const BusEvent& e : rig.bus.events) {
          // Reads are dropped. Byte writes are 'w' and word writes are 'W'.
          if (e.kind == 'w' || e.kind == 'W') writes.push_back(e);
        }
        if (m8) {
          // Comparing the complete list also rules out a second, stray write.
          EXPECT_EQ(writes, (std::vector<BusEvent>{{'w', c.lo, 0xA5, 0}}));
        } else if (words) {
          // One word event must replace the two byte writes. The 0 before the high address marks
          // low byte first; the read-modify-write test expects a 1 in the same place.
          EXPECT_EQ(writes, (std::vector<BusEvent>{{'W', c.lo, 0x5AA5, 0, c.hi}}));
        } else {
          EXPECT_EQ(writes, (std::vector<BusEvent>{{'w', c.lo, 0xA5, 0}, {'w', c.hi, 0x5A, 0}}));
        }
      }
    }
  }
}

TEST(Interp816Addressing, ImmediateWidthFollowsTheSelectingFlag) {
  struct ImmCase {
    const char* name;
    uint8_t opcode;
    bool m8, x8;
    uint16_t expected;  // the register loaded
    uint16_t pc_after;
    int cycles;
  };
  const ImmCase cases[] = {
      {"LDA 8-bit", 0xA9, true, false, 0xEE34, 0x8002, 2},
      {"LDA 16-bit", 0xA9, false, true, 0x1234, 0x8003, 3},
      {"LDX 8-bit ignores M", 0xA2, false, true, 0x0034, 0x8002, 2},
      {"LDX 16-bit ignores M", 0xA2, true, false, 0x1234, 0x8003, 3},
      {"LDY 16-bit", 0xA0, true, false, 0x1234, 0x8003, 3},
  };
  Rig rig;
  for (const ImmCase& c : cases) {
    SCOPED_TRACE(c.name);
    rig.reset(true, c.m8, c.x8);
    rig.cpu.a = 0xEE00;
    // All three bytes are placed for each case. An 8-bit load takes 0x34 and stops at $8002,
    // leaving the 0x12 unread; a 16-bit load takes both and stops at $8003.
    rig.code(0x008000, {c.opcode, 0x34, 0x12});
    EXPECT_EQ(rig.step(), c.cycles);
    // The opcode tells which register was loaded: 0xA9 is LDA, 0xA2 is LDX, and the remaining one
    // is LDY. An 8-bit LDA keeps the 0xEE above its result, while an 8-bit LDX gives 0x0034.
    uint16_t got = c.opcode == 0xA9 ? rig.cpu.a : c.opcode == 0xA2 ? rig.cpu.x : rig.cpu.y;
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(rig.cpu.pc, c.pc_after);
  }
  // A 16-bit immediate at the end of a bank takes its high byte from the start of the same bank.
  rig.reset(true, false, true);
  // The opcode is at $12:FFFE and the low byte at $12:FFFF, so the high byte comes from $12:0000.
  // PC wraps to $0001 and K stays $12, with no carry into bank $13.
  rig.code(0x12FFFE, {0xA9, 0x34});
  rig.bus.poke(0x120000, {0x12});
  rig.step();
  EXPECT_EQ(rig.cpu.a, 0x1234);
  EXPECT_EQ(rig.cpu.pc, 0x0001);
  EXPECT_EQ(rig.cpu.k, 0x12);
}

TEST(Interp816Addressing, IndexRegisterModes) {
  // LDX dp,Y / abs,Y and LDY dp,X / abs,X, STX dp,Y and STY dp,X, with their own index.
  Rig rig;
  rig.reset(true, true, true);
  // The registers are not reset between the instructions below. This Y = 5 is the index for both
  // LDX forms, giving $10 + 5 = $15 first.
  rig.cpu.y = 0x05;
  rig.cpu.db = 0x12;
  rig.bus.poke(0x000015, {0x77});
  rig.code(0x008000, {0xB6, 0x10});  // LDX $10,Y
  EXPECT_EQ(rig.step(), 4);
  EXPECT_EQ(rig.cpu.x, 0x77);

  rig.bus.poke(0x123104, {0x66});
  // $30FF + 5 = $3104 leaves page $30, which adds a cycle to the usual 4.
  rig.code(0x008000, {0xBE, 0xFF, 0x30});              // LDX $30FF,Y: page crossing
  EXPECT_EQ(rig.step(), 5);
  EXPECT_EQ(rig.cpu.x, 0x66);

  rig.cpu.x = 0x03;
  rig.bus.poke(0x123013, {0x55});
  rig.code(0x008000, {0xBC, 0x10, 0x30});  // LDY $3010,X
  // $3010 + 3 = $3013 stays in its page, so there is no extra cycle.
  EXPECT_EQ(rig.step(), 4);
  EXPECT_EQ(rig.cpu.y, 0x55);

  rig.cpu.x = 0x02;
  // The stored register and the index hold different values, so mixing up X and Y would write
  // elsewhere: $20 + X is $22, but $20 + Y would be $64.
  rig.cpu.y = 0x44;
  rig.code(0x008000, {0x94, 0x20});  // STY $20,X
  EXPECT_EQ(rig.step(), 4);
  EXPECT_EQ(rig.bus.peek(0x000022), 0x44);

  rig.cpu.y = 0x01;
  rig.cpu.x = 0x33;
  // The counterpart with the roles exchanged: Y = 1 is the index, so X = 0x33 goes to $21.
  rig.code(0x008000, {0x96, 0x20});  // STX $20,Y
  EXPECT_EQ(rig.step(), 4);
  EXPECT_EQ(rig.bus.peek(0x000021), 0x33);
}

// One read-modify-write operation on direct page $40. The values before and after are whole words
// even for 8-bit cases, where the high byte is 0. The flags on the last line are those expected
// after the step.
struct RmwCase {
  const char* name;
  uint8_t opcode;  // dp form
  bool m8;
  uint8_t carry_in;
  // Matters to TSB and TRB, which combine A with memory; the other operations work on memory
  // alone.
  uint16_t a;
  uint16_t before, after;
  uint8_t carry, n, z;
};

// TSB and TRB take Z from A AND the old memory value, not from the result. TSB with 0x0F0F and
// 0x1000 finds no common bit, so Z is 1 although 0x1F0F is stored. TRB with 0x0F01 and 0x1101
// shares 0x0101, so Z is 0 and 0x1000 remains.
const RmwCase kRmwCases[] = {
    {"ASL 8", 0x06, true, 0, 0, 0x81, 0x02, 1, 0, 0},
    {"ASL 16", 0x06, false, 0, 0, 0x8001, 0x0002, 1, 0, 0},
    {"LSR 16 clears N", 0x46, false, 1, 0, 0x8001, 0x4000, 1, 0, 0},
    {"ROL 8 takes C in", 0x26, true, 1, 0, 0x80, 0x01, 1, 0, 0},
    {"ROR 16 takes C in", 0x66, false, 1, 0, 0x0002, 0x8001, 0, 1, 0},
    {"INC 16 wraps", 0xE6, false, 0, 0, 0xFFFF, 0x0000, 0, 0, 1},
    {"DEC 8 wraps", 0xC6, true, 0, 0, 0x00, 0xFF, 0, 1, 0},
    {"TSB 16", 0x04, false, 0, 0x0F0F, 0x1000, 0x1F0F, 0, 0, 1},
    {"TRB 16", 0x14, false, 0, 0x0F01, 0x1101, 0x1000, 0, 0, 0},
};

TEST(Interp816Addressing, ReadModifyWriteWritesHighByteFirst) {
  Rig rig;
  for (const RmwCase& c : kRmwCases) {
    for (bool words : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (words ? ", word callbacks" : ", bytes"));
      rig.reset(words, c.m8, true);
      rig.cpu.c = c.carry_in;
      rig.cpu.a = c.a;
      // TSB and TRB leave N and C alone: preset them to what the case expects.
      bool test_op = c.opcode == 0x04 || c.opcode == 0x14;
      // This replaces the carry_in set above, so the checks below show that the step left both
      // flags as they were.
      if (test_op) {
        rig.cpu.n = c.n;
        rig.cpu.c = c.carry;
      }
      rig.bus.poke16(0x000040, c.before);
      rig.code(0x008000, {c.opcode, 0x40});
      rig.bus.record = true;
      int cycles = rig.step();
      // A 16-bit operation reads and writes one more byte each, so it costs two more cycles, not
      // one as for a load.
      EXPECT_EQ(cycles, c.m8 ? 5 : 7);
      EXPECT_EQ(c.m8 ? rig.bus.peek(0x40) : rig.bus.peek16(0x40), c.after);
      EXPECT_EQ(rig.cpu.c, c.carry);
      EXPECT_EQ(rig.cpu.n, c.n);
      EXPECT_EQ(rig.cpu.z, c.z);
      std::vector<BusEvent> writes;
      for (const BusEvent& e : rig.bus.events) {
        if (e.kind == 'w' || e.kind == 'W') writes.push_back(e);
      }
      if (c.m8) {
        EXPECT_EQ(writes, (std::vector<BusEvent>{{'w', 0x40, c.after, 0}}));
      } else if (words) {
        // The word event carries the whole value at the low address, and the 1 asks for the high
        // byte to be written first.
        EXPECT_EQ(writes, (std::vector<BusEvent>{{'W', 0x40, c.after, 1, 0x41}}));
      } else {
        // The reverse of a plain store: $41 is written before $40. The order would matter to a
        // register that reacts to one of its two bytes.
        EXPECT_EQ(writes, (std::vector<BusEvent>{{'w', 0x41, uint32_t(c.after >> 8), 0},
                                                 {'w', 0x40, uint32_t(c.after & 0xFF), 0}}));
      }
    }
  }
}

TEST(Interp816Addressing, ReadModifyWriteModesAndCycles) {
  struct Form {
    const char* name;
    std::vector<uint8_t> code;
    uint32_t target;
    int cycles8;
  };
  // INC in each of its modes; the indexed forms have the index cycle in their base count.
  const Form forms[] = {
      {"dp", {0xE6, 0x40}, 0x000040, 5},
      {"abs", {0xEE, 0x00, 0x30}, 0x123000, 6},
      {"dp,X", {0xF6, 0x40}, 0x000048, 6},
      {"abs,X page crossing", {0xFE, 0xFC, 0x30}, 0x123104, 7},
      {"abs,X carries into the next bank", {0xFE, 0xFC, 0xFF}, 0x130004, 7},
  };
  Rig rig;
  for (const Form& f : forms) {
    for (bool m8 : {true, false}) {
      SCOPED_TRACE(testing::Message() << f.name << (m8 ? ", 8-bit" : ", 16-bit"));
      rig.reset(true, m8, true);
      // X = 8 moves $30FC to $3104 and carries $FFFC from bank $12 to $13:0004. The forms without
      // an index ignore it.
      rig.cpu.x = 0x08;
      rig.cpu.db = 0x12;
      // 0x00FF shows the width in use: an 8-bit INC wraps the low byte to 0x00 and must not carry
      // into the next address, while a 16-bit INC gives 0x0100.
      rig.bus.poke16(f.target, 0x00FF);
      for (size_t i = 0; i < f.code.size(); i++) rig.bus.poke(0x8000 + i, {f.code[i]});
      // Just PC is set here, so the code poked in bank 0 runs because the reset leaves K at 0.
      rig.cpu.pc = 0x8000;
      // The base cost already includes the index cycle, so the page crossing adds nothing for
      // abs,X: both of its cases cost 7. The 16-bit form adds two cycles in each mode.
      EXPECT_EQ(rig.step(), f.cycles8 + (m8 ? 0 : 2));
      EXPECT_EQ(rig.bus.peek16(f.target), m8 ? 0x0000 : 0x0100);
    }
  }
}

}  // namespace
