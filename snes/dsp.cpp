// snes/dsp.cpp
//
// Placeholder S-DSP: silent.
#include "snes/dsp.h"

#include <cstdlib>

struct Dsp {
  uint8_t* aram;
  uint8_t regs[128];
};

Dsp* dsp_init(uint8_t* aram) {
  Dsp* dsp = static_cast<Dsp*>(calloc(1, sizeof(Dsp)));
  if (dsp) dsp->aram = aram;
  return dsp;
}
void dsp_free(Dsp* dsp) { free(dsp); }
void dsp_reset(Dsp*) {}
void dsp_cycle(Dsp*) {}
uint8_t dsp_read(Dsp* dsp, uint8_t addr) { return dsp->regs[addr & 0x7F]; }
void dsp_write(Dsp* dsp, uint8_t addr, uint8_t value) { dsp->regs[addr & 0x7F] = value; }
void dsp_saveload(Dsp*, SaveLoadInfo*) {}
