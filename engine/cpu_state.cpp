// engine/cpu_state.cpp
//
// The one guest CPU state of the process and its power-on values.
#include "engine/cpu_state.h"

CpuState g_cpu;

void cpu_state_init(CpuState* state, uint8_t* wram) {
  *state = CpuState{};
  state->sp = 0x01FF;
  state->p = 0x34;  // M, X and I set
  state->mf = state->xf = state->e = state->i = 1;
  state->wram = wram;
}
