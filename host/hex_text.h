// host/hex_text.h
//
// The text forms of digests: SHA digests as lower-case hexadecimal, CRC-32 as "%08X", and the
// way back from text that a catalog or a manifest carries (either letter case).
#pragma once
#include <cstddef>
#include <cstdint>

// Writes 2 * length lower-case digits and a NUL into out (room for 2 * length + 1 bytes).
void hex_from_bytes(const uint8_t* bytes, size_t length, char* out);

// Reads exactly 2 * length hexadecimal digits of either case, nothing before or after them.
// False (out partly written) for any other text.
bool hex_to_bytes(const char* text, uint8_t* out, size_t length);

// "%08X" of a CRC-32 into out (9 bytes).
void crc32_to_text(uint32_t crc, char out[9]);

// Digest texts compare ignoring letter case; false when either is null.
bool hex_text_equal(const char* a, const char* b);
