// runtime/rtl_audio_output.cpp
//
// The audio output. The emulation thread fills the S-DSP ring at the console's 32,040 samples a
// second; the host's audio callback drains it on the SDL audio thread through RtlRenderAudio,
// which resamples by linear interpolation to the device rate. The two clocks never agree
// exactly, so the step is trimmed by at most +-0.5 % from a smoothed ring fill: a fuller ring
// drains a little faster, an emptier one a little slower, and the fill settles near four frames
// of samples (2,136). Every start fades in over 64 frames and running dry fades out over 64 from
// the last frame heard, so neither clicks; after running dry the renderer waits ("priming")
// until the ring holds four frames again. After fast-forward the backlog is cut to the target
// and the cut is hidden by a 128-frame cross-fade from the last frame heard.
//
// All render state lives in one record that both threads touch only inside the audio lock. The
// renderer reads the ring in place and consumes it once per block: no allocation, no I/O.
//
// The producer side throttles the emulation thread: the audio lock's outermost release on that
// thread calls RtlAudioWaitForConsumer, which runs the host's wait outside the lock.
#include "runtime/rtl_audio_output.h"

#include <algorithm>
#include <cmath>

#include "host/audio_lock.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/audio_trace.h"
#include "runtime/mod_audio.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/msu1.h"
#include "snes/snes.h"

static constexpr RtlAudioRenderState kFreshRenderState = {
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
RtlAudioRenderState g_rtl_audio = kFreshRenderState;

constexpr double kOccupancySmoothing = 0.05;
constexpr double kTrimGain = 0.05;
constexpr double kMaxTrim = 0.005;

void (*g_audio_producer_wait)() = nullptr;
thread_local uint8_t g_audio_producer_wait_active = 0;

static Dsp* current_dsp() { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }

void RtlSetAudioOutputRate(int rate) {
  if (rate < 8000 || rate > 192000) return;
  g_rtl_audio.output_rate = rate;
}

double RtlAudioOutputRate() { return g_rtl_audio.output_rate; }

// ---------------------------------------------------------------------------------------------
// Resets

void rtl_audio_render_reset_after_load_locked() {
  RtlAudioRenderState& s = g_rtl_audio;
  s.phase = 0.0;
  s.priming = 1;
  s.starved = 1;
  s.fade_pos = 0;
  s.occupancy = -1.0;
  s.fade_out = kAudioFadeFrames;
}

void rtl_audio_output_reset_locked() {
  rtl_audio_render_reset_after_load_locked();
  RtlAudioRenderState& s = g_rtl_audio;
  s.fast_forward = 0;
  s.recovery_anchor_l = s.recovery_anchor_r = 0;
  s.recovery_remaining = 0;
  s.recovery_frames = 0;
  s.last_output_l = s.last_output_r = 0;
}

void rtl_audio_output_restart_locked() {
  const double rate = g_rtl_audio.output_rate;  // the device's, not the machine's
  g_rtl_audio = kFreshRenderState;
  g_rtl_audio.output_rate = rate;
}

// ---------------------------------------------------------------------------------------------
// The renderer

// Frames from..frames-1 of the block: the rest of a fade-out from the holds, then silence.
static void fill_fade_out(int16_t* out, int from, int frames) {
  RtlAudioRenderState& s = g_rtl_audio;
  const int full = static_cast<int>(kAudioFadeFrames);
  uint32_t c = s.fade_out;
  for (int i = from; i < frames; ++i) {
    int16_t left = 0, right = 0;
    if (c > 0) {
      --c;
      left = static_cast<int16_t>(s.hold_l * static_cast<int>(c) / full);
      right = static_cast<int16_t>(s.hold_r * static_cast<int>(c) / full);
    }
    out[2 * i] = left;
    out[2 * i + 1] = right;
  }
  s.fade_out = c;
  if (c == 0) s.hold_l = s.hold_r = 0;
}

// How many output frames the ring can feed at this step and phase: frame i reads ring frames
// floor(i * step + phase) and the one after it.
static int producible_frames(uint32_t avail, int frames, double step, double phase) {
  const double last = std::floor((frames - 1) * step + phase);
  if (static_cast<double>(avail) >= last + 2) return frames;
  const double room = (static_cast<double>(avail) - 2.0) - phase;
  if (avail <= 1 || room <= 0) return 0;
  return std::min(static_cast<int>(std::floor(room / step)) + 1, frames);
}

// The S-DSP part of a block (steps of priming, trim, resampling, fades and underflow).
static void render_ring(Dsp* dsp, int16_t* out, int frames) {
  RtlAudioRenderState& s = g_rtl_audio;
  const uint32_t avail = dsp_available(dsp);
  if (s.priming) {
    if (avail <= kAudioPrimeFrames - 1 || s.fade_out > 0) {
      fill_fade_out(out, 0, frames);
      audio_trace_on_output_priming(avail);
      return;
    }
    s.priming = 0;
    s.starved = 1;
    s.fade_pos = 0;
    s.occupancy = avail;
  } else if (s.occupancy < 0) {
    s.occupancy = avail;
  } else {
    s.occupancy += kOccupancySmoothing * (static_cast<double>(avail) - s.occupancy);
  }

  const double target = kAudioTargetFrames;
  const double ratio =
      std::clamp(1.0 + kTrimGain * (s.occupancy - target) / target, 1.0 - kMaxTrim, 1.0 + kMaxTrim);
  const double step = kConsoleSampleRate / s.output_rate * ratio;
  const int count = producible_frames(avail, frames, step, s.phase);

  for (int i = 0; i < count; ++i) {
    const double position = i * step + s.phase;
    const uint32_t n = static_cast<uint32_t>(position);
    const double f = position - n;
    int16_t l0, r0, l1, r1;
    dsp_peek(dsp, n, &l0, &r0);
    dsp_peek(dsp, n + 1, &l1, &r1);
    int left = static_cast<int>((l1 - l0) * f + l0);
    int right = static_cast<int>((r1 - r0) * f + r0);
    if (s.starved) {
      const int k = static_cast<int>(std::min<uint32_t>(s.fade_pos, kAudioFadeFrames));
      left = left * k / static_cast<int>(kAudioFadeFrames);
      right = right * k / static_cast<int>(kAudioFadeFrames);
      if (++s.fade_pos > kAudioFadeFrames - 1) s.starved = 0;
    }
    out[2 * i] = static_cast<int16_t>(left);
    out[2 * i + 1] = static_cast<int16_t>(right);
  }
  if (count > 0) {
    s.hold_l = out[2 * (count - 1)];
    s.hold_r = out[2 * (count - 1) + 1];
    const double end = count * step + s.phase;
    const uint32_t whole = static_cast<uint32_t>(end);
    dsp_advance(dsp, whole);
    s.phase = end - whole;
  }
  if (count < frames) {
    // Ran dry: fade out from the last frame produced and wait for the ring to refill.
    s.starved = 1;
    s.fade_pos = 0;
    s.priming = 1;
    s.phase = 0.0;
    s.fade_out = kAudioFadeFrames;
    audio_trace_on_output_underflow(avail, static_cast<uint32_t>(frames - count));
    fill_fade_out(out, count, frames);
  }
}

// The first frames after fast-forward move linearly from the anchor to the new signal.
static void apply_recovery_crossfade(int16_t* out, int frames) {
  RtlAudioRenderState& s = g_rtl_audio;
  const int full = static_cast<int>(kAudioRecoveryFrames);
  uint32_t c = s.recovery_remaining;
  for (int i = 0; c > 0 && i < frames; ++i) {
    --c;
    const int k = static_cast<int>(c);
    out[2 * i] = static_cast<int16_t>((out[2 * i] * (full - k) + s.recovery_anchor_l * k) / full);
    out[2 * i + 1] =
        static_cast<int16_t>((out[2 * i + 1] * (full - k) + s.recovery_anchor_r * k) / full);
  }
  s.recovery_remaining = c;
}

void RtlRenderAudio(int16_t* out, int frames, int channels) {
  RtlApuLock();
  RtlAudioRenderState& s = g_rtl_audio;
  const int rate = static_cast<int>(std::lround(s.output_rate));
  if (frames <= 0 || !out) {
    if (out) {
      msu1_mix(out, frames);
      snes_mod_audio_mix(out, frames, rate, channels);
    }
    RtlApuUnlock();
    return;
  }
  if (Dsp* dsp = current_dsp())
    render_ring(dsp, out, frames);
  else
    fill_fade_out(out, 0, frames);
  msu1_mix(out, frames);
  snes_mod_audio_mix(out, frames, rate, channels);
  apply_recovery_crossfade(out, frames);
  s.last_output_l = out[2 * (frames - 1)];
  s.last_output_r = out[2 * (frames - 1) + 1];
  RtlApuUnlock();
}

// ---------------------------------------------------------------------------------------------
// Fast-forward

// The anchors of the cross-fade are the last frame heard.
static void start_recovery() {
  RtlAudioRenderState& s = g_rtl_audio;
  s.recovery_frames = kAudioRecoveryCalls;
  s.recovery_remaining = kAudioRecoveryFrames;
  s.recovery_anchor_l = s.last_output_l;
  s.recovery_anchor_r = s.last_output_r;
}

void RtlAudioSetFastForward(bool on) {
  RtlAudioRenderState& s = g_rtl_audio;
  if (on) {
    RtlApuLock();
    if (!s.fast_forward) {
      s.recovery_remaining = 0;
      s.recovery_frames = 0;
    }
    s.fast_forward = 1;
    RtlApuUnlock();
    return;
  }
  // Only the emulation thread writes these two, so the common case needs no lock.
  if (!s.fast_forward && s.recovery_frames == 0) return;
  RtlApuLock();
  if (s.fast_forward) start_recovery();
  Dsp* dsp = current_dsp();
  const uint32_t dropped = dsp ? dsp_trimSamples(dsp, kAudioTargetFrames) : 0;
  if (dropped) {
    audio_trace_on_fast_forward_discard(dropped, dsp_available(dsp));
    start_recovery();
  } else if (s.recovery_frames > 0) {
    --s.recovery_frames;
  }
  s.fast_forward = 0;
  RtlApuUnlock();
}

// ---------------------------------------------------------------------------------------------
// Producer side

uint32_t RtlAudioProducerCursor() {
  RtlApuLock();
  const uint32_t cursor = dsp_output_ring_write(current_dsp());
  RtlApuUnlock();
  return cursor;
}

void RtlAudioRewindProducer(uint32_t cursor) {
  RtlApuLock();
  if (Dsp* dsp = current_dsp()) dsp_output_ring_set_write(dsp, cursor);
  RtlApuUnlock();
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
