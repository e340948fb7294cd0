// engine/interp816.h
//
// The 65C816 interpreter: one guest instruction per call over memory callbacks that its owner
// supplies. It knows nothing of the console; the owner decides when interrupts are pending. The
// main CPU's context is built by the interpreter bridge around each run, the SA-1 keeps a
// long-lived one of its own.
//
// The module also keeps process-wide counters of the interpreted work (instructions and cycles,
// in total and per 256-byte page of the guest address space) and two developer profilers that
// are off unless their environment switches are set.
#pragma once
#include <cstdint>

struct SaveLoadInfo;

// Byte callbacks: the memory object comes back as the first argument; addresses are 24-bit.
using Interp816Read8 = uint8_t (*)(void* mem, uint32_t addr);
using Interp816Write8 = void (*)(void* mem, uint32_t addr, uint8_t value);
// Optional word fast paths. read16 returns true when it delivered the word (no byte reads
// follow). write16 returns nonzero when it stored the word; rmw is 1 for the write-back of a
// read-modify-write instruction and 0 for a plain store. Without them, or when they decline, the
// interpreter moves bytes: a plain store low byte first, a read-modify-write high byte first.
using Interp816Read16 = bool (*)(void* mem, uint32_t lo_addr, uint32_t hi_addr, uint16_t* out);
using Interp816Write16 = uint8_t (*)(void* mem, uint32_t lo_addr, uint32_t hi_addr,
                                     uint16_t value, uint32_t rmw);

struct Interp816 {
  void* mem;
  Interp816Read8 read8;
  Interp816Write8 write8;
  Interp816Read16 read16;    // null when absent
  Interp816Write16 write16;  // null when absent

  // From here to brk_hook_enabled: the 28-byte saved image, in this order.
  uint16_t a, x, y;
  uint16_t sp;  // S
  uint16_t pc;
  uint16_t dp;  // D
  uint8_t k;    // program bank
  uint8_t db;   // data bank
  // Status flags, one byte each holding 0 or 1. P is never stored, only composed.
  uint8_t c, z, v, n, i, d, xf, mf, e;
  // Set by the owner; cleared by the interpreter when it takes the interrupt.
  uint8_t irq_wanted, nmi_wanted;
  uint8_t waiting;  // set by WAI until an interrupt request arrives
  uint8_t stopped;  // set by STP until the next reset
  uint8_t brk_hook_enabled;  // report architectural BRKs on standard error

  uint8_t cycles;  // CPU cycles of the current step
};

constexpr uint32_t kInterp816SavedBytes = 28;

// Base cycles per opcode: 8-bit registers, native mode, direct page low byte 0, no page
// crossing, branch not taken. Each step adds its adjustments to this.
extern const uint32_t cyclesPerOpcode[256];

// K:PC of the opcode byte of the instruction being executed.
extern uint32_t g_interp816_cur_pc;

// Allocates a context over the byte callbacks with everything else clear and the BRK report
// enabled; null when the allocation fails.
Interp816* interp816_init(void* mem, Interp816Read8 read8, Interp816Write8 write8);
void interp816_free(Interp816* cpu);
// The processor's reset: emulation mode, S = $0100, PC from $00:FFFC. Keeps the BRK-hook flag.
void interp816_reset(Interp816* cpu);
void interp816_set_brk_hook_enabled(Interp816* cpu, uint8_t enabled);
// Saves or loads the 28-byte register image, whichever the serializer was made for.
void interp816_saveload(Interp816* cpu, SaveLoadInfo* sli);
// One step: a pending interrupt, an idle wait, or one instruction. Returns its cycles (1-255).
int interp816_runOpcode(Interp816* cpu);
uint8_t interp816_getFlags(const Interp816* cpu);
// The published length of an instruction in bytes, with its immediate operand a word when the
// selecting flag (M for the accumulator, X for LDX/LDY/CPX/CPY) is 0. Inline: the bridge asks
// for every instruction it runs.
extern const uint8_t kInterp816InstructionLength[256];  // with 8-bit immediates
inline uint8_t interp816_instruction_length(uint8_t opcode, uint8_t m, uint8_t x) {
  uint8_t length = kInterp816InstructionLength[opcode];
  if ((opcode & 0x1F) == 0x09 && !m) length++;  // accumulator immediates take a word
  if ((opcode == 0xA0 || opcode == 0xA2 || opcode == 0xC0 || opcode == 0xE0) && !x) length++;
  return length;
}
// Sets the eight flags from P and restores the emulation-mode and 8-bit index invariants.
void interp816_setFlags(Interp816* cpu, uint8_t p);
// BRK reports made so far by all contexts of the process (at most 8 are made).
uint32_t interp816_brk_report_count();

// Counters of the interpreted work, shared by every context.
uint64_t interp816_insns_total();
uint64_t interp816_cycles_total();
// Per 256-byte page, index = (24-bit opcode address) >> 8; 0 for an index of 65,536 or more.
uint64_t interp816_page_insns(uint32_t index);
uint64_t interp816_page_cycles(uint32_t index);
uint32_t interp816_page_count();

// Developer profilers (OSTRAVEIL_PHASE_MS, OSTRAVEIL_INTERP_OPCODE_HIST): print the profile to
// standard error and clear it.
void interp816_perf_dump();
void interp816_opcode_hist_dump();

// For tests and tools: forget the resolved profiler switches so the environment is read again at
// the next step, and replace the clock that times the opcode histogram (null restores the host
// clock).
void interp816_profile_switches_reset();
void interp816_set_opcode_hist_clock(uint64_t (*now_ns)());
