// host/sha1.h
//
// SHA-1 (FIPS 180-4). Used only to describe a ROM that does not match the expected one, never
// to trust it. The digest is 20 bytes in the standard big-endian order; callers show it as 40
// lower-case hexadecimal digits.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kSha1DigestSize = 20;

// Digest of one buffer.
void snes_sha1_compute(const void* data, size_t length, uint8_t out[kSha1DigestSize]);

// The compression of one 64-byte block into the five state words (on the processor's SHA
// extensions when it has them).
void sha1_block(uint32_t state[5], const uint8_t block[64]);
// The same in plain C++, whatever the processor; the reference the fast path is tested against.
void sha1_block_portable(uint32_t state[5], const uint8_t block[64]);

// The same digest fed in pieces, for data that does not sit in one buffer.
struct Sha1Ctx {
  uint32_t state[5];
  uint64_t length;      // bytes fed so far
  uint8_t buffer[64];   // the unfinished block; length % 64 bytes of it are used
};
void sha1_init(Sha1Ctx* ctx);
void sha1_update(Sha1Ctx* ctx, const void* data, size_t length);
void sha1_final(Sha1Ctx* ctx, uint8_t out[kSha1DigestSize]);
