// tests/snes/dsp_test_rig.h
//
// A bare S-DSP on a 64 KiB ARAM of its own, with helpers to lay out BRR samples and the sample
// directory and to collect the output ring.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "snes/dsp.h"

struct DspFrame {
  int16_t left;
  int16_t right;
  bool operator==(const DspFrame&) const = default;
};

struct DspRig {
  std::vector<uint8_t> aram = std::vector<uint8_t>(0x10000);
  Dsp* dsp = nullptr;

  DspRig() {
    dsp = dsp_init(aram.data());
    dsp_reset(dsp);
  }
  ~DspRig() { dsp_free(dsp); }
  DspRig(const DspRig&) = delete;
  DspRig& operator=(const DspRig&) = delete;

  void write(uint8_t reg, uint8_t value) { dsp_write(dsp, reg, value); }
  uint8_t read(uint8_t reg) { return dsp_read(dsp, reg); }
  void run(int samples) {
    for (int i = 0; i < samples; i++) dsp_cycle(dsp);
  }
  DspVoice& voice(int v) { return dsp->voice[v]; }

  // Unmuted, out of soft reset, echo writes off, full master volume. As in the audio unit, one
  // sample runs under the reset's soft reset first, which puts every voice in release.
  void open_output() {
    run(1);
    drain();
    write(0x6C, 0x20);
    write(0x0C, 127);
    write(0x1C, 127);
  }

  // Directory at page `page`: entry for `source` holds the start and loop addresses.
  void put_directory(uint8_t page, uint8_t source, uint16_t start, uint16_t loop) {
    write(0x5D, page);
    const uint16_t e = static_cast<uint16_t>(page * 256 + 4 * source);
    aram[e] = start & 0xFF;
    aram[e + 1] = start >> 8;
    aram[e + 2] = loop & 0xFF;
    aram[e + 3] = loop >> 8;
  }

  void put_block(uint16_t addr, uint8_t header, const std::array<uint8_t, 8>& data) {
    aram[addr] = header;
    for (int i = 0; i < 8; i++) aram[addr + 1 + i] = data[i];
  }

  // A looping BRR sine of `period` samples (a multiple of 16), filter 0 and shift 12, so each
  // nibble n stands for n * 2048.
  void put_sine(uint16_t addr, int period) {
    const int blocks = period / 16;
    for (int b = 0; b < blocks; b++) {
      std::array<uint8_t, 8> data{};
      for (int i = 0; i < 16; i++) {
        const double x = std::sin(2.0 * M_PI * (b * 16 + i) / period);
        const int n = static_cast<int>(std::lround(7.0 * x)) & 15;
        data[i / 2] |= static_cast<uint8_t>(i % 2 ? n : n << 4);
      }
      const uint8_t header = static_cast<uint8_t>(0xC0 | (b == blocks - 1 ? 3 : 0));
      put_block(static_cast<uint16_t>(addr + 9 * b), header, data);
    }
  }

  // Voice v plays source `source` at `pitch` with a constant direct-GAIN envelope.
  void setup_voice(int v, uint8_t source, uint16_t pitch, int8_t volume = 127) {
    const uint8_t base = static_cast<uint8_t>(v * 16);
    write(base + 0, static_cast<uint8_t>(volume));
    write(base + 1, static_cast<uint8_t>(volume));
    write(base + 2, pitch & 0xFF);
    write(base + 3, pitch >> 8);
    write(base + 4, source);
    write(base + 5, 0x00);  // GAIN mode
    write(base + 7, 0x7F);  // direct GAIN: level $7F0
  }

  // All eight voices keyed on a looping sine at different pitches, ADSR and GAIN envelopes,
  // noise, pitch modulation, and echo with a FIR filter writing into ARAM.
  void setup_busy() {
    open_output();
    put_directory(0x02, 0, 0x1000, 0x1000);
    put_sine(0x1000, 64);
    for (int v = 0; v < 8; v++) {
      setup_voice(v, 0, static_cast<uint16_t>(0x0800 + 0x0230 * v),
                  static_cast<int8_t>(40 + 10 * v));
      if (v % 2) {
        write(static_cast<uint8_t>(v * 16 + 5), 0x80 | 5 << 4 | 12);
        write(static_cast<uint8_t>(v * 16 + 6), 4 << 5 | 20);
      }
    }
    write(0x07 + 0x60, 0xDC);  // voice 6: linear increase GAIN
    static const int8_t kFir[8] = {-8, 12, 30, 50, 50, 30, 12, -8};
    for (int t = 0; t < 8; t++) {
      write(static_cast<uint8_t>(t * 16 + 0x0F), static_cast<uint8_t>(kFir[t]));
    }
    write(0x6D, 0x80);  // echo buffer at $8000
    write(0x7D, 0x02);  // 1,024 frames
    write(0x0D, 0x40);  // feedback
    write(0x2C, 0x30);
    write(0x3C, 0xD0);
    write(0x4D, 0xF5);
    write(0x2D, 0x08);  // voice 3 follows voice 2
    write(0x3D, 0x80);  // voice 7 plays noise
    write(0x6C, 0x1A);  // echo writes on, noise period 48
    write(0x4C, 0xFF);
  }

  std::vector<DspFrame> drain() {
    std::vector<DspFrame> frames(dsp_available(dsp));
    std::vector<int16_t> raw(frames.size() * 2);
    const uint32_t got = dsp_getSamples(dsp, raw.data(), static_cast<uint32_t>(frames.size()));
    frames.resize(got);
    for (uint32_t i = 0; i < got; i++) frames[i] = {raw[2 * i], raw[2 * i + 1]};
    return frames;
  }
};
