// tests/support/frame_run.h
//
// Whole frames of a ROM as the desktop host runs them, for the frame benchmark and for the test
// that pins what those frames compute. Both must run exactly the same sequence (the game's own
// callback record, extended frame timing, every frame drawn, the S-DSP ring drained as an audio
// device drains it), or a pinned digest would say nothing about the benchmark's run; so the
// sequence and the digest live here once.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kFrameRunWidth = 256;
constexpr int kFrameRunHeight = 224;
constexpr size_t kFrameRunPixels = size_t(kFrameRunWidth) * kFrameRunHeight;

// Host time one frame took, split into running the guest and drawing.
struct FrameRunTimes {
  double run_s = 0;
  double draw_s = 0;
};

// Builds the machine from the image through SnesInit, as the host does, with the game's record
// registered and extended frame timing on. With profilers, also the developer profilers that
// split the frame's host time (OSTRAVEIL_PHASE_MS and the timed APU syncs). False when the image
// does not load.
bool frame_run_start(const uint8_t* rom, uint32_t size, bool profilers = false);
// One frame through RtlRunFrame with the pads of input (pad 1 in bits 0-11, pad 2 in 12-23),
// drawn into pixels (kFrameRunPixels, XRGB), then the audio drained. Adds the frame's host time
// to times when it is given.
void frame_run_frame(uint32_t* pixels, FrameRunTimes* times, uint32_t input = 0);
// The two halves of frame_run_frame that follow the frame itself, for a caller that runs the
// frame another way (through run-ahead): the picture drawn as the host draws it, and the S-DSP
// ring drained as an audio device drains it.
void frame_run_draw(uint32_t* pixels);
void frame_run_drain_audio();
// What the frames computed: CRC-32 over WRAM, ARAM and the last picture.
uint32_t frame_run_state_crc(const uint32_t* pixels);
// The guest's master clock.
uint64_t frame_run_master_clock();
// From now on, every sample drained is also folded into a digest (off by default: the benchmark
// leaves it out of its timing). The digest does not change what the frames compute.
void frame_run_digest_audio();
// CRC-32 over the samples drained since frame_run_digest_audio, left and right of each in turn
// as 16-bit little-endian values.
uint32_t frame_run_audio_crc();
