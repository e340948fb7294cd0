// host/audio_lock.cpp
//
// SDL mutexes are recursive on every platform SDL supports, which the audio thread relies on:
// it holds the lock for a whole callback and takes it again through RtlRenderAudio. The depth
// is per thread, so only the emulation thread's outermost release can run the producer wait,
// and it runs it after the mutex is given back.
#include "host/audio_lock.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "host/fatal.h"

SDL_mutex* g_audio_mutex;

thread_local int g_apu_lock_depth;
thread_local bool g_audio_producer_active;

static std::once_flag s_mutex_once;
static std::atomic<void (*)()> s_release_wait{nullptr};
// The runtime's producer throttle (RtlAudioWaitForConsumer), registered when it builds the machine.
static std::atomic<void (*)()> s_default_release_wait{nullptr};

bool HostAudioLockInit() {
  std::call_once(s_mutex_once, [] { g_audio_mutex = SDL_CreateMutex(); });
  return g_audio_mutex != nullptr;
}

void RtlApuLock() {
  if (!HostAudioLockInit()) Die("No mutex");
  SDL_LockMutex(g_audio_mutex);
  g_apu_lock_depth++;
}

static void report_unbalanced_unlock() {
  fprintf(stderr, "[audio] RtlApuUnlock without RtlApuLock on this thread; ignored\n");
}

void RtlApuUnlock() {
  if (g_apu_lock_depth <= 0) {
    report_unbalanced_unlock();
    return;
  }
  g_apu_lock_depth--;
  SDL_UnlockMutex(g_audio_mutex);
  if (g_apu_lock_depth == 0 && g_audio_producer_active) {
    void (*wait)() = s_release_wait.load(std::memory_order_relaxed);
    if (!wait) wait = s_default_release_wait.load(std::memory_order_relaxed);
    if (wait) wait();
  }
}

int RtlApuLockDepth() { return g_apu_lock_depth; }

void HostSetAudioProducer(bool active) { g_audio_producer_active = active; }

bool HostIsAudioProducer() { return g_audio_producer_active; }

void HostAudioLockSetReleaseWait(void (*wait)()) { s_release_wait.store(wait, std::memory_order_relaxed); }

void HostAudioLockSetDefaultReleaseWait(void (*wait)()) {
  s_default_release_wait.store(wait, std::memory_order_relaxed);
}
