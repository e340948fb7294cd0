// snes/spc.cpp
//
// Placeholder SPC700: halted.
#include "snes/spc.h"

#include <cstdlib>

struct Spc {
  Apu* apu;
};

Spc* spc_init(Apu* apu) {
  Spc* spc = static_cast<Spc*>(calloc(1, sizeof(Spc)));
  if (spc) spc->apu = apu;
  return spc;
}
void spc_free(Spc* spc) { free(spc); }
void spc_reset(Spc*) {}
int spc_runOpcode(Spc*) { return 1; }
void spc_saveload(Spc*, SaveLoadInfo*) {}
