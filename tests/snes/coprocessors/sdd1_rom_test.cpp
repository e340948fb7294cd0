// An assembled S-DD1 program run the way the host runs a game: its DMA, armed at $420B, fills
// VRAM with exactly what the encoder was given.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "runtime/rom_machine.h"
#include "snes/coprocessors/sdd1.h"
#include "support/sdd1_encoder.h"

TEST(Sdd1Rom, DecompressingDmaFillsVram) {
  std::vector<uint8_t> rom = read_test_rom("sdd1_dma.sfc");
  ASSERT_EQ(rom.size(), 0x8000u);
  std::mt19937 rng(77);
  std::vector<uint8_t> tiles(4096);
  for (size_t i = 0; i < tiles.size(); i++) tiles[i] = (i % 32 < 16) ? uint8_t(rng() & 0x0F) : 0;
  const std::vector<uint8_t> packed = sdd1_encode(tiles, 0x00, 0x20);
  ASSERT_LE(packed.size(), 0x3FB0u);
  std::copy(packed.begin(), packed.end(), rom.begin() + 0x4000);
  rom_image_fix_checksum(&rom, kLoRomHeader);

  RomMachine m(rom);
  ASSERT_EQ(m.snes->cart->type, kCartSdd1);
  m.run(3);
  ASSERT_EQ(RomMachine::wram16(0x14), 0x5146);
  std::vector<uint8_t> vram(4096);
  for (size_t i = 0; i < vram.size(); i++) {
    const uint16_t w = m.snes->ppu->vram[i >> 1];
    vram[i] = (i & 1) ? w >> 8 : w & 0xFF;
  }
  EXPECT_EQ(vram, tiles);
  EXPECT_FALSE(sdd1_dma_active(m.snes->cart->sdd1, 0));
  EXPECT_EQ(m.snes->cart->sdd1->r4801, 0);
}
