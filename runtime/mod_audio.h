// runtime/mod_audio.h
//
// The mod audio mixer: clips of 16-bit PCM registered once (copied and owned here) and played on
// eight voices, with a gain in percent and a pitch factor, once or looping, on top of the
// console's sound in every block the audio output renders. Voice handles carry a generation, so
// a handle kept after its voice ended or was reused controls nothing.
//
// Every function takes the audio lock itself, except snes_mod_audio_reset_generation (no lock)
// and snes_mod_audio_mix (its caller, the audio output, holds the lock). Refusals are a 0 result
// with nothing changed.
#pragma once
#include <cstdint>

constexpr int kModAudioClips = 64;
constexpr int kModAudioVoices = 8;
constexpr uint64_t kModAudioMaxClipBytes = 16u * 1024u * 1024u;  // for all clips together

// A clip handle 1..64, or 0 when the samples are null, frames is 0, the rate is outside
// 8,000..192,000 Hz, channels is not 1 or 2 (interleaved when 2), the clip would take the total
// past 16 MiB, all 64 entries are used, or the copy cannot be allocated.
int snes_mod_audio_register_pcm_s16(const int16_t* samples, uint32_t frames, uint32_t rate,
                                    uint32_t channels);
// Stops every voice playing the clip and frees it; other values are ignored.
void snes_mod_audio_unregister(int clip);

// Start a voice (gain in percent, clamped to 0..200; the clip's own speed). When all eight are
// busy, a voice that does not loop is taken over, starting at the replace cursor.
int snes_mod_audio_play(int clip, int gain);        // 1 when started, else 0
int snes_mod_audio_play_voice(int clip, int gain);  // the voice handle, or 0
// Loops frames loop_start <= frame < loop_end after the first pass; a loop end of 0 or beyond
// the clip is the clip's end, a start at or beyond the end is 0. 0 when the loop would be
// shorter than 2 frames.
int snes_mod_audio_play_loop(int clip, int gain, uint32_t loop_start, uint32_t loop_end);

// For a valid handle: 1 and the change made (gain clamped to 0..200, pitch to 256..4096 with
// 1024 the clip's speed); else 0.
int snes_mod_audio_set_voice_gain(int handle, int gain);
int snes_mod_audio_set_voice_pitch(int handle, int pitch);
void snes_mod_audio_stop_voice(int handle);
// 1 while the handle's voice has not ended, been stopped or been reused.
int snes_mod_audio_voice_active(int handle);

// Stops every voice and bumps the reset generation (resets, pacing resets and state loads).
void snes_mod_audio_stop_all();
// Bumped by every stop-all, so a caller can notice one; read without the lock.
uint32_t snes_mod_audio_reset_generation();

// Adds the playing voices into an interleaved block of frames (channels 1 or 2) at the output
// rate, saturating. Nothing for a null block, frames < 1, a rate outside 8,000..192,000 or other
// channel counts. The caller holds the audio lock.
void snes_mod_audio_mix(int16_t* out, int frames, int output_rate, int channels);
