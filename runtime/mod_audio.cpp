// runtime/mod_audio.cpp
//
// Placeholder mixer: no clip can be registered yet, so there is never a voice to stop; stop-all
// only counts, which is what its callers (resets, state loads) can observe.
#include "runtime/mod_audio.h"

#include <atomic>

#include "host/audio_lock.h"

static std::atomic<uint32_t> s_reset_generation{0};

void snes_mod_audio_stop_all() {
  RtlApuLock();
  s_reset_generation.fetch_add(1, std::memory_order_relaxed);
  RtlApuUnlock();
}

uint32_t snes_mod_audio_reset_generation() {
  return s_reset_generation.load(std::memory_order_relaxed);
}
