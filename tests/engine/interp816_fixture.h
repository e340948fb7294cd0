// tests/engine/interp816_fixture.h
//
// A flat 16 MiB memory for the interpreter: every 24-bit address is plain RAM. It can serve the
// word callbacks (or decline them), records the bus traffic when asked, and remembers which
// bytes were written so a runner can clean up between cases without clearing 16 MiB.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/interp816.h"

struct BusEvent {
  char kind;  // 'r' byte read, 'w' byte write, 'R' word read, 'W' word write
  uint32_t addr;    // the low byte's address for word events
  uint32_t value;   // byte, or word for 'R' and 'W'
  uint32_t rmw;     // the write16 read-modify-write flag ('W' only)
  uint32_t hi = 0;  // the high byte's address for word events
  bool operator==(const BusEvent&) const = default;
};

struct FlatBus {
  std::vector<uint8_t> ram = std::vector<uint8_t>(1u << 24);
  bool record = false;
  bool serve_words = true;  // false: the word callbacks are installed but decline
  std::vector<BusEvent> events;
  std::vector<uint32_t> written;  // every address stored to

  uint8_t peek(uint32_t addr) const { return ram[addr & 0xFFFFFF]; }
  uint16_t peek16(uint32_t addr) const { return uint16_t(peek(addr) | peek(addr + 1) << 8); }
  void poke(uint32_t addr, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
      written.push_back(addr & 0xFFFFFF);
      ram[addr++ & 0xFFFFFF] = b;
    }
  }
  // Zeroes every byte poked or stored since the last clear and forgets the recorded traffic.
  void clear() {
    for (uint32_t addr : written) ram[addr] = 0;
    written.clear();
    events.clear();
  }
  void poke16(uint32_t addr, uint16_t v) { poke(addr, {uint8_t(v), uint8_t(v >> 8)}); }

  static uint8_t read8(void* mem, uint32_t addr) {
    auto* bus = static_cast<FlatBus*>(mem);
    uint8_t v = bus->ram[addr & 0xFFFFFF];
    if (bus->record) bus->events.push_back({'r', addr, v, 0});
    return v;
  }
  static void write8(void* mem, uint32_t addr, uint8_t v) {
    auto* bus = static_cast<FlatBus*>(mem);
    bus->ram[addr & 0xFFFFFF] = v;
    bus->written.push_back(addr & 0xFFFFFF);
    if (bus->record) bus->events.push_back({'w', addr, v, 0});
  }
  static bool read16(void* mem, uint32_t lo, uint32_t hi, uint16_t* out) {
    auto* bus = static_cast<FlatBus*>(mem);
    if (!bus->serve_words) return false;
    *out = uint16_t(bus->ram[lo & 0xFFFFFF] | bus->ram[hi & 0xFFFFFF] << 8);
    if (bus->record) bus->events.push_back({'R', lo, *out, 0, hi});
    return true;
  }
  static uint8_t write16(void* mem, uint32_t lo, uint32_t hi, uint16_t v, uint32_t rmw) {
    auto* bus = static_cast<FlatBus*>(mem);
    if (!bus->serve_words) return 0;
    bus->ram[lo & 0xFFFFFF] = uint8_t(v);
    bus->ram[hi & 0xFFFFFF] = uint8_t(v >> 8);
    bus->written.push_back(lo & 0xFFFFFF);
    bus->written.push_back(hi & 0xFFFFFF);
    if (bus->record) bus->events.push_back({'W', lo, v, rmw, hi});
    return 1;
  }

  // A context over this memory, all registers and flags 0 (native mode, 16-bit registers).
  Interp816 context(bool word_callbacks) {
    Interp816 c{};
    c.mem = this;
    c.read8 = read8;
    c.write8 = write8;
    if (word_callbacks) {
      c.read16 = read16;
      c.write16 = write16;
    }
    c.brk_hook_enabled = 1;
    return c;
  }
};

// One context over one flat memory, reused across the cases of a table (clear() between them).
struct Rig {
  FlatBus bus;
  Interp816 cpu;
  explicit Rig(bool word_callbacks = true) : cpu(bus.context(word_callbacks)) {}
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Clears memory and registers; native mode with the given register widths, S = $01FF.
  void reset(bool word_callbacks, bool m8, bool x8) {
    bus.clear();
    bus.record = false;
    bus.serve_words = true;
    cpu = bus.context(word_callbacks);
    cpu.mf = m8;
    cpu.xf = x8;
    cpu.sp = 0x01FF;
  }
  // Emulation mode as the status rules leave it.
  void emulation() {
    cpu.e = 1;
    interp816_setFlags(&cpu, uint8_t(interp816_getFlags(&cpu) | 0x30));
  }
  // Places code at a 24-bit address and points K:PC at it.
  void code(uint32_t pc24, std::initializer_list<uint8_t> bytes) {
    bus.poke(pc24, bytes);
    cpu.k = uint8_t(pc24 >> 16);
    cpu.pc = uint16_t(pc24);
  }
  int step() { return interp816_runOpcode(&cpu); }
  uint32_t pc24() const { return uint32_t(cpu.k) << 16 | cpu.pc; }
};
