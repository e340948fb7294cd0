// bench/sdd1_bench.cpp
//
// S-DD1 decompression throughput through the DMA path: 65,536-byte transfers armed on a channel
// and read byte by byte as the DMA unit reads them (the first byte decodes the whole transfer).
// 4bpp tiles whose rows hold a few colour runs (what such boards compress), encoded by the tests'
// encoder, once for each bitplane type. Prints the time of one transfer and last
// "sdd1_bench: N MiB/s".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "snes/coprocessors/sdd1.h"
#include "tests/support/sdd1_encoder.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 8;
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
    if (packed.size() > 0x40000) return 1;
    std::copy(packed.begin(), packed.end(), rom.begin() + t * 0x40000);
  }
  Sdd1* s = sdd1_create(rom.data(), uint32_t(rom.size()), nullptr, 0);
  sdd1_write(s, 0x4800, 0x01);
  uint64_t bytes = 0;
  uint32_t check = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++)
    for (int t = 0; t < 4; t++) {
      sdd1_write(s, 0x4801, 0x01);
      sdd1_dma_init(s, 0, 0xC00000 + uint32_t(t) * 0x40000, 0);
      while (sdd1_dma_active(s, 0)) {
        check = check * 31 + sdd1_dma_get_byte(s, 0);
        bytes++;
      }
    }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double mib = double(bytes) / (1024.0 * 1024.0) / seconds;
  printf("transfers %d, %.3f ms per 65,536-byte transfer (check %08X)\n", rounds * 4,
         seconds * 1000.0 / (rounds * 4), check);
  printf("sdd1_bench: %.1f MiB/s\n", mib);
  sdd1_destroy(s);
  return 0;
}
