// host/sha1.cpp
//
// SHA-1 as FIPS 180-4 gives it: 80 rounds over a 16-word schedule kept in a ring, the message
// padded with 0x80, zeros and the 64-bit big-endian bit length. On x86-64 processors with the SHA
// extensions the compression runs on them instead; the choice is made once, and both paths give
// the same state for the same block.
#include "host/sha1.h"

#include <cstring>

#include "host/cpu_features.h"
#include "host/digest_blocks.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

static inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

static inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void sha1_block_portable(uint32_t state[5], const uint8_t block[64]) {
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

#if defined(__x86_64__)
// A, B, C, D in one register (A in the top lane), E carried in the top lane of another; each
// group of four rounds takes four schedule words, extended four at a time.
__attribute__((target("sha,sse4.1"))) static void sha1_block_shani(uint32_t state[5], const uint8_t block[64]) {
  const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);
  const __m128i abcd_start = abcd, e_start = e;

  __m128i w[4];
  __m128i previous = abcd;
  for (int group = 0; group < 20; group++) {
    __m128i words;
    if (group < 4) {
      words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * group)), byte_swap);
    } else {
      __m128i t = _mm_sha1msg1_epu32(w[group & 3], w[(group + 1) & 3]);
      t = _mm_xor_si128(t, w[(group + 2) & 3]);
      words = _mm_sha1msg2_epu32(t, w[(group + 3) & 3]);
    }
    w[group & 3] = words;
    __m128i e_words = group == 0 ? _mm_add_epi32(e, words) : _mm_sha1nexte_epu32(previous, words);
    previous = abcd;
    switch (group / 5) {
      case 0: abcd = _mm_sha1rnds4_epu32(abcd, e_words, 0); break;
      case 1: abcd = _mm_sha1rnds4_epu32(abcd, e_words, 1); break;
      case 2: abcd = _mm_sha1rnds4_epu32(abcd, e_words, 2); break;
      default: abcd = _mm_sha1rnds4_epu32(abcd, e_words, 3); break;
    }
  }
  e = _mm_sha1nexte_epu32(previous, e_start);
  abcd = _mm_add_epi32(abcd, abcd_start);

  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e, 3));
}
#endif

using Sha1BlockFn = void (*)(uint32_t*, const uint8_t*);

static Sha1BlockFn choose_block() {
#if defined(__x86_64__)
  if (host_cpu_has_sha_ni()) return sha1_block_shani;
#endif
  return sha1_block_portable;
}

void sha1_block(uint32_t state[5], const uint8_t block[64]) {
  static const Sha1BlockFn s_block = choose_block();
  s_block(state, block);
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
