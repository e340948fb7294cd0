// host/audio_producer_wait.cpp
//
// The wait samples the ring under the audio mutex and sleeps outside it, so the audio callback
// can drain the ring meanwhile. It takes the mutex itself rather than through RtlApuLock: this
// thread's release of the audio lock is what runs the wait in the first place, and the mutex
// alone is all the sample needs.
//
// The stalled mark belongs to the producer thread. It remembers the read counter at which the
// consumer was given up on; while the counter stays there (a paused or lost device), the wait
// returns at once and the emulation runs unthrottled, the ring dropping what it cannot hold.
#include "host/audio_producer_wait.h"

#include <SDL.h>

#include <cstdint>

#include "host/audio_lock.h"
#include "runtime/common_rtl.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/snes.h"

static thread_local bool s_consumer_stalled = false;
static thread_local uint32_t s_stalled_read = 0;

// The ring's fill and read counter; false while there is no machine.
static bool sample_ring(uint32_t* available, uint32_t* read) {
  if (!HostAudioLockInit()) return false;
  SDL_LockMutex(g_audio_mutex);
  const Dsp* dsp = g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr;
  if (dsp) {
    *available = dsp_available(dsp);
    *read = dsp_output_ring_read(dsp);
  }
  SDL_UnlockMutex(g_audio_mutex);
  return dsp != nullptr;
}

void HostWaitForAudioProducer() {
  if (!HostIsAudioProducer()) return;
  const uint64_t began = SDL_GetTicks64();
  for (;;) {
    uint32_t available = 0, read = 0;
    if (!sample_ring(&available, &read)) return;
    if (available <= kHostAudioWaitAboveFrames) {
      s_consumer_stalled = false;
      return;
    }
    if (s_consumer_stalled && s_stalled_read == read) return;
    if (SDL_GetTicks64() - began >= kHostAudioWaitLimitMs) {
      s_consumer_stalled = true;
      s_stalled_read = read;
      return;
    }
    SDL_Delay(1);
  }
}
