// engine/interp_bridge_bus.h
//
// The run loop's entry into the interpreter step over the bridge's guest bus
// (interp_bridge_bus.cpp), for the steps of a stretch, whose opcode the loop has already read
// from the code page it keeps at hand. Only the bridge's files include this.
#pragma once
#include <cstdint>

#include "engine/interp816.h"

// bridge_interp_step for an opcode that the caller has read itself from a plain ROM or WRAM page
// at K:PC (the page table's kind for that page says so): the read's bus work is made here without
// reading the byte again, and the step computes what bridge_interp_step computes. The caller
// makes sure that no profiler wants the profiled step and that no request is pending (both hold
// through a stretch of plain steps), and does the step's bookkeeping that bridge_interp_step
// does itself: it counts the step in its page's counters and moves the phase profiler's
// countdown, which it may do for many steps at once, as long as the countdown does not run out
// among them. Where kBridgeFetchedStepCounts holds (the sanitizer build, in which this is the
// callback step) the step does that bookkeeping itself.
int bridge_interp_step_fetched(Interp816* c, uint8_t opcode);
#ifdef QF_SANITIZER_BUILD
constexpr bool kBridgeFetchedStepCounts = true;
#else
constexpr bool kBridgeFetchedStepCounts = false;
#endif
