// host/crc32.h
//
// The standard CRC-32 (ISO-HDLC, the one zlib and ZIP use): reflected polynomial 0xEDB88320,
// initial value 0xFFFFFFFF, result inverted. Callers show it as "%08X".
#pragma once
#include <cstddef>
#include <cstdint>

// CRC-32 of one buffer; 0 for an empty one.
uint32_t crc32_compute(const void* data, size_t length);

// The table step alone: start with 0xFFFFFFFF, feed the data in as many pieces as convenient,
// and invert the result at the end.
uint32_t crc32_update(uint32_t state, const void* data, size_t length);
