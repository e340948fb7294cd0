// runtime/rtl_audio_output.h
//
// The consumer side of the audio output: the renderer that the host's audio callback runs on the
// SDL audio thread, fast-forward with its backlog trim, the producer cursor that run-ahead uses
// to take back the sound of speculative frames, and the render-state reset that a save-state
// load needs. The render state itself, the output rate, the producer wait and the reset that
// RtlReset uses are declared with the rest of the runtime core in runtime/common_rtl.h.
#pragma once
#include <cstdint>

// The ring fill that the renderer steers towards: four frames of 534 samples. A start (priming)
// waits for more than kAudioPrimeFrames - 1.
constexpr uint32_t kAudioTargetFrames = 2136;
constexpr uint32_t kAudioPrimeFrames = 2136;
constexpr uint32_t kAudioFadeFrames = 64;
constexpr uint32_t kAudioRecoveryFrames = 128;
constexpr uint32_t kAudioRecoveryCalls = 30;
constexpr double kConsoleSampleRate = 32040.0;

// Fills out with frames stereo frames (interleaved left, right) resampled from the S-DSP ring at
// the output rate, then mixes MSU-1 and mod audio (the mod mixer gets `channels`). Takes the
// audio lock (the callback already holds the mutex; the lock nests). Frames <= 0 only runs the
// two mixers.
void RtlRenderAudio(int16_t* out, int frames, int channels);

// Fast-forward on or off. Turning it off starts a 30-call window in which every backlog above
// 2,136 frames is cut, each cut followed by a 128-frame cross-fade from the last frame heard.
void RtlAudioSetFastForward(bool on);

// The ring's write counter (0 while there is no machine), and the rewind that forgets everything
// produced after a cursor, never behind what the consumer has taken. Both take the audio lock.
uint32_t RtlAudioProducerCursor();
void RtlAudioRewindProducer(uint32_t cursor);

// What every successful plain save-state load does to the render state (the caller holds the
// audio lock): phase 0, priming on, a fade-in due, no smoothed fill, a 64-frame fade-out from
// the last frame heard. Fast-forward and the post-fast-forward cross-fade are left as they are.
// A rollback load must not call it: run-ahead rolls back every frame.
void rtl_audio_render_reset_after_load_locked();
