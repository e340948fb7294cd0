// snes/ppu_legacy.cpp
//
// The legacy line renderer. Every column of a line is resolved on its own: the BG mode's
// priority list is walked front to back and the first sprite or layer with an opaque pixel there
// wins; the colour window, colour math and master brightness then give the output pixel. Each
// layer's pixel at a column is one sample of the layer with everything that moves it (scroll,
// mosaic, hires, offset-per-tile, the Mode 7 matrix) applied to that column alone. The samples of
// a line are taken once per layer and kept in a row, so a column costs a walk of the list rather
// than a tilemap fetch per layer, and consecutive columns of one character row share its fetch.
//
// It is the renderer the layer renderer can be held against, so where both read the same
// hardware rule they make the same choice:
// - offset-per-tile: tile columns after the first read BG3's first row (horizontal) and second
//   row (vertical) one tile column to their left; a vertical entry with the layer's bit makes the
//   layer's row entry + line. Mode 4 reads one entry, bit 15 choosing vertical.
// - vertical mosaic: blocks are counted from the first visible line, so line y shows line
//   y - (y - 1) mod n whether or not MOSAIC was written during the frame.
// - horizontal mosaic: a block starts on a multiple of n and shows the pixel of its first column,
//   also when a window edge falls inside the block.
// - hires modes 5 and 6: the main screen shows layer pixel 2x + 1 and the sub screen 2x, the
//   horizontal scroll counted in pairs of hires pixels (layer x = 2 (x + HOFS) + 1 on the main
//   screen); with interlace the line samples layer row 2y + (frame parity XOR 1).
// - colour-math sources are the layer numbers in every mode, BG4 of mode 0 included.
// - pseudo-hires outside modes 5 and 6 blends the sub screen's front pixel into every column,
//   and direct colour gives the 8-bit BG1 of modes 3, 4 and 7 its own colours on both screens.
#include "snes/ppu_legacy.h"

#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "snes/ppu.h"
#include "snes/ppu_internal.h"

namespace {

// Effective modes: 0-7 the BG mode, 8 Mode 1 with BG3 in front (BGMODE bit 3), 9 Mode 7 with the
// extra background (SETINI bit 6). Layer 4 is the sprites; 5 marks a mode without that layer.
constexpr int kSprites = 4;
constexpr uint8_t kNoLayer = 5;

const uint8_t kLayerCountPerMode[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};

// (layer, priority) front to back.
const uint8_t kLayersPerMode[10][12] = {
    {4, 0, 1, 4, 0, 1, 4, 2, 3, 4, 2, 3}, {4, 0, 1, 4, 0, 1, 4, 2, 4, 2, 5, 5},
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5}, {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5},
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5}, {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5},
    {4, 0, 4, 4, 0, 4, 5, 5, 5, 5, 5, 5}, {4, 4, 4, 0, 4, 5, 5, 5, 5, 5, 5, 5},
    {2, 4, 0, 1, 4, 0, 1, 4, 4, 2, 5, 5}, {4, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5, 5},
};
const uint8_t kPrioritiesPerMode[10][12] = {
    {3, 1, 1, 2, 0, 0, 1, 1, 1, 0, 0, 0}, {3, 1, 1, 2, 0, 0, 1, 1, 0, 0, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {3, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {3, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {3, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 3, 1, 1, 2, 0, 0, 1, 0, 0, 0, 0}, {3, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Bits per pixel of BG1-BG4 (5 = no layer, 7 = the extra background of Mode 7).
const uint8_t kBitDepthsPerMode[10][4] = {
    {2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5}, {8, 2, 5, 5},
    {4, 2, 5, 5}, {4, 5, 5, 5}, {8, 5, 5, 5}, {4, 4, 2, 5}, {8, 7, 5, 5},
};

// A layer's sample at one column: 0 transparent, else colour index | (priority + 1) << 8 |
// tile palette << 11.
inline uint16_t pack_sample(unsigned index, unsigned priority, unsigned palette) {
  return static_cast<uint16_t>(index | (priority + 1) << 8 | palette << 11);
}

int effective_mode(const Ppu* ppu) {
  const int mode = ppu->regs.bgmode & 7;
  if (mode == 1 && (ppu->regs.bgmode & 8)) return 8;
  if (mode == 7 && (ppu->regs.setini & 0x40)) return 9;
  return mode;
}

inline int floor_mod(int x, int n) {
  const int m = x % n;
  return m < 0 ? m + n : m;
}

inline int floor_div8(int x) { return x >= 0 ? x >> 3 : -((7 - x) >> 3); }

inline int sign13(uint16_t v) { return static_cast<int16_t>(v << 3) >> 3; }
inline int reduce10(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

// Window membership of every layer (bits 0-5) for each combination of "inside window 1" (bit 0)
// and "inside window 2" (bit 1).
void window_table(const Ppu* ppu, uint8_t out[4]) {
  const PpuRegs& r = ppu->regs;
  const uint32_t select =
      static_cast<uint32_t>(r.w12sel) | r.w34sel << 8 | static_cast<uint32_t>(r.wobjsel) << 16;
  const unsigned logic_bits = r.wbglog | r.wobjlog << 8;
  for (int combo = 0; combo < 4; combo++) {
    out[combo] = 0;
    for (int layer = 0; layer < 6; layer++) {
      const unsigned sel = (select >> (4 * layer)) & 15;
      const bool w1 = ((combo & 1) != 0) != ((sel & 1) != 0);
      const bool w2 = ((combo & 2) != 0) != ((sel & 4) != 0);
      const bool e1 = sel & 2, e2 = sel & 8;
      bool bit;
      if (e1 && e2) {
        switch ((logic_bits >> (2 * layer)) & 3) {
          case 0: bit = w1 || w2; break;
          case 1: bit = w1 && w2; break;
          case 2: bit = w1 != w2; break;
          default: bit = w1 == w2; break;
        }
      } else {
        bit = e1 ? w1 : e2 ? w2 : false;
      }
      if (bit) out[combo] |= static_cast<uint8_t>(1u << layer);
    }
  }
}

inline int window_combo(const PpuRegs& r, int x) {
  const bool in1 = r.wh[0] <= r.wh[1] && x >= r.wh[0] && x <= r.wh[1];
  const bool in2 = r.wh[2] <= r.wh[3] && x >= r.wh[2] && x <= r.wh[3];
  return (in1 ? 1 : 0) | (in2 ? 2 : 0);
}

// One background layer of a line as the samples see it.
struct BgLayer {
  const uint16_t* vram;
  int layer;
  int bpp;
  unsigned map_base;
  uint8_t sc;
  unsigned char_base;
  uint8_t wshift, hshift;  // log2 of the tile width and height in layer pixels
  unsigned colours_per_palette;
  unsigned palette_base;  // Mode 0: each layer has its own block of eight palettes
  // The last tilemap entry and character row fetched.
  unsigned cached_map = ~0u;
  uint16_t entry = 0;
  unsigned cached_char = ~0u;
  uint64_t pixels = 0;  // pixel c in byte c, left to right, unflipped

  // The sample at layer pixel (lx, ly).
  uint16_t at(unsigned lx, unsigned ly) {
    lx &= 1023;
    ly &= 1023;
    const unsigned X = lx >> wshift, Y = ly >> hshift;
    unsigned addr = map_base + ((Y & 31) << 5) + (X & 31);
    if ((X & 32) && (sc & 1)) addr += 1024;
    if ((Y & 32) && (sc & 2)) addr += (sc & 1) ? 2048 : 1024;
    addr &= 0x7FFF;
    if (addr != cached_map) {
      cached_map = addr;
      entry = vram[addr];
    }
    const unsigned hmask = (1u << hshift) - 1, wmask = (1u << wshift) - 1;
    unsigned row = ly & hmask, col = lx & wmask;
    if (entry & 0x8000) row = hmask - row;
    if (entry & 0x4000) col = wmask - col;
    unsigned cn = entry & 0x3FF;
    if (wshift == 4) cn += col >> 3;
    if (hshift == 4) cn += (row >> 3) << 4;
    const unsigned char_addr = (char_base + (cn & 0x3FF) * (bpp * 4u) + (row & 7)) & 0x7FFF;
    if (char_addr != cached_char) {
      cached_char = char_addr;
      const uint64_t* t = kPpuPlaneSpread.normal.data();
      uint64_t p = 0;
      for (int plane = 0; plane < bpp / 2; plane++) {
        const uint16_t w = vram[(char_addr + 8 * plane) & 0x7FFF];
        p |= t[w & 0xFF] << (2 * plane) | t[w >> 8] << (2 * plane + 1);
      }
      pixels = p;
    }
    const unsigned p = (pixels >> ((col & 7) * 8)) & 0xFF;
    if (!p) return 0;
    const unsigned palette = (entry >> 10) & 7;
    const unsigned index = (p + (palette + palette_base) * colours_per_palette) & 0xFF;
    return pack_sample(index, (entry >> 13) & 1, palette);
  }
};

BgLayer make_layer(const Ppu* ppu, int layer, int bpp, bool hires, bool mode0) {
  BgLayer b;
  b.vram = ppu->vram;
  b.layer = layer;
  b.bpp = bpp;
  b.sc = ppu->regs.bgsc[layer];
  b.map_base = (b.sc >> 2) << 10;
  const uint8_t nba = layer < 2 ? ppu->regs.bg12nba : ppu->regs.bg34nba;
  b.char_base = ((layer & 1) ? nba >> 4 : nba & 15) << 12;
  const bool big = (ppu->regs.bgmode >> (4 + layer)) & 1;
  b.wshift = (big || hires) ? 4 : 3;
  b.hshift = big ? 4 : 3;
  b.colours_per_palette = bpp == 2 ? 4 : bpp == 4 ? 16 : 256;
  b.palette_base = mode0 ? layer * 8 : 0;
  return b;
}

struct Line {
  Ppu* ppu;
  int line;
  int bg_mode;  // BGMODE bits 0-2
  int mode;     // effective mode
  int x0, x1;   // drawn columns [x0, x1)
  bool direct;
  bool extras;
  uint8_t enabled[2];         // layers on per screen: TM / TS with the debug mask
  uint8_t window_enables[2];  // TMW / TSW
  uint8_t window[kPpuLineEntries];  // bit L: inside layer L's window (5 = colour window)
  const uint16_t* rows[2][4];
  uint16_t storage[2][4][kPpuLineEntries];
  // The sprite line as samples: colour index | (priority + 1) << 8.
  uint16_t sprite_row[kPpuLineEntries];
  // Per screen, the mode's list with only the layers that screen shows, each entry pointing at
  // the samples it reads (a copy with the layer's window applied when the screen windows it).
  struct Entry {
    const uint16_t* row;
    uint16_t want;  // (priority + 1) << 8
    uint8_t layer;
    uint8_t direct;
  };
  Entry list[2][12];
  int count[2];
  uint16_t windowed[2][5][kPpuLineEntries];
};

// The anchor split of the widescreen configuration: the parts of the layer left of x0 and right
// of x1 move out into the margins. Answers false for a column left transparent by the split.
bool anchor_column(const Ppu* ppu, int layer, int line, int* x) {
  if (!ppu->extraLeft && !ppu->extraRight) return true;
  const auto& a = ppu->anchorBand;
  int slot = -1;
  for (int k = 0; k < 2 && slot < 0; k++) {
    if (ppu_band_contains(a.y0[k][layer], a.y1[k][layer], line) && a.x0[k][layer] != 0 &&
        a.x0[k][layer] < a.x1[k][layer])
      slot = k;
  }
  if (slot < 0) return true;
  const int ax0 = a.x0[slot][layer], ax1 = a.x1[slot][layer];
  const int left = ppu->extraLeft, right = ppu->extraRight;
  const int c = *x;
  if (c < ax0 - left) {
    *x = c + left;
  } else if (c < ax0) {
    return false;
  } else if (c < ax1) {
    return true;
  } else if (c < ax1 + right) {
    return false;
  } else {
    *x = c - right;
  }
  return true;
}

bool anchor_active(const Ppu* ppu, int layer, int line) {
  if (!ppu->extraLeft && !ppu->extraRight) return false;
  const auto& a = ppu->anchorBand;
  for (int k = 0; k < 2; k++) {
    if (ppu_band_contains(a.y0[k][layer], a.y1[k][layer], line) && a.x0[k][layer] != 0 &&
        a.x0[k][layer] < a.x1[k][layer])
      return true;
  }
  return false;
}

// The plain case, a layer that only scrolls: one tilemap fetch and one character row serve
// every column of the row they cover.
void sample_plain(const BgLayer& b, uint16_t* out, int x0, int x1, unsigned lx, unsigned ly) {
  const uint16_t* vram = b.vram;
  ly &= 1023;
  const unsigned Y = ly >> b.hshift;
  unsigned row_base = b.map_base + ((Y & 31) << 5);
  if ((Y & 32) && (b.sc & 2)) row_base += (b.sc & 1) ? 2048 : 1024;
  const unsigned second_map = (b.sc & 1) ? 1024 : 0;
  const unsigned hmask = (1u << b.hshift) - 1;
  const unsigned fine_row = ly & hmask;
  const unsigned row_words = b.bpp * 4u;
  uint16_t* o = out + kPpuLineOrigin;
  int x = x0;
  while (x < x1) {
    lx &= 1023;
    const unsigned fine = lx & 7;
    int n = 8 - static_cast<int>(fine);
    if (n > x1 - x) n = x1 - x;
    const unsigned X = lx >> b.wshift;
    const uint16_t entry = vram[(row_base + (X & 31) + ((X & 32) ? second_map : 0)) & 0x7FFF];
    const unsigned row = (entry & 0x8000) ? hmask - fine_row : fine_row;
    unsigned cn = entry & 0x3FF;
    if (b.wshift == 4) cn += ((lx >> 3) & 1) ^ ((entry >> 14) & 1);
    if (b.hshift == 4) cn += (row >> 3) << 4;
    const unsigned addr = b.char_base + (cn & 0x3FF) * row_words + (row & 7);
    const uint64_t* t =
        (entry & 0x4000) ? kPpuPlaneSpread.mirrored.data() : kPpuPlaneSpread.normal.data();
    uint64_t pixels = 0;
    for (int plane = 0; plane < b.bpp / 2; plane++) {
      const uint16_t w = vram[(addr + 8 * plane) & 0x7FFF];
      pixels |= t[w & 0xFF] << (2 * plane) | t[w >> 8] << (2 * plane + 1);
    }
    const unsigned palette = (entry >> 10) & 7;
    const unsigned low = ((palette + b.palette_base) * b.colours_per_palette) & 0xFF;
    const uint16_t high = pack_sample(0, (entry >> 13) & 1, palette);
#if defined(__SSE2__)
    if (n == 8) {
      const __m128i zero = _mm_setzero_si128();
      const __m128i p = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(pixels)), zero);
      const __m128i index = _mm_and_si128(_mm_add_epi16(p, _mm_set1_epi16(static_cast<short>(low))),
                                          _mm_set1_epi16(0xFF));
      const __m128i v = _mm_or_si128(index, _mm_set1_epi16(static_cast<short>(high)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x),
                       _mm_andnot_si128(_mm_cmpeq_epi16(p, zero), v));
      x += 8;
      lx += 8;
      continue;
    }
#endif
    pixels >>= fine * 8;
    for (int k = 0; k < n; k++, pixels >>= 8) {
      const unsigned p = pixels & 0xFF;
      o[x + k] = p ? static_cast<uint16_t>(((p + low) & 0xFF) | high) : 0;
    }
    x += n;
    lx += n;
  }
}

// Samples of a background layer (modes 0-6) over the drawn columns for one screen.
void sample_background(const Line& c, int layer, int screen, uint16_t* out) {
  const Ppu* ppu = c.ppu;
  const PpuRegs& r = ppu->regs;
  const bool hires = c.bg_mode == 5 || c.bg_mode == 6;
  const bool opt = c.bg_mode == 2 || c.bg_mode == 4 || c.bg_mode == 6;
  const int n = (r.mosaic >> 4) + 1;
  const bool mosaic = (r.mosaic & (1u << layer)) && n > 1;
  BgLayer b = make_layer(ppu, layer, kBitDepthsPerMode[c.mode][layer], hires, c.bg_mode == 0);
  const unsigned hofs = r.bghofs[layer], vofs = r.bgvofs[layer];
  int y = c.line;
  if (mosaic) y = c.line - (c.line - 1) % n;
  else if (hires && (r.setini & 1)) y = 2 * c.line + (ppu->frame_parity ^ 1);
  const int parity = screen ? 0 : 1;
  const uint16_t layer_bit = layer == 0 ? 0x2000 : 0x4000;
  if (!hires && !opt && !mosaic && !anchor_active(ppu, layer, c.line)) {
    sample_plain(b, out, c.x0, c.x1, static_cast<unsigned>(c.x0 + static_cast<int>(hofs)),
                 static_cast<unsigned>(y + static_cast<int>(vofs)));
    return;
  }
  for (int x = c.x0; x < c.x1; x++) {
    uint16_t& o = out[x + kPpuLineOrigin];
    int cx = x;
    if (!anchor_column(ppu, layer, c.line, &cx)) {
      o = 0;
      continue;
    }
    if (mosaic) cx -= floor_mod(cx, n);
    unsigned h = hofs, v = vofs;
    if (opt) {
      const int column = floor_div8(cx + static_cast<int>(hofs & 7));
      if (column > 0) {
        const uint16_t eh = ppu_read_offset(ppu, column - 1, 0);
        if (c.bg_mode == 4) {
          if (eh & layer_bit) {
            if (eh & 0x8000) v = eh & 0x3FF;
            else h = (eh & 0x3F8) | (hofs & 7);
          }
        } else {
          const uint16_t ev = ppu_read_offset(ppu, column - 1, 1);
          if (eh & layer_bit) h = (eh & 0x3F8) | (hofs & 7);
          if (ev & layer_bit) v = ev & 0x3FF;
        }
      }
    }
    const int lx = hires ? 2 * (cx + static_cast<int>(h)) + parity : cx + static_cast<int>(h);
    o = b.at(static_cast<unsigned>(lx), static_cast<unsigned>(y + static_cast<int>(v)));
  }
}

// The Mode 7 start values of the line: the matrix applied to the scroll and the line, each
// product cut to whole pixels as the console's multiplier does.
void mode7_setup(Ppu* ppu, int line) {
  const PpuRegs& r = ppu->regs;
  const int c = sign13(r.m7y), e = sign13(r.m7x);
  const int d = reduce10(sign13(r.m7vofs) - c);
  const int f = reduce10(sign13(r.m7hofs) - e);
  const int n = (r.mosaic >> 4) + 1;
  int y = line;
  if ((r.mosaic & 1) && n > 1) y = line - (line - 1) % n;
  if (r.m7sel & 2) y = 255 - y;
  ppu->m7_start_x =
      ((f * r.m7a) & ~0x3F) + ((r.m7b * y) & ~0x3F) + ((d * r.m7b) & ~0x3F) + (e << 8);
  ppu->m7_start_y =
      ((y * r.m7d) & ~0x3F) + ((f * r.m7c) & ~0x3F) + ((d * r.m7d) & ~0x3F) + (c << 8);
}

// Samples of the Mode 7 plane: BG1, or with EXTBG the extra background BG2, which takes bit 7 of
// the pixel as its priority and the low 7 bits as its colour.
void sample_mode7(const Line& c, int layer, uint16_t* out) {
  const Ppu* ppu = c.ppu;
  const PpuRegs& r = ppu->regs;
  const int n = (r.mosaic >> 4) + 1;
  const bool mosaic = (r.mosaic & (1u << layer)) && n > 1;
  const bool clip = r.m7sel & 0x80, tile0 = r.m7sel & 0x40, flip = r.m7sel & 1;
  const int a = r.m7a, cc = r.m7c;
  const uint16_t* vram = ppu->vram;
  for (int x = c.x0; x < c.x1; x++) {
    int xx = x;
    if (mosaic) xx -= floor_mod(xx, n);
    if (flip) xx = 255 - xx;
    const int px = a * xx + ppu->m7_start_x, py = cc * xx + ppu->m7_start_y;
    unsigned tile;
    uint16_t& o = out[x + kPpuLineOrigin];
    if (static_cast<unsigned>(px | py) > 0x3FFFF && clip) {
      if (!tile0) {
        o = 0;
        continue;
      }
      tile = 0;
    } else {
      tile = vram[((py >> 11) & 0x7F) * 128 + ((px >> 11) & 0x7F)] & 0xFF;
    }
    const unsigned p = vram[tile * 64 + ((py >> 8) & 7) * 8 + ((px >> 8) & 7)] >> 8;
    if (layer == 0) o = p ? pack_sample(p, 0, 0) : 0;
    else o = (p & 0x7F) ? pack_sample(p & 0x7F, p >> 7, 0) : 0;
  }
}

// Everything a line's columns read: the window membership per column and every layer's samples.
// Rows are taken for the layers either screen shows; hires modes sample each screen apart.
void setup_line(Ppu* ppu, int line, Line* c) {
  const PpuRegs& r = ppu->regs;
  c->ppu = ppu;
  c->line = line;
  c->bg_mode = r.bgmode & 7;
  c->mode = effective_mode(ppu);
  c->x0 = -static_cast<int>(ppu->extraLeft);
  c->x1 = 256 + ppu->extraRight;
  c->direct = ppu_direct_color_on(ppu);
  c->extras = ppu->extra_objects && ppu->extra_object_count > 0;
  c->enabled[0] = r.tm & g_snes_ppu_dbg_layer_mask & 0x1F;
  c->enabled[1] = r.ts & g_snes_ppu_dbg_layer_mask & 0x1F;
  c->window_enables[0] = r.tmw & 0x1F;
  c->window_enables[1] = r.tsw & 0x1F;
  uint8_t table[4];
  window_table(ppu, table);
  // The membership only changes where a window starts or ends: one fill per run between those
  // columns.
  const int edges[4] = {r.wh[0], r.wh[1] + 1, r.wh[2], r.wh[3] + 1};
  for (int x = c->x0; x < c->x1;) {
    int end = c->x1;
    for (int edge : edges)
      if (edge > x && edge < end) end = edge;
    memset(c->window + x + kPpuLineOrigin, table[window_combo(r, x)], end - x);
    x = end;
  }

  const bool mode7 = c->bg_mode == 7;
  if (mode7) mode7_setup(ppu, line);
  const bool hires = c->bg_mode == 5 || c->bg_mode == 6;
  const uint8_t shown = c->enabled[0] | c->enabled[1];
  for (int layer = 0; layer < 4; layer++) {
    c->rows[0][layer] = c->rows[1][layer] = nullptr;
    if (kBitDepthsPerMode[c->mode][layer] == kNoLayer || !((shown >> layer) & 1)) continue;
    if (mode7) {
      sample_mode7(*c, layer, c->storage[0][layer]);
    } else {
      sample_background(*c, layer, 0, c->storage[0][layer]);
    }
    c->rows[0][layer] = c->rows[1][layer] = c->storage[0][layer];
    if (hires) {
      sample_background(*c, layer, 1, c->storage[1][layer]);
      c->rows[1][layer] = c->storage[1][layer];
    }
  }

  if (shown & 0x10) {
    for (int x = c->x0; x < c->x1; x++) {
      const int i = x + kPpuLineOrigin;
      const uint16_t e = ppu->sprite_line[i];
      const bool sprite = ((e >> 12) & 3) == 2;
      c->sprite_row[i] = sprite ? static_cast<uint16_t>((e & 0xFF) | ((e >> 14) + 1) << 8) : 0;
    }
  }

  const int count = kLayerCountPerMode[c->mode];
  for (int screen = 0; screen < 2; screen++) {
    const uint8_t on = c->enabled[screen];
    const uint8_t windowed = on & c->window_enables[screen];
    const uint16_t* source_row[5] = {c->rows[screen][0], c->rows[screen][1], c->rows[screen][2],
                                     c->rows[screen][3], c->sprite_row};
    for (int layer = 0; layer < 5; layer++) {
      // A layer the mode does not draw has no row (a loaded state may still enable it).
      if (!((windowed >> layer) & 1) || !source_row[layer]) continue;
      uint16_t* copy = c->windowed[screen][layer];
      const uint8_t bit = static_cast<uint8_t>(1u << layer);
      for (int x = c->x0; x < c->x1; x++) {
        const int i = x + kPpuLineOrigin;
        copy[i] = (c->window[i] & bit) ? 0 : source_row[layer][i];
      }
      source_row[layer] = copy;
    }
    int n = 0;
    for (int k = 0; k < count; k++) {
      const int layer = kLayersPerMode[c->mode][k];
      if (!((on >> layer) & 1)) continue;
      Line::Entry& e = c->list[screen][n++];
      e.row = source_row[layer];
      e.want = static_cast<uint16_t>((kPrioritiesPerMode[c->mode][k] + 1) << 8);
      e.layer = static_cast<uint8_t>(layer);
      e.direct = layer < 4 && c->direct && kBitDepthsPerMode[c->mode][layer] == 8;
    }
    c->count[screen] = n;
  }
}

// A resolved column: colour index | source layer << 8 (0-3 a background, 4 a sprite, 5 the
// backdrop) | tile palette << 11.
constexpr uint16_t kBackdrop = 5 << 8;

// The front pixel of every drawn column of a screen: the first entry of the screen's list whose
// sample at the column is opaque with the entry's priority.
void resolve_row(const Line& c, int screen, uint16_t* out) {
  const Line::Entry* list = c.list[screen];
  const int count = c.count[screen];
  int x = c.x0;
#if defined(__SSE2__)
  // Eight columns at a time, walking the list from its back: a later match in the walk is
  // further forward and replaces an earlier one, so what stays is the first match front to back.
  const __m128i priority_bits = _mm_set1_epi16(0x0700);
  const __m128i keep = _mm_set1_epi16(static_cast<short>(0xF8FF));
  for (; x + 8 <= c.x1; x += 8) {
    const int i = x + kPpuLineOrigin;
    __m128i result = _mm_set1_epi16(kBackdrop);
    for (int k = count - 1; k >= 0; k--) {
      const Line::Entry& e = list[k];
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e.row + i));
      const __m128i hit = _mm_cmpeq_epi16(_mm_and_si128(s, priority_bits),
                                          _mm_set1_epi16(static_cast<short>(e.want)));
      const __m128i v = _mm_or_si128(_mm_and_si128(s, keep),
                                     _mm_set1_epi16(static_cast<short>(e.layer << 8)));
      result = _mm_or_si128(_mm_and_si128(hit, v), _mm_andnot_si128(hit, result));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
  }
#endif
  for (; x < c.x1; x++) {
    const int i = x + kPpuLineOrigin;
    uint16_t result = kBackdrop;
    for (int k = 0; k < count; k++) {
      const uint16_t s = list[k].row[i];
      if ((s & 0x700) != list[k].want) continue;
      result = static_cast<uint16_t>((s & 0xF8FF) | list[k].layer << 8);
      break;
    }
    out[i] = result;
  }
}

struct Front {
  int source;
  uint16_t colour;  // BGR555
};

// The source and colour of a resolved column.
inline Front front_of(const Line& c, uint16_t resolved, int i) {
  const Ppu* ppu = c.ppu;
  const unsigned layer = (resolved >> 8) & 7, index = resolved & 0xFF;
  if (layer == kSprites) {
    uint16_t colour = ppu->cgram[index];
    if (c.extras && (ppu->extra_color[i] & 0x8000)) colour = ppu->extra_color[i] & 0x7FFF;
    return {index < 192 ? 6 : 4, colour};
  }
  if (layer < 4 && c.direct && kBitDepthsPerMode[c.mode][layer] == 8)
    return {static_cast<int>(layer), ppu_direct_color(index, (resolved >> 11) & 7)};
  return {static_cast<int>(layer), ppu->cgram[index]};
}

// The source and colour of a resolved column when neither direct colour nor extra objects are
// in play: the colour is always CGRAM's.
inline Front plain_front(const Ppu* ppu, uint16_t resolved) {
  const unsigned layer = (resolved >> 8) & 7, index = resolved & 0xFF;
  const int source = (layer == kSprites && index < 192) ? 6 : static_cast<int>(layer);
  return {source, ppu->cgram[index]};
}

inline uint32_t lanes_of(uint16_t colour) {
  return (colour & 31) | (colour & 0x3E0) << 5 | (colour & 0x7C00u) << 10;
}

inline uint32_t output_pixel(const Ppu* ppu, unsigned r, unsigned g, unsigned b) {
  const uint8_t* full = ppu->full_table;
  return static_cast<uint32_t>(full[r]) << 16 | static_cast<uint32_t>(full[g]) << 8 | full[b];
}

// The colour a sub-screen column shows on its own (pseudo-hires): its front pixel, or the fixed
// colour where only the backdrop is there.
inline uint32_t sub_screen_pixel(const Ppu* ppu, const Front& sub) {
  const uint16_t colour = sub.source == 5 ? ppu->regs.fixed_color : sub.colour;
  return output_pixel(ppu, colour & 31, (colour >> 5) & 31, (colour >> 10) & 31);
}

#if defined(__SSE2__)
// The colour math of columns [x0, x1), eight at a time, for lines whose colours all come from
// CGRAM and that show no pseudo-hires blend. Returns the first column it left to the caller.
int compose_columns_sse2(const Ppu* ppu, const Line& c, const uint16_t* main_row,
                         const uint16_t* sub_row, uint32_t* out, int x0, int x1) {
  const PpuRegs& r = ppu->regs;
  const int clip_mode = r.cgwsel >> 6, math_mode = (r.cgwsel >> 4) & 3;
  const bool use_sub = sub_row && (r.cgwsel & 2);
  const bool subtract = r.cgadsub & 0x80, halve = r.cgadsub & 0x40;
  const uint16_t* cgram = ppu->cgram;
  const __m128i zero = _mm_setzero_si128();
  const __m128i all = _mm_set1_epi16(-1);
  const __m128i five = _mm_set1_epi16(31);
  const __m128i low_byte = _mm_set1_epi16(0xFF);
  const __m128i seven = _mm_set1_epi16(7);
  const __m128i fixed = _mm_set1_epi16(static_cast<short>(r.fixed_color));
  const __m128i brightness = _mm_set1_epi16(static_cast<short>(r.inidisp & 15));
  const __m128i fifteenth = _mm_set1_epi16(static_cast<short>(34953));
  // Inside / outside the colour window: whether the main colour is kept and math is allowed.
  const __m128i keep_in = (clip_mode == 3 || clip_mode == 2) ? zero : _mm_set1_epi16(0x7FFF);
  const __m128i keep_out = (clip_mode == 3 || clip_mode == 1) ? zero : _mm_set1_epi16(0x7FFF);
  const __m128i math_in = (math_mode == 0 || math_mode == 1) ? all : zero;
  const __m128i math_out = (math_mode == 0 || math_mode == 2) ? all : zero;
  __m128i sources[6];
  int source_count = 0;
  for (int k = 0; k < 6; k++)
    if ((r.cgadsub >> k) & 1) sources[source_count++] = _mm_set1_epi16(static_cast<short>(k));
  alignas(16) uint16_t main_colour[8], sub_colour[8];
  auto level = [&](__m128i ch) {
    const __m128i expanded = _mm_or_si128(_mm_slli_epi16(ch, 3), _mm_srli_epi16(ch, 2));
    return _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(expanded, brightness), fifteenth), 3);
  };
  int x = x0;
  for (; x + 8 <= x1; x += 8) {
    const int i = x + kPpuLineOrigin;
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(main_row + i));
    const __m128i s = use_sub ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub_row + i))
                              : _mm_set1_epi16(kBackdrop);
    for (int k = 0; k < 8; k++) {
      main_colour[k] = cgram[main_row[i + k] & 0xFF];
      sub_colour[k] = use_sub ? cgram[sub_row[i + k] & 0xFF] : 0;
    }
    // Source: the layer, 6 for a sprite with palettes 0-3 (colour index below 192).
    const __m128i layer = _mm_and_si128(_mm_srli_epi16(m, 8), seven);
    const __m128i index = _mm_and_si128(m, low_byte);
    const __m128i low_sprite = _mm_and_si128(_mm_cmpeq_epi16(layer, _mm_set1_epi16(kSprites)),
                                             _mm_cmplt_epi16(index, _mm_set1_epi16(192)));
    const __m128i source = _mm_or_si128(_mm_andnot_si128(low_sprite, layer),
                                        _mm_and_si128(low_sprite, _mm_set1_epi16(6)));
    __m128i math = zero;
    for (int k = 0; k < source_count; k++)
      math = _mm_or_si128(math, _mm_cmpeq_epi16(source, sources[k]));
    const __m128i window = _mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c.window + i)), zero);
    const __m128i inside = _mm_cmpeq_epi16(_mm_and_si128(window, _mm_set1_epi16(0x20)),
                                           _mm_set1_epi16(0x20));
    math = _mm_and_si128(math, _mm_or_si128(_mm_and_si128(inside, math_in),
                                            _mm_andnot_si128(inside, math_out)));
    const __m128i keep =
        _mm_or_si128(_mm_and_si128(inside, keep_in), _mm_andnot_si128(inside, keep_out));
    // The sub screen's backdrop adds the fixed colour, unhalved.
    const __m128i sub_backdrop = _mm_cmpeq_epi16(_mm_and_si128(s, _mm_set1_epi16(0x0700)),
                                                 _mm_set1_epi16(kBackdrop));
    const __m128i sc = _mm_load_si128(reinterpret_cast<const __m128i*>(sub_colour));
    const __m128i mc =
        _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(main_colour)), keep);
    __m128i addend = fixed;
    __m128i half = halve ? math : zero;
    if (use_sub) {
      addend = _mm_or_si128(_mm_and_si128(sub_backdrop, fixed), _mm_andnot_si128(sub_backdrop, sc));
      half = _mm_andnot_si128(sub_backdrop, half);
    }
    addend = _mm_and_si128(addend, math);
    __m128i channel[3];
    for (int k = 0; k < 3; k++) {
      const __m128i a = _mm_and_si128(_mm_srli_epi16(mc, 5 * k), five);
      const __m128i b = _mm_and_si128(_mm_srli_epi16(addend, 5 * k), five);
      const __m128i v = subtract ? _mm_subs_epu16(a, b) : _mm_add_epi16(a, b);
      const __m128i ch = _mm_or_si128(_mm_and_si128(half, _mm_srli_epi16(v, 1)),
                                      _mm_andnot_si128(half, _mm_min_epi16(v, five)));
      channel[k] = level(ch);
    }
    const __m128i low = _mm_or_si128(channel[2], _mm_slli_epi16(channel[1], 8));  // B | G << 8
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(low, channel[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(low, channel[0]));
  }
  return x;
}
#endif

}  // namespace

bool ppu_window_contains(const Ppu* ppu, int layer, int x) {
  if (layer < 0 || layer > 5) return false;
  uint8_t table[4];
  window_table(ppu, table);
  return (table[window_combo(ppu->regs, x)] >> layer) & 1;
}

uint16_t ppu_read_offset(const Ppu* ppu, int column, int row) {
  const PpuRegs& r = ppu->regs;
  const uint8_t sc = r.bgsc[2];
  const unsigned shift = ((r.bgmode >> 6) & 1) ? 4 : 3;
  const unsigned x = (r.bghofs[2] + column * 8u) & 1023;
  const unsigned y = (r.bgvofs[2] + row * 8u) & 1023;
  const unsigned X = x >> shift, Y = y >> shift;
  unsigned addr = ((sc >> 2) << 10) + ((Y & 31) << 5) + (X & 31);
  if ((X & 32) && (sc & 1)) addr += 1024;
  if ((Y & 32) && (sc & 2)) addr += (sc & 1) ? 2048 : 1024;
  return ppu->vram[addr & 0x7FFF];
}

int ppu_resolve_pixel(Ppu* ppu, int x, int line, int screen, int* red, int* green, int* blue) {
  Line c;
  setup_line(ppu, line, &c);
  Front f{5, ppu->cgram[0]};
  if (x >= c.x0 && x < c.x1) {
    uint16_t resolved[kPpuLineEntries];
    resolve_row(c, screen ? 1 : 0, resolved);
    f = front_of(c, resolved[x + kPpuLineOrigin], x + kPpuLineOrigin);
  }
  if (red) *red = f.colour & 31;
  if (green) *green = (f.colour >> 5) & 31;
  if (blue) *blue = (f.colour >> 10) & 31;
  return f.source;
}

void ppu_draw_whole_line_legacy(Ppu* ppu, int line) {
  if (!ppu->target.pixels || line < 1 || line > 224) return;
  const PpuRegs& r = ppu->regs;
  const int e = ppu->extraMax;
  uint32_t* row = ppu->target.pixels + (line - 1) * (ppu->target.pitch / 4);
  if (r.inidisp & 0x80) {
    memset(row, 0, (256 + 2 * e) * sizeof(uint32_t));
    return;
  }
  Line c;
  setup_line(ppu, line, &c);
  uint32_t* out = row + e;  // indexed by screen column
  // Reserved margin columns this line does not draw stay black.
  if (c.x0 > -e) memset(out - e, 0, (c.x0 + e) * sizeof(uint32_t));
  if (c.x1 < 256 + e) memset(out + c.x1, 0, (256 + e - c.x1) * sizeof(uint32_t));

  const int clip_mode = r.cgwsel >> 6, math_mode = (r.cgwsel >> 4) & 3;
  // Indexed by "inside the colour window".
  const bool clip_at[2] = {clip_mode == 3 || clip_mode == 1, clip_mode == 3 || clip_mode == 2};
  const bool math_at[2] = {math_mode == 0 || math_mode == 2, math_mode == 0 || math_mode == 1};
  const bool use_sub = r.cgwsel & 2;
  const bool subtract = r.cgadsub & 0x80, halve = r.cgadsub & 0x40;
  const bool pseudo_hires = ppu_pseudo_hires_on(ppu);
  const uint16_t fixed = r.fixed_color;
  // The sub screen is resolved when colour math may read it or pseudo-hires shows it.
  const bool any_math = (r.cgadsub & 0x3F) && math_mode != 3;
  const bool need_sub = pseudo_hires || (any_math && use_sub);
  uint16_t main_row[kPpuLineEntries], sub_row[kPpuLineEntries];
  resolve_row(c, 0, main_row);
  if (need_sub) resolve_row(c, 1, sub_row);
  // Per source (0-7): whether CGADSUB lets it take colour math. Sprites with palettes 0-3
  // (source 6) never do.
  uint32_t math_for_source[8];
  for (int k = 0; k < 8; k++) math_for_source[k] = (k <= 5 && ((r.cgadsub >> k) & 1)) ? ~0u : 0;
  const uint32_t math_inside[2] = {math_at[0] ? ~0u : 0, math_at[1] ? ~0u : 0};
  const uint32_t keep_inside[2] = {clip_at[0] ? 0 : 0x3FFFFFFFu, clip_at[1] ? 0 : 0x3FFFFFFFu};
  // The channels are worked on side by side in 10-bit lanes (r | g << 10 | b << 20); the colour
  // tables take a channel sum of 0..62 and do the clamping (full) or the halving (half), and the
  // brightness, in one lookup.
  typedef uint32_t ChannelTable[3][64];
  const ChannelTable& full = ppu->channel_table[0];
  const ChannelTable& half = ppu->channel_table[halve ? 1 : 0];
  const uint32_t fixed_lanes = lanes_of(fixed);
  const bool plain_colours = !c.direct && !c.extras;
  auto compose = [&](int x, int x1) {
#if defined(__SSE2__)
    if (plain_colours && !pseudo_hires)
      x = compose_columns_sse2(ppu, c, main_row, need_sub ? sub_row : nullptr, out, x, x1);
#endif
    for (; x < x1; x++) {
      const int i = x + kPpuLineOrigin;
      const int inside = (c.window[i] >> 5) & 1;
      const Front main =
          plain_colours ? plain_front(ppu, main_row[i]) : front_of(c, main_row[i], i);
      const uint32_t math = math_for_source[main.source] & math_inside[inside];
      const uint32_t main_lanes = lanes_of(main.colour) & keep_inside[inside];
      Front sub{5, 0};
      if (need_sub) sub = plain_colours ? plain_front(ppu, sub_row[i]) : front_of(c, sub_row[i], i);
      // The addend: the fixed colour, or the sub screen's front pixel, except that the sub
      // screen's backdrop adds the fixed colour and is never halved.
      const bool sub_pixel = use_sub && sub.source != 5;
      const uint32_t addend = (sub_pixel ? lanes_of(sub.colour) : fixed_lanes) & math;
      const ChannelTable& table = (math && (sub_pixel || !use_sub)) ? half : full;
      uint32_t sum;
      if (subtract) {
        // A guard bit above each lane survives the subtraction only where it did not borrow.
        const uint32_t d = (main_lanes | 0x20080200u) - addend;
        const uint32_t guard = d & 0x20080200u;
        sum = d & (guard - (guard >> 9));
      } else {
        sum = main_lanes + addend;
      }
      uint32_t pixel =
          table[0][sum & 0x3F] | table[1][(sum >> 10) & 0x3F] | table[2][(sum >> 20) & 0x3F];
      if (pseudo_hires) pixel = ppu_blend_half(pixel, sub_screen_pixel(ppu, sub));
      out[x] = pixel;
    }
  };
  // A replayed palette write made while this line was shown takes effect from its column on.
  int split = ppu_rasterCgramColumn(ppu, line, INT_MIN);
  for (int x = c.x0;;) {
    const int end = split < c.x1 ? split : c.x1;
    if (end > x) {
      compose(x, end);
      x = end;
    }
    if (x >= c.x1) break;
    split = ppu_rasterCgramColumn(ppu, line, x);
  }
}
