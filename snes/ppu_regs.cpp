// snes/ppu_regs.cpp
//
// The PPU's register interface: the B-bus ports $2100-$213F with their latches (scroll
// write-twice, Mode 7 write-twice, VRAM remapping and read prefetch, the OAM and CGRAM byte
// pairs, the H/V counter latch), and the machine the PPU is bound to, whose beam the counter
// latch reads and whose raster recorder sees every write.
//
// Every register write is noted in the write log and in the raster recorder before it takes
// effect; the data ports ($2104, $2118/$2119, $2122) are left out of the log, and the recorder
// leaves the memory ports out. A general DMA hands its run of bytes for the VRAM and CGRAM ports
// over in one call, which stores them as the single writes would.
#include "snes/ppu.h"

#include <cstdint>

#include "snes/ppu_internal.h"
#include "snes/snes.h"
#include "snes/snes_hooks.h"
#include "snes/ws_shadow.h"

static Snes* s_machine = nullptr;
static PpuVramWriteLogHook s_vram_write_log_hook = nullptr;

void ppu_bind_machine(Snes* snes) { s_machine = snes; }
Snes* ppu_bound_machine() { return s_machine; }

uint16_t ppu_vram_address(const Ppu* ppu) { return ppu->vram_address; }

void ppu_set_vram_write_log_hook(PpuVramWriteLogHook hook) { s_vram_write_log_hook = hook; }

// ---------------------------------------------------------------------------------------------
// Register interface

static inline uint16_t remap_vram_address_at(uint8_t mode, uint16_t a) {
  switch (mode) {
    case 1: a = (a & 0xFF00) | ((a << 3) & 0xF8) | ((a >> 5) & 7); break;
    case 2: a = (a & 0xFE00) | ((a << 3) & 0x1F8) | ((a >> 6) & 7); break;
    case 3: a = (a & 0xFC00) | ((a << 3) & 0x3F8) | ((a >> 7) & 7); break;
    default: break;
  }
  return a & 0x7FFF;
}

static uint16_t remap_vram_address(const Ppu* ppu, uint16_t a) {
  return remap_vram_address_at(ppu->vram_remap_mode, a);
}

static void vram_prefetch_and_advance(Ppu* ppu) {
  ppu->vram_read_buffer = ppu->vram[remap_vram_address(ppu, ppu->vram_address)];
  ppu->vram_address += ppu->vram_step;
}

static void vram_write_byte(Ppu* ppu, bool high, uint8_t value) {
  const uint16_t w = remap_vram_address(ppu, ppu->vram_address);
  uint16_t& word = ppu->vram[w];
  word = high ? static_cast<uint16_t>((word & 0x00FF) | (value << 8))
              : static_cast<uint16_t>((word & 0xFF00) | value);
  if (s_vram_write_log_hook) s_vram_write_log_hook(w * 2u + (high ? 1 : 0), value);
  if (g_snes_mod_hooks.vram_write) g_snes_mod_hooks.vram_write();
  WsShadowOnVramWrite(w, word);
  if (high == (ppu->vram_increment_on_high != 0)) ppu->vram_address += ppu->vram_step;
}

bool ppu_vram_write_word(Ppu* ppu, uint16_t value) {
  if (!ppu->vram_increment_on_high || ppu->vram_remap_mode != 0) return false;
  const uint16_t w = ppu->vram_address & 0x7FFF;
  ppu->vram[w] = value;
  if (s_vram_write_log_hook) {
    s_vram_write_log_hook(w * 2u, value & 0xFF);
    s_vram_write_log_hook(w * 2u + 1, value >> 8);
  }
  if (g_snes_mod_hooks.vram_write) g_snes_mod_hooks.vram_write();
  if (g_snes_mod_hooks.vram_write) g_snes_mod_hooks.vram_write();
  WsShadowOnVramWrite(w, value);
  ppu->vram_address += ppu->vram_step;
  return true;
}

// One step of the OAM byte port, shared by $2104 writes and $2138 reads.
static void oam_advance_after_pair(Ppu* ppu) {
  ppu->oam_address++;
  if (ppu->oam_address == 0) ppu->oam_high_table = !ppu->oam_high_table;
}

static void oam_write(Ppu* ppu, uint8_t value) {
  ppu->oam_cache_valid = 0;
  if (ppu->oam_high_table) {
    ppu->oam_high[((ppu->oam_address * 2) & 0x1E) + ppu->oam_second_write] = value;
    if (ppu->oam_second_write) oam_advance_after_pair(ppu);
  } else if (!ppu->oam_second_write) {
    ppu->oam_buffer = value;
  } else {
    ppu->oam[ppu->oam_address] = static_cast<uint16_t>((value << 8) | ppu->oam_buffer);
    oam_advance_after_pair(ppu);
  }
  ppu->oam_second_write ^= 1;
}

static uint8_t oam_read(Ppu* ppu) {
  uint8_t result;
  if (ppu->oam_high_table) {
    result = ppu->oam_high[((ppu->oam_address * 2) & 0x1E) + ppu->oam_second_write];
    if (ppu->oam_second_write) oam_advance_after_pair(ppu);
  } else if (!ppu->oam_second_write) {
    result = ppu->oam[ppu->oam_address] & 0xFF;
  } else {
    result = ppu->oam[ppu->oam_address] >> 8;
    oam_advance_after_pair(ppu);
  }
  ppu->oam_second_write ^= 1;
  return result;
}

static void write_hofs(Ppu* ppu, int layer, uint8_t value) {
  ppu->regs.bghofs[layer] = static_cast<uint16_t>(
      ((value << 8) | (ppu->scroll_latch & 0xF8) | (ppu->hscroll_latch & 7)) & 0x3FF);
  ppu->scroll_latch = value;
  ppu->hscroll_latch = value;
}

static void write_vofs(Ppu* ppu, int layer, uint8_t value) {
  ppu->regs.bgvofs[layer] = static_cast<uint16_t>(((value << 8) | ppu->scroll_latch) & 0x3FF);
  ppu->scroll_latch = value;
}

static uint16_t m7_pair(Ppu* ppu, uint8_t value) {
  const uint16_t v = static_cast<uint16_t>((value << 8) | ppu->m7_latch);
  ppu->m7_latch = value;
  return v;
}

static void cgram_write(Ppu* ppu, uint8_t value) {
  if (!ppu->cgram_second_write) {
    ppu->cgram_buffer = value;
  } else {
    const uint16_t word = static_cast<uint16_t>((value << 8) | ppu->cgram_buffer);
    if (s_machine && s_machine->ppu == ppu)
      ppu_rasterRecordCgram(ppu->cgram_address, ppu->cgram[ppu->cgram_address], word);
    ppu->cgram[ppu->cgram_address] = word;
    ppu->cgram_address++;
    ppu->cgram_lanes_valid = 0;
  }
  ppu->cgram_second_write ^= 1;
}

// A general DMA's bytes into the memory ports in one call: bytes[i] goes to port
// ports[(first + i) & 3], each exactly as ppu_write would store it. Where no notice wants the
// VRAM bytes (no write-log or text hook, no shadow learning tiles) a run into VRAM alone only
// stores them; the notices and the shadow cannot change in the middle of a run.
void ppu_write_memory_ports(Ppu* ppu, const uint8_t ports[4], unsigned first, const uint8_t* bytes,
                            unsigned n) {
  bool vram_only = true;
  for (int j = 0; j < 4; j++) vram_only = vram_only && (ports[j] == 0x18 || ports[j] == 0x19);
  if (vram_only && !s_vram_write_log_hook && !g_snes_mod_hooks.vram_write &&
      !WsShadowWatchesVram()) {
    const bool on_high = ppu->vram_increment_on_high != 0;
    const uint16_t step = ppu->vram_step;
    uint16_t address = ppu->vram_address;
    unsigned i = 0;
    // Low then high byte with the step after the high one: a word at a time.
    const bool pairs = on_high && ppu->vram_remap_mode == 0 && ports[first & 3] == 0x18 &&
                       ports[(first + 1) & 3] == 0x19 && ports[(first + 2) & 3] == 0x18 &&
                       ports[(first + 3) & 3] == 0x19;
    if (pairs) {
      for (; i + 2 <= n; i += 2) {
        ppu->vram[address & 0x7FFF] = static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8);
        address = static_cast<uint16_t>(address + step);
      }
    }
    for (; i < n; i++) {
      const bool high = ports[(first + i) & 3] == 0x19;
      uint16_t& word = ppu->vram[remap_vram_address_at(ppu->vram_remap_mode, address)];
      word = high ? static_cast<uint16_t>((word & 0x00FF) | (bytes[i] << 8))
                  : static_cast<uint16_t>((word & 0xFF00) | bytes[i]);
      if (high == on_high) address = static_cast<uint16_t>(address + step);
    }
    ppu->vram_address = address;
    return;
  }
  for (unsigned i = 0; i < n; i++) {
    const uint8_t reg = ports[(first + i) & 3];
    if (reg == 0x22) {
      cgram_write(ppu, bytes[i]);
    } else {
      vram_write_byte(ppu, reg == 0x19, bytes[i]);
    }
  }
}

void ppu_write(Ppu* ppu, uint8_t reg, uint8_t value) {
  // The VRAM and CGRAM data ports, most of a DMA's bytes, are not logged, and the raster
  // recorder leaves the memory ports out (the picture uses the memories as the frame left them):
  // straight to the memory.
  switch (reg) {
    case 0x18: vram_write_byte(ppu, false, value); return;
    case 0x19: vram_write_byte(ppu, true, value); return;
    case 0x22: cgram_write(ppu, value); return;
    default: break;
  }
  if (reg > 0x33) return;
  if (reg != 0x04) wlog_append(0x2100 + reg, value);
  if (s_machine && s_machine->ppu == ppu) ppu_rasterRecord(0x2100 + reg, s_machine->v, value);

  PpuRegs& r = ppu->regs;
  switch (reg) {
    case 0x00: r.inidisp = value; break;
    case 0x01: r.obsel = value; break;
    case 0x02:
      r.oamaddl = value;
      ppu->oam_address = value;
      ppu->oam_high_table = r.oamaddh & 1;
      ppu->oam_second_write = 0;
      break;
    case 0x03:
      r.oamaddh = value;
      ppu->oam_address = r.oamaddl;
      ppu->oam_high_table = value & 1;
      ppu->oam_second_write = 0;
      break;
    case 0x04: oam_write(ppu, value); break;
    case 0x05: r.bgmode = value; break;
    case 0x06:
      r.mosaic = value;
      ppu->mosaic_restart = 0;
      break;
    case 0x07: case 0x08: case 0x09: case 0x0A: r.bgsc[reg - 0x07] = value; break;
    case 0x0B: r.bg12nba = value; break;
    case 0x0C: r.bg34nba = value; break;
    case 0x0D:
      r.m7hofs = m7_pair(ppu, value) & 0x1FFF;
      write_hofs(ppu, 0, value);
      break;
    case 0x0E:
      r.m7vofs = m7_pair(ppu, value) & 0x1FFF;
      write_vofs(ppu, 0, value);
      break;
    case 0x0F: case 0x11: case 0x13: write_hofs(ppu, (reg - 0x0D) >> 1, value); break;
    case 0x10: case 0x12: case 0x14: write_vofs(ppu, (reg - 0x0E) >> 1, value); break;
    case 0x15: {
      static const uint8_t kSteps[4] = {1, 32, 128, 128};
      ppu->vram_increment_on_high = value >> 7;
      ppu->vram_remap_mode = (value >> 2) & 3;
      ppu->vram_step = kSteps[value & 3];
      break;
    }
    case 0x16:
      ppu->vram_address = static_cast<uint16_t>((ppu->vram_address & 0xFF00) | value);
      ppu->vram_read_buffer = ppu->vram[remap_vram_address(ppu, ppu->vram_address)];
      break;
    case 0x17:
      ppu->vram_address = static_cast<uint16_t>((ppu->vram_address & 0x00FF) | (value << 8));
      ppu->vram_read_buffer = ppu->vram[remap_vram_address(ppu, ppu->vram_address)];
      break;
    case 0x1A: r.m7sel = value; break;
    case 0x1B: r.m7a = static_cast<int16_t>(m7_pair(ppu, value)); break;
    case 0x1C: r.m7b = static_cast<int16_t>(m7_pair(ppu, value)); break;
    case 0x1D: r.m7c = static_cast<int16_t>(m7_pair(ppu, value)); break;
    case 0x1E: r.m7d = static_cast<int16_t>(m7_pair(ppu, value)); break;
    case 0x1F: r.m7x = m7_pair(ppu, value) & 0x1FFF; break;
    case 0x20: r.m7y = m7_pair(ppu, value) & 0x1FFF; break;
    case 0x21:
      ppu->cgram_address = value;
      ppu->cgram_second_write = 0;
      break;
    case 0x23: r.w12sel = value; break;
    case 0x24: r.w34sel = value; break;
    case 0x25: r.wobjsel = value; break;
    case 0x26: case 0x27: case 0x28: case 0x29: r.wh[reg - 0x26] = value; break;
    case 0x2A: r.wbglog = value; break;
    case 0x2B: r.wobjlog = value; break;
    case 0x2C: r.tm = value; break;
    case 0x2D: r.ts = value; break;
    case 0x2E: r.tmw = value; break;
    case 0x2F: r.tsw = value; break;
    case 0x30: r.cgwsel = value; break;
    case 0x31: r.cgadsub = value; break;
    case 0x32: {
      uint16_t c = r.fixed_color;
      const uint16_t level = value & 31;
      if (value & 0x80) c = static_cast<uint16_t>((c & ~(31 << 10)) | (level << 10));
      if (value & 0x40) c = static_cast<uint16_t>((c & ~(31 << 5)) | (level << 5));
      if (value & 0x20) c = static_cast<uint16_t>((c & ~31) | level);
      r.fixed_color = c;
      break;
    }
    case 0x33: r.setini = value; break;
    default: break;
  }
}

uint8_t ppu_read(Ppu* ppu, uint8_t reg) {
  switch (reg) {
    case 0x34: case 0x35: case 0x36: {
      const int32_t product = ppu->regs.m7a * static_cast<int8_t>(ppu->regs.m7b >> 8);
      return static_cast<uint8_t>(product >> ((reg - 0x34) * 8));
    }
    case 0x37:
      ppu->latched_h = s_machine ? s_machine->h / 4 : 0;
      ppu->latched_v = s_machine ? s_machine->v : 0;
      ppu->h_flipflop = 0;
      ppu->v_flipflop = 0;
      ppu->counters_latched = 1;
      return 0;
    case 0x38: return oam_read(ppu);
    case 0x39: {
      const uint8_t result = ppu->vram_read_buffer & 0xFF;
      if (!ppu->vram_increment_on_high) vram_prefetch_and_advance(ppu);
      return result;
    }
    case 0x3A: {
      const uint8_t result = ppu->vram_read_buffer >> 8;
      if (ppu->vram_increment_on_high) vram_prefetch_and_advance(ppu);
      return result;
    }
    case 0x3B: {
      uint8_t result;
      if (!ppu->cgram_second_write) {
        result = ppu->cgram[ppu->cgram_address] & 0xFF;
      } else {
        result = (ppu->cgram[ppu->cgram_address] >> 8) & 0x7F;
        ppu->cgram_address++;
      }
      ppu->cgram_second_write ^= 1;
      return result;
    }
    case 0x3C: {
      const uint8_t result = ppu->h_flipflop ? (ppu->latched_h >> 8) & 1 : ppu->latched_h & 0xFF;
      ppu->h_flipflop ^= 1;
      return result;
    }
    case 0x3D: {
      const uint8_t result = ppu->v_flipflop ? (ppu->latched_v >> 8) & 1 : ppu->latched_v & 0xFF;
      ppu->v_flipflop ^= 1;
      return result;
    }
    case 0x3E: return static_cast<uint8_t>((ppu->time_over << 7) | (ppu->range_over << 6) | 1);
    case 0x3F: {
      const uint8_t result =
          static_cast<uint8_t>((ppu->frame_parity << 7) | (ppu->counters_latched << 6) | 3);
      ppu->counters_latched = 0;
      ppu->h_flipflop = 0;
      ppu->v_flipflop = 0;
      return result;
    }
    default: return 0;
  }
}
