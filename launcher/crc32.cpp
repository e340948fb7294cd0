// launcher/crc32.cpp
//
// Feeds the input to the host's table CRC in pieces a size_t can count, so a 64-bit size is
// honoured whatever the width of size_t.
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
