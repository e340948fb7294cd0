// engine/cpu_state.h
//
// The guest CPU state of the main 65816: where its registers live between interpreter runs and
// what the guest bus, the dispatcher, the bridge, generated bodies and save states share. The
// interpreter works on its own context (engine/interp816.h); the bridge copies registers between
// the two around every run, so this record is the one that persists.
#pragma once
#include <cstdint>

struct CpuState {
  uint16_t a, x, y, sp, dp;  // A, X, Y, S, D
  uint8_t db;  // data bank
  uint8_t pb;  // program bank
  // Return-address bytes (2 for JSR-style, 3 for JSL-style) that the caller of the current
  // generated body pushed on the guest stack; 0 when entered without one. 1 is an old boolean form.
  uint8_t host_return_valid;
  uint8_t p;  // packed status byte: N V M X D I Z C from bit 7 down
  // Unpacked flags, 0 or 1 each.
  uint8_t mf, xf, e, n, v, z, c, i, d;
  uint8_t open_bus;  // the last byte seen on the guest bus
  uint8_t* wram;     // the 128 KiB work RAM (g_ram), not owned
  uint64_t cycles;        // CPU cycles run
  uint64_t master_clock;  // master-clock time of the guest CPU
  uint64_t step_start;    // master-clock time at the start of the last step
};

extern CpuState g_cpu;

// Power-on state: 8-bit emulation mode with the stack at $01FF, interrupts masked, counters 0.
void cpu_state_init(CpuState* state, uint8_t* wram);
