// engine/interp_bridge_bus.cpp
//
// The four bus callbacks of the bridge's interpreter context, the interpreter step over them with
// their bodies inline (also in the form the run loop's stretches call, which is handed the opcode
// the loop has read: interp_bridge_bus.h), and the deferred APU time.
//
// Every access does what the guest bus does: plain ROM, WRAM and battery RAM reads through the
// page table below, and WRAM stores while no write log is on, are made here as the guest bus
// makes them (the step makes the two byte accesses of a word within one such page at once, with
// the effect of the two); everything else goes on to the guest bus unchanged. Around each access the
// callbacks charge it to the current instruction (so the run loop can advance the master clock
// per instruction), keep the epochs that the idle detection compares (anything written; anything
// read that can change behind the CPU's back; any such read that returned something new), and
// keep the audio unit exact across APU-port accesses. Between port accesses the run loop only
// adds master clocks to a pending counter and flushes it every 1,024 clocks or so, which keeps
// the audio lock out of the common path.
//
// The dynamic-read cache keeps its 64 slots as raw little-endian bytes because the rollback
// residue stores them that way.
#include <bit>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "engine/common_cpu_infra_internal.h"
#include "engine/interp816_core.h"
#include "engine/interp_bridge_bus.h"
#include "engine/interp_bridge_internal.h"
#include "host/audio_lock.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "snes/snes_hooks.h"

static_assert(std::endian::native == std::endian::little,
              "the dynamic-read cache and the residue are kept in host byte order");

int s_interp_bus_timing_active;
uint32_t s_interp_bus_cycles;
uint64_t s_interp_bus_master;
uint64_t g_interp_bridge_write_epoch;
uint64_t s_interp_volatile_read_epoch;
uint64_t s_interp_continuous_read_epoch;
uint64_t s_interp_idle_live_epoch;
uint64_t s_interp_dynamic_progress_epoch;
uint8_t s_bridge_dynamic_values[64 * 8];
uint64_t s_apu_pending_master;
uint32_t g_interp_bridge_epoch_rewinds;

// 17,088 APU cycles per 357,368-master-clock frame.
constexpr double kApuCyclesPerMaster = 0.0478162566318193;
constexpr uint32_t kApuPortDiagWrites = 131072;
constexpr uint32_t kApuPortDiagReads = 256;

static uint32_t s_apu_port_byte_writes;
static uint32_t s_apu_port_word_writes;
static uint32_t s_apu_port_word_reads;
static uint16_t s_apu_port_last_word = 0xFFFF;

// The guest bus's access speed (cpu_region_speed), computed here because every charged access
// needs it: banks $40-$7F 8; banks $C0-$FF and $80-$BF from $8000 6 with FastROM, else 8; in the
// other banks $0000-$1FFF 8, $2000-$3FFF 6, $4000-$41FF 12, $4200-$5FFF 6, the rest 8.
QF_BRIDGE_INLINE static uint32_t region_speed(uint32_t addr24) {
  const uint32_t bank = addr24 >> 16 & 0xFF;
  const uint32_t offset = addr24 & 0xFFFF;
  const uint32_t rom = g_memsel ? 6 : 8;
  if (bank & 0x40) return (bank & 0x80) ? rom : 8;
  if (offset & 0x8000) return (bank & 0x80) ? rom : 8;
  if (offset < 0x2000) return 8;
  if (offset < 0x4000) return 6;
  if (offset < 0x4200) return 12;
  if (offset < 0x6000) return 6;
  return 8;
}

uint32_t bridge_bus_access_master(uint32_t addr24) { return region_speed(addr24 & 0xFFFFFF); }

QF_BRIDGE_INLINE static void charge_master(uint32_t master) {
  if (s_interp_bus_timing_active) {
    s_interp_bus_cycles++;
    s_interp_bus_master += master;
  }
}

QF_BRIDGE_INLINE static void charge(uint32_t addr24) { charge_master(region_speed(addr24)); }

// Two accesses at the same speed.
QF_BRIDGE_INLINE static void charge_master_twice(uint32_t master) {
  if (s_interp_bus_timing_active) {
    s_interp_bus_cycles += 2;
    s_interp_bus_master += 2 * master;
  }
}

QF_BRIDGE_INLINE static Cart* bridge_cart() { return g_snes ? g_snes->cart : nullptr; }

// ---- The page table ----
//
// Nearly every access is to ROM or WRAM, so the address space is cut into 8 KiB pages and each
// page says once per mapping what a read there does: plain ROM or battery RAM from host bytes,
// plain WRAM, the low-RAM mirror (a continuous read of WRAM), or the full decision below (the
// register window, open bus, S-DD1 space, anything that does not fill its page uniformly). Each
// page also holds its access speed, which is uniform in every page but the one at $4000 of the
// low banks, a register page.
//
// A LoROM or HiROM cartridge maps each 32 KiB half of a bank either wholly to consecutive ROM
// bytes or not at all. A half counts as plain ROM only when the cartridge's and the guest bus's
// pointers agree at both ends and are 32 KiB apart, and the guest bus does not see battery RAM
// there; the read then does what the guest bus does for ROM (bus address, open-bus byte).
//
// The table is rebuilt when what it was built from changes: the machine, the cartridge's ROM,
// battery RAM and type, the guest bus's battery RAM and the FastROM switch. A run checks that at
// its start and after everything that can change it (register writes, calls out of the run), and
// trusts the table in between; an access made outside any run checks it every time.
BusMap s_bus_map;
int s_bus_map_trusted;

static BusMapKey bus_map_key_now() {
  const Snes* snes = g_snes;
  const Cart* cart = snes ? snes->cart : nullptr;
  BusMapKey k{};
  k.snes = snes;
  k.cart = cart;
  if (cart) {
    k.rom = cart->rom;
    k.rom_size = cart->rom_size;
    k.type = cart->type;
    k.sram = cart->sram;
    k.sram_size = cart->sram_size;
  }
  k.bus_sram = g_sram;
  k.bus_sram_size = g_sram_size;
  k.memsel = g_memsel;
  return k;
}

// The page's battery RAM bytes when the guest bus answers every byte of it from consecutive
// battery RAM and the full decision counts the read as volatile; else null.
static const uint8_t* sram_page(Cart* cart, uint8_t bank, uint16_t first) {
  if (cart->type != kCartLoRom && cart->type != kCartHiRom) return nullptr;
  const uint16_t last = uint16_t(first | kBusPageMask);
  const uint32_t s0 = cpu_sram_offset(bank, first), s1 = cpu_sram_offset(bank, last);
  if (s0 == 0xFFFFFFFFu || s1 != s0 + kBusPageMask || !g_sram) return nullptr;
  if (!(bank & 0x40)) {
    // Low banks: reads of $6000-$7FFF are always volatile.
    if ((first & 0xE000) != 0x6000) return nullptr;
  } else if (first >= 0x8000 || cart_getRomPtr(cart, bank, first) ||
             cart_getRomPtr(cart, bank, last)) {
    return nullptr;
  }
  return g_sram + s0;
}

QF_BRIDGE_COLD static void bus_map_build(const BusMapKey& key) {
  s_bus_map.built = true;
  s_bus_map.key = key;
  Cart* cart = key.snes ? key.snes->cart : nullptr;
  s_bus_map.cart = cart;
  const bool mapped = cart && (cart->type == kCartLoRom || cart->type == kCartHiRom) &&
                      cart->rom && cart->rom_size >= 0x8000;
  for (uint32_t i = 0; i < 512; i++) {
    s_bus_map.half[i] = nullptr;
    if (!mapped) continue;
    const uint8_t bank = uint8_t(i >> 1);
    const uint16_t first = uint16_t((i & 1) << 15), last = uint16_t(first | 0x7FFF);
    if ((bank & 0xFE) == 0x7E) continue;
    uint8_t* p0 = cart_getRomPtr(cart, bank, first);
    uint8_t* p1 = cart_getRomPtr(cart, bank, last);
    if (!p0 || !p1 || p1 != p0 + 0x7FFF) continue;
    const uint32_t a0 = uint32_t(bank) << 16 | first, a1 = uint32_t(bank) << 16 | last;
    if (RomPtr(a0) != p0 || RomPtr(a1) != p1) continue;
    if (cpu_sram_offset(bank, first) != 0xFFFFFFFFu || cpu_sram_offset(bank, last) != 0xFFFFFFFFu)
      continue;
    s_bus_map.half[i] = p0;
  }
  const bool sdd1 = cart && cart->type == kCartSdd1;
  for (uint32_t i = 0; i < uint32_t(kBusPages); i++) {
    BusPage& page = s_bus_map.page[i];
    const uint32_t first = i << kBusPageShift;
    const uint8_t bank = uint8_t(first >> 16);
    const uint16_t offset = uint16_t(first);
    const uint32_t speed = region_speed(first);
    page = {nullptr, kPageSlow, uint8_t(speed)};
    if (!cart || speed != region_speed(first | kBusPageMask)) continue;
    if ((bank & 0xFE) == 0x7E) {
      if (!sdd1) page.kind = kPageWram;
    } else if (!(bank & 0x40) && offset < 0x2000) {
      page.kind = kPageWramLow;
    } else if (const uint8_t* rom = s_bus_map.half[uint32_t(bank) << 1 | offset >> 15]) {
      page.kind = kPageRom;
      page.host = rom + (offset & 0x7FFF);
    } else if (const uint8_t* sram = sram_page(cart, bank, offset)) {
      page.kind = kPageSram;
      page.host = sram;
    }
  }
}

void bridge_bus_map_check() {
  const BusMapKey key = bus_map_key_now();
  if (!s_bus_map.built || !(key == s_bus_map.key)) [[unlikely]]
    bus_map_build(key);
}

// kTrusted: the caller is a run's own step, for which the run trusts the table throughout.
template <bool kTrusted>
QF_BRIDGE_INLINE static const BusPage& bus_page(uint32_t addr24) {
  if (!kTrusted && !s_bus_map_trusted) [[unlikely]]
    bridge_bus_map_check();
  return s_bus_map.page[addr24 >> kBusPageShift];
}

QF_BRIDGE_INLINE static void note_bus(uint32_t addr24) {
  s_bus_map.cart->last_cpu_bus_address = addr24;
}

QF_BRIDGE_INLINE static bool sdd1_board() {
  Cart* cart = bridge_cart();
  return cart && cart->type == kCartSdd1;
}

// Low-bank I/O addresses whose value changes without the CPU writing them, or that games poll.
QF_BRIDGE_INLINE static bool continuous_io(uint16_t offset) {
  return (offset >= 0x2134 && offset <= 0x217F) || (offset >= 0x3000 && offset <= 0x32FF) ||
         offset == 0x4016 || offset == 0x4017 || offset == 0x4212;
}

QF_BRIDGE_INLINE static bool apu_port(uint16_t offset) {
  return offset >= 0x2140 && offset <= 0x217F;
}

QF_BRIDGE_INLINE static void cache_note(uint32_t addr24, uint8_t value) {
  uint8_t* slot = &s_bridge_dynamic_values[((addr24 ^ addr24 >> 8 ^ addr24 >> 16) & 63) * 8];
  uint32_t held;
  memcpy(&held, slot, 4);
  if (slot[5] && held == addr24 && slot[4] == value) return;
  s_interp_dynamic_progress_epoch++;
  memcpy(slot, &addr24, 4);
  slot[4] = value;
  slot[5] = 1;
  slot[6] = slot[7] = 0;
}

// A byte read through the low-RAM mirror: counted as a continuous read of WRAM and noted in the
// read cache, as the idle detection wants it.
QF_BRIDGE_INLINE static uint8_t low_ram_read(const CpuState* cpu, uint32_t addr24) {
  s_interp_continuous_read_epoch++;
  if (!s_idle_poll_now) s_interp_idle_live_epoch++;
  const uint8_t value = cpu->wram[addr24 & 0x1FFF];
  cache_note(addr24, value);
  return value;
}

QF_BRIDGE_COLD static void settle_before_port(CpuState* cpu) {
  bridge_env_load();
  bridge_settle_apu(cpu);
}

// What the guest bus does for a WRAM byte: note the bus address, read, keep the open-bus byte.
QF_BRIDGE_INLINE static uint8_t wram_read(CpuState* cpu, uint32_t wram_offset, uint8_t bank,
                                          uint16_t offset) {
  if (g_snes) cart_note_cpu_bus(g_snes->cart, bank, offset);
  const uint8_t value = cpu->wram[wram_offset];
  cpu->open_bus = value;
  return value;
}

QF_BRIDGE_INLINE static uint8_t continuous_read(CpuState* cpu, uint8_t bank, uint16_t offset,
                                                uint32_t addr24) {
  s_interp_continuous_read_epoch++;
  if (!s_idle_poll_now) s_interp_idle_live_epoch++;
  uint8_t value;
  if (!(bank & 0x40) && offset < 0x2000) {
    value = wram_read(cpu, offset, bank, offset);
  } else {
    if (!(bank & 0x40) && apu_port(offset)) settle_before_port(cpu);
    value = cpu_read8(cpu, bank, offset);
  }
  cache_note(addr24, value);
  return value;
}

// The registers a read answers as they stand at the read's own bus cycle, which comes after the
// accesses this instruction made before it: RDNMI, TIMEUP and HVBJOY, whose flags the beam
// raises and lowers at dots of its own, and the counter latch ($2137), which takes the beam's
// position then. The beam is brought there first instead of answering from the instruction's
// start: a handler's LDA $2137 latches three fetches (18 to 24 master clocks) later than that,
// and a BIT $4212 begun in the last dots of a line finds the next line's blank flag.
QF_BRIDGE_INLINE static bool beam_read_register(uint32_t addr24) {
  const uint16_t offset = uint16_t(addr24);
  return !(addr24 & 0x400000) && ((offset >= 0x4210 && offset <= 0x4212) || offset == 0x2137);
}

// The registers whose writes act where the beam stands at the write's own bus cycle, the
// instruction's last: the interrupt enables and the timer positions (NMITIMEN, HTIME, VTIME),
// and WRIO, whose falling bit 7 latches the counters. An NMI enable written just after the frame
// wrap finds the vblank flag already down, and a timer position written just after the beam
// passed it raises nothing.
QF_BRIDGE_INLINE static bool beam_write_register(uint32_t addr24) {
  const uint16_t offset = uint16_t(addr24);
  return !(addr24 & 0x400000) && offset >= 0x4200 && offset <= 0x420A &&
         (offset <= 0x4201 || offset >= 0x4207);
}

// The beam to the start of the access's bus cycle. The charge so far ends with `cycles` accesses
// of 6 master clocks each (these registers' speed): the access's own and, in a word, the byte
// after it, which the cycle starts before. The register dispatch's own sync to the
// instruction's start then finds the beam ahead and leaves it there.
QF_BRIDGE_COLD static void sync_beam_to_access(const CpuState* cpu, uint32_t cycles) {
  Snes* snes = g_snes;
  if (!snes || !s_interp_bus_timing_active) return;
  const uint64_t at = cpu->master_clock + s_interp_bus_master - 6ull * cycles;
  if (at > snes->master_clock) snes_sync_master_clock(snes, at);
}

// The same for a word: its low byte's cycle comes first.
QF_BRIDGE_INLINE static void sync_beam_to_word_access(const CpuState* cpu, bool lo, bool hi) {
  if (lo) [[unlikely]]
    sync_beam_to_access(cpu, 2);
  else if (hi) [[unlikely]]
    sync_beam_to_access(cpu, 1);
}

// The PPU's read ports ($2134-$213F: the product, the latched counters, the memory ports and the
// status bytes). Reading them latches, counts addresses and flips the byte toggles, none of which
// moves an event of the beam.
QF_BRIDGE_INLINE static bool ppu_read_port(uint16_t offset) {
  return offset >= 0x2134 && offset <= 0x213F;
}

// The latched counters ($213C, $213D) of a low bank answer what the latch took and look at
// nothing else an owed sync would move, so outside a stretch such a read of the guest CPU's
// leaves the sync owed.
QF_BRIDGE_INLINE static bool latched_counter_port(uint32_t addr24) {
  const uint16_t offset = uint16_t(addr24);
  return !(addr24 & 0x400000) && (offset == 0x213C || offset == 0x213D);
}

// The full decision, for the pages that are not plain.
QF_BRIDGE_COLD static uint8_t read_slow(CpuState* cpu, uint32_t addr24) {
  // The beam's next event as it stood: a read of a PPU port leaves it there.
  const uint64_t due = s_beam_due;
  if (!latched_counter_port(addr24) || cpu != &g_cpu || s_stretch_budget) bridge_beam_flush();
  charge(addr24);
  const uint8_t bank = uint8_t(addr24 >> 16);
  const uint16_t offset = uint16_t(addr24);
  if ((bank & 0xFE) == 0x7E) {
    if (sdd1_board()) [[unlikely]]
      return continuous_read(cpu, bank, offset, addr24);
    return wram_read(cpu, (uint32_t(bank & 1) << 16) | offset, bank, offset);
  }
  const bool high = bank & 0x40;
  if (!high && offset < 0x2000) return continuous_read(cpu, bank, offset, addr24);

  Cart* cart = bridge_cart();
  if ((offset >= 0x8000 || high) && cart) {
    bridge_bus_map_check();
    if (const uint8_t* rom = s_bus_map.half[uint32_t(bank) << 1 | offset >> 15]) {
      // Plain ROM: neither a volatile nor a continuous read.
      cart_note_cpu_bus(cart, bank, offset);
      const uint8_t value = rom[offset & 0x7FFF];
      cpu->open_bus = value;
      return value;
    }
    if (cart->type == kCartSdd1 && bank >= 0xC0) [[unlikely]] {
      s_interp_volatile_read_epoch++;
      return continuous_read(cpu, bank, offset, addr24);
    }
    if (!cart_getRomPtr(cart, bank, offset)) s_interp_volatile_read_epoch++;
  } else {
    s_interp_volatile_read_epoch++;
  }

  if (high) {
    if (cart && cart->type == kCartSdd1) [[unlikely]]
      return continuous_read(cpu, bank, offset, addr24);
    return cpu_read8(cpu, bank, offset);
  }
  if (beam_read_register(addr24)) [[unlikely]]
    sync_beam_to_access(cpu, 1);
  if (continuous_io(offset)) {
    const uint8_t value = continuous_read(cpu, bank, offset, addr24);
    if (ppu_read_port(offset)) s_beam_due = due;
    return value;
  }
  return cpu_read8(cpu, bank, offset);
}

// Tests in the order of how often a busy frame reads each kind: a chain of predictable branches,
// where a switch would be one indirect jump for every access.
template <bool kTrusted = false>
QF_BRIDGE_INLINE static uint8_t bus_read(CpuState* cpu, uint32_t addr24) {
  addr24 &= 0xFFFFFF;
  const BusPage& page = bus_page<kTrusted>(addr24);
  const uint8_t kind = page.kind;
  uint8_t value;
  if (kind == kPageRom) [[likely]] {
    // Plain ROM: neither a volatile nor a continuous read.
    charge_master(page.speed);
    note_bus(addr24);
    value = page.host[addr24 & kBusPageMask];
  } else if (kind == kPageWram) {
    charge_master(page.speed);
    note_bus(addr24);
    value = cpu->wram[addr24 & 0x1FFFF];
  } else if (kind == kPageWramLow) {
    charge_master(page.speed);
    note_bus(addr24);
    value = low_ram_read(cpu, addr24);
    cpu->open_bus = value;
    return value;
  } else if (kind == kPageSram) {
    charge_master(page.speed);
    s_interp_volatile_read_epoch++;
    note_bus(addr24);
    value = page.host[addr24 & kBusPageMask];
  } else {
    return read_slow(cpu, addr24);
  }
  cpu->open_bus = value;
  return value;
}

QF_BRIDGE_COLD static void sync_apu_after_port_write() {
  if (!g_snes || !g_snes->apu) return;
  RtlApuLock();
  snes_apu_sync_locked();
  RtlApuUnlock();
}

QF_BRIDGE_COLD static void write_apu_port(CpuState* cpu, uint8_t bank, uint16_t offset,
                                          uint8_t value) {
  bridge_env_load();
  if (g_bridge_env.apu_port_diag && s_apu_port_byte_writes < kApuPortDiagWrites) {
    fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", offset, value,
            static_cast<unsigned long long>(cpu->master_clock));
  }
  s_apu_port_byte_writes++;
  bridge_settle_apu(cpu);
  cpu_write8(cpu, bank, offset, value);
  sync_apu_after_port_write();
}

QF_BRIDGE_COLD static void regwrite_note(uint16_t offset, uint8_t value, bool before) {
  if (before)
    fprintf(stderr, "[regwrite] -> $%04X = %02X\n", offset, value);
  else
    fprintf(stderr, "[regwrite]    $%04X done\n", offset);
}

uint8_t bridge_bus_read(void* mem, uint32_t addr24) {
  return bus_read(static_cast<CpuState*>(mem), addr24);
}

// Whether the bus stores a byte of WRAM (cell: its offset in the 128 KB) itself, as cpu_write8
// would: not while a write log is on, and not for the stage window's bytes ($1E72-$1E79 of bank
// $7E and of the low mirror), which cpu_write8 takes for its hook.
QF_BRIDGE_INLINE static bool wram_store_here(uint32_t cell) {
  return g_wlog_addr_state == 0 && !g_wlog_scope_active && cell - 0x1E72u >= 8u;
}

template <bool kTrusted = false>
QF_BRIDGE_INLINE static void bus_write(CpuState* cpu, uint32_t addr24, uint8_t value) {
  addr24 &= 0xFFFFFF;
  const uint8_t bank = uint8_t(addr24 >> 16);
  const uint16_t offset = uint16_t(addr24);
  const bool diag = g_bridge_env.regwrite_diag && offset >= 0x2100 && offset <= 0x42FF;
  if (diag) [[unlikely]]
    regwrite_note(offset, value, true);
  const BusPage& page = bus_page<kTrusted>(addr24);
  if ((page.kind == kPageWram || page.kind == kPageWramLow) && !diag) [[likely]] {
    charge_master(page.speed);
    g_interp_bridge_write_epoch++;
    // What cpu_write8 does for a WRAM byte, made here where wram_store_here says so.
    const uint32_t cell = addr24 & (page.kind == kPageWram ? 0x1FFFFu : 0x1FFFu);
    if (wram_store_here(cell)) [[likely]] {
      note_bus(addr24);
      cpu->open_bus = value;
      if constexpr (kDebugOnWramWriteActive) {
        const uint8_t old = cpu->wram[cell];
        cpu->wram[cell] = value;
        debug_on_wram_write_byte(cell, old, value);
      } else {
        cpu->wram[cell] = value;
      }
      return;
    }
    cpu_write8(cpu, bank, offset, value);
    return;
  }
  charge(addr24);
  g_interp_bridge_write_epoch++;
  bridge_beam_flush();
  if (!(bank & 0x40) && apu_port(offset)) [[unlikely]] {
    write_apu_port(cpu, bank, offset, value);
  } else {
    if (beam_write_register(addr24)) [[unlikely]]
      sync_beam_to_access(cpu, 1);
    cpu_write8(cpu, bank, offset, value);
  }
  // A register write can switch FastROM.
  bridge_bus_map_check();
  if (diag) [[unlikely]]
    regwrite_note(offset, value, false);
}

void bridge_bus_write(void* mem, uint32_t addr24, uint8_t value) {
  bus_write(static_cast<CpuState*>(mem), addr24, value);
}

// A word inside the I/O window of a low bank, the only words the callbacks serve themselves.
QF_BRIDGE_INLINE static bool io_word(uint32_t lo, uint32_t hi) {
  const uint16_t offset = uint16_t(lo);
  return !(lo & 0x400000) && hi == lo + 1 && offset >= 0x2000 && offset <= 0x5FFE;
}

QF_BRIDGE_COLD static void report_port_word_read(const CpuState* cpu, uint16_t word) {
  if (!g_bridge_env.apu_port_diag || word == s_apu_port_last_word) return;
  s_apu_port_last_word = word;
  if (s_apu_port_word_reads >= kApuPortDiagReads) return;
  s_apu_port_word_reads++;
  fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", word,
          static_cast<unsigned long long>(cpu->master_clock),
          static_cast<unsigned long long>(s_apu_pending_master));
}

QF_BRIDGE_COLD static bool read_io_word(CpuState* cpu, uint32_t lo, uint32_t hi, uint16_t* out) {
  const uint8_t bank = uint8_t(lo >> 16);
  const uint16_t offset = uint16_t(lo);
  bridge_beam_flush();
  charge(lo);
  charge(hi);
  s_interp_volatile_read_epoch++;
  sync_beam_to_word_access(cpu, beam_read_register(lo), beam_read_register(hi));
  uint16_t word;
  if (offset >= 0x2134 && offset <= 0x217F) {
    s_interp_continuous_read_epoch++;
    if (apu_port(offset)) settle_before_port(cpu);
    word = cpu_read16(cpu, bank, offset);
    if (offset == 0x2140) [[unlikely]]
      report_port_word_read(cpu, word);
  } else if (continuous_io(offset) || continuous_io(uint16_t(offset + 1))) {
    s_interp_continuous_read_epoch++;
    word = cpu_read16(cpu, bank, offset);
  } else {
    *out = cpu_read16(cpu, bank, offset);
    return true;
  }
  cache_note(lo, uint8_t(word));
  cache_note(hi, uint8_t(word >> 8));
  *out = word;
  return true;
}

QF_BRIDGE_INLINE static bool bus_read_word(CpuState* cpu, uint32_t lo, uint32_t hi,
                                            uint16_t* out) {
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  return io_word(lo, hi) && read_io_word(cpu, lo, hi, out);
}

bool bridge_bus_read_word(void* mem, uint32_t lo, uint32_t hi, uint16_t* out) {
  return bus_read_word(static_cast<CpuState*>(mem), lo, hi, out);
}

QF_BRIDGE_COLD static uint8_t write_io_word(CpuState* cpu, uint32_t lo, uint32_t hi,
                                            uint16_t value) {
  const uint8_t bank = uint8_t(lo >> 16);
  const uint16_t offset = uint16_t(lo);
  bridge_beam_flush();
  charge(lo);
  charge(hi);
  g_interp_bridge_write_epoch++;
  if (!apu_port(offset)) {
    sync_beam_to_word_access(cpu, beam_write_register(lo), beam_write_register(hi));
    cpu_write16(cpu, bank, offset, value);
    bridge_bus_map_check();
    return 1;
  }
  bridge_env_load();
  if (g_bridge_env.apu_port_diag && s_apu_port_word_writes < kApuPortDiagWrites) {
    fprintf(stderr, "[apu_port] writew $%04X=%04X master=%llu\n", offset, value,
            static_cast<unsigned long long>(cpu->master_clock));
  }
  s_apu_port_word_writes++;
  bridge_settle_apu(cpu);
  cpu_write16(cpu, bank, offset, value);
  sync_apu_after_port_write();
  return 1;
}

QF_BRIDGE_INLINE static uint8_t bus_write_word(CpuState* cpu, uint32_t lo, uint32_t hi,
                                               uint16_t value, uint32_t rmw) {
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  if (rmw || !io_word(lo, hi)) return 0;
  return write_io_word(cpu, lo, hi, value);
}

uint8_t bridge_bus_write_word(void* mem, uint32_t lo, uint32_t hi, uint16_t value, uint32_t rmw) {
  return bus_write_word(static_cast<CpuState*>(mem), lo, hi, value, rmw);
}

// Two byte reads in one ROM or WRAM page, made at once: what the two reads leave is the charge of
// both, what each counts, and the second one's bus address and byte. Anything else is read byte
// by byte.
QF_BRIDGE_INLINE static bool bus_read_pair(CpuState* cpu, uint32_t lo, uint32_t hi,
                                           uint16_t* out) {
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  if ((lo ^ hi) >> kBusPageShift) return false;
  const BusPage& page = bus_page<true>(lo);
  uint8_t first, second;
  if (page.kind == kPageRom) [[likely]] {
    first = page.host[lo & kBusPageMask];
    second = page.host[hi & kBusPageMask];
  } else if (page.kind == kPageWram) {
    first = cpu->wram[lo & 0x1FFFF];
    second = cpu->wram[hi & 0x1FFFF];
  } else if (page.kind == kPageWramLow) {
    first = low_ram_read(cpu, lo);
    second = low_ram_read(cpu, hi);
  } else {
    return false;
  }
  charge_master_twice(page.speed);
  note_bus(hi);
  cpu->open_bus = second;
  *out = uint16_t(first | second << 8);
  return true;
}

// Two WRAM byte stores in one page that bus_write would both make itself, made at once; anything
// else is stored byte by byte.
QF_BRIDGE_INLINE static bool bus_write_pair(CpuState* cpu, uint32_t a1, uint8_t v1, uint32_t a2,
                                            uint8_t v2) {
  if constexpr (kDebugOnWramWriteActive) return false;
  a1 &= 0xFFFFFF;
  a2 &= 0xFFFFFF;
  if ((a1 ^ a2) >> kBusPageShift || g_bridge_env.regwrite_diag) return false;
  const BusPage& page = bus_page<true>(a1);
  if (page.kind != kPageWram && page.kind != kPageWramLow) return false;
  const uint32_t mask = page.kind == kPageWram ? 0x1FFFFu : 0x1FFFu;
  const uint32_t cell1 = a1 & mask, cell2 = a2 & mask;
  if (!wram_store_here(cell1) || !wram_store_here(cell2)) return false;
  charge_master_twice(page.speed);
  g_interp_bridge_write_epoch += 2;
  note_bus(a2);
  cpu->open_bus = v2;
  cpu->wram[cell1] = v1;
  cpu->wram[cell2] = v2;
  return true;
}

// ---- The run's interpreter step ----
//
// The run's context always holds the four callbacks above, so the interpreter's step over this
// bus, with the callbacks' bodies inline, computes what the callback step computes. While a
// profiler wants the profiled step, the callback step runs instead. The step only runs inside a
// run, which trusts the page table from its start to its end (a run nested in an access restores
// the trust when it ends), so these accesses leave out the test.
//
// kMainCpu: the context's memory is the guest CPU state g_cpu, as it is in a stretch of plain
// steps; the bus then reaches the state directly instead of through the context.
template <bool kMainCpu>
struct BridgeGuestBusOf {
  QF_BRIDGE_INLINE static CpuState* cpu(Interp816* c) {
    if constexpr (kMainCpu)
      return &g_cpu;
    else
      return static_cast<CpuState*>(c->mem);
  }
  QF_BRIDGE_INLINE static uint8_t read8(Interp816* c, uint32_t addr) {
    return bus_read<true>(cpu(c), addr);
  }
  QF_BRIDGE_INLINE static void write8(Interp816* c, uint32_t addr, uint8_t v) {
    bus_write<true>(cpu(c), addr, v);
  }
  QF_BRIDGE_INLINE static bool read16(Interp816* c, uint32_t lo, uint32_t hi, uint16_t* out) {
    return bus_read_word(cpu(c), lo, hi, out);
  }
  QF_BRIDGE_INLINE static bool write16(Interp816* c, uint32_t lo, uint32_t hi, uint16_t v,
                                       uint32_t rmw) {
    return bus_write_word(cpu(c), lo, hi, v, rmw) != 0;
  }
  QF_BRIDGE_INLINE static bool read_pair(Interp816* c, uint32_t lo, uint32_t hi, uint16_t* out) {
    return bus_read_pair(cpu(c), lo, hi, out);
  }
  QF_BRIDGE_INLINE static bool write_pair(Interp816* c, uint32_t a1, uint8_t v1, uint32_t a2,
                                          uint8_t v2) {
    return bus_write_pair(cpu(c), a1, v1, a2, v2);
  }
};
using BridgeGuestBus = BridgeGuestBusOf<false>;
// Made whole in every build, also where the sanitizers leave the step to the callbacks.
template struct BridgeGuestBusOf<false>;

QF_BRIDGE_LINE_ALIGNED int bridge_interp_step(Interp816* c) {
#ifdef QF_SANITIZER_BUILD
  // Under the sanitizers the whole instruction set inlined over this bus takes the compiler many
  // minutes; the callback step runs the same bus functions and computes the same.
  return interp816_runOpcode(c);
#else
  if (g_interp816_profiling) [[unlikely]] return interp816_runOpcode(c);
  return interp816_core::plain_step(Interp816On<BridgeGuestBus>{c});
#endif
}

QF_BRIDGE_LINE_ALIGNED int bridge_interp_step_fetched(Interp816* c, uint32_t addr,
                                                      uint8_t opcode) {
#ifdef QF_SANITIZER_BUILD
  // The fetch is made again through the bus, with the same effect.
  (void)addr;
  (void)opcode;
  return bridge_interp_step(c);
#else
  // The rest of the fetch's bus work, as bus_read makes it for a ROM or WRAM page.
  note_bus(addr);
  g_cpu.open_bus = opcode;
  return interp816_core::run_fetched_uncounted(Interp816On<BridgeGuestBusOf<true>>{c}, addr,
                                               opcode);
#endif
}

// ---- Deferred APU time ----

// The frame timeline of the runtime drives the audio unit from the guest's master clock itself,
// on every cartridge under extended frame timing; without it an SA-1 cartridge is left to the
// frame timeline alone, as the run loop then defers no time for it. A unit that no port write
// has mapped onto the timeline yet is mapped by the runtime when the catch-up is noted, so the
// cycle debt, which earns only the time this loop defers (no DRAM refresh, no WAI), never drives
// it in a frame.
static bool timeline_catchup_applies() {
  if (!snes_apu_frame_timeline_active()) return false;
  if (!snes_apu_extended_frame_timing()) {
    Cart* cart = bridge_cart();
    if (!cart || cart->type != kCartSa1 || !cart->sa1) return false;
  }
  return g_snes && g_snes->apu;
}

static void flush_pending(CpuState* cpu) {
  if (!g_snes) {
    s_apu_pending_master = 0;  // no machine: nothing to catch up
    return;
  }
  if (timeline_catchup_applies()) {
    // Nothing waits for this catch-up: the unit is owed the time and runs it when it is next
    // looked at.
    snes_apu_note_sync_master(cpu->master_clock);
    snes_apu_defer_sync();
    s_apu_pending_master = 0;
    return;
  }
  RtlApuLock();
  g_snes->apu_debt += double(s_apu_pending_master) * kApuCyclesPerMaster;
  snes_apu_note_sync_master(cpu->master_clock);
  // The debt is worked out as always, but its cycles are only owed where the runtime settles them
  // before anything looks at the unit.
  Apu* apu = g_snes->apu;
  const bool owe = apu && snes_apu_defers_syncs();
  if (owe) apu_deferRuns(apu, true);
  if (apu) snes_catchupApu(g_snes);
  snes_apu_sync_locked();
  if (owe) apu_deferRuns(apu, false);
  RtlApuUnlock();
  s_apu_pending_master = 0;
}

void bridge_apu_flush(CpuState* cpu) {
  bridge_env_load();
  if (g_bridge_env.noapu) {
    s_apu_pending_master = 0;
    return;
  }
  if (s_apu_pending_master != 0) flush_pending(cpu);
}

void bridge_apu_flush_part(CpuState* cpu, uint64_t amount) {
  if (amount >= s_apu_pending_master) {
    bridge_apu_flush(cpu);
    return;
  }
  uint64_t rest = s_apu_pending_master - amount;
  s_apu_pending_master = amount;
  bridge_apu_flush(cpu);
  s_apu_pending_master += g_bridge_env.noapu ? 0 : rest;
}

void interp_bridge_reset_dynamic_cache() {
  memset(s_bridge_dynamic_values, 0, sizeof s_bridge_dynamic_values);
  s_interp_continuous_read_epoch = 0;
  s_interp_idle_live_epoch = 0;
  s_interp_dynamic_progress_epoch = 0;
  s_interp_volatile_read_epoch = 0;
  g_interp_bridge_write_epoch = 0;
  g_interp_bridge_epoch_rewinds++;
}

InterpBridgeCounters interp_bridge_counters() {
  InterpBridgeCounters c;
  c.write_epoch = g_interp_bridge_write_epoch;
  c.volatile_read_epoch = s_interp_volatile_read_epoch;
  c.continuous_read_epoch = s_interp_continuous_read_epoch;
  c.idle_live_epoch = s_interp_idle_live_epoch;
  c.dynamic_progress_epoch = s_interp_dynamic_progress_epoch;
  c.apu_pending_master = s_apu_pending_master;
  c.bus_cycles = s_interp_bus_cycles;
  c.bus_master = s_interp_bus_master;
  c.bus_timing_active = s_interp_bus_timing_active;
  return c;
}
