// launcher/crc32.cpp
//
// Slicing by eight: eight bytes per step through eight tables, several times the speed of the
// one-table loop, which matters where PLAY waits for a patched ROM (three CRCs of the source, the
// patch and the result). The tables are built by the compiler, so two threads that hash at the
// same time never race over a table filled on first use. The result is the host's CRC-32.
#include "launcher/crc32.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace {

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables make_tables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (int s = 1; s < 8; s++)
    for (uint32_t i = 0; i < 256; i++) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

constexpr CrcTables kCrcTables = make_tables();

}  // namespace

uint32_t vexlinui_crc32_compute(const void* data, uint64_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const auto& t = kCrcTables;
  uint32_t c = 0xFFFFFFFFu;
  while (size >= 8) {
    uint32_t lo = c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    uint32_t hi = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
        t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size > 0) {
    c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    size--;
  }
  return ~c;
}
