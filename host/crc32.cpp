// host/crc32.cpp
//
// Table CRC-32, eight bytes at a time ("slicing by eight": table k holds the CRC of a byte
// followed by k zero bytes, so eight lookups fold eight bytes at once), with the byte-at-a-time
// loop for the tail. The tables are computed by the compiler, so there is nothing to build on
// first use and no race between threads that hash at the same time.
#include "host/crc32.h"

#include <array>
#include <cstring>

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

static constexpr CrcTables make_tables() {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    tables[0][i] = c;
  }
  for (int k = 1; k < 8; k++)
    for (uint32_t i = 0; i < 256; i++)
      tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
  return tables;
}

static constexpr CrcTables s_tables = make_tables();

static inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint32_t crc32_update(uint32_t state, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const auto& t = s_tables;
  for (; length >= 8; p += 8, length -= 8) {
    uint32_t low = load_le32(p) ^ state;
    uint32_t high = load_le32(p + 4);
    state = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
            t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  for (; length > 0; p++, length--) state = t[0][(state ^ *p) & 0xFF] ^ (state >> 8);
  return state;
}

uint32_t crc32_compute(const void* data, size_t length) {
  return ~crc32_update(0xFFFFFFFFu, data, length);
}
