// host/sha256.h
//
// SHA-256 (FIPS 180-4): the digest that identifies the ROM, mod packages, program modules and
// content variants. 32 bytes in the standard big-endian order; callers show it as 64 lower-case
// hexadecimal digits and compare such texts ignoring letter case.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kSha256DigestSize = 32;

// Digest of one buffer.
void sha256_compute(const void* data, size_t length, uint8_t out[kSha256DigestSize]);

// The compression of one 64-byte block into the eight state words (on the processor's SHA
// extensions when it has them).
void sha256_block(uint32_t state[8], const uint8_t block[64]);
// The same in plain C++, whatever the processor; the reference the fast path is tested against.
void sha256_block_portable(uint32_t state[8], const uint8_t block[64]);

// The same digest fed in pieces, for data that does not sit in one buffer.
struct Sha256Ctx {
  uint32_t state[8];
  uint64_t length;      // bytes fed so far
  uint8_t buffer[64];   // the unfinished block; length % 64 bytes of it are used
};
void sha256_init(Sha256Ctx* ctx);
void sha256_update(Sha256Ctx* ctx, const void* data, size_t length);
void sha256_final(Sha256Ctx* ctx, uint8_t out[kSha256DigestSize]);
