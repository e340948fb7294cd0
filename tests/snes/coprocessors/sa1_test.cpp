// The SA-1 at its device interface, over the test's own ROM and BW-RAM buffers: the ROM map of
// the block registers, the arithmetic unit, BW-RAM protection and reduction, the timer, DMA and
// its wait cycles, restart, interrupts, both character conversions, the save-state block, and the
// board through the cartridge layer on synthetic SA-1 images.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/coverage_fixture.h"
#include "engine/interp816.h"
#include "snes/cart.h"
#include "snes/coprocessors/sa1.h"
#include "snes/snes.h"
#include "snes/snes_test_machine.h"
#include "support/rom_image.h"
#include "support/saveload_stream.h"

namespace {

// An SA-1 over a NOP-filled ROM and a BW-RAM of the given size (none for 0). SA-1 code is placed
// at bank 0 addresses, which the reset block registers map to the ROM's first 32 KiB.
struct Sa1Rig {
  std::vector<uint8_t> rom;
  std::vector<uint8_t> bwram;
  Sa1* s = nullptr;

  explicit Sa1Rig(size_t rom_size = 0x8000, size_t bwram_size = 0x2000)
      : rom(rom_size, 0xEA), bwram(bwram_size) {
    s = sa1_create(rom.data(), uint32_t(rom.size()), bwram.empty() ? nullptr : bwram.data(),
                   uint32_t(bwram.size()));
  }
  ~Sa1Rig() { sa1_destroy(s); }
  Sa1Rig(const Sa1Rig&) = delete;
  Sa1Rig& operator=(const Sa1Rig&) = delete;

  void code(uint16_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) rom[(address & 0x7FFF) + i] = bytes[i];
  }
  void cpu(uint16_t address, uint8_t value) { sa1_cpu_write(s, 0, address, value); }
  uint8_t cpu_read(uint16_t address, uint8_t open_bus = 0x5A) { return sa1_cpu_read(s, 0, address, open_bus); }
  void sa1(uint32_t address, uint8_t value) { sa1_bus_write(s, address, value); }
  uint8_t sa1_read(uint32_t address) { return sa1_bus_read(s, address); }
  // The S-CPU's start sequence: vector, reset held, released.
  void start(uint16_t pc) {
    cpu(0x2203, pc & 0xFF);
    cpu(0x2204, pc >> 8);
    cpu(0x2200, 0x20);
    cpu(0x2200, 0x00);
  }
  // Exactly one SA-1 step; returns the master clocks it took.
  uint64_t step() {
    const uint64_t before = s->master_clock;
    sa1_sync(s, before + 1);
    return s->master_clock - before;
  }
};

}  // namespace

TEST(Sa1Map, RomFollowsTheBlockRegisters) {
  Sa1Rig r(8u << 20);
  for (uint32_t block = 0; block < 8; block++) r.rom[block << 20] = uint8_t(0xA0 + block);
  r.rom[0x200000 + 0x8000] = 0xB1;  // bank $81:8000 in the plain LoROM layout
  struct Case {
    uint8_t reg;
    uint8_t bank;
    uint16_t address;
    uint32_t offset;
  };
  const Case kCases[] = {
      {0x83, 0x20, 0x8000, 0x300000},  // LoROM area follows the block
      {0x03, 0x20, 0x8000, 0x100000},  // plain LoROM offset
      {0x83, 0xD0, 0x0000, 0x300000},
      {0x03, 0xD0, 0x0000, 0x300000},  // banks $D0-$DF always through the block
      {0x07, 0xDF, 0xFFFF, 0x7FFFFF},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "$2221=" << int(c.reg) << " bank " << int(c.bank));
    r.cpu(0x2221, c.reg);
    EXPECT_EQ(sa1_cpu_read(r.s, c.bank, c.address, 0), r.rom[c.offset]);
    EXPECT_EQ(r.sa1_read(uint32_t(c.bank) << 16 | c.address), r.rom[c.offset]);
    EXPECT_EQ(sa1_cpu_memory_ptr(r.s, c.bank, c.address), r.rom.data() + c.offset);
  }
  // Reset blocks 0-3: banks $80-$BF start at 2 MiB, $C0-$FF are the first 4 MiB.
  EXPECT_EQ(sa1_cpu_read(r.s, 0x81, 0x8000, 0), 0xB1);
  EXPECT_EQ(sa1_cpu_read(r.s, 0xF0, 0x0000, 0), 0xA3);
  // Outside ROM: open bus, no pointer.
  EXPECT_EQ(sa1_cpu_read(r.s, 0x50, 0x1234, 0x77), 0x77);
  EXPECT_EQ(sa1_cpu_memory_ptr(r.s, 0x00, 0x2300), nullptr);
}

TEST(Sa1Map, ProgrammableVectorsOverrideTheRomForTheCpu) {
  Sa1Rig r;
  r.code(0xFFEE, {0x11, 0x22});
  r.sa1(0x220E, 0x34);
  r.sa1(0x220F, 0x12);
  EXPECT_EQ(r.cpu_read(0xFFEE), 0x11);
  r.sa1(0x2209, 0x40);  // IRQ vector select
  EXPECT_EQ(r.cpu_read(0xFFEE), 0x34);
  EXPECT_EQ(sa1_cpu_read(r.s, 0x80, 0xFFEF, 0), 0x12);
  EXPECT_EQ(sa1_cpu_memory_ptr(r.s, 0x00, 0xFFEE), nullptr);
  EXPECT_NE(sa1_cpu_memory_ptr(r.s, 0x00, 0xFFEC), nullptr);
  EXPECT_EQ(r.cpu_read(0x2300) & 0x40, 0x40);
}

// The arithmetic unit as the SA-1 drives it: A and B written, $2254 starts it.
TEST(Sa1Math, MultiplyDivideAndCumulativeSum) {
  Sa1Rig r;
  auto operate = [&](uint16_t a, uint16_t b) {
    r.sa1(0x2251, a & 0xFF);
    r.sa1(0x2252, a >> 8);
    r.sa1(0x2253, b & 0xFF);
    r.sa1(0x2254, b >> 8);
  };
  auto result = [&]() {
    uint64_t value = 0;
    for (int i = 0; i < 5; i++) value |= uint64_t(r.sa1_read(0x2306 + i)) << (8 * i);
    return value;
  };
  struct Case {
    const char* name;
    uint8_t mode;
    uint16_t a, b;
    uint64_t expected;
  };
  const Case kCases[] = {
      {"multiply signed", 0, 0xFFF9, 3, 0xFFFFFFEBull},  // -7 x 3, byte 4 stays 0
      {"divide -7 by 2", 1, 0xFFF9, 2, 0x1FFFCull},       // remainder 1, quotient -4
      {"divide 100 by 7", 1, 100, 7, 0x2000Eull},
      {"divide by zero", 1, 1234, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    r.sa1(0x2250, c.mode);
    operate(c.a, c.b);
    EXPECT_EQ(result(), c.expected);
    EXPECT_EQ(r.s->regs.math_b, 0);
    if (c.mode == 1) {
      EXPECT_EQ(r.s->regs.math_a, 0);
    }
  }

  r.sa1(0x2250, 0x02);  // cumulative sum; clears the result
  EXPECT_EQ(result(), 0u);
  operate(5, 3);
  EXPECT_EQ(result(), 15u);
  EXPECT_EQ(r.sa1_read(0x230B), 0);
  r.sa1(0x2253, 0xEC);  // 5 x -20: A stays
  r.sa1(0x2254, 0xFF);
  EXPECT_EQ(result(), 0xFFFFFFFFABull);  // -85 in 40 bits
  EXPECT_EQ(r.sa1_read(0x230B), 0x80);
}

TEST(Sa1BwRam, FirstBytesAreProtectedUntilAWriteEnableOpensThem) {
  Sa1Rig r;
  r.cpu(0x2228, 0x00);  // the first 256 bytes
  r.cpu(0x6000, 0x11);
  r.sa1(0x6001, 0x22);
  r.cpu(0x60FF, 0x33);
  r.cpu(0x6100, 0x44);
  EXPECT_EQ(r.bwram[0x00], 0);
  EXPECT_EQ(r.bwram[0x01], 0);
  EXPECT_EQ(r.bwram[0xFF], 0);
  EXPECT_EQ(r.bwram[0x100], 0x44);
  r.sa1(0x2227, 0x80);  // the SA-1's enable opens it for the S-CPU too
  r.cpu(0x6000, 0x55);
  EXPECT_EQ(r.bwram[0x00], 0x55);
  r.sa1(0x2227, 0x00);
  r.cpu(0x2226, 0x80);
  r.sa1(0x6001, 0x66);
  EXPECT_EQ(r.bwram[0x01], 0x66);
}

TEST(Sa1BwRam, BitmapViewPacksPixels) {
  Sa1Rig r;
  r.cpu(0x2226, 0x80);
  r.sa1(0x223F, 0x80);  // 2-bit pixels
  r.sa1(0x600005, 3);   // byte 1, bits 2-3
  EXPECT_EQ(r.bwram[1], 0x0C);
  EXPECT_EQ(r.sa1_read(0x600005), 3);
  r.sa1(0x223F, 0x00);  // 4-bit pixels
  r.sa1(0x600003, 0xA);  // byte 1, high nibble
  EXPECT_EQ(r.bwram[1], 0xAC);
  r.sa1(0x2225, 0x80);  // the $6000 window in bitmap mode, block 0
  EXPECT_EQ(r.sa1_read(0x6002), 0xC);
}

// Block registers up to 0x7F against an 8 KiB board and a board without BW-RAM: every offset is
// reduced (the 8 KiB buffer is exactly that large, so a stray offset trips the sanitizer), and
// without BW-RAM reads give the open bus, writes vanish and no pointer is handed out.
TEST(Sa1BwRam, BlockRegistersNeverReachPastTheBuffer) {
  for (size_t size : {size_t(0x2000), size_t(0)}) {
    SCOPED_TRACE(testing::Message() << size << " bytes of BW-RAM");
    Sa1Rig r(0x8000, size);
    r.cpu(0x2226, 0x80);
    r.sa1(0x2227, 0x80);
    for (int block = 0; block <= 0x7F; block++) {
      r.cpu(0x2224, uint8_t(block));
      r.sa1(0x2225, uint8_t(block | (block & 1) << 7));
      r.sa1(0x223F, uint8_t((block & 2) << 6));
      for (uint16_t a : {uint16_t(0x6000), uint16_t(0x7FFF)}) {
        r.cpu(a, uint8_t(block));
        const uint8_t cpu_value = r.cpu_read(a);
        const uint8_t* p = sa1_cpu_memory_ptr(r.s, 0, a);
        if (size) {
          EXPECT_EQ(cpu_value, block);
          ASSERT_NE(p, nullptr);
          EXPECT_TRUE(p >= r.bwram.data() && p < r.bwram.data() + size);
        } else {
          EXPECT_EQ(cpu_value, 0x5A);
          EXPECT_EQ(p, nullptr);
        }
        r.sa1(a, uint8_t(block));
        (void)r.sa1_read(a);
      }
      const uint8_t bank = uint8_t(0x40 + (block & 0x0F));
      sa1_cpu_write(r.s, bank, 0xFFFF, uint8_t(block));
      (void)sa1_cpu_read(r.s, bank, 0xFFFF, 0);
      EXPECT_EQ(sa1_cpu_memory_ptr(r.s, bank, 0xFFFF) != nullptr, size != 0);
      r.sa1(uint32_t(0x40 + block % 0x30) << 16 | 0xFFFF, uint8_t(block));
      (void)r.sa1_read(uint32_t(0x40 + block % 0x30) << 16 | 0xFFFF);
      // The bit reader over the window and the linear banks.
      r.sa1(0x2259, 0xFF);
      r.sa1(0x225A, 0x7F);
      r.sa1(0x225B, uint8_t(block < 0x40 ? 0x00 : 0x4F));
      (void)r.sa1_read(0x230C);
      (void)r.sa1_read(0x230D);
    }
    // DMA into BW-RAM from the far end of the address space.
    r.sa1(0x2230, 0x86);
    r.sa1(0x2235, 0xF0);
    r.sa1(0x2236, 0xFF);
    r.sa1(0x2238, 0x40);
    r.sa1(0x2239, 0x00);
    r.sa1(0x2237, 0xFF);
    // Type-1 conversion reading a bitmap at the top of the space.
    r.sa1(0x2230, 0xB0);
    r.sa1(0x2231, 0x14);  // width 5, 8 bpp
    r.sa1(0x2232, 0xFF);
    r.sa1(0x2233, 0xFF);
    r.sa1(0x2234, 0xFF);
    r.sa1(0x2236, 0x00);
    EXPECT_EQ(r.s->convert_active, 1);
    for (uint16_t a = 0; a < 0x100; a++) (void)sa1_cpu_read(r.s, 0x4F, uint16_t(0xFF00 + a), 0);
  }
}

// H/V mode with H enable and H compare 100: the flag rises 400 master clocks into every line.
TEST(Sa1Timer, HCompareFlagsOncePerLine) {
  Sa1Rig r;  // held in reset: the timer still runs
  r.sa1(0x2212, 100);
  r.sa1(0x2213, 0);
  r.sa1(0x2210, 0x01);
  for (uint64_t line = 0; line < 4; line++) {
    SCOPED_TRACE(line);
    sa1_sync(r.s, line * 1364 + 398);
    EXPECT_EQ(r.s->regs.sa1_timer_flag, 0);
    sa1_sync(r.s, line * 1364 + 400);
    EXPECT_EQ(r.s->regs.sa1_timer_flag, 1);
    EXPECT_EQ(r.sa1_read(0x2301) & 0x40, 0x40);
    EXPECT_EQ(r.sa1_read(0x2302), 100);  // H / 4
    EXPECT_EQ(r.sa1_read(0x2304), line);
    r.sa1(0x220B, 0x40);
  }
  sa1_sync(r.s, 3 * 1364 + 1000);  // the rest of the line: no second flag
  EXPECT_EQ(r.s->regs.sa1_timer_flag, 0);
  // A sync to a time already passed does nothing.
  const uint64_t clock = r.s->master_clock;
  const uint32_t h = r.s->h_counter;
  sa1_sync(r.s, 100);
  EXPECT_EQ(r.s->master_clock, clock);
  EXPECT_EQ(r.s->h_counter, h);
  // The latch holds V until the next $2302 read; V wraps after line 261.
  sa1_sync(r.s, 262ull * 1364 + 5 * 1364 + 8);
  EXPECT_EQ(r.s->v_counter, 5);
  EXPECT_EQ(r.sa1_read(0x2304), 3);
  (void)r.sa1_read(0x2302);
  EXPECT_EQ(r.sa1_read(0x2304), 5);
  EXPECT_EQ(r.sa1_read(0x2305), 0);
}

// The SA-1 starts at its reset vector register, not at the ROM's $FFFC, with its I-RAM write
// enable cleared.
TEST(Sa1Cpu, ReleaseFromResetStartsAtTheVectorRegister) {
  Sa1Rig r;
  r.code(0xFFFC, {0x00, 0x90});
  r.code(0x9000, {0xA9, 0x11, 0x8D, 0x05, 0x30});                          // LDA #$11, STA $3005
  r.code(0x8123, {0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0x5A, 0x8D, 0x05, 0x30});  // + I-RAM enable
  r.sa1(0x222A, 0xFF);
  sa1_sync(r.s, 10000);  // held in reset: nothing runs
  EXPECT_EQ(r.s->instructions, 0u);
  r.start(0x8123);
  EXPECT_EQ(r.s->cpu->pc, 0x8123);
  EXPECT_EQ(r.s->cpu->k, 0);
  EXPECT_EQ(r.s->regs.sa1_iram_write_enable, 0);
  for (int i = 0; i < 4; i++) r.step();
  EXPECT_EQ(r.s->iram[5], 0x5A);
  // The wait bit parks it without losing its place.
  r.cpu(0x2200, 0x40);
  const uint64_t done = r.s->instructions;
  sa1_sync(r.s, r.s->master_clock + 1000);
  EXPECT_EQ(r.s->instructions, done);
  r.cpu(0x2200, 0x00);
  r.step();
  EXPECT_EQ(r.s->instructions, done + 1);
}

// Messages and interrupts both ways: the S-CPU's IRQ line and its acknowledge, and the SA-1
// taking NMI and IRQ through its own vector registers.
TEST(Sa1Cpu, InterruptsAndMessagesBothWays) {
  Sa1Rig r;
  r.code(0x8000, {0x58, 0xEA, 0xEA, 0xEA, 0xEA});  // CLI, NOPs
  r.cpu(0x2205, 0x00);
  r.cpu(0x2206, 0xA0);  // NMI at $A000
  r.cpu(0x2207, 0x00);
  r.cpu(0x2208, 0xB0);  // IRQ at $B000
  r.start(0x8000);
  r.step();  // CLI

  // SA-1 -> S-CPU.
  EXPECT_EQ(sa1_cpu_irq_pending(r.s), 0);
  r.sa1(0x2209, 0x85);
  EXPECT_EQ(sa1_cpu_irq_pending(r.s), 0);  // not enabled yet
  r.cpu(0x2201, 0x80);
  EXPECT_NE(sa1_cpu_irq_pending(r.s), 0);
  EXPECT_EQ(r.cpu_read(0x2300), 0x85);
  r.cpu(0x2202, 0x80);
  EXPECT_EQ(sa1_cpu_irq_pending(r.s), 0);
  EXPECT_EQ(sa1_cpu_irq_pending(nullptr), 0);

  // S-CPU -> SA-1: the IRQ, once enabled, goes through the IRQ vector register.
  r.cpu(0x2200, 0x83);
  EXPECT_EQ(r.sa1_read(0x2301), 0x83);
  r.step();
  EXPECT_NE(r.s->cpu->pc, 0xB000);  // $220A not set yet
  r.sa1(0x220A, 0x80);
  r.step();
  EXPECT_EQ(r.s->cpu->pc, 0xB000);
  r.sa1(0x220B, 0x80);
  EXPECT_EQ(r.sa1_read(0x2301) & 0x80, 0);

  // NMI takes precedence and ignores I.
  r.sa1(0x220A, 0x90);
  r.cpu(0x2200, 0x90);
  r.step();
  EXPECT_EQ(r.s->cpu->pc, 0xA000);
  EXPECT_EQ(r.s->vector_override, 0);
}

// The IRQ input follows its source flags: a handler that acknowledges the S-CPU's IRQ through
// $220B and then clears I goes on with its own code, with no second interrupt through the ROM's
// vectors. The NMI is taken once where its line rises: its handler runs while the flag is still
// set, and a second NMI write while the flag stands raises none.
TEST(Sa1Cpu, AnAcknowledgedInterruptIsTakenOnce) {
  Sa1Rig r;
  r.code(0x8000, {0x58, 0xEA, 0xEA, 0xEA});                                      // CLI, NOPs
  r.code(0xB000, {0xA2, 0x80, 0x8E, 0x0B, 0x22, 0x58, 0xEA, 0xEA, 0xEA, 0xEA});  // LDX #$80, STX $220B, CLI
  r.code(0xA000, {0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA});
  for (uint16_t vector : {0xFFEA, 0xFFEE, 0xFFFA, 0xFFFE}) r.code(vector, {0x00, 0xC0});  // not the SA-1's
  r.cpu(0x2205, 0x00);
  r.cpu(0x2206, 0xA0);
  r.cpu(0x2207, 0x00);
  r.cpu(0x2208, 0xB0);
  r.start(0x8000);
  r.sa1(0x220A, 0x90);  // the S-CPU's IRQ and NMI enabled
  r.step();             // CLI

  r.cpu(0x2200, 0x80);
  r.step();
  EXPECT_EQ(r.s->cpu->pc, 0xB000);
  for (int i = 0; i < 4; i++) r.step();  // LDX, STX $220B, CLI, NOP
  EXPECT_EQ(r.s->cpu->pc, 0xB007) << "the acknowledged IRQ is not taken again";

  r.cpu(0x2200, 0x10);
  r.step();
  EXPECT_EQ(r.s->cpu->pc, 0xA000);
  const uint16_t sp = r.s->cpu->sp;
  for (int i = 0; i < 2; i++) r.step();
  EXPECT_EQ(r.s->cpu->pc, 0xA002) << "the NMI's handler runs while its flag is set";
  r.cpu(0x2200, 0x10);
  r.step();
  EXPECT_EQ(r.s->cpu->pc, 0xA003) << "no rise of the NMI line, no NMI";
  EXPECT_EQ(r.s->cpu->sp, sp);
  r.sa1(0x220B, 0x10);
  r.cpu(0x2200, 0x10);
  r.step();
  EXPECT_EQ(r.s->cpu->pc, 0xA000) << "acknowledged, the next NMI write raises it again";
}

// A DMA of length 0 moves 65,536 bytes; started by the SA-1 it charges the instruction one wait
// cycle per byte from ROM to I-RAM and two otherwise; started by the S-CPU it charges nothing.
TEST(Sa1Dma, LengthZeroChargesTheStartingInstruction) {
  struct Case {
    const char* name;
    uint8_t control;
    uint8_t trigger;  // $36 or $37
    uint64_t wait;
  };
  const Case kCases[] = {
      {"ROM to I-RAM", 0x80, 0x36, 65536},
      {"I-RAM to I-RAM", 0x82, 0x36, 131072},
      {"ROM to BW-RAM", 0x84, 0x37, 131072},
      {"disabled", 0x00, 0x36, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Sa1Rig r;
    for (uint32_t i = 0; i < 0x8000; i += 0x100) r.rom[i] = uint8_t(i >> 8);
    r.code(0x8000, {0xA9, 0x00, 0x8D, c.trigger, 0x22, 0xEA});  // LDA #0, STA $223x, NOP
    r.sa1(0x2230, c.control);
    r.sa1(0x2232, 0x00);  // $C0:0000, the ROM through block 0
    r.sa1(0x2233, 0x00);
    r.sa1(0x2234, 0xC0);
    r.sa1(0x2238, 0x00);
    r.sa1(0x2239, 0x00);
    r.start(0x8000);
    r.step();
    const uint64_t elapsed = r.step();
    EXPECT_EQ(elapsed, (4 + c.wait) * 2);  // STA absolute: 4 cycles
    if (c.wait) {
      EXPECT_EQ(r.s->regs.dma_length, 0);
      EXPECT_EQ(r.s->regs.dma_source_address, 0xC10000u);
      EXPECT_EQ(r.sa1_read(0x2301) & 0x20, 0x20);
    }
    if (c.control == 0x80) {
      EXPECT_EQ(r.s->iram[0x100], 0x79);  // the last of 32 passes over I-RAM
    }
  }
  // Started by the S-CPU: the SA-1's next instruction pays nothing for it.
  Sa1Rig r;
  r.start(0x8000);
  r.sa1(0x2230, 0x80);
  r.cpu(0x2236, 0x00);
  EXPECT_EQ(r.s->regs.sa1_dma_flag, 1);
  EXPECT_EQ(r.step(), 4u);  // a NOP
}

// Type 2 at 2 bpp: two bytes per row, 16 rows fill two tiles.
TEST(Sa1Convert, Type2RowsFillTwoTiles) {
  Sa1Rig r;
  r.sa1(0x2230, 0xA0);
  r.sa1(0x2231, 0x02);
  r.sa1(0x2235, 0x40);  // destination $0440: aligned down to 32 bytes = $0440
  r.sa1(0x2236, 0x04);
  for (int row = 0; row < 16; row++) {
    // Row n: pixel j is (j + n) & 3.
    for (int j = 0; j < 8; j++) r.sa1(uint16_t(0x2240 + (row & 1) * 8 + j), uint8_t((j + row) & 3));
  }
  // Pixels 0,1,2,3,0,1,2,3 shifted by the row: plane 0 = 0x55 or 0xAA, plane 1 = 0x33 rotated.
  const uint8_t kPlane0[4] = {0x55, 0xAA, 0x55, 0xAA};
  const uint8_t kPlane1[4] = {0x33, 0x66, 0xCC, 0x99};
  for (int row = 0; row < 16; row++) {
    SCOPED_TRACE(row);
    const int at = 0x440 + (row & 7) * 2 + (row & 8) * 2;
    EXPECT_EQ(r.s->iram[at], kPlane0[row & 3]);
    EXPECT_EQ(r.s->iram[at + 1], kPlane1[row & 3]);
  }
  EXPECT_EQ(r.s->convert_row, 0);
  EXPECT_EQ(r.s->iram[0x460], 0);  // nothing past the two tiles
}

// Type 1 at 2 bpp, two characters per bitmap line: S-CPU reads of BW-RAM come out as planar
// characters while the conversion runs, and the S-CPU's DMA IRQ announces it.
TEST(Sa1Convert, Type1ServesCharactersToCpuReads) {
  Sa1Rig r;
  // Bitmap at BW-RAM $0100: 4 bytes per line; char 0 row y is all (y & 3), char 1 all 3 - (y & 3).
  for (int y = 0; y < 8; y++) {
    const uint8_t v0 = uint8_t(y & 3), v1 = uint8_t(3 - (y & 3));
    r.bwram[0x100 + y * 4 + 0] = r.bwram[0x100 + y * 4 + 1] = uint8_t(v0 * 0x55);
    r.bwram[0x100 + y * 4 + 2] = r.bwram[0x100 + y * 4 + 3] = uint8_t(v1 * 0x55);
  }
  r.cpu(0x2201, 0x20);
  r.sa1(0x2230, 0xB0);  // enabled, conversion, type 1, to I-RAM
  r.sa1(0x2231, 0x06);  // width 1 (two characters), 2 bpp
  r.sa1(0x2232, 0x00);
  r.sa1(0x2233, 0x01);
  r.sa1(0x2234, 0x00);
  r.sa1(0x2235, 0x00);
  r.sa1(0x2236, 0x02);  // I-RAM $0200; starts
  EXPECT_NE(sa1_cpu_irq_pending(r.s), 0);
  EXPECT_EQ(r.cpu_read(0x2300) & 0x20, 0x20);
  for (int ch = 0; ch < 2; ch++) {
    for (int y = 0; y < 8; y++) {
      const int v = ch == 0 ? (y & 3) : 3 - (y & 3);
      SCOPED_TRACE(testing::Message() << "char " << ch << " row " << y);
      EXPECT_EQ(sa1_cpu_read(r.s, 0x40, uint16_t(0x0100 + ch * 16 + y * 2), 0), (v & 1) ? 0xFF : 0x00);
      EXPECT_EQ(r.cpu_read(uint16_t(0x6100 + ch * 16 + y * 2 + 1)), (v & 2) ? 0xFF : 0x00);
    }
  }
  r.cpu(0x2231, 0x80);  // end of conversion: plain BW-RAM again
  EXPECT_EQ(r.cpu_read(0x6104), 0x55);
}

// A save taken mid-line resumes with the same counters, flags and program.
TEST(Sa1SaveState, RoundTripMidLineResumesIdentically) {
  auto program = [](Sa1Rig& r) {
    // I-RAM write enable; loop: INC $0100, the arithmetic unit's cumulative sum, BRA.
    r.code(0x8000, {0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0x02, 0x8D, 0x50, 0x22, 0xA9, 0x03, 0x8D,
                    0x51, 0x22, 0xEE, 0x00, 0x01, 0x8D, 0x53, 0x22, 0x8D, 0x54, 0x22, 0x80, 0xF5});
    r.sa1(0x2210, 0x01);
    r.sa1(0x2212, 77);
  };
  Sa1Rig a;
  program(a);
  a.start(0x8000);
  sa1_sync(a.s, 5001);  // 5,001 clocks: line 3, mid-line
  WriteStream saved;
  sa1_saveload(a.s, &saved.info);
  ASSERT_EQ(saved.bytes.size(), size_t(kSa1SaveBlockSize));
  ASSERT_NE(a.s->h_counter % 1364, 0u);

  Sa1Rig b;
  program(b);
  ReadStream in(saved.bytes);
  sa1_saveload(b.s, &in.info);
  ASSERT_TRUE(in.at_end());
  EXPECT_EQ(b.s->h_counter, a.s->h_counter);
  EXPECT_EQ(b.s->v_counter, a.s->v_counter);
  EXPECT_EQ(b.s->master_clock, a.s->master_clock);
  EXPECT_EQ(memcmp(&b.s->regs, &a.s->regs, sizeof a.s->regs), 0);

  sa1_sync(a.s, 40000);
  sa1_sync(b.s, 40000);
  EXPECT_GT(a.s->instructions, 1000u);
  EXPECT_EQ(b.s->instructions, a.s->instructions);
  EXPECT_EQ(b.s->h_counter, a.s->h_counter);
  EXPECT_EQ(b.s->regs.sa1_timer_flag, a.s->regs.sa1_timer_flag);
  EXPECT_EQ(memcmp(&b.s->regs, &a.s->regs, sizeof a.s->regs), 0);
  EXPECT_EQ(memcmp(b.s->iram, a.s->iram, kSa1IramSize), 0);
  EXPECT_EQ(b.s->cpu->pc, a.s->cpu->pc);

  sa1_saveload(nullptr, &saved.info);  // nothing for a null record
  sa1_saveload(a.s, nullptr);
}

TEST(Sa1Observer, SeesTheWatchedPcBetweenInstructions) {
  Sa1Rig r;
  r.code(0x8000, {0xEA, 0xEA, 0x80, 0xFC});  // NOP, NOP, BRA $8000
  struct Seen {
    int count = 0;
    uint32_t pc = 0;
    uint64_t bwram_size = 0;
  } seen;
  const uint32_t pcs[] = {0x008002};
  const uint32_t bad[] = {0x1000000};
  EXPECT_EQ(sa1_set_observer(r.s, bad, 1, [](void*, const Sa1ObserverEvent*) {}, nullptr), 0);
  EXPECT_EQ(sa1_set_observer(r.s, pcs, 5, [](void*, const Sa1ObserverEvent*) {}, nullptr), 0);
  ASSERT_EQ(sa1_set_observer(
                r.s, pcs, 1,
                [](void* context, const Sa1ObserverEvent* e) {
                  Seen* s = static_cast<Seen*>(context);
                  s->count++;
                  s->pc = e->pc24;
                  s->bwram_size = e->bwram_size;
                },
                &seen),
            1);
  r.start(0x8000);
  for (int i = 0; i < 9; i++) r.step();  // three passes of the loop
  EXPECT_EQ(seen.count, 3);
  EXPECT_EQ(seen.pc, 0x008002u);
  EXPECT_EQ(seen.bwram_size, 0x2000u);
  EXPECT_EQ(sa1_set_observer(r.s, nullptr, 0, nullptr, nullptr), 1);
  r.step();
  r.step();
  r.step();
  EXPECT_EQ(seen.count, 3);
  EXPECT_EQ(sa1_instructions_executed(r.s), 12u);
  EXPECT_EQ(sa1_master_clock(nullptr), 0u);
}

using Sa1Coverage = CoverageTest;

TEST_F(Sa1Coverage, CaptureRecordsTheSa1AsProcessorOne) {
  start_capture();
  Sa1Rig r;
  r.code(0x8000, {0x18, 0xFB, 0x80, 0xFE});  // CLC, XCE, BRA *
  r.start(0x8000);
  for (int i = 0; i < 5; i++) r.step();
  char* data = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&data, &size);
  tier2_capture_write_costs(file);
  fclose(file);
  const OrderedJson costs = parse_strict("{" + std::string(data, size) + "\"e\":0}");
  free(data);
  int sa1_rows = 0;
  for (const OrderedJson& row : costs["costs"]) {
    if (row["processor"] != "sa1") continue;
    sa1_rows++;
    if (row["target_pc24"] == "0x008002") {
      EXPECT_EQ(row["interpreted_instructions"], 3);
      EXPECT_EQ(row["emulation"], 0);
    }
    if (row["target_pc24"] == "0x008000") {
      EXPECT_EQ(row["emulation"], 1);
    }
  }
  EXPECT_EQ(sa1_rows, 3);
}

// ---- Through the cartridge ----

namespace {

std::vector<uint8_t> sa1_image(uint8_t ram_code) {
  RomHeaderSpec spec;
  spec.title = "QF SA1 SYNTHETIC";
  spec.map_mode = 0x23;
  spec.cart_type = ram_code ? 0x35 : 0x34;
  spec.rom_size_code = 0x0A;
  spec.ram_size_code = ram_code;
  return make_lorom(1 << 20, spec);
}

}  // namespace

TEST(Sa1Board, LoaderBuildsTheChipOverTheCartridgeMemories) {
  struct Case {
    uint8_t ram_code;
    uint32_t bwram_size;
  };
  for (const Case& c : {Case{0x03, 8192}, Case{0x00, 0}}) {
    SCOPED_TRACE(c.bwram_size);
    TestMachine m;
    const std::vector<uint8_t> image = sa1_image(c.ram_code);
    ASSERT_TRUE(snes_loadRom(m.snes, image.data(), int(image.size())));
    Cart* cart = m.snes->cart;
    ASSERT_EQ(cart->type, kCartSa1);
    ASSERT_NE(cart->sa1, nullptr);
    EXPECT_EQ(cart->sa1->rom, cart->rom);
    EXPECT_EQ(cart->sa1->bwram_size, c.bwram_size);
    EXPECT_EQ(cart->sa1->bwram, cart->sram);

    // S-CPU accesses route through the chip: ROM, I-RAM, BW-RAM and direct pointers.
    EXPECT_EQ(cart_read(cart, 0x00, 0x8000), cart->rom[0]);
    EXPECT_EQ(cart_read(cart, 0xC1, 0x0005), cart->rom[0x10005]);
    EXPECT_EQ(cart_getRomPtr(cart, 0xC1, 0x0005), cart->rom + 0x10005);
    cart_write(cart, 0x00, 0x2229, 0xFF);
    cart_write(cart, 0x00, 0x3010, 0x42);
    EXPECT_EQ(cart->sa1->iram[0x10], 0x42);
    EXPECT_EQ(cart_read(cart, 0x00, 0x3010), 0x42);
    EXPECT_EQ(cart_read_register(cart, 0x2301, 0x3C), 0x3C);  // the S-CPU side reads open bus there
    cart_write(cart, 0x00, 0x2226, 0x80);
    cart_write(cart, 0x40, 0x1234, 0x99);
    EXPECT_EQ(cart_read(cart, 0x40, 0x1234), c.bwram_size ? 0x99 : 0xFF);
    EXPECT_EQ(cart_getRomPtr(cart, 0x40, 0x1234) != nullptr, c.bwram_size != 0);

    // The block: battery RAM, the 4-byte bus address, the chip's 2,238 bytes.
    CountingStream count;
    cart_saveload(cart, &count.info);
    EXPECT_EQ(count.total, c.bwram_size + 4 + kSa1SaveBlockSize);

    // The sync hands the chip the S-CPU's bus address first.
    cart_note_cpu_bus(cart, 0x80, 0x9000);
    cart_sync_coprocessors(cart, 100);
    EXPECT_EQ(cart->sa1->cpu_bus_address, 0x809000u);
    // The IRQ line is the chip's.
    cart_write(cart, 0x00, 0x2201, 0x80);
    EXPECT_FALSE(cart_irq_line(cart));
    cart->sa1->regs.cpu_irq_flag = 1;
    EXPECT_TRUE(cart_irq_line(cart));
  }
}
