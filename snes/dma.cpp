// snes/dma.cpp
//
// General DMA and HDMA. A general transfer ($420B) is run to completion by the bus's MDMAEN
// handler right after its time was charged (dma_run_general); dma_cycle, the same transfer one
// step at a time, burns a step counter between bytes so that a caller can count what it cost.
// Run at once, a channel that fills VRAM or CGRAM from memory hands its bytes to the PPU in
// batches rather than one bus write each, and a channel whose bytes a chip supplies (an armed
// S-DD1 channel) takes them from the chip in runs, whatever its ports. HDMA ($420C) walks each
// channel's table one line at a time, driven by the beam or by the frame driver while it draws.
// Invariant: an HDMA entry is written exactly once per line, including the first line of a frame
// (see dma_primeHdmaFirstLine in dma.h).
#include "snes/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"
#include "snes/cart.h"
#include "snes/cart_chips.h"
#include "snes/ppu.h"
#include "snes/saveload.h"
#include "snes/snes.h"

// On S-DD1 boards the decompressor feeds channels that read from banks $C0-$FF: the board's chip
// entry (snes/cart_chips.h) is armed at $420B and supplies the bytes of those channels. A
// cartridge without a chip only tests its chip pointer.

static const uint8_t kTransferPattern[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
static const uint8_t kHdmaUnitBytes[8] = {1, 2, 2, 4, 4, 4, 2, 4};

static int s_debug = -1;  // OSTRAVEIL_DMA_DEBUG, read at first use
static bool s_offmap_reported = false;
static DmaVramNotifyHook s_vram_notify_hook = nullptr;
static int s_vram_trace_lines = 0;
static int s_cgram_byte_lines = 0;
static int s_cfg_lo_lines = 0, s_cfg_hi_lines = 0, s_cfg_bank_lines = 0;
static int s_chip_byte_lines = 0, s_chip_arm_lines = 0;

static bool debug_on() {
  if (s_debug < 0) s_debug = env_present("OSTRAVEIL_DMA_DEBUG") ? 1 : 0;
  return s_debug != 0;
}

Dma* dma_init(Snes* snes) {
  Dma* dma = static_cast<Dma*>(calloc(1, sizeof(Dma)));
  if (dma) dma->snes = snes;
  return dma;
}

void dma_free(Dma* dma) { free(dma); }

void dma_reset(Dma* dma) {
  for (DmaChannel& c : dma->channel) {
    c = DmaChannel{};
    c.b_address = 0xFF;
    c.a_address = 0xFFFF;
    c.a_bank = 0xFF;
    c.size = 0xFFFF;
    c.indirect_bank = 0xFF;
    c.table_address = 0xFFFF;
    c.line_counter = 0xFF;
    c.spare_byte = 0xFF;
    c.mode = 7;
    c.fixed = c.decrement = c.indirect = c.from_b = c.spare_bit = 1;
  }
  dma->hdma_init_pending = 0;
  dma->dma_step_counter = 0;
  dma->dma_busy = 0;
  dma->hdma_primed = 0;
}

// ---------------------------------------------------------------------------------------------
// Registers

uint8_t dma_read(Dma* dma, uint16_t addr) {
  const DmaChannel& c = dma->channel[(addr >> 4) & 7];
  switch (addr & 0xF) {
    case 0x0:
      return static_cast<uint8_t>(c.mode | c.fixed << 3 | c.decrement << 4 | c.spare_bit << 5 |
                                  c.indirect << 6 | c.from_b << 7);
    case 0x1: return c.b_address;
    case 0x2: return c.a_address & 0xFF;
    case 0x3: return c.a_address >> 8;
    case 0x4: return c.a_bank;
    case 0x5: return c.size & 0xFF;
    case 0x6: return c.size >> 8;
    case 0x7: return c.indirect_bank;
    case 0x8: return c.table_address & 0xFF;
    case 0x9: return c.table_address >> 8;
    case 0xA: return c.line_counter;
    case 0xB: case 0xF: return c.spare_byte;
    default: return 0;
  }
}

void dma_write(Dma* dma, uint16_t addr, uint8_t value) {
  const int ch = (addr >> 4) & 7;
  const int reg = addr & 0xF;
  DmaChannel& c = dma->channel[ch];
  switch (reg) {
    case 0x0:
      c.mode = value & 7;
      c.fixed = (value >> 3) & 1;
      c.decrement = (value >> 4) & 1;
      c.spare_bit = (value >> 5) & 1;
      c.indirect = (value >> 6) & 1;
      c.from_b = value >> 7;
      break;
    case 0x1: c.b_address = value; break;
    case 0x2:
      c.a_address = static_cast<uint16_t>((c.a_address & 0xFF00) | value);
      if (debug_on() && s_cfg_lo_lines < 40) {
        s_cfg_lo_lines++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", ch, reg, value,
                c.a_address);
      }
      break;
    case 0x3:
      c.a_address = static_cast<uint16_t>((c.a_address & 0x00FF) | value << 8);
      if (debug_on() && s_cfg_hi_lines < 40) {
        s_cfg_hi_lines++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", ch, reg, value,
                c.a_address);
      }
      break;
    case 0x4: {
      const uint8_t before = c.a_bank;
      c.a_bank = value;
      if (debug_on() && s_cfg_bank_lines < 40) {
        s_cfg_bank_lines++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", ch, 4,
                value, before, value, c.a_address);
      }
      break;
    }
    case 0x5: c.size = static_cast<uint16_t>((c.size & 0xFF00) | value); break;
    case 0x6: c.size = static_cast<uint16_t>((c.size & 0x00FF) | value << 8); break;
    case 0x7: c.indirect_bank = value; break;
    case 0x8: c.table_address = static_cast<uint16_t>((c.table_address & 0xFF00) | value); break;
    case 0x9: c.table_address = static_cast<uint16_t>((c.table_address & 0x00FF) | value << 8); break;
    case 0xA: c.line_counter = value; break;
    case 0xB: case 0xF: c.spare_byte = value; break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// Transfers

bool dma_source_is_offmap(int cart_type, bool from_b, uint8_t bank, uint16_t address) {
  return (cart_type == kCartLoRom || cart_type == kCartDsp1LoRom) && !from_b && bank >= 0x80 &&
         address < 0x8000;
}

// The S-CPU's own registers ($4200-$43FF of the banks with bit 6 clear) are not on the A-bus a
// DMA channel drives: the console gives them no A-bus access. Keeping them off also keeps a
// B-to-A transfer aimed at $420B from starting a DMA inside the DMA, one level deeper per byte.
static bool a_bus_is_cpu_register(uint8_t bank, uint16_t address) {
  return !(bank & 0x40) && address >= 0x4200 && address < 0x4400;
}

// A byte of the A-bus as a channel reads it. WRAM, where most transfers start, is read here as
// snes_read reads it.
static inline uint8_t a_bus_read(Snes* snes, uint8_t bank, uint16_t address) {
  if ((bank & 0xFE) == 0x7E) return snes->wram[(static_cast<uint32_t>(bank & 1) << 16) | address];
  if (!(bank & 0x40) && address < 0x2000) return snes->wram[address];
  if (a_bus_is_cpu_register(bank, address)) return 0;
  return snes_read(snes, static_cast<uint32_t>(bank) << 16 | address);
}

// One byte from the A-bus to the B-bus, the slow way: a chip that feeds the channel (an armed
// S-DD1 channel) supplies the byte instead of the A bus, and the debug switch traces it.
static void transfer_a_to_b_traced(Dma* dma, int ch, uint8_t bank, uint16_t address,
                                   uint8_t b_address) {
  Snes* snes = dma->snes;
  const uint32_t full = static_cast<uint32_t>(bank) << 16 | address;
  uint8_t byte;
  Cart* cart = snes->cart;
  if (cart && cart->chip && cart->chip->dma_byte && cart->chip->dma_byte(cart, ch, &byte)) {
    if (debug_on() && s_chip_byte_lines < 20) {
      s_chip_byte_lines++;
      fprintf(stderr, "[SDD1_DMA] ch%d src=%06X val=$%02X -> $21%02X\n", ch, full, byte, b_address);
    }
  } else {
    byte = a_bus_read(snes, bank, address);
  }
  if (debug_on() && (b_address == 0x21 || b_address == 0x22) && s_cgram_byte_lines < 30) {
    s_cgram_byte_lines++;
    fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", ch,
            b_address, byte, bank, address, full);
  }
  snes_writeBBus(snes, b_address, byte);
}

// One byte from the A-bus to the B-bus. The PPU's ports are written straight, as the B-bus
// would write them.
static inline void transfer_a_to_b(Dma* dma, int ch, uint8_t bank, uint16_t address,
                                   uint8_t b_address) {
  Snes* snes = dma->snes;
  const Cart* cart = snes->cart;
  if ((cart && cart->chip && cart->chip->dma_byte) || debug_on()) [[unlikely]] {
    transfer_a_to_b_traced(dma, ch, bank, address, b_address);
    return;
  }
  const uint8_t byte = a_bus_read(snes, bank, address);
  if (b_address < 0x40) {
    ppu_write(snes->ppu, b_address, byte);
  } else {
    snes_writeBBus(snes, b_address, byte);
  }
}

static void report_offmap_once(const Dma* dma, uint8_t armed) {
  if (s_offmap_reported || !dma->snes || !dma->snes->cart) return;
  const int type = dma->snes->cart->type;
  for (int i = 0; i < 8; i++) {
    const DmaChannel& c = dma->channel[i];
    if (!(armed & (1u << i)) || !dma_source_is_offmap(type, c.from_b, c.a_bank, c.a_address))
      continue;
    s_offmap_reported = true;
    fprintf(stderr,
            "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes "
            "to $21%02X)\n",
            i, c.a_bank, c.a_address, c.size, c.b_address);
    return;
  }
}

static void start_general_dma(Dma* dma, uint8_t value) {
  report_offmap_once(dma, value);
  for (int i = 0; i < 8; i++) dma->channel[i].dma_armed = (value >> i) & 1;
  dma->dma_busy = value != 0;
  if (dma->dma_busy) dma->dma_step_counter += 16;

  // The decompressor arms for every A-to-B channel reading above bank $BF.
  Cart* cart = dma->snes ? dma->snes->cart : nullptr;
  if (value && cart && cart->chip && cart->chip->dma_init) {
    for (int i = 0; i < 8; i++) {
      const DmaChannel& c = dma->channel[i];
      if (!c.dma_armed || c.from_b || c.a_bank < 0xC0) continue;
      const uint32_t source = static_cast<uint32_t>(c.a_bank) << 16 | c.a_address;
      if (debug_on() && s_chip_arm_lines < 20) {
        s_chip_arm_lines++;
        fprintf(stderr, "[DMA_SDD1_ARM] ch%d src=%06X size=%u bAdr=$%02X\n", i, source, c.size,
                c.b_address);
      }
      cart->chip->dma_init(cart, i, source, c.size);
    }
  }

  if (value == 0 || !dma->snes || !dma->snes->ppu) return;
  for (int i = 0; i < 8; i++) {
    const DmaChannel& c = dma->channel[i];
    if (!c.dma_armed) continue;
    const bool to_vram = c.b_address == 0x18 || c.b_address == 0x19;
    if (to_vram && s_vram_notify_hook)
      s_vram_notify_hook(c.a_bank, c.a_address, ppu_vram_address(dma->snes->ppu), c.size);
    if (debug_on() && (to_vram || c.b_address == 0x21 || c.b_address == 0x22) &&
        s_vram_trace_lines < 50) {
      s_vram_trace_lines++;
      fprintf(stderr,
              "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d "
              "fromB=%d\n",
              i, c.mode, c.b_address, c.a_bank, c.a_address, c.size,
              ppu_vram_address(dma->snes->ppu), c.fixed, c.decrement, c.from_b);
    }
  }
}

static void start_hdma(Dma* dma, uint8_t value) {
  for (int i = 0; i < 8; i++) {
    DmaChannel& c = dma->channel[i];
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if (value & bit) {
      if (!c.hdma_enabled) {
        dma->hdma_init_pending |= bit;
        dma->hdma_primed &= static_cast<uint8_t>(~bit);
      }
      c.hdma_enabled = 1;
    } else {
      c.hdma_enabled = 0;
      dma->hdma_init_pending &= static_cast<uint8_t>(~bit);
      dma->hdma_primed &= static_cast<uint8_t>(~bit);
    }
  }
}

void dma_startDma(Dma* dma, uint8_t value, bool hdma) {
  if (hdma) start_hdma(dma, value);
  else start_general_dma(dma, value);
}

// Moves one byte of the lowest armed channel; answers the address step it applied.
static int transfer_one_byte(Dma* dma, int ch) {
  DmaChannel& c = dma->channel[ch];
  const uint8_t saved_source = g_ppu_wlog_src;
  g_ppu_wlog_src = 1;
  const uint8_t b_address = static_cast<uint8_t>(c.b_address + kTransferPattern[c.mode][c.byte_index]);
  c.byte_index++;
  if (c.from_b) {
    const uint8_t byte = snes_readBBus(dma->snes, b_address);
    if (!a_bus_is_cpu_register(c.a_bank, c.a_address))
      snes_write(dma->snes, static_cast<uint32_t>(c.a_bank) << 16 | c.a_address, byte);
  } else {
    transfer_a_to_b(dma, ch, c.a_bank, c.a_address, b_address);
  }
  g_ppu_wlog_src = saved_source;
  c.byte_index &= 3;
  dma->dma_step_counter += 6;
  int step = 0;
  if (!c.fixed) {
    step = c.decrement ? -1 : 1;
    c.a_address = static_cast<uint16_t>(c.a_address + step);
  }
  c.size--;
  if (c.size == 0) {
    c.byte_index = 0;
    c.dma_armed = 0;
    dma->dma_step_counter += 8;  // a channel's last byte costs 14 instead of 6
  }
  return c.fixed ? 2 : step;
}

static int lowest_armed_channel(const Dma* dma) {
  for (int i = 0; i < 8; i++)
    if (dma->channel[i].dma_armed) return i;
  return -1;
}

bool dma_cycle(Dma* dma) {
  if (!dma->dma_busy) return false;
  if (dma->dma_step_counter) {
    dma->dma_step_counter -= 2;
    return true;
  }
  const int ch = lowest_armed_channel(dma);
  if (ch < 0) {
    dma->dma_busy = 0;
    return true;
  }
  transfer_one_byte(dma, ch);
  return true;
}

// A channel that feeds only the PPU's memory ports ($2118, $2119, $2122) from the A-bus, with no
// chip supplying its bytes.
static bool feeds_ppu_memory(const Dma* dma, const DmaChannel& c) {
  if (c.from_b || debug_on() || !dma->snes || !dma->snes->ppu) return false;
  const Cart* cart = dma->snes->cart;
  if (cart && cart->chip && cart->chip->dma_byte) return false;
  for (int j = 0; j < 4; j++) {
    const uint8_t b = static_cast<uint8_t>(c.b_address + kTransferPattern[c.mode][j]);
    if (b != 0x18 && b != 0x19 && b != 0x22) return false;
  }
  return true;
}

// Reading these A-bus addresses reaches no register ($2000-$7FFF of the banks with bit 6 clear
// holds the B-bus and the CPU's registers), so their bytes may be read ahead of the writes.
static inline bool a_bus_is_memory(uint8_t bank, uint16_t address) {
  return (bank & 0x40) || address < 0x2000 || address >= 0x8000;
}

// An ascending source in cartridge memory that the board hands out as one run (cart_memory_run,
// only where every byte of the run reads through cart_read): where the next n bytes lie, at most
// left of them; null when they must be read one by one.
static const uint8_t* cartridge_run(Snes* snes, const DmaChannel& c, uint16_t step, uint32_t left, unsigned* n) {
  if (step != 1 || !((c.a_bank & 0x40) || c.a_address >= 0x8000)) return nullptr;
  uint32_t length = 0;
  const uint8_t* run = cart_memory_run(snes->cart, c.a_bank, c.a_address, &length);
  if (run) *n = length < left ? length : left;
  return run;
}

// Counts n bytes of a run as moved: the byte index and the count go on, and the channel ends as
// transfer_one_byte ends it when the count reaches 0.
static inline void count_moved(DmaChannel& c, uint32_t n) {
  c.byte_index = static_cast<uint8_t>((c.byte_index + n) & 3);
  c.size = static_cast<uint16_t>(c.size - n);
  if (c.size == 0) {
    c.byte_index = 0;
    c.dma_armed = 0;
  }
}

// Moves a channel of feeds_ppu_memory to its end: runs of memory bytes are read ahead and handed
// to the PPU together, a byte read from a register goes on its own. Ends as transfer_one_byte
// ends the channel's last byte (the counter is the caller's).
static void run_into_ppu_memory(Dma* dma, int ch) {
  DmaChannel& c = dma->channel[ch];
  Snes* snes = dma->snes;
  uint8_t ports[4];
  for (int j = 0; j < 4; j++) ports[j] = static_cast<uint8_t>(c.b_address + kTransferPattern[c.mode][j]);
  const uint16_t step = c.fixed ? 0 : c.decrement ? 0xFFFF : 1;
  uint8_t bytes[256];
  while (c.dma_armed) {
    const uint32_t left = c.size ? c.size : 0x10000u;
    unsigned n = 0;
    const uint8_t* from = bytes;
    if (step == 1 && (c.a_bank & 0xFE) == 0x7E) {
      // Ascending WRAM, the usual source: the bytes up to the bank's end are read where they lie.
      const uint32_t to_end = 0x10000u - c.a_address;
      n = left < to_end ? left : to_end;
      from = snes->wram + ((static_cast<uint32_t>(c.a_bank & 1) << 16) | c.a_address);
      c.a_address = static_cast<uint16_t>(c.a_address + n);
    } else if (const uint8_t* run = cartridge_run(snes, c, step, left, &n)) {
      from = run;  // no access to the chip comes between the reads of a transfer
      c.a_address = static_cast<uint16_t>(c.a_address + n);
    } else {
      while (n < sizeof bytes && n < left && a_bus_is_memory(c.a_bank, c.a_address)) {
        bytes[n++] = a_bus_read(snes, c.a_bank, c.a_address);
        c.a_address = static_cast<uint16_t>(c.a_address + step);
      }
    }
    if (n == 0) {
      transfer_one_byte(dma, ch);
      continue;
    }
    const uint8_t saved_source = g_ppu_wlog_src;
    g_ppu_wlog_src = 1;
    ppu_write_memory_ports(snes->ppu, ports, c.byte_index, from, n);
    g_ppu_wlog_src = saved_source;
    count_moved(c, n);
  }
}

// A channel whose bytes a chip may supply in runs (CartChipOps::dma_run).
static bool chip_may_run(const Dma* dma, const DmaChannel& c) {
  if (c.from_b || debug_on() || !dma->snes || !dma->snes->ppu) return false;
  const Cart* cart = dma->snes->cart;
  return cart && cart->chip && cart->chip->dma_byte && cart->chip->dma_run;
}

// Moves a channel of chip_may_run to its end: the runs the chip supplies go to the PPU's memory
// ports together (to other ports one write each), the A-bus is not read under them and its
// address steps past them. A byte the chip hands out no run for goes on its own; when the next
// answer is no run either, the rest does. Ends as transfer_one_byte ends the channel's last byte
// (the counter is the caller's).
static void run_from_chip(Dma* dma, int ch) {
  DmaChannel& c = dma->channel[ch];
  Snes* snes = dma->snes;
  Cart* cart = snes->cart;
  uint8_t ports[4];
  bool memory_ports = true;
  for (int j = 0; j < 4; j++) {
    ports[j] = static_cast<uint8_t>(c.b_address + kTransferPattern[c.mode][j]);
    memory_ports = memory_ports && (ports[j] == 0x18 || ports[j] == 0x19 || ports[j] == 0x22);
  }
  const uint16_t step = c.fixed ? 0 : c.decrement ? 0xFFFF : 1;
  bool single_before = false;
  while (c.dma_armed) {
    const uint32_t left = c.size ? c.size : 0x10000u;
    uint32_t n = 0;
    const uint8_t* from = cart->chip->dma_run(cart, ch, left, &n);
    if (!from) {
      if (single_before) {
        while (c.dma_armed) transfer_one_byte(dma, ch);
        return;
      }
      transfer_one_byte(dma, ch);
      single_before = true;
      continue;
    }
    single_before = false;
    c.a_address = static_cast<uint16_t>(c.a_address + step * n);
    const uint8_t saved_source = g_ppu_wlog_src;
    g_ppu_wlog_src = 1;
    if (memory_ports) {
      ppu_write_memory_ports(snes->ppu, ports, c.byte_index, from, n);
    } else {
      for (uint32_t i = 0; i < n; i++) snes_writeBBus(snes, ports[(c.byte_index + i) & 3], from[i]);
    }
    g_ppu_wlog_src = saved_source;
    count_moved(c, n);
  }
}

void dma_run_general(Dma* dma) {
  if (!dma->dma_busy) return;
  // What stepping dma_cycle to its end does, without the steps between the bytes: every byte
  // moves with the counter at 0, and the counter ends at 0. Only a write to MDMAEN arms a
  // channel, and no transfer reaches it (a_bus_is_cpu_register), so the lowest armed channel
  // stays the one being moved until it ends.
  dma->dma_step_counter = 0;
  for (int ch = lowest_armed_channel(dma); ch >= 0; ch = lowest_armed_channel(dma)) {
    if (chip_may_run(dma, dma->channel[ch])) {
      run_from_chip(dma, ch);
      dma->dma_step_counter = 0;
      continue;
    }
    if (feeds_ppu_memory(dma, dma->channel[ch])) {
      run_into_ppu_memory(dma, ch);
      dma->dma_step_counter = 0;
      continue;
    }
    while (dma->channel[ch].dma_armed) {
      transfer_one_byte(dma, ch);
      dma->dma_step_counter = 0;
    }
  }
  dma->dma_busy = 0;
}

int dma_doDma(Dma* dma) {
  if (dma->dma_step_counter) {
    dma->dma_step_counter -= 2;
    return static_cast<int>(dma->dma_step_counter);
  }
  const int ch = lowest_armed_channel(dma);
  if (ch < 0) {
    dma->dma_busy = 0;
    return 0;
  }
  return transfer_one_byte(dma, ch);
}

// ---------------------------------------------------------------------------------------------
// HDMA

static uint8_t table_byte(Dma* dma, uint8_t bank, uint16_t address) {
  return snes_read(dma->snes, static_cast<uint32_t>(bank) << 16 | address);
}

static void load_hdma_entry(Dma* dma, DmaChannel& c) {
  c.line_counter = table_byte(dma, c.a_bank, c.table_address++);
  c.terminated = c.line_counter == 0;
  if (c.indirect && c.line_counter != 0) {
    const uint8_t lo = table_byte(dma, c.a_bank, c.table_address++);
    const uint8_t hi = table_byte(dma, c.a_bank, c.table_address++);
    c.size = static_cast<uint16_t>(lo | hi << 8);
  }
  c.do_transfer = c.line_counter != 0;
}

void dma_initHdma(Dma* dma) {
  dma->hdma_primed = 0;
  for (int i = 0; i < 8; i++) {
    DmaChannel& c = dma->channel[i];
    if (!c.hdma_enabled) continue;
    dma->hdma_init_pending &= static_cast<uint8_t>(~(1u << i));
    c.table_address = static_cast<uint16_t>(c.a_address + 1);
    c.line_counter = table_byte(dma, c.a_bank, c.a_address);
    c.terminated = c.line_counter == 0;
    if (c.indirect && !c.terminated) {
      const uint8_t lo = table_byte(dma, c.a_bank, c.table_address++);
      const uint8_t hi = table_byte(dma, c.a_bank, c.table_address++);
      c.size = static_cast<uint16_t>(lo | hi << 8);
    }
    c.byte_index = 0;
    c.do_transfer = !c.terminated;
  }
}

// The unit of one line; with write false the source addresses advance past it unwritten.
static void hdma_unit(Dma* dma, int ch, bool write) {
  DmaChannel& c = dma->channel[ch];
  const int n = kHdmaUnitBytes[c.mode];
  const uint8_t saved_source = g_ppu_wlog_src;
  if (write) g_ppu_wlog_src = 2;
  for (int j = 0; j < n; j++) {
    uint8_t bank;
    uint16_t address;
    if (c.indirect) {
      bank = c.indirect_bank;
      address = c.size++;
    } else {
      bank = c.a_bank;
      address = c.table_address++;
    }
    if (!write) continue;
    transfer_a_to_b(dma, ch, bank, address,
                    static_cast<uint8_t>(c.b_address + kTransferPattern[c.mode][j]));
  }
  g_ppu_wlog_src = saved_source;
}

void dma_doHdma(Dma* dma) {
  for (int i = 0; i < 8; i++) {
    DmaChannel& c = dma->channel[i];
    if (!c.hdma_enabled) continue;
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if (dma->hdma_init_pending & bit) {
      dma->hdma_init_pending &= static_cast<uint8_t>(~bit);
      c.table_address = c.a_address;
      load_hdma_entry(dma, c);
      c.byte_index = 0;
      continue;
    }
    if (c.terminated) continue;
    if (c.do_transfer) hdma_unit(dma, i, !(dma->hdma_primed & bit));
    c.line_counter--;
    c.do_transfer = c.line_counter >> 7;
    if ((c.line_counter & 0x7F) == 0) load_hdma_entry(dma, c);
  }
  dma->hdma_primed = 0;
}

void dma_primeHdmaFirstLine(Dma* dma) {
  for (int i = 0; i < 8; i++) {
    DmaChannel& c = dma->channel[i];
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if (!c.hdma_enabled || c.terminated || !c.do_transfer || (dma->hdma_init_pending & bit) ||
        (dma->hdma_primed & bit))
      continue;
    const DmaChannel before = c;
    hdma_unit(dma, i, true);
    c = before;
    dma->hdma_primed |= bit;
  }
}

uint8_t dma_hdma_pending_init_get(const Dma* dma) { return dma ? dma->hdma_init_pending : 0; }

void dma_hdma_pending_init_set(Dma* dma, uint8_t mask) {
  if (dma) dma->hdma_init_pending = mask;
}

uint32_t dma_hdmaMasterEstimate(const Dma* dma) {
  uint32_t per_line = 0;
  bool any = false;
  for (const DmaChannel& c : dma->channel) {
    if (!c.hdma_enabled) continue;
    any = true;
    per_line += 8 + 8 * kHdmaUnitBytes[c.mode] + (c.indirect ? 16 : 0);
  }
  return any ? 224 * per_line + 4160 : 0;
}

void dma_set_vram_notify_hook(DmaVramNotifyHook fn) { s_vram_notify_hook = fn; }

// ---------------------------------------------------------------------------------------------
// Save state

void dma_saveload(Dma* dma, SaveLoadInfo* ctx) {
  // 222 bytes: channels, 2 zero bytes, step counter, busy, 7 zero bytes. Older states carry 216:
  // channels, step counter, busy, 3 zero bytes; one of those is recognised by the PPU block that
  // follows it right at offset 216.
  static const uint8_t kPpuTag[8] = {'P', 'P', 'U', '0', 0x60, 0x04, 0x01, 0x00};  // 66,656
  uint8_t block[222] = {};
  size_t size = sizeof block;
  size_t counter_at = 210;
  uint8_t probe[8];
  if (ctx && ctx->peek && ctx->peek(ctx, 216, probe, sizeof probe) &&
      memcmp(probe, kPpuTag, sizeof probe) == 0) {
    size = 216;
    counter_at = 208;
  }
  memcpy(block, dma->channel, sizeof dma->channel);
  memcpy(block + counter_at, &dma->dma_step_counter, 4);
  block[counter_at + 4] = dma->dma_busy;
  saveload_transfer(ctx, block, size);
  if (!saveload_loading(ctx)) return;
  memcpy(dma->channel, block, sizeof dma->channel);
  memcpy(&dma->dma_step_counter, block + counter_at, 4);
  dma->dma_busy = block[counter_at + 4];
  dma_sanitizeLoaded(dma);
}

void dma_sanitizeLoaded(Dma* dma) {
  for (DmaChannel& c : dma->channel) {
    c.mode &= 7;
    c.byte_index &= 3;
  }
  // A transfer runs to its end inside the MDMAEN write, so a running unit never holds more than
  // one start (16) plus one last byte (14) in the counter; a loaded 0x7F7F7F7F would keep the next
  // MDMAEN write counting down for seconds.
  dma->dma_step_counter &= ~1u;
  if (dma->dma_step_counter > kDmaMaxStepCounter) dma->dma_step_counter = kDmaMaxStepCounter;
  dma->dma_busy = dma->dma_busy ? 1 : 0;
}
