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
  uint32_t addr;
  uint32_t value;  // byte, or word for 'R' and 'W'
  uint32_t rmw;    // the write16 read-modify-write flag ('W' only)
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
    for (uint8_t b : bytes) ram[addr++ & 0xFFFFFF] = b;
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
    if (bus->record) bus->events.push_back({'R', lo, *out, 0});
    return true;
  }
  static uint8_t write16(void* mem, uint32_t lo, uint32_t hi, uint16_t v, uint32_t rmw) {
    auto* bus = static_cast<FlatBus*>(mem);
    if (!bus->serve_words) return 0;
    bus->ram[lo & 0xFFFFFF] = uint8_t(v);
    bus->ram[hi & 0xFFFFFF] = uint8_t(v >> 8);
    bus->written.push_back(lo & 0xFFFFFF);
    bus->written.push_back(hi & 0xFFFFFF);
    if (bus->record) bus->events.push_back({'W', lo, v, rmw});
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
