// snes/coprocessors/cx4.cpp
//
// The HG51B core: its clock, its bus with wait states, the two-page instruction cache, DMA, the
// suspend and lock states and the instruction set.
//
// The chip runs at 20 MHz against the console's 21,477,272 Hz master clock; `cx4_sync` converts
// the elapsed master time with a carried remainder into cycles owed and runs until they are paid.
// Everything the chip does charges its cycles through `charge`, which is also where an in-flight
// register-bus transfer counts down and completes, so a transfer finishes at the same cycle however
// the time was spent (instructions, cache fills, DMA, a wait). A DMA or a cache fill happens whole
// in one step and may leave the chip in debt, repaid by later syncs. A halted chip with nothing
// pending banks no time: a start after a long pause runs at once, without a burst of catch-up.
#include "snes/coprocessors/cx4.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;
constexpr uint64_t kMasterHz = 21477272;
constexpr uint64_t kCx4Hz = 20000000;
constexpr uint8_t kShifts[4] = {0, 1, 8, 16};

bool s_guard_warned;

inline uint32_t sext24(uint32_t x) { return (x & 0x800000) ? (x | 0xFF000000u) : (x & kMask24); }

inline bool in_rom(uint32_t a) { return (a & 0x408000) == 0x008000 || (a & 0xC00000) == 0xC00000; }
inline bool in_sram(uint32_t a) { return (a & 0xF88000) == 0x700000; }
inline bool in_ram_or_io(uint32_t a) { return (a & 0x40E000) == 0x006000; }
inline bool io_bits(uint32_t a) { return (a & 0x0C00) == 0x0C00; }

// Offsets above 0xBFF in the RAM-register loads and stores fold down by 0x400.
inline uint32_t fold_ram(uint32_t offset) {
  offset &= 0xFFF;
  return offset >= 0xC00 ? offset - 0x400 : offset;
}

void complete_bus(Cx4* c) {
  c->bus_enable = 0;
  c->bus_pending = 0;
  // Finished: a later transfer of the other direction must not repeat this one.
  const bool reading = c->bus_reading, writing = c->bus_writing;
  c->bus_reading = c->bus_writing = 0;
  if (reading) c->mdr = cx4_bus_read(c, c->bus_address);
  if (writing) cx4_bus_write(c, c->bus_address, static_cast<uint8_t>(c->mdr));
}

inline void charge(Cx4* c, int64_t n) {
  c->owed -= n;
  if (c->bus_enable) {
    if (static_cast<int64_t>(c->bus_pending) <= n)
      complete_bus(c);
    else
      c->bus_pending = static_cast<uint8_t>(c->bus_pending - n);
  }
}

void halt_chip(Cx4* c) {
  c->halt = 1;
  if (!c->irq_disable) {
    c->i = 1;
    c->irq_line = 1;
  }
}

inline uint32_t program_address(const Cx4* c) { return (c->pb * 512u + c->cache_base) & kMask24; }

void load_page(Cx4* c, int page, uint32_t address) {
  c->cache_tag[page] = address;
  for (int w = 0; w < 256; w++) {
    const uint32_t lo_at = (address + w * 2) & kMask24, hi_at = (address + w * 2 + 1) & kMask24;
    charge(c, cx4_wait(c, lo_at));
    const uint8_t lo = cx4_bus_read(c, lo_at);
    charge(c, cx4_wait(c, hi_at));
    const uint8_t hi = cx4_bus_read(c, hi_at);
    c->cache[page][w] = static_cast<uint16_t>(lo | hi << 8);
  }
}

// Past the last word of page 0 the program goes on in page 1, loaded from the page register;
// past page 1 it stops.
void cross_page(Cx4* c) {
  if (c->cache_page == 1 || c->cache_lock[1]) {
    halt_chip(c);
    return;
  }
  c->cache_page = 1;
  c->pb = c->p;
  const uint32_t address = program_address(c);
  if (c->cache_tag[1] == address) return;
  if (c->cache_tag[0] == address) {
    c->cache_page = 0;
    return;
  }
  load_page(c, 1, address);
}

inline void advance_pc(Cx4* c) {
  c->pc = static_cast<uint8_t>(c->pc + 1);
  if (c->pc == 0) cross_page(c);
}

inline void set_nz(Cx4* c, uint32_t r) {
  c->n = (r >> 23) & 1;
  c->z = (r & kMask24) == 0;
}

inline uint32_t add24(Cx4* c, uint32_t x, uint32_t y) {
  const uint32_t sum = x + y, r = sum & kMask24;
  c->c = sum > kMask24;
  c->v = ((~(x ^ y) & (r ^ y)) >> 23) & 1;
  set_nz(c, r);
  return r;
}

// The chip's own sign rule, the same shape as the addition's, not a two's-complement one.
inline uint32_t sub24(Cx4* c, uint32_t x, uint32_t y) {
  const uint32_t r = (x - y) & kMask24;
  c->c = x >= y;
  c->v = ((~(x ^ y) & (x ^ r)) >> 23) & 1;
  set_nz(c, r);
  return r;
}

inline void jump(Cx4* c, uint8_t target, bool far) {
  if (far) c->pb = c->p;
  c->pc = target;
}

void run_dma(Cx4* c) {
  for (uint32_t i = 0; i < c->dma_length; i++) {
    const uint32_t s = (c->dma_source + i) & kMask24, t = (c->dma_target + i) & kMask24;
    if ((in_rom(s) && in_rom(t)) || (in_sram(s) && in_sram(t))) {
      c->lock = 1;  // DMA enable stays set until $7F53
      return;
    }
    charge(c, cx4_wait(c, s));
    const uint8_t byte = cx4_bus_read(c, s);
    charge(c, cx4_wait(c, t));
    cx4_bus_write(c, t, byte);
  }
  c->dma_enable = 0;
}

inline bool idle(const Cx4* c) {
  return c->halt && !c->cache_enable && !c->dma_enable && !c->bus_enable && !c->lock && !c->suspend_enable;
}

inline bool flag_of(const Cx4* c, int which) {  // 0 Z, 1 C, 2 N, 3 V
  switch (which) {
    case 0: return c->z;
    case 1: return c->c;
    case 2: return c->n;
    default: return c->v;
  }
}

void execute(Cx4* c, uint16_t op) {
  const uint8_t code = op >> 8, imm = op & 0xFF;
  const uint8_t reg = op & 0x7F;
  const bool far = (op >> 9) & 1;
  const uint32_t shifted = (c->a << kShifts[code & 3]) & kMask24;
  switch (op >> 10) {
    case 0x02:  // 08-0B jump
      jump(c, imm, far);
      charge(c, 2);
      return;
    case 0x03: case 0x04: case 0x05: case 0x06:  // 0C-1B jump if Z, C, N, V
      if (flag_of(c, (op >> 10) - 3)) {
        jump(c, imm, far);
        charge(c, 2);
      }
      return;
    case 0x07:  // 1C-1F wait for the bus
      if (c->bus_enable) charge(c, c->bus_pending);
      return;
    case 0x09: {  // 24-27 skip
      bool flag;
      switch (code) {
        case 0x24: flag = c->v; break;
        case 0x25: flag = c->c; break;
        case 0x26: flag = c->z; break;
        default: flag = c->n; break;
      }
      if (flag == (op & 1)) {
        insn_skip(c);
        charge(c, 1);
      }
      return;
    }
    case 0x0A:  // 28-2B call
      insn_jsr(c, imm, far);
      charge(c, 2);
      return;
    case 0x0B: case 0x0C: case 0x0D: case 0x0E:  // 2C-3B call if Z, C, N, V
      if (flag_of(c, (op >> 10) - 0x0B)) {
        insn_jsr(c, imm, far);
        charge(c, 2);
      }
      return;
    case 0x0F: {  // 3C-3F return
      const uint32_t top = c->stack[0];
      c->pc = top & 0xFF;
      c->pb = (top >> 8) & 0x7FFF;
      for (int k = 0; k < 7; k++) c->stack[k] = c->stack[k + 1];
      c->stack[7] = 0;
      charge(c, 2);
      return;
    }
    case 0x10:  // 40-43
      c->mar = (c->mar + 1) & kMask24;
      return;
    case 0x12: case 0x13:  // 48-4B / 4C-4F compare reg or imm - A<<s
      (void)sub24(c, (code & 4) ? imm : cx4_read_register(c, reg), shifted);
      return;
    case 0x14: case 0x15:  // 50-53 / 54-57 compare A<<s - reg or imm
      (void)sub24(c, shifted, (code & 4) ? imm : cx4_read_register(c, reg));
      return;
    case 0x16:  // 58-5B sign extension
      if (code == 0x59) {
        c->a = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c->a))) & kMask24;
        set_nz(c, c->a);
      } else if (code == 0x5A) {
        c->a = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(c->a))) & kMask24;
        set_nz(c, c->a);
      }
      return;
    case 0x18:  // 60-63 loads from a register
      switch (code) {
        case 0x60: c->a = cx4_read_register(c, reg); break;
        case 0x61: c->mdr = cx4_read_register(c, reg); break;
        case 0x62: c->mar = cx4_read_register(c, reg); break;
        default: c->p = c->gpr[op & 0xF] & 0x7FFF; break;
      }
      return;
    case 0x19:  // 64-67 immediate loads
      switch (code) {
        case 0x64: c->a = imm; break;
        case 0x65: c->mdr = imm; break;
        case 0x66: c->mar = imm; break;
        default: c->p = imm; break;
      }
      return;
    case 0x1A:  // 68-6A RAM register byte from RAM[A]
      if (code != 0x6B) {
        const int lane = (code - 0x68) * 8;
        c->ram_reg = (c->ram_reg & ~(0xFFu << lane)) | uint32_t(c->ram[fold_ram(c->a)]) << lane;
      }
      return;
    case 0x1B:  // 6C-6E RAM register byte from RAM[imm + DPR]
      if (code != 0x6F) {
        const int lane = (code - 0x6C) * 8;
        c->ram_reg = (c->ram_reg & ~(0xFFu << lane)) | uint32_t(c->ram[fold_ram(imm + c->dpr)]) << lane;
      }
      return;
    case 0x1C:  // 70-73
      insn_rdrom(c, c->a & 0x3FF);
      return;
    case 0x1D:  // 74-77
      insn_rdrom(c, op & 0x3FF);
      return;
    case 0x1F:  // 7C-7F page register halves
      if (code == 0x7C)
        c->p = static_cast<uint16_t>((c->p & 0x7F00) | imm);
      else if (code == 0x7D)
        c->p = static_cast<uint16_t>((c->p & 0x00FF) | (op & 0x7F) << 8);
      return;
    case 0x20: case 0x21:  // 80-87 add
      c->a = add24(c, (code & 4) ? imm : cx4_read_register(c, reg), shifted);
      return;
    case 0x22: case 0x23:  // 88-8F reg or imm - A<<s
      c->a = sub24(c, (code & 4) ? imm : cx4_read_register(c, reg), shifted);
      return;
    case 0x24: case 0x25:  // 90-97 A<<s - reg or imm
      c->a = sub24(c, shifted, (code & 4) ? imm : cx4_read_register(c, reg));
      return;
    case 0x26: case 0x27: {  // 98-9F multiply, 48-bit product
      const int64_t x = static_cast<int32_t>(sext24(c->a));
      const int64_t y = (code & 4) ? int64_t(imm) : int64_t(static_cast<int32_t>(sext24(cx4_read_register(c, reg))));
      c->mul = static_cast<uint64_t>(x * y) & 0xFFFFFFFFFFFFull;
      return;
    }
    case 0x28: case 0x29:  // A0-A7 XNOR
      c->a = ~(shifted ^ ((code & 4) ? imm : cx4_read_register(c, reg))) & kMask24;
      set_nz(c, c->a);
      return;
    case 0x2A: case 0x2B:  // A8-AF XOR
      c->a = (shifted ^ ((code & 4) ? imm : cx4_read_register(c, reg))) & kMask24;
      set_nz(c, c->a);
      return;
    case 0x2C: case 0x2D:  // B0-B7 AND
      c->a = (shifted & ((code & 4) ? imm : cx4_read_register(c, reg))) & kMask24;
      set_nz(c, c->a);
      if (code & 4) c->n = 0;
      return;
    case 0x2E: case 0x2F:  // B8-BF OR
      c->a = (shifted | ((code & 4) ? imm : cx4_read_register(c, reg))) & kMask24;
      set_nz(c, c->a);
      return;
    case 0x30: case 0x31: {  // C0-C7 logical shift right
      uint32_t n = ((code & 4) ? imm : cx4_read_register(c, reg)) & 0x1F;
      if (n >= 25) n = 0;
      c->a = (c->a & kMask24) >> n;
      set_nz(c, c->a);
      return;
    }
    case 0x32: case 0x33: {  // C8-CF arithmetic shift right
      const uint32_t n = ((code & 4) ? imm : cx4_read_register(c, reg)) & 0x1F;
      if (n <= 24) c->a = static_cast<uint32_t>(static_cast<int32_t>(sext24(c->a)) >> n) & kMask24;
      set_nz(c, c->a);
      return;
    }
    case 0x34: case 0x35: {  // D0-D7 rotate right within 24 bits
      const uint32_t n = ((code & 4) ? imm : cx4_read_register(c, reg)) & 0x1F;
      if (n != 0 && n < 24) c->a = ((c->a >> n) | (c->a << (24 - n))) & kMask24;
      set_nz(c, c->a);
      return;
    }
    case 0x36: case 0x37: {  // D8-DF shift left
      uint32_t n = ((code & 4) ? imm : cx4_read_register(c, reg)) & 0x1F;
      if (n > 24) n = 0;
      c->a = static_cast<uint32_t>((uint64_t(c->a) << n) & kMask24);
      set_nz(c, c->a);
      return;
    }
    case 0x38:  // E0-E3 register stores
      if (code == 0xE0)
        cx4_write_register(c, reg, c->a);
      else if (code == 0xE1)
        cx4_write_register(c, reg, c->mdr);
      return;
    case 0x3A:  // E8-EA RAM[A] = RAM register byte
      if (code != 0xEB) c->ram[fold_ram(c->a)] = static_cast<uint8_t>(c->ram_reg >> ((code - 0xE8) * 8));
      return;
    case 0x3B:  // EC-EE RAM[imm + DPR] = RAM register byte
      if (code != 0xEF) c->ram[fold_ram(imm + c->dpr)] = static_cast<uint8_t>(c->ram_reg >> ((code - 0xEC) * 8));
      return;
    case 0x3C: {  // F0-F3 swap
      const uint32_t t = c->a;
      c->a = c->gpr[op & 0xF];
      c->gpr[op & 0xF] = t;
      return;
    }
    case 0x3E:  // F8-FB clear
      c->a = c->p = 0;
      c->ram_reg = c->dpr = 0;
      return;
    case 0x3F:  // FC-FF
      halt_chip(c);
      return;
    default:
      return;  // no operation beyond the fetch
  }
}

// One instruction: the program page first, then fetch, advance and execute.
void instruction(Cx4* c) {
  if (program_address(c) != c->cache_tag[c->cache_page] && !cx4_cache(c)) {
    halt_chip(c);
    return;
  }
  const uint16_t op = c->cache[c->cache_page][c->pc];
  advance_pc(c);
  charge(c, 1);
  c->instructions++;
  execute(c, op);
}

void clear_state(Cx4* c) {
  memset(c->cache, 0, sizeof(c->cache));
  memset(c->ram, 0, sizeof(c->ram));
  // The register file and the I/O state: everything from PB to the bus address, and the stack.
  memset(reinterpret_cast<uint8_t*>(c) + offsetof(Cx4, pb), 0, offsetof(Cx4, rom_image) - offsetof(Cx4, pb));
  c->irq_line = 0;
  c->owed = 0;
  c->remainder = 0;
  c->last_master_time = 0;
  c->halt = 1;
  c->rom_flag = 1;
  c->rom_wait = c->ram_wait = 3;
}

}  // namespace

Cx4* cx4_create(const uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size) {
  Cx4* c = static_cast<Cx4*>(calloc(1, sizeof(Cx4)));
  if (!c) return nullptr;
  c->rom_image = rom;
  c->rom_size = rom ? rom_size : 0;
  c->sram = sram;
  c->sram_size = sram ? sram_size : 0;
  clear_state(c);
  return c;
}

void cx4_destroy(Cx4* cx4) { free(cx4); }

void cx4_reset(Cx4* cx4) {
  if (cx4) clear_state(cx4);
}

uint8_t cx4_bus_read(Cx4* c, uint32_t a) {
  a &= kMask24;
  if (in_rom(a)) {
    if (!c->rom_size) return 0;
    return c->rom_image[((((a >> 16) & 0x3F) << 15) | (a & 0x7FFF)) % c->rom_size];
  }
  if (in_sram(a)) {
    if (!c->sram_size) return 0;
    return c->sram[((((a >> 16) & 7) << 15) | (a & 0x7FFF)) % c->sram_size];
  }
  if (in_ram_or_io(a)) return io_bits(a) ? cx4_io_read(c, a & 0x3FF) : c->ram[a & 0xFFF];
  return 0;
}

void cx4_bus_write(Cx4* c, uint32_t a, uint8_t value) {
  a &= kMask24;
  if (in_rom(a)) return;
  if (in_sram(a)) {
    if (c->sram_size) c->sram[((((a >> 16) & 7) << 15) | (a & 0x7FFF)) % c->sram_size] = value;
    return;
  }
  if (in_ram_or_io(a)) {
    if (io_bits(a))
      cx4_io_write(c, a & 0x3FF, value);
    else
      c->ram[a & 0xFFF] = value;
  }
}

int cx4_wait(const Cx4* c, uint32_t a) {
  a &= kMask24;
  if (in_rom(a)) return c->rom_wait + 1;
  if (in_sram(a)) return c->ram_wait + 1;
  return 1;
}

int cx4_cache(Cx4* c) {
  const uint32_t address = program_address(c);
  const int current = c->cache_page & 1, other = current ^ 1;
  if (c->cache_tag[current] == address) {
    c->cache_enable = 0;
    return 1;
  }
  if (c->cache_tag[other] == address) {
    c->cache_page = static_cast<uint8_t>(other);
    c->cache_enable = 0;
    return 1;
  }
  int page;
  if (!c->cache_lock[other]) {
    page = other;
  } else if (!c->cache_lock[current]) {
    page = current;
  } else {
    c->cache_enable = 0;
    return 0;
  }
  c->cache_page = static_cast<uint8_t>(page);
  load_page(c, page, address);
  c->cache_enable = 0;
  return 1;
}

static void start_bus(Cx4* c, bool read, int wait) {
  c->bus_enable = 1;
  if (read)
    c->bus_reading = 1;
  else
    c->bus_writing = 1;
  c->bus_pending = static_cast<uint8_t>(wait + 1);
  c->bus_address = c->mar & kMask24;
}

uint32_t cx4_read_register(Cx4* c, uint8_t number) {
  static constexpr uint32_t kConstants[15] = {0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00,
                                              0x800000, 0x7FFFFF, 0x008000, 0x007FFF, 0xFF7FFF,
                                              0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};
  number &= 0x7F;
  if (number >= 0x60) return c->gpr[number & 0xF];
  if (number >= 0x51 && number <= 0x5F) return kConstants[number - 0x51];
  switch (number) {
    case 0x01: return static_cast<uint32_t>(c->mul >> 24) & kMask24;
    case 0x02: return static_cast<uint32_t>(c->mul) & kMask24;
    case 0x03: return c->mdr;
    case 0x08: return c->rom;
    case 0x0C: return c->ram_reg;
    case 0x13: return c->mar;
    case 0x1C: return c->dpr;
    case 0x20: return c->pc;
    case 0x28: return c->p;
    case 0x2E: start_bus(c, true, c->rom_wait); return 0;
    case 0x2F: start_bus(c, true, c->ram_wait); return 0;
    default: return 0;
  }
}

void cx4_write_register(Cx4* c, uint8_t number, uint32_t value) {
  number &= 0x7F;
  value &= kMask24;
  if (number >= 0x60) {
    c->gpr[number & 0xF] = value;
    return;
  }
  switch (number) {
    case 0x01: c->mul = (c->mul & 0xFFFFFFull) | uint64_t(value) << 24; return;
    case 0x02: c->mul = (c->mul & 0xFFFFFF000000ull) | value; return;
    case 0x03: c->mdr = value; return;
    case 0x08: c->rom = value; return;
    case 0x0C: c->ram_reg = value; return;
    case 0x13: c->mar = value; return;
    case 0x1C: c->dpr = value; return;
    case 0x20: c->pc = static_cast<uint8_t>(value); return;
    case 0x28: c->p = static_cast<uint16_t>(value & 0x7FFF); return;
    case 0x2E: start_bus(c, false, c->rom_wait); return;
    case 0x2F: start_bus(c, false, c->ram_wait); return;
    default: return;
  }
}

void insn_rdrom(Cx4* c, uint32_t index) {
  index &= 0x3FF;
  if (!c->data_rom_ready && !c->rdrom_warned) {
    c->rdrom_warned = 1;
    fprintf(stderr,
            "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
            "[cx4] every result derived from it will be wrong (reading zeros).\n"
            "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
  }
  c->rom = c->data_rom[index] & kMask24;
  c->rdrom_hits++;
  c->rdrom_bitmap[index >> 5] |= 1u << (index & 31);
  c->rdrom_block_hits[index >> 8]++;
  if (!c->rdrom_any) {
    c->rdrom_any = 1;
    c->rdrom_lowest = c->rdrom_highest = index;
  } else {
    if (index < c->rdrom_lowest) c->rdrom_lowest = index;
    if (index > c->rdrom_highest) c->rdrom_highest = index;
  }
}

void insn_jsr(Cx4* c, uint8_t target, bool far) {
  for (int k = 7; k > 0; k--) c->stack[k] = c->stack[k - 1];
  c->stack[0] = (uint32_t(c->pb) << 8 | c->pc) & 0x7FFFFF;
  jump(c, target, far);
}

void insn_skip(Cx4* c) { advance_pc(c); }

void cx4_step(Cx4* c) {
  if (c) instruction(c);
}

void cx4_sync(Cx4* c, uint64_t master_time) {
  if (!c || c->busy) return;
  const uint64_t before = c->last_master_time;
  c->last_master_time = master_time;
  if (master_time <= before) return;
  // Split so that a long span cannot overflow the product.
  const uint64_t elapsed = master_time - before;
  const uint64_t whole = elapsed / kMasterHz, part = elapsed % kMasterHz;
  const uint64_t total = part * kCx4Hz + c->remainder;
  c->owed += static_cast<int64_t>(whole * kCx4Hz + total / kMasterHz);
  c->remainder = static_cast<uint32_t>(total % kMasterHz);
  if (c->owed <= 0) return;
  if (idle(c)) {
    c->owed = 0;
    return;
  }
  c->busy = 1;
  const int64_t budget = c->owed + 4096;
  int64_t iterations = 0;
  while (c->owed > 0 && iterations < budget) {
    iterations++;
    if (c->lock) {
      // Nothing but $7F53 ends a lock, and that cannot happen inside this loop: burn the rest.
      charge(c, c->owed);
    } else if (c->suspend_enable) {
      if (c->suspend_duration) {
        charge(c, c->suspend_duration);
        c->suspend_enable = 0;
        c->suspend_duration = 0;
      } else {
        charge(c, c->owed);
      }
    } else if (c->cache_enable) {
      (void)cx4_cache(c);
    } else if (c->dma_enable) {
      run_dma(c);
    } else if (c->halt) {
      charge(c, c->owed);  // only a pending bus transfer still moves; charge completes it in time
    } else {
      instruction(c);
    }
  }
  if (iterations >= budget) {
    if (!s_guard_warned) {
      s_guard_warned = true;
      fprintf(stderr, "[cx4] sync guard tripped \xE2\x80\x94 Cx4 is not converging\n");
    }
    c->owed = 0;
  }
  c->busy = 0;
}
