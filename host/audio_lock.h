// host/audio_lock.h
//
// The audio lock: the one lock between the emulation thread and the SDL audio thread. It guards
// the APU, the S-DSP output ring, MSU-1, mod audio and the audio output's block state. It is
// recursive, and each thread counts how deep it holds it, so that the emulation thread (marked
// as the audio producer while it runs a paced frame) can throttle itself after its outermost
// release, never while it holds the lock.
#pragma once

struct SDL_mutex;

// The recursive mutex itself. The audio callback takes it directly for a whole callback.
extern SDL_mutex* g_audio_mutex;

// This thread's nesting depth of RtlApuLock, and whether this thread is the audio producer (the
// emulation thread running a paced frame with audio). Read them through RtlApuLockDepth and
// HostIsAudioProducer; only the lock itself changes the depth.
extern thread_local int g_apu_lock_depth;
extern thread_local bool g_audio_producer_active;

// Creates g_audio_mutex if it does not exist yet; false when it cannot be created (start-up then
// stops with Die("No mutex")). RtlApuLock calls it too, so the lock also works before start-up.
bool HostAudioLockInit();

// Locks the mutex, then raises this thread's depth.
void RtlApuLock();

// Lowers this thread's depth and unlocks; when the depth is back at 0 on the producer thread,
// calls the release wait outside the lock. An unlock without a matching lock is
// reported and ignored.
void RtlApuUnlock();

// This thread's nesting depth of RtlApuLock.
int RtlApuLockDepth();

// Marks or unmarks the calling thread as the audio producer.
void HostSetAudioProducer(bool active);
bool HostIsAudioProducer();

// What the producer's outermost unlock calls: the default wait unless replaced. Null restores the
// default. Lets a test watch the release without the runtime's throttle.
void HostAudioLockSetReleaseWait(void (*wait)());
// The default release wait: the runtime registers its producer throttle (RtlAudioWaitForConsumer)
// when it builds the machine; none before that.
void HostAudioLockSetDefaultReleaseWait(void (*wait)());
