// tests/support/ppu_scene.cpp
#include "support/ppu_scene.h"

#include <cstdio>
#include <cstring>

#include "support/ppm.h"

// Builds a scene in a PPU instance and renders it into pixels_, which the scene owns and the PPU
// gets as a raw pointer. Palette, tile and sprite data go straight into the PPU's arrays, while
// registers go through ppu_write. The reset has to come before the starting state is written. The
// frame begins as 0xDEADBEEF, which no golden pixel can equal because their top byte is 0, so a
// pixel left undrawn shows up as a difference.
PpuScene::PpuScene() : ppu_(ppu_init()), pixels_(kWidth * kHeight, 0xDEADBEEF) {
  ppu_reset(ppu_);
  write(0x00, 0x0F);
  // Y 0xE0 is 224, just past the 224 visible rows, and X 0x100 sets the ninth X bit.
  for (int n = 0; n < 128; n++) sprite(n, 0x100, 0xE0, 0, 0, false);
  for (int layer = 0; layer < 4; layer++) write_pair(0x0E + 2 * layer, 0x3FF);
}

PpuScene::~PpuScene() { ppu_free(ppu_); }

void PpuScene::write(uint8_t reg, uint8_t value) { ppu_write(ppu_, reg, value); }

void PpuScene::write_pair(uint8_t reg, uint16_t value) {
  write(reg, value & 0xFF);
  write(reg, value >> 8);
}

void PpuScene::color(int index, int r, int g, int b) {
  // Red sits in the lowest five bits: (31, 0, 0) gives 0x001F and (0, 0, 31) gives 0x7C00. Larger
  // components are cut to five bits.
  ppu_->cgram[index & 0xFF] = static_cast<uint16_t>((r & 31) | (g & 31) << 5 | (b & 31) << 10);
}

void PpuScene::vram(uint16_t word_address, uint16_t value) { ppu_->vram[word_address & 0x7FFF] = value; }

void PpuScene::character(uint16_t base, int tile, int bpp, const uint8_t* pixels) {
  const uint16_t start = static_cast<uint16_t>(base + tile * 4 * bpp);
  for (int row = 0; row < 8; row++) {
    // Planes go in pairs, the even one in the low byte and the odd one in the high byte, eight
    // words per pair. With bpp 4, row 2 has planes 0 and 1 at start + 2 and planes 2 and 3 at
    // start + 10.
    for (int pair = 0; pair < bpp / 2; pair++) {
      uint16_t word = 0;
      for (int col = 0; col < 8; col++) {
        const uint8_t p = pixels[row * 8 + col];
        const int bit = 7 - col;
        word |= static_cast<uint16_t>(((p >> (2 * pair)) & 1) << bit);
        word |= static_cast<uint16_t>(((p >> (2 * pair + 1)) & 1) << (bit + 8));
      }
      vram(static_cast<uint16_t>(start + row + 8 * pair), word);
    }
  }
}

void PpuScene::solid_character(uint16_t base, int tile, int bpp, uint8_t value) {
  uint8_t pixels[64];
  memset(pixels, value, sizeof pixels);
  character(base, tile, bpp, pixels);
}

void PpuScene::map(uint16_t base, int x, int y, uint16_t entry) {
  vram(static_cast<uint16_t>(base + (y & 31) * 32 + (x & 31)), entry);
}

void PpuScene::map_rect(uint16_t base, int x, int y, int w, int h, uint16_t entry) {
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) map(base, x + i, y + j, entry);
}

void PpuScene::sprite(int n, int x, int y, uint8_t tile, uint8_t attributes, bool large) {
  ppu_->oam[n * 2] = static_cast<uint16_t>((y & 0xFF) << 8 | (x & 0xFF));
  ppu_->oam[n * 2 + 1] = static_cast<uint16_t>(attributes << 8 | tile);
  // The high table packs four sprites into a byte, two bits each: X bit 8, then the size. Sprite 5
  // uses byte 1, bits 2 and 3; the mask keeps its three neighbours.
  const int shift = (n & 3) * 2;
  uint8_t& high = ppu_->oam_high[n >> 2];
  high = static_cast<uint8_t>((high & ~(3 << shift)) | (((x >> 8) & 1) | (large ? 2 : 0)) << shift);
}

void PpuScene::render(const std::function<void(PpuScene&, int)>& before_line) {
  PpuBeginDrawing(ppu_, pixels_.data(), kWidth * 4, flags_);
  ppu_runLine(ppu_, 0);
  for (int line = 1; line <= kHeight; line++) {
    if (before_line) before_line(*this, line);
    ppu_runLine(ppu_, line);
  }
}

uint32_t PpuScene::rgb(int r, int g, int b) {
  // Repeating the top bits makes the range end at full scale: 31 gives 248 | 7 = 255, 16 gives 128
  // | 4 = 132.
  auto expand = [](int c) { return static_cast<uint32_t>((c << 3) | (c >> 2)); };
  return expand(r) << 16 | expand(g) << 8 | expand(b);
}

std::string compare_with_golden(const std::vector<uint32_t>& pixels, const std::string& name) {
  PpmImage golden;
  const std::string path = std::string(QF_GOLDEN_DIR) + "/" + name;
  if (!ppm_read(path, &golden)) return "cannot read golden picture " + path;
  if (golden.width != PpuScene::kWidth || golden.height != PpuScene::kHeight)
    return "golden picture " + path + " is not 256x224";
  std::string report;
  int differences = 0;
  for (int i = 0; i < PpuScene::kWidth * PpuScene::kHeight; i++) {
    if (pixels[i] == golden.pixels[i]) continue;
    // Only the first eight differences are listed, but counting goes on so that the total is
    // right.
    if (++differences <= 8) {
      char line[96];
      snprintf(line, sizeof line, "(%d,%d) drawn %06X expected %06X\n", i % PpuScene::kWidth,
               i / PpuScene::kWidth, pixels[i], golden.pixels[i]);
      report += line;
    }
  }
  if (differences) report += std::to_string(differences) + " pixels differ from " + name;
  return report;
}
