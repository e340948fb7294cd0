// General DMA from a Super FX board into VRAM: a transfer run at once, which reads the board's
// ROM and game RAM ahead in runs, ends exactly as the same transfer stepped byte by byte through
// the bus, also where a run ends (the buffer's end, the bank's end) and while the GSU owns the
// memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/cart.h"
#include "snes/coprocessors/superfx.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/snes_test_machine.h"

namespace {

struct SourceCase {
  const char* name;
  uint32_t source;
  uint16_t size;
  uint16_t sfr;  // G set: the GSU runs
  uint8_t scmr;  // bit 3: it owns game RAM, bit 4: ROM
};

struct Outcome {
  std::vector<uint16_t> vram;
  std::vector<uint8_t> channel;
  uint16_t vram_address;
  bool operator==(const Outcome&) const = default;
};

Outcome transfer(const SourceCase& c, bool at_once) {
  TestMachine m;
  std::vector<uint8_t> rom(1 << 20);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = static_cast<uint8_t>(i * 5 + (i >> 11));
  Cart* cart = m.snes->cart;
  EXPECT_TRUE(cart_load(cart, kCartSuperFx, rom.data(), static_cast<int>(rom.size()), 0x8000));
  EXPECT_NE(cart->superfx, nullptr);
  for (uint32_t i = 0; i < cart->sram_size; i++) cart->sram[i] = static_cast<uint8_t>(0xC3 ^ i ^ (i >> 7));
  for (uint32_t i = 0; i < kSnesWramSize; i++) m.wram[i] = static_cast<uint8_t>(i * 3);
  cart->superfx->sfr = c.sfr;
  cart->superfx->scmr = c.scmr;
  Ppu* ppu = m.snes->ppu;
  for (int i = 0; i < 0x8000; i++) ppu->vram[i] = static_cast<uint16_t>(i * 7);
  snes_write(m.snes, 0x2115, 0x80);
  snes_write(m.snes, 0x2116, 0x00);
  snes_write(m.snes, 0x2117, 0x10);
  Dma* dma = m.snes->dma;
  dma_write(dma, 0x4300, 0x01);
  dma_write(dma, 0x4301, 0x18);
  dma_write(dma, 0x4302, c.source & 0xFF);
  dma_write(dma, 0x4303, (c.source >> 8) & 0xFF);
  dma_write(dma, 0x4304, (c.source >> 16) & 0xFF);
  dma_write(dma, 0x4305, c.size & 0xFF);
  dma_write(dma, 0x4306, c.size >> 8);
  dma_startDma(dma, 0x01, false);
  if (at_once) {
    dma_run_general(dma);
  } else {
    while (dma_cycle(dma)) {
    }
  }
  Outcome o;
  o.vram.assign(ppu->vram, ppu->vram + 0x8000);
  o.channel.resize(sizeof dma->channel[0]);
  memcpy(o.channel.data(), &dma->channel[0], o.channel.size());
  o.vram_address = ppu_vram_address(ppu);
  return o;
}

TEST(SuperFxDma, RunsReadAheadEndAsByteByByte) {
  const SourceCase cases[] = {
      {"game RAM", 0x700000, 0x4000, 0, 0},
      {"game RAM over its end (32 KiB)", 0x707FF0, 0x0040, 0, 0},
      {"game RAM over the bank's end", 0x71FFF8, 0x0010, 0, 0},
      {"game RAM through bank $F0", 0xF01000, 0x0100, 0, 0},
      {"game RAM while the GSU runs without owning it", 0x700100, 0x0100, kSfrG, 0x10},
      {"game RAM while the GSU owns it", 0x700100, 0x0100, kSfrG, 0x08},
      {"ROM, 64 KiB bank over its end", 0x40FFF0, 0x0040, 0, 0},
      {"ROM through $00:8000 over the bank's end into WRAM", 0x00FFF0, 0x0040, 0, 0},
      {"ROM while the GSU owns it", 0x018000, 0x0040, kSfrG, 0x10},
      {"ROM while the GSU owns only game RAM", 0x018000, 0x0040, kSfrG, 0x08},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome stepped = transfer(c, false);
    EXPECT_TRUE(transfer(c, true) == stepped);
  }
}

}  // namespace
