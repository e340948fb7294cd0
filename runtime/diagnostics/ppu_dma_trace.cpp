// runtime/diagnostics/ppu_dma_trace.cpp
//
// Recording is off: every hook is empty and every query answers nothing, at no cost to the
// paths that call them.
#include "runtime/diagnostics/ppu_dma_trace.h"

void ppudma_record_dma(int, int, uint8_t, uint16_t, uint8_t, uint16_t) {}
void ppudma_note_interrupt(uint8_t) {}
void ppudma_frame_snapshot(int) {}
void ppudma_set_frame_phase() {}

int ppudma_frame_at() { return 0; }
int ppudma_frame_count() { return 0; }
int ppudma_dma_at() { return 0; }
int ppudma_dma_count() { return 0; }

int ppudma_dma_collect(uint32_t, PpuDmaEvent*, int, int* evicted) {
  if (evicted) *evicted = 0;
  return 0;
}

void ppudma_dump_json(FILE* file) {
  if (!file) return;
  fputs("  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n", file);
  fputs("  \"wram_probes\": {\"disabled\":true},\n", file);
  fputs("  \"dma_events\": {\"disabled\":true,\"events\":[]},\n", file);
}
