// launcher/sha1.h
//
// The launcher's SHA-1 (FIPS 180-4), used to name ROM dumps and patch results in texts the
// player sees and in catalogs, never to trust a file. Computed by the host's implementation.
#pragma once
#include <cstdint>

// Digest of the whole input, 20 bytes in the standard big-endian order.
void vexlinui_sha1_compute(const void* data, uint64_t size, uint8_t out[20]);

// The digest as 40 lower-case hexadecimal digits and a NUL (41 bytes).
void vexlinui_sha1_hex(const uint8_t digest[20], char out[41]);
