// engine/interp_bridge_bus.h
//
// The run loop's entry into the interpreter step over the bridge's guest bus
// (interp_bridge_bus.cpp), for the steps of a stretch, whose opcode the loop has already read
// from the code page it keeps at hand. Only the bridge's files include this.
#pragma once
#include <cstdint>

#include "engine/interp816.h"

// bridge_interp_step for an opcode that the caller has read itself from a plain ROM or WRAM page
// at addr, which is K:PC (the page table's kind for that page says so), in a context whose memory
// is the guest CPU state g_cpu: the step computes what bridge_interp_step computes. The caller
// does the step's bookkeeping that bridge_interp_step does itself:
// - the read's bus work: it charges the read at the page's speed to the step's bus counters (it
//   sets them to one access at that speed as the step begins); the step notes the bus address
//   and the open-bus byte;
// - it counts the step in its page's counters and moves the phase profiler's countdown, which it
//   may do for many steps at once, as long as the countdown does not run out among them;
// - it makes sure that no profiler wants the profiled step and that no request is pending (both
//   hold through a stretch of plain steps).
// Where kBridgeFetchedStepIsCallbackStep holds (the sanitizer build) the step is the callback
// step, which reads the opcode again through the bus and does all of that itself.
int bridge_interp_step_fetched(Interp816* c, uint32_t addr, uint8_t opcode);
#ifdef QF_SANITIZER_BUILD
constexpr bool kBridgeFetchedStepIsCallbackStep = true;
#else
constexpr bool kBridgeFetchedStepIsCallbackStep = false;
#endif
