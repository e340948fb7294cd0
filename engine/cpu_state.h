// engine/cpu_state.h
//
// The guest CPU state of the main 65816: where its registers live between interpreter runs and
// what the guest bus, the dispatcher, the bridge, generated bodies and save states share. The
// interpreter works on its own context (engine/interp816.h); the bridge copies registers between
// the two around every run, so this record is the one that persists.
#pragma once
#include <cstdint>
#include <cstdio>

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

// ---- Dispatch to generated bodies ----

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

// The built-in tables, in force whenever no table is selected: the generated program's own
// (g_dispatch_table and g_ram_routine_guards, game/module_v2.h), which the game registers here
// during static construction, before main. Until then there are none.
void cpu_set_default_program(const DispatchEntry* table, uint32_t count,
                             const RamRoutineGuard* guards, uint32_t guard_count);

// Installs a dispatch table and its guard table; a null table selects the built-in tables.
void cpu_select_program(const DispatchEntry* table, uint32_t count, const RamRoutineGuard* guards,
                        uint32_t guard_count);
// An empty table and no guards: every address runs interpreted.
void cpu_select_interpreted_program();

// The body for the exact address and the state's M/X variant when it may run, else null.
VexlinBody _cpu_dispatch_lookup(CpuState* state, uint32_t address);
// 1 when a WRAM guard refuses the address (bank $7E/$7F only), else 0.
int _ram_guard_blocks(CpuState* state, uint32_t address);
// 1 when a body may run at the address, its ROM mirror ($800000 away) included.
int cpu_dispatch_has_entry(CpuState* state, uint32_t address);
// Runs the body (mirror allowed) with host_return_valid = return_bytes; 0 without one.
int32_t cpu_dispatch_pc_paired(CpuState* state, uint32_t address, uint8_t return_bytes);
uint8_t cpu_dispatch_inline_arg_bytes(uint32_t address);
// A computed jump, or a return whose target was popped.
int32_t cpu_dispatch_pc(CpuState* state, uint32_t address, uint16_t s);
int32_t cpu_dispatch_pc_from(CpuState* state, uint32_t address, uint16_t s,
                             uint32_t return_address);
// A JSR-style call that still pushes its return address (call site + 2).
int32_t cpu_dispatch_call_pc(CpuState* state, uint32_t address, uint32_t call_site);
// A call whose 2- or 3-byte return address the caller has already pushed.
int32_t cpu_dispatch_call_pc_pushed(CpuState* state, uint32_t address, uint32_t call_site,
                                    uint8_t return_bytes, uint32_t* frame);
// Why an address has or lacks a usable body, for coverage capture ("missing_entry",
// "missing_exact_variant", "ram_guard_missing", "ram_guard_mismatch",
// "compiled_entry_available_check_policy"). variant = M * 2 + X.
const char* cpu_dispatch_entry_reason(uint32_t address, uint32_t variant);
// 1 when the n (1-4) guest bytes at the address are the ROM bytes at rom_offset.
int cpu_aot_rom_mapping_matches(uint32_t address, uint32_t rom_offset, uint32_t n);
extern uint64_t g_dispatch_found1;  // dispatches that ran a body
extern uint64_t g_dispatch_found0;  // dispatches that found none
void cpu_dispatch_found_totals(uint64_t* found, uint64_t* not_found);
// The dispatch log is compiled out: no entries.
int cpu_dispatch_log_count();
const void* cpu_dispatch_log_at(int index);
void CpuDispatchLogDumpJson(FILE* file);

// FNV-1a-32 over bytes, as the guard rows carry it.
uint32_t cpu_fnv1a32(const uint8_t* data, uint32_t length);

// The guard ledger: refusals per WRAM address (32 addresses; later ones are counted together).
constexpr int kRamGuardLedgerSize = 32;
uint64_t cpu_ram_guard_refusals(uint32_t address);  // 0 when the address is not in the ledger
uint64_t cpu_ram_guard_overflow_refusals();
void cpu_dispatch_reset_counters_for_tests();  // empties the ledger and zeroes the counters
