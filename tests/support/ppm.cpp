// tests/support/ppm.cpp
#include "support/ppm.h"

#include <cctype>
#include <cstdio>

// Reads and writes binary PPM pictures: read_number takes the decimal header fields off the stream
// one by one, then the pixel bytes move as one block and are packed into or split from 32-bit
// words. ppm_read empties the caller's image first and fills it only once the header and the whole
// pixel block have been accepted. Each number also swallows the character behind it, so after the
// third one the stream stands on the first pixel byte.
static bool read_number(FILE* f, int* out) {
  int c = fgetc(f);
  while (c != EOF && (isspace(c) || c == '#')) {
    if (c == '#')
      while (c != EOF && c != '\n') c = fgetc(f);
    c = fgetc(f);
  }
  if (c == EOF || !isdigit(c)) return false;
  int value = 0;
  while (c != EOF && isdigit(c)) {
    value = value * 10 + (c - '0');
    c = fgetc(f);
  }
  *out = value;
  return true;  // the single whitespace after the number has been consumed
}

bool ppm_read(const std::string& path, PpmImage* out) {
  *out = PpmImage{};
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  int width = 0, height = 0, maxval = 0;
  bool ok = fgetc(f) == 'P' && fgetc(f) == '6' && read_number(f, &width) &&
            read_number(f, &height) && read_number(f, &maxval) && maxval == 255 && width > 0 &&
            height > 0;
  std::vector<unsigned char> bytes;
  if (ok) {
    bytes.resize(static_cast<size_t>(width) * height * 3);
    ok = fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  fclose(f);
  if (!ok) return false;
  out->width = width;
  out->height = height;
  out->pixels.resize(static_cast<size_t>(width) * height);
  // Bytes 12 34 56 (hex) become 0x00123456; the top byte stays 0.
  for (size_t i = 0; i < out->pixels.size(); i++)
    out->pixels[i] = static_cast<uint32_t>(bytes[i * 3]) << 16 | bytes[i * 3 + 1] << 8 | bytes[i * 3 + 2];
  return true;
}

bool ppm_write(const std::string& path, const PpmImage& image) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "P6\n%d %d\n255\n", image.width, image.height);
  std::vector<unsigned char> bytes(image.pixels.size() * 3);
  for (size_t i = 0; i < image.pixels.size(); i++) {
    bytes[i * 3] = (image.pixels[i] >> 16) & 0xFF;
    bytes[i * 3 + 1] = (image.pixels[i] >> 8) & 0xFF;
    bytes[i * 3 + 2] = image.pixels[i] & 0xFF;
  }
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write, and its own result
  // counts because it flushes buffered bytes.
  return fclose(f) == 0 && ok;
}
