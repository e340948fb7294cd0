// host/vexlin_frame_blend.cpp
//
// The stored frame is always the unblended input: blending against an already blended picture
// would smear a moving object over many frames instead of two. A change of size (widescreen on or
// off, the frozen view) makes the stored frame meaningless, so the first picture of a new size is
// shown as it is and becomes the reference.
#include "host/vexlin_frame_blend.h"

#include <cstdlib>
#include <cstring>

VexlinFrameBlend* vexlin_frame_blend_create() {
  return static_cast<VexlinFrameBlend*>(calloc(1, sizeof(VexlinFrameBlend)));
}

void vexlin_frame_blend_destroy(VexlinFrameBlend* blend) {
  if (!blend) return;
  free(blend->stored);
  free(blend);
}

void vexlin_frame_blend_reset(VexlinFrameBlend* blend) {
  if (blend) blend->valid = 0;
}

static bool arguments_ok(const VexlinFrameBlend* blend, const uint32_t* pixels, int width, int height,
                         int pitch) {
  return blend && pixels && width > 0 && height > 0 && int64_t(pitch) >= int64_t(width) * 4;
}

static uint32_t* row(uint32_t* pixels, int pitch, int y) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + size_t(pitch) * size_t(y));
}

// Makes the record hold a width x height picture; the stored frame is invalid afterwards. False,
// changing nothing, when the buffer cannot grow.
static bool resize(VexlinFrameBlend* blend, int width, int height) {
  uint64_t need = uint64_t(width) * uint64_t(height);
  if (need > blend->capacity || !blend->stored) {
    uint32_t* grown = static_cast<uint32_t*>(realloc(blend->stored, size_t(need) * 4));
    if (!grown) return false;
    blend->stored = grown;
    blend->capacity = need;
  }
  blend->width = width;
  blend->height = height;
  blend->valid = 0;
  return true;
}

static bool same_size(const VexlinFrameBlend* blend, int width, int height) {
  return blend->stored && blend->width == width && blend->height == height;
}

int vexlin_frame_blend_apply(VexlinFrameBlend* blend, uint32_t* pixels, int width, int height, int pitch) {
  if (!arguments_ok(blend, pixels, width, height, pitch)) return 0;
  if (same_size(blend, width, height) && blend->valid) {
    for (int y = 0; y < height; y++) {
      uint32_t* p = row(pixels, pitch, y);
      uint32_t* s = blend->stored + size_t(y) * size_t(width);
      for (int x = 0; x < width; x++) {
        uint32_t c = p[x];
        p[x] = vexlin_frame_blend_average(c, s[x]);
        s[x] = c;
      }
    }
    return 1;
  }
  if (!same_size(blend, width, height) && !resize(blend, width, height)) return 0;
  for (int y = 0; y < height; y++)
    memcpy(blend->stored + size_t(y) * size_t(width), row(pixels, pitch, y), size_t(width) * 4);
  blend->valid = 1;
  return 0;
}

int vexlin_frame_blend_apply_holding(VexlinFrameBlend* blend, uint32_t* pixels, int width, int height,
                                     int pitch) {
  if (!arguments_ok(blend, pixels, width, height, pitch)) return 0;
  if (!same_size(blend, width, height)) {
    resize(blend, width, height);
    return 0;
  }
  if (!blend->valid) return 0;
  for (int y = 0; y < height; y++) {
    uint32_t* p = row(pixels, pitch, y);
    const uint32_t* s = blend->stored + size_t(y) * size_t(width);
    for (int x = 0; x < width; x++) p[x] = vexlin_frame_blend_average(p[x], s[x]);
  }
  return 1;
}
