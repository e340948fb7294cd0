// snes/coprocessors/superfx_core.cpp
//
// The GSU: its own view of the cartridge bus, the 512-byte instruction cache, the ROM buffer and
// the RAM write buffer, the two pixel caches behind PLOT and RPIX, and the executor with the clock
// cost of every step.
//
// The two buffers are countdowns settled inside every clock step rather than events: a pending
// ROM fetch or RAM write completes when enough clocks have passed, whatever the GSU was doing in
// the meantime, and an instruction that needs the buffer first waits for the rest of its
// countdown. Each step executes the byte fetched in the step before, which is what gives every
// write of R15 its delay slot.
#include "snes/coprocessors/superfx.h"

namespace {

inline uint32_t cost_m(const SuperFx* s) { return s->clsr ? 5 : 6; }
inline uint32_t cost_h(const SuperFx* s) { return s->clsr ? 1 : 2; }

inline bool in_ram_banks(uint32_t address24) {
  const uint32_t bank = address24 >> 16;
  return bank == 0x70 || bank == 0x71;
}

inline uint8_t bus_read(const SuperFx* s, uint32_t a) {
  const uint32_t bank = (a >> 16) & 0xFF;
  if (bank <= 0x3F) {
    if (!s->rom) return 0;
    return s->rom[((bank & 0x3F) * 0x8000 + (a & 0x7FFF)) & s->rom_mask];
  }
  if (bank <= 0x5F) return s->rom ? s->rom[a & s->rom_mask] : 0;
  if (bank == 0x70 || bank == 0x71) return s->ram ? s->ram[a & s->ram_mask] : 0;
  return 0;
}

inline uint8_t& ram_at(SuperFx* s, uint32_t a) { return s->ram[a & s->ram_mask]; }

inline uint32_t ram_bank_address(const SuperFx* s, uint16_t a) {
  return ((0x70u + s->rambr) << 16) | a;
}

inline void wait_rom(SuperFx* s) {
  if (s->rom_countdown) superfx_step_clocks(s, s->rom_countdown);
}
inline void wait_ram(SuperFx* s) {
  if (s->ram_countdown) superfx_step_clocks(s, s->ram_countdown);
}

inline void ram_write_byte(SuperFx* s, uint16_t a, uint8_t d) {
  wait_ram(s);
  s->ram_buffer_address = a;
  s->ram_buffer_data = d;
  s->ram_countdown = cost_m(s);
}

// Word accesses take their high byte at address XOR 1, not address + 1.
inline void ram_write_word(SuperFx* s, uint16_t a, uint16_t v) {
  s->last_ram_address = a;
  ram_write_byte(s, a, v & 0xFF);
  ram_write_byte(s, a ^ 1, v >> 8);
}
inline uint16_t ram_read_word(SuperFx* s, uint16_t a) {
  s->last_ram_address = a;
  const uint8_t lo = superfx_read_ram_buffer(s, a);
  return static_cast<uint16_t>(lo | superfx_read_ram_buffer(s, a ^ 1) << 8);
}

inline void set_reg(SuperFx* s, int n, uint16_t v) {
  s->r[n].value = v;
  s->r[n].modified = 1;
}

inline void set_sz(SuperFx* s, uint16_t v) {
  s->sfr &= ~(kSfrS | kSfrZ);
  if (v & 0x8000) s->sfr |= kSfrS;
  if (v == 0) s->sfr |= kSfrZ;
}

inline void set_flag(SuperFx* s, uint16_t flag, bool on) {
  if (on)
    s->sfr |= flag;
  else
    s->sfr &= ~flag;
}

inline void prefix_reset(SuperFx* s) {
  s->sfr &= ~(kSfrAlt1 | kSfrAlt2 | kSfrB);
  s->src_reg = s->dst_reg = 0;
}

inline uint8_t fetch_immediate(SuperFx* s) {
  const uint8_t v = s->prefetch;
  s->r[15].value++;
  s->current_address = static_cast<uint32_t>(s->pbr) << 16 | s->r[15].value;
  s->prefetch = superfx_read_opcode(s, s->r[15].value);
  s->r[15].modified = 0;
  return v;
}

inline void apply_colour(SuperFx* s, uint8_t v) {
  if (s->por & 0x04)
    s->colr = static_cast<uint8_t>((s->colr & 0xF0) | (v >> 4));
  else if (s->por & 0x08)
    s->colr = static_cast<uint8_t>((s->colr & 0xF0) | (v & 0x0F));
  else
    s->colr = v;
}

inline int plane_count(uint8_t scmr) {
  static const int kPlanes[4] = {2, 4, 4, 8};
  return kPlanes[scmr & 3];
}

void plot(SuperFx* s) {
  const uint16_t x16 = s->r[1].value;
  const uint8_t x = x16 & 0xFF, y = s->r[2].value & 0xFF;
  const int mode = s->scmr & 3;
  bool skip = false;
  if (!(s->por & 0x01)) {
    if (mode != 3)
      skip = (s->colr & 0x0F) == 0;
    else
      skip = (s->por & 0x08) ? (s->colr & 0x0F) == 0 : s->colr == 0;
  }
  if (!skip) {
    uint8_t colour = s->colr;
    if ((s->por & 0x02) && mode != 3) {
      if ((x ^ y) & 1) colour = colour >> 4;
      colour &= 0x0F;
    }
    const uint16_t position = static_cast<uint16_t>((y << 5) + (x >> 3));
    const int bit = 7 - (x & 7);
    SuperFxPixelCache* primary = &s->pixel_cache[0];
    SuperFxPixelCache* secondary = &s->pixel_cache[1];
    if (position == primary->offset) {
      primary->colour[bit] = colour;
      primary->pending |= static_cast<uint8_t>(1u << bit);
      if (primary->pending == 0xFF) {
        if (secondary->pending) superfx_flush_pixel(s, secondary);
        *secondary = *primary;
        primary->pending = 0;
      }
    } else {
      if (secondary->pending) superfx_flush_pixel(s, secondary);
      *secondary = *primary;
      primary->offset = position;
      primary->colour[bit] = colour;
      primary->pending = static_cast<uint8_t>(1u << bit);
    }
  }
  s->r[1].value = static_cast<uint16_t>(x16 + 1);
  s->r[1].modified = 1;
}

void rpix(SuperFx* s, int rd) {
  if (s->pixel_cache[1].pending) superfx_flush_pixel(s, &s->pixel_cache[1]);
  if (s->pixel_cache[0].pending) superfx_flush_pixel(s, &s->pixel_cache[0]);
  const uint8_t x = s->r[1].value & 0xFF, y = s->r[2].value & 0xFF;
  const uint32_t base = superfx_pixel_address(s->scbr, s->scmr, s->por, x, y);
  const int planes = plane_count(s->scmr);
  uint16_t result = 0;
  for (int p = 0; p < planes; p++) {
    superfx_step_clocks(s, cost_m(s));
    const uint32_t a = base + (p >> 1) * 16 + (p & 1);
    const uint8_t byte = in_ram_banks(a) ? bus_read(s, a) : 0;
    result |= static_cast<uint16_t>(((byte >> (7 - (x & 7))) & 1) << p);
  }
  set_reg(s, rd, result);
  s->sfr &= ~kSfrS;
  set_flag(s, kSfrZ, result == 0);
}

void stop(SuperFx* s);

}  // namespace

// The job log's stop time lives with the interface (superfx.cpp).
void superfx_job_stopped(SuperFx* sfx);

void superfx_step_clocks(SuperFx* s, uint32_t n) {
  if (s->rom_countdown) {
    s->rom_countdown -= n < s->rom_countdown ? n : s->rom_countdown;
    if (!s->rom_countdown) {
      s->sfr &= ~kSfrR;
      s->rom_data = bus_read(s, static_cast<uint32_t>(s->rombr) << 16 | s->r[14].value);
    }
  }
  if (s->ram_countdown) {
    s->ram_countdown -= n < s->ram_countdown ? n : s->ram_countdown;
    if (!s->ram_countdown && s->ram) ram_at(s, ram_bank_address(s, s->ram_buffer_address)) = s->ram_buffer_data;
  }
  s->owed_clocks -= n;
}

uint8_t superfx_read_opcode(SuperFx* s, uint16_t pc) {
  const uint16_t offset = static_cast<uint16_t>(pc - s->cbr);
  if (offset < 512) {
    const int line = offset >> 4;
    if (s->cache_valid[line]) {
      superfx_step_clocks(s, cost_h(s));
    } else {
      const uint32_t m = cost_m(s);
      const uint16_t from = static_cast<uint16_t>((s->cbr + (offset & 0xFFF0)) & 0xFFF0);
      for (int k = 0; k < 16; k++) {
        superfx_step_clocks(s, m);
        s->cache[(offset & 0x1F0) + k] = bus_read(s, static_cast<uint32_t>(s->pbr) << 16 | static_cast<uint16_t>(from + k));
      }
      s->cache_valid[line] = 1;
    }
    return s->cache[offset];
  }
  if (s->pbr < 0x60)
    wait_rom(s);
  else
    wait_ram(s);
  superfx_step_clocks(s, cost_m(s));
  return bus_read(s, static_cast<uint32_t>(s->pbr) << 16 | pc);
}

uint8_t superfx_read_ram_buffer(SuperFx* s, uint16_t a) {
  wait_ram(s);
  return s->ram ? ram_at(s, ram_bank_address(s, a)) : 0;
}

uint32_t superfx_pixel_address(uint8_t scbr, uint8_t scmr, uint8_t por, uint8_t x, uint8_t y) {
  const uint32_t planes = static_cast<uint32_t>(plane_count(scmr));
  const int h = ((scmr >> 5) & 1) * 2 + ((scmr >> 2) & 1);
  uint32_t cn;
  if (h == 3 || (por & 0x10))
    cn = ((y & 0x80u) << 2) + ((x & 0x80u) << 1) + ((y & 0x78u) << 1) + ((x & 0x78u) >> 3);
  else if (h == 0)
    cn = (x >> 3) * 16u + (y >> 3);
  else if (h == 1)
    cn = (x >> 3) * 20u + (y >> 3);
  else
    cn = (x >> 3) * 24u + (y >> 3);
  return 0x700000u + scbr * 1024u + cn * planes * 8u + (y & 7u) * 2u;
}

void superfx_flush_pixel(SuperFx* s, SuperFxPixelCache* c) {
  if (!c->pending) return;
  const uint8_t x = static_cast<uint8_t>(c->offset << 3), y = static_cast<uint8_t>(c->offset >> 5);
  const uint32_t base = superfx_pixel_address(s->scbr, s->scmr, s->por, x, y);
  const int planes = plane_count(s->scmr);
  const uint32_t m = cost_m(s);
  for (int p = 0; p < planes; p++) {
    const uint32_t a = base + (p >> 1) * 16 + (p & 1);
    uint8_t data = 0;
    for (int k = 0; k < 8; k++) data |= static_cast<uint8_t>(((c->colour[k] >> p) & 1) << k);
    if (c->pending != 0xFF) {
      superfx_step_clocks(s, m);
      const uint8_t old = in_ram_banks(a) ? bus_read(s, a) : 0;
      data = static_cast<uint8_t>((data & c->pending) | (old & ~c->pending));
    }
    superfx_step_clocks(s, m);
    if (in_ram_banks(a) && s->ram) ram_at(s, a) = data;
  }
  c->pending = 0;
}

uint8_t superfx_peek_pixel(const SuperFx* s, const uint8_t* ram, uint8_t x, uint8_t y) {
  const uint32_t base = superfx_pixel_address(s->scbr, s->scmr, s->por, x, y);
  const int planes = plane_count(s->scmr);
  uint8_t result = 0;
  for (int p = 0; p < planes; p++) {
    const uint32_t a = base + (p >> 1) * 16 + (p & 1);
    const uint8_t byte = in_ram_banks(a) && ram ? ram[a & s->ram_mask] : 0;
    result |= static_cast<uint8_t>(((byte >> (7 - (x & 7))) & 1) << p);
  }
  return result;
}

namespace {

void stop(SuperFx* s) {
  if (s->presentation && s->presentation->accepted) {
    s->presentation->accepted = 0;
    s->presentation->finished = 1;
  }
  if (s->capture_armed) {
    s->capture_armed = 0;
    if (s->enhancement_mode == 1) s->render_pending = 1;
  }
  if (!(s->cfgr & 0x80)) {
    s->sfr |= kSfrIrq;
    s->irq_line = 1;
  }
  superfx_job_stopped(s);
  s->prefetch = 0x01;
  s->current_address = 0xFFFFFFFFu;
  s->sfr &= ~(kSfrG | kSfrAlt1 | kSfrAlt2 | kSfrB);
  s->src_reg = s->dst_reg = 0;
}

inline bool branch_taken(const SuperFx* s, uint8_t op) {
  const uint16_t f = s->sfr;
  const bool sgn = f & kSfrS, ov = f & kSfrOv, z = f & kSfrZ, cy = f & kSfrCy;
  switch (op) {
    case 0x05: return true;
    case 0x06: return sgn == ov;
    case 0x07: return sgn != ov;
    case 0x08: return !z;
    case 0x09: return z;
    case 0x0A: return !sgn;
    case 0x0B: return sgn;
    case 0x0C: return !cy;
    case 0x0D: return cy;
    case 0x0E: return !ov;
    default: return ov;
  }
}

}  // namespace

void superfx_instruction(SuperFx* s, uint8_t op) {
  const int alt = (s->sfr >> 8) & 3;
  const int n = op & 0x0F;
  const int rs = s->src_reg, rd = s->dst_reg;
  const uint16_t vs = s->r[rs].value;
  const bool with_b = s->sfr & kSfrB;
  switch (op >> 4) {
    case 0x0:
      switch (op) {
        case 0x00:
          stop(s);
          return;
        case 0x01:
          break;
        case 0x02:
          if (s->cbr != (s->r[15].value & 0xFFF0)) {
            s->cbr = s->r[15].value & 0xFFF0;
            for (uint8_t& v : s->cache_valid) v = 0;
          }
          break;
        case 0x03: {
          const uint16_t v = vs >> 1;
          set_flag(s, kSfrCy, vs & 1);
          set_reg(s, rd, v);
          set_sz(s, v);
          break;
        }
        case 0x04: {
          const uint16_t v = static_cast<uint16_t>(vs << 1 | ((s->sfr & kSfrCy) ? 1 : 0));
          set_flag(s, kSfrCy, vs & 0x8000);
          set_reg(s, rd, v);
          set_sz(s, v);
          break;
        }
        default: {
          const int8_t disp = static_cast<int8_t>(fetch_immediate(s));
          if (branch_taken(s, op)) {
            s->r[15].value = static_cast<uint16_t>(s->r[15].value + disp);
            s->r[15].modified = 1;
          }
          return;  // branches keep the prefix state
        }
      }
      break;
    case 0x1:
      if (!with_b) {
        s->dst_reg = static_cast<uint8_t>(n);
        return;
      }
      set_reg(s, n, vs);  // MOVE
      break;
    case 0x2:
      s->sfr |= kSfrB;
      s->src_reg = s->dst_reg = static_cast<uint8_t>(n);
      return;
    case 0x3:
      if (n <= 0x0B) {
        const uint16_t a = s->r[n].value;
        if (alt & 1) {
          s->last_ram_address = a;
          ram_write_byte(s, a, vs & 0xFF);
        } else {
          ram_write_word(s, a, vs);
        }
      } else if (op == 0x3C) {
        const uint16_t v = static_cast<uint16_t>(s->r[12].value - 1);
        set_reg(s, 12, v);
        set_sz(s, v);
        if (v != 0) set_reg(s, 15, s->r[13].value);
      } else {
        if (op == 0x3D) s->sfr |= kSfrAlt1;
        if (op == 0x3E) s->sfr |= kSfrAlt2;
        if (op == 0x3F) s->sfr |= kSfrAlt1 | kSfrAlt2;
        s->sfr &= ~kSfrB;
        return;
      }
      break;
    case 0x4:
      if (n <= 0x0B) {
        const uint16_t a = s->r[n].value;
        if (alt & 1) {
          s->last_ram_address = a;
          set_reg(s, rd, superfx_read_ram_buffer(s, a));
        } else {
          set_reg(s, rd, ram_read_word(s, a));
        }
      } else if (op == 0x4C) {
        const bool wide = s->plot_redirect && s->enhancement_mode == 1;
        if (alt & 1) {
          if (wide)
            superfx_wide_rpix(s);
          else
            rpix(s, rd);
        } else {
          if (wide)
            superfx_wide_plot(s);
          else
            plot(s);
        }
      } else if (op == 0x4D) {
        const uint16_t v = static_cast<uint16_t>(vs << 8 | vs >> 8);
        set_reg(s, rd, v);
        set_sz(s, v);
      } else if (op == 0x4E) {
        if (alt & 1)
          s->por = vs & 0x1F;
        else
          apply_colour(s, vs & 0xFF);
      } else {
        const uint16_t v = static_cast<uint16_t>(~vs);
        set_reg(s, rd, v);
        set_sz(s, v);
      }
      break;
    case 0x5: {
      const uint16_t operand = (alt & 2) ? static_cast<uint16_t>(n) : s->r[n].value;
      const uint32_t carry = ((alt & 1) && (s->sfr & kSfrCy)) ? 1 : 0;
      const uint32_t result = vs + operand + carry;
      const uint16_t v = static_cast<uint16_t>(result);
      set_flag(s, kSfrOv, (~(vs ^ operand) & (operand ^ result)) & 0x8000);
      set_flag(s, kSfrCy, result > 0xFFFF);
      set_sz(s, v);
      set_reg(s, rd, v);
      break;
    }
    case 0x6: {
      const bool cmp = alt == 3;
      const uint16_t operand = (alt == 2) ? static_cast<uint16_t>(n) : s->r[n].value;
      const int32_t borrow = (alt == 1 && !(s->sfr & kSfrCy)) ? 1 : 0;
      const int32_t result = static_cast<int32_t>(vs) - static_cast<int32_t>(operand) - borrow;
      const uint16_t v = static_cast<uint16_t>(result);
      set_flag(s, kSfrOv, ((vs ^ operand) & (vs ^ v)) & 0x8000);
      set_flag(s, kSfrCy, result >= 0);
      set_sz(s, v);
      if (!cmp) set_reg(s, rd, v);
      break;
    }
    case 0x7: {
      if (op == 0x70) {
        const uint16_t v = static_cast<uint16_t>((s->r[7].value & 0xFF00) | (s->r[8].value >> 8));
        set_reg(s, rd, v);
        set_flag(s, kSfrS, v & 0x8080);
        set_flag(s, kSfrOv, v & 0xC0C0);
        set_flag(s, kSfrCy, v & 0xE0E0);
        set_flag(s, kSfrZ, v & 0xF0F0);
        break;
      }
      const uint16_t operand = (alt & 2) ? static_cast<uint16_t>(n) : s->r[n].value;
      const uint16_t v = (alt & 1) ? static_cast<uint16_t>(vs & ~operand) : static_cast<uint16_t>(vs & operand);
      set_reg(s, rd, v);
      set_sz(s, v);
      break;
    }
    case 0x8: {
      const uint16_t operand = (alt & 2) ? static_cast<uint16_t>(n) : s->r[n].value;
      uint16_t v;
      if (alt & 1)
        v = static_cast<uint16_t>((vs & 0xFF) * (operand & 0xFF));
      else
        v = static_cast<uint16_t>(static_cast<int8_t>(vs & 0xFF) * static_cast<int8_t>(operand & 0xFF));
      set_reg(s, rd, v);
      set_sz(s, v);
      if (!(s->cfgr & 0x20)) superfx_step_clocks(s, cost_h(s));
      break;
    }
    case 0x9:
      if (op == 0x90) {
        ram_write_word(s, s->last_ram_address, vs);
      } else if (op <= 0x94) {
        set_reg(s, 11, static_cast<uint16_t>(s->r[15].value + n));
      } else if (op == 0x95) {
        const uint16_t v = static_cast<uint16_t>(static_cast<int8_t>(vs & 0xFF));
        set_reg(s, rd, v);
        set_sz(s, v);
      } else if (op == 0x96) {
        uint16_t v = static_cast<uint16_t>((vs >> 1) | (vs & 0x8000));
        if ((alt & 1) && vs == 0xFFFF) v = 0;
        set_flag(s, kSfrCy, vs & 1);
        set_reg(s, rd, v);
        set_sz(s, v);
      } else if (op == 0x97) {
        const uint16_t v = static_cast<uint16_t>(((s->sfr & kSfrCy) ? 0x8000 : 0) | vs >> 1);
        set_flag(s, kSfrCy, vs & 1);
        set_reg(s, rd, v);
        set_sz(s, v);
      } else if (op <= 0x9D) {
        if (alt & 1) {
          s->pbr = s->r[n].value & 0x7F;
          set_reg(s, 15, vs);
          s->cbr = vs & 0xFFF0;
          for (uint8_t& v : s->cache_valid) v = 0;
        } else {
          set_reg(s, 15, s->r[n].value);
        }
      } else if (op == 0x9E) {
        const uint16_t v = vs & 0xFF;
        set_reg(s, rd, v);
        set_flag(s, kSfrS, v & 0x80);
        set_flag(s, kSfrZ, v == 0);
      } else {
        const int32_t p = static_cast<int32_t>(static_cast<int16_t>(vs)) * static_cast<int16_t>(s->r[6].value);
        const uint32_t up = static_cast<uint32_t>(p);
        if (alt & 1) set_reg(s, 4, static_cast<uint16_t>(up & 0xFFFF));
        set_reg(s, rd, static_cast<uint16_t>(up >> 16));
        set_flag(s, kSfrS, up & 0x80000000u);
        set_flag(s, kSfrZ, (up >> 16) == 0);
        set_flag(s, kSfrCy, up & 0x8000);
        superfx_step_clocks(s, ((s->cfgr & 0x20) ? 3 : 7) * cost_h(s));
      }
      break;
    case 0xA: {
      const uint8_t imm = fetch_immediate(s);
      if (alt == 0) {
        set_reg(s, n, static_cast<uint16_t>(static_cast<int8_t>(imm)));
      } else if (alt == 2) {
        ram_write_word(s, static_cast<uint16_t>(imm << 1), s->r[n].value);
      } else {
        set_reg(s, n, ram_read_word(s, static_cast<uint16_t>(imm << 1)));
      }
      break;
    }
    case 0xB:
      if (!with_b) {
        s->src_reg = static_cast<uint8_t>(n);
        return;
      } else {
        const uint16_t v = s->r[n].value;  // MOVES
        set_reg(s, rd, v);
        set_flag(s, kSfrOv, v & 0x80);
        set_sz(s, v);
      }
      break;
    case 0xC:
      if (op == 0xC0) {
        const uint16_t v = vs >> 8;
        set_reg(s, rd, v);
        set_flag(s, kSfrS, v & 0x80);
        set_flag(s, kSfrZ, v == 0);
      } else {
        const uint16_t operand = (alt & 2) ? static_cast<uint16_t>(n) : s->r[n].value;
        const uint16_t v = (alt & 1) ? static_cast<uint16_t>(vs ^ operand) : static_cast<uint16_t>(vs | operand);
        set_reg(s, rd, v);
        set_sz(s, v);
      }
      break;
    case 0xD:
      if (op != 0xDF) {
        const uint16_t v = static_cast<uint16_t>(s->r[n].value + 1);
        set_reg(s, n, v);
        set_sz(s, v);
      } else if (alt == 2) {
        wait_ram(s);
        s->rambr = vs & 1;
      } else if (alt == 3) {
        wait_rom(s);
        s->rombr = vs & 0x7F;
      } else {
        wait_rom(s);
        apply_colour(s, s->rom_data);
      }
      break;
    case 0xE:
      if (op != 0xEF) {
        const uint16_t v = static_cast<uint16_t>(s->r[n].value - 1);
        set_reg(s, n, v);
        set_sz(s, v);
      } else {
        wait_rom(s);
        const uint8_t d = s->rom_data;
        uint16_t v;
        if (alt == 0)
          v = d;
        else if (alt == 1)
          v = static_cast<uint16_t>(d << 8 | (vs & 0xFF));
        else if (alt == 2)
          v = static_cast<uint16_t>((vs & 0xFF00) | d);
        else
          v = static_cast<uint16_t>(static_cast<int8_t>(d));
        set_reg(s, rd, v);
      }
      break;
    default: {  // 0xF
      const uint8_t lo = fetch_immediate(s);
      const uint8_t hi = fetch_immediate(s);
      const uint16_t word = static_cast<uint16_t>(lo | hi << 8);
      if (alt == 0)
        set_reg(s, n, word);
      else if (alt == 2)
        ram_write_word(s, word, s->r[n].value);
      else
        set_reg(s, n, ram_read_word(s, word));
      break;
    }
  }
  prefix_reset(s);
}

void superfx_run_one(SuperFx* s) {
  if (!(s->sfr & kSfrG)) {
    superfx_step_clocks(s, 6);
    return;
  }
  if (s->hook_count && s->current_address != 0xFFFFFFFFu && superfx_enh_hook_check(s)) return;
  const uint8_t op = s->prefetch;
  s->current_address = static_cast<uint32_t>(s->pbr) << 16 | s->r[15].value;
  s->prefetch = superfx_read_opcode(s, s->r[15].value);
  s->r[15].modified = 0;
  superfx_instruction(s, op);
  if (s->r[14].modified) {
    s->r[14].modified = 0;
    s->sfr |= kSfrR;
    s->rom_countdown = cost_m(s);
  }
  if (s->r[15].modified)
    s->r[15].modified = 0;
  else
    s->r[15].value++;
}
