// snes/cpu.h
//
// The 65816 register record of the machine: the register values of `cpu_reset`, put into native
// mode after the start-up reset and carried by save states for the main CPU (24 bytes, in this
// field order). The guest code itself runs on the engine's CPU state.
#pragma once
#include <cstdint>

struct SaveLoadInfo;

struct Cpu {
  uint16_t a, x, y, sp, pc, dp;
  uint8_t k;   // program bank
  uint8_t db;  // data bank
  // One byte per status flag.
  uint8_t c, z, v, n, i, d, xf, mf;
  uint8_t e;
  uint8_t spare;  // nothing sets it; 0 in the saved block
};
static_assert(sizeof(Cpu) == 24, "Cpu is saved as a 24-byte block");

Cpu* cpu_init();
void cpu_free(Cpu* cpu);
void cpu_reset(Cpu* cpu);
uint8_t cpu_getFlags(const Cpu* cpu);
void cpu_setFlags(Cpu* cpu, uint8_t p);
void cpu_saveload(Cpu* cpu, SaveLoadInfo* ctx);
