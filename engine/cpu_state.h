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

// ---- Dispatch to generated bodies (interface seed; the dispatcher fills in the rest) ----

// A generated body: 0 for a normal return, kInterpYieldUnwind when it yielded through the
// bridge's unwind, another positive value a count of frames to skip on a non-local return.
typedef int32_t (*VexlinBody)(CpuState* state);

// One row of a dispatch table, sorted by guest address.
struct DispatchEntry {
  uint32_t guest_address;  // 24-bit
  VexlinBody body[4];      // by variant M * 2 + X: M0X0, M0X1, M1X0, M1X1; null when absent
  uint8_t inline_arg_bytes;
};

// One row of a guard table: a body generated from code the game copies into WRAM runs only while
// the bytes still hash to the value they had when it was generated.
struct RamRoutineGuard {
  uint32_t start;   // 24-bit, bank $7E or $7F
  uint32_t length;  // bytes
  uint32_t hash;    // FNV-1a-32
};

// The generated program's built-in tables.
extern const DispatchEntry g_dispatch_table[];
extern const uint32_t g_dispatch_table_count;
extern const RamRoutineGuard g_ram_routine_guards[];
extern const uint32_t g_ram_routine_guard_count;

void cpu_select_program(const DispatchEntry* table, uint32_t count, const RamRoutineGuard* guards,
                        uint32_t guard_count);
void cpu_select_interpreted_program();
int cpu_dispatch_has_entry(CpuState* state, uint32_t address);
int32_t cpu_dispatch_pc_paired(CpuState* state, uint32_t address, uint8_t return_bytes);
uint8_t cpu_dispatch_inline_arg_bytes(uint32_t address);
const char* cpu_dispatch_entry_reason(uint32_t address, uint32_t variant);
