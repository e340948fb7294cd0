// snes/snes.cpp
//
// Placeholder machine: builds the devices and gives a plain bus (WRAM, B-bus to the PPU and the
// WRAM port, DMA registers, cartridge) so device modules can be tested before the beam exists.
#include "snes/snes.h"

#include <cstdlib>

#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/saveload.h"

uint8_t g_ostraveil_last_hdmaen = 0;
static uint32_t s_saveload_version = 10;

void snes_saveload_set_version(uint32_t v) { s_saveload_version = v ? v : 10; }
uint32_t snes_saveload_get_version() { return s_saveload_version; }

Snes* snes_init(uint8_t* wram) {
  Snes* snes = static_cast<Snes*>(calloc(1, sizeof(Snes)));
  if (!snes) return nullptr;
  snes->wram = wram;
  snes->cpu = cpu_init();
  snes->apu = apu_init();
  snes->dma = dma_init(snes);
  snes->ppu = ppu_init();
  snes->cart = cart_init(snes);
  return snes;
}

void snes_free(Snes* snes) {
  if (!snes) return;
  cpu_free(snes->cpu);
  apu_free(snes->apu);
  dma_free(snes->dma);
  ppu_free(snes->ppu);
  cart_free(snes->cart);
  free(snes);
}

void snes_reset(Snes* snes, bool) {
  cart_reset(snes->cart);
  cpu_reset(snes->cpu);
  apu_reset(snes->apu);
  dma_reset(snes->dma);
  ppu_reset(snes->ppu);
  snes->h = snes->v = 0;
}

void snes_advance_master_cycles(Snes* snes, uint32_t n) { snes->master_clock += n; }
void snes_sync_master_clock(Snes* snes, uint64_t target) { snes->master_clock = target; }
void snes_beam_hold(uint32_t) {}
uint32_t snes_master_clocks_until_line(const Snes*, int) { return 0; }
uint32_t snes_master_clocks_until_irq(const Snes*) { return 0; }
bool snes_next_irq_master(const Snes*, uint64_t, uint64_t*) { return false; }
void snes_catchupApu(Snes*) {}
void snes_catchup_stats(uint64_t* calls, uint64_t* cycles) {
  if (calls) *calls = 0;
  if (cycles) *cycles = 0;
}
void snes_set_hdma_beam_enabled(Snes* snes, bool enabled) { snes->hdma_by_beam_off = !enabled; }
void snes_set_raster_irq_beam_enabled(bool) {}
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook) {}
void snes_set_wram_write_log_hook(SnesWramWriteLogHook) {}

uint8_t snes_readBBus(Snes* snes, uint8_t reg) {
  if (reg < 0x40) return ppu_read(snes->ppu, reg);
  if (reg == 0x80) {
    uint8_t v = snes->wram[snes->wram_port_address];
    snes->wram_port_address = (snes->wram_port_address + 1) & 0x1FFFF;
    return v;
  }
  return 0;
}

void snes_writeBBus(Snes* snes, uint8_t reg, uint8_t value) {
  if (reg < 0x40) {
    ppu_write(snes->ppu, reg, value);
  } else if (reg == 0x80) {
    snes->wram[snes->wram_port_address] = value;
    snes->wram_port_address = (snes->wram_port_address + 1) & 0x1FFFF;
  } else if (reg == 0x81) {
    snes->wram_port_address = (snes->wram_port_address & 0x1FF00) | value;
  } else if (reg == 0x82) {
    snes->wram_port_address = (snes->wram_port_address & 0x100FF) | (value << 8);
  } else if (reg == 0x83) {
    snes->wram_port_address = (snes->wram_port_address & 0xFFFF) | ((value & 1) << 16);
  }
}

uint8_t snes_readReg(Snes*, uint16_t) { return 0; }

void snes_writeReg(Snes* snes, uint16_t addr, uint8_t value) {
  if (addr == 0x420B) {
    dma_startDma(snes->dma, value, false);
    while (dma_cycle(snes->dma)) {
    }
  } else if (addr == 0x420C) {
    g_ostraveil_last_hdmaen = value;
    dma_startDma(snes->dma, value, true);
  }
}

uint8_t snes_read(Snes* snes, uint32_t addr) {
  uint8_t bank = addr >> 16;
  uint16_t a = addr & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F) return snes->wram[addr & 0x1FFFF];
  if (bank & 0x40) return cart_read(snes->cart, bank, a);
  if (a < 0x2000) return snes->wram[a];
  if (a >= 0x2100 && a < 0x2200) return snes_readBBus(snes, a & 0xFF);
  if (a >= 0x4300 && a < 0x4380) return dma_read(snes->dma, a);
  return cart_read(snes->cart, bank, a);
}

void snes_write(Snes* snes, uint32_t addr, uint8_t value) {
  uint8_t bank = addr >> 16;
  uint16_t a = addr & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F) {
    snes->wram[addr & 0x1FFFF] = value;
  } else if (!(bank & 0x40)) {
    if (a < 0x2000) snes->wram[a] = value;
    else if (a >= 0x2100 && a < 0x2200) snes_writeBBus(snes, a & 0xFF, value);
    else if (a >= 0x4200 && a < 0x4220) snes_writeReg(snes, a, value);
    else if (a >= 0x4300 && a < 0x4380) dma_write(snes->dma, a, value);
  }
  cart_write(snes->cart, bank, a, value);
}

bool snes_loadRom(Snes*, const uint8_t*, int) { return false; }
void snes_saveload(Snes*, SaveLoadInfo*) {}
