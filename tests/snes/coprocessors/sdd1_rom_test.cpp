// An assembled S-DD1 program run the way the host runs a game: its DMA, armed at $420B, fills
// VRAM with exactly what the encoder was given, and the picture shows those tiles.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/beam_frame_driver.h"
#include "runtime/rom_machine.h"
#include "snes/coprocessors/sdd1.h"
#include "support/sdd1_rom_fixture.h"

TEST(Sdd1Rom, DecompressingDmaFillsVramAndThePictureShowsIt) {
  const std::vector<uint8_t> tiles = sdd1_fixture_tiles();
  const std::vector<uint8_t> rom = sdd1_fixture_rom(tiles);
  ASSERT_FALSE(rom.empty());

  RomMachine m(rom);
  ASSERT_EQ(m.snes->cart->type, kCartSdd1);
  // Start-up (clearing WRAM) takes over two frames; the display goes on in the third.
  m.run(4);
  ASSERT_EQ(RomMachine::wram16(0x14), 0x5146);
  std::vector<uint8_t> vram(tiles.size());
  for (size_t i = 0; i < vram.size(); i++) {
    const uint16_t w = m.snes->ppu->vram[i >> 1];
    vram[i] = (i & 1) ? w >> 8 : w & 0xFF;
  }
  EXPECT_EQ(vram, tiles);
  EXPECT_FALSE(sdd1_dma_active(m.snes->cart->sdd1, 0));
  EXPECT_EQ(m.snes->cart->sdd1->r4801, 0);

  std::vector<uint32_t> pixels(size_t(kSdd1FixtureWidth) * kSdd1FixtureHeight);
  PpuBeginDrawing(m.snes->ppu, pixels.data(), kSdd1FixtureWidth * 4, 0);
  snes_beam_frame_driver_draw_ppu_frame();
  const std::vector<uint32_t> want = sdd1_fixture_picture(tiles);
  size_t wrong = 0, first = 0;
  for (size_t i = 0; i < pixels.size(); i++)
    if ((pixels[i] & 0xFFFFFF) != want[i] && wrong++ == 0) first = i;
  EXPECT_EQ(wrong, 0u) << "first at x " << first % kSdd1FixtureWidth << " y " << first / kSdd1FixtureWidth
                       << ": " << std::hex << pixels[first] << " for " << want[first];
}
