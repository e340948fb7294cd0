// engine/vexlin_hw.cpp
//
// The host clock reads SDL's performance counter, which needs no SDL_Init. Its scale is taken
// once, on the first call (the emulation thread in practice).
#include "engine/vexlin_hw.h"

#include <SDL.h>

// Nanoseconds per counter tick: -1 until the first call, 0 when the counter is unusable.
static double s_scale = -1.0;

uint64_t ostraveil_host_now_ns() {
  if (s_scale < 0) {
    uint64_t frequency = SDL_GetPerformanceFrequency();
    s_scale = frequency > 0 ? 1e9 / double(frequency) : 0.0;
  }
  if (s_scale == 0) return 0;
  return static_cast<uint64_t>(double(SDL_GetPerformanceCounter()) * s_scale);
}
