// tests/support/ppu_scene.h
//
// Headless PPU scenes for picture tests: build VRAM, CGRAM, OAM and registers in code, then
// render a 256x224 frame of 0x00RRGGBB pixels through the real path (frame start, then
// ppu_runLine for every line). Output row r is picture line r + 1.
//
// A new scene has brightness 15, no layer enabled, every sprite parked off screen and every
// BGnVOFS at 0x3FF, so that tilemap row r of a layer shows on output row r.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "snes/ppu.h"

class PpuScene {
 public:
  static constexpr int kWidth = 256;
  static constexpr int kHeight = 224;

  PpuScene();
  ~PpuScene();
  PpuScene(const PpuScene&) = delete;
  PpuScene& operator=(const PpuScene&) = delete;

  Ppu* ppu() { return ppu_; }

  // Register $2100 + reg.
  void write(uint8_t reg, uint8_t value);
  // A write-twice register (scrolls, Mode 7): low byte, then high byte.
  void write_pair(uint8_t reg, uint16_t value);
  void color(int index, int r, int g, int b);
  void vram(uint16_t word_address, uint16_t value);
  // One character from 64 pixel values (row-major), planar at base + tile * 4 * bpp words.
  void character(uint16_t base, int tile, int bpp, const uint8_t* pixels);
  void solid_character(uint16_t base, int tile, int bpp, uint8_t value);
  // Tilemap entry (x, y) of a 32x32 map at the word address base.
  void map(uint16_t base, int x, int y, uint16_t entry);
  void map_rect(uint16_t base, int x, int y, int w, int h, uint16_t entry);
  void sprite(int n, int x, int y, uint8_t tile, uint8_t attributes, bool large);

  // Renders a frame; before_line runs before each line 1-224 is drawn (like HDMA would).
  void render(const std::function<void(PpuScene&, int line)>& before_line = {});

  uint32_t pixel(int x, int row) const { return pixels_[row * kWidth + x]; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }
  void set_render_flags(uint32_t flags) { flags_ = flags; }

  // A 5-bit colour at full brightness, expanded as the console's DAC does: c << 3 | c >> 2.
  static uint32_t rgb(int r, int g, int b);

 private:
  Ppu* ppu_;
  uint32_t flags_ = kPpuRenderLayered;
  std::vector<uint32_t> pixels_;
};

// Compares a frame with a golden PPM under QF_GOLDEN_DIR; returns a description of the first
// differences, empty when they match.
std::string compare_with_golden(const std::vector<uint32_t>& pixels, const std::string& name);
