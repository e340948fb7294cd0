// tests/support/sdd1_rom_fixture.h
//
// The S-DD1 test program (tests/roms/sdd1_dma.s) with tiles compressed into its data space, and
// the picture it then shows, worked out from the tiles and the program's description alone: 128
// tiles of 4 bits per pixel, cell (column, row) of the 32 x 32 map showing tile (row * 32 +
// column) & 127, colour 0 black and 1-3 red, green and blue at full brightness.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "support/rom_image.h"
#include "support/sdd1_encoder.h"
#include "support/test_files.h"

constexpr size_t kSdd1FixtureTileBytes = 4096;
constexpr int kSdd1FixtureWidth = 256, kSdd1FixtureHeight = 224;

// 128 tiles whose first two planes hold random pixels in the right half of each row and whose
// other two planes are empty: colours 0-3 only.
inline std::vector<uint8_t> sdd1_fixture_tiles() {
  std::mt19937 rng(77);
  std::vector<uint8_t> tiles(kSdd1FixtureTileBytes);
  for (size_t i = 0; i < tiles.size(); i++) tiles[i] = (i % 32 < 16) ? uint8_t(rng() & 0x0F) : 0;
  return tiles;
}

// The program with the tiles packed (bitplane type 0x00, context setting 0x20) at file offset
// $4000; empty when the program is missing or the packed tiles do not fit.
inline std::vector<uint8_t> sdd1_fixture_rom(const std::vector<uint8_t>& tiles) {
  std::vector<uint8_t> rom = read_test_rom("sdd1_dma.sfc");
  const std::vector<uint8_t> packed = sdd1_encode(tiles, 0x00, 0x20);
  if (rom.size() != 0x8000 || packed.size() > 0x3FB0) return {};
  std::copy(packed.begin(), packed.end(), rom.begin() + 0x4000);
  rom_image_fix_checksum(&rom, kLoRomHeader);
  return rom;
}

// The picture (XRGB, 256 x 224) the program shows once the tiles are in VRAM.
inline std::vector<uint32_t> sdd1_fixture_picture(const std::vector<uint8_t>& tiles) {
  const uint32_t colours[4] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  std::vector<uint32_t> picture(size_t(kSdd1FixtureWidth) * kSdd1FixtureHeight);
  for (int y = 0; y < kSdd1FixtureHeight; y++)
    for (int x = 0; x < kSdd1FixtureWidth; x++) {
      const size_t tile = size_t(((y >> 3) * 32 + (x >> 3)) & 127) * 32;
      const int row = y & 7, bit = 7 - (x & 7);
      // Planes 0 and 1 are the row's first two bytes (planes 2 and 3 are empty).
      const int colour = ((tiles[tile + row * 2] >> bit) & 1) | (((tiles[tile + row * 2 + 1] >> bit) & 1) << 1);
      picture[size_t(y) * kSdd1FixtureWidth + x] = colours[colour];
    }
  return picture;
}
