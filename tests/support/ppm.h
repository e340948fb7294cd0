// tests/support/ppm.h
//
// Binary PPM (P6, maxval 255) images for golden pictures: pixels are 0x00RRGGBB.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PpmImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// False (and an empty image) when the file is missing or not a P6 image with maxval 255.
bool ppm_read(const std::string& path, PpmImage* out);
bool ppm_write(const std::string& path, const PpmImage& image);
