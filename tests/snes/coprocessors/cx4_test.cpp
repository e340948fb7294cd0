// The Cx4: hand-assembled HG51B programs (words stored low byte first in the test's own ROM)
// started through $7F49-$7F4F, the instruction set's flag and shift rules, the bus transfer's
// timing, the cache's page crossing, DMA with its lock and recovery, suspend, the interrupt and
// its acknowledgement, the vector override, the save block and the start log; then the board
// through the cartridge layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "snes/cart.h"
#include "snes/cart_chips.h"
#include "snes/coprocessors/cx4.h"
#include "snes/snes.h"
#include "snes/snes_test_machine.h"
#include "support/saveload_stream.h"

namespace {

// Opcode builders: code is bits 15-8, the low byte the immediate or register number.
constexpr uint16_t op(uint8_t code, uint8_t low = 0) { return static_cast<uint16_t>(code << 8 | low); }
constexpr uint16_t kNop = 0x0000;
constexpr uint16_t kHalt = 0xFC00;
// Register operands go in an opcode's low byte. 0x60 names GPR0 and 0x61 names GPR1, which the
// save block test uses.
constexpr uint8_t kGpr0 = 0x60;

constexpr uint32_t kBase = 0x008000;  // cache base: ROM offset 0

// The chip gets raw pointers into rom and sram, so neither vector may be resized while c exists.
// Copying is deleted because the destructor destroys c, and a copy would destroy the same chip a
// second time.
struct Chip {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000, 0);
  std::vector<uint8_t> sram = std::vector<uint8_t>(0x2000, 0);
  Cx4* c = nullptr;

  Chip() {
    c = cx4_create(rom.data(), static_cast<uint32_t>(rom.size()), sram.data(), static_cast<uint32_t>(sram.size()));
    cx4_synthesize_data_rom(c);
    // Set by hand because the chip is built here without the cartridge layer, which computes the
    // data ROM at load.
    c->data_rom_ready = 1;
  }
  ~Chip() { cx4_destroy(c); }
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  // Program words at a ROM offset, low byte first.
  void put(uint32_t offset, std::initializer_list<uint16_t> words) {
    // A word takes two bytes, so the instruction at PC n sits at offset 2n, and a page of 256
    // words covers 512 bytes. There is no bounds check: the words must fit in the 0x20000-byte
    // ROM.
    for (uint16_t w : words) {
      rom[offset++] = static_cast<uint8_t>(w);
      rom[offset++] = static_cast<uint8_t>(w >> 8);
    }
  }
  void io(uint16_t address, uint8_t value) { cx4_write(c, address, value); }
  uint8_t io(uint16_t address) { return cx4_read(c, address); }
  // The S-CPU's start: cache base, program bank, then the PC at $7F4F.
  void start(uint32_t base = kBase, uint16_t pb = 0, uint8_t pc = 0) {
    // Base and bank have to be in their registers before the PC, since the write to $7F4F starts
    // the program and a running chip merely stores later writes.
    io(0x7F49, base & 0xFF);
    io(0x7F4A, (base >> 8) & 0xFF);
    io(0x7F4B, (base >> 16) & 0xFF);
    io(0x7F4D, pb & 0xFF);
    io(0x7F4E, pb >> 8);
    io(0x7F4F, pc);
  }
  // Exactly n more cycles of time (the carried remainder is cleared first).
  void give(int64_t n) {
    // A remainder left by an earlier sync could push the conversion over the next whole cycle and
    // break the exact counts that the tests compare.
    c->remainder = 0;
    // Converts 20 MHz cycles to master clocks, rounding up. For n = 1 this gives 2 clocks, worth
    // 1.86 cycles, so one whole cycle runs. The rounding adds less than one master clock, which is
    // less than one cycle, so n is never exceeded.
    const uint64_t master = (static_cast<uint64_t>(n) * 21477272 + 19999999) / 20000000;
    cx4_sync(c, c->last_master_time + master);
  }
  // Makes the program at the base present in page 0 without charging for it, and runs from PC.
  void preload(uint8_t pc = 0) {
    c->cache_base = kBase;
    c->pb = 0;
    c->cache_page = 0;
    // Fills the page right away instead of during a sync. A failed assertion here returns from
    // this helper, not from the calling test.
    ASSERT_EQ(cx4_cache(c), 1);
    // Drops the cycles charged for the fill, so that a test can compare owed with exact
    // instruction, DMA or suspend costs.
    c->owed = 0;
    c->halt = 0;
    c->pc = pc;
  }
};

// ---- Instruction set ----

struct AluCase {
  // One instruction with its state before and after. gpr0 matters just to the rows whose opcode
  // names kGpr0; the others leave it 0.
  const char* name;
  uint32_t a_before;
  uint16_t opcode;
  uint32_t gpr0;
  uint32_t a_after;
  int n, z, c, v;  // -1: not checked
};

// C after a subtraction means "no borrow": 5 - 5 gives C 1, 0 - 1 gives C 0. V looks at the
// operands as an addition would: it is set when both have the same sign and the result's sign
// differs. So 0 - 1 = 0xFFFFFF gives V 1, while 0x800000 - 1 gives V 0 because the operand signs
// differ. The shift rows sit on both sides of the 24-bit limit: a count of 24 empties A for shr
// and shl, and a count of 25 leaves it alone.
const AluCase kAluCases[] = {
    {"sub 0x800000 - 1: same-sign rule gives V 0", 0x800000, op(0x94, 1), 0, 0x7FFFFF, 0, 0, 1, 0},
    {"sub 0 - 1 borrows; V by the addition's shape", 0, op(0x94, 1), 0, 0xFFFFFF, 1, 0, 0, 1},
    {"reversed sub imm - A", 3, op(0x8C, 5), 0, 2, 0, 0, 1, 0},
    {"add carries out of 24 bits", 0xFFFFFF, op(0x84, 1), 0, 0, 0, 1, 1, 0},
    {"add overflows into the sign", 0x7FFFFF, op(0x84, 1), 0, 0x800000, 1, 0, 0, 1},
    {"add reg + A<<1", 0x000003, op(0x81, kGpr0), 0x10, 0x16, 0, 0, 0, 0},
    {"add imm + A<<8", 0x000001, op(0x86, 0), 0, 0x100, 0, 0, 0, 0},
    {"add imm + A<<16 drops bits past 24", 0x000101, op(0x87, 0), 0, 0x010000, 0, 0, 0, 0},
    {"compare leaves A", 5, op(0x4C, 5), 0, 5, 0, 1, 1, 0},
    {"compare A - imm below", 4, op(0x54, 5), 0, 4, 1, 0, 0, 1},
    {"xnor", 0x0F0F0F, op(0xA4, 0xFF), 0, 0xF0F00F, 1, 0, -1, -1},
    {"and imm clears N", 0x8000FF, op(0xB4, 0x0F), 0, 0x0F, 0, 0, -1, -1},
    {"or reg", 0x100000, op(0xB8, kGpr0), 0x000001, 0x100001, 0, 0, -1, -1},
    {"shr by 25 leaves A", 0x123456, op(0xC4, 25), 0, 0x123456, 0, 0, -1, -1},
    {"shr by 24 empties A", 0x823456, op(0xC4, 24), 0, 0, 0, 1, -1, -1},
    {"shr by a register", 0x000100, op(0xC0, kGpr0), 4, 0x000010, 0, 0, -1, -1},
    {"asr by 24 of a negative value", 0x800000, op(0xCC, 24), 0, 0xFFFFFF, 1, 0, -1, -1},
    {"asr by 25 leaves A", 0x800000, op(0xCC, 25), 0, 0x800000, 1, 0, -1, -1},
    {"asr by 4 keeps the sign", 0x800000, op(0xCC, 4), 0, 0xF80000, 1, 0, -1, -1},
    {"ror by 24 leaves A", 0x123456, op(0xD4, 24), 0, 0x123456, 0, 0, -1, -1},
    {"ror by 4", 0x123456, op(0xD4, 4), 0, 0x612345, 0, 0, -1, -1},
    {"shl by 24 empties A", 0x000001, op(0xDC, 24), 0, 0, 0, 1, -1, -1},
    {"shl by 25 counts as 0", 0x000001, op(0xDC, 25), 0, 1, 0, 0, -1, -1},
    {"shl by 23", 0x000001, op(0xDC, 23), 0, 0x800000, 1, 0, -1, -1},
    {"sign-extend 8", 0x000080, op(0x59), 0, 0xFFFF80, 1, 0, -1, -1},
    {"sign-extend 16", 0x127FFF, op(0x5A), 0, 0x007FFF, 0, 0, -1, -1},
    {"load a constant register", 0, op(0x60, 0x56), 0, 0x800000, -1, -1, -1, -1},
};

// A new chip per row keeps flags from one case out of the next. One step runs the opcode alone, so
// the halt behind it is never reached and cannot disturb the result.
TEST(Cx4Core, ArithmeticFlagsAndShiftEdges) {
  for (const AluCase& k : kAluCases) {
    SCOPED_TRACE(k.name);
    Chip chip;
    chip.put(0, {k.opcode, kHalt});
    chip.preload();
    chip.c->a = k.a_before;
    chip.c->gpr[0] = k.gpr0;
    cx4_step(chip.c);
    EXPECT_EQ(chip.c->a, k.a_after);
    if (k.n >= 0) {
      EXPECT_EQ(chip.c->n, k.n);
    }
    if (k.z >= 0) {
      EXPECT_EQ(chip.c->z, k.z);
    }
    if (k.c >= 0) {
      EXPECT_EQ(chip.c->c, k.c);
    }
    if (k.v >= 0) {
      EXPECT_EQ(chip.c->v, k.v);
    }
  }
}

// The product is kept as 48 bits: -1 x 2 = -2 is 0xFFFFFFFFFFFE. Register 0x01 reads the upper 24
// bits and 0x02 the lower 24. The second step multiplies the same A by 0x10, giving -16, or
// 0xFFFFFFFFFFF0.
TEST(Cx4Core, MultiplyIsSigned48Bit) {
  Chip chip;
  chip.put(0, {op(0x98, kGpr0), op(0x9C, 0x10), kHalt});
  chip.preload();
  chip.c->a = 0xFFFFFF;  // -1
  chip.c->gpr[0] = 2;
  cx4_step(chip.c);
  EXPECT_EQ(chip.c->mul, 0xFFFFFFFFFFFEull);
  EXPECT_EQ(cx4_read_register(chip.c, 0x01), 0xFFFFFFu);
  EXPECT_EQ(cx4_read_register(chip.c, 0x02), 0xFFFFFEu);
  cx4_step(chip.c);  // A (signed) x imm (unsigned)
  EXPECT_EQ(chip.c->mul, 0xFFFFFFFFFFF0ull);
}

TEST(Cx4Core, CallsReturnsAndSkips) {
  Chip chip;
  chip.put(0, {
                  op(0x28, 4),     // 0 call 4
                  op(0x64, 0x11),  // 1 A = 0x11 (after the return)
                  kHalt,           // 2
                  kNop,            // 3
                  op(0x64, 0),     // 4 A = 0: Z = 0 until a flag-setting op
                  op(0x84, 0),     // 5 A = 0 + 0: Z = 1
                  op(0x26, 1),     // 6 skip if Z == 1
                  op(0x64, 0x99),  // 7 skipped
                  op(0x3C),        // 8 return
              });
  chip.preload();
  // The four steps are the call, the load, the add and the skip, with PC going 0, 4, 5, 6, 8.
  // Loading 0 does not set Z, so without the add the skip would not be taken and PC would be 7.
  for (int i = 0; i < 4; i++) cx4_step(chip.c);
  EXPECT_EQ(chip.c->pc, 8) << "PC 7 skipped";
  // The call pushed the address of the word after itself, and the return below takes it off again,
  // which leaves 0 in the top entry.
  EXPECT_EQ(chip.c->stack[0], 1u);
  cx4_step(chip.c);  // return
  EXPECT_EQ(chip.c->pc, 1);
  EXPECT_EQ(chip.c->stack[0], 0u);
  cx4_step(chip.c);
  cx4_step(chip.c);
  EXPECT_EQ(chip.c->a, 0x11u);
  EXPECT_EQ(chip.c->halt, 1);
}

TEST(Cx4Core, FallingOffPageZeroContinuesFromThePageRegister) {
  Chip chip;
  // P holds the program bank that execution moves to when it runs off page 0. The jump goes
  // straight to the last word of the page, so a single instruction is left before the edge.
  chip.put(0, {op(0x67, 1), op(0x08, 0xFF)});  // P = 1; jump to PC 255
  chip.put(255 * 2, {op(0x64, 0x11)});         // A = 0x11, then off the end of page 0
  // Bank 1 begins 256 words, or 512 bytes, after the base. Adding to A instead of loading it
  // proves that both pages ran in order: 0x11 + 0x22 = 0x33.
  chip.put(512, {op(0x84, 0x22), kHalt});      // page of PB 1: A += 0x22
  chip.put(512 + 255 * 2, {op(0x64, 0x77)});   // the end of page 1: running off it halts
  chip.io(0x7F4A, 0x80);  // cache base $008000
  chip.io(0x7F48, 1);     // a preload fills the page other than the one named: page 0
  chip.give(5000);
  // The program has to start in page 0, since running off page 1 halts instead of continuing. That
  // is why the page is chosen by a preload before the start.
  ASSERT_EQ(chip.c->cache_page, 0);
  ASSERT_EQ(chip.c->cache_tag[0], kBase);
  chip.start();
  chip.give(100000);
  EXPECT_EQ(chip.c->a, 0x33u);
  EXPECT_EQ(chip.c->pb, 1);
  EXPECT_EQ(chip.c->cache_page, 1);
  EXPECT_EQ(chip.c->cache_tag[1], kBase + 512);
  EXPECT_EQ(chip.c->halt, 1);

  // Running off the end of page 1 stops the chip.
  chip.c->halt = 0;
  // Word 254 of page 1 is zero, a no-op. Word 255 then loads 0x77, and the step past it halts the
  // chip.
  chip.c->pc = 254;
  chip.give(10);
  EXPECT_EQ(chip.c->a, 0x77u);
  EXPECT_EQ(chip.c->halt, 1);
}

// A bus read runs beside the program: it is started by one instruction and counted down by the
// cycles of those that follow. MDR must keep its old value until ROM wait + 1 cycles have passed,
// so 1, 4 and 8 cycles for the waits tried here.
TEST(Cx4Core, BusReadCompletesAfterRomWaitPlusOne) {
  for (int wait : {0, 3, 7}) {
    SCOPED_TRACE(wait);
    Chip chip;
    chip.rom[0x100] = 0x5A;
    std::vector<uint16_t> words = {op(0x62, kGpr0), op(0x60, 0x2E)};  // MAR = GPR0; start a read
    for (int i = 0; i < 10; i++) words.push_back(kNop);
    for (size_t i = 0; i < words.size(); i++) chip.put(static_cast<uint32_t>(i * 2), {words[i]});
    chip.preload();
    // $7F50 holds the ROM wait in its high four bits and the RAM wait in the low four. The two
    // differ in each case, so using the wrong one would show up as a wrong cycle count.
    chip.io(0x7F50, static_cast<uint8_t>(wait << 4 | 5));
    chip.c->gpr[0] = kBase + 0x100;
    // A filler with all three bytes non-zero, so that 0x5A afterwards proves the upper 16 bits
    // were cleared and not kept.
    chip.c->mdr = 0xABCDEF;
    cx4_step(chip.c);
    cx4_step(chip.c);
    EXPECT_TRUE(cx4_owns_bus(chip.c));
    for (int cycle = 1; cycle <= wait + 1; cycle++) {
      EXPECT_EQ(chip.c->mdr, 0xABCDEFu) << "cycle " << cycle;
      cx4_step(chip.c);
    }
    EXPECT_EQ(chip.c->mdr, 0x5Au) << "the read replaces all of MDR";
    EXPECT_FALSE(cx4_owns_bus(chip.c));
  }

  // The wait instruction pays the pending cycles in one go.
  Chip chip;
  chip.rom[0x10] = 0x5A;
  chip.put(0, {op(0x62, kGpr0), op(0x60, 0x2E), op(0x1C), kHalt});
  chip.preload();
  chip.c->gpr[0] = kBase + 0x10;
  cx4_step(chip.c);
  cx4_step(chip.c);
  const int64_t before = chip.c->owed;
  cx4_step(chip.c);
  EXPECT_EQ(before - chip.c->owed, 4) << "ROM wait 3 + 1, the fetch included";
  EXPECT_EQ(chip.c->mdr, 0x5Au);
}

TEST(Cx4Core, BusWriteStoresMdrLowByteInRam) {
  Chip chip;
  chip.put(0, {op(0x62, kGpr0), op(0xE0, 0x2F), op(0x1C), kHalt});  // register 0x2F = A starts a write
  chip.preload();
  // $6123 is chip RAM offset 0x123. The byte stored comes from MDR's low 8 bits; the instruction's
  // write to register 0x2F just triggers the transfer.
  chip.c->gpr[0] = 0x006123;
  chip.c->mdr = 0x1234A5;
  chip.give(1000);
  EXPECT_EQ(chip.c->ram[0x123], 0xA5);
}

// The RAM register is three byte lanes, and each access touches one: reading 0x42 into lane 1
// turns 0x330000 into 0x334200, and lane 2 still holds the 0x33 that is stored next. Chip RAM has
// 0xC00 bytes, so an address from 0xC00 up is folded down by 0x400, which takes 0xC05 to 0x805.
TEST(Cx4Core, RamRegisterLanesAndFold) {
  Chip chip;
  chip.put(0, {op(0x69), op(0xEE, 0x10), kHalt});  // lane 1 = RAM[A]; RAM[0x10 + DPR] = lane 2
  chip.preload();
  chip.c->a = 0xC05;  // folds to 0x805
  chip.c->ram[0x805] = 0x42;
  chip.c->ram_reg = 0x330000;
  chip.c->dpr = 0xBF8;  // 0xC08 folds to 0x808
  cx4_step(chip.c);
  EXPECT_EQ(chip.c->ram_reg, 0x334200u);
  cx4_step(chip.c);
  EXPECT_EQ(chip.c->ram[0x808], 0x33);
}

// The opcode's two lowest bits are the top of a 10-bit index: 0x75 with 44 gives 256 + 44 = 300,
// and 0x77 with 232 gives 768 + 232 = 1000. Index 5 is read twice, hence four hits but three
// distinct entries. Blocks are 256 entries wide, so 1000 counts in block 3, and a block number
// past the table reports 0.
TEST(Cx4Core, DataRomReadsAreCounted) {
  Chip chip;
  chip.put(0, {op(0x74, 5), static_cast<uint16_t>(0x7500 | (300 - 256)), static_cast<uint16_t>(0x7700 | (1000 & 0xFF)),
               op(0x74, 5), kHalt});
  chip.preload();
  chip.give(1000);
  EXPECT_EQ(chip.c->rom, chip.c->data_rom[5]);
  EXPECT_EQ(cx4_rdrom_hits(chip.c), 4u);
  EXPECT_EQ(cx4_rdrom_distinct(chip.c), 3u);
  uint32_t lo = 99, hi = 99;
  cx4_rdrom_index_range(chip.c, &lo, &hi);
  EXPECT_EQ(lo, 5u);
  EXPECT_EQ(hi, 1000u);
  EXPECT_EQ(cx4_rdrom_block_hits(chip.c, 0), 2u);
  EXPECT_EQ(cx4_rdrom_block_hits(chip.c, 1), 1u);
  EXPECT_EQ(cx4_rdrom_block_hits(chip.c, 3), 1u);
  EXPECT_EQ(cx4_rdrom_block_hits(chip.c, 4), 0u);
}

// ---- DMA, lock, suspend ----

void set_dma(Chip& chip, uint32_t source, uint16_t length, uint32_t target) {
  // Each value goes in low byte first. The target's bank byte has to be the last write, because
  // the transfer begins with whatever the other registers hold then.
  chip.io(0x7F40, source & 0xFF);
  chip.io(0x7F41, (source >> 8) & 0xFF);
  chip.io(0x7F42, source >> 16);
  chip.io(0x7F43, length & 0xFF);
  chip.io(0x7F44, length >> 8);
  chip.io(0x7F45, target & 0xFF);
  chip.io(0x7F46, (target >> 8) & 0xFF);
  chip.io(0x7F47, target >> 16);  // starts it while halted
}

TEST(Cx4Dma, CopiesRomToRam) {
  Chip chip;
  for (int i = 0; i < 16; i++) chip.rom[0x100 + i] = static_cast<uint8_t>(0xA0 + i);
  set_dma(chip, kBase + 0x100, 16, 0x006010);
  EXPECT_TRUE(cx4_owns_bus(chip.c));
  EXPECT_EQ(chip.io(0x7F47), 0x00);
  // One cycle is enough to run the whole transfer. Its full cost is charged at once, so owed goes
  // to 1 - 80 = -79 and later time pays that back before the chip does anything else.
  chip.give(1);
  EXPECT_FALSE(cx4_owns_bus(chip.c));
  for (int i = 0; i < 16; i++) EXPECT_EQ(chip.c->ram[0x10 + i], 0xA0 + i);
  EXPECT_EQ(chip.c->owed, 1 - 16 * (4 + 1)) << "each byte: ROM wait + 1, then one RAM cycle";

  // Length 0 only clears DMA enable.
  chip.c->owed = 0;
  set_dma(chip, kBase, 0, 0x006000);
  chip.give(1);
  EXPECT_FALSE(cx4_owns_bus(chip.c));
  EXPECT_EQ(chip.c->owed, 0);
  EXPECT_EQ(chip.c->ram[0], 0);
}

// A transfer with source and target both in ROM locks the chip, and time given to it is dropped.
// The stop at $7F53 must clear the request as well as the lock; if the request survived, the next
// sync would start the same transfer and lock again.
TEST(Cx4Dma, RomToRomLocksUntilStopAndStopsForGood) {
  Chip chip;
  set_dma(chip, kBase, 16, kBase + 0x100);
  chip.give(100);
  EXPECT_EQ(cx4_locked(chip.c), 1);
  EXPECT_EQ(chip.c->owed, 0) << "a locked chip burns its time";
  chip.io(0x7F53, 0);
  EXPECT_EQ(cx4_locked(chip.c), 0);
  EXPECT_FALSE(cx4_owns_bus(chip.c)) << "the stop drops the DMA request too";
  chip.give(100);
  EXPECT_EQ(cx4_locked(chip.c), 0) << "the next sync must not run the transfer again";

  // The chip works again.
  chip.put(0, {op(0x64, 0x5A), kHalt});
  chip.start();
  chip.give(10000);
  EXPECT_EQ(chip.c->a, 0x5Au);
}

// The same rule for the cartridge RAM: source and target in one memory lock the chip, whatever the
// length.
TEST(Cx4Dma, SramToSramLocks) {
  Chip chip;
  set_dma(chip, 0x700000, 4, 0x700100);
  chip.give(10);
  EXPECT_EQ(cx4_locked(chip.c), 1);
}

TEST(Cx4Suspend, DurationsAndResume) {
  struct Case {
    uint16_t address;
    int duration;
  };
  // Each address step from $7F56 adds 32 cycles. $7F55 is not in the table because it suspends
  // without a limit.
  const Case cases[] = {{0x7F56, 32}, {0x7F57, 64}, {0x7F58, 96}, {0x7F59, 128},
                        {0x7F5A, 160}, {0x7F5B, 192}, {0x7F5C, 224}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.address);
    Chip chip;
    chip.put(0, {kNop, kNop, kHalt});
    chip.preload();
    chip.io(k.address, 0);
    EXPECT_EQ(chip.io(0x7F54) & 1, 1);
    // The whole duration is charged as debt in the first cycle and the suspend flag drops at once:
    // 32 cycles leave owed at -31. Giving 32 more makes it 1, just enough for one instruction.
    chip.give(1);
    EXPECT_EQ(chip.c->owed, 1 - k.duration);
    EXPECT_EQ(chip.io(0x7F54) & 1, 0);
    EXPECT_EQ(cx4_instructions_executed(chip.c), 0u);
    chip.give(k.duration);  // repays the debt; the next cycle runs the program
    EXPECT_EQ(cx4_instructions_executed(chip.c), 1u);
  }

  Chip chip;
  chip.put(0, {kNop, kNop, kHalt});
  chip.preload();
  chip.io(0x7F55, 0);
  chip.give(5000);
  EXPECT_EQ(cx4_instructions_executed(chip.c), 0u) << "suspended until resumed";
  EXPECT_EQ(chip.c->owed, 0);
  chip.io(0x7F5D, 0);
  // Ten cycles are more than the two no-ops and the halt need, so the count stops at 3 because of
  // the halt and not for lack of time.
  chip.give(10);
  EXPECT_EQ(cx4_instructions_executed(chip.c), 3u);
}

// ---- Interrupt and I/O ----

TEST(Cx4Interface, HaltRaisesIrqUntilAcknowledged) {
  Chip chip;
  chip.put(0, {kHalt});
  chip.start();
  EXPECT_EQ(chip.io(0x7F5E) & 0x40, 0x40) << "running";
  // A start from $7F4F has to fill its cache page first, at 512 x 4 = 2048 cycles, so 5000 cycles
  // cover the fill and the halt.
  chip.give(5000);
  EXPECT_EQ(cx4_irq_pending(chip.c), 1);
  EXPECT_EQ(chip.io(0x7F5E) & 0x42, 0x02) << "I set, not running";
  chip.io(0x7F5E, 0);
  EXPECT_EQ(chip.io(0x7F5E) & 0x02, 0) << "$7F5E clears I";
  EXPECT_EQ(cx4_irq_pending(chip.c), 1) << "the line stays up";
  // Writing 1 to $7F51 drops the line and also disables the interrupt, so the next halt stays
  // silent until a 0 is written.
  chip.io(0x7F51, 1);
  EXPECT_EQ(cx4_irq_pending(chip.c), 0);

  // With the interrupt disabled a halt raises nothing.
  chip.start();
  chip.give(5000);
  EXPECT_EQ(chip.c->halt, 1);
  EXPECT_EQ(cx4_irq_pending(chip.c), 0);
  chip.io(0x7F51, 0);
  chip.start();
  chip.give(5000);
  EXPECT_EQ(cx4_irq_pending(chip.c), 1);
}

TEST(Cx4Interface, WritesWhileRunningOnlyStore) {
  Chip chip;
  chip.put(0, {op(0x08, 0)});  // jump to itself
  chip.start();
  chip.give(5000);
  ASSERT_EQ(chip.c->halt, 0);
  // The register reads back the new value, but the running program's PC is left alone and the
  // start log gets no second entry.
  chip.io(0x7F4F, 0x40);
  EXPECT_EQ(chip.io(0x7F4F), 0x40);
  EXPECT_EQ(cx4_run_ring_count(chip.c), 1u) << "no second start";
  chip.io(0x7F47, 0x00);
  chip.io(0x7F48, 0x01);
  EXPECT_FALSE(cx4_owns_bus(chip.c)) << "neither a DMA nor a preload starts";
  EXPECT_EQ(chip.io(0x7F48), 1);
  const uint64_t before = cx4_instructions_executed(chip.c);
  chip.give(100);
  EXPECT_GT(cx4_instructions_executed(chip.c), before) << "the loop goes on";
  EXPECT_EQ(chip.c->halt, 0);
}

// The 0xC00 bytes of RAM are seen at $6000 and again at $7000. The pointer lookup returns null for
// the I/O space, for ROM and for a null chip, so callers must check it.
TEST(Cx4Interface, RamWindowRegistersAndGprBytes) {
  Chip chip;
  chip.io(0x6000, 0x11);
  chip.io(0x6BFF, 0x22);
  EXPECT_EQ(chip.c->ram[0], 0x11);
  EXPECT_EQ(chip.c->ram[0xBFF], 0x22);
  EXPECT_EQ(chip.io(0x7000), 0x11) << "$7000 mirrors $6000";
  EXPECT_EQ(cx4_ram_ptr(chip.c, 0x7BFF), &chip.c->ram[0xBFF]);
  EXPECT_EQ(cx4_ram_ptr(chip.c, 0x6C00), nullptr);
  EXPECT_EQ(cx4_ram_ptr(chip.c, 0x8000), nullptr);
  EXPECT_EQ(cx4_ram_ptr(nullptr, 0x6000), nullptr);
  chip.io(0x7F50, 0x75);
  EXPECT_EQ(chip.c->rom_wait, 7);
  EXPECT_EQ(chip.c->ram_wait, 5);
  EXPECT_EQ(chip.io(0x6F50), 0x75) << "$6C00-$6FFF is the I/O space too";
  // Registers take three bytes each from $7F80, low byte first, so GPR1 is $7F83-$7F85. The block
  // repeats 0x40 higher, which makes $7FC5 its top byte. Sixteen registers end at $7FAF, and $7FB0
  // reads 0.
  chip.io(0x7F83, 0x56);
  chip.io(0x7F84, 0x34);
  chip.io(0x7FC5, 0x12);
  EXPECT_EQ(chip.c->gpr[1], 0x123456u);
  EXPECT_EQ(chip.io(0x7FC3), 0x56);
  EXPECT_EQ(chip.io(0x7FB0), 0x00);
  // The program bank is 15 bits wide, so the top bit of its high byte is dropped on the write.
  chip.io(0x7F4E, 0xFF);
  EXPECT_EQ(chip.c->cache_pb, 0x7F00);
  EXPECT_EQ(chip.io(0x7F52), 1) << "ROM flag after create";
}

// While the chip holds the bus, a vector fetch is answered from its registers: the low six address
// bits are added to $7F40, so $FFEA reads $7F6A. The DMA is requested but given no time, which
// keeps the bus owned through all the reads.
TEST(Cx4Interface, VectorOverrideWhileOwningTheBus) {
  Chip chip;
  chip.io(0x7F6A, 0xCD);
  chip.io(0x7F6B, 0xAB);
  set_dma(chip, kBase, 4, 0x006000);
  ASSERT_TRUE(cx4_owns_bus(chip.c));
  EXPECT_EQ(cx4_read_vector_override(chip.c, 0xFFEA), 0xCD);
  EXPECT_EQ(cx4_read_vector_override(chip.c, 0xFFEB), 0xAB);
  EXPECT_EQ(cx4_read_vector_override(chip.c, 0xFFC1), 0x80) << "offset 1 reads like $7F41";
  EXPECT_EQ(cx4_read_vector_override(chip.c, 0xFFD8), 0) << "offset 24";
  EXPECT_EQ(cx4_read_vector_override(chip.c, 0xFFD3) & 0xC0, 0xC0) << "status: running and busy";
}

TEST(Cx4Interface, RunRingCopiesTheLatestStarts) {
  Chip chip;
  Cx4RunEntry out[16];
  EXPECT_EQ(cx4_run_ring_copy(chip.c, out, 10), 0u);
  for (int n = 0; n < 5; n++) {
    chip.start(kBase + n, static_cast<uint16_t>(n), static_cast<uint8_t>(0x10 + n));
    // Without the stop the next write to $7F4F would find the chip running, store the value and
    // log nothing.
    chip.io(0x7F53, 0);  // stop it again
  }
  EXPECT_EQ(cx4_run_ring_copy(chip.c, out, 10), 5u);
  for (uint32_t n = 0; n < 5; n++) {
    EXPECT_EQ(out[n].sequence, n);
    EXPECT_EQ(out[n].program_bank, n);
    EXPECT_EQ(out[n].pc, 0x10 + n);
    EXPECT_EQ(out[n].cache_base, kBase + n);
  }
  // A smaller request returns the newest entries but still oldest first: of sequences 0 to 4, two
  // entries are 3 and 4.
  EXPECT_EQ(cx4_run_ring_copy(chip.c, out, 2), 2u);
  EXPECT_EQ(out[0].sequence, 3u);
  EXPECT_EQ(cx4_run_ring_copy(chip.c, out, 0), 0u);
  EXPECT_EQ(cx4_run_ring_copy(chip.c, nullptr, 4), 0u);
  EXPECT_EQ(cx4_run_ring_copy(nullptr, out, 4), 0u);

  // Past the ring's size the oldest entries are gone.
  for (int n = 5; n < 4100; n++) {
    chip.io(0x7F4F, 0);
    chip.io(0x7F53, 0);
  }
  // Larger than the ring, so the returned count shows the ring's own limit. After 4100 starts,
  // 4096 remain and the oldest is 4100 - 4096 = 4.
  std::vector<Cx4RunEntry> all(5000);
  EXPECT_EQ(cx4_run_ring_copy(chip.c, all.data(), 5000), 4096u);
  EXPECT_EQ(all[0].sequence, 4u);
  EXPECT_EQ(all[4095].sequence, 4099u);
}

// ---- Clock and save state ----

TEST(Cx4Clock, IdleTimeIsNotBanked) {
  Chip chip;
  chip.put(0, {op(0x84, 1), op(0x08, 0)});  // A += 1; loop
  // A halted chip must throw its time away. If it were kept, the start below would run a huge
  // number of loop passes at once.
  cx4_sync(chip.c, 500000000);              // a long halted stretch
  EXPECT_EQ(chip.c->owed, 0);
  chip.start();
  chip.give(2048 + 4);  // the page fill, then one pass of the loop
  EXPECT_EQ(chip.c->a, 1u) << "no burst of catch-up";
  cx4_sync(chip.c, chip.c->last_master_time - 10);  // not ahead: only the reference moves
  EXPECT_EQ(chip.c->a, 1u);
}

// The second chip gets its state from the block alone, so giving both the same time afterwards
// exposes any field that is not saved. The ROM is copied separately because the block does not
// contain it.
TEST(Cx4Clock, SaveBlockRoundTripsMidProgram) {
  Chip a;
  // GPR1 += 3, then a bus read from ROM at GPR1 left in flight; loop.
  a.put(0, {op(0x60, 0x61), op(0x84, 3), op(0xE0, 0x61), op(0x62, 0x61), op(0x60, 0x2E), op(0x08, 0)});
  // Neighbouring bytes differ, so a bus read that finished at a wrong address would leave a
  // different MDR.
  for (int i = 0; i < 0x1000; i++) a.rom[0x100 + i] = static_cast<uint8_t>(i * 7);
  a.c->gpr[1] = kBase + 0x100;
  a.start();
  // Past the 2048-cycle page fill and well into the loop, which never halts.
  a.give(3000);
  ASSERT_EQ(a.c->halt, 0);
  a.c->ram[7] = 0x77;
  WriteStream out;
  cx4_saveload(a.c, &out.info);
  EXPECT_EQ(out.bytes.size(), 4337u);
  WriteStream clock;
  cx4_saveload_clock(a.c, &clock.info);
  EXPECT_EQ(clock.bytes.size(), 8u);

  Chip b;
  std::copy(a.rom.begin(), a.rom.end(), b.rom.begin());
  ReadStream in(out.bytes);
  cx4_saveload(b.c, &in.info);
  ReadStream in_clock(clock.bytes);
  cx4_saveload_clock(b.c, &in_clock.info);
  EXPECT_TRUE(in.at_end());
  a.give(777);
  b.give(777);
  EXPECT_EQ(b.c->a, a.c->a);
  EXPECT_EQ(b.c->gpr[1], a.c->gpr[1]);
  EXPECT_GT(a.c->gpr[1], 3u);
  EXPECT_EQ(b.c->mar, a.c->mar);
  EXPECT_EQ(b.c->mdr, a.c->mdr);
  EXPECT_EQ(b.c->pc, a.c->pc);
  EXPECT_EQ(b.c->owed, a.c->owed);
  EXPECT_EQ(b.c->ram[7], 0x77);
  EXPECT_EQ(memcmp(b.c->cache, a.c->cache, sizeof(a.c->cache)), 0);
  WriteStream again_a, again_b;
  cx4_saveload(a.c, &again_a.info);
  cx4_saveload(b.c, &again_b.info);
  EXPECT_EQ(again_a.bytes, again_b.bytes);

  // A damaged block cannot point the chip outside its cache or widen its registers.
  std::vector<uint8_t> damaged = out.bytes;
  // The block starts with 1024 bytes of cache and 3072 of RAM, then the registers, beginning with
  // the program bank. Loading must limit what it reads: the page to 0 or 1, because it selects a
  // part of the cache, and the bank to 15 bits.
  damaged[1024 + 3072 + 112 + 41] = 0xFF;  // cache page
  damaged[1024 + 3072] = 0xFF;             // PB, low byte
  damaged[1024 + 3072 + 1] = 0xFF;
  ReadStream bad(damaged);
  cx4_saveload(b.c, &bad.info);
  EXPECT_EQ(b.c->cache_page, 1);
  EXPECT_EQ(b.c->pb, 0x7FFF);
  b.give(100);
}

// Reset returns the running state to its defaults, ROM wait 3 included, but leaves the computed
// data ROM, the ROM pointer and the diagnostic counters as they were.
TEST(Cx4Clock, ResetKeepsDataRomAndCounters) {
  Chip chip;
  chip.put(0, {op(0x74, 9), kHalt});
  chip.start();
  chip.give(5000);
  cx4_reset(chip.c);
  EXPECT_EQ(chip.c->halt, 1);
  EXPECT_EQ(chip.c->rom_wait, 3);
  EXPECT_EQ(chip.c->irq_line, 0);
  EXPECT_EQ(chip.c->last_master_time, 0u);
  EXPECT_EQ(chip.c->data_rom[1], 0x800000u);
  EXPECT_EQ(cx4_rdrom_hits(chip.c), 1u);
  EXPECT_EQ(cx4_run_ring_count(chip.c), 1u);
  EXPECT_EQ(chip.c->rom_image, chip.rom.data());
  cx4_reset(nullptr);
  cx4_sync(nullptr, 5);
  EXPECT_EQ(cx4_read(nullptr, 0x6000), 0);
}

// ---- Through the cartridge ----

struct Cx4Cart {
  TestMachine m;
  Cart* cart = nullptr;
  Cx4Cart() {
    cart = m.snes->cart;
    std::vector<uint8_t> rom(0x40000, 0);
    // In LoROM, bank 0's $8000-$FFFF is the first 32 KB of the image, so $FFEA is offset 0x7FEA.
    rom[0x7FEA] = 0x34;  // the ROM's own NMI vector
    rom[0x7FEB] = 0x12;
    // EXPECT is needed here: ASSERT returns from the function, which a constructor does not allow.
    EXPECT_TRUE(cart_load(cart, kCartCx4, rom.data(), static_cast<int>(rom.size()), 0));
  }
};

TEST(Cx4Board, CartridgeRoutesWindowVectorsAndIrq) {
  Cx4Cart b;
  ASSERT_NE(b.cart->cx4, nullptr);
  EXPECT_EQ(b.cart->cx4->data_rom[255], 0x008080u) << "the data ROM was computed at load";
  cart_write(b.cart, 0x80, 0x6005, 0x44);
  EXPECT_EQ(b.cart->cx4->ram[5], 0x44);
  EXPECT_EQ(cart_read(b.cart, 0x00, 0x7005), 0x44);
  EXPECT_EQ(cart_read(b.cart, 0x40, 0x6005), 0x00) << "banks with bit 6 set are plain LoROM";
  EXPECT_EQ(cart_read(b.cart, 0x00, 0xFFEA), 0x34);
  // Just the vector's low byte is set, to 0xCD, which differs from the ROM's 0x34 and so tells who
  // answered the read.
  cart_write(b.cart, 0x00, 0x7F6A, 0xCD);
  cart_write(b.cart, 0x00, 0x7F40, 0x00);
  cart_write(b.cart, 0x00, 0x7F41, 0x80);
  cart_write(b.cart, 0x00, 0x7F43, 0x10);
  cart_write(b.cart, 0x00, 0x7F45, 0x00);
  cart_write(b.cart, 0x00, 0x7F46, 0x60);
  cart_write(b.cart, 0x00, 0x7F47, 0x00);  // the DMA is requested, not yet run
  EXPECT_EQ(cart_read(b.cart, 0x00, 0xFFEA), 0xCD) << "the chip's vector while it holds the bus";
  EXPECT_EQ(cart_read(b.cart, 0x80, 0xFFEA), 0xCD);
  // The transfer of 16 bytes needs 80 chip cycles, so 10000 master clocks are ample. Until this
  // line the clock stood still, and the reads above could not finish the DMA.
  b.m.snes->master_clock += 10000;
  EXPECT_EQ(cart_read(b.cart, 0x00, 0xFFEA), 0x34) << "the access syncs the chip first; the DMA is done";

  EXPECT_FALSE(b.cart->chip->irq_line(b.cart));
  b.cart->cx4->irq_line = 1;
  EXPECT_TRUE(b.cart->chip->irq_line(b.cart));

  WriteStream out;
  cart_saveload(b.cart, &out.info);
  EXPECT_EQ(out.bytes.size(), 4337u) << "no SRAM: the chip block alone";
  cart_reset(b.cart);
  EXPECT_EQ(b.cart->cx4->ram[5], 0);
}

}  // namespace
