// runtime/diagnostics/ppu_dma_trace.h
//
// The interface of a per-frame PPU and DMA event recorder. Recording is switched off in this
// build: the hooks do nothing, the queries find nothing, and the report fragment says "disabled".
// The callers (the DMA start path, the frame, the interrupt delivery, the state dump and the
// post-mortem report) are wired to it all the same.
#pragma once
#include <cstdint>
#include <cstdio>

// One DMA event as the state dump prints it.
struct PpuDmaEvent {
  int32_t frame;
  int32_t line;
  uint8_t raster;  // 1 raster (HDMA), 0 CPU
  uint8_t channel;
  uint8_t from_b;  // direction B to A
  uint8_t source_bank;
  uint8_t b_register;  // $21xx
  uint16_t source_address;
  uint16_t dest_address;
  uint32_t size;
};

// Called for each channel that a write to MDMAEN starts.
void ppudma_record_dma(int channel, int direction, uint8_t a_bank, uint16_t a_address,
                       uint8_t b_address, uint16_t size);
// Notes that an interrupt handler is about to run (the NMI-taken flag of the machine).
void ppudma_note_interrupt(uint8_t nmi_taken);
// Closes the recording of one frame.
void ppudma_frame_snapshot(int frame);
void ppudma_set_frame_phase();

int ppudma_frame_at();
int ppudma_frame_count();
int ppudma_dma_at();
int ppudma_dma_count();
// The DMA events of a frame, at most capacity of them; *evicted (when given) tells whether the
// recorder's ring no longer holds the whole frame. Returns the count (always 0 here).
int ppudma_dma_collect(uint32_t frame, PpuDmaEvent* out, int capacity, int* evicted);

// The recorder's three lines of the post-mortem report, each ending with a comma.
void ppudma_dump_json(FILE* file);
