// host/crc32.cpp
//
// Byte-at-a-time table CRC-32. The table is computed by the compiler, so there is nothing to
// build on first use and no race between threads that hash at the same time.
#include "host/crc32.h"

#include <array>

static constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

static constexpr std::array<uint32_t, 256> s_table = make_table();

uint32_t crc32_update(uint32_t state, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; i++) state = s_table[(state ^ p[i]) & 0xFF] ^ (state >> 8);
  return state;
}

uint32_t crc32_compute(const void* data, size_t length) {
  return ~crc32_update(0xFFFFFFFFu, data, length);
}
