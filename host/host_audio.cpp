// host/host_audio.cpp
//
// The callback takes the audio mutex itself, not through RtlApuLock: this thread is never the
// producer, and RtlRenderAudio inside takes the lock again through RtlApuLock, which the mutex's
// recursion allows. Nothing here allocates once the device is open; a refill renders exactly one
// block, and the mixer volume is a plain copy at full volume.
#include "host/host_audio.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/audio_lock.h"
#include "host/audio_producer_wait.h"
#include "host/fatal.h"
#include "host/host_commands.h"
#include "host/tzk_config.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/audio_trace.h"
#include "runtime/diagnostics/host_report.h"
#include "runtime/rtl_audio_output.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/snes.h"

// Feeds the emulated console's sound to SDL through a buffer that holds one block. Opening the
// device sizes that buffer and leaves it empty; the callback then drains it and refills it
// whenever it runs out, so SDL's request size and the block size need not match. The block
// pointers and the primed flag are shared between SDL's audio thread and the callers of reset and
// close, which therefore change them under the audio lock.
SDL_AudioDeviceID g_audio_device = 0;
uint8_t g_audio_channels = 2;
int g_frames_per_block = 0;
int16_t* g_audiobuffer = nullptr;
// The unplayed samples run from here to g_audiobuffer_end; equal pointers mean the block is used
// up.
int16_t* g_audiobuffer_cur = nullptr;
int16_t* g_audiobuffer_end = nullptr;
bool g_audio_primed = false;

static SDL_atomic_t s_first_callback;

// Adding 16020, half the divisor, rounds to nearest. The product fits an int up to roughly 4
// million Hz.
int HostAudioFramesPerBlock(int rate) { return (rate * 534 + 16020) / 32040; }

static const Dsp* machine_dsp() { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }

bool HostAudioOpen() {
  int outputs = SDL_GetNumAudioDevices(0);
  host_report_breadcrumb("audio outputs: %d device(s)", outputs);
  for (int i = 0; i < outputs && i < 8; i++) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    host_report_breadcrumb("audio output[%d]: %s", i, name ? name : "(unnamed)");
  }
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = g_config.AudioFreq;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = g_config.AudioSamples;
  want.callback = AudioCallback;
  want.userdata = nullptr;
  SDL_AudioSpec have;
  // Allowing no changes makes SDL convert to the hardware's format itself, so the callback can
  // rely on signed 16-bit stereo.
  g_audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (g_audio_device == 0) {
    host_report_breadcrumb("audio device open FAILED: %s", SDL_GetError());
    printf("Failed to open audio device: %s\n", SDL_GetError());
    return false;
  }
  g_audio_channels = 2;
  RtlAudioSetProducerWait(HostWaitForAudioProducer);
  RtlSetAudioOutputRate(have.freq);
  g_frames_per_block = HostAudioFramesPerBlock(have.freq);
  g_audiobuffer = static_cast<int16_t*>(calloc(size_t(g_frames_per_block) * have.channels, sizeof(int16_t)));
  if (!g_audiobuffer) Die("out of memory for the audio block");
  g_audiobuffer_cur = g_audiobuffer_end = g_audiobuffer;
  host_report_breadcrumb("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d",
                         have.freq, want.freq, have.channels, have.samples, g_frames_per_block);
  return true;
}

// A new block from the ring, or silence while the output waits for the ring to fill.
static void refill_block() {
  const Dsp* dsp = machine_dsp();
  uint32_t available = dsp ? dsp_available(dsp) : 0;
  // Starting and stopping use different thresholds: 2,135 waiting frames still give silence and
  // 2,136 start playback, which then goes on until a render leaves 3 or fewer. A single threshold
  // would flip between sound and silence around it.
  if (g_audio_primed || available > kHostAudioPrimeAbove) {
    g_audio_primed = true;
    RtlRenderAudio(g_audiobuffer, g_frames_per_block, g_audio_channels);
    if ((dsp ? dsp_available(dsp) : 0) <= 3) g_audio_primed = false;
  } else {
    memset(g_audiobuffer, 0, size_t(g_frames_per_block) * g_audio_channels * sizeof(int16_t));
    audio_trace_on_output_underflow(available, uint32_t(g_frames_per_block));
  }
  g_audiobuffer_cur = g_audiobuffer;
  g_audiobuffer_end = g_audiobuffer + size_t(g_frames_per_block) * g_audio_channels;
}

void AudioCallback(void*, Uint8* stream, int len) {
  if (SDL_AtomicCAS(&s_first_callback, 0, 1)) host_report_breadcrumb("first audio callback (len=%d)", len);
  if (SDL_LockMutex(g_audio_mutex) != 0) Die("Mutex lock failed!");
  const int volume = g_sdl_audio_mixer_volume.load(std::memory_order_relaxed);
  while (len > 0) {
    // What a callback leaves unplayed stays for the next. At 44,100 Hz a block is 735 frames, or
    // 2,940 bytes, so a request for 8,192 bytes takes 2,940, 2,940 and 2,312, leaving 628.
    if (g_audiobuffer_cur == g_audiobuffer_end) refill_block();
    int block_bytes = int((g_audiobuffer_end - g_audiobuffer_cur) * int(sizeof(int16_t)));
    int n = block_bytes < len ? block_bytes : len;
    if (volume >= SDL_MIX_MAXVOLUME) {
      memcpy(stream, g_audiobuffer_cur, size_t(n));
    } else {
      // SDL_MixAudioFormat adds to what the destination holds, so it has to start as silence.
      memset(stream, 0, size_t(n));
      SDL_MixAudioFormat(stream, reinterpret_cast<const Uint8*>(g_audiobuffer_cur), AUDIO_S16LSB, Uint32(n),
                         volume);
    }
    stream += n;
    len -= n;
    g_audiobuffer_cur += n / int(sizeof(int16_t));
  }
  SDL_UnlockMutex(g_audio_mutex);
}

void HostAudioReset() {
  RtlApuLock();
  g_audio_primed = false;
  // Makes the block count as empty, so the next callback goes through refill_block and sees the
  // cleared flag.
  g_audiobuffer_end = g_audiobuffer_cur;
  RtlApuUnlock();
}

void HostAudioPause(bool paused) {
  if (g_audio_device) SDL_PauseAudioDevice(g_audio_device, paused ? 1 : 0);
}

void HostAudioClose() {
  if (g_audio_device) SDL_PauseAudioDevice(g_audio_device, 1);
  // Closing waits for a running callback to finish, so it must come before the lock is taken: a
  // callback waiting for the mutex would otherwise never end. After it, nothing reads the block
  // being freed.
  SDL_CloseAudioDevice(g_audio_device);
  g_audio_device = 0;
  RtlApuLock();
  free(g_audiobuffer);
  g_audiobuffer = g_audiobuffer_cur = g_audiobuffer_end = nullptr;
  RtlApuUnlock();
}

