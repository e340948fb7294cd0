// snes/cpu.cpp
//
// The machine's 65816 register record: what cpu_reset leaves, what the start-up puts into native
// mode and what a save state carries for the main CPU. The guest code runs on the engine's own
// CPU state; this record only holds registers.
#include "snes/cpu.h"

#include <cstdlib>

#include "snes/saveload.h"

Cpu* cpu_init() { return static_cast<Cpu*>(calloc(1, sizeof(Cpu))); }

void cpu_free(Cpu* cpu) { free(cpu); }

void cpu_reset(Cpu* cpu) {
  uint8_t spare = cpu->spare;
  *cpu = Cpu{};
  cpu->sp = 0x100;
  cpu->i = cpu->xf = cpu->mf = 1;
  cpu->e = 1;
  cpu->spare = spare;
}

uint8_t cpu_getFlags(const Cpu* c) {
  return static_cast<uint8_t>((c->n << 7) | (c->v << 6) | (c->mf << 5) | (c->xf << 4) |
                              (c->d << 3) | (c->i << 2) | (c->z << 1) | c->c);
}

void cpu_setFlags(Cpu* c, uint8_t p) {
  c->n = (p >> 7) & 1;
  c->v = (p >> 6) & 1;
  c->mf = (p >> 5) & 1;
  c->xf = (p >> 4) & 1;
  c->d = (p >> 3) & 1;
  c->i = (p >> 2) & 1;
  c->z = (p >> 1) & 1;
  c->c = p & 1;
  if (c->e) {
    // Emulation mode: the stack lives in page 1 and the registers are 8 bits wide.
    c->sp = 0x0100 | (c->sp & 0xFF);
    c->xf = c->mf = 1;
  }
  if (c->e || c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
}

void cpu_saveload(Cpu* cpu, SaveLoadInfo* ctx) { saveload_transfer(ctx, cpu, sizeof(Cpu)); }
