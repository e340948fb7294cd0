// runtime/diagnostics/ppu_dma_trace.h
//
// Trace hook for general DMA starts; records nothing in this build.
#pragma once
#include <cstdint>

void ppudma_record_dma(int channel, int direction, uint8_t a_bank, uint16_t a_address,
                       uint8_t b_address, uint16_t size);

// Notes that an interrupt handler is about to run (the NMI-taken flag of the machine).
void ppudma_note_interrupt(uint8_t nmi_taken);
// Closes the recording of one frame.
void ppudma_frame_snapshot(int frame);
