// host/hex_text.cpp
#include "host/hex_text.h"

#include <cstdio>

// Converts bytes and CRC-32 values to hexadecimal text and back by plain character ranges,
// independent of the locale; hex_digit_value answers -1 for anything else, including the NUL, and
// hex_to_bytes relies on that to notice text that ends early.
static int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void hex_from_bytes(const uint8_t* bytes, size_t length, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < length; i++) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  out[2 * length] = '\0';
}

bool hex_to_bytes(const char* text, uint8_t* out, size_t length) {
  if (!text) return false;
  for (size_t i = 0; i < length; i++) {
    int hi = hex_digit_value(text[2 * i]);
    // Must come before the low digit is read: if text ends here, the next character lies past its
    // NUL.
    if (hi < 0) return false;
    int lo = hex_digit_value(text[2 * i + 1]);
    if (lo < 0) return false;
    out[i] = uint8_t(hi << 4 | lo);
  }
  return text[2 * length] == '\0';
}

void crc32_to_text(uint32_t crc, char out[9]) { snprintf(out, 9, "%08X", crc); }

bool hex_text_equal(const char* a, const char* b) {
  if (!a || !b) return false;
  for (;; a++, b++) {
    char x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
    char y = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}
