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

static constexpr int kSamplesPerFrame = 534;

// A looping BRR sine of `blocks` blocks, filter 1 after the first block so the filter path runs.
static void put_sample(std::vector<uint8_t>& aram, uint16_t addr, int blocks) {
  for (int b = 0; b < blocks; b++) {
    const uint16_t at = static_cast<uint16_t>(addr + 9 * b);
    aram[at] = static_cast<uint8_t>(0xB0 | (b ? 0x04 : 0) | (b == blocks - 1 ? 3 : 0));
    for (int i = 0; i < 16; i++) {
      const double x = std::sin(2.0 * M_PI * (b * 16 + i) / (16.0 * blocks));
      const int n = static_cast<int>(std::lround(6.0 * x)) & 15;
      aram[at + 1 + i / 2] |= static_cast<uint8_t>(i % 2 ? n : n << 4);
    }
  }
}

static void setup_busy(Dsp* dsp, std::vector<uint8_t>& aram) {
  dsp_reset(dsp);
  dsp_cycle(dsp);  // the reset's soft reset puts every voice in release
  dsp_write(dsp, 0x5D, 0x02);
  for (int s = 0; s < 4; s++) {
    const uint16_t start = static_cast<uint16_t>(0x1000 + 0x400 * s);
    put_sample(aram, start, 4 + 2 * s);
    aram[0x200 + 4 * s] = start & 0xFF;
    aram[0x201 + 4 * s] = start >> 8;
    aram[0x202 + 4 * s] = start & 0xFF;
    aram[0x203 + 4 * s] = start >> 8;
  }
  for (int v = 0; v < 8; v++) {
    const uint8_t base = static_cast<uint8_t>(v * 16);
    const uint16_t pitch = static_cast<uint16_t>(0x0600 + 0x0370 * v);
    dsp_write(dsp, base + 0, static_cast<uint8_t>(30 + 8 * v));
    dsp_write(dsp, base + 1, static_cast<uint8_t>(90 - 8 * v));
    dsp_write(dsp, base + 2, pitch & 0xFF);
    dsp_write(dsp, base + 3, pitch >> 8);
    dsp_write(dsp, base + 4, static_cast<uint8_t>(v & 3));
    dsp_write(dsp, base + 5, v % 3 ? 0x8F | (v << 4) : 0x00);
    dsp_write(dsp, base + 6, 0x2A);
    dsp_write(dsp, base + 7, v % 3 ? 0x7F : 0xDA);
  }
  static const int8_t kFir[8] = {-8, 12, 30, 50, 50, 30, 12, -8};
  for (int t = 0; t < 8; t++) {
    dsp_write(dsp, static_cast<uint8_t>(t * 16 + 0x0F), static_cast<uint8_t>(kFir[t]));
  }
  dsp_write(dsp, 0x0C, 100);
  dsp_write(dsp, 0x1C, 100);
  dsp_write(dsp, 0x2C, 40);
  dsp_write(dsp, 0x3C, 40);
  dsp_write(dsp, 0x0D, 0x50);
  dsp_write(dsp, 0x6D, 0x80);
  dsp_write(dsp, 0x7D, 0x04);
  dsp_write(dsp, 0x2D, 0x24);  // voices 2 and 5 follow the voice before them
  dsp_write(dsp, 0x3D, 0x80);  // voice 7 plays noise
  dsp_write(dsp, 0x4D, 0xFF);
  dsp_write(dsp, 0x6C, 0x18);  // unmuted, echo writes on, noise period 64
  dsp_write(dsp, 0x4C, 0xFF);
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
