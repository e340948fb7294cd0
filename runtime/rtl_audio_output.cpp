// runtime/rtl_audio_output.cpp
//
// The producer side of the audio output. The renderer on the SDL audio thread resamples the
// S-DSP ring into device blocks and keeps its progress in one render-state record, which the
// emulation thread resets (RtlReset, state loads) under the audio lock. The emulation thread
// throttles itself through the host's wait function whenever it releases its outermost audio
// lock, so it never runs far ahead of a consumer that is draining the ring.
#include "runtime/common_rtl.h"

RtlAudioRenderState g_rtl_audio = {
    32040.0,  // output_rate
    1,        // priming
    -1.0,     // occupancy
    0.0,      // phase
    0,        // starved
    0,        // fade_pos
    0,        // fade_out
    0,        0,  // holds
    0,        // fast_forward
    0,        // recovery_remaining
    0,        // recovery_frames
    0,        0,  // recovery anchors
    0,        0,  // last output
};

void RtlSetAudioOutputRate(int rate) {
  if (rate < 8000 || rate > 192000) return;
  g_rtl_audio.output_rate = rate;
}

double RtlAudioOutputRate() { return g_rtl_audio.output_rate; }

void (*g_audio_producer_wait)() = nullptr;
thread_local uint8_t g_audio_producer_wait_active = 0;

void rtl_audio_output_reset_locked() {
  RtlAudioRenderState& s = g_rtl_audio;
  s.fast_forward = 0;
  s.phase = 0.0;
  s.priming = 1;
  s.occupancy = -1.0;
  s.starved = 1;
  s.fade_pos = 0;
  s.fade_out = 64;
  s.recovery_anchor_l = s.recovery_anchor_r = 0;
  s.recovery_remaining = 0;
  s.recovery_frames = 0;
  s.last_output_l = s.last_output_r = 0;
}

void RtlAudioSetProducerWait(void (*wait)()) { g_audio_producer_wait = wait; }

void RtlAudioWaitForConsumer() {
  // Fast-forward and speculative frames must not be held back by the consumer's pace.
  if (!g_audio_producer_wait || g_rtl_audio.fast_forward || g_rtl_speculative_frame) return;
  if (g_audio_producer_wait_active) return;
  g_audio_producer_wait_active = 1;
  g_audio_producer_wait();
  g_audio_producer_wait_active = 0;
}
