// engine/common_cpu_infra.cpp
//
// The guest bus: the byte and word accessors through which the interpreter bridge, generated
// bodies and the frame drivers reach the 24-bit address space, the register dispatch of the
// $2000-$5FFF window, and the host pointers that generated code uses to read ROM.
//
// The accessors are the hottest code of the engine. WRAM (banks $7E/$7F and the low 8 KiB mirror
// of every bank with bit 6 clear) is resolved inline; registers, battery RAM, coprocessor windows
// and ROM go out of line. A word moves in one operation only where both bytes lie in one region
// and are contiguous in host memory; everywhere else it is read or written byte by byte with the
// high byte at offset + 1 of the same bank (wrapping from $FFFF to $0000).
//
// Two developer write logs hang off the write paths and cost one integer test each while off:
// the address-range log (OSTRAVEIL_WLOG_ADDR) and the scoped log (OSTRAVEIL_WLOG) that the call
// stack opens around chosen generated bodies.
#include "engine/common_cpu_infra.h"

#include <cstdlib>
#include <cstring>

#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "host/audio_lock.h"
#include "mods/mod_runtime.h"
#include "runtime/common_rtl.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/msu1.h"
#include "snes/ppu.h"
#include "snes/snes.h"

Snes* g_snes = nullptr;
Cpu* g_snes_cpu = nullptr;
Ppu* g_ppu = nullptr;
Dma* g_dma = nullptr;
uint8_t* g_rom = nullptr;
uint8_t* g_sram = nullptr;
int g_sram_size = 0;
uint8_t g_ram[0x20000];

uint64_t g_main_cpu_cycles_estimate = 0;
uint64_t g_apu_pace_cycles_estimate = 0;
uint8_t g_memsel = 0;
uint8_t g_fail = 0;

void (*g_interp_recent_dump_hook)(int, FILE*) = nullptr;

static CpuStageWindowStoreHook s_stage_window_hook = nullptr;

// What RomPtr answers while no ROM is loaded at all: callers still get readable bytes.
static uint8_t s_no_rom[4];

static void wlog_write_slow(uint8_t bank, uint16_t offset, uint32_t value, int width);

// -1 until the first write configures it, then 0 off or 1 on.
static int s_wlog_addr_state = -1;
static bool s_wlog_scope_active = false;

static inline void wlog_note_write(uint8_t bank, uint16_t offset, uint32_t value, int width) {
  if (s_wlog_addr_state != 0 || s_wlog_scope_active) wlog_write_slow(bank, offset, value, width);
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

static inline Cart* current_cart() { return g_snes ? g_snes->cart : nullptr; }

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
    case kCartCx4:
      return !(bank & 0x40) && (offset & 0xE000) == 0x6000;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      return (bank & 0x60) == 0 && (offset & 0xE000) == 0x6000;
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
  if (g_snes) cart_note_cpu_bus(g_snes->cart, bank, offset);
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
      if (g_snes) cart_note_cpu_bus(g_snes->cart, bank, offset);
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
    if (g_snes) cart_note_cpu_bus(g_snes->cart, bank, offset);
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

  // ROM: one pointer serves both bytes only when the high byte's own pointer is the next host
  // byte. At $FFFF, across a LoROM half-bank seam, or where the high byte is not ROM, the high
  // byte takes the byte path at offset + 1 of the bank.
  if (g_snes) cart_note_cpu_bus(g_snes->cart, bank, offset);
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
    if (g_snes) cart_note_cpu_bus(g_snes->cart, bank, offset);
    const uint8_t* base = state->wram + (bank == 0x7F ? 0x10000 : 0);
    value = offset != 0xFFFF ? load16(base + offset)
                             : static_cast<uint16_t>(base[0xFFFF] | (base[0] << 8));
  } else if (!(bank & 0x40) && offset < 0x1FFF) {
    if (g_snes) cart_note_cpu_bus(g_snes->cart, bank, offset);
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

// One byte store without the write logs (they saw the access already).
static void write8_unlogged(CpuState* state, uint8_t bank, uint16_t offset, uint8_t value) {
  if (g_snes) cart_note_cpu_bus(g_snes->cart, bank, offset);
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
  } else if (in_register_window(bank, offset)) {
    count_register_access(offset);
    WriteReg(offset, value);
  } else {
    write_cartridge(bank, offset, value);
  }
}

void cpu_write8(CpuState* state, uint8_t bank, uint16_t offset, uint8_t value) {
  wlog_note_write(bank, offset, value, 1);
  write8_unlogged(state, bank, offset, value);
}

static void write16_slow(CpuState* state, uint8_t bank, uint16_t offset, uint16_t value) {
  const uint8_t lo = value & 0xFF;
  const uint8_t hi = value >> 8;
  const uint16_t next = static_cast<uint16_t>(offset + 1);
  if (in_register_window(bank, offset)) {
    if (g_snes) cart_note_cpu_bus(g_snes->cart, bank, offset);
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
    if (g_snes) cart_note_cpu_bus(g_snes->cart, bank, offset);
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
  if (g_snes) cart_note_cpu_bus(g_snes->cart, bank, offset);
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
  if (g_snes) cart_note_cpu_bus(g_snes->cart, bank, offset);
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
  if (s_pacelog[kind] < 0) s_pacelog[kind] = getenv("OSTRAVEIL_PACELOG") ? 1 : 0;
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
// Address-range write log

static uint16_t s_wlog_lo = 0xFFFF;
static uint16_t s_wlog_hi = 0;
static FILE* s_wlog_addr_file = nullptr;
static uint64_t s_wlog_cap = 2000000;
static uint64_t s_wlog_count = 0;
static bool s_wlog_regs = false;
static int32_t s_wlog_halt_offset = -1;
static uint32_t s_wlog_halt_min = 0;

static void wlog_addr_configure() {
  s_wlog_addr_state = 0;
  const char* spec = getenv("OSTRAVEIL_WLOG_ADDR");
  if (!spec) return;
  unsigned lo = 0, hi = 0;
  char path[512] = {0};
  if (sscanf(spec, "%x:%x:%511[^\n]", &lo, &hi, path) != 3 || !path[0]) return;
  FILE* file = fopen(path, "w");
  if (!file) return;
  setvbuf(file, nullptr, _IONBF, 0);
  s_wlog_addr_file = file;
  s_wlog_lo = static_cast<uint16_t>(lo);
  s_wlog_hi = static_cast<uint16_t>(hi);
  if (const char* cap = getenv("OSTRAVEIL_WLOG_ADDR_CAP"))
    s_wlog_cap = static_cast<uint64_t>(strtol(cap, nullptr, 0));
  s_wlog_regs = getenv("OSTRAVEIL_WLOG_STATE") != nullptr;
  if (const char* halt = getenv("OSTRAVEIL_WLOG_ADDR_HALT")) {
    unsigned at = 0, min = 0;
    if (sscanf(halt, "%x:%x", &at, &min) == 2) {
      s_wlog_halt_offset = static_cast<int32_t>(at);
      s_wlog_halt_min = min;
    }
  }
  s_wlog_addr_state = 1;
}

// Reads for the log's register-state columns; the log must not disturb the open-bus byte.
static uint8_t wlog_peek8(uint16_t offset) {
  const uint8_t open_bus = g_cpu.open_bus;
  const uint8_t value = cpu_read8(&g_cpu, 0, offset);
  g_cpu.open_bus = open_bus;
  return value;
}

static uint16_t wlog_peek16(uint16_t offset) {
  return static_cast<uint16_t>(wlog_peek8(offset) |
                               (wlog_peek8(static_cast<uint16_t>(offset + 1)) << 8));
}

static void wlog_addr_line(uint8_t bank, uint16_t offset, uint32_t value, int width,
                           const char* via) {
  FILE* f = s_wlog_addr_file;
  fprintf(f, "f%-6d %02X:%04X=%0*X w%d %s%s%s", snes_frame_counter, bank, offset, 2 * width,
          value, width, g_last_vexlin_func ? g_last_vexlin_func : "?", via ? " via=" : "",
          via ? via : "");
  if (s_wlog_regs) {
    const CpuState& c = g_cpu;
    const uint16_t d = c.dp;
    auto at = [d](unsigned k) { return static_cast<uint16_t>(d + k); };
    fprintf(f,
            " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X "
            "p38=%04X p3C=%04X p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X "
            "p54=%04X p56=%02X p57=%02X",
            c.a, c.x, c.y, c.sp, c.dp, c.db, c.mf, c.xf, g_interp_wlog_pc24 & 0xFFFFFF,
            wlog_peek8(at(0x36)), wlog_peek16(at(0x34)), wlog_peek16(at(0x38)),
            wlog_peek16(at(0x3C)), wlog_peek16(at(0x3E)), wlog_peek8(at(0x42)),
            wlog_peek8(at(0x46)), wlog_peek8(at(0x4A)), wlog_peek8(at(0x4E)),
            wlog_peek8(at(0x52)), wlog_peek8(at(0x53)), wlog_peek16(at(0x54)),
            wlog_peek8(at(0x56)), wlog_peek8(at(0x57)));
  }
  fputc('\n', f);
}

[[noreturn]] static void wlog_halt(uint8_t byte, uint32_t wram_offset) {
  fprintf(stderr,
          "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting "
          "for post-mortem\n",
          byte, static_cast<unsigned long>(wram_offset), snes_frame_counter,
          g_last_vexlin_func ? g_last_vexlin_func : "?", g_interp_wlog_pc24 & 0xFFFFFF);
  if (g_interp_recent_dump_hook) g_interp_recent_dump_hook(512, stderr);
  fflush(nullptr);
  exit(42);
}

// WRAM offset of a guest address, or -1 when it is not WRAM.
static int32_t wram_offset_of(uint8_t bank, uint16_t offset) {
  if (bank == 0x7E) return offset;
  if (bank == 0x7F) return 0x10000 + offset;
  if (!(bank & 0x40) && offset < 0x2000) return offset;
  return -1;
}

static void wlog_addr_check_halt(uint8_t bank, uint16_t offset, uint32_t value, int width) {
  if (s_wlog_halt_offset < 0) return;
  const int32_t first = wram_offset_of(bank, offset);
  if (first == s_wlog_halt_offset && (value & 0xFF) >= s_wlog_halt_min)
    wlog_halt(value & 0xFF, static_cast<uint32_t>(first));
  if (width == 2) {
    const int32_t second = wram_offset_of(bank, static_cast<uint16_t>(offset + 1));
    const uint8_t high = (value >> 8) & 0xFF;
    if (second == s_wlog_halt_offset && high >= s_wlog_halt_min)
      wlog_halt(high, static_cast<uint32_t>(second));
  }
}

static void wlog_addr_write(uint8_t bank, uint16_t offset, uint32_t value, int width,
                            const char* via) {
  if (s_wlog_addr_state < 0) wlog_addr_configure();
  if (s_wlog_addr_state == 0) return;
  if (offset >= s_wlog_lo && offset <= s_wlog_hi) {
    if (s_wlog_count++ < s_wlog_cap) wlog_addr_line(bank, offset, value, width, via);
  }
  wlog_addr_check_halt(bank, offset, value, width);
}

void wlog_addr_note_direct(uint32_t offset, uint8_t value, const char* via) {
  if (s_wlog_addr_state == 0) return;
  offset &= 0x1FFFF;
  const uint8_t bank = offset >= 0x10000 ? 0x7F : 0x7E;
  wlog_addr_write(bank, static_cast<uint16_t>(offset), value, 1, via);
}

// ---------------------------------------------------------------------------------------------
// Scoped write log

static bool s_scope_configured = false;
static FILE* s_scope_file = nullptr;
static int s_scope_max = 3;
static int s_scope_count = 0;
static bool s_scope_open = false;
static bool s_scope_wrote = false;
static char s_scope_tag[80];
static uint16_t s_scope_a, s_scope_x, s_scope_y;
static uint8_t s_scope_m, s_scope_xf, s_scope_db, s_scope_pb;

static void scope_configure() {
  if (s_scope_configured) return;
  s_scope_configured = true;
  const char* path = getenv("OSTRAVEIL_WLOG");
  if (path && path[0]) s_scope_file = fopen(path, "w");
  if (const char* max = getenv("OSTRAVEIL_WLOG_MAXCALLS")) s_scope_max = atoi(max);
}

bool wlog_scope_available() {
  scope_configure();
  return s_scope_file && s_scope_count < s_scope_max;
}

void wlog_scope_enter(const char* tag) {
  scope_configure();
  if (!s_scope_file) return;
  if (s_scope_count >= s_scope_max) {
    s_wlog_scope_active = false;
    return;
  }
  s_scope_a = g_cpu.a;
  s_scope_x = g_cpu.x;
  s_scope_y = g_cpu.y;
  s_scope_m = g_cpu.mf;
  s_scope_xf = g_cpu.xf;
  s_scope_db = g_cpu.db;
  s_scope_pb = g_cpu.pb;
  snprintf(s_scope_tag, sizeof s_scope_tag, "%s", tag ? tag : "");
  s_scope_open = true;
  s_scope_wrote = false;
  s_wlog_scope_active = true;
}

void wlog_scope_exit() {
  scope_configure();
  if (!s_scope_open) return;
  s_scope_open = false;
  s_wlog_scope_active = false;
  if (!s_scope_wrote) return;
  fprintf(s_scope_file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", s_scope_count,
          g_cpu.a, g_cpu.x, g_cpu.y, g_cpu.mf, g_cpu.xf, g_cpu.db);
  s_scope_count++;
  fflush(s_scope_file);
}

static void scope_write(uint8_t bank, uint16_t offset, uint32_t value, int width) {
  if (!s_scope_wrote) {
    fprintf(s_scope_file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n",
            s_scope_count, s_scope_tag, s_scope_a, s_scope_x, s_scope_y, s_scope_m, s_scope_xf,
            s_scope_db, s_scope_pb);
    s_scope_wrote = true;
  }
  fprintf(s_scope_file, "%02X:%04X=%0*X w%d\n", bank, offset, 2 * width, value, width);
}

static void wlog_write_slow(uint8_t bank, uint16_t offset, uint32_t value, int width) {
  if (s_wlog_scope_active) scope_write(bank, offset, value, width);
  if (s_wlog_addr_state != 0) wlog_addr_write(bank, offset, value, width, nullptr);
}

void wlog_reset_for_tests() {
  if (s_wlog_addr_file) fclose(s_wlog_addr_file);
  s_wlog_addr_file = nullptr;
  s_wlog_addr_state = -1;
  s_wlog_lo = 0xFFFF;
  s_wlog_hi = 0;
  s_wlog_cap = 2000000;
  s_wlog_count = 0;
  s_wlog_regs = false;
  s_wlog_halt_offset = -1;
  s_wlog_halt_min = 0;
  if (s_scope_file) fclose(s_scope_file);
  s_scope_file = nullptr;
  s_scope_configured = false;
  s_scope_max = 3;
  s_scope_count = 0;
  s_scope_open = false;
  s_scope_wrote = false;
  s_wlog_scope_active = false;
}

// ---------------------------------------------------------------------------------------------
// Register dispatch

void vexlin_write_internal_reg(uint16_t addr, uint8_t value) { snes_writeReg(g_snes, addr, value); }
uint8_t vexlin_read_internal_reg(uint16_t addr) { return snes_readReg(g_snes, addr); }

static inline void sync_coprocessors(Cart* cart) {
  cart_sync_coprocessors(cart, g_cpu.master_clock);
}

uint8_t ReadReg(uint16_t addr) { return ReadRegOpenBus(addr, g_cpu.open_bus); }

uint8_t ReadRegOpenBus(uint16_t a, uint8_t ob) {
  Snes* snes = g_snes;
  if (!snes) return ob;
  Cart* cart = snes->cart;
  if (cart->type == kCartSa1 && cart->sa1 &&
      ((a >= 0x2200 && a < 0x2400) || (a >= 0x3000 && a < 0x3800))) {
    sync_coprocessors(cart);
    // The SA-1's own register view (sa1_cpu_read) joins here with the chip; until then the
    // board answers through the cartridge.
    return cart_read(cart, 0, a);
  }
  if (a >= 0x2000 && a < 0x2008) return msu1_enabled() ? msu1_read(a) : ob;
  if (a == 0x2137) {
    // The latch reads the beam, which must stand at the guest's time.
    snes_sync_master_clock(snes, g_cpu.master_clock);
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
  snes_sync_master_clock(snes, g_cpu.master_clock);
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
    if (!snes_mod_runtime_filter_apu_write_c(a, v)) RtlApuWrite(a, v);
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
  } else if (a >= 0x4800 && a < 0x4808 && cart->type == kCartSdd1) {
    sync_coprocessors(cart);
    cart_write(cart, 0, a, v);
  }
}

uint16_t ReadRegWord(uint16_t a) {
  if (a >= 0x2140 && a < 0x2180 && g_snes && g_snes->apu) {
    Apu* apu = g_snes->apu;
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    uint8_t lo = apu->out_ports[a & 3];
    uint8_t hi = apu->out_ports[(a + 1) & 3];
    RtlApuUnlock();
    lo = rtl_apu_port_observers_read(a, lo);
    hi = rtl_apu_port_observers_read(static_cast<uint16_t>(a + 1), hi);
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
  // Every other word, VRAM's $2118 included, is two byte writes: the PPU applies VMAIN's address
  // remapping, its increment-on-high/low rule and its VRAM write notices per byte.
  WriteReg(a, lo);
  WriteReg(static_cast<uint16_t>(a + 1), hi);
}

// ---------------------------------------------------------------------------------------------
// Guest pointers

static void report_off_rails(uint32_t address) {
  const char* flag = getenv("OSTRAVEIL_OFFRAILS_STDERR");
  if (!flag || !flag[0] || flag[0] == '0') return;
  fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
          address & 0xFFFFFF, g_cpu.pb, g_cpu.db, g_cpu.sp,
          g_last_vexlin_func ? g_last_vexlin_func : "<none>", g_interp_wlog_pc24);
}

static uint8_t* rom_fallback(uint32_t address) {
  if (!g_fail) {
    g_fail = 1;
    report_off_rails(address);
  }
  return g_rom ? g_rom : s_no_rom;
}

static uint8_t* cart_rom_pointer(uint32_t address) {
  Cart* cart = current_cart();
  if (!cart) return nullptr;
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  const uint16_t offset = address & 0xFFFF;
  // On a Cx4 board its RAM ($6000-$7FFF of low banks, cx4_ram_ptr) comes first once the chip
  // exists; the cartridge answers the rest.
  return cart_getRomPtr(cart, bank, offset);
}

uint8_t* RomPtr(uint32_t address) {
  uint8_t* p = cart_rom_pointer(address & 0xFFFFFF);
  return p ? p : rom_fallback(address & 0xFFFFFF);
}

uint8_t* IndirPtr_Slow(const uint8_t* pointer, uint32_t index) {
  const uint32_t base = pointer[0] | (pointer[1] << 8) | (static_cast<uint32_t>(pointer[2]) << 16);
  const uint32_t target = (base + index) & 0xFFFFFF;
  const uint8_t bank = static_cast<uint8_t>(target >> 16);
  const uint16_t offset = target & 0xFFFF;
  const int32_t wram = wram_offset_of(bank, offset);
  if (wram >= 0) return &g_ram[wram];
  return RomPtr(target);
}

void MemCpy(void* dst, const void* src, int len) {
  if (len > 0) memcpy(dst, src, static_cast<size_t>(len));
}

int Unreachable() {
  printf("Unreachable!\n");
  g_ram[0x1FFFF] = 1;
  return 0;
}

uint8_t* SnesRomPtr(uint32_t address) { return RomPtr(address); }

uint8_t* IndirPtrDB(uint32_t dp_offset, uint32_t index) {
  dp_offset &= 0xFF;
  const uint32_t pointer = g_ram[dp_offset] | (g_ram[dp_offset + 1] << 8);
  const uint32_t db = g_snes_cpu ? g_snes_cpu->db : 0;
  const uint32_t address = ((db << 16) + pointer + index) & 0xFFFFFF;
  const int32_t wram = wram_offset_of(static_cast<uint8_t>(address >> 16), address & 0xFFFF);
  if (wram >= 0) return &g_ram[wram];
  return RomPtr(address);
}

// ---------------------------------------------------------------------------------------------
// Hooks of the game glue: nothing to do in this game.

void debug_on_block_enter(uint32_t, uint16_t, uint16_t, uint16_t) {}
void debug_on_wram_write_byte(uint32_t, uint8_t, uint8_t) {}
void debug_on_wram_write_word(uint32_t, uint16_t, uint16_t) {}
