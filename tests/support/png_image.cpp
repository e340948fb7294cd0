// tests/support/png_image.cpp
#include <gtest/gtest.h>

#include "support/png_image.h"

#include "host/crc32.h"

#include <png.h>

#include <cstdio>

// Reads and writes PNG files through libpng's simplified API and compares a drawn picture with a
// stored golden one pixel by pixel. Pixels are 32-bit words in the same BGRA format both ways, so
// a drawing and a decoded file compare directly. A failed read leaves the output empty, because it
// is reset first and filled only after the decode succeeds.
bool png_read(const std::string& path, PngImage* out) {
  *out = PngImage{};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;  // little-endian words 0xAARRGGBB
  std::vector<uint32_t> pixels(size_t(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  out->width = int(image.width);
  out->height = int(image.height);
  out->pixels = std::move(pixels);
  return true;
}

// Gives just the signature and a complete IHDR chunk, 33 bytes in all, so the stated size can be
// anything with no pixel data behind it.
std::string png_header(uint32_t width, uint32_t height) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  auto be32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char((v >> shift) & 0xFF);
  };
  be32(13);
  bytes += "IHDR";
  be32(width);
  be32(height);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  bytes += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, no interlace
  // Offset 12 skips the 8-byte signature and the 4-byte chunk length; 17 is 4 bytes of type plus
  // 13 of data.
  const uint32_t crc = crc32_compute(bytes.data() + 12, 17);  // over the chunk's type and data
  be32(crc);
  return bytes;
}

bool png_write(const std::string& path, const uint32_t* pixels, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.format = PNG_FORMAT_BGRA;
  return png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr) != 0;
}

::testing::AssertionResult matches_overlay_golden(const char* name, const uint32_t* pixels,
                                                  int width, int height) {
  if (!pixels) return ::testing::AssertionFailure() << name << ": no picture was handed out";
  PngImage golden;
  const std::string path = std::string(QF_GOLDEN_DIR) + "/overlay/" + name;
  if (!png_read(path, &golden)) return ::testing::AssertionFailure() << "cannot read " << path;
  // The loop below indexes both pictures with the drawn width, so the sizes must agree first.
  if (golden.width != width || golden.height != height)
    return ::testing::AssertionFailure() << name << ": drawn " << width << "x" << height
                                         << ", golden " << golden.width << "x" << golden.height;
  long differing = 0;
  int fx = -1, fy = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixels[size_t(y) * width + x] != golden.pixels[size_t(y) * width + x]) {
        // Only the first mismatch in row order sets the reported position.
        if (differing++ == 0) fx = x, fy = y;
      }
  if (differing == 0) return ::testing::AssertionSuccess();
  // The name is relative, so the drawing lands in the working directory of the test.
  const std::string actual = std::string(name) + ".actual.png";
  png_write(actual, pixels, width, height);
  char first[96];
  snprintf(first, sizeof(first), "first at (%d, %d): drawn %08X, golden %08X", fx, fy,
           pixels[size_t(fy) * width + fx], golden.pixels[size_t(fy) * width + fx]);
  return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ, " << first
                                       << "; the drawing is in " << actual;
}
