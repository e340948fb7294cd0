// bench/sdd1_bench.cpp
//
// S-DD1 decompression through the DMA path against whole frames of the plain busy program, side
// by side in one run: 65,536-byte transfers armed on a channel and read byte by byte as the DMA
// unit reads them (the first byte decodes the whole transfer), and frames of
// tests/roms/busy_lorom.sfc as frame_bench runs them (RtlRunFrame, every frame drawn, the audio
// drained). The transfers are 4bpp tiles whose rows hold a few colour runs (what such boards
// compress), encoded by the tests' encoder, once for each bitplane type. Rounds alternate the two,
// so that noise from other work on the machine spreads over both.
//
// usage: sdd1_bench [TRANSFER_ROUNDS] [ROUNDS] [FRAMES_PER_ROUND]
// Prints the time of one transfer per bitplane type and on average, the busy frame's time, and
// last "sdd1_bench: N busy frames per 64 KiB" (the average transfer over the busy frame).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "snes/coprocessors/sdd1.h"
#include "support/frame_run.h"
#include "support/test_files.h"
#include "tests/support/sdd1_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<uint8_t> tile_rom() {
  std::mt19937 rng(7);
  std::vector<uint8_t> rom(0x100000, 0);
  const uint8_t types[4] = {0x00, 0x40, 0x80, 0xC0};
  for (int t = 0; t < 4; t++) {
    std::vector<uint8_t> data(65536);
    for (size_t tile = 0; tile < data.size() / 32; tile++) {
      uint8_t pixels[64];
      uint8_t colour = rng() & 15;
      for (uint8_t& p : pixels) {
        if (rng() % 7 == 0) colour = rng() & 15;
        p = colour;
      }
      for (int row = 0; row < 8; row++)
        for (int plane = 0; plane < 4; plane++) {
          uint8_t bits = 0;
          for (int x = 0; x < 8; x++) bits = uint8_t(bits | ((pixels[row * 8 + x] >> plane) & 1) << (7 - x));
          data[tile * 32 + (plane >> 1) * 16 + row * 2 + (plane & 1)] = bits;
        }
    }
    const std::vector<uint8_t> packed = sdd1_encode(data, types[t], 0x10);
    if (packed.size() > 0x40000) return {};
    std::copy(packed.begin(), packed.end(), rom.begin() + t * 0x40000);
  }
  return rom;
}

}  // namespace

int main(int argc, char** argv) {
  const int transfer_rounds = argc > 1 ? atoi(argv[1]) : 8;
  const int rounds = argc > 2 ? atoi(argv[2]) : 3;
  const int frames = argc > 3 ? atoi(argv[3]) : 300;
  if (transfer_rounds <= 0 || rounds <= 0 || frames <= 0) {
    fprintf(stderr, "usage: sdd1_bench [TRANSFER_ROUNDS] [ROUNDS] [FRAMES_PER_ROUND]\n");
    return 2;
  }
  const std::vector<uint8_t> busy = read_file_bytes(std::string(QF_TEST_ROM_DIR) + "/busy_lorom.sfc");
  if (busy.empty()) {
    fprintf(stderr, "sdd1_bench: cannot read busy_lorom.sfc in %s\n", QF_TEST_ROM_DIR);
    return 1;
  }
  std::vector<uint8_t> rom = tile_rom();
  if (rom.empty()) return 1;
  Sdd1* s = sdd1_create(rom.data(), uint32_t(rom.size()), nullptr, 0);
  sdd1_write(s, 0x4800, 0x01);
  double type_s[4] = {}, busy_s = 0;
  uint32_t check = 0;
  std::vector<uint32_t> pixels(kFrameRunPixels);
  // One machine for every round: a second SnesInit in the same process does not start the guest
  // afresh (it runs off into BRKs), so the rounds continue the same run.
  if (!frame_run_start(busy.data(), static_cast<uint32_t>(busy.size()))) {
    fprintf(stderr, "sdd1_bench: busy_lorom.sfc did not load\n");
    return 1;
  }
  for (int round = 0; round < rounds; round++) {
    FrameRunTimes times;
    for (int frame = 0; frame < frames; frame++) frame_run_frame(pixels.data(), &times);
    busy_s += times.run_s + times.draw_s;
    for (int r = 0; r < transfer_rounds; r++)
      for (int t = 0; t < 4; t++) {
        const Clock::time_point start = Clock::now();
        sdd1_write(s, 0x4801, 0x01);
        sdd1_dma_init(s, 0, 0xC00000 + uint32_t(t) * 0x40000, 0);
        while (sdd1_dma_active(s, 0)) check = check * 31 + sdd1_dma_get_byte(s, 0);
        type_s[t] += seconds_since(start);
      }
  }
  sdd1_destroy(s);
  const int transfers = rounds * transfer_rounds;
  const char* names[4] = {"0x00", "0x40", "0x80", "0xC0"};
  double all_s = 0;
  for (int t = 0; t < 4; t++) {
    printf("bitplane type %s: %.3f ms per 65,536-byte transfer\n", names[t], type_s[t] * 1000.0 / transfers);
    all_s += type_s[t];
  }
  const double transfer_ms = all_s * 1000.0 / (transfers * 4);
  const double frame_ms = busy_s * 1000.0 / (double(frames) * rounds);
  printf("transfers %d, %.3f ms per 65,536-byte transfer, %.1f MiB/s (check %08X)\n", transfers * 4,
         transfer_ms, 65536.0 / (1024.0 * 1024.0) / (transfer_ms / 1000.0), check);
  printf("busy frame (busy_lorom.sfc, %d frames): %.3f ms\n", frames * rounds, frame_ms);
  printf("sdd1_bench: %.2f busy frames per 64 KiB\n", transfer_ms / frame_ms);
  return 0;
}
