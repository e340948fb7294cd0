// host/vexlin_flash_guard.cpp
//
// The decision rests on channel means sampled sparsely (every second row, every fourth pixel):
// a flash is a change of the whole screen, and the sampling keeps the cost far below one pass
// over the picture. A single scene change is softened for at most two frames and then let
// through, so that a cut to a bright scene does not linger half-dark; only while brightness keeps
// reversing (a reversal at least every 44 frames) is every large jump softened.
//
// The softened picture is also what the next frame is pulled toward: the stored frame is always
// the output, so consecutive limited frames approach the new scene step by step.
#include "host/vexlin_flash_guard.h"

#include <cstdlib>
#include <cstring>

VexlinFlashGuard* vexlin_flash_guard_create() {
  VexlinFlashGuard* guard = static_cast<VexlinFlashGuard*>(calloc(1, sizeof(VexlinFlashGuard)));
  if (guard) guard->limit = 12;
  return guard;
}

void vexlin_flash_guard_destroy(VexlinFlashGuard* guard) {
  if (!guard) return;
  free(guard->stored);
  free(guard);
}

void vexlin_flash_guard_set_limit(VexlinFlashGuard* guard, int limit) {
  if (guard) guard->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int vexlin_flash_guard_get_limit(const VexlinFlashGuard* guard) { return guard ? guard->limit : 0; }

static void forget_sequence(VexlinFlashGuard* guard) {
  guard->consecutive_limited = 0;
  guard->last_direction = 0;
  guard->countdown = 0;
}

void vexlin_flash_guard_reset(VexlinFlashGuard* guard) {
  if (!guard) return;
  guard->valid = 0;
  forget_sequence(guard);
}

void vexlin_flash_guard_get_stats(const VexlinFlashGuard* guard, VexlinFlashGuardStats* stats) {
  if (!stats) return;
  memset(stats, 0, sizeof(*stats));
  if (!guard) return;
  stats->frames_processed = guard->frames_processed;
  stats->frames_limited = guard->frames_limited;
  stats->flashes_detected = guard->flashes_detected;
  stats->largest_change = guard->largest_change;
  stats->active = guard->countdown > 0 ? 1 : 0;
}

static uint8_t* row_bytes(uint32_t* pixels, int pitch, int y) {
  return reinterpret_cast<uint8_t*>(pixels) + size_t(pitch) * size_t(y);
}

static void channel_means(uint32_t* pixels, int width, int height, int pitch, int means[3]) {
  uint64_t sum[3] = {0, 0, 0};
  uint64_t samples = 0;
  for (int y = 0; y < height; y += 2) {
    const uint8_t* row = row_bytes(pixels, pitch, y);
    for (int x = 0; x < width; x += 4) {
      const uint8_t* p = row + size_t(x) * 4;
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
      samples++;
    }
  }
  for (int c = 0; c < 3; c++) means[c] = int(sum[c] / samples);
}

static void store_picture(VexlinFlashGuard* guard, uint32_t* pixels, int pitch) {
  for (int y = 0; y < guard->height; y++)
    memcpy(guard->stored + size_t(y) * size_t(guard->width), row_bytes(pixels, pitch, y),
           size_t(guard->width) * 4);
}

static bool prepare_size(VexlinFlashGuard* guard, int width, int height) {
  if (guard->stored && guard->width == width && guard->height == height) return true;
  uint64_t need = uint64_t(width) * uint64_t(height);
  if (!guard->stored || need > guard->capacity) {
    uint32_t* grown = static_cast<uint32_t*>(realloc(guard->stored, size_t(need) * 4));
    if (!grown) return false;
    guard->stored = grown;
    guard->capacity = need;
  }
  guard->valid = 0;
  forget_sequence(guard);
  guard->width = width;
  guard->height = height;
  return true;
}

static int abs_int(int v) { return v < 0 ? -v : v; }

// Direction reversals of the input's brightness arm the flash window.
static void track_changes(VexlinFlashGuard* guard, const int means[3]) {
  int size = 0, sum = 0;
  for (int c = 0; c < 3; c++) {
    int d = means[c] - guard->previous[c];
    sum += d;
    if (abs_int(d) > size) size = abs_int(d);
  }
  if (size > guard->largest_change) guard->largest_change = size;
  if (sum == 0 || size < guard->limit) {
    if (guard->countdown > 0) guard->countdown--;
  } else {
    int direction = sum > 0 ? 1 : -1;
    if (guard->last_direction != 0 && guard->last_direction != direction) {
      if (guard->countdown == 0) guard->flashes_detected++;
      guard->countdown = kVexlinFlashWindowFrames;
    } else if (guard->countdown > 0) {
      guard->countdown--;
    }
    guard->last_direction = direction;
  }
  memcpy(guard->previous, means, sizeof(guard->previous));
}

int vexlin_flash_guard_apply(VexlinFlashGuard* guard, uint32_t* pixels, int width, int height, int pitch) {
  if (!guard || !pixels || width <= 0 || height <= 0 || int64_t(pitch) < int64_t(width) * 4 || guard->limit == 0)
    return 0;
  if (!prepare_size(guard, width, height)) return 0;
  guard->frames_processed++;
  int means[3];
  channel_means(pixels, width, height, pitch, means);
  if (!guard->valid) {
    memcpy(guard->previous, means, sizeof(guard->previous));
    memcpy(guard->reference, means, sizeof(guard->reference));
    store_picture(guard, pixels, pitch);
    guard->valid = 1;
    guard->consecutive_limited = 0;
    return 0;
  }
  track_changes(guard, means);
  int jump = 0;
  for (int c = 0; c < 3; c++)
    if (abs_int(means[c] - guard->reference[c]) > jump) jump = abs_int(means[c] - guard->reference[c]);
  if (jump <= guard->limit || (guard->consecutive_limited >= 2 && guard->countdown == 0)) {
    guard->consecutive_limited = 0;
    store_picture(guard, pixels, pitch);
    memcpy(guard->reference, means, sizeof(guard->reference));
    return 0;
  }
  int strength = guard->limit * 256 / jump;
  if (strength < 1) strength = 1;
  if (strength > 255) strength = 255;
  for (int y = 0; y < height; y++) {
    uint8_t* p = row_bytes(pixels, pitch, y);
    uint8_t* s = reinterpret_cast<uint8_t*>(guard->stored + size_t(y) * size_t(width));
    for (int x = 0; x < width * 4; x += 4) {
      for (int c = 0; c < 3; c++) {
        int base = s[x + c];
        int value = base + (((int(p[x + c]) - base) * strength) >> 8);
        p[x + c] = uint8_t(value);
        s[x + c] = uint8_t(value);
      }
      s[x + 3] = p[x + 3];
    }
  }
  channel_means(pixels, width, height, pitch, guard->reference);
  guard->consecutive_limited++;
  guard->frames_limited++;
  return 1;
}
