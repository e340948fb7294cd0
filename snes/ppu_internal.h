// snes/ppu_internal.h
//
// What the PPU's source files share among themselves and no other module needs: the bound
// machine, the write log's line stamp, the drawn column range of the line buffers and the band
// test of the widescreen configuration.
#pragma once
#include <array>
#include <cstdint>

#include "snes/ppu.h"

struct Snes;

Snes* ppu_bound_machine();
void ppu_wlog_set_line(int line);
// Appends one register write to the write log (ppu_wlog.cpp), stamped with the frame and line.
void wlog_append(uint16_t reg, uint8_t value);

// Sprites (ppu_sprites.cpp). The edge history follows OAM once per line; draw_line_sprites
// evaluates and draws the line's sprites into the sprite line and answers whether it drew any.
void update_edge_history(Ppu* ppu, int line);
bool draw_line_sprites(Ppu* ppu, int line, int rotation);

// Buffer indices [begin, end) that a line uses: the 256 columns and the reserved margins,
// rounded to whole groups of four entries.
inline void ppu_drawn_range(const Ppu* ppu, int* begin, int* end) {
  const int m = ppu->extraMax < kPpuMaxExtra ? ppu->extraMax : kPpuMaxExtra;
  *begin = (kPpuLineOrigin - m) & ~3;
  *end = (m + 531) & ~3;
}

inline void ppu_fill_line(const Ppu* ppu, uint16_t* line, uint16_t value) {
  int begin, end;
  ppu_drawn_range(ppu, &begin, &end);
  for (int i = begin; i < end; i++) line[i] = value;
}

inline bool ppu_band_contains(uint8_t y0, uint8_t y1, int line) {
  return y0 < y1 && y0 <= line && line < y1;
}

inline bool ppu_band4_contains(const PpuBand4& band, int layer, int line) {
  return ppu_band_contains(band.y0[layer], band.y1[layer], line);
}

// Whether capture n of the overlay surfaces applies to this line.
inline bool ppu_overlay_capture_active(const Ppu* ppu, int n, int line) {
  const PpuOverlayCapture& c = ppu->overlayCapture[n];
  if (!ppu->target.overlaySurface.pixels[n] || !ppu->target.overlaySurface.pitch[n]) return false;
  const int row = line - 1;
  return c.x0 < c.x1 && c.y0 < c.y1 && c.y0 <= row && row < c.y1;
}

// Eight pixel bytes from one plane byte of a character row: byte i holds bit 7 - i (pixel i from
// the left), or bit i for a mirrored row. Planes are combined by shifting: plane n << n.
struct PpuPlaneSpread {
  std::array<uint64_t, 256> normal;
  std::array<uint64_t, 256> mirrored;
};

constexpr PpuPlaneSpread ppu_make_plane_spread() {
  PpuPlaneSpread t{};
  for (int b = 0; b < 256; b++) {
    uint64_t n = 0, m = 0;
    for (int i = 0; i < 8; i++) {
      n |= static_cast<uint64_t>((b >> (7 - i)) & 1) << (8 * i);
      m |= static_cast<uint64_t>((b >> i) & 1) << (8 * i);
    }
    t.normal[b] = n;
    t.mirrored[b] = m;
  }
  return t;
}

inline constexpr PpuPlaneSpread kPpuPlaneSpread = ppu_make_plane_spread();

// The eight pixels of a 2- or 4-bit character row (plane words p01 and p23).
inline uint64_t ppu_spread_row4(uint16_t p01, uint16_t p23, bool mirror) {
  const uint64_t* t = mirror ? kPpuPlaneSpread.mirrored.data() : kPpuPlaneSpread.normal.data();
  return t[p01 & 0xFF] | t[p01 >> 8] << 1 | t[p23 & 0xFF] << 2 | t[p23 >> 8] << 3;
}
