// runtime/frame_driver_common.h
//
// What the two frame drivers share: the native vectors, the interrupt frame they push before
// running a handler on the interpreter bridge, and the watch on a handler that has not returned.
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

// A handler that has not returned when its frame ended: the bridge stopped it at the deadline
// and the driver continues it in the next frame. frame_driver_run_interrupt runs the handler at
// the vector for the frame's deadline (0: none) and starts watching it when it is still running;
// frame_driver_note_frame_end, at the end of every frame, stops watching once the handler has
// returned (S back above the frame pushed for it) and reports a handler still running after
// kHandlerReportFrames frames, once, on a "[diag]" line naming its entry.
constexpr int kHandlerReportFrames = 60;
void frame_driver_run_interrupt(uint16_t vector, uint32_t resume_pc, uint64_t deadline);
void frame_driver_note_frame_end();
void frame_driver_forget_handler();
