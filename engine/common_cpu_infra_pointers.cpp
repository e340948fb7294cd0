// engine/common_cpu_infra_pointers.cpp
//
// The host pointers that generated code reads guest memory through: RomPtr for an address in
// ROM, the indirect pointers through a 24-bit pointer in WRAM or the direct page, and the small
// helpers of the generated code's runtime (MemCpy, Unreachable).
//
// A pointer is never null: an address that the cartridge does not map answers the start of the
// ROM (or a few readable bytes while no ROM is loaded), and the first such miss of a run is
// reported once under OSTRAVEIL_OFFRAILS_STDERR.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "engine/common_cpu_infra_internal.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "platform/env_switch.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/snes.h"

// What RomPtr answers while no ROM is loaded at all: callers still get readable bytes.
static uint8_t s_no_rom[4];

// ---------------------------------------------------------------------------------------------
// Guest pointers

static void report_off_rails(uint32_t address) {
  const char* flag = env_text("OSTRAVEIL_OFFRAILS_STDERR");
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

static CpuChipRamPointer s_chip_ram_pointer;

void cpu_set_chip_ram_pointer(CpuChipRamPointer fn) { s_chip_ram_pointer = fn; }

static uint8_t* cart_rom_pointer(uint32_t address) {
  Cart* cart = current_cart();
  if (!cart) return nullptr;
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  const uint16_t offset = address & 0xFFFF;
  // On a Cx4 board its RAM ($6000-$7FFF of low banks) comes first once the chip exists; the
  // cartridge answers the rest. The cartridge's own rule stays ROM-only: the bus takes a ROM
  // pointer as a sign that a read is not volatile, which chip RAM is.
  if (cart->cx4 && s_chip_ram_pointer && !(bank & 0x40) && (offset & 0xE000) == 0x6000)
    if (uint8_t* p = s_chip_ram_pointer(cart, bank, offset)) return p;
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
