// runtime/diagnostics/ppu_dma_trace.cpp
#include "runtime/diagnostics/ppu_dma_trace.h"

void ppudma_record_dma(int, int, uint8_t, uint16_t, uint8_t, uint16_t) {}
void ppudma_note_interrupt(uint8_t) {}
void ppudma_frame_snapshot(int) {}
