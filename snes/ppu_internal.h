// snes/ppu_internal.h
//
// What the PPU's source files share among themselves and no other module needs: the bound
// machine, the write log's line stamp, the raster recorder's palette log, the drawn column range
// of the line buffers, the band test of the widescreen configuration, and the renderer's own
// interface (window spans, the layer renderers, the background dispatch, sprites, the widescreen
// policies and Mode 7 HD). Tests of the renderer include it too.
#pragma once
#include <array>
#include <cstdint>

#include "snes/ppu.h"

struct Snes;

Snes* ppu_bound_machine();
void ppu_wlog_set_line(int line);
// Appends one register write to the write log (ppu_wlog.cpp), stamped with the frame and line.
void wlog_append(uint16_t reg, uint8_t value);

// The raster recorder's palette log (ppu_raster.cpp). The CGRAM port reports every word it
// writes to the bound machine's PPU (the word it replaces and the new one); a state load that
// changed the palette reports that. During a replay the composition asks, at each column where a
// write made while the line was shown takes effect, for the writes up to that column to be
// applied: the answer is the column of the next such write of the line, INT_MAX when there is
// none.
void ppu_rasterRecordCgram(uint8_t index, uint16_t before, uint16_t after);
void ppu_rasterPaletteReplaced();
int ppu_rasterCgramColumn(Ppu* ppu, int line, int column);

// Sprites (ppu_sprites.cpp). The edge history follows OAM once per line; draw_line_sprites
// evaluates and draws the line's sprites into the sprite line and answers whether it drew any.
// A line it answers false for leaves the sprite line as it was.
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

// Direct colour: an 8-bit pixel is its own BGR colour (3-3-2 bits), the tile's palette adding
// one low bit to each channel. Returned as BGR555 like a CGRAM word.
inline uint16_t ppu_direct_color(unsigned index, unsigned palette) {
  const unsigned r = (index & 7) << 2 | (palette & 1) << 1;
  const unsigned g = ((index >> 3) & 7) << 2 | (palette & 2);
  const unsigned b = ((index >> 6) & 3) << 3 | (palette & 4);
  return static_cast<uint16_t>(r | g << 5 | b << 10);
}

// Whether direct colour applies to BG1 on this line: CGWSEL bit 0 in a mode whose BG1 has 8 bits.
inline bool ppu_direct_color_on(const Ppu* ppu) {
  const int mode = ppu->regs.bgmode & 7;
  return (ppu->regs.cgwsel & 1) && (mode == 3 || mode == 4 || mode == 7);
}

// Pseudo-hires (SETINI bit 3) outside the hires modes: the console shows the sub screen in the
// even half columns of a 512-column line. A 256-column picture shows both halves blended.
inline bool ppu_pseudo_hires_on(const Ppu* ppu) {
  const int mode = ppu->regs.bgmode & 7;
  return (ppu->regs.setini & 8) && mode != 5 && mode != 6;
}

// The per-channel mean of two 0x00RRGGBB pixels, rounded down.
inline uint32_t ppu_blend_half(uint32_t a, uint32_t b) {
  return (((a ^ b) >> 1) & 0x7F7F7Fu) + (a & b);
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

// ---- The renderer's own interface ----

// A line cut into runs of columns: span i covers [edges[i], edges[i+1]).
struct PpuWindows {
  int16_t edges[8];
  uint8_t count;  // 1..5 (more after a margin-gap split)
  uint8_t bits;   // bit i: span i is inside the layer's combined window
};

// Set, the layer renderer walks hires layers and the Mode 7 plane pixel by pixel, each pixel
// from its own fetch, instead of a tile row or a whole span at a time; the tests draw scenes
// both ways and compare them.
extern bool g_ppu_plain_walks;

// Extra objects composed like sprites into a sprite line and its colour and depth buffers.
bool PpuComposeExtraObjects(const PpuExtraObject* objects, int count, int row, int first_column,
                            int column_count, int rotation_base, uint16_t* sprite_line,
                            uint16_t* color_buffer, uint64_t* depth_buffer);
void PpuWriteOverlayRenderLine(Ppu* ppu, int index, int line);
// The layer renderer's backgrounds, window spans, colour math and output for one visible line.
void ppu_composeLayeredLine(Ppu* ppu, int line);

// Window spans.
void PpuWindows_Clear(PpuWindows* out, const Ppu* ppu, int layer, int line);
void PpuWindows_CalcWithExtra(PpuWindows* out, const Ppu* ppu, int layer, int line,
                              int extra_left, int extra_right);

// Background layer renderers: each draws one layer of one line into a line buffer.
void PpuDrawBackground_2bpp(Ppu* ppu, uint16_t* dst, int y, int screen, int layer, uint16_t hi,
                            uint16_t lo);
void PpuDrawBackground_2bpp_mosaic(Ppu* ppu, uint16_t* dst, int y, int screen, int layer,
                                   uint16_t hi, uint16_t lo);
void PpuDrawBackground_4bpp(Ppu* ppu, uint16_t* dst, int y, int screen, int layer, uint16_t hi,
                            uint16_t lo);
void PpuDrawBackground_4bpp_mosaic(Ppu* ppu, uint16_t* dst, int y, int screen, int layer,
                                   uint16_t hi, uint16_t lo);
void PpuDrawBackgroundBig(Ppu* ppu, uint16_t* dst, int y, int screen, int layer, int bpp,
                          uint16_t hi, uint16_t lo, bool mosaic);
void PpuDrawBackground_4bpp_opt(Ppu* ppu, int y, int screen, int layer, uint16_t hi, uint16_t lo);
// Offset-per-tile in modes 2, 4 and 6 for any depth and either tile width (hires: the
// 16-pixel tiles of modes 5 and 6 sampled at one of every two columns).
void PpuDrawBackground_opt(Ppu* ppu, uint16_t* dst, int y, int screen, int layer, int bpp,
                           uint16_t hi, uint16_t lo);
// The 8-bit layer of modes 3 and 4 (BG1) without offset-per-tile.
void PpuDrawBackground_8bpp(Ppu* ppu, uint16_t* dst, int y, int screen, int layer, uint16_t hi,
                            uint16_t lo, bool mosaic);
// The hires layers of modes 5 and 6 reduced to 256 columns.
void PpuDrawBackground_hires(Ppu* ppu, uint16_t* dst, int y, int screen, int layer, int bpp,
                             uint16_t hi, uint16_t lo, bool mosaic);
void PpuCaptureBackground_4bpp(Ppu* ppu, int line, int screen, int layer);
void PpuDrawSprites(Ppu* ppu, int line, int screen, bool copy);

// Background dispatch.
void PpuDrawBackgrounds(Ppu* ppu, int line, bool sub);

// Widescreen layer policies (modes 0 and 1).
void PpuDrawBackground_4bpp_policy(Ppu* ppu, uint16_t* dst, int y, int screen, int layer,
                                   uint16_t hi, uint16_t lo, bool mosaic);
void PpuDrawBackground_2bpp_policy(Ppu* ppu, uint16_t* dst, int y, int screen, int layer,
                                   uint16_t hi, uint16_t lo, bool mosaic);
// Max-merge a layer's scratch line into the destination by one rule. Padded: the screen's
// columns with the margins mirroring them, or repeating the opposite edge; over extraMax columns
// each side when full_width, else over the current margins.
void PpuMergePaddedBackground(const Ppu* ppu, uint16_t* dst, const uint16_t* scratch, bool repeat,
                              bool full_width);
// The world interval [world_x0, world_x1) reflected into the columns beside it.
void PpuMergeWorldMirroredBackground(const Ppu* ppu, uint16_t* dst, const uint16_t* scratch,
                                     int world_x0, int world_x1, int hofs);
// Each segment maps screen columns [srcX0, srcX1) onto output columns [dstX0, dstX1).
void PpuMergeElasticBackground(const Ppu* ppu, uint16_t* dst, const uint16_t* scratch,
                               const PpuElasticSegment* segments, int count);
PpuWindows* PpuWindowsSplit(PpuWindows* spans, int16_t* offsets, int x);
void PpuApplyMarginGap(Ppu* ppu, int layer, PpuWindows* spans, int16_t* offsets);

// Mode 7 HD output.
void PpuDrawMode7HdLine(Ppu* ppu, int line);
