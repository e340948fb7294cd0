// tests/snes/coprocessors/sdd1_trace_probe.cpp
//
// The program sdd1_trace_test.cpp runs with and without the S-DD1's developer switch: the switch
// is read once per process, so each setting needs a process of its own.
//
//   sdd1_trace_probe rom OUT       runs the S-DD1 test program with its tiles for four frames
//                                  as the host runs a game and writes to OUT the tile bytes that
//                                  landed in VRAM, then the picture (XRGB, 256 x 224,
//                                  little-endian)
//   sdd1_trace_probe stream HH...  decodes two output bytes from the stream of the given hex
//                                  bytes and prints them
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/common_rtl.h"
#include "snes/coprocessors/sdd1.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "support/frame_run.h"
#include "support/sdd1_rom_fixture.h"

namespace {

int run_rom(const char* out_path) {
  const std::vector<uint8_t> tiles = sdd1_fixture_tiles();
  const std::vector<uint8_t> rom = sdd1_fixture_rom(tiles);
  if (rom.empty() || !frame_run_start(rom.data(), uint32_t(rom.size()))) {
    fprintf(stderr, "sdd1_trace_probe: the S-DD1 test program did not load\n");
    return 1;
  }
  std::vector<uint32_t> pixels(kFrameRunPixels);
  for (int frame = 0; frame < 4; frame++) frame_run_frame(pixels.data(), nullptr);
  std::vector<uint8_t> bytes(tiles.size());
  for (size_t i = 0; i < bytes.size(); i++) {
    const uint16_t word = g_snes->ppu->vram[i >> 1];
    bytes[i] = uint8_t((i & 1) ? word >> 8 : word);
  }
  FILE* f = fopen(out_path, "wb");
  if (!f) return 1;
  const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
                       fwrite(pixels.data(), 4, pixels.size(), f) == pixels.size();
  return fclose(f) == 0 && written ? 0 : 1;
}

int run_stream(int count, char** hex) {
  std::vector<uint8_t> stream;
  for (int i = 0; i < count; i++) stream.push_back(uint8_t(strtoul(hex[i], nullptr, 16)));
  uint8_t out[2];
  sdd1_decompress(out, stream.data(), stream.size(), sizeof(out));
  printf("%02X %02X\n", out[0], out[1]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "rom") == 0) return run_rom(argv[2]);
  if (argc >= 3 && strcmp(argv[1], "stream") == 0) return run_stream(argc - 2, argv + 2);
  fprintf(stderr, "usage: sdd1_trace_probe rom OUT | stream HH...\n");
  return 2;
}
