// runtime/mod_audio.cpp
//
// A small sample player for mods and game code. The control functions run on the emulation
// thread and the mixer on the SDL audio thread, so all state here is guarded by the audio lock;
// the mixer's caller already holds it. Clips are copied into memory owned here when they are
// registered, which is the only allocation: mixing is 8 voice checks per output frame.
//
// A voice handle is ((generation << 4) & $7FFFFFF0) | (slot + 1), so the same slot reused by a
// later start gives a different handle, and a handle kept by a caller after its voice ended or
// was taken over no longer matches the voice.
#include "runtime/mod_audio.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host/audio_lock.h"

namespace {

struct ModAudioClip {
  int16_t* samples;  // owned; null = free entry
  uint32_t frames;
  uint32_t rate;
  uint32_t channels;
};

struct ModAudioVoice {
  uint32_t clip;  // handle; 0 = voice free
  uint32_t reserved;
  uint64_t position;  // 32.32 fixed point: frame index, fraction
  int32_t gain;       // percent, 0..200
  int32_t pitch;      // 1024 = the clip's own speed
  int32_t looping;
  uint32_t loop_start;
  uint32_t loop_end;
  uint32_t generation;
};

constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;
constexpr int kMaxGain = 200;
constexpr int kMinPitch = 256;
constexpr int kMaxPitch = 4096;
constexpr int kUnitPitch = 1024;
constexpr uint32_t kGenerationMask = 0x7FFFFFF;

}  // namespace

static ModAudioClip s_clips[kModAudioClips];
static uint64_t s_clip_bytes = 0;
static ModAudioVoice s_voices[kModAudioVoices];
static uint32_t s_voice_generation = 0;
static int s_replace_cursor = 0;
static std::atomic<uint32_t> s_reset_generation{0};

// ---------------------------------------------------------------------------------------------
// Clips and handles (callers hold the lock)

static const ModAudioClip* registered_clip(int clip) {
  if (clip < 1 || clip > kModAudioClips) return nullptr;
  const ModAudioClip* c = &s_clips[clip - 1];
  return c->samples ? c : nullptr;
}

static ModAudioVoice* voice_of_handle(int handle) {
  if (handle <= 0) return nullptr;
  const int slot = (handle & 15) - 1;
  if (slot < 0 || slot >= kModAudioVoices) return nullptr;
  ModAudioVoice* v = &s_voices[slot];
  if (v->clip == 0) return nullptr;
  if ((v->generation & kGenerationMask) != static_cast<uint32_t>(handle) >> 4) return nullptr;
  return v;
}

static int handle_of(int slot) {
  return static_cast<int>(((s_voices[slot].generation << 4) & 0x7FFFFFF0u) |
                          static_cast<uint32_t>(slot + 1));
}

static int clamp_gain(int gain) { return std::clamp(gain, 0, kMaxGain); }

int snes_mod_audio_register_pcm_s16(const int16_t* samples, uint32_t frames, uint32_t rate,
                                    uint32_t channels) {
  if (!samples || frames == 0 || rate < kMinRate || rate > kMaxRate) return 0;
  if (channels != 1 && channels != 2) return 0;
  const uint64_t bytes = static_cast<uint64_t>(frames) * channels * sizeof(int16_t);
  if (bytes > kModAudioMaxClipBytes) return 0;
  RtlApuLock();
  int handle = 0;
  if (s_clip_bytes + bytes <= kModAudioMaxClipBytes) {
    for (int i = 0; i < kModAudioClips; ++i) {
      if (s_clips[i].samples) continue;
      int16_t* copy = static_cast<int16_t*>(malloc(bytes));
      if (copy) {
        memcpy(copy, samples, bytes);
        s_clips[i] = ModAudioClip{copy, frames, rate, channels};
        s_clip_bytes += bytes;
        handle = i + 1;
      }
      break;
    }
  }
  RtlApuUnlock();
  return handle;
}

void snes_mod_audio_unregister(int clip) {
  RtlApuLock();
  if (registered_clip(clip)) {
    ModAudioClip& c = s_clips[clip - 1];
    for (ModAudioVoice& v : s_voices)
      if (v.clip == static_cast<uint32_t>(clip)) v = ModAudioVoice{};
    s_clip_bytes -= static_cast<uint64_t>(c.frames) * c.channels * sizeof(int16_t);
    free(c.samples);
    c = ModAudioClip{};
  }
  RtlApuUnlock();
}

// ---------------------------------------------------------------------------------------------
// Playback control

// The slot a new voice takes: the first free one, else the first that does not loop from the
// replace cursor on, else the cursor's own.
static int choose_slot() {
  int slot = -1;
  for (int i = 0; i < kModAudioVoices && slot < 0; ++i)
    if (s_voices[i].clip == 0) slot = i;
  for (int k = 0; k < kModAudioVoices && slot < 0; ++k) {
    const int i = (s_replace_cursor + k) & 7;
    if (!s_voices[i].looping) slot = i;
  }
  if (slot < 0) slot = s_replace_cursor;
  s_replace_cursor = (slot + 1) & 7;
  return slot;
}

// Starts a voice; the caller holds the lock and has checked the clip. Returns the slot.
static int start_voice(int clip, int gain, bool looping, uint32_t loop_start, uint32_t loop_end) {
  const int slot = choose_slot();
  ModAudioVoice& v = s_voices[slot];
  v = ModAudioVoice{};
  v.clip = static_cast<uint32_t>(clip);
  v.gain = clamp_gain(gain);
  v.pitch = kUnitPitch;
  v.generation = ++s_voice_generation;
  if (looping) {
    v.looping = 1;
    v.loop_start = loop_start;
    v.loop_end = loop_end;
  }
  return slot;
}

int snes_mod_audio_play(int clip, int gain) {
  RtlApuLock();
  const bool ok = registered_clip(clip) != nullptr;
  if (ok) start_voice(clip, gain, false, 0, 0);
  RtlApuUnlock();
  return ok ? 1 : 0;
}

int snes_mod_audio_play_voice(int clip, int gain) {
  RtlApuLock();
  int handle = 0;
  if (registered_clip(clip)) handle = handle_of(start_voice(clip, gain, false, 0, 0));
  RtlApuUnlock();
  return handle;
}

int snes_mod_audio_play_loop(int clip, int gain, uint32_t loop_start, uint32_t loop_end) {
  RtlApuLock();
  int handle = 0;
  if (const ModAudioClip* c = registered_clip(clip)) {
    if (loop_end == 0 || loop_end > c->frames) loop_end = c->frames;
    bool ok = true;
    if (loop_start >= loop_end) {
      ok = c->frames >= 2;
      loop_start = 0;
    }
    if (ok && loop_end - loop_start >= 2)
      handle = handle_of(start_voice(clip, gain, true, loop_start, loop_end));
  }
  RtlApuUnlock();
  return handle;
}

int snes_mod_audio_set_voice_gain(int handle, int gain) {
  RtlApuLock();
  ModAudioVoice* v = voice_of_handle(handle);
  if (v) v->gain = clamp_gain(gain);
  RtlApuUnlock();
  return v ? 1 : 0;
}

int snes_mod_audio_set_voice_pitch(int handle, int pitch) {
  RtlApuLock();
  ModAudioVoice* v = voice_of_handle(handle);
  if (v) v->pitch = std::clamp(pitch, kMinPitch, kMaxPitch);
  RtlApuUnlock();
  return v ? 1 : 0;
}

void snes_mod_audio_stop_voice(int handle) {
  RtlApuLock();
  if (ModAudioVoice* v = voice_of_handle(handle)) *v = ModAudioVoice{};
  RtlApuUnlock();
}

int snes_mod_audio_voice_active(int handle) {
  RtlApuLock();
  const bool active = voice_of_handle(handle) != nullptr;
  RtlApuUnlock();
  return active ? 1 : 0;
}

void snes_mod_audio_stop_all() {
  RtlApuLock();
  for (ModAudioVoice& v : s_voices) v = ModAudioVoice{};
  s_replace_cursor = 0;
  s_reset_generation.fetch_add(1, std::memory_order_relaxed);
  RtlApuUnlock();
}

uint32_t snes_mod_audio_reset_generation() {
  return s_reset_generation.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Mixing (the caller holds the lock)

// Channel ch of frame i, moved toward frame i + 1 by the fraction f / 2^32 (truncating toward
// zero, as the division does); the last frame stands alone.
static int64_t interpolated(const ModAudioClip& c, uint32_t i, uint32_t f, uint32_t ch) {
  const int64_t s = c.samples[static_cast<uint64_t>(i) * c.channels + ch];
  if (i + 1 >= c.frames) return s;
  const int64_t next = c.samples[static_cast<uint64_t>(i + 1) * c.channels + ch];
  return s + (next - s) * static_cast<int64_t>(f) / (int64_t{1} << 32);
}

// The position step per output frame: ((clip rate << 32) / output rate) x pitch >> 10. It only
// changes between blocks, so the mixer works it out once per voice and block.
static uint64_t step_of(const ModAudioClip& c, const ModAudioVoice& v, int output_rate) {
  const uint64_t pitch = v.pitch <= 0 ? kUnitPitch : static_cast<uint64_t>(v.pitch);
  return ((static_cast<uint64_t>(c.rate) << 32) / static_cast<uint64_t>(output_rate)) * pitch >>
         10;
}

// Adds one voice into the frame's accumulators and advances it; false when the voice ended.
static bool mix_voice(ModAudioVoice& v, const ModAudioClip& c, uint64_t step, int channels,
                      int64_t* acc) {
  const uint32_t i = static_cast<uint32_t>(v.position >> 32);
  if (i >= c.frames) return false;
  const uint32_t f = static_cast<uint32_t>(v.position);
  if (c.channels == 2 && channels == 1) {
    acc[0] += (interpolated(c, i, f, 0) + interpolated(c, i, f, 1)) / 2 * v.gain / 100;
  } else {
    acc[0] += interpolated(c, i, f, 0) * v.gain / 100;
    if (channels == 2) acc[1] += interpolated(c, i, f, c.channels == 2 ? 1 : 0) * v.gain / 100;
  }
  if (v.position + step < v.position) return false;  // would wrap the 64-bit position
  v.position += step;
  const uint64_t frame = v.position >> 32;
  if (v.looping) {
    if (frame >= v.loop_end) {
      v.position -= static_cast<uint64_t>(v.loop_end - v.loop_start) << 32;
      const uint64_t back = v.position >> 32;
      if (back < v.loop_start || back >= v.loop_end)
        v.position = static_cast<uint64_t>(v.loop_start) << 32;
    }
    return true;
  }
  return frame < c.frames;
}

void snes_mod_audio_mix(int16_t* out, int frames, int output_rate, int channels) {
  if (!out || frames < 1) return;
  if (output_rate < static_cast<int>(kMinRate) || output_rate > static_cast<int>(kMaxRate)) return;
  if (channels != 1 && channels != 2) return;
  // A voice whose clip is gone is cleared before it plays.
  const ModAudioClip* clip[kModAudioVoices] = {};
  uint64_t step[kModAudioVoices] = {};
  bool any = false;
  for (int k = 0; k < kModAudioVoices; ++k) {
    ModAudioVoice& v = s_voices[k];
    if (v.clip == 0) continue;
    clip[k] = registered_clip(static_cast<int>(v.clip));
    if (!clip[k]) {
      v = ModAudioVoice{};
      continue;
    }
    step[k] = step_of(*clip[k], v, output_rate);
    any = true;
  }
  if (!any) return;
  for (int n = 0; n < frames; ++n) {
    int16_t* frame = out + static_cast<ptrdiff_t>(n) * channels;
    int64_t acc[2] = {frame[0], channels == 2 ? frame[1] : 0};
    for (int k = 0; k < kModAudioVoices; ++k) {
      ModAudioVoice& v = s_voices[k];
      if (v.clip == 0) continue;
      if (!mix_voice(v, *clip[k], step[k], channels, acc)) v = ModAudioVoice{};
    }
    for (int ch = 0; ch < channels; ++ch)
      frame[ch] = static_cast<int16_t>(std::clamp<int64_t>(acc[ch], -32768, 32767));
  }
}
