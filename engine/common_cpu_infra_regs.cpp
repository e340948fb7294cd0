// engine/common_cpu_infra_regs.cpp
//
// The register dispatch of the guest bus: which device answers an address of the $2000-$5FFF
// window (the PPU, the APU ports, the WRAM port, the S-CPU I/O registers, DMA, the MSU-1 and the
// coprocessor boards), and the word accesses to registers, which go byte by byte except where
// the hardware moves both bytes at one time (the APU port pairs, a VRAM word).
//
// The beam is brought to the guest's time before every write and before the counter latch, so
// a register sees the beam where the guest stands.
#include "engine/common_cpu_infra.h"

#include "engine/cpu_state.h"
#include "host/audio_lock.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/cart_chips.h"
#include "snes/dma.h"
#include "snes/msu1.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/snes_hooks.h"

// ---------------------------------------------------------------------------------------------
// Register dispatch

void vexlin_write_internal_reg(uint16_t addr, uint8_t value) { snes_writeReg(g_snes, addr, value); }
uint8_t vexlin_read_internal_reg(uint16_t addr) { return snes_readReg(g_snes, addr); }

// The mod runtime's filter of guest APU port writes (registered at the host's start-up).
static CpuApuWriteFilter s_apu_write_filter = nullptr;

void cpu_set_apu_write_filter(CpuApuWriteFilter fn) { s_apu_write_filter = fn; }

static inline void sync_coprocessors(Cart* cart) {
  cart_sync_coprocessors(cart, g_cpu.master_clock);
}

// The beam to the guest's time. The interpreter may have brought it further already, to the bus
// cycle of an access of this instruction (the interrupt registers and flags are met there); it
// then stays there, where a sync to the instruction's start would only rebase the clock under
// it and so move the beam twice over that stretch.
static inline void sync_beam_to_guest(Snes* snes) {
  if (g_cpu.master_clock >= snes->master_clock) snes_sync_master_clock(snes, g_cpu.master_clock);
}

uint8_t ReadReg(uint16_t addr) { return ReadRegOpenBus(addr, g_cpu.open_bus); }

uint8_t ReadRegOpenBus(uint16_t a, uint8_t ob) {
  Snes* snes = g_snes;
  if (!snes) return ob;
  Cart* cart = snes->cart;
  if (cart->type == kCartSa1 && cart->sa1 &&
      ((a >= 0x2200 && a < 0x2400) || (a >= 0x3000 && a < 0x3800))) {
    // Caught up first, so the S-CPU sees the SA-1's registers and I-RAM as of its own time.
    sync_coprocessors(cart);
    return cart_read_register(cart, a, ob);
  }
  if (a >= 0x2000 && a < 0x2008) return msu1_enabled() ? msu1_read(a) : ob;
  if (a == 0x2137) {
    // The latch reads the beam, which must stand at the guest's time.
    sync_beam_to_guest(snes);
    return ppu_read(g_ppu, 0x37);
  }
  if (a >= 0x3000 && a < 0x3300 && cart->type != kCartSa1) {
    if (cart->type != kCartSuperFx) return ob;
    sync_coprocessors(cart);
    return cart_read(cart, 0, a);
  }
  if (a >= 0x2100 && a < 0x2140) return ppu_read(g_ppu, a & 0xFF);
  if (a >= 0x2140 && a < 0x2180) return snes_read(snes, a);
  if (a == 0x2180) return snes_readBBus(snes, 0x80);
  if (a == 0x4016 || a == 0x4017) return snes_readReg(snes, a);
  if (a >= 0x4200 && a < 0x4220) return vexlin_read_internal_reg(a);
  if (a >= 0x4300 && a < 0x4380) return dma_read(g_dma, a);
  if (a >= 0x4800 && a < 0x4808 && cart->type == kCartSdd1) {
    sync_coprocessors(cart);
    return cart_read(cart, 0, a);
  }
  return ob;
}

void WriteReg(uint16_t a, uint8_t v) {
  Snes* snes = g_snes;
  if (!snes) return;
  sync_beam_to_guest(snes);
  Cart* cart = snes->cart;
  if (cart->type == kCartSa1 && ((a >= 0x2200 && a < 0x2400) || (a >= 0x3000 && a < 0x3800))) {
    sync_coprocessors(cart);
    cart_write(cart, 0, a, v);
    return;
  }
  if (a >= 0x2000 && a < 0x2008) {
    if (msu1_enabled()) msu1_write(a, v);
    return;
  }
  if (a >= 0x3000 && a < 0x3300) {
    if (cart->type == kCartSuperFx) {
      sync_coprocessors(cart);
      cart_write(cart, 0, a, v);
    }
    return;
  }
  if (a >= 0x2100 && a < 0x2140) {
    ppu_write(g_ppu, a & 0xFF, v);
  } else if (a >= 0x2140 && a < 0x2180) {
    if (!s_apu_write_filter || !s_apu_write_filter(a, v)) snes_apu_port_write(g_snes, a, v);
  } else if (a >= 0x2180 && a < 0x2184) {
    snes_writeBBus(snes, a & 0xFF, v);
  } else if (a >= 0x4200 && a < 0x4220) {
    if (a == 0x420C) g_ostraveil_last_hdmaen = v;
    if (a == 0x420D) g_memsel = v & 1;
    vexlin_write_internal_reg(a, v);
  } else if (a == 0x4016) {
    snes_writeReg(snes, a, v);
  } else if (a >= 0x4300 && a < 0x4380) {
    dma_write(g_dma, a, v);
    // S-DD1 boards watch the channel registers (the call is idempotent).
    if (cart->chip && cart->chip->dma_channel_write) cart->chip->dma_channel_write(cart, a, v);
  } else if (a >= 0x4800 && a < 0x4808 && cart->type == kCartSdd1) {
    sync_coprocessors(cart);
    cart_write(cart, 0, a, v);
  }
}

uint16_t ReadRegWord(uint16_t a) {
  if (a >= 0x2140 && a < 0x2180 && g_snes && g_snes->apu) {
    Apu* apu = g_snes->apu;
    RtlApuLock();
    snes_apu_sync_locked();
    uint8_t lo = apu->out_ports[a & 3];
    uint8_t hi = apu->out_ports[(a + 1) & 3];
    RtlApuUnlock();
    lo = snes_apu_port_read_filter(a, lo);
    hi = snes_apu_port_read_filter(static_cast<uint16_t>(a + 1), hi);
    g_cpu.open_bus = hi;
    return static_cast<uint16_t>(lo | (hi << 8));
  }
  const uint8_t lo = ReadRegOpenBus(a, g_cpu.open_bus);
  g_cpu.open_bus = lo;
  const uint8_t hi = ReadRegOpenBus(static_cast<uint16_t>(a + 1), lo);
  g_cpu.open_bus = hi;
  return static_cast<uint16_t>(lo | (hi << 8));
}

void WriteRegWord(uint16_t a, uint16_t v) {
  const uint8_t lo = v & 0xFF;
  const uint8_t hi = v >> 8;
  if (a >= 0x2140 && a < 0x2180) {
    // The APU sees the high port first, so a driver polling the low port finds both bytes.
    WriteReg(static_cast<uint16_t>(a + 1), hi);
    WriteReg(a, lo);
    return;
  }
  // A VRAM word goes in one store when VMAIN allows it (increment after the high byte, no
  // remapping); the PPU still issues every notice. Otherwise, and for every other register, two
  // byte writes, so the PPU applies remapping and the increment rule per byte.
  if (a == 0x2118 && g_ppu) {
    if (g_snes) sync_beam_to_guest(g_snes);
    if (ppu_vram_write_word(g_ppu, v)) return;
  }
  WriteReg(a, lo);
  WriteReg(static_cast<uint16_t>(a + 1), hi);
}
