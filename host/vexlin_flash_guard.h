// host/vexlin_flash_guard.h
//
// A photosensitivity filter for the presented picture: it follows the average colour of every
// frame, recognises rapid bright-dark alternation, and softens large jumps of the average by
// pulling the new picture toward the previous output. It works in place on a 32-bit picture
// (bytes blue, green, red and an ignored fourth byte) and keeps statistics over its life.
#pragma once
#include <cstdint>

struct VexlinFlashGuard {
  uint32_t* stored;   // the last output picture, rows packed
  uint64_t capacity;  // of `stored`, in pixels
  int width;
  int height;
  int valid;  // `stored` holds the last output
  int limit;  // largest allowed change of a channel mean, 0..255; 0 switches the guard off
  int reference[3];  // blue, green, red means of the last output
  int previous[3];   // blue, green, red means of the last input
  int consecutive_limited;
  int last_direction;  // +1 brighter, -1 darker, 0 none yet
  int countdown;       // frames left in the flash window
  uint64_t frames_processed;
  uint64_t frames_limited;
  uint64_t flashes_detected;
  int largest_change;
};

struct VexlinFlashGuardStats {
  uint64_t frames_processed;
  uint64_t frames_limited;
  uint64_t flashes_detected;
  int largest_change;
  int active;  // 1 while a flash window runs
};

// The length of the window that a reversal of brightness opens, in frames.
constexpr int kVexlinFlashWindowFrames = 44;

// A zeroed guard with limit 12; null when out of memory.
VexlinFlashGuard* vexlin_flash_guard_create();
void vexlin_flash_guard_destroy(VexlinFlashGuard* guard);  // null allowed
void vexlin_flash_guard_set_limit(VexlinFlashGuard* guard, int limit);  // clamped to 0..255
int vexlin_flash_guard_get_limit(const VexlinFlashGuard* guard);        // 0 for null
// Forgets the last output and the flash window; the statistics stay.
void vexlin_flash_guard_reset(VexlinFlashGuard* guard);
// Examines and possibly softens the picture (pitch bytes a row). 1 when it was altered.
int vexlin_flash_guard_apply(VexlinFlashGuard* guard, uint32_t* pixels, int width, int height, int pitch);
// All zeros for a null guard; a null stats does nothing.
void vexlin_flash_guard_get_stats(const VexlinFlashGuard* guard, VexlinFlashGuardStats* stats);
