// Builds the machine record with every device and tears it down again.
#include <gtest/gtest.h>

#include <vector>

#include "snes/snes.h"

TEST(MachineSmoke, BuildsAndFrees) {
  std::vector<uint8_t> wram(kSnesWramSize);
  Snes* snes = snes_init(wram.data());
  ASSERT_NE(snes, nullptr);
  EXPECT_NE(snes->cpu, nullptr);
  EXPECT_NE(snes->apu, nullptr);
  EXPECT_NE(snes->ppu, nullptr);
  EXPECT_NE(snes->dma, nullptr);
  EXPECT_NE(snes->cart, nullptr);
  snes_free(snes);
}
