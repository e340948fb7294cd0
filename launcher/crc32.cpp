// launcher/crc32.cpp
//
// The host's CRC-32, fed in pieces a size_t can count, as the launcher's SHA-1 and SHA-256 are:
// one table and one loop serve the host and the launcher alike.
#include "launcher/crc32.h"

#include <cstddef>

#include "host/crc32.h"

uint32_t vexlinui_crc32_compute(const void* data, uint64_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t state = 0xFFFFFFFFu;
  constexpr uint64_t kPiece = uint64_t(1) << 30;
  while (size > 0) {
    uint64_t take = size < kPiece ? size : kPiece;
    state = crc32_update(state, p, size_t(take));
    p += take;
    size -= take;
  }
  return ~state;
}
