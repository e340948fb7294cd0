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
// reading the byte again, and the step computes what bridge_interp_step computes, which it falls
// back to while a profiler wants the profiled step or a request is pending.
int bridge_interp_step_fetched(Interp816* c, uint8_t opcode);
