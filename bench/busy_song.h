// bench/busy_song.h
//
// The S-DSP state both audio benchmarks run: all eight voices keyed on looping BRR sines with
// ADSR and GAIN envelopes, pitch modulation, a noise voice, and echo written into ARAM through an
// 8-tap FIR filter. Samples live at $1000-$1FFF, the directory at $0200, the echo buffer at
// $8000-$9FFF.
#pragma once
#include <cmath>
#include <cstdint>

#include "snes/dsp.h"

// A looping BRR sine of `blocks` blocks, filter 1 after the first block.
inline void busy_song_put_sample(uint8_t* aram, uint16_t addr, int blocks) {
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

inline void busy_song_setup(Dsp* dsp, uint8_t* aram) {
  dsp_write(dsp, 0x5D, 0x02);  // sample directory at $0200
  for (int s = 0; s < 4; s++) {
    const uint16_t start = static_cast<uint16_t>(0x1000 + 0x400 * s);
    busy_song_put_sample(aram, start, 4 + 2 * s);
    for (int k = 0; k < 2; k++) {
      aram[0x200 + 4 * s + 2 * k] = start & 0xFF;
      aram[0x201 + 4 * s + 2 * k] = start >> 8;
    }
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
  for (int t = 0; t < 8; t++) dsp_write(dsp, static_cast<uint8_t>(t * 16 + 0x0F), kFir[t]);
  dsp_write(dsp, 0x0C, 100);   // main volume
  dsp_write(dsp, 0x1C, 100);
  dsp_write(dsp, 0x2C, 40);    // echo volume
  dsp_write(dsp, 0x3C, 40);
  dsp_write(dsp, 0x0D, 0x50);  // echo feedback
  dsp_write(dsp, 0x6D, 0x80);  // echo buffer at $8000
  dsp_write(dsp, 0x7D, 0x04);  // 8 KiB of echo delay
  dsp_write(dsp, 0x2D, 0x24);  // voices 2 and 5 follow the voice before them
  dsp_write(dsp, 0x3D, 0x80);  // voice 7 plays noise
  dsp_write(dsp, 0x4D, 0xFF);  // every voice feeds the echo
  dsp_write(dsp, 0x6C, 0x18);  // unmuted, echo writes on, noise period 64
  dsp_write(dsp, 0x4C, 0xFF);  // key on all eight voices
}
