// engine/common_cpu_infra.cpp
//
// The guest bus: the byte and word accessors through which the interpreter bridge, generated
// bodies and the frame drivers reach the 24-bit address space, with their paced variants, and the
// process-wide machine pointers they read. The register dispatch of the $2000-$5FFF window
// (common_cpu_infra_regs.cpp), the host pointers that generated code uses to read ROM
// (common_cpu_infra_pointers.cpp) and the developer write logs (common_cpu_infra_wlog.cpp) live
// beside this file.
//
// The accessors are the hottest code of the engine. WRAM (banks $7E/$7F and the low 8 KiB mirror
// of every bank with bit 6 clear) is resolved inline; registers, battery RAM, coprocessor windows
// and ROM go out of line. A word moves in one operation only where both bytes lie in one region
// and are contiguous in host memory; everywhere else it is read or written byte by byte with the
// high byte at offset + 1 of the same bank (wrapping from $FFFF to $0000).
//
// Two developer write logs hang off the write paths and cost one integer test each while off.
#include "engine/common_cpu_infra.h"

#include <cstdlib>
#include <cstring>

#include "engine/common_cpu_infra_internal.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "platform/env_switch.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/snes.h"

Snes* g_snes = nullptr;
Cpu* g_snes_cpu = nullptr;
Ppu* g_ppu = nullptr;
Dma* g_dma = nullptr;
uint8_t* g_rom = nullptr;
uint8_t* g_sram = nullptr;
int g_sram_size = 0;
uint8_t g_ram[0x20000];
int snes_frame_counter = 0;  // advanced by the runtime once per frame

uint64_t g_main_cpu_cycles_estimate = 0;
uint64_t g_apu_pace_cycles_estimate = 0;
uint8_t g_memsel = 0;
uint8_t g_fail = 0;

void (*g_interp_recent_dump_hook)(int, FILE*) = nullptr;

static CpuStageWindowStoreHook s_stage_window_hook = nullptr;

// The address on the CPU's bus for the cartridge (cart_note_cpu_bus), stored here without the
// call because every access makes it.
static inline void note_cpu_bus(uint8_t bank, uint16_t offset) {
  if (Snes* snes = g_snes) snes->cart->last_cpu_bus_address = uint32_t(bank) << 16 | offset;
}

static inline void wlog_note_write(uint8_t bank, uint16_t offset, uint32_t value, int width) {
  if (g_wlog_addr_state != 0 || g_wlog_scope_active) wlog_write_slow(bank, offset, value, width);
}

// ---------------------------------------------------------------------------------------------
// Battery RAM and region speeds

uint32_t cpu_sram_offset(uint8_t bank, uint16_t offset) {
  if (g_sram_size <= 0 || !g_sram || !g_snes || !g_snes->cart) return 0xFFFFFFFFu;
  const uint32_t mask = static_cast<uint32_t>(g_sram_size) - 1;
  switch (g_snes->cart->type) {
    case kCartLoRom: {
      const uint8_t b = bank & 0x7F;
      if (b >= 0x70 && b <= 0x7D && offset < 0x8000)
        return ((static_cast<uint32_t>(b & 0x0F) << 15) | offset) & mask;
      return 0xFFFFFFFFu;
    }
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      if ((bank & 0x7F) >= 0x20 && (bank & 0x7F) <= 0x3F && (offset & 0xE000) == 0x6000)
        return (offset & 0x1FFFu) & mask;
      return 0xFFFFFFFFu;
    case kCartHiRom:
      if (!(bank & 0x40) && (offset & 0xE000) == 0x6000)
        return ((static_cast<uint32_t>(bank & 0x3F) << 13) | (offset & 0x1FFFu)) & mask;
      return 0xFFFFFFFFu;
    default:
      return 0xFFFFFFFFu;
  }
}

uint32_t cpu_region_speed(uint32_t address) {
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  const uint16_t offset = address & 0xFFFF;
  const uint32_t rom_speed = g_memsel ? 6 : 8;
  if (bank & 0x40) return (bank & 0x80) ? rom_speed : 8;
  if ((bank & 0x80) && offset >= 0x8000) return rom_speed;
  if (offset < 0x2000) return 8;
  if (offset < 0x4000) return 6;
  if (offset < 0x4200) return 12;
  if (offset < 0x6000) return 6;
  return 8;
}

void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook fn) { s_stage_window_hook = fn; }

void cpu_dbg_funcname(const char*) {}

// ---------------------------------------------------------------------------------------------
// Byte and word reads

static inline bool in_register_window(uint8_t bank, uint16_t offset) {
  return !(bank & 0x40) && offset >= 0x2000 && offset < 0x6000;
}

static inline void count_register_access(uint16_t offset) {
  g_main_cpu_cycles_estimate += 0x100;
  if (offset >= 0x2140 && offset < 0x2180) g_apu_pace_cycles_estimate += 0x100;
}

// The windows a coprocessor board answers itself, below the ROM and battery RAM rules.
static inline bool in_chip_window(const Cart* cart, uint8_t bank, uint16_t offset) {
  switch (cart->type) {
    case kCartSuperFx:
    case kCartSa1:
      return true;
    case kCartCx4:  // its RAM and I/O, and the vectors it overrides while it holds the bus
      return (!(bank & 0x40) && (offset & 0xE000) == 0x6000) || ((bank & 0x7F) == 0 && offset >= 0xFFC0);
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      return (bank & 0x60) == 0 && (offset & 0xE000) == 0x6000;
    case kCartSdd1:
      return bank >= 0xC0;  // a decompressing CPU stream may answer before the ROM
    default:
      return false;
  }
}

static inline bool in_lorom_open_window(const Cart* cart, uint8_t bank, uint16_t offset) {
  return cart && cart->type == kCartLoRom && !(bank & 0x40) && (offset & 0xE000) == 0x6000;
}

// Everything that is neither WRAM nor the register window. Does not update the open-bus byte.
static uint8_t read_cartridge(CpuState* state, uint8_t bank, uint16_t offset) {
  Cart* cart = current_cart();
  if (cart && in_chip_window(cart, bank, offset)) return cart_read(cart, bank, offset);
  const uint32_t so = cpu_sram_offset(bank, offset);
  if (so != 0xFFFFFFFFu) return g_sram[so];
  if (in_lorom_open_window(cart, bank, offset)) return state->open_bus;
  // Where the cartridge hands out no ROM pointer, its own read rule answers: LoROM banks $FE-$FF
  // below $8000 are battery RAM to the cartridge, past the range the bus counts above.
  if (cart) {
    if (const uint8_t* p = cart_getRomPtr(cart, bank, offset)) return *p;
    return cart_read(cart, bank, offset);
  }
  return *RomPtr((static_cast<uint32_t>(bank) << 16) | offset);
}

static uint8_t read8_slow(CpuState* state, uint8_t bank, uint16_t offset) {
  if (in_register_window(bank, offset)) {
    count_register_access(offset);
    return ReadRegOpenBus(offset, state->open_bus);
  }
  return read_cartridge(state, bank, offset);
}

uint8_t cpu_read8(CpuState* state, uint8_t bank, uint16_t offset) {
  note_cpu_bus(bank, offset);
  uint8_t value;
  if (bank == 0x7E) {
    value = state->wram[offset];
  } else if (bank == 0x7F) {
    value = state->wram[0x10000 + offset];
  } else if (!(bank & 0x40) && offset < 0x2000) {
    value = state->wram[offset];
  } else {
    value = read8_slow(state, bank, offset);
  }
  state->open_bus = value;
  return value;
}

static inline uint16_t load16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

static uint16_t read16_bytes(CpuState* state, uint8_t bank, uint16_t offset) {
  const uint8_t lo = cpu_read8(state, bank, offset);
  const uint8_t hi = cpu_read8(state, bank, static_cast<uint16_t>(offset + 1));
  return static_cast<uint16_t>(lo | (hi << 8));
}

static uint16_t read16_slow(CpuState* state, uint8_t bank, uint16_t offset) {
  const uint16_t next = static_cast<uint16_t>(offset + 1);
  if (in_register_window(bank, offset)) {
    // Both APU ports of a word are read at one APU time; $217F pairs with the WRAM port, which
    // is another register, so it goes byte by byte like every other register word.
    if (offset >= 0x2140 && offset < 0x217F) {
      note_cpu_bus(bank, offset);
      count_register_access(offset);
      const uint16_t value = ReadRegWord(offset);
      state->open_bus = static_cast<uint8_t>(value >> 8);
      return value;
    }
    return read16_bytes(state, bank, offset);
  }
  Cart* cart = current_cart();
  if (cart && in_chip_window(cart, bank, offset)) return read16_bytes(state, bank, offset);
  const uint32_t so = cpu_sram_offset(bank, offset);
  if (so != 0xFFFFFFFFu) {
    note_cpu_bus(bank, offset);
    const uint8_t lo = g_sram[so];
    state->open_bus = lo;
    const uint32_t so_next = cpu_sram_offset(bank, next);
    uint8_t hi;
    if (so_next != 0xFFFFFFFFu) {
      hi = g_sram[so_next];
      state->open_bus = hi;
    } else {
      hi = cpu_read8(state, bank, next);
    }
    return static_cast<uint16_t>(lo | (hi << 8));
  }
  if (in_lorom_open_window(cart, bank, offset)) return read16_bytes(state, bank, offset);
  if (cart && !cart_getRomPtr(cart, bank, offset)) return read16_bytes(state, bank, offset);

  // ROM: one pointer serves both bytes only when the high byte's own pointer is the next host
  // byte. At $FFFF, across a LoROM half-bank seam, or where the high byte is not ROM, the high
  // byte takes the byte path at offset + 1 of the bank.
  note_cpu_bus(bank, offset);
  const uint32_t address = (static_cast<uint32_t>(bank) << 16) | offset;
  const uint8_t* p = RomPtr(address);
  if (offset != 0xFFFF && RomPtr(address + 1) == p + 1) {
    state->open_bus = p[1];
    return load16(p);
  }
  const uint8_t lo = *p;
  state->open_bus = lo;
  const uint8_t hi = cpu_read8(state, bank, next);
  return static_cast<uint16_t>(lo | (hi << 8));
}

uint16_t cpu_read16(CpuState* state, uint8_t bank, uint16_t offset) {
  uint16_t value;
  if (bank == 0x7E || bank == 0x7F) {
    note_cpu_bus(bank, offset);
    const uint8_t* base = state->wram + (bank == 0x7F ? 0x10000 : 0);
    value = offset != 0xFFFF ? load16(base + offset)
                             : static_cast<uint16_t>(base[0xFFFF] | (base[0] << 8));
  } else if (!(bank & 0x40) && offset < 0x1FFF) {
    note_cpu_bus(bank, offset);
    value = load16(state->wram + offset);
  } else if (!(bank & 0x40) && offset == 0x1FFF) {
    // The high byte is the register at $2000.
    return read16_bytes(state, bank, offset);
  } else {
    return read16_slow(state, bank, offset);
  }
  state->open_bus = static_cast<uint8_t>(value >> 8);
  return value;
}

// ---------------------------------------------------------------------------------------------
// Byte and word writes

static inline void stage_window_store(uint16_t offset) {
  if (s_stage_window_hook && offset >= 0x1E72 && offset <= 0x1E79)
    s_stage_window_hook(offset, g_interp_wlog_pc24);
}

static void write_cartridge(uint8_t bank, uint16_t offset, uint8_t value) {
  Cart* cart = current_cart();
  if (cart && in_chip_window(cart, bank, offset)) {
    cart_write(cart, bank, offset, value);
    return;
  }
  const uint32_t so = cpu_sram_offset(bank, offset);
  if (so != 0xFFFFFFFFu) g_sram[so] = value;
  // Anything else is ROM or unmapped: the write is dropped.
}

// A byte store to the register window or the cartridge. Out of line, so that the WRAM stores
// around it need none of its registers.
__attribute__((noinline)) static void write8_outside_wram(uint8_t bank, uint16_t offset,
                                                         uint8_t value) {
  if (in_register_window(bank, offset)) {
    count_register_access(offset);
    WriteReg(offset, value);
  } else {
    write_cartridge(bank, offset, value);
  }
}

// One byte store without the write logs (they saw the access already).
static inline void write8_unlogged(CpuState* state, uint8_t bank, uint16_t offset,
                                   uint8_t value) {
  note_cpu_bus(bank, offset);
  state->open_bus = value;
  if (bank == 0x7E || (!(bank & 0x40) && offset < 0x2000)) {
    uint8_t& cell = state->wram[offset];
    const uint8_t old = cell;
    cell = value;
    stage_window_store(offset);
    debug_on_wram_write_byte(offset, old, value);
  } else if (bank == 0x7F) {
    uint8_t& cell = state->wram[0x10000 + offset];
    const uint8_t old = cell;
    cell = value;
    debug_on_wram_write_byte(0x10000u + offset, old, value);
  } else {
    write8_outside_wram(bank, offset, value);
  }
}

__attribute__((noinline)) static void write8_logged(CpuState* state, uint8_t bank,
                                                    uint16_t offset, uint8_t value) {
  wlog_write_slow(bank, offset, value, 1);
  write8_unlogged(state, bank, offset, value);
}

void cpu_write8(CpuState* state, uint8_t bank, uint16_t offset, uint8_t value) {
  if (g_wlog_addr_state != 0 || g_wlog_scope_active) [[unlikely]] {
    write8_logged(state, bank, offset, value);
    return;
  }
  write8_unlogged(state, bank, offset, value);
}

static void write16_slow(CpuState* state, uint8_t bank, uint16_t offset, uint16_t value) {
  const uint8_t lo = value & 0xFF;
  const uint8_t hi = value >> 8;
  const uint16_t next = static_cast<uint16_t>(offset + 1);
  if (in_register_window(bank, offset)) {
    note_cpu_bus(bank, offset);
    count_register_access(offset);
    if (offset == 0x5FFF) {
      // The high byte lies in cartridge space.
      WriteReg(offset, lo);
      write8_unlogged(state, bank, next, hi);
    } else {
      WriteRegWord(offset, value);
    }
    state->open_bus = hi;
    return;
  }
  Cart* cart = current_cart();
  if (cart && in_chip_window(cart, bank, offset)) {
    cart_note_cpu_bus(cart, bank, offset);
    cart_write(cart, bank, offset, lo);
    if (cart->type != kCartSuperFx && cart->type != kCartSa1 && offset == 0x7FFF) {
      write8_unlogged(state, bank, 0x8000, hi);
    } else {
      cart_write(cart, bank, next, hi);
    }
    state->open_bus = hi;
    return;
  }
  const uint32_t so = cpu_sram_offset(bank, offset);
  if (so != 0xFFFFFFFFu) {
    note_cpu_bus(bank, offset);
    g_sram[so] = lo;
    const uint32_t so_next = cpu_sram_offset(bank, next);
    if (so_next != 0xFFFFFFFFu) {
      g_sram[so_next] = hi;
    } else {
      write8_unlogged(state, bank, next, hi);
    }
    state->open_bus = hi;
    return;
  }
  // ROM or unmapped: both bytes are dropped.
  note_cpu_bus(bank, offset);
  state->open_bus = hi;
}

void cpu_write16(CpuState* state, uint8_t bank, uint16_t offset, uint16_t value) {
  wlog_note_write(bank, offset, value, 2);
  const bool low_bank = !(bank & 0x40);
  uint32_t base;
  if (bank == 0x7E && offset != 0xFFFF) {
    base = 0;
  } else if (bank == 0x7F && offset != 0xFFFF) {
    base = 0x10000;
  } else if (low_bank && offset < 0x1FFF) {
    base = 0;
  } else if (bank == 0x7E || bank == 0x7F || (low_bank && offset == 0x1FFF)) {
    // WRAM, but the two bytes are not contiguous.
    write8_unlogged(state, bank, offset, value & 0xFF);
    write8_unlogged(state, bank, static_cast<uint16_t>(offset + 1), value >> 8);
    return;
  } else {
    write16_slow(state, bank, offset, value);
    return;
  }
  note_cpu_bus(bank, offset);
  uint8_t* cell = state->wram + base + offset;
  const uint16_t old = load16(cell);
  cell[0] = value & 0xFF;
  cell[1] = value >> 8;
  state->open_bus = value >> 8;
  if (base == 0 && s_stage_window_hook && offset >= 0x1E71 && offset <= 0x1E79) {
    const uint16_t at = (offset == 0x1E74 || offset == 0x1E78) ? offset + 1 : offset;
    s_stage_window_hook(at, g_interp_wlog_pc24);
  }
  debug_on_wram_write_word(base + offset, old, value);
}

// ---------------------------------------------------------------------------------------------
// Paced variants

static int s_pacelog[4] = {-1, -1, -1, -1};  // r8, r16, w8, w16

static bool pacelog_on(int kind) {
  if (s_pacelog[kind] < 0) s_pacelog[kind] = env_present("OSTRAVEIL_PACELOG") ? 1 : 0;
  return s_pacelog[kind] != 0;
}

static void pacelog(int kind, uint8_t bank, uint16_t offset, uint32_t clocks) {
  static const char* const kNames[4] = {"r8", "r16", "w8", "w16"};
  fprintf(stderr, "[pace] f=%d %s b=$%02X a=$%04X sp=%u\n", snes_frame_counter, kNames[kind],
          bank, offset, clocks);
}

static uint32_t word_speed(uint8_t bank, uint16_t offset) {
  const uint32_t b = static_cast<uint32_t>(bank) << 16;
  return cpu_region_speed(b | offset) + cpu_region_speed(b | static_cast<uint16_t>(offset + 1));
}

uint8_t cpu_read8_paced(CpuState* state, uint8_t bank, uint16_t offset) {
  const uint32_t clocks = cpu_region_speed((static_cast<uint32_t>(bank) << 16) | offset);
  state->master_clock += clocks;
  if (pacelog_on(0)) pacelog(0, bank, offset, clocks);
  return cpu_read8(state, bank, offset);
}

uint16_t cpu_read16_paced(CpuState* state, uint8_t bank, uint16_t offset) {
  const uint32_t clocks = word_speed(bank, offset);
  state->master_clock += clocks;
  if (pacelog_on(1)) pacelog(1, bank, offset, clocks);
  return cpu_read16(state, bank, offset);
}

void cpu_write8_paced(CpuState* state, uint8_t bank, uint16_t offset, uint8_t value) {
  const uint32_t clocks = cpu_region_speed((static_cast<uint32_t>(bank) << 16) | offset);
  state->master_clock += clocks;
  if (pacelog_on(2)) pacelog(2, bank, offset, clocks);
  cpu_write8(state, bank, offset, value);
}

void cpu_write16_paced(CpuState* state, uint8_t bank, uint16_t offset, uint16_t value) {
  const uint32_t clocks = word_speed(bank, offset);
  state->master_clock += clocks;
  if (pacelog_on(3)) pacelog(3, bank, offset, clocks);
  cpu_write16(state, bank, offset, value);
}

// ---------------------------------------------------------------------------------------------
// Hooks of the game glue: nothing to do in this game.

void debug_on_block_enter(uint32_t, uint16_t, uint16_t, uint16_t) {}
void debug_on_wram_write_byte(uint32_t, uint8_t, uint8_t) {}
void debug_on_wram_write_word(uint32_t, uint16_t, uint16_t) {}
