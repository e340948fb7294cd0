// snes/spc.h
//
// The SPC700, the audio CPU. An instruction-level interpreter of all 256 opcodes that reaches its
// 16-bit address space only through the audio unit (`apu_cpuRead`, `apu_cpuWrite`), so every
// access has the side effects of the I/O registers at $F0-$FF. The audio unit calls
// `spc_runOpcode` whenever the previous instruction's cycles have elapsed and spreads the
// returned count over its single-cycle step; the core keeps no other notion of time.
#pragma once
#include <cstdint>

struct Apu;
struct SaveLoadInfo;

struct Spc {
  Apu* apu;  // owning audio unit (not owned)
  uint8_t a;
  uint8_t x;
  uint8_t y;
  uint8_t sp;  // the stack lives at $0100 + sp
  uint16_t pc;
  // Processor flags, one byte each, always 0 or 1. p selects the direct page ($00xx or $01xx).
  uint8_t c;
  uint8_t z;
  uint8_t v;
  uint8_t n;
  uint8_t i;
  uint8_t h;
  uint8_t p;
  uint8_t b;
  uint8_t halted;  // set by SLEEP or STOP, cleared only by reset
  uint8_t cycles;  // cycle count of the instruction just executed
};

// Base cycle count of every opcode; a taken conditional branch adds 2.
extern const uint32_t spc_cyclesPerOpcode[256];

constexpr int kSpcSaveBlockSize = 15;

Spc* spc_init(Apu* apu);
void spc_free(Spc* spc);
// Clears the registers and flags and loads PC from the reset vector at $FFFE through the audio
// unit (the boot ROM's $FFC0 while it is visible).
void spc_reset(Spc* spc);
// Executes one instruction and returns its cycle count (1..12); a halted core does nothing and
// returns 1.
int spc_runOpcode(Spc* spc);
// The 15-byte block: A, X, Y, SP, PC (little-endian), C, Z, V, N, I, H, P, B, halted.
void spc_saveload(Spc* spc, SaveLoadInfo* ctx);

// Processor status word as PUSH PSW stores it: N V P B H I Z C from bit 7 down to bit 0.
inline uint8_t spc_getPsw(const Spc* spc) {
  return static_cast<uint8_t>(spc->n << 7 | spc->v << 6 | spc->p << 5 | spc->b << 4 |
                              spc->h << 3 | spc->i << 2 | spc->z << 1 | spc->c);
}

inline void spc_setPsw(Spc* spc, uint8_t psw) {
  spc->n = (psw >> 7) & 1;
  spc->v = (psw >> 6) & 1;
  spc->p = (psw >> 5) & 1;
  spc->b = (psw >> 4) & 1;
  spc->h = (psw >> 3) & 1;
  spc->i = (psw >> 2) & 1;
  spc->z = (psw >> 1) & 1;
  spc->c = psw & 1;
}

// The same instruction as spc_runOpcode, through a bus that reports every access (the opcode
// fetch included, each write before it lands) to `apu_loopNote`: how the audio unit watches one
// pass of a loop it may pass over later.
int spc_runOpcodeNoted(Spc* spc);
// True while the instruction trace (OSTRAVEIL_SPC_TRACE) is on or not yet looked up: then every
// instruction must really run, for the trace to hold it.
bool spc_tracing();

// The same instruction against a flat 64 KiB RAM: no I/O registers, no boot-ROM overlay and no
// trace. A separate instantiation of the core, for checking it against outside vectors; the
// audio unit never calls it.
int spc_runOpcodeFlat(Spc* spc, uint8_t* ram);
