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

// Placeholder dispatcher: no address has a body until the dispatcher is built.
void cpu_select_program(const DispatchEntry*, uint32_t, const RamRoutineGuard*, uint32_t) {}
void cpu_select_interpreted_program() {}
int cpu_dispatch_has_entry(CpuState*, uint32_t) { return 0; }
int32_t cpu_dispatch_pc_paired(CpuState*, uint32_t, uint8_t) { return 0; }
uint8_t cpu_dispatch_inline_arg_bytes(uint32_t) { return 0; }
const char* cpu_dispatch_entry_reason(uint32_t, uint32_t) { return "missing_entry"; }
