// launcher/sha256.cpp
//
// The host's streaming SHA-256, fed in pieces a size_t can count.
#include "launcher/sha256.h"

#include <cstddef>

#include "host/sha256.h"

void vexlinui_sha256_compute(const void* data, uint64_t size, uint8_t out[32]) {
  Sha256Ctx ctx;
  sha256_init(&ctx);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  constexpr uint64_t kPiece = uint64_t(1) << 30;
  while (size > 0) {
    uint64_t take = size < kPiece ? size : kPiece;
    sha256_update(&ctx, p, size_t(take));
    p += take;
    size -= take;
  }
  sha256_final(&ctx, out);
}
