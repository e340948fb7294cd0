// The whole machine section with every device in place: its size adds up to the stated blocks,
// and a machine that has been running saves, loads into a fresh machine and saves again to the
// same bytes.
#include <gtest/gtest.h>

#include <vector>

#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/ppu.h"
#include "snes/saveload.h"
#include "snes/snes.h"
#include "snes_test_machine.h"
#include "support/saveload_stream.h"

namespace {

std::vector<uint8_t> save(Snes* s) {
  WriteStream out;
  snes_saveload(s, &out.info);
  return out.bytes;
}

void give_cart(Snes* s, int sram_size) {
  std::vector<uint8_t> rom(1 << 15, 0xEA);
  ASSERT_TRUE(cart_load(s->cart, kCartLoRom, rom.data(), static_cast<int>(rom.size()), sram_size));
}

}  // namespace

TEST(MachineSection, SizeIsTheSumOfTheStatedBlocks) {
  struct Case {
    int sram;
  } cases[] = {{0}, {2048}, {32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sram);
    TestMachine m;
    give_cart(m.snes, c.sram);
    CountingStream counter;
    snes_saveload(m.snes, &counter.info);
    const size_t expected = 24 + 65576 + 33664 + 15 + 222 + 66664 + size_t(c.sram) + 96 + 131072 +
                            4 + 7 + 58 + 1;
    EXPECT_EQ(counter.total, expected);
  }
}

TEST(MachineSection, SaveLoadSaveGivesTheSameBytes) {
  TestMachine a;
  give_cart(a.snes, 8192);
  // Let the devices hold something other than their reset state: the SPC700 running its boot
  // ROM, PPU and DMA registers written, WRAM and SRAM filled.
  for (int i = 0; i < 50000; i++) apu_cycle(a.snes->apu);
  for (uint8_t reg = 0x00; reg < 0x34; reg++) snes_write(a.snes, 0x2100 + reg, uint8_t(reg * 7 + 1));
  for (uint16_t addr = 0x4300; addr < 0x4380; addr++) snes_write(a.snes, addr, uint8_t(addr));
  for (size_t i = 0; i < a.wram.size(); i++) a.wram[i] = uint8_t(i * 13);
  for (uint32_t i = 0; i < a.snes->cart->sram_size; i++) a.snes->cart->sram[i] = uint8_t(i ^ 0x5A);
  snes_advance_master_cycles(a.snes, 123457);

  const std::vector<uint8_t> first = save(a.snes);
  TestMachine b;
  give_cart(b.snes, 8192);
  ReadStream in(first);
  snes_saveload(b.snes, &in.info);
  ASSERT_FALSE(in.failed);
  ASSERT_TRUE(in.at_end());
  // Loading puts the register record in native mode; save the first machine the same way.
  a.snes->cpu->e = 0;
  EXPECT_EQ(save(b.snes), save(a.snes));
}
