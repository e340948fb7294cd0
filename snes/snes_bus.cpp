// snes/snes_bus.cpp
//
// The machine's own bus decoder (snes_read, snes_write: the view of the address space that DMA
// and the tools use), the B-bus ($2100-$21FF: the PPU, the APU ports and the WRAM port) and the
// WRAM port's address.
//
// Every WRAM store made here goes through one helper, so the developer write-log hook and the
// game glue's write hook see each one.
#include "host/audio_lock.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/cart_chips.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/snes_hooks.h"

static SnesWramWriteLogHook s_wram_log_hook = nullptr;

void snes_set_wram_write_log_hook(SnesWramWriteLogHook fn) { s_wram_log_hook = fn; }

// ---------------------------------------------------------------------------------------------
// Bus

static inline void store_wram(Snes* snes, uint32_t offset, uint8_t value, const char* tag) {
  uint8_t old = snes->wram[offset];
  snes->wram[offset] = value;
  if (s_wram_log_hook) s_wram_log_hook(offset, value, tag);
  if (g_snes_wram_debug_hook) g_snes_wram_debug_hook(offset, old, value);
}

static uint8_t read_apu_port(Snes* snes, uint8_t reg) {
  RtlApuLock();
  snes_apu_sync_locked();
  uint8_t port = reg & 3;
  uint8_t value = snes->apu->out_ports[port];
  value = snes_apu_port_read_filter(static_cast<uint16_t>(0x2100 + reg), value);
  if (g_snes_trace_hooks.audio_cpu_port_read) g_snes_trace_hooks.audio_cpu_port_read(port, value);
  RtlApuUnlock();
  return value;
}

uint8_t snes_readBBus(Snes* snes, uint8_t reg) {
  if (reg < 0x40) return ppu_read(snes->ppu, reg);
  if (reg < 0x80) return read_apu_port(snes, reg);
  if (reg == 0x80) {
    uint8_t value = snes->wram[snes->wram_port_address];
    snes->wram_port_address = (snes->wram_port_address + 1) & 0x1FFFF;
    return value;
  }
  return 0;
}

void snes_writeBBus(Snes* snes, uint8_t reg, uint8_t value) {
  if (reg < 0x40) {
    ppu_write(snes->ppu, reg, value);
  } else if (reg < 0x80) {
    snes_apu_port_write(snes, static_cast<uint16_t>(0x2100 + reg), value);
  } else if (reg == 0x80) {
    store_wram(snes, snes->wram_port_address & 0x1FFFF, value, "wmdata");
    snes->wram_port_address = (snes->wram_port_address + 1) & 0x1FFFF;
  } else if (reg == 0x81) {
    snes->wram_port_address = (snes->wram_port_address & 0x1FF00) | value;
  } else if (reg == 0x82) {
    snes->wram_port_address = (snes->wram_port_address & 0x100FF) | (value << 8);
  } else if (reg == 0x83) {
    snes->wram_port_address = (snes->wram_port_address & 0x0FFFF) | ((value & 1u) << 16);
  }
}

uint8_t snes_read(Snes* snes, uint32_t addr) {
  uint8_t bank = static_cast<uint8_t>(addr >> 16);
  uint16_t a = addr & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F) return snes->wram[addr & 0x1FFFF];
  if (bank & 0x40) return cart_read(snes->cart, bank, a);
  if (a < 0x2000) return snes->wram[a];
  if (a >= 0x2100 && a < 0x2200) return snes_readBBus(snes, a & 0xFF);
  if (a == 0x4016 || a == 0x4017 || (a >= 0x4200 && a < 0x4220)) return snes_readReg(snes, a);
  if (a >= 0x4300 && a < 0x4380) return dma_read(snes->dma, a);
  return cart_read(snes->cart, bank, a);
}

void snes_write(Snes* snes, uint32_t addr, uint8_t value) {
  uint8_t bank = static_cast<uint8_t>(addr >> 16);
  uint16_t a = addr & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F) {
    store_wram(snes, addr & 0x1FFFF, value, "snes_write");
  } else if (!(bank & 0x40)) {
    if (a < 0x2000) {
      store_wram(snes, a, value, "snes_write_mirror");
    } else if (a >= 0x2100 && a < 0x2200) {
      snes_writeBBus(snes, a & 0xFF, value);
    } else if (a >= 0x4200 && a < 0x4220) {
      snes_writeReg(snes, a, value);
    } else if (a == 0x4016) {
      joypad_write_strobe(snes, value);
    } else if (a >= 0x4300 && a < 0x4380) {
      dma_write(snes->dma, a, value);
      // S-DD1 boards watch the channel registers (the call is idempotent).
      Cart* cart = snes->cart;
      if (cart && cart->chip && cart->chip->dma_channel_write) cart->chip->dma_channel_write(cart, a, value);
    }
  }
  // Last in every case: the coprocessor boards synchronise their chips on any access.
  cart_write(snes->cart, bank, a, value);
}
