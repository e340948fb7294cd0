// bench/dsp_bench.cpp
//
// Runs the S-DSP alone in a busy configuration (all eight voices keyed on looping BRR samples
// with ADSR and GAIN envelopes, pitch modulation, a noise voice, echo writing into ARAM through
// an 8-tap FIR filter) for emulated frames of 534 samples, draining the ring as the audio output
// would, and prints emulated frames per second.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "snes/dsp.h"
#include "busy_song.h"

static constexpr int kSamplesPerFrame = 534;

static void setup_busy(Dsp* dsp, std::vector<uint8_t>& aram) {
  dsp_reset(dsp);
  dsp_cycle(dsp);  // the reset's soft reset puts every voice in release
  busy_song_setup(dsp, aram.data());
}

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 20000;
  std::vector<uint8_t> aram(0x10000);
  Dsp* dsp = dsp_init(aram.data());
  if (!dsp) {
    fprintf(stderr, "dsp_bench: out of memory\n");
    return 1;
  }
  setup_busy(dsp, aram);

  int16_t block[2 * kSamplesPerFrame];
  int64_t checksum = 0;
  for (int f = 0; f < 100; f++) {  // warm up; envelopes settle
    for (int i = 0; i < kSamplesPerFrame; i++) dsp_cycle(dsp);
    dsp_getSamples(dsp, block, kSamplesPerFrame);
  }
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    for (int i = 0; i < kSamplesPerFrame; i++) dsp_cycle(dsp);
    const uint32_t got = dsp_getSamples(dsp, block, kSamplesPerFrame);
    checksum += block[0] + block[2 * got - 1];
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  dsp_free(dsp);

  const double fps = frames / seconds;
  printf("frames: %d, seconds: %.3f, ns per sample: %.1f, checksum: %lld\n", frames, seconds,
         seconds * 1e9 / (static_cast<double>(frames) * kSamplesPerFrame),
         static_cast<long long>(checksum));
  printf("dsp_bench: %.0f frames/s\n", fps);
  return 0;
}
