// Cartridge mapping: each board type's reads, writes and ROM pointers, the SRAM windows and
// their mirrors, and that a ROM pointer is only handed out where a read answers that ROM byte.
#include <gtest/gtest.h>

#include <vector>

#include "snes/cart.h"
#include "snes/snes.h"
#include "snes_test_machine.h"
#include "snes/cart_chips.h"
#include "snes/coprocessors/coprocessors.h"
#include "snes/coprocessors/superfx.h"
#include "support/rom_image.h"

namespace {

// Loads a generated ROM image as each board type and compares what the cartridge answers with the
// ROM or SRAM byte the mapping should select. The fixture owns a machine and the image, fills SRAM
// with a pattern and splits 24-bit addresses for the cartridge functions. Tables of cases go
// through one checker, which looks at the read and at the ROM pointer together, since a pointer is
// expected just where a read answers ROM. A grid over the board types then tests the same rule by
// changing bytes through the pointers, and the last tests cover loading, unknown types and the bus
// notes.
struct CartFixture {
  TestMachine machine;
  Cart* cart;
  std::vector<uint8_t> rom;

  // with_chip false loads the board as if its chip's entry were empty (the plain mapping).
  CartFixture(int type, size_t rom_size, int sram_size, bool with_chip = true)
      : cart(machine.snes->cart), rom(rom_image_body(rom_size)) {
    // The chip table is shared by all cartridges. The entry is emptied just for this load, and
    // coprocessors_register() fills it again right after, so that later fixtures get their chips.
    if (!with_chip) cart_chips_register(type, nullptr);
    EXPECT_TRUE(cart_load(cart, type, rom.data(), static_cast<int>(rom.size()), sram_size));
    if (!with_chip) coprocessors_register();
    // Mixes both low bytes of the offset, so neighbouring bytes and pages differ: offset $0123
    // holds $C0 ^ $23 ^ $01 = $E2. Without SRAM the size is 0 and the null pointer is not touched.
    for (uint32_t i = 0; i < cart->sram_size; i++) cart->sram[i] = static_cast<uint8_t>(0xC0 ^ i ^ (i >> 8));
  }
  // The top byte is the bank and the low 16 bits are the offset: $700123 becomes bank $70, offset
  // $0123.
  uint8_t read(uint32_t addr) { return cart_read(cart, addr >> 16, addr & 0xFFFF); }
  void write(uint32_t addr, uint8_t v) { cart_write(cart, addr >> 16, addr & 0xFFFF, v); }
  uint8_t* ptr(uint32_t addr) { return cart_getRomPtr(cart, addr >> 16, addr & 0xFFFF); }
};

// The kinds of answer a read can give. Zero and OpenBus differ in the byte, 0 against $FF; Rom is
// the one kind for which a pointer is expected.
enum class Answer { Rom, Sram, Zero, OpenBus };

// The offset is written as the board computes it, before it is cut to the chip's size, so one
// table shows the mapping itself and the checker does the mirroring.
struct MapCase {
  const char* name;
  uint32_t addr;
  Answer answer;
  uint32_t offset;  // ROM or SRAM offset before masking
};

// The fatal check in the SRAM branch ends this helper and not the calling test, which goes on with
// its next case.
void check_map(CartFixture& f, const MapCase& c) {
  SCOPED_TRACE(c.name);
  uint8_t value = f.read(c.addr);
  switch (c.answer) {
    case Answer::Rom:
      // ROM mirrors by remainder: offset $206000 in a 1 MiB image is byte $6000.
      EXPECT_EQ(value, f.rom[c.offset % f.rom.size()]);
      EXPECT_EQ(f.ptr(c.addr), f.cart->rom + c.offset % f.rom.size());
      break;
    case Answer::Sram:
      ASSERT_NE(f.cart->sram, nullptr);
      // SRAM mirrors by mask, which needs a size that is a power of two: $8123 & $1FFF = $0123.
      EXPECT_EQ(value, f.cart->sram[c.offset & (f.cart->sram_size - 1)]);
      EXPECT_EQ(f.ptr(c.addr), nullptr);
      break;
    case Answer::Zero:
      EXPECT_EQ(value, 0);
      EXPECT_EQ(f.ptr(c.addr), nullptr);
      break;
    case Answer::OpenBus:
      EXPECT_EQ(value, 0xFF);
      EXPECT_EQ(f.ptr(c.addr), nullptr);
      break;
  }
}

}  // namespace

TEST(CartMap, LoRom) {
  CartFixture f(kCartLoRom, 1 << 20, 8192);
  // The ROM offset is (bank & $7F) << 15 plus the low 15 address bits: $40:6000 gives $200000 +
  // $6000. In the SRAM region the low four bank bits take that place, so $7D:7FFF gives $68000 +
  // $7FFF = $6FFFF.
  static const MapCase kCases[] = {
      {"$00:8000 is ROM 0", 0x008000, Answer::Rom, 0},
      {"$80:FFFF is ROM $7FFF", 0x80FFFF, Answer::Rom, 0x7FFF},
      {"$01:8000 is the second page", 0x018000, Answer::Rom, 0x8000},
      {"$00:6000 is unmapped", 0x006000, Answer::Zero, 0},
      {"$40:6000 reads ROM below $8000", 0x406000, Answer::Rom, 0x206000},
      {"$C0:0000", 0xC00000, Answer::Rom, 0x200000},
      {"$70:0123 is SRAM", 0x700123, Answer::Sram, 0x0123},
      {"$71:0123 mirrors it (8 KiB mask)", 0x710123, Answer::Sram, 0x8123},
      {"$F0:0123 mirrors it", 0xF00123, Answer::Sram, 0x0123},
      {"$7D:7FFF is SRAM", 0x7D7FFF, Answer::Sram, 0x6FFFF},
      {"$70:8000 is ROM", 0x708000, Answer::Rom, 0x380000},
      {"$7E:8000 is WRAM, not the cartridge", 0x7E8000, Answer::Zero, 0},
  };
  for (const MapCase& c : kCases) check_map(f, c);

  // Written through bank $F0 and read through bank $70: both reach the same SRAM byte.
  f.write(0xF00123, 0x99);
  EXPECT_EQ(f.read(0x700123), 0x99);
  f.write(0x008000, 0x12);
  EXPECT_EQ(f.read(0x008000), f.rom[0]) << "ROM is never written";
}

TEST(CartMap, LoRomWithoutSramReadsRomInTheSramRegion) {
  CartFixture f(kCartLoRom, 1 << 20, 0);
  // With no SRAM to answer, the region falls back to the ROM formula: $70 << 15 = $380000.
  check_map(f, {"$70:0000 is ROM", 0x700000, Answer::Rom, 0x380000});
  check_map(f, {"$F1:1234 is ROM", 0xF11234, Answer::Rom, 0x389234});
}

TEST(CartMap, HiRom) {
  CartFixture f(kCartHiRom, 1 << 21, 8192);
  // The ROM offset is (bank & $3F) << 16 plus the address. An SRAM bank holds 8 KiB at
  // $6000-$7FFF, so $30:7FFF gives $30 << 13 plus $1FFF = $61FFF, which the 8 KiB mask cuts to
  // $1FFF.
  static const MapCase kCases[] = {
      {"$C0:0000 is ROM 0", 0xC00000, Answer::Rom, 0},
      {"$00:8000 is ROM $8000", 0x008000, Answer::Rom, 0x8000},
      {"$3F:FFFF", 0x3FFFFF, Answer::Rom, 0x3FFFFF},
      {"$40:1234 reads ROM at every offset", 0x401234, Answer::Rom, 0x1234},
      {"$70:0000 (bit 6 set) is ROM", 0x700000, Answer::Rom, 0x300000},
      {"$00:5FFF is unmapped", 0x005FFF, Answer::Zero, 0},
      {"$20:6000 is SRAM", 0x206000, Answer::Sram, 0x40000},
      {"$30:7FFF is SRAM", 0x307FFF, Answer::Sram, 0x61FFF},
      {"$80:6001 is SRAM", 0x806001, Answer::Sram, 0x0001},
  };
  for (const MapCase& c : kCases) check_map(f, c);
  // Bank $A0 gives offset $40005 and bank $00 gives 5; in 8 KiB both are byte 5.
  f.write(0xA06005, 0x42);
  EXPECT_EQ(f.read(0x006005), 0x42);
}

TEST(CartMap, HiRomWithoutSramIgnoresTheWindow) {
  CartFixture f(kCartHiRom, 1 << 20, 0);
  check_map(f, {"$30:6000 reads 0", 0x306000, Answer::Zero, 0});
  // There is no SRAM buffer behind the window, so the write has to be dropped.
  f.write(0x306000, 0x55);
  EXPECT_EQ(f.read(0x306000), 0);
}

TEST(CartMap, Dsp1Boards) {
  CartFixture hi(kCartDsp1HiRom, 1 << 20, 2048);
  // The DSP-1 takes $6000-$7FFF in the low banks, so SRAM begins at bank $20. With 2 KiB, offset
  // $1FFF is byte $7FF.
  static const MapCase kHiCases[] = {
      {"$00:7000 is the DSP-1 status port", 0x007000, Answer::Zero, 0},
      {"$00:6000 is the DSP-1 data port", 0x006000, Answer::Zero, 0},
      {"$20:6000 is SRAM 0", 0x206000, Answer::Sram, 0},
      {"$A0:7FFF is SRAM $1FFF", 0xA07FFF, Answer::Sram, 0x1FFF},
      {"$C0:1234 is HiROM", 0xC01234, Answer::Rom, 0x1234},
  };
  for (const MapCase& c : kHiCases) check_map(hi, c);
  hi.write(0x206003, 0x77);
  EXPECT_EQ(hi.cart->sram[3], 0x77);
  hi.write(0x700000, 0x66);
  // The fill pattern puts $C0 at SRAM 0, so $66 could come just from this write.
  EXPECT_NE(hi.cart->sram[0], 0x66) << "the HiROM board writes no LoROM SRAM region";

  CartFixture lo(kCartDsp1LoRom, 1 << 20, 2048);
  // The LoROM board has SRAM in two places, at $20:6000 and in the $70 region; both count from
  // byte 0.
  static const MapCase kLoCases[] = {
      {"$00:7000 is the DSP-1 port", 0x007000, Answer::Zero, 0},
      {"$20:6001 is SRAM", 0x206001, Answer::Sram, 1},
      {"$70:0005 is SRAM", 0x700005, Answer::Sram, 5},
      {"$00:8000 is LoROM", 0x008000, Answer::Rom, 0},
  };
  for (const MapCase& c : kLoCases) check_map(lo, c);
}

TEST(CartMap, Cx4AndSdd1BoardsWithoutTheirChips) {
  CartFixture cx4(kCartCx4, 1 << 20, 8192);
  check_map(cx4, {"$00:6000 is Cx4 space", 0x006000, Answer::Zero, 0});
  check_map(cx4, {"$00:8000 is LoROM", 0x008000, Answer::Rom, 0});
  check_map(cx4, {"$70:0010 is SRAM", 0x700010, Answer::Sram, 0x10});

  CartFixture sdd1(kCartSdd1, 1 << 20, 8192, /*with_chip=*/false);
  // Makes sure the fixture really left the chip out; with it, the cases below would test another
  // mapping.
  ASSERT_EQ(sdd1.cart->sdd1, nullptr);
  check_map(sdd1, {"$00:4800 is an S-DD1 register", 0x004800, Answer::Zero, 0});
  check_map(sdd1, {"$00:8000 is LoROM", 0x008000, Answer::Rom, 0});
  check_map(sdd1, {"$70:0010 is SRAM", 0x700010, Answer::Sram, 0x10});
  // Bank $C0 gives $40 << 15 = $200000, byte 0 of a 1 MiB image. These two lines stand outside
  // check_map because here a read answers ROM while no pointer is given.
  EXPECT_EQ(sdd1.read(0xC08000), sdd1.rom[(0x40u << 15) % sdd1.rom.size()]) << "banks $C0-$FF read as LoROM";
  EXPECT_EQ(sdd1.ptr(0xC08000), nullptr) << "the MMC banks need the chip for a pointer";

  CartFixture sa1(kCartSa1, 1 << 20, 8192, /*with_chip=*/false);
  ASSERT_EQ(sa1.cart->sa1, nullptr);
  check_map(sa1, {"SA-1 space answers open bus", 0x008000, Answer::OpenBus, 0});

  CartFixture superfx(kCartSuperFx, 1 << 20, 65536, /*with_chip=*/false);
  ASSERT_EQ(superfx.cart->superfx, nullptr);
  check_map(superfx, {"Super FX space answers 0", 0x008000, Answer::Zero, 0});
}

TEST(CartMap, SuperFxBoard) {
  CartFixture f(kCartSuperFx, 1 << 20, 65536);
  ASSERT_NE(f.cart->superfx, nullptr);
  // Banks $00-$3F map 32 KiB of ROM each and banks $40 and up 64 KiB: $01:8000 is $8000, while
  // $41:2345 is $12345. Game RAM shows in the $6000 window as well as in banks $70 and $71.
  const MapCase cases[] = {
      {"$00:8000 is ROM, 32 KiB per bank", 0x018000, Answer::Rom, 0x8000},
      {"$80:8000 mirrors it", 0x818000, Answer::Rom, 0x8000},
      {"$41:2345 is ROM, 64 KiB per bank", 0x412345, Answer::Rom, 0x12345},
      {"$00:6010 is game RAM", 0x006010, Answer::Sram, 0x10},
      {"$71:0010 is game RAM's second bank", 0x710010, Answer::Sram, 0x10010},
      {"$F0:0020 is game RAM", 0xF00020, Answer::Sram, 0x20},
      {"$00:5000 answers 0", 0x005000, Answer::Zero, 0},
  };
  for (const MapCase& c : cases) check_map(f, c);
  f.write(0x003039, 0x01);  // CLSR through the register file
  EXPECT_EQ(f.cart->superfx->clsr, 1);
  f.write(0x700040, 0x5A);
  EXPECT_EQ(f.cart->sram[0x40], 0x5A);
  f.write(0x008000, 0x77);
  EXPECT_EQ(f.cart->rom[0], f.rom[0]) << "ROM writes are dropped";
}

// The mended fault: a pointer must never expose ROM where a read answers something else. For
// every type, a grid of addresses: either no pointer, or the read answers the very byte the
// pointer points at (changing it through the pointer changes the read).
TEST(CartMap, RomPointersOnlyWhereReadsAnswerThatRomByte) {
  // The offsets sit at the edges where mappings change: the low WRAM mirror, chip registers, the
  // SRAM window and the ROM half, with the first and last byte of a bank.
  const uint16_t offsets[] = {0x0000, 0x1FFF, 0x2000, 0x3000, 0x4800, 0x6000, 0x7000, 0x7FFF, 0x8000, 0xFFC0, 0xFFFF};
  for (int type = 0; type <= 9; type++) {
    // Both sizes matter: without SRAM some boards answer ROM where SRAM would be, and there a
    // pointer is right.
    for (int sram : {0, 8192}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " sram " << sram);
      CartFixture f(type, 1 << 20, sram);
      for (int bank = 0; bank < 256; bank++) {
        for (uint16_t offset : offsets) {
          uint8_t* p = cart_getRomPtr(f.cart, bank, offset);
          if (!p) continue;
          // The SA-1 board also hands out pointers into its I-RAM and BW-RAM, where reads answer
          // those bytes; every other board points into the ROM only.
          if (f.cart->type != kCartSa1) {
            // The range is checked before the byte is touched, since the lines below write through
            // the pointer.
            ASSERT_GE(p, f.cart->rom);
            ASSERT_LT(p, f.cart->rom + f.cart->rom_size);
          }
          uint8_t before = cart_read(f.cart, bank, offset);
          ASSERT_EQ(before, *p) << "bank " << bank << " offset " << offset;
          *p ^= 0x5A;
          // Equal bytes could be chance. A changed byte showing up in the read proves that both
          // reach the same storage; the second XOR restores it for the mirrors visited later.
          EXPECT_EQ(cart_read(f.cart, bank, offset), before ^ 0x5A) << "bank " << bank << " offset " << offset;
          *p ^= 0x5A;
        }
      }
      // Banks $7E and $7F belong to WRAM on the bus, so the cartridge gives out no pointer there
      // on any of these boards.
      EXPECT_EQ(cart_getRomPtr(f.cart, 0x7E, 0x8000), nullptr);
      EXPECT_EQ(cart_getRomPtr(f.cart, 0x7F, 0x8000), nullptr);
    }
  }
}

TEST(CartMap, PointersInTheSramRegionOfBoardsWithSram) {
  CartFixture dsp(kCartDsp1LoRom, 1 << 20, 2048);
  EXPECT_EQ(dsp.ptr(0x700000), nullptr) << "reads answer SRAM there";
  CartFixture cx4(kCartCx4, 1 << 20, 2048);
  EXPECT_EQ(cx4.ptr(0x700000), nullptr);
  CartFixture plain(kCartCx4, 1 << 20, 0);
  // The same address and board as above, but without SRAM: $380000 in a 1 MiB image is byte
  // $80000.
  EXPECT_EQ(plain.ptr(0x700000), plain.cart->rom + (0x380000 % (1 << 20))) << "no SRAM: the read answers ROM";
}

TEST(Cart, NoRomReadsZeroAndUnknownTypesActLikeNone) {
  TestMachine m;
  Cart* cart = m.snes->cart;
  // Nothing is loaded yet, so these calls meet a cartridge without a ROM buffer.
  EXPECT_EQ(cart_read(cart, 0x00, 0x8000), 0);
  EXPECT_EQ(cart_getRomPtr(cart, 0x00, 0x8000), nullptr);
  std::vector<uint8_t> rom = rom_image_body(1 << 15);
  // Loading an unknown type succeeds, but the type maps nothing: reads give 0 and pointers are
  // null, the same as before the load.
  ASSERT_TRUE(cart_load(cart, 42, rom.data(), static_cast<int>(rom.size()), 0));
  EXPECT_EQ(cart_read(cart, 0x00, 0x8000), 0);
  EXPECT_EQ(cart_getRomPtr(cart, 0x00, 0x8000), nullptr);
  EXPECT_EQ(cart_getRomPtr(nullptr, 0x00, 0x8000), nullptr);
  EXPECT_STREQ(cart_type_name(42), "unknown");
  EXPECT_STREQ(cart_type_name(kCartDsp1HiRom), "dsp1_hirom");
}

TEST(Cart, SecondLoadReplacesRomAndSram) {
  TestMachine m;
  Cart* cart = m.snes->cart;
  // The images differ in content and size, and the second load asks for no SRAM, so anything left
  // over from the first load shows.
  std::vector<uint8_t> a(1 << 15, 0x11), b(1 << 16, 0x22);
  ASSERT_TRUE(cart_load(cart, kCartLoRom, a.data(), static_cast<int>(a.size()), 2048));
  cart->sram[0] = 0x33;
  ASSERT_TRUE(cart_load(cart, kCartHiRom, b.data(), static_cast<int>(b.size()), 0));
  EXPECT_EQ(cart->type, kCartHiRom);
  EXPECT_EQ(cart->rom_size, 1u << 16);
  EXPECT_EQ(cart->loaded_size, 1u << 16);
  // The old SRAM has to go together with its size; a pointer kept with size 0, or the reverse,
  // would mislead the mapping code.
  EXPECT_EQ(cart->sram, nullptr);
  EXPECT_EQ(cart->sram_size, 0u);
  EXPECT_EQ(cart_read(cart, 0xC0, 0x0000), 0x22);
}

TEST(Cart, BusAccessNotesAndClockSource) {
  TestMachine m;
  Cart* cart = m.snes->cart;
  // A new machine's cartridge already points at that machine's clock. The address is kept and not
  // the value, so the cartridge sees the clock move.
  EXPECT_EQ(cart->master_clock_source, &m.snes->master_clock);
  uint64_t clock = 0;
  cart_set_master_clock_source(cart, &clock);
  EXPECT_EQ(cart->master_clock_source, &clock);
  cart_note_cpu_bus(cart, 0xC0, 0x1234);
  // The note joins bank and offset into one 24-bit address: $C0 << 16 | $1234.
  EXPECT_EQ(cart->last_cpu_bus_address, 0xC01234u);
  // A null cartridge is accepted; the call just has to return.
  cart_sync_coprocessors(nullptr, 0);
}
