// The audio output's render step: host time of one RtlRenderAudio call for an 800-frame block at
// 48 kHz (one frame of sound), the size the host's callback asks for. Each block is preceded by
// one frame's worth of S-DSP output (534 stereo frames of a sine) put into the ring, so the
// renderer resamples in steady state with the ring near its target. The same is measured with
// all eight mod audio voices playing, which adds the mixer's per-frame voice loop. Figures are
// the best of several runs.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "host/audio_lock.h"
#include "runtime/common_rtl.h"
#include "runtime/mod_audio.h"
#include "runtime/rtl_audio_output.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/snes.h"

constexpr int kBlockFrames = 800;
constexpr uint32_t kFrameSamples = 534;
constexpr int kBlocks = 20000;

static uint32_t s_phase = 0;
static int64_t s_checksum = 0;  // keeps the output alive

static void produce_frame(Dsp* dsp) {
  for (uint32_t i = 0; i < kFrameSamples; ++i, ++s_phase) {
    int16_t* f = dsp->ring.frames[dsp->ring.write & kDspRingMask];
    f[0] = static_cast<int16_t>(12000 * std::sin(s_phase * 0.0314));
    f[1] = static_cast<int16_t>(-f[0] / 2);
    ++dsp->ring.write;
  }
}

// Nanoseconds per render call over kBlocks blocks.
static double render_ns(Dsp* dsp) {
  std::vector<int16_t> block(2 * kBlockFrames);
  double total = 0;
  for (int b = 0; b < kBlocks; ++b) {
    RtlApuLock();
    produce_frame(dsp);
    RtlApuUnlock();
    const auto t0 = std::chrono::steady_clock::now();
    RtlRenderAudio(block.data(), kBlockFrames, 2);
    const auto t1 = std::chrono::steady_clock::now();
    total += std::chrono::duration<double, std::nano>(t1 - t0).count();
    s_checksum += block[2 * (b % kBlockFrames)];
  }
  return total / kBlocks;
}

static double best_of(int runs, Dsp* dsp) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const double ns = render_ns(dsp);
    if (ns < best) best = ns;
  }
  return best;
}

int main() {
  Snes* snes = snes_init(g_ram);
  if (!snes) return 1;
  snes_reset(snes, true);
  g_snes = snes;
  Dsp* dsp = snes->apu->dsp;
  RtlSetAudioOutputRate(48000);
  RtlApuLock();
  rtl_audio_output_reset_locked();
  RtlApuUnlock();
  for (int i = 0; i < 4; ++i) produce_frame(dsp);  // the four frames the host waits for

  render_ns(dsp);  // warm-up
  const double plain = best_of(5, dsp);

  std::vector<int16_t> clip(44100);
  for (size_t i = 0; i < clip.size(); ++i)
    clip[i] = static_cast<int16_t>(4000 * std::sin(static_cast<double>(i) * 0.05));
  const int handle = snes_mod_audio_register_pcm_s16(clip.data(), 44100, 44100, 1);
  for (int v = 0; v < kModAudioVoices; ++v) snes_mod_audio_play_loop(handle, 50, 0, 0);
  const double with_mods = best_of(5, dsp);
  snes_mod_audio_unregister(handle);

  g_snes = nullptr;
  snes_free(snes);
  printf("output checksum: %lld\n", static_cast<long long>(s_checksum));
  printf("rtl_render_audio_800_frames_8_mod_voices: %.0f ns\n", with_mods);
  printf("rtl_render_audio_800_frames: %.0f ns\n", plain);
  return 0;
}
