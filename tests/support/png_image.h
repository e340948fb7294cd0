// tests/support/png_image.h
//
// RGBA PNG files for the golden pictures of the overlays (their alpha matters): pixels are
// 0xAARRGGBB, row-major, top row first.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// False (and an empty image) when the file is missing or not a PNG; every colour type is
// converted to 8-bit RGBA.
bool png_read(const std::string& path, PngImage* out);
bool png_write(const std::string& path, const uint32_t* pixels, int width, int height);

// The first bytes of an RGBA PNG that says it is width x height: the signature and the IHDR
// chunk, and no pixels. A reader that looks at the header sees the size; a decoder fails.
std::string png_header(uint32_t width, uint32_t height);

// Compares an overlay image with a golden PNG under tests/golden/overlay. On a difference it
// writes what was drawn beside the build's test output ("<name>.actual.png" in the working
// directory) and describes the first differing pixel and the count.
::testing::AssertionResult matches_overlay_golden(const char* name, const uint32_t* pixels,
                                                  int width, int height);
