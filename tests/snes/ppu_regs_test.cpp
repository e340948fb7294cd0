// The PPU's register ports, latches, save block, rollback residue and write log.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "snes/ppu.h"
#include "snes/snes.h"
#include "support/saveload_stream.h"

namespace {

// Drives the PPU through ppu_write and ppu_read, which take the low byte of a $21xx port address,
// and checks the result in the Ppu's own fields or in what later reads return. Each test builds
// its own Ppu and PpuPtr frees it, so register state does not pass between tests. The bound
// machine, the frame counter, the VRAM hook, the save version and the write log are reached
// without a Ppu and outlive one, so a test that binds or sets one of the first four puts it back
// at its end.
struct PpuDeleter {
  void operator()(Ppu* p) const { ppu_free(p); }
};
using PpuPtr = std::unique_ptr<Ppu, PpuDeleter>;

// The pointer is owned as soon as ppu_init returns it, before the reset runs; the caller then
// takes over ownership.
PpuPtr fresh_ppu() {
  PpuPtr p(ppu_init());
  ppu_reset(p.get());
  return p;
}

// reg is the low byte of the port address: 0x0D stands for $210D.
struct Write {
  uint8_t reg;
  uint8_t value;
};

}  // namespace

TEST(PpuLifecycle, InitAllocatesZeroedRecord) {
  PpuPtr p(ppu_init());
  ASSERT_NE(p, nullptr);
  // Two fields do not start at zero: this one is 1 and history_line is -1.
  EXPECT_EQ(p->edge_hold_enabled, 1);
  EXPECT_EQ(p->history_line, -1);
  EXPECT_EQ(p->vram[0x7FFF], 0);
  EXPECT_EQ(p->regs.inidisp, 0);
}

// A reset must separate two kinds of state: the target surface and render flags set by
// PpuBeginDrawing survive, while extraMax and the registers go back to 0.
TEST(PpuLifecycle, ResetKeepsHostBindingsAndStepsVramByOne) {
  PpuPtr p(ppu_init());
  // One 32-bit pixel per dot, so the pitch passed below is 256 * 4 = 1024 bytes.
  std::vector<uint32_t> surface(256 * 224);
  PpuBeginDrawing(p.get(), surface.data(), 1024, kPpuRenderLayered | kPpuRenderNoSpriteLimits);
  p->extraMax = 40;
  p->regs.tm = 0x1F;
  ppu_reset(p.get());
  EXPECT_EQ(p->target.pixels, surface.data());
  EXPECT_EQ(p->target.pitch, 1024u);
  EXPECT_EQ(p->renderFlags, kPpuRenderLayered | kPpuRenderNoSpriteLimits);
  EXPECT_EQ(p->extraMax, 0);
  EXPECT_EQ(p->regs.tm, 0);
  // VMAIN is 0 after a reset: the address steps by one after each low byte.
  ppu_write(p.get(), 0x18, 0x11);
  ppu_write(p.get(), 0x19, 0x22);
  ppu_write(p.get(), 0x18, 0x33);
  // 0x11 goes into word 0 and steps the address to 1. 0x22 then fills the high byte of word 1
  // without a step, and 0x33 its low byte, which steps to 2.
  EXPECT_EQ(p->vram[0], 0x0011);
  EXPECT_EQ(p->vram[1], 0x2233);
  EXPECT_EQ(p->vram_address, 2);
}

struct ScrollCase {
  const char* name;
  std::vector<Write> writes;
  // A plain function pointer, so the lambdas stored here must not capture anything.
  uint16_t (*get)(const Ppu*);
  uint16_t expected;
};

TEST(PpuRegisters, ScrollWriteTwiceLatches) {
  auto bg1h = [](const Ppu* p) { return p->regs.bghofs[0]; };
  auto bg1v = [](const Ppu* p) { return p->regs.bgvofs[0]; };
  auto bg2h = [](const Ppu* p) { return p->regs.bghofs[1]; };
  auto bg2v = [](const Ppu* p) { return p->regs.bgvofs[1]; };
  auto bg4h = [](const Ppu* p) { return p->regs.bghofs[3]; };
  // A vertical write gives value << 8 | previous byte. A horizontal one takes bits 3-7 from the
  // previous scroll byte and bits 0-2 from the last horizontal byte. In the fourth case 0x02 gives
  // 0x200, 0xF0 gives 0xF0 and the older 0x07 gives 7, together 0x2F7. Results are cut to ten
  // bits, so 0x1234 becomes 0x234.
  const ScrollCase cases[] = {
      {"hofs low then high", {{0x0D, 0x34}, {0x0D, 0x12}}, bg1h, 0x234},
      {"vofs low then high", {{0x0E, 0x34}, {0x0E, 0x12}}, bg1v, 0x234},
      {"vofs takes the latch of a hofs write", {{0x0F, 0xAB}, {0x10, 0x01}}, bg2v, 0x1AB},
      {"hofs keeps fine bits of the last hofs byte",
       {{0x0F, 0x07}, {0x10, 0xF0}, {0x0F, 0x02}}, bg2h, 0x2F7},
      {"ten bits kept", {{0x13, 0xFF}, {0x13, 0xFF}}, bg4h, 0x3FF},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Ppu per case keeps the latches of one case out of the next.
    PpuPtr p = fresh_ppu();
    for (const Write& w : c.writes) ppu_write(p.get(), w.reg, w.value);
    EXPECT_EQ(c.get(p.get()), c.expected);
  }
}

TEST(PpuRegisters, Mode7WriteTwiceShareOneLatch) {
  PpuPtr p = fresh_ppu();
  ppu_write(p.get(), 0x0D, 0x34);  // M7HOFS and BG1HOFS
  ppu_write(p.get(), 0x0D, 0x12);
  // The same two bytes feed both registers: the Mode 7 offset keeps 0x1234 whole, while the BG1
  // offset is cut to ten bits.
  EXPECT_EQ(p->regs.m7hofs, 0x1234);
  EXPECT_EQ(p->regs.bghofs[0], 0x234);
  ppu_write(p.get(), 0x1B, 0xCD);  // M7A
  ppu_write(p.get(), 0x1B, 0xAB);
  // The cast is needed because the matrix value is signed: 0xABCD would otherwise compare as a
  // negative number.
  EXPECT_EQ(static_cast<uint16_t>(p->regs.m7a), 0xABCD);
  ppu_write(p.get(), 0x1F, 0xFF);  // M7X keeps 13 bits
  ppu_write(p.get(), 0x1F, 0xFF);
  EXPECT_EQ(p->regs.m7x, 0x1FFF);
  ppu_write(p.get(), 0x20, 0x56);  // M7Y takes the latch of the last Mode 7 byte
  // The latch still holds the 0xFF written to M7X, so one write gives 0x56FF, cut to 13 bits:
  // 0x16FF.
  EXPECT_EQ(p->regs.m7y, 0x1FFF & ((0x56 << 8) | 0xFF));
}

struct MultiplyCase {
  int16_t m7a;
  uint8_t m7b_high;
  uint8_t expected[3];
};

// The product is signed, 16 by 8 bits, and read as 24 bits from $2134 (low) to $2136 (high). For
// example -2 * 127 = -254 = 0xFFFF02, which reads 0x02, 0xFF, 0xFF; -32768 * -128 = 0x400000 has
// both operands negative.
TEST(PpuRegisters, Mode7Multiply) {
  const MultiplyCase cases[] = {
      {0x1234, 0x02, {0x68, 0x24, 0x00}},
      {-2, 0x7F, {0x02, 0xFF, 0xFF}},
      {-32768, 0x80, {0x00, 0x00, 0x40}},
      {0x0100, 0xFF, {0x00, 0xFF, 0xFF}},
  };
  for (const MultiplyCase& c : cases) {
    SCOPED_TRACE(c.m7a);
    PpuPtr p = fresh_ppu();
    ppu_write(p.get(), 0x1B, c.m7a & 0xFF);
    ppu_write(p.get(), 0x1B, static_cast<uint16_t>(c.m7a) >> 8);
    ppu_write(p.get(), 0x1C, 0x99);  // low byte of M7B does not take part
    ppu_write(p.get(), 0x1C, c.m7b_high);
    for (int i = 0; i < 3; i++) EXPECT_EQ(ppu_read(p.get(), 0x34 + i), c.expected[i]) << i;
  }
}

struct RemapCase {
  uint8_t vmain;
  uint16_t address;
  uint16_t expected_word;
};

// VMAIN bits 2-3 rotate the low 8, 9 or 10 address bits left by three. With 0x84 the low byte 0x34
// = 001 10100 becomes 10100 001 = 0xA1, so 0x1234 reaches word 0x12A1. VRAM has 0x8000 words, so
// 0xC000 lands on 0x4000, though the address register keeps all 16 bits.
TEST(PpuRegisters, VramAddressRemapping) {
  const RemapCase cases[] = {
      {0x80, 0x1234, 0x1234}, {0x84, 0x1234, 0x12A1}, {0x88, 0x1234, 0x13A0},
      {0x8C, 0x1234, 0x11A4}, {0x80, 0xC000, 0x4000},
  };
  for (const RemapCase& c : cases) {
    SCOPED_TRACE(c.vmain * 0x10000 + c.address);
    PpuPtr p = fresh_ppu();
    // Bit 7 is set in each case, so the address steps only after the high byte and both data bytes
    // reach the same word.
    ppu_write(p.get(), 0x15, c.vmain);
    ppu_write(p.get(), 0x16, c.address & 0xFF);
    ppu_write(p.get(), 0x17, c.address >> 8);
    ppu_write(p.get(), 0x18, 0xEF);
    ppu_write(p.get(), 0x19, 0xBE);
    EXPECT_EQ(p->vram[c.expected_word], 0xBEEF);
    EXPECT_EQ(p->vram_address, static_cast<uint16_t>(c.address + 1));  // not remapped
  }
}

TEST(PpuRegisters, VramStepAndIncrementByte) {
  PpuPtr p = fresh_ppu();
  ppu_write(p.get(), 0x15, 0x01);  // step 32 after the low byte
  ppu_write(p.get(), 0x18, 1);
  EXPECT_EQ(p->vram_address, 32);
  ppu_write(p.get(), 0x19, 2);  // high byte does not advance
  EXPECT_EQ(p->vram_address, 32);
  ppu_write(p.get(), 0x15, 0x83);  // step 128 after the high byte
  ppu_write(p.get(), 0x18, 3);
  ppu_write(p.get(), 0x19, 4);
  EXPECT_EQ(p->vram_address, 160);
  // The 3 and 4 land in word 32 because the step of 128 comes after the high byte; the 4 replaces
  // the 2 written there before.
  EXPECT_EQ(p->vram[32], 0x0403);
}

// Reads return a buffered word, not the word at the current address. Setting the address fills the
// buffer; a read that advances returns its byte, refills from the current address and only then
// steps. Hence the word at 0x100 comes back twice before 0x101 shows.
TEST(PpuRegisters, VramReadPrefetch) {
  PpuPtr p = fresh_ppu();
  for (int i = 0; i < 4; i++) p->vram[0x100 + i] = static_cast<uint16_t>(0x1111 * (i + 1));
  ppu_write(p.get(), 0x15, 0x80);
  ppu_write(p.get(), 0x16, 0x00);
  ppu_write(p.get(), 0x17, 0x01);
  EXPECT_EQ(ppu_read(p.get(), 0x3A), 0x11);
  EXPECT_EQ(ppu_read(p.get(), 0x3A), 0x11);  // the refill read the address before advancing
  EXPECT_EQ(ppu_read(p.get(), 0x3A), 0x22);
  EXPECT_EQ(ppu_read(p.get(), 0x39), 0x33);  // low byte reads do not advance with VMAIN bit 7
  EXPECT_EQ(ppu_read(p.get(), 0x39), 0x33);

  ppu_write(p.get(), 0x15, 0x00);
  // Only the low address byte is written: the high byte is still 1, so the address goes from 0x103
  // back to 0x102. The reads then show that word twice and 0x103 after it.
  ppu_write(p.get(), 0x16, 0x02);
  EXPECT_EQ(ppu_read(p.get(), 0x39), 0x33);
  EXPECT_EQ(ppu_read(p.get(), 0x39), 0x33);
  EXPECT_EQ(ppu_read(p.get(), 0x39), 0x44);
}

TEST(PpuRegisters, OamHighTableWrapsIntoLowTable) {
  PpuPtr p = fresh_ppu();
  ppu_write(p.get(), 0x02, 0);
  ppu_write(p.get(), 0x03, 1);
  // The OAM address counts byte pairs, so these 32 bytes fill the high table and leave the address
  // at 16.
  for (int i = 0; i < 32; i++) ppu_write(p.get(), 0x04, static_cast<uint8_t>(i + 1));
  for (int i = 0; i < 32; i++) EXPECT_EQ(p->oam_high[i], i + 1) << i;
  // Further pairs overwrite the high table (the low 4 bits of the address pick the pair) until
  // the address wraps from 255 to 0.
  for (int pair = 16; pair < 256; pair++) {
    ppu_write(p.get(), 0x04, 0xA0);
    ppu_write(p.get(), 0x04, 0xA1);
  }
  EXPECT_EQ(p->oam_high[0], 0xA0);
  EXPECT_EQ(p->oam_high[31], 0xA1);
  // Passing 255 also flips the table select, so the next pair goes to word 0 of the low table.
  EXPECT_EQ(p->oam_high_table, 0);
  ppu_write(p.get(), 0x04, 0x34);
  ppu_write(p.get(), 0x04, 0x12);
  EXPECT_EQ(p->oam[0], 0x1234);
}

TEST(PpuRegisters, OamLowTablePairsAndReads) {
  PpuPtr p = fresh_ppu();
  ppu_write(p.get(), 0x02, 0xFF);
  ppu_write(p.get(), 0x03, 0);
  ppu_write(p.get(), 0x04, 0x78);
  EXPECT_EQ(p->oam[255], 0);  // the first byte waits in the buffer
  ppu_write(p.get(), 0x04, 0x56);
  EXPECT_EQ(p->oam[255], 0x5678);
  EXPECT_EQ(p->oam_high_table, 1);  // wrapped from 255 into the high table
  // Writing the low address byte alone also reloads the table select from the last $2103 value, 0.
  // The wrap had switched to the high table, yet the reads below come from word 255 of the low
  // one.
  ppu_write(p.get(), 0x02, 0xFF);
  EXPECT_EQ(ppu_read(p.get(), 0x38), 0x78);
  EXPECT_EQ(ppu_read(p.get(), 0x38), 0x56);
  EXPECT_EQ(p->oam_address, 0);
  EXPECT_EQ(p->oam_high_table, 1);
}

// A colour is stored only when its second byte arrives, and the address steps once per pair, for
// reads as for writes.
TEST(PpuRegisters, CgramTwoByteLatch) {
  PpuPtr p = fresh_ppu();
  ppu_write(p.get(), 0x21, 5);
  ppu_write(p.get(), 0x22, 0x1F);
  ppu_write(p.get(), 0x21, 7);  // CGADD drops a half-written pair
  ppu_write(p.get(), 0x22, 0x1F);
  ppu_write(p.get(), 0x22, 0xFC);
  EXPECT_EQ(p->cgram[5], 0);
  EXPECT_EQ(p->cgram[7], 0xFC1F);  // bit 15 stored as written
  EXPECT_EQ(p->cgram_address, 8);
  ppu_write(p.get(), 0x21, 7);
  EXPECT_EQ(ppu_read(p.get(), 0x3B), 0x1F);
  EXPECT_EQ(ppu_read(p.get(), 0x3B), 0x7C);  // bit 15 reads as 0
  EXPECT_EQ(p->cgram_address, 8);
  ppu_write(p.get(), 0x21, 0xFF);
  ppu_write(p.get(), 0x22, 1);
  ppu_write(p.get(), 0x22, 2);
  EXPECT_EQ(p->cgram_address, 0);  // wraps at 256
}

TEST(PpuRegisters, CounterLatchAndFlipFlops) {
  PpuPtr p = fresh_ppu();
  Snes machine{};
  machine.h = 1300;  // dot 325
  machine.v = 261;
  ppu_bind_machine(&machine);
  EXPECT_EQ(ppu_read(p.get(), 0x37), 0);
  machine.h = 0;  // the latch holds the position of the $2137 read
  machine.v = 0;
  const uint8_t expected_reads[][2] = {{0x3C, 0x45}, {0x3C, 0x01}, {0x3C, 0x45},
                                       {0x3D, 0x05}, {0x3D, 0x01}};
  for (const auto& r : expected_reads) EXPECT_EQ(ppu_read(p.get(), r[0]), r[1]) << int(r[0]);
  EXPECT_EQ(ppu_read(p.get(), 0x3F) & 0x40, 0x40);
  EXPECT_EQ(ppu_read(p.get(), 0x3F) & 0x40, 0);  // $213F clears the latched flag
  // Three reads of $213C left its flip-flop on the high byte, so getting 0x45 rather than 0x01
  // shows that $213F reset it.
  EXPECT_EQ(ppu_read(p.get(), 0x3C), 0x45);       // ...and both flip-flops
  EXPECT_EQ(ppu_read(p.get(), 0x3D), 0x05);
  // The machine is a local, so the binding must go before it leaves scope.
  ppu_bind_machine(nullptr);
}

TEST(PpuRegisters, StatusAndOtherReads) {
  PpuPtr p = fresh_ppu();
  // The parity appears as bit 7 of $213F; bit 6 stays clear because no counter was latched.
  p->frame_parity = 1;
  EXPECT_EQ(ppu_read(p.get(), 0x3E), 0x01);
  EXPECT_EQ(ppu_read(p.get(), 0x3F), 0x83);
  EXPECT_EQ(ppu_read(p.get(), 0x00), 0);  // write-only registers and beyond read 0
  EXPECT_EQ(ppu_read(p.get(), 0x40), 0);
  ppu_write(p.get(), 0x34, 0x55);  // read-only registers ignore writes
  ppu_write(p.get(), 0x2C, 0x13);
  EXPECT_EQ(p->regs.tm, 0x13);
}

// Bits 5, 6 and 7 select red, green and blue, and the low five bits are the intensity. A channel
// that is not selected keeps its value, so red and blue stay at 7 after the second write.
TEST(PpuRegisters, ColdataSetsChosenChannels) {
  PpuPtr p = fresh_ppu();
  ppu_write(p.get(), 0x32, 0xE0 | 7);  // all three
  EXPECT_EQ(p->regs.fixed_color, 7 | 7 << 5 | 7 << 10);
  ppu_write(p.get(), 0x32, 0x40 | 31);  // green only
  EXPECT_EQ(p->regs.fixed_color, 7 | 31 << 5 | 7 << 10);
}

TEST(PpuSaveState, BlockRoundTripsAtItsSize) {
  // The version is shared by the whole process, so it is kept here and set back at the end.
  const uint32_t saved_version = snes_saveload_get_version();
  snes_saveload_set_version(12);  // the registers and memories alone
  PpuPtr a = fresh_ppu();
  // Each memory gets its own pattern, so that a block saved at the wrong offset or in the wrong
  // order shows up in the comparisons.
  for (int i = 0; i < 64; i++) reinterpret_cast<uint8_t*>(&a->regs)[i] = static_cast<uint8_t>(i * 7 + 1);
  for (int i = 0; i < 256; i++) a->cgram[i] = static_cast<uint16_t>(i * 31);
  for (int i = 0; i < 256; i++) a->oam[i] = static_cast<uint16_t>(i * 257 + 3);
  for (int i = 0; i < 32; i++) a->oam_high[i] = static_cast<uint8_t>(0xF0 - i);
  for (int i = 0; i < 0x8000; i++) a->vram[i] = static_cast<uint16_t>(i ^ 0x5A5A);
  a->oam_address = 77;
  a->vram_address = 0x1234;

  CountingStream count;
  ppu_saveload(a.get(), &count.info);
  EXPECT_EQ(count.total, static_cast<size_t>(kPpuSaveBlockSize));

  WriteStream out;
  ppu_saveload(a.get(), &out.info);
  // Must stop the test on a mismatch, since fixed offsets into the bytes are read below.
  ASSERT_EQ(out.bytes.size(), static_cast<size_t>(kPpuSaveBlockSize));
  EXPECT_EQ(memcmp(out.bytes.data(), "PPU0", 4), 0);
  uint32_t declared;
  memcpy(&declared, out.bytes.data() + 4, 4);
  // The size word leaves out the 8 bytes of tag and size: 64 registers + 512 CGRAM + 512 OAM + 32
  // high table + 65536 VRAM = 66656. The offsets 72, 584, 1096 and 1128 used by the layout follow
  // from the same sum plus 8.
  EXPECT_EQ(declared, 66656u);
  EXPECT_EQ(out.bytes[8], a->regs.inidisp);
  EXPECT_EQ(out.bytes[70], a->regs.cgadsub);
  EXPECT_EQ(out.bytes[71], a->regs.cgwsel);
  EXPECT_EQ(out.bytes[72 + 2], 31);           // CGRAM[1] low byte
  EXPECT_EQ(out.bytes[1096 + 31], 0xF0 - 31);  // last high-table byte
  EXPECT_EQ(out.bytes[1128], 0x5A);            // VRAM[0] low byte

  PpuPtr b = fresh_ppu();
  ReadStream in(out.bytes);
  ppu_saveload(b.get(), &in.info);
  // The reader must take exactly the bytes the writer produced, with none left over.
  EXPECT_TRUE(in.at_end());
  EXPECT_FALSE(in.failed);
  EXPECT_EQ(memcmp(&a->regs, &b->regs, sizeof a->regs), 0);
  EXPECT_EQ(memcmp(a->cgram, b->cgram, sizeof a->cgram), 0);
  EXPECT_EQ(memcmp(a->oam, b->oam, sizeof a->oam), 0);
  EXPECT_EQ(memcmp(a->oam_high, b->oam_high, sizeof a->oam_high), 0);
  EXPECT_EQ(memcmp(a->vram, b->vram, sizeof a->vram), 0);
  EXPECT_EQ(b->oam_address, 0);  // ports come from the residue or later writes
  EXPECT_EQ(b->vram_address, 0);

  // From version 13 on the ports and the recorder's field follow, and the size word counts them.
  snes_saveload_set_version(13);
  WriteStream longer;
  ppu_saveload(a.get(), &longer.info);
  ASSERT_GT(longer.bytes.size(), static_cast<size_t>(kPpuSaveBlockSize));
  memcpy(&declared, longer.bytes.data() + 4, 4);
  // The same rule as at version 12: the word counts what follows the 8-byte header.
  EXPECT_EQ(declared, longer.bytes.size() - 8);
  PpuPtr c = fresh_ppu();
  ReadStream longer_in(longer.bytes);
  ppu_saveload(c.get(), &longer_in.info);
  EXPECT_TRUE(longer_in.at_end());
  EXPECT_EQ(c->vram_address, 0x1234);
  snes_saveload_set_version(saved_version);
}

TEST(PpuSaveState, ResidueRoundTripsAndNormalisesFlags) {
  PpuPtr a = fresh_ppu();
  PpuRbResidue r{};
  r.oam_address = 9;
  r.oam_high_table = 5;
  // Any non-zero flag has to become 1. The value 2 has bit 0 clear, so keeping only the lowest bit
  // would lose it.
  r.oam_second_write = 2;
  r.oam_buffer = 0xAB;
  r.history_line = 17;
  r.history_x[127] = -3;
  r.history_id[5] = 0x01020304;
  r.history_seen[15] = 0x80;
  r.history_hold[64] = 4;
  ppu_rb_residue_set(a.get(), &r);
  EXPECT_EQ(a->oam_high_table, 1);
  EXPECT_EQ(a->oam_second_write, 1);
  PpuRbResidue back;
  // A known fill shows which bytes the getter leaves alone.
  memset(&back, 0xEE, sizeof back);
  ppu_rb_residue_get(a.get(), &back);
  EXPECT_EQ(back.oam_address, 9);
  EXPECT_EQ(back.oam_buffer, 0xAB);
  EXPECT_EQ(back.history_line, 17);
  EXPECT_EQ(back.history_x[127], -3);
  EXPECT_EQ(back.history_id[5], 0x01020304u);
  EXPECT_EQ(back.history_seen[15], 0x80);
  EXPECT_EQ(back.history_hold[64], 4);
  EXPECT_EQ(back.untouched[0], 0xEE);  // the two spare bytes stay as they were
  // A null on either side must be accepted; these two calls pass by returning.
  ppu_rb_residue_get(nullptr, &back);
  ppu_rb_residue_set(a.get(), nullptr);
}

TEST(PpuWriteLog, CollectsOneFrameWithLineStamps) {
  PpuPtr p = fresh_ppu();
  uint32_t frame = 500;
  ppu_bind_frame_counter(&frame);
  ppu_runLine(p.get(), 224);  // stamps line 225 of frame 500
  g_ppu_wlog_src = 0;
  ppu_write(p.get(), 0x2C, 0x11);  // set-up for frame 501, after the last line
  frame = 501;
  ppu_write(p.get(), 0x2D, 0x22);  // stamped line 0: no line drawn in this frame yet
  ppu_runLine(p.get(), 9);
  ppu_write(p.get(), 0x18, 0x99);  // data ports are not logged
  ppu_write(p.get(), 0x2E, 0x33);
  // Registers outside the PPU enter the log with their full address and share its order and line
  // stamps.
  ppu_wlog_note_reg(0x420C, 0x01);
  int16_t line;
  uint32_t at;
  ppu_wlog_position(&at, &line);
  EXPECT_EQ(at, 501u);
  EXPECT_EQ(line, 10);

  PpuWriteLogEntry entries[8];
  int32_t overflow = -1;
  const int n = ppu_wlog_collect(501, entries, 8, &overflow);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(entries[0].reg, 0x212C);
  EXPECT_EQ(entries[0].frame, 501u);
  EXPECT_EQ(entries[0].line, -1);
  EXPECT_EQ(entries[1].reg, 0x212D);
  EXPECT_EQ(entries[1].line, 0);
  EXPECT_EQ(entries[2].reg, 0x212E);
  EXPECT_EQ(entries[2].line, 10);
  EXPECT_EQ(entries[2].value, 0x33);
  EXPECT_EQ(entries[3].reg, 0x420C);
  // The overflow result is optional and may be null.
  EXPECT_EQ(ppu_wlog_collect(501, entries, 2, nullptr), 2);  // capacity bounds the copy
  ppu_bind_frame_counter(nullptr);
}

TEST(PpuWriteLog, ReportsOverflowOfAFrameLargerThanTheRing) {
  PpuPtr p = fresh_ppu();
  // The log is not tied to a Ppu, so a frame number that the test above does not use keeps its
  // entries out of this one.
  uint32_t frame = 900;
  ppu_bind_frame_counter(&frame);
  // Ten writes more than the ring holds, so the ten oldest are overwritten and only the newest
  // kPpuWriteLogSize can be returned.
  for (int i = 0; i < kPpuWriteLogSize + 10; i++) ppu_write(p.get(), 0x2C, static_cast<uint8_t>(i));
  std::vector<PpuWriteLogEntry> entries(kPpuWriteLogSize);
  int32_t overflow = 0;
  const int n = ppu_wlog_collect(900, entries.data(), kPpuWriteLogSize, &overflow);
  EXPECT_EQ(overflow, 1);
  EXPECT_EQ(n, kPpuWriteLogSize);
  // Entries come oldest first, so the last one holds the final loop value, kPpuWriteLogSize + 9
  // cut to a byte.
  EXPECT_EQ(entries[n - 1].value, static_cast<uint8_t>(kPpuWriteLogSize + 9));
  frame = 901;
  ppu_write(p.get(), 0x2C, 0);
  EXPECT_EQ(ppu_wlog_collect(901, entries.data(), 4, &overflow), 1);
  EXPECT_EQ(overflow, 0);  // the oldest kept entry is from the frame before, on a drawn line
  ppu_bind_frame_counter(nullptr);
}

TEST(PpuWriteLog, VramHookSeesByteAddresses) {
  PpuPtr p = fresh_ppu();
  // Static because the hook is a plain function pointer, whose lambda cannot capture a local. It
  // therefore keeps its contents between runs and is cleared first.
  static std::vector<std::pair<uint32_t, uint8_t>> seen;
  seen.clear();
  ppu_set_vram_write_log_hook([](uint32_t a, uint8_t v) { seen.emplace_back(a, v); });
  ppu_write(p.get(), 0x15, 0x80);
  ppu_write(p.get(), 0x16, 0x10);
  ppu_write(p.get(), 0x18, 0xAA);
  ppu_write(p.get(), 0x19, 0xBB);
  // Removed before the assertion below, which may leave the test early with the hook still set.
  ppu_set_vram_write_log_hook(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  // Word address 0x10 is byte address 0x20 for the low byte and 0x21 for the high byte.
  EXPECT_EQ(seen[0], std::make_pair(0x20u, uint8_t{0xAA}));
  EXPECT_EQ(seen[1], std::make_pair(0x21u, uint8_t{0xBB}));
}

TEST(PpuVblank, ReloadsOamPortUnlessForcedBlank) {
  PpuPtr p = fresh_ppu();
  ppu_write(p.get(), 0x02, 0x20);
  ppu_write(p.get(), 0x03, 0x01);
  // One byte leaves a half-written pair, so a cleared oam_second_write shows that the reload ran.
  ppu_write(p.get(), 0x04, 0x00);
  // Bit 0 is interlace and bit 2 overscan. They are latched by different calls: interlace in
  // ppu_handleVblank, overscan in ppu_checkOverscan.
  ppu_write(p.get(), 0x33, 0x05);
  ppu_handleVblank(p.get());
  EXPECT_EQ(p->oam_address, 0x20);
  EXPECT_EQ(p->oam_high_table, 1);
  EXPECT_EQ(p->oam_second_write, 0);
  EXPECT_EQ(p->interlace_latch, 1);
  ppu_checkOverscan(p.get());
  EXPECT_EQ(p->overscan_latch, 1);
  ppu_write(p.get(), 0x00, 0x80);
  // A value other than the written 0x20, so a reload during forced blank would be seen.
  p->oam_address = 3;
  ppu_handleVblank(p.get());
  EXPECT_EQ(p->oam_address, 3);
}
