// runtime/frame_driver_common.h
//
// What the two frame drivers share: the native vectors and the interrupt frame they push before
// running a handler on the interpreter bridge.
#pragma once
#include <cstdint>

constexpr uint16_t kVectorNmi = 0xFFEA;
constexpr uint16_t kVectorIrq = 0xFFEE;
constexpr uint16_t kVectorReset = 0xFFFC;

// The 16-bit vector at address in bank 0, read through the console's bus.
uint16_t frame_driver_read_vector(uint16_t address);

// Packs P from the guest CPU state's flags and pushes the frame that the interpreter's RTI pulls
// for a return to resume_pc (24-bit): bank, PC high, PC low, P, four bytes in both modes. In
// emulation mode the stack wraps within page 1, as the interpreter's pushes and pulls do.
void frame_driver_push_interrupt_frame(uint32_t resume_pc);

// Enters an interrupt handler as the processor does: pushes the frame above, then masks IRQs and
// leaves decimal mode (the pushed P keeps both, and the handler's RTI restores them).
void frame_driver_enter_interrupt(uint32_t resume_pc);
