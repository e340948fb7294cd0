// engine/cpu_state.cpp
//
// The one guest CPU state of the process, and the dispatcher that hands a guest address to the
// generated body made for it.
//
// A body runs only for the M/X variant it was generated for. A body made from code the game
// copies into WRAM runs only while those WRAM bytes still hash to the value they had at
// generation (the guard row's FNV-1a); a refusal sends the caller to the interpreter and is
// noted in a small ledger whose messages are throttled to powers of two per address. A ROM
// address of a low bank at $8000-$FFFF may borrow the body made for the same offset $800000
// away when the cartridge maps both to the same ROM byte.
#include "engine/cpu_state.h"

#include "engine/common_cpu_infra.h"
#include "engine/interp_bridge.h"
#include "snes/cart.h"
#include "snes/snes.h"

// Picks what runs at a guest address: a generated body, or the interpreter when no usable body
// exists. A lookup searches a sorted table, selects the body for the current M and X, and for WRAM
// addresses hashes the code before it allows the body. Before a body runs, host_return_valid is
// set to the size of its return address, which the call stack records at the push. The entry
// points differ in who has pushed that address and in what a miss does. Program tables take
// precedence over the default ones, and bodies and guards are switched together.
CpuState g_cpu;

void cpu_state_init(CpuState* state, uint8_t* wram) {
  *state = CpuState{};
  // The struct was just cleared, so only the values that are not zero after reset are set here.
  state->sp = 0x01FF;
  state->p = 0x34;  // M, X and I set
  // These copies have to agree with the bits in p; variant_of reads mf and xf, not p.
  state->mf = state->xf = state->e = state->i = 1;
  state->wram = wram;
}

// ---------------------------------------------------------------------------------------------
// Tables

static const DispatchEntry* s_program_dispatch = nullptr;
// A null s_program_dispatch above means that no program is selected and the default tables apply.
static uint32_t s_program_dispatch_count = 0;
static const RamRoutineGuard* s_program_guards = nullptr;
static uint32_t s_program_guard_count = 0;

// The table cpu_select_interpreted_program installs: valid, with no rows.
static const DispatchEntry s_no_rows[1] = {};

// The built-in tables the game registers (cpu_set_default_program).
static const DispatchEntry* s_default_dispatch = s_no_rows;
static uint32_t s_default_dispatch_count = 0;
static const RamRoutineGuard* s_default_guards = nullptr;
static uint32_t s_default_guard_count = 0;

// Only the pointers are kept, so the tables have to outlive their use, and rows have to be sorted
// by ascending address for the binary searches. A null table becomes the valid table without rows.
void cpu_set_default_program(const DispatchEntry* table, uint32_t count,
                             const RamRoutineGuard* guards, uint32_t guard_count) {
  s_default_dispatch = table ? table : s_no_rows;
  s_default_dispatch_count = table ? count : 0;
  s_default_guards = guards;
  s_default_guard_count = guards ? guard_count : 0;
}

// Counts the dispatches that ran a body; g_dispatch_found0 counts those that found none to run.
uint64_t g_dispatch_found1 = 0;
uint64_t g_dispatch_found0 = 0;

// One WRAM address and how often its body was refused. The refusal count also sets how often a
// message is printed.
struct GuardLedgerEntry {
  uint32_t address;
  uint64_t refusals;
};
static GuardLedgerEntry s_ledger[kRamGuardLedgerSize];
static int s_ledger_count = 0;
static uint64_t s_ledger_overflow = 0;

// A null table goes back to the default tables, guards included, because the active_ functions
// test only the dispatch pointer.
void cpu_select_program(const DispatchEntry* table, uint32_t count, const RamRoutineGuard* guards,
                        uint32_t guard_count) {
  s_program_dispatch = table;
  s_program_dispatch_count = table ? count : 0;
  s_program_guards = guards;
  s_program_guard_count = guards ? guard_count : 0;
}

// The pointer is not null, so the default tables stay hidden, and with no rows every lookup
// misses.
void cpu_select_interpreted_program() { cpu_select_program(s_no_rows, 0, nullptr, 0); }

static inline void active_dispatch(const DispatchEntry** rows, uint32_t* count) {
  if (s_program_dispatch) {
    *rows = s_program_dispatch;
    *count = s_program_dispatch_count;
  } else {
    *rows = s_default_dispatch;
    *count = s_default_dispatch_count;
  }
}

static inline void active_guards(const RamRoutineGuard** rows, uint32_t* count) {
  // Tests the dispatch table, not the guard table, so a program without guards does not borrow the
  // default ones for its own bodies.
  if (s_program_dispatch) {
    *rows = s_program_guards;
    *count = s_program_guard_count;
  } else {
    *rows = s_default_guards;
    *count = s_default_guard_count;
  }
}

// Finds the first row not below the address, then checks that it is an exact match. With rows
// $008000, $008100 and $018000, looking for $008100 probes index 1, then 0, and ends with lo = 1.
static const DispatchEntry* find_row(uint32_t address) {
  const DispatchEntry* rows;
  uint32_t count;
  active_dispatch(&rows, &count);
  address &= 0xFFFFFF;
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (rows[mid].guest_address < address) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < count && rows[lo].guest_address == address ? &rows[lo] : nullptr;
}

// Same search as find_row but without masking, so callers pass a 24-bit address. Only the start of
// a routine matches, not an address inside it.
static const RamRoutineGuard* find_guard(uint32_t address) {
  const RamRoutineGuard* rows;
  uint32_t count;
  active_guards(&rows, &count);
  if (!rows) return nullptr;
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (rows[mid].start < address) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < count && rows[lo].start == address ? &rows[lo] : nullptr;
}

static inline uint32_t variant_of(const CpuState* state) {
  // Index into a row's four bodies: M set and X clear gives 2, both set gives 3.
  return (state->mf ? 2u : 0u) | (state->xf ? 1u : 0u);
}

// ---------------------------------------------------------------------------------------------
// WRAM guards

uint32_t cpu_fnv1a32(const uint8_t* data, uint32_t length) {
  // Start value and multiplier are the standard 32-bit FNV-1a constants. hash_routine repeats them
  // and has to stay in step, and an empty input returns the start value.
  uint32_t hash = 0x811C9DC5u;
  for (uint32_t i = 0; i < length; i++) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

// The routine's bytes wrap within their 64 KiB bank.
static uint32_t hash_routine(const uint8_t* wram, const RamRoutineGuard& guard, CpuState* bus) {
  const uint8_t bank = static_cast<uint8_t>(guard.start >> 16);
  const uint8_t* base = wram + (bank == 0x7F ? 0x10000 : 0);
  // Passing a bus state makes the hash leave the traces of guest reads: the cartridge is told of
  // each address and open_bus ends as the last byte. With a null bus the hash only reads memory.
  Cart* cart = (bus && g_snes) ? g_snes->cart : nullptr;
  uint32_t hash = 0x811C9DC5u;
  for (uint32_t i = 0; i < guard.length; i++) {
    // A routine of 4 bytes at $7EFFFE covers $FFFE, $FFFF, $0000 and $0001 of the same bank.
    const uint16_t offset = static_cast<uint16_t>(guard.start + i);
    if (cart) cart_note_cpu_bus(cart, bank, offset);
    const uint8_t byte = base[offset];
    if (bus) bus->open_bus = byte;
    hash = (hash ^ byte) * 16777619u;
  }
  return hash;
}

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, while 6 & 5 is 4. Zero
// is excluded.
static bool is_power_of_two(uint64_t n) { return n && !(n & (n - 1)); }

// Counts a refusal; the count decides whether this one is worth a line.
static uint64_t note_refusal(uint32_t address) {
  for (int i = 0; i < s_ledger_count; i++)
    if (s_ledger[i].address == address) return ++s_ledger[i].refusals;
  if (s_ledger_count < kRamGuardLedgerSize) {
    s_ledger[s_ledger_count] = GuardLedgerEntry{address, 1};
    return s_ledger[s_ledger_count++].refusals;
  }
  // Addresses that found no room share this one count, so their messages are throttled together.
  return ++s_ledger_overflow;
}

static void report_refusal_mismatch(uint32_t address, uint32_t expected, uint32_t computed) {
  const uint64_t count = note_refusal(address);
  // Prints refusals 1, 2, 4, 8 and so on, which keeps a routine refused on every frame from
  // flooding the output.
  if (!is_power_of_two(count)) return;
  fprintf(stderr,
          "[ram-guard] $%06X changed since its AOT body was made (expected FNV %08X, computed "
          "%08X); running interpreter floor instead [x%llu]\n",
          address, expected, computed, static_cast<unsigned long long>(count));
  fflush(stderr);
}

static void report_refusal_unguarded(uint32_t address) {
  const uint64_t count = note_refusal(address);
  if (!is_power_of_two(count)) return;
  fprintf(stderr,
          "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running "
          "interpreter floor [x%llu]\n",
          address, static_cast<unsigned long long>(count));
  fflush(stderr);
}

int _ram_guard_blocks(CpuState* state, uint32_t address) {
  address &= 0xFFFFFF;
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  // Outside WRAM there is nothing to compare, so the body is allowed.
  if (bank != 0x7E && bank != 0x7F) return 0;
  const RamRoutineGuard* guard = find_guard(address);
  // Without a guard row there is no way to tell whether the bytes still match, so the body is
  // refused.
  if (!guard) {
    report_refusal_unguarded(address);
    return 1;
  }
  // Hashed anew at each lookup, because the game may overwrite the routine between two calls.
  const uint32_t hash = hash_routine(state->wram, *guard, state);
  if (hash == guard->hash) return 0;
  report_refusal_mismatch(address, guard->hash, hash);
  return 1;
}

// Gives 0 as well for an address whose refusals went into the overflow count.
uint64_t cpu_ram_guard_refusals(uint32_t address) {
  for (int i = 0; i < s_ledger_count; i++)
    if (s_ledger[i].address == (address & 0xFFFFFF)) return s_ledger[i].refusals;
  return 0;
}

uint64_t cpu_ram_guard_overflow_refusals() { return s_ledger_overflow; }

void cpu_dispatch_reset_counters_for_tests() {
  s_ledger_count = 0;
  s_ledger_overflow = 0;
  g_dispatch_found0 = g_dispatch_found1 = 0;
}

// ---------------------------------------------------------------------------------------------
// Lookup

VexlinBody _cpu_dispatch_lookup(CpuState* state, uint32_t address) {
  const DispatchEntry* row = find_row(address);
  if (!row) return nullptr;
  VexlinBody body = row->body[variant_of(state)];
  // The variant is tested first, so a missing body costs no hash and is not recorded as a refusal.
  if (!body || _ram_guard_blocks(state, address & 0xFFFFFF)) return nullptr;
  return body;
}

// Low-bank ROM ($00-$3F, $80-$BF at $8000-$FFFF) whose byte is the same in both halves.
static bool mirror_allowed(uint32_t address) {
  // Bit 22 rules out banks $40-$7F and $C0-$FF, which includes WRAM; bit 15 requires the upper
  // half of the bank.
  if ((address & 0x400000) || !(address & 0x8000)) return false;
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  // With no cartridge to ask, the mirror is accepted on the address test alone.
  if (!cart) return true;
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  const uint16_t offset = address & 0xFFFF;
  const uint8_t* here = cart_getRomPtr(cart, bank, offset);
  // Compares pointers, not byte values, so equal bytes at different ROM positions do not count.
  // The subtraction wraps at 8 bits and works both ways: $00 gives $80 and $80 gives $00.
  return here && here == cart_getRomPtr(cart, static_cast<uint8_t>(bank - 0x80), offset);
}

// Flips bit 23: $008123 becomes $808123 and the other way round.
static inline uint32_t mirror_of(uint32_t address) { return (address ^ 0x800000) & 0xFFFFFF; }

static VexlinBody lookup_with_mirror(CpuState* state, uint32_t address) {
  VexlinBody body = _cpu_dispatch_lookup(state, address);
  if (!body && mirror_allowed(address)) body = _cpu_dispatch_lookup(state, mirror_of(address));
  return body;
}

// Not a pure query: for a WRAM address the lookup runs the guard, which changes open_bus and may
// count and print a refusal.
int cpu_dispatch_has_entry(CpuState* state, uint32_t address) {
  return lookup_with_mirror(state, address) != nullptr;
}

int32_t cpu_dispatch_pc_paired(CpuState* state, uint32_t address, uint8_t return_bytes) {
  VexlinBody body = lookup_with_mirror(state, address);
  // A miss leaves host_return_valid and both counters as they were.
  if (!body) return 0;
  g_dispatch_found1++;
  state->host_return_valid = return_bytes;
  return body(state);
}

// Looks only at the row, not at the M/X variant or the guard, so it answers even where no body
// could run.
uint8_t cpu_dispatch_inline_arg_bytes(uint32_t address) {
  const DispatchEntry* row = find_row(address);
  if (!row && mirror_allowed(address)) row = find_row(mirror_of(address));
  return row ? row->inline_arg_bytes : 0;
}

// ---------------------------------------------------------------------------------------------
// Entry points for generated code

int32_t cpu_dispatch_pc(CpuState* state, uint32_t address, uint16_t s) {
  return cpu_dispatch_pc_from(state, address, s, 0xFFFFFF);
}

static int32_t run_jump_body(CpuState* state, VexlinBody body, uint32_t address) {
  g_dispatch_found1++;
  // A jump pushes no return address, so the body's frame is recorded with 0 return bytes.
  state->host_return_valid = 0;
  state->pb = static_cast<uint8_t>(address >> 16);
  return body(state);
}

int32_t cpu_dispatch_pc_from(CpuState* state, uint32_t address, uint16_t s,
                             uint32_t return_address) {
  address &= 0xFFFFFF;
  const uint32_t variant = variant_of(state);
  const DispatchEntry* row = find_row(address);
  if (row && row->body[variant] && !_ram_guard_blocks(state, address))
    return run_jump_body(state, row->body[variant], address);

  // The mirror is ROM, so its body needs no guard.
  const DispatchEntry* mirror = mirror_allowed(address) ? find_row(mirror_of(address)) : nullptr;
  // pb takes the bank of the requested address, not the mirror's, so the guest sees the bank it
  // jumped to.
  if (mirror && mirror->body[variant]) return run_jump_body(state, mirror->body[variant], address);
  // The address is known but has no body for this variant, or its guard refused; the interpreter
  // runs it instead.
  if (row || mirror) {
    g_dispatch_found0++;
    state->host_return_valid = 0;
    state->pb = static_cast<uint8_t>(address >> 16);
    return interp_tier_dispatch_popped_return(state, address, return_address & 0xFFFFFF, s);
  }
  // Neither the address nor its mirror has a row: nothing is run, S is set to the caller's value
  // and the result is 0.
  g_dispatch_found0++;
  state->sp = s;
  state->pb = static_cast<uint8_t>(address >> 16);
  return 0;
}

int32_t cpu_dispatch_call_pc(CpuState* state, uint32_t address, uint32_t call_site) {
  // Pushes what a 3-byte JSR would: the address of its last byte, high byte first. A call at $8000
  // with S=$01FF stores $80 at $01FF and $02 at $01FE and leaves S=$01FD.
  const uint16_t ret = static_cast<uint16_t>(call_site + 2);
  cpu_write8(state, 0, state->sp, static_cast<uint8_t>(ret >> 8));
  cpu_write8(state, 0, static_cast<uint16_t>(state->sp - 1), static_cast<uint8_t>(ret));
  state->sp = static_cast<uint16_t>(state->sp - 2);
  // Looked up after the push, so the body and the interpreter both start with the return address
  // in place.
  VexlinBody body = lookup_with_mirror(state, address);
  if (!body) {
    g_dispatch_found0++;
    return interp_tier_run_call(state, address & 0xFFFFFF, call_site & 0xFFFFFF);
  }
  g_dispatch_found1++;
  state->host_return_valid = 2;
  return body(state);
}

// For callers that have already pushed the return address themselves; return_bytes gives its size.
// The frame pointer is passed on only to the interpreter.
int32_t cpu_dispatch_call_pc_pushed(CpuState* state, uint32_t address, uint32_t call_site,
                                    uint8_t return_bytes, uint32_t* frame) {
  VexlinBody body = lookup_with_mirror(state, address);
  if (!body) {
    g_dispatch_found0++;
    return interp_tier_run_call_frame(state, address & 0xFFFFFF, call_site & 0xFFFFFF,
                                      return_bytes, frame);
  }
  g_dispatch_found1++;
  const uint8_t saved_pb = state->pb;
  // A 3-byte return address belongs to a long call, which changes the bank; with 2 bytes the
  // caller's bank stays.
  if (return_bytes == 3) state->pb = static_cast<uint8_t>(address >> 16);
  state->host_return_valid = return_bytes;
  const int32_t result = body(state);
  // Restored after the body returns, whichever size was used, so the caller goes on in its own
  // bank.
  state->pb = saved_pb;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Questions of coverage capture and tools

const char* cpu_dispatch_entry_reason(uint32_t address, uint32_t variant) {
  address &= 0xFFFFFF;
  const DispatchEntry* row = find_row(address);
  if (!row && mirror_allowed(address)) row = find_row(mirror_of(address));
  if (!row) return "missing_entry";
  if (!row->body[variant & 3]) return "missing_exact_variant";
  if (address < 0x7E0000 || address > 0x7FFFFF) return "compiled_entry_available_check_policy";
  const RamRoutineGuard* guard = find_guard(address);
  if (!guard) return "ram_guard_missing";
  // Hashes g_ram with a null bus, so asking changes neither open_bus nor the refusal ledger.
  return hash_routine(g_ram, *guard, nullptr) == guard->hash
             ? "compiled_entry_available_check_policy"
             : "ram_guard_mismatch";
}

int cpu_aot_rom_mapping_matches(uint32_t address, uint32_t rom_offset, uint32_t n) {
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart->rom || n < 1 || n > 4) return 0;
  // Added in 64 bits, because a large rom_offset could wrap in 32 and pass the size test.
  if (static_cast<uint64_t>(rom_offset) + n > cart->rom_size) return 0;
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  for (uint32_t k = 0; k < n; k++) {
    // Each byte is mapped on its own, as the offset may wrap within the bank and neighbouring
    // addresses need not be neighbours in ROM. An unmapped byte gives a pointer that does not
    // match.
    const uint8_t* p = cart_getRomPtr(cart, bank, static_cast<uint16_t>(address + k));
    if (p != cart->rom + rom_offset + k) return 0;
  }
  return 1;
}

void cpu_dispatch_found_totals(uint64_t* found, uint64_t* not_found) {
  // Either pointer may be null when the caller wants only one total.
  if (found) *found = g_dispatch_found1;
  if (not_found) *not_found = g_dispatch_found0;
}

int cpu_dispatch_log_count() { return 0; }
const void* cpu_dispatch_log_at(int) { return nullptr; }

void CpuDispatchLogDumpJson(FILE* file) {
  // Keeps the shape of the report with a total of 0, matching the empty log above. The trailing
  // comma means another member has to follow.
  fprintf(file, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}
