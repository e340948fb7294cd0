// launcher/launcher_boot_timing.cpp
//
// The decision is taken at the first mark and kept, so that a launcher relaunched within the same
// process keeps one time line. The counter is SDL's performance counter, the one clock every
// platform of the launcher has.
#include "launcher/launcher_boot_timing.h"

#include <SDL.h>

#include <cstdio>

#include "platform/env_switch.h"

enum { kUndecided, kOff, kOn };

static int s_state = kUndecided;
static double s_frequency = 0;
static uint64_t s_first = 0, s_previous = 0;

static void decide() {
  const char* value = env_nonempty_text("PSX_LAUNCHER_BOOT_TIMING");
  if (!value) value = env_nonempty_text("VOR_BOOT_TIMING");
  s_state = value && value[0] != '0' ? kOn : kOff;
  if (s_state == kOff) return;
  uint64_t frequency = SDL_GetPerformanceFrequency();
  if (frequency == 0) {
    s_state = kOff;
    return;
  }
  s_frequency = double(frequency);
  s_first = s_previous = SDL_GetPerformanceCounter();
}

static void (*s_observer)(const char*) = nullptr;

void launcher_boot_timing_set_observer(void (*observer)(const char* label)) { s_observer = observer; }

void launcher_boot_timing_mark(const char* label) {
  if (s_observer) s_observer(label);
  if (s_state == kUndecided) decide();
  if (s_state != kOn) return;
  uint64_t now = SDL_GetPerformanceCounter();
  double delta = double(now - s_previous) * 1000.0 / s_frequency;
  double total = double(now - s_first) * 1000.0 / s_frequency;
  fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", delta, total, label && label[0] ? label : "?");
  fflush(stderr);
  s_previous = now;
}

void launcher_boot_timing_reset_for_tests() { s_state = kUndecided; }
