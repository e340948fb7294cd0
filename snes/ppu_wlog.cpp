// snes/ppu_wlog.cpp
//
// The PPU's process-wide write log: every register write with the frame and line it was made
// on and its source (CPU, general DMA, HDMA, raster replay), in a ring of 131,072 entries that
// the state dump reads back per frame. Writes made after the last line of a frame belong to the
// set-up of the next one and are collected with it.
//
// The frame is the runtime's frame counter, bound at start-up; the line is stamped by the line
// renderer as it starts each line.
#include <cstdint>

#include "snes/ppu.h"
#include "snes/ppu_internal.h"

uint8_t g_ppu_wlog_src = 0;

static const uint32_t* s_frame_counter = nullptr;

static PpuWriteLogEntry s_wlog[kPpuWriteLogSize];
static uint32_t s_wlog_head = 0;
static int16_t s_wlog_line = 225;
static int64_t s_wlog_line_frame = -1;

static uint32_t current_frame() { return s_frame_counter ? *s_frame_counter : 0; }

void ppu_bind_frame_counter(const uint32_t* counter) { s_frame_counter = counter; }
uint32_t ppu_frame_counter() { return current_frame(); }

// ---------------------------------------------------------------------------------------------
// Write log

void wlog_append(uint16_t reg, uint8_t value) {
  const uint32_t frame = current_frame();
  PpuWriteLogEntry& e = s_wlog[s_wlog_head & (kPpuWriteLogSize - 1)];
  e.frame = frame;
  e.line = s_wlog_line_frame == static_cast<int64_t>(frame) ? s_wlog_line : 0;
  e.reg = reg;
  e.value = value;
  e.source = g_ppu_wlog_src;
  s_wlog_head++;
}

void ppu_wlog_set_line(int line) {
  s_wlog_line = static_cast<int16_t>(line);
  s_wlog_line_frame = current_frame();
}

void ppu_wlog_note_reg(uint16_t reg, uint8_t value) { wlog_append(reg, value); }

void ppu_wlog_reset() {
  s_wlog_head = 0;
  s_wlog_line = 225;
  s_wlog_line_frame = -1;
}

void ppu_wlog_position(uint32_t* frame, int16_t* line) {
  const uint32_t f = current_frame();
  if (frame) *frame = f;
  if (line) *line = s_wlog_line_frame == static_cast<int64_t>(f) ? s_wlog_line : 0;
}

int ppu_wlog_collect(uint32_t frame, PpuWriteLogEntry* out, int32_t capacity, int32_t* overflow) {
  const uint32_t head = s_wlog_head;
  const uint32_t kept = head < static_cast<uint32_t>(kPpuWriteLogSize) ? head : kPpuWriteLogSize;
  const uint32_t oldest = head - kept;
  const int64_t want = frame;
  const int64_t previous = want - 1;
  if (overflow) {
    *overflow = 0;
    if (head > static_cast<uint32_t>(kPpuWriteLogSize - 1)) {
      const PpuWriteLogEntry& e = s_wlog[oldest & (kPpuWriteLogSize - 1)];
      const int64_t f = e.frame;
      if (f > previous || f == want || (f == previous && e.line > 224)) *overflow = 1;
    }
  }
  int count = 0;
  for (uint32_t n = oldest; n != head && count < capacity; n++) {
    const PpuWriteLogEntry& e = s_wlog[n & (kPpuWriteLogSize - 1)];
    const int64_t f = e.frame;
    if (f == previous && e.line > 224) {
      // Writes after the previous frame's last line belong to the set-up of this one.
      out[count] = e;
      out[count].frame = frame;
      out[count].line = -1;
      count++;
    } else if (f == want && e.line <= 224) {
      out[count++] = e;
    }
  }
  return count;
}
