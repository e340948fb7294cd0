// game/bank00_v2.cpp
//
// The IRQ entry at $00:FD83 as generated code. The guest routine there is a lone RTI: the game
// does its raster work from the NMI and the frame driver's line callbacks, and acknowledges the
// timer IRQ elsewhere. The body announces itself on the call stack, yields to the interpreter
// when the frame's master-clock deadline has passed, takes over a pending tail-call return
// context, and runs the RTI with its bus reads and timing.
#include "game/bank00_v2.h"

#include <cstdio>
#include <cstdlib>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"

// S after a pull: in emulation mode the stack stays in page 1.
static inline uint16_t stack_up(const CpuState* state, uint16_t s, int n) {
  const uint16_t next = static_cast<uint16_t>(s + n);
  return state->e ? static_cast<uint16_t>(0x0100 | (next & 0xFF)) : next;
}

static void unpack_status(CpuState* state, uint8_t p) {
  if (state->e) p |= 0x30;  // M and X read as set in emulation mode
  state->p = p;
  state->n = (p >> 7) & 1;
  state->v = (p >> 6) & 1;
  state->mf = (p >> 5) & 1;
  state->xf = (p >> 4) & 1;
  state->d = (p >> 3) & 1;
  state->i = (p >> 2) & 1;
  state->z = (p >> 1) & 1;
  state->c = p & 1;
  if (state->xf) {
    state->x &= 0xFF;
    state->y &= 0xFF;
  }
}

static int32_t yield_to_interpreter(CpuState* state) {
  VexlinStackPopYield();
  return interp_bridge_lle_yield_unwind(state,
                                        (static_cast<uint32_t>(state->pb) << 16) | 0xFD83);
}

static int32_t irq_entry(CpuState* state, const char* name) {
  g_last_vexlin_func = name;
  VexlinStackPush(name);
  cpu_dbg_funcname(name);
  if (interp_bridge_lle_master_deadline_reached(state)) return yield_to_interpreter(state);

  uint16_t s = state->sp;
  uint8_t return_bytes = state->host_return_valid;
  if (cpu_take_tailcall_return_context(&s, &return_bytes)) state->host_return_valid = return_bytes;
  if (return_bytes == 2 || return_bytes == 3) {
    // The caller's return address is pulled over the bus like a return would.
    cpu_read8(state, 0, static_cast<uint16_t>(s + 1));
    cpu_read8(state, 0, static_cast<uint16_t>(s + 2));
    if (return_bytes == 3) cpu_read8(state, 0, static_cast<uint16_t>(s + 3));
  }
  if (g_vexlin_stack_top > 0) g_cpu_entry_s[g_vexlin_stack_top - 1] = s;

  WatchdogCheck();
  if (interp_bridge_lle_master_deadline_reached(state)) return yield_to_interpreter(state);

  // RTI: 7 cycles. The return address is skipped, not read: the bridge resumes the interrupted
  // code at the address it kept.
  state->step_start = state->master_clock;
  state->cycles += 7;
  state->master_clock += (g_memsel && state->pb >= 0x80) ? 42 : 56;
  state->sp = stack_up(state, state->sp, 1);
  unpack_status(state, cpu_read8(state, 0, state->sp));
  state->sp = stack_up(state, state->sp, state->e ? 2 : 3);

  VexlinStackPop();
  return 0;
}

int32_t I_IRQ_M0X0(CpuState* state) { return irq_entry(state, "I_IRQ_M0X0"); }
int32_t I_IRQ_M0X1(CpuState* state) { return irq_entry(state, "I_IRQ_M0X1"); }
int32_t I_IRQ_M1X0(CpuState* state) { return irq_entry(state, "I_IRQ_M1X0"); }
int32_t I_IRQ_M1X1(CpuState* state) { return irq_entry(state, "I_IRQ_M1X1"); }

void I_IRQ(CpuState* state) {
  static const char* const kNames[4] = {"I_IRQ_M0X0", "I_IRQ_M0X1", "I_IRQ_M1X0", "I_IRQ_M1X1"};
  const int variant = (state->mf ? 2 : 0) | (state->xf ? 1 : 0);
  const int32_t result = irq_entry(state, kNames[variant]);
  if (result != 0) {
    fprintf(stderr, "[vexlin] non-local-return SKIP_%d leaked past void alias %s\n", result,
            "I_IRQ");
    abort();
  }
}
