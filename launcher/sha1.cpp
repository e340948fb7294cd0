// launcher/sha1.cpp
//
// The host's streaming SHA-1, fed in pieces a size_t can count.
#include "launcher/sha1.h"

#include <cstddef>

#include "host/hex_text.h"
#include "host/sha1.h"

void vexlinui_sha1_compute(const void* data, uint64_t size, uint8_t out[20]) {
  Sha1Ctx ctx;
  sha1_init(&ctx);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  constexpr uint64_t kPiece = uint64_t(1) << 30;
  while (size > 0) {
    uint64_t take = size < kPiece ? size : kPiece;
    sha1_update(&ctx, p, size_t(take));
    p += take;
    size -= take;
  }
  sha1_final(&ctx, out);
}

void vexlinui_sha1_hex(const uint8_t digest[20], char out[41]) { hex_from_bytes(digest, 20, out); }
