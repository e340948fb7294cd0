// host/vexlin_frame_blend.h
//
// Frame blending: each presented picture averaged with the frame before it, so that what a game
// draws only on every other frame (a flickering sprite, a transparency done by alternation)
// shows steady and half transparent. It works in place on a 32-bit picture just before the
// renderer gets it, and keeps the unblended previous frame to average the next one with.
#pragma once
#include <cstdint>

struct VexlinFrameBlend {
  uint32_t* stored;   // the previous picture, rows packed
  uint64_t capacity;  // of `stored`, in pixels
  int width;
  int height;
  int valid;  // `stored` holds the previous picture
};

// A zeroed record without a buffer; null when out of memory.
VexlinFrameBlend* vexlin_frame_blend_create();
void vexlin_frame_blend_destroy(VexlinFrameBlend* blend);  // null allowed
// Forgets the previous picture (the buffer stays); the next picture is shown unblended.
void vexlin_frame_blend_reset(VexlinFrameBlend* blend);  // null allowed

// Averages the picture (pitch bytes a row) with the stored one and stores the unblended input.
// 1 when the picture changed; 0 for bad arguments, a first picture after a reset or a change of
// size (which is only stored), or a buffer that could not grow (nothing changes then).
int vexlin_frame_blend_apply(VexlinFrameBlend* blend, uint32_t* pixels, int width, int height, int pitch);

// The same emulated frame presented again: averaged with the stored picture, which stays as it
// is. 1 when the picture changed.
int vexlin_frame_blend_apply_holding(VexlinFrameBlend* blend, uint32_t* pixels, int width, int height,
                                     int pitch);

// The average of every byte of a and b, rounded down, without carries between the bytes.
inline uint32_t vexlin_frame_blend_average(uint32_t a, uint32_t b) {
  return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}
