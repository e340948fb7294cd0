// launcher/sha256.h
//
// The launcher's SHA-256 (FIPS 180-4): the digest that decides whether a ROM is the dump the
// build was made from. Computed by the host's implementation.
#pragma once
#include <cstdint>

// Digest of the whole input, 32 bytes in the standard big-endian order.
void vexlinui_sha256_compute(const void* data, uint64_t size, uint8_t out[32]);
