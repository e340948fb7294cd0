// host/host_audio.h
//
// The SDL audio device and its callback. The callback runs on SDL's audio thread and pulls one
// block (a 60th of a second) at a time through RtlRenderAudio, holding the audio mutex for the
// whole callback; the emulation thread fills the S-DSP ring under the same lock. Output starts
// only from a ring filled past 2,135 frames, again after every jump of the guest state, so that
// stale or too few samples are never played.
#pragma once
#include <SDL.h>

#include <cstdint>

extern SDL_AudioDeviceID g_audio_device;  // 0 when audio is off or not open
extern uint8_t g_audio_channels;          // always 2
extern int g_frames_per_block;
extern int16_t* g_audiobuffer;
extern int16_t* g_audiobuffer_cur;
extern int16_t* g_audiobuffer_end;
extern bool g_audio_primed;

// Stereo frames per refill at a device rate: one 60th of a second rounded, (rate * 534 + 16020)
// / 32040 (735 at 44,100 Hz, 800 at 48,000 Hz).
int HostAudioFramesPerBlock(int rate);

// More than this many frames in the ring start (or restart) the output.
constexpr uint32_t kHostAudioPrimeAbove = 2135;

// Opens the default playback device (AudioFreq, AudioSamples, always stereo signed 16-bit),
// installs the producer throttle and tells the runtime the device's rate. The device starts
// paused. False, with the breadcrumb and the message, when it cannot be opened.
bool HostAudioOpen();

// The SDL callback: fills len bytes of stream.
void AudioCallback(void* userdata, Uint8* stream, int len);

// After a jump of the guest state: under the audio lock, unprimed and the rest of the current
// block dropped.
void HostAudioReset();

// Pauses or resumes the device when one is open.
void HostAudioPause(bool paused);

// Pauses and closes the device (also with none open) and frees the block.
void HostAudioClose();
