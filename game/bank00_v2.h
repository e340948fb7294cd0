// game/bank00_v2.h
//
// The generated bodies of bank $00: in this build only the IRQ entry at $00:FD83, one body per
// M/X variant. Each returns 0 after its RTI or kInterpYieldUnwind when it yielded to the
// interpreter.
#pragma once
#include <cstdint>

struct CpuState;

constexpr uint32_t kIrqEntryAddress = 0x00FD83;

int32_t I_IRQ_M0X0(CpuState* state);
int32_t I_IRQ_M0X1(CpuState* state);
int32_t I_IRQ_M1X0(CpuState* state);
int32_t I_IRQ_M1X1(CpuState* state);

// Picks the variant by the current M and X. It has no result to pass a yield or a non-local
// return on, so either ends the process; the dispatch table names the four variants instead.
void I_IRQ(CpuState* state);
