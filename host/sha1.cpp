// host/sha1.cpp
//
// SHA-1 as FIPS 180-4 gives it: 80 rounds over a 16-word schedule kept in a ring, the message
// padded with 0x80, zeros and the 64-bit big-endian bit length.
#include "host/sha1.h"

#include <cstring>

#include "host/digest_blocks.h"

static inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

static inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void sha1_block(uint32_t state[5], const uint8_t block[64]) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = load_be32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; i++) {
    if (i >= 16) {
      uint32_t x = w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15];
      w[i & 15] = rotl(x, 1);
    }
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = rotl(a, 5) + f + e + k + w[i & 15];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void sha1_init(Sha1Ctx* ctx) {
  static const uint32_t kInitial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  memcpy(ctx->state, kInitial, sizeof(kInitial));
  ctx->length = 0;
}

void sha1_update(Sha1Ctx* ctx, const void* data, size_t length) {
  digest_blocks_update(ctx->state, ctx->buffer, &ctx->length, sha1_block, data, length);
}

void sha1_final(Sha1Ctx* ctx, uint8_t out[kSha1DigestSize]) {
  digest_blocks_finish(ctx->state, ctx->buffer, ctx->length, sha1_block, 5, out);
}

void snes_sha1_compute(const void* data, size_t length, uint8_t out[kSha1DigestSize]) {
  Sha1Ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, data, length);
  sha1_final(&ctx, out);
}
