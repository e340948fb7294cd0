// snes/ppu_bg.cpp
//
// Background layers: the renderers that draw one layer of one line into a line buffer, and the
// dispatch that picks, per BG mode and layer, the renderer and the two depth words (tiles with
// and without the priority bit) that put the layer in its place among the sprites.
//
// A renderer walks the layer's window spans tile by tile: one tilemap fetch and two to eight
// plane words per 8-pixel character row, spread into eight pixel bytes by a table, then one
// comparison per pixel against what the line already holds. A hires tile of 16 pixels is eight
// screen columns walked the same way; the Mode 7 plane works out a whole span's positions at
// once, its out-of-map columns found once per span. Mosaic layers, and offset-per-tile between
// its tile columns, take slower paths of their own; g_ppu_plain_walks (for the tests) sends hires
// layers and the plane through per-pixel walks.
//
// Depth bytes, front to back, as the console orders them (the low nibble is the layer's
// colour-math source, so every layer keeps its own):
//   mode 0    : S3 E4, 1H C0, 2H B1, S2 A4, 1L 80, 2L 71, S1 64, 3H 42, 4H 33, S0 24, 3L 22, 4L 13
//   mode 1    : S3 E4, 1H C0, 2H B1, S2 A4, 1L 80, 2L 71, S1 64, 3H 32, S0 24, 3L 12
//   modes 2-6 : S3 E4, 1H C0, S2 A4, 2H 81, S1 64, 1L 40, S0 24, 2L 11
//   mode 7    : S3 E4, S2 A4, 2H 81, S1 64, 1 50, S0 24, 2L 11 (BG2 only with EXTBG)
// Mode 1 with BGMODE bit 3 lifts 3H to F2, in front of everything. (Sprites with palettes 0-3
// sit at E6, A6, 66 and 26, just above their kin.)
//
// Direct colour needs each BG1 pixel's tile palette, which an entry has no room for: the 8-bit
// renderers leave it in the PPU's direct-palette row of the screen.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "snes/ppu.h"
#include "snes/ppu_internal.h"
#include "snes/ws_shadow.h"

static const uint16_t kMode0Hi[4] = {0xC000, 0xB100, 0x4200, 0x3300};
static const uint16_t kMode0Lo[4] = {0x8000, 0x7100, 0x2200, 0x1300};
// Modes 2 to 6: BG1 and BG2 high and low.
static const uint16_t kBg1Hi = 0xC000, kBg1Lo = 0x4000, kBg2Hi = 0x8100, kBg2Lo = 0x1100;
static const uint16_t kMode7Bg1 = 0x5000;

bool g_ppu_plain_walks = false;

namespace {

// One layer as one line sees it.
struct LayerView {
  const uint16_t* vram;
  unsigned map_base;
  uint8_t sc;
  unsigned char_base;
  uint8_t wshift, hshift;  // log2 of the tile width and height in layer pixels
  uint8_t bpp;
  uint16_t hi, lo;
  int layer;
  bool shadow;
  unsigned hofs;
  uint8_t* direct;  // direct colour: each drawn pixel's tile palette, indexed by screen column
};

struct LayerSpans {
  PpuWindows w;
  int16_t offset[8];
};

}  // namespace

static inline unsigned map_address(const LayerView& v, unsigned X, unsigned Y) {
  unsigned a = v.map_base + ((Y & 31) << 5) + (X & 31);
  if ((X & 32) && (v.sc & 1)) a += 1024;
  if ((Y & 32) && (v.sc & 2)) a += (v.sc & 1) ? 2048 : 1024;
  return a & 0x7FFF;
}

static inline uint64_t char_row_pixels(const uint16_t* vram, unsigned addr, int bpp, bool mirror) {
  const uint64_t* t = mirror ? kPpuPlaneSpread.mirrored.data() : kPpuPlaneSpread.normal.data();
  const uint16_t w0 = vram[addr & 0x7FFF];
  uint64_t p = t[w0 & 0xFF] | t[w0 >> 8] << 1;
  if (bpp >= 4) {
    const uint16_t w1 = vram[(addr + 8) & 0x7FFF];
    p |= t[w1 & 0xFF] << 2 | t[w1 >> 8] << 3;
    if (bpp == 8) {
      const uint16_t w2 = vram[(addr + 16) & 0x7FFF];
      const uint16_t w3 = vram[(addr + 24) & 0x7FFF];
      p |= t[w2 & 0xFF] << 4 | t[w2 >> 8] << 5 | t[w3 & 0xFF] << 6 | t[w3 >> 8] << 7;
    }
  }
  return p;
}

static inline uint16_t entry_base(const LayerView& v, uint16_t entry) {
  const unsigned palette = (entry >> 10) & 7;
  const unsigned offset = v.bpp == 2 ? palette * 4 : v.bpp == 4 ? palette * 16 : 0;
  return static_cast<uint16_t>(((entry & 0x2000) ? v.hi : v.lo) + offset);
}

static bool layer_enabled(const Ppu* ppu, int screen, int layer) {
  const uint8_t enables = screen ? ppu->regs.ts : ppu->regs.tm;
  return (enables & g_snes_ppu_dbg_layer_mask & (1u << layer)) != 0;
}

static unsigned char_nibble(const Ppu* ppu, int layer) {
  const uint8_t nba = layer < 2 ? ppu->regs.bg12nba : ppu->regs.bg34nba;
  return (layer & 1) ? nba >> 4 : nba & 15;
}

static LayerView make_view(const Ppu* ppu, int layer, int bpp, uint16_t hi, uint16_t lo, bool big,
                           bool hires) {
  LayerView v;
  v.vram = ppu->vram;
  v.sc = ppu->regs.bgsc[layer];
  v.map_base = (v.sc >> 2) << 10;
  v.char_base = char_nibble(ppu, layer) << 12;
  v.wshift = (big || hires) ? 4 : 3;
  v.hshift = big ? 4 : 3;
  v.bpp = static_cast<uint8_t>(bpp);
  v.hi = hi;
  v.lo = lo;
  v.layer = layer;
  v.shadow = false;
  v.hofs = ppu->regs.bghofs[layer];
  v.direct = nullptr;
  return v;
}

// Direct colour reads the palette of every 8-bit BG1 pixel the screen shows.
static uint8_t* direct_palette_row(Ppu* ppu, int screen, int bpp) {
  if (bpp != 8 || !(ppu->regs.cgwsel & 1)) return nullptr;
  return ppu->direct_palette[screen ? 1 : 0] + kPpuLineOrigin;
}

// The character row that holds layer pixel (wx, wy), spread into eight pixel bytes, with the
// tile's depth base. Returns the tilemap entry.
static inline uint16_t fetch_row(const LayerView& v, unsigned wx, unsigned wy, int screen_x,
                                 unsigned line_plus_vofs, uint64_t* pixels, uint16_t* base) {
  const unsigned addr = map_address(v, wx >> v.wshift, wy >> v.hshift);
  uint16_t entry = v.vram[addr];
  if (v.shadow) entry = WsShadowTile(v.layer, screen_x, line_plus_vofs, v.hofs, addr, entry);
  const unsigned hmask = (1u << v.hshift) - 1;
  unsigned row = wy & hmask;
  if (entry & 0x8000) row = hmask - row;
  unsigned cn = entry & 0x3FF;
  if (v.wshift == 4) cn += ((wx >> 3) & 1) ^ ((entry >> 14) & 1);
  if (v.hshift == 4) cn += (row >> 3) << 4;
  const unsigned addr_row = v.char_base + (cn & 0x3FF) * (v.bpp * 4u) + (row & 7);
  *pixels = char_row_pixels(v.vram, addr_row, v.bpp, (entry & 0x4000) != 0);
  *base = entry_base(v, entry);
  return entry;
}

static inline uint8_t sample_pixel(const LayerView& v, unsigned wx, unsigned wy, int screen_x,
                                   unsigned line_plus_vofs, uint16_t* base, uint16_t* entry) {
  uint64_t pixels;
  *entry = fetch_row(v, wx, wy, screen_x, line_plus_vofs, &pixels, base);
  return static_cast<uint8_t>(pixels >> ((wx & 7) * 8));
}

// Writes the pixel bytes that pass the depth test against base into out[0..n).
static inline void merge_pixels(uint16_t* out, uint64_t pixels, int n, uint16_t base) {
  for (int c = 0; c < n; c++, pixels >>= 8) {
    const unsigned p = pixels & 0xFF;
    const uint16_t cur = out[c];
    out[c] = (p && cur < base) ? static_cast<uint16_t>(base + p) : cur;
  }
}

// The same, leaving the tile's palette beside every pixel written (direct colour).
static inline void merge_pixels_direct(uint16_t* out, uint8_t* palettes, uint64_t pixels, int n,
                                       uint16_t base, unsigned palette) {
  for (int c = 0; c < n; c++, pixels >>= 8) {
    const unsigned p = pixels & 0xFF;
    if (p && out[c] < base) {
      out[c] = static_cast<uint16_t>(base + p);
      palettes[c] = static_cast<uint8_t>(palette);
    }
  }
}

// The depth base of a tile, ready for the eight-column merge: the same value in every lane.
#if defined(__SSE2__)
typedef __m128i MergeBase;
static inline MergeBase merge_base(uint16_t base) { return _mm_set1_epi16(static_cast<short>(base)); }
#else
typedef uint16_t MergeBase;
static inline MergeBase merge_base(uint16_t base) { return base; }
#endif

// The same for a whole character row of eight pixels.
static inline void merge8(uint16_t* out, uint64_t pixels, MergeBase base) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i p = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(pixels)), zero);
  const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
  // A column keeps what it holds where it is not below the base (the saturating difference
  // base - cur is zero) or the pixel is transparent.
  const __m128i keep = _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(base, cur), zero),
                                    _mm_cmpeq_epi16(p, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_or_si128(_mm_and_si128(keep, cur), _mm_andnot_si128(keep, _mm_add_epi16(base, p))));
#else
  merge_pixels(out, pixels, 8, base);
#endif
}

// A part of a character row: the pixel bytes [first, first + n) of pixels over out[0..n). Where
// the whole row's eight columns lie inside the line buffer it is one eight-column merge with the
// other bytes cleared (a cleared byte is transparent and leaves its column as it was).
static inline void merge_part(uint16_t* out, int x, uint64_t pixels, int first, int n,
                              uint16_t base, MergeBase vbase) {
  const int left = x - first;
  if (left >= -kPpuLineOrigin && left + 8 <= kPpuLineEntries - kPpuLineOrigin) {
    const uint64_t low_cleared = ~uint64_t{0} << (8 * first);
    const int end = first + n;
    const uint64_t high_cleared = end >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * end)) - 1;
    merge8(out + left, pixels & low_cleared & high_cleared, vbase);
  } else {
    merge_pixels(out + x, pixels >> (first * 8), n, base);
  }
}

// Hires character rows: a screen column shows one of every two layer pixels, so a plane byte
// gives four pixel bytes, those of the even (half 0) or the odd (half 1) layer columns.
namespace {
struct PpuHiresSpread {
  std::array<uint32_t, 256> table[2][2];  // [mirrored][half]
};
}  // namespace

static constexpr PpuHiresSpread make_hires_spread() {
  PpuHiresSpread t{};
  for (int b = 0; b < 256; b++) {
    for (int half = 0; half < 2; half++) {
      uint32_t n = 0, m = 0;
      for (int k = 0; k < 4; k++) {
        const int i = half + 2 * k;  // the pixel's place in the character row
        n |= static_cast<uint32_t>((b >> (7 - i)) & 1) << (8 * k);
        m |= static_cast<uint32_t>((b >> i) & 1) << (8 * k);
      }
      t.table[0][half][b] = n;
      t.table[1][half][b] = m;
    }
  }
  return t;
}

static constexpr PpuHiresSpread kHiresSpread = make_hires_spread();

// The four pixel bytes one half of a 2- or 4-bit character row gives a hires screen.
static inline uint32_t hires_half_row(const uint16_t* vram, unsigned addr, int bpp,
                                      const uint32_t* t) {
  const uint16_t w0 = vram[addr & 0x7FFF];
  uint32_t p = t[w0 & 0xFF] | t[w0 >> 8] << 1;
  if (bpp == 4) {
    const uint16_t w1 = vram[(addr + 8) & 0x7FFF];
    p |= t[w1 & 0xFF] << 2 | t[w1 >> 8] << 3;
  }
  return p;
}

// Columns [x0, x1) of one span; dst is indexed by screen column, wx is the layer x of x0. The
// common case: no shadow tiles, 8x8 or 16x16 tiles of a depth known at compile time. The span's
// whole character rows in the middle take one eight-column merge each; the part rows at its
// ends are masked. A tile's depth base comes from its priority bit and palette (entry bits
// 10-13), so the sixteen bases of the layer are made once for the span.
//
// HIRES walks a hires layer in screen columns: wx counts pairs of layer pixels, a 16-pixel tile
// is eight columns (its two characters side by side, one entry), and half picks which pixel of
// each pair shows. BIG then means only 16 rows to a tile.
template <int BPP, bool BIG, bool HIRES>
static void walk_tiles_fast(const LayerView& v, uint16_t* dst, int x0, int x1, int wx, int wy,
                            int half = 0) {
  constexpr unsigned kYShift = BIG ? 4 : 3;
  constexpr unsigned kXShift = (BIG && !HIRES) ? 4 : 3;
  constexpr unsigned kRowMask = (1u << kYShift) - 1;
  if (x0 >= x1) return;
  const unsigned uy = static_cast<unsigned>(wy) & 1023;
  const unsigned Y = uy >> kYShift;
  unsigned row_base = v.map_base + ((Y & 31) << 5);
  if ((Y & 32) && (v.sc & 2)) row_base += (v.sc & 1) ? 2048 : 1024;
  const unsigned second_map = (v.sc & 1) ? 1024 : 0;
  const unsigned fine_row = uy & kRowMask;
  const uint16_t* vram = v.vram;
  const unsigned char_base = v.char_base;
  const uint32_t* hires_normal = kHiresSpread.table[0][half & 1].data();
  const uint32_t* hires_mirrored = kHiresSpread.table[1][half & 1].data();
  uint16_t bases[16];
  MergeBase vbases[16];
  for (unsigned k = 0; k < 16; k++) {
    const unsigned palette = k & 7;
    const unsigned offset = BPP == 2 ? palette * 4 : BPP == 4 ? palette * 16 : 0;
    bases[k] = static_cast<uint16_t>(((k & 8) ? v.hi : v.lo) + offset);
    vbases[k] = merge_base(bases[k]);
  }
  // The character row of a tilemap entry under layer column ux, and the index of the tile's
  // depth base.
  auto decode = [&](uint16_t entry, unsigned ux, unsigned* key) -> uint64_t {
    const unsigned row = (entry & 0x8000) ? kRowMask - fine_row : fine_row;
    unsigned cn = entry & 0x3FF;
    if (BIG) cn += (row >> 3) << 4;
    *key = (entry >> 10) & 15;
    const bool mirror = (entry & 0x4000) != 0;
    if (HIRES) {
      // The mirrored tile shows its right character on the left.
      const unsigned flip = mirror ? 1 : 0;
      const uint32_t* t = mirror ? hires_mirrored : hires_normal;
      const unsigned left = char_base + ((cn + flip) & 0x3FF) * (BPP * 4) + (row & 7);
      const unsigned right = char_base + ((cn + (flip ^ 1)) & 0x3FF) * (BPP * 4) + (row & 7);
      return hires_half_row(vram, left, BPP, t) |
             static_cast<uint64_t>(hires_half_row(vram, right, BPP, t)) << 32;
    }
    if (BIG) cn += ((ux >> 3) & 1) ^ ((entry >> 14) & 1);
    const unsigned addr = char_base + (cn & 0x3FF) * (BPP * 4) + (row & 7);
    return char_row_pixels(vram, addr, BPP, mirror);
  };
  // The 32 entries of the map row half that holds tile column X (a half never crosses the end
  // of VRAM: it starts on a multiple of 32).
  auto map_half = [&](unsigned X) -> const uint16_t* {
    return vram + ((row_base + ((X & 32) ? second_map : 0)) & 0x7FFF);
  };
  auto fetch = [&](unsigned ux, unsigned* key) -> uint64_t {
    const unsigned X = ux >> kXShift;
    return decode(map_half(X)[X & 31], ux, key);
  };
  unsigned ux = static_cast<unsigned>(wx) & 1023;
  int x = x0;
  if (const int fine = ux & 7) {
    int n = 8 - fine;
    if (n > x1 - x) n = x1 - x;
    unsigned key;
    const uint64_t pixels = fetch(ux, &key);
    if (pixels) merge_part(dst, x, pixels, fine, n, bases[key], vbases[key]);
    x += n;
    ux = (ux + n) & 1023;
  }
  if (kXShift == 4) {
    for (; x + 8 <= x1; x += 8, ux = (ux + 8) & 1023) {
      unsigned key;
      const uint64_t pixels = fetch(ux, &key);
      merge8(dst + x, pixels, vbases[key]);
    }
  } else {
    // Whole character rows run through one map row half at a time, entry after entry.
    while (x + 8 <= x1) {
      const unsigned X = ux >> 3;
      const uint16_t* map = map_half(X);
      const int first = static_cast<int>(X & 31);
      int count = 32 - first;
      if (count > (x1 - x) >> 3) count = (x1 - x) >> 3;
      for (int k = 0; k < count; k++) {
        unsigned key;
        const uint64_t pixels = decode(map[first + k], 0, &key);
        merge8(dst + x + 8 * k, pixels, vbases[key]);
      }
      x += 8 * count;
      ux = (ux + 8 * count) & 1023;
    }
  }
  if (x < x1) {
    unsigned key;
    const uint64_t pixels = fetch(ux, &key);
    if (pixels) merge_part(dst, x, pixels, 0, x1 - x, bases[key], vbases[key]);
  }
}

// Any layer, tile by tile, asking the widescreen shadow for every entry when it is active.
static void walk_tiles_generic(const LayerView& v, uint16_t* dst, int x0, int x1, int wx, int wy) {
  unsigned ux = static_cast<unsigned>(wx) & 1023;
  const unsigned uy = static_cast<unsigned>(wy) & 1023;
  int x = x0;
  while (x < x1) {
    const int fine = ux & 7;
    int n = 8 - fine;
    if (n > x1 - x) n = x1 - x;
    uint64_t pixels;
    uint16_t base;
    const uint16_t entry = fetch_row(v, ux, uy, x - fine, uy, &pixels, &base);
    if (pixels && v.direct) {
      merge_pixels_direct(dst + x, v.direct + x, pixels >> (fine * 8), n, base, (entry >> 10) & 7);
    } else if (pixels) {
      merge_pixels(dst + x, pixels >> (fine * 8), n, base);
    }
    x += n;
    ux = (ux + n) & 1023;
  }
}

static void walk_tiles(const LayerView& v, uint16_t* dst, int x0, int x1, int wx, int wy) {
  const bool big = v.wshift == 4;
  if (v.shadow || v.direct || v.wshift != v.hshift) {
    walk_tiles_generic(v, dst, x0, x1, wx, wy);
  } else if (v.bpp == 2) {
    big ? walk_tiles_fast<2, true, false>(v, dst, x0, x1, wx, wy)
        : walk_tiles_fast<2, false, false>(v, dst, x0, x1, wx, wy);
  } else if (v.bpp == 4) {
    big ? walk_tiles_fast<4, true, false>(v, dst, x0, x1, wx, wy)
        : walk_tiles_fast<4, false, false>(v, dst, x0, x1, wx, wy);
  } else {
    big ? walk_tiles_fast<8, true, false>(v, dst, x0, x1, wx, wy)
        : walk_tiles_fast<8, false, false>(v, dst, x0, x1, wx, wy);
  }
}

// Hires: every screen column shows one of two layer pixels (odd on the main screen, even on
// the sub screen), so a 16-pixel tile covers eight columns. hx is the layer pixel of column x0.
static void walk_hires_plain(const LayerView& v, uint16_t* dst, int x0, int x1, int hx, int wy) {
  const unsigned uy = static_cast<unsigned>(wy) & 1023;
  unsigned cached = ~0u;
  uint64_t pixels = 0;
  uint16_t base = 0;
  for (int x = x0; x < x1; x++, hx += 2) {
    const unsigned ux = static_cast<unsigned>(hx) & 1023;
    if ((ux >> 3) != cached) {
      cached = ux >> 3;
      fetch_row(v, ux, uy, x, uy, &pixels, &base);
    }
    const unsigned p = (pixels >> ((ux & 7) * 8)) & 0xFF;
    if (p && dst[x] < base) dst[x] = static_cast<uint16_t>(base + p);
  }
}

// The same a tile of eight columns at a time.
static void walk_hires(const LayerView& v, uint16_t* dst, int x0, int x1, int hx, int wy) {
  if (g_ppu_plain_walks) {
    walk_hires_plain(v, dst, x0, x1, hx, wy);
    return;
  }
  const int half = hx & 1, wx = hx >> 1;
  const bool big = v.hshift == 4;
  if (v.bpp == 2) {
    big ? walk_tiles_fast<2, true, true>(v, dst, x0, x1, wx, wy, half)
        : walk_tiles_fast<2, false, true>(v, dst, x0, x1, wx, wy, half);
  } else {
    big ? walk_tiles_fast<4, true, true>(v, dst, x0, x1, wx, wy, half)
        : walk_tiles_fast<4, false, true>(v, dst, x0, x1, wx, wy, half);
  }
}

// Mosaic blocks start on multiples of the size counted from column 0 and show the pixel of
// their first column, so a window edge inside a block does not change what the block shows.
static inline int mosaic_block_start(int x, int n) {
  const int m = x % n;
  return x - (m < 0 ? m + n : m);
}

// The line a mosaic block shows: blocks are counted from the first visible line.
static inline int mosaic_row(int y, int n) { return y - (y - 1) % n; }

static int mosaic_size(const Ppu* ppu) { return (ppu->regs.mosaic >> 4) + 1; }

static void walk_mosaic(const LayerView& v, uint16_t* dst, int x0, int x1, int scroll_x, int wy,
                        int n, bool hires, int hires_bit) {
  const unsigned uy = static_cast<unsigned>(wy) & 1023;
  int x = x0;
  while (x < x1) {
    const int start = mosaic_block_start(x, n);
    int end = start + n;
    if (end > x1) end = x1;
    const int sx = hires ? 2 * start + hires_bit + scroll_x : start + scroll_x;
    uint16_t base, entry;
    const unsigned p = sample_pixel(v, static_cast<unsigned>(sx) & 1023, uy, start, uy, &base,
                                    &entry);
    if (p) {
      const uint16_t value = static_cast<uint16_t>(base + p);
      for (int c = x; c < end; c++) {
        if (dst[c] >= base) continue;
        dst[c] = value;
        if (v.direct) v.direct[c] = static_cast<uint8_t>((entry >> 10) & 7);
      }
    }
    x = end;
  }
}

// ---------------------------------------------------------------------------------------------
// Spans

static void layer_spans(const Ppu* ppu, int layer, int y, int screen, LayerSpans* s) {
  const uint8_t window_enables = screen ? ppu->regs.tsw : ppu->regs.tmw;
  if (window_enables & (1u << layer)) {
    PpuWindows_CalcWithExtra(&s->w, ppu, layer, y, ppu->extraLeft, ppu->extraRight);
  } else {
    PpuWindows_Clear(&s->w, ppu, layer, y);
  }
  memset(s->offset, 0, sizeof s->offset);
}

// Five spans that move the parts left of x0 and right of x1 out by the given shifts.
static void split_spans(LayerSpans* s, int x0, int x1, int left, int right, int full_right) {
  const int16_t edges[6] = {static_cast<int16_t>(-left), static_cast<int16_t>(x0 - left),
                            static_cast<int16_t>(x0),    static_cast<int16_t>(x1),
                            static_cast<int16_t>(x1 + right),
                            static_cast<int16_t>(full_right)};
  memcpy(s->w.edges, edges, sizeof edges);
  s->w.count = 5;
  s->w.bits = 0x0A;  // the two gaps are hidden
  s->offset[0] = static_cast<int16_t>(left);
  s->offset[1] = 0;
  s->offset[2] = 0;
  s->offset[3] = 0;
  s->offset[4] = static_cast<int16_t>(-right);
}

// BG3's HUD on the top lines: its left part moves into the left margin, its right part into
// the right margin.
static bool hud_split(const Ppu* ppu, const uint16_t* dst, int y, int screen, int layer,
                      LayerSpans* s) {
  const uint16_t* own = screen ? ppu->sub_line : ppu->main_line;
  const int e = ppu->extraMax;
  if (layer != 2 || y >= ppu->hudLines || dst != own || e == 0) return false;
  if (!ppu->hudAlwaysVisible && s->w.count != 1) return false;
  split_spans(s, ppu->hudX0, ppu->hudX1, e, e, 256 + e);
  return true;
}

static bool elastic_takes_line(const Ppu* ppu, int layer, int y) {
  for (int slot = 0; slot < 6; slot++) {
    if (ppu->elasticBand.count[slot][layer] &&
        ppu_band_contains(ppu->elasticBand.y0[slot][layer], ppu->elasticBand.y1[slot][layer], y))
      return true;
  }
  return false;
}

static bool anchor_split(const Ppu* ppu, int y, int layer, LayerSpans* s) {
  if (s->w.count != 1) return false;
  const auto& a = ppu->anchorBand;
  int slot = -1;
  for (int k = 0; k < 2 && slot < 0; k++) {
    if (ppu_band_contains(a.y0[k][layer], a.y1[k][layer], y) && a.x0[k][layer] != 0 &&
        a.x0[k][layer] < a.x1[k][layer])
      slot = k;
  }
  if (slot < 0) return false;
  const uint8_t bit = static_cast<uint8_t>(1u << layer);
  const bool elastic_line =
      (ppu->extraLeft || ppu->extraRight) && (ppu->wsLayerMask == 0 || (ppu->wsLayerMask & bit)) &&
      !((ppu->clampMask | ppu->mirrorMask | ppu->repeatMask) & bit) &&
      !ppu_band4_contains(ppu->clampBand, layer, y) &&
      !ppu_band4_contains(ppu->repeatBand, layer, y) &&
      !ppu_band4_contains(ppu->stretchBand, layer, y) && elastic_takes_line(ppu, layer, y);
  if (elastic_line) return false;
  int left, right;
  if (ppu->hudAlwaysVisible && ppu->extraMax) {
    left = right = ppu->extraMax;
  } else {
    left = ppu->extraLeft;
    right = ppu->extraRight;
    if (left == 0 && right == 0) return false;
  }
  split_spans(s, a.x0[slot][layer], a.x1[slot][layer], left, right, 256 + right);
  return true;
}

// The columns [lo, hi) a 4bpp layer may write while a line enhancer is installed.
static void enhancer_limits(const Ppu* ppu, int layer, int offset, int* lo, int* hi) {
  *lo = -kPpuMaxExtra - 1024;
  *hi = 1024;
  if (!ppu->lineEnhancer) return;
  const int l = ppu->insetLeft[layer], r = ppu->insetRight[layer];
  if (l || r) {
    *lo = l - offset;
    *hi = 256 - r - offset;
  } else if (layer == 0 || layer == 2) {
    *lo = 0;
    *hi = 256;
  }
}

enum class Walk { kTiles, kMosaic };

static void draw_spans(Ppu* ppu, uint16_t* dst, const LayerSpans& s, const LayerView& v, int wy,
                       Walk walk, bool insets) {
  uint16_t* row = dst + kPpuLineOrigin;
  const int n = mosaic_size(ppu);
  for (int i = 0; i < s.w.count; i++) {
    if (s.w.bits & (1u << i)) continue;
    int x0 = s.w.edges[i], x1 = s.w.edges[i + 1];
    const int o = s.offset[i];
    if (insets) {
      int lo, hi;
      enhancer_limits(ppu, v.layer, o, &lo, &hi);
      if (x0 < lo) x0 = lo;
      if (x1 > hi) x1 = hi;
    }
    if (x0 >= x1) continue;
    if (walk == Walk::kMosaic) {
      walk_mosaic(v, row, x0, x1, static_cast<int>(v.hofs) + o, wy, n, false, 0);
    } else {
      walk_tiles(v, row, x0, x1, x0 + static_cast<int>(v.hofs) + o, wy);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Plain renderers

void PpuDrawBackground_2bpp(Ppu* ppu, uint16_t* dst, int y, int screen, int layer, uint16_t hi,
                            uint16_t lo) {
  if (!layer_enabled(ppu, screen, layer)) return;
  LayerSpans s;
  layer_spans(ppu, layer, y, screen, &s);
  if (!hud_split(ppu, dst, y, screen, layer, &s)) PpuApplyMarginGap(ppu, layer, &s.w, s.offset);
  const LayerView v = make_view(ppu, layer, 2, hi, lo, false, false);
  draw_spans(ppu, dst, s, v, y + ppu->regs.bgvofs[layer], Walk::kTiles, false);
}

void PpuDrawBackground_2bpp_mosaic(Ppu* ppu, uint16_t* dst, int y, int screen, int layer,
                                   uint16_t hi, uint16_t lo) {
  if (!layer_enabled(ppu, screen, layer)) return;
  LayerSpans s;
  layer_spans(ppu, layer, y, screen, &s);
  const LayerView v = make_view(ppu, layer, 2, hi, lo, false, false);
  const int wy = mosaic_row(y, mosaic_size(ppu)) + ppu->regs.bgvofs[layer];
  draw_spans(ppu, dst, s, v, wy, Walk::kMosaic, false);
}

void PpuDrawBackground_4bpp(Ppu* ppu, uint16_t* dst, int y, int screen, int layer, uint16_t hi,
                            uint16_t lo) {
  if (!layer_enabled(ppu, screen, layer)) return;
  LayerSpans s;
  layer_spans(ppu, layer, y, screen, &s);
  if (!anchor_split(ppu, y, layer, &s)) PpuApplyMarginGap(ppu, layer, &s.w, s.offset);
  LayerView v = make_view(ppu, layer, 4, hi, lo, false, false);
  v.shadow = WsShadowLayerActive(layer);
  draw_spans(ppu, dst, s, v, y + ppu->regs.bgvofs[layer], Walk::kTiles, true);
}

void PpuDrawBackground_4bpp_mosaic(Ppu* ppu, uint16_t* dst, int y, int screen, int layer,
                                   uint16_t hi, uint16_t lo) {
  if (!layer_enabled(ppu, screen, layer)) return;
  LayerSpans s;
  layer_spans(ppu, layer, y, screen, &s);
  LayerView v = make_view(ppu, layer, 4, hi, lo, false, false);
  v.shadow = WsShadowLayerActive(layer);
  const int wy = mosaic_row(y, mosaic_size(ppu)) + ppu->regs.bgvofs[layer];
  draw_spans(ppu, dst, s, v, wy, Walk::kMosaic, true);
}

// With the shadow active, Big looks only the margin columns up in the world map, each with its
// own row and column within the 16x16 tile.
static void walk_big_shadow(const LayerView& v, uint16_t* dst, int x0, int x1, int scroll_x,
                            int wy) {
  const unsigned uy = static_cast<unsigned>(wy) & 1023;
  for (int x = x0; x < x1; x++) {
    const unsigned ux = static_cast<unsigned>(x + scroll_x) & 1023;
    const unsigned addr = map_address(v, ux >> 4, uy >> 4);
    uint16_t entry = v.vram[addr];
    unsigned row = uy & 15, col = ux & 15;
    if (x < 0 || x > 255) {
      entry = WsShadowTile(v.layer, x, uy, v.hofs, addr, entry);
      const int present = WsShadowPresentWorldY(v.layer);
      const int r = (present + ((wy - WsShadowScrollY(v.layer)) & 0x3FF)) & 15;
      if (present >= 0 && r >= 0) row = static_cast<unsigned>(r);
      const int world_x = WsShadowWorldX(v.layer);
      if (world_x >= 0) col = static_cast<unsigned>(x + world_x) & 15;
    }
    if (entry & 0x8000) row = 15 - row;
    if (entry & 0x4000) col = 15 - col;
    const unsigned cn = ((entry & 0x3FF) + (col >> 3) + ((row >> 3) << 4)) & 0x3FF;
    const uint64_t pixels =
        char_row_pixels(v.vram, v.char_base + cn * (v.bpp * 4u) + (row & 7), v.bpp, false);
    const unsigned p = (pixels >> ((col & 7) * 8)) & 0xFF;
    const uint16_t base = entry_base(v, entry);
    if (p && dst[x] < base) dst[x] = static_cast<uint16_t>(base + p);
  }
}

void PpuDrawBackgroundBig(Ppu* ppu, uint16_t* dst, int y, int screen, int layer, int bpp,
                          uint16_t hi, uint16_t lo, bool mosaic) {
  if (!layer_enabled(ppu, screen, layer)) return;
  LayerSpans s;
  layer_spans(ppu, layer, y, screen, &s);
  const LayerView v = make_view(ppu, layer, bpp == 4 ? 4 : 2, hi, lo, true, false);
  const bool shadow = WsShadowLayerActive(layer);
  const int n = mosaic_size(ppu);
  const int wy = (mosaic ? mosaic_row(y, n) : y) + ppu->regs.bgvofs[layer];
  uint16_t* row = dst + kPpuLineOrigin;
  for (int i = 0; i < s.w.count; i++) {
    if (s.w.bits & (1u << i)) continue;
    const int x0 = s.w.edges[i], x1 = s.w.edges[i + 1];
    const int scroll_x = static_cast<int>(v.hofs) + s.offset[i];
    if (mosaic) {
      walk_mosaic(v, row, x0, x1, scroll_x, wy, n, false, 0);
    } else if (shadow) {
      walk_big_shadow(v, row, x0, x1, scroll_x, wy);
    } else {
      walk_tiles(v, row, x0, x1, x0 + scroll_x, wy);
    }
  }
}

void PpuDrawBackground_8bpp(Ppu* ppu, uint16_t* dst, int y, int screen, int layer, uint16_t hi,
                            uint16_t lo, bool mosaic) {
  if (!layer_enabled(ppu, screen, layer)) return;
  LayerSpans s;
  layer_spans(ppu, layer, y, screen, &s);
  const bool big = (ppu->regs.bgmode >> (4 + layer)) & 1;
  LayerView v = make_view(ppu, layer, 8, hi, lo, big, false);
  v.direct = direct_palette_row(ppu, screen, 8);
  const int wy = (mosaic ? mosaic_row(y, mosaic_size(ppu)) : y) + ppu->regs.bgvofs[layer];
  draw_spans(ppu, dst, s, v, wy, mosaic ? Walk::kMosaic : Walk::kTiles, false);
}

// Layer y of a hires line: with interlace both fields of the 448-line picture are sampled from
// their own rows.
static int hires_layer_y(const Ppu* ppu, int y) {
  if (ppu->regs.setini & 1) return 2 * y + (ppu->frame_parity ^ 1);
  return y;
}

void PpuDrawBackground_hires(Ppu* ppu, uint16_t* dst, int y, int screen, int layer, int bpp,
                             uint16_t hi, uint16_t lo, bool mosaic) {
  if (!layer_enabled(ppu, screen, layer)) return;
  LayerSpans s;
  layer_spans(ppu, layer, y, screen, &s);
  const bool big = (ppu->regs.bgmode >> (4 + layer)) & 1;
  const LayerView v = make_view(ppu, layer, bpp, hi, lo, big, true);
  const int n = mosaic_size(ppu);
  const int wy = (mosaic ? mosaic_row(y, n) : hires_layer_y(ppu, y)) + ppu->regs.bgvofs[layer];
  // The scroll registers count hires pixels in pairs.
  const int scroll_x = 2 * static_cast<int>(v.hofs);
  const int parity = screen ? 0 : 1;
  uint16_t* row = dst + kPpuLineOrigin;
  for (int i = 0; i < s.w.count; i++) {
    if (s.w.bits & (1u << i)) continue;
    const int x0 = s.w.edges[i], x1 = s.w.edges[i + 1];
    const int shifted = scroll_x + 2 * s.offset[i];
    if (mosaic) {
      walk_mosaic(v, row, x0, x1, shifted, wy, n, true, parity);
    } else {
      walk_hires(v, row, x0, x1, 2 * x0 + parity + shifted, wy);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Offset-per-tile

namespace {
struct OptTable {
  LayerView bg3;
  unsigned bg3_hofs, bg3_vofs;
  uint8_t mode;
};
}  // namespace

static OptTable make_opt_table(const Ppu* ppu) {
  OptTable t;
  const bool big = (ppu->regs.bgmode >> 6) & 1;
  t.bg3 = make_view(ppu, 2, 2, 0, 0, big, false);
  t.bg3_hofs = ppu->regs.bghofs[2];
  t.bg3_vofs = ppu->regs.bgvofs[2];
  t.mode = ppu->regs.bgmode & 7;
  return t;
}

static uint16_t opt_entry(const OptTable& t, int column, int row) {
  const unsigned x = (t.bg3_hofs + column * 8u) & 1023;
  const unsigned y = (t.bg3_vofs + row * 8u) & 1023;
  return t.bg3.vram[map_address(t.bg3, x >> t.bg3.wshift, y >> t.bg3.hshift)];
}

// Scrolls of layer tile column k (0 = the column the fine scroll starts in). Column 0 keeps the
// layer's own scrolls; later columns read BG3's first row (horizontal) and second row
// (vertical) one column to their left. In mode 4 one entry serves both, bit 15 choosing.
static void opt_scrolls(const OptTable& t, int layer, int k, unsigned hofs, unsigned vofs,
                        unsigned* h, unsigned* v) {
  *h = hofs;
  *v = vofs;
  if (k <= 0) return;
  const uint16_t bit = layer == 0 ? 0x2000 : 0x4000;
  if (t.mode == 4) {
    const uint16_t e = opt_entry(t, k - 1, 0);
    if (!(e & bit)) return;
    if (e & 0x8000) *v = e & 0x3FF;
    else *h = (e & 0x3F8) | (hofs & 7);
    return;
  }
  const uint16_t eh = opt_entry(t, k - 1, 0);
  const uint16_t ev = opt_entry(t, k - 1, 1);
  if (eh & bit) *h = (eh & 0x3F8) | (hofs & 7);
  if (ev & bit) *v = ev & 0x3FF;
}

static inline int floor_div8(int x) { return x >= 0 ? x >> 3 : -((7 - x) >> 3); }

static void draw_opt_spans(Ppu* ppu, uint16_t* dst, const LayerSpans& s, const LayerView& v,
                           int y, bool hires, int screen, bool insets) {
  const OptTable t = make_opt_table(ppu);
  const unsigned hofs = ppu->regs.bghofs[v.layer], vofs = ppu->regs.bgvofs[v.layer];
  const int fine = hofs & 7;
  const int ly = hires ? hires_layer_y(ppu, y) : y;
  uint16_t* row = dst + kPpuLineOrigin;
  for (int i = 0; i < s.w.count; i++) {
    if (s.w.bits & (1u << i)) continue;
    int x0 = s.w.edges[i], x1 = s.w.edges[i + 1];
    const int o = s.offset[i];
    if (insets) {
      int lo, hi;
      enhancer_limits(ppu, v.layer, o, &lo, &hi);
      if (x0 < lo) x0 = lo;
      if (x1 > hi) x1 = hi;
    }
    int x = x0;
    while (x < x1) {
      const int k = floor_div8(x + o + fine);
      int end = (k + 1) * 8 - fine - o;
      if (end > x1) end = x1;
      unsigned h, vs;
      opt_scrolls(t, v.layer, k, hofs, vofs, &h, &vs);
      const int wy = ly + static_cast<int>(vs);
      if (hires) {
        walk_hires(v, row, x, end, 2 * (x + o + static_cast<int>(h)) + (screen ? 0 : 1), wy);
      } else {
        walk_tiles(v, row, x, end, x + o + static_cast<int>(h), wy);
      }
      x = end;
    }
  }
}

// The capture rows of the widescreen configuration: the selected layer's pixel values with their
// palettes, and BG1's palette numbers, columns 0-255 inside the layer's windows.
static void capture_row(Ppu* ppu, int line, int layer, bool opt) {
  const int selected = ppu->mode2CaptureLayer;
  if (!selected || line < 1 || line > 224) return;
  const bool capture_pixels = layer == selected - 1;
  const bool capture_palette = layer == 0;
  if (!capture_pixels && !capture_palette) return;
  PpuWindows w;
  if (ppu->regs.tmw & (1u << layer)) {
    PpuWindows_CalcWithExtra(&w, ppu, layer, line, 0, 0);
  } else {
    w.edges[0] = 0;
    w.edges[1] = 256;
    w.count = 1;
    w.bits = 0;
  }
  uint8_t* pixels_row = ppu->mode2Capture[line - 1];
  uint8_t* palette_row = ppu->mode2Bg1Palette[line - 1];
  if (capture_pixels) memset(pixels_row, 0, 256);
  if (capture_palette) memset(palette_row, 0, 256);
  const bool big = (ppu->regs.bgmode >> (4 + layer)) & 1;
  const LayerView v = make_view(ppu, layer, 4, 0, 0, big, false);
  const OptTable t = make_opt_table(ppu);
  const unsigned hofs = ppu->regs.bghofs[layer], vofs = ppu->regs.bgvofs[layer];
  for (int i = 0; i < w.count; i++) {
    if (w.bits & (1u << i)) continue;
    const int x0 = w.edges[i] < 0 ? 0 : w.edges[i];
    const int x1 = w.edges[i + 1] > 256 ? 256 : w.edges[i + 1];
    for (int x = x0; x < x1; x++) {
      unsigned h = hofs, vs = vofs;
      if (opt) opt_scrolls(t, layer, floor_div8(x + static_cast<int>(hofs & 7)), hofs, vofs, &h, &vs);
      const unsigned wy = (line + vs) & 1023;
      uint16_t base, entry;
      const uint8_t p = sample_pixel(v, (x + h) & 1023, wy, x, wy, &base, &entry);
      const uint8_t palette = static_cast<uint8_t>(((entry >> 10) & 7) * 16);
      if (capture_pixels && p) pixels_row[x] = static_cast<uint8_t>(p | palette);
      if (capture_palette) palette_row[x] = palette;
    }
  }
}

void PpuCaptureBackground_4bpp(Ppu* ppu, int line, int screen, int layer) {
  if (screen == 0) capture_row(ppu, line, layer, false);
}

void PpuDrawBackground_opt(Ppu* ppu, uint16_t* dst, int y, int screen, int layer, int bpp,
                           uint16_t hi, uint16_t lo) {
  if (!layer_enabled(ppu, screen, layer)) return;
  LayerSpans s;
  layer_spans(ppu, layer, y, screen, &s);
  anchor_split(ppu, y, layer, &s);
  const uint8_t mode = ppu->regs.bgmode & 7;
  const bool hires = mode == 6;
  const bool big = (ppu->regs.bgmode >> (4 + layer)) & 1;
  LayerView v = make_view(ppu, layer, bpp, hi, lo, big, hires);
  v.direct = direct_palette_row(ppu, screen, bpp);
  draw_opt_spans(ppu, dst, s, v, y, hires, screen, bpp == 4);
}

void PpuDrawBackground_4bpp_opt(Ppu* ppu, int y, int screen, int layer, uint16_t hi, uint16_t lo) {
  uint16_t* dst = screen ? ppu->sub_line : ppu->main_line;
  PpuDrawBackground_opt(ppu, dst, y, screen, layer, 4, hi, lo);
  if (screen == 0 && layer_enabled(ppu, screen, layer)) capture_row(ppu, y, layer, true);
}

// ---------------------------------------------------------------------------------------------
// Mode 7

static inline int sign13(uint16_t v) { return static_cast<int16_t>(v << 3) >> 3; }

static inline int reduce10(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

// A Mode 7 pixel stored into the line: BG1's overwrites (the sprites are merged afterwards);
// the EXTBG layer BG2 takes bit 7 as its priority and merges like any layer.
template <bool kExtbg>
static inline void m7_store(uint16_t* row, int x, unsigned p) {
  if (!kExtbg) {
    row[x] = p ? static_cast<uint16_t>(kMode7Bg1 + p) : row[x];
  } else if (p & 0x7F) {
    const uint16_t base = (p & 0x80) ? kBg2Hi : kBg2Lo;
    if (row[x] < base) row[x] = static_cast<uint16_t>(base + (p & 0x7F));
  }
}

// Columns [x0, x1) whose map positions all lie inside the map, or wrap: tilemap byte, then the
// character's pixel. The two word addresses of eight columns are worked out side by side.
template <bool kExtbg>
static void m7_run_map(const uint16_t* vram, uint16_t* row, int x0, int x1, int px, int py,
                       int dx, int dy) {
  int x = x0;
#if defined(__SSE2__)
  if (x1 - x >= 8) {
    __m128i xs = _mm_set_epi32(px + 3 * dx, px + 2 * dx, px + dx, px);
    __m128i ys = _mm_set_epi32(py + 3 * dy, py + 2 * dy, py + dy, py);
    const __m128i step_x = _mm_set1_epi32(4 * dx), step_y = _mm_set1_epi32(4 * dy);
    const __m128i map_row = _mm_set1_epi32(0x3F80), map_column = _mm_set1_epi32(0x7F);
    const __m128i pixel_row = _mm_set1_epi32(0x38), pixel_column = _mm_set1_epi32(7);
    alignas(16) uint16_t maps[8], pixels[8];
    // The map entry (below 0x4000) and the pixel's place in its character, of four columns.
    auto addresses = [&](__m128i xv, __m128i yv, __m128i* map, __m128i* pixel) {
      *map = _mm_or_si128(_mm_and_si128(_mm_srai_epi32(yv, 4), map_row),
                          _mm_and_si128(_mm_srai_epi32(xv, 11), map_column));
      *pixel = _mm_or_si128(_mm_and_si128(_mm_srai_epi32(yv, 5), pixel_row),
                            _mm_and_si128(_mm_srai_epi32(xv, 8), pixel_column));
    };
    for (; x + 8 <= x1; x += 8) {
      __m128i map_a, map_b, pixel_a, pixel_b;
      addresses(xs, ys, &map_a, &pixel_a);
      xs = _mm_add_epi32(xs, step_x);
      ys = _mm_add_epi32(ys, step_y);
      addresses(xs, ys, &map_b, &pixel_b);
      xs = _mm_add_epi32(xs, step_x);
      ys = _mm_add_epi32(ys, step_y);
      _mm_store_si128(reinterpret_cast<__m128i*>(maps), _mm_packs_epi32(map_a, map_b));
      _mm_store_si128(reinterpret_cast<__m128i*>(pixels), _mm_packs_epi32(pixel_a, pixel_b));
      for (int k = 0; k < 8; k++) {
        const unsigned tile = vram[maps[k]] & 0xFF;
        m7_store<kExtbg>(row, x + k, vram[(tile << 6) | pixels[k]] >> 8);
      }
    }
    px += (x - x0) * dx;
    py += (x - x0) * dy;
  }
#endif
  for (; x < x1; x++, px += dx, py += dy) {
    const unsigned tile = vram[((py >> 4) & 0x3F80) | ((px >> 11) & 0x7F)] & 0xFF;
    m7_store<kExtbg>(row, x, vram[(tile << 6) | ((py >> 5) & 0x38) | ((px >> 8) & 7)] >> 8);
  }
}

// Columns outside the map that show character 0.
template <bool kExtbg>
static void m7_run_tile0(const uint16_t* vram, uint16_t* row, int x0, int x1, int px, int py,
                         int dx, int dy) {
  for (int x = x0; x < x1; x++, px += dx, py += dy)
    m7_store<kExtbg>(row, x, vram[((py >> 5) & 0x38) | ((px >> 8) & 7)] >> 8);
}

static inline int64_t floor_div(int64_t num, int64_t den) {  // den > 0
  const int64_t q = num / den;
  return (num % den != 0 && num < 0) ? q - 1 : q;
}

// The steps k in [0, n) at which p + d * k lies inside the map's 0..0x3FFFF, as [*lo, *hi):
// the position moves one way along the span, so they are one run.
static void m7_inside(int64_t p, int64_t d, int n, int* lo, int* hi) {
  constexpr int64_t kLast = 0x3FFFF;
  int64_t a = 0, b = n - 1;  // inclusive
  if (d > 0) {
    a = -floor_div(p, d);  // the first k with p + d k >= 0
    b = floor_div(kLast - p, d);
  } else if (d < 0) {
    a = -floor_div(kLast - p, -d);
    b = floor_div(p, -d);
  } else if (p < 0 || p > kLast) {
    a = 1;
    b = 0;
  }
  if (a < 0) a = 0;
  if (b > n - 1) b = n - 1;
  *lo = a > b ? 0 : static_cast<int>(a);
  *hi = a > b ? 0 : static_cast<int>(b + 1);
}

// One span of the plane without mosaic. Outside the map (M7SEL bit 7) the span's run of
// columns inside it is found once; the columns on either side show character 0 (bit 6) or
// nothing.
template <bool kExtbg>
static void m7_span(const uint16_t* vram, uint16_t* row, int x0, int x1, int px, int py, int dx,
                    int dy, uint8_t m7sel) {
  if (!(m7sel & 0x80)) {
    m7_run_map<kExtbg>(vram, row, x0, x1, px, py, dx, dy);
    return;
  }
  const int n = x1 - x0;
  int lo_x, hi_x, lo_y, hi_y;
  m7_inside(px, dx, n, &lo_x, &hi_x);
  m7_inside(py, dy, n, &lo_y, &hi_y);
  int lo = lo_x > lo_y ? lo_x : lo_y;
  int hi = hi_x < hi_y ? hi_x : hi_y;
  if (lo >= hi) lo = hi = n;
  if (lo > 0 && (m7sel & 0x40)) m7_run_tile0<kExtbg>(vram, row, x0, x0 + lo, px, py, dx, dy);
  m7_run_map<kExtbg>(vram, row, x0 + lo, x0 + hi, px + dx * lo, py + dy * lo, dx, dy);
  if (hi < n && (m7sel & 0x40))
    m7_run_tile0<kExtbg>(vram, row, x0 + hi, x1, px + dx * hi, py + dy * hi, dx, dy);
}

// Draws the Mode 7 plane. BG1 stores its colour straight over the line (the sprites are merged
// afterwards); the EXTBG layer BG2 takes bit 7 of the same pixel as its priority and merges
// like any layer.
static void draw_mode7(Ppu* ppu, uint16_t* dst, int line, int screen, int layer) {
  if (!layer_enabled(ppu, screen, layer)) return;
  const PpuRegs& r = ppu->regs;
  LayerSpans s;
  layer_spans(ppu, layer, line, screen, &s);
  const int a = r.m7a, b = r.m7b, c = r.m7c, d = r.m7d;
  const int cx = sign13(r.m7x), cy = sign13(r.m7y);
  const int h = reduce10(sign13(r.m7hofs) - cx);
  const int v = reduce10(sign13(r.m7vofs) - cy);
  const bool mosaic = (r.mosaic >> 4) && (r.mosaic & (1u << layer));
  const int n = mosaic_size(ppu);
  int yy = mosaic ? mosaic_row(line, n) : line;
  if (r.m7sel & 2) yy = 255 - yy;
  const int start_x = (cx << 8) + ((a * h) & ~0x3F) + ((b * v) & ~0x3F) + ((b * yy) & ~0x3F);
  const int start_y = (cy << 8) + ((c * h) & ~0x3F) + ((d * v) & ~0x3F) + ((d * yy) & ~0x3F);
  const bool flip = r.m7sel & 1;
  const bool clip = r.m7sel & 0x80;
  const bool tile0 = r.m7sel & 0x40;
  const uint16_t* vram = ppu->vram;
  uint16_t* row = dst + kPpuLineOrigin;
  const unsigned colour_mask = layer == 0 ? 0xFF : 0x7F;

  auto pixel_at = [&](int px, int py) -> unsigned {
    unsigned tile;
    if (clip && static_cast<unsigned>(px | py) > 0x3FFFF) {
      if (!tile0) return 0;
      tile = 0;
    } else {
      tile = vram[((py >> 11) & 0x7F) * 128 + ((px >> 11) & 0x7F)] & 0xFF;
    }
    return vram[tile * 64 + ((py >> 8) & 7) * 8 + ((px >> 8) & 7)] >> 8;
  };
  auto store = [&](int x, unsigned p) {
    if (layer == 0) {
      row[x] = static_cast<uint16_t>(kMode7Bg1 + p);
    } else {
      const uint16_t base = (p & 0x80) ? kBg2Hi : kBg2Lo;
      if (row[x] < base) row[x] = static_cast<uint16_t>(base + (p & 0x7F));
    }
  };

  for (int i = 0; i < s.w.count; i++) {
    if (s.w.bits & (1u << i)) continue;
    const int x0 = s.w.edges[i], x1 = s.w.edges[i + 1];
    const int step_x = flip ? -a : a, step_y = flip ? -c : c;
    const int col0 = flip ? 255 - x0 : x0;
    int px = start_x + a * col0, py = start_y + c * col0;
    if (!mosaic && !g_ppu_plain_walks) {
      if (layer == 0) {
        m7_span<false>(vram, row, x0, x1, px, py, step_x, step_y, r.m7sel);
      } else {
        m7_span<true>(vram, row, x0, x1, px, py, step_x, step_y, r.m7sel);
      }
      continue;
    }
    if (!mosaic) {
      for (int x = x0; x < x1; x++, px += step_x, py += step_y) {
        const unsigned p = pixel_at(px, py);
        if (p & colour_mask) store(x, p);
      }
      continue;
    }
    int x = x0;
    while (x < x1) {
      const int start = mosaic_block_start(x, n);
      int end = start + n;
      if (end > x1) end = x1;
      const int col = flip ? 255 - start : start;
      const unsigned p = pixel_at(start_x + a * col, start_y + c * col);
      if (p & colour_mask)
        for (int k = x; k < end; k++) store(k, p);
      x = end;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Dispatch

namespace {

// Draws a layer either straight into the line or, when an overlay capture takes it, into the
// layer's capture buffer first.
template <typename DrawFn>
void draw_layer(Ppu* ppu, int n, int line, bool sub, bool capture_allowed, DrawFn draw) {
  uint16_t* dst = sub ? ppu->sub_line : ppu->main_line;
  if (!capture_allowed || !ppu_overlay_capture_active(ppu, n, line)) {
    draw(dst);
    return;
  }
  uint16_t* capture = ppu->capture_line[n];
  memset(capture, 0, sizeof ppu->capture_line[n]);
  draw(capture);
  if (line != 0 && !sub) PpuWriteOverlayRenderLine(ppu, n, line);
  int begin, end;
  ppu_drawn_range(ppu, &begin, &end);
  const PpuOverlayCapture& c = ppu->overlayCapture[n];
  const bool exclude = c.excludeFromMain & 1;
  for (int i = begin; i < end; i++) {
    const int x = i - kPpuLineOrigin;
    if (exclude && x >= c.x0 && x < c.x1) continue;
    if (capture[i] > dst[i]) dst[i] = capture[i];
  }
}

}  // namespace

void PpuDrawBackgrounds(Ppu* ppu, int line, bool sub) {
  const PpuRegs& r = ppu->regs;
  const int screen = sub ? 1 : 0;
  const int mode = r.bgmode & 7;
  const bool obj_on = (((sub ? r.ts : r.tm) & g_snes_ppu_dbg_layer_mask) & 0x10) != 0;
  const bool sprites = ppu->line_has_sprites && obj_on;
  auto mosaic_on = [&](int n) { return (r.mosaic >> 4) != 0 && (r.mosaic & (1u << n)) != 0; };
  // Every mode but 7 merges its layers over the sprites by depth.
  if (sprites && mode != 7) PpuDrawSprites(ppu, line, screen, true);

  switch (mode) {
    case 0:
      for (int n = 0; n < 4; n++) {
        const uint16_t hi = static_cast<uint16_t>(kMode0Hi[n] + 32 * n);
        const uint16_t lo = static_cast<uint16_t>(kMode0Lo[n] + 32 * n);
        draw_layer(ppu, n, line, sub, true, [&](uint16_t* dst) {
          PpuDrawBackground_2bpp_policy(ppu, dst, line, screen, n, hi, lo, mosaic_on(n));
        });
      }
      break;
    case 1: {
      if (ppu->mode2CaptureLayer) {
        PpuCaptureBackground_4bpp(ppu, line, screen, 0);
        PpuCaptureBackground_4bpp(ppu, line, screen, 1);
      }
      draw_layer(ppu, 0, line, sub, true, [&](uint16_t* dst) {
        PpuDrawBackground_4bpp_policy(ppu, dst, line, screen, 0, 0xC000, 0x8000, mosaic_on(0));
      });
      draw_layer(ppu, 1, line, sub, true, [&](uint16_t* dst) {
        PpuDrawBackground_4bpp_policy(ppu, dst, line, screen, 1, 0xB100, 0x7100, mosaic_on(1));
      });
      const uint16_t bg3_hi = (r.bgmode & 8) ? 0xF200 : 0x3200;
      draw_layer(ppu, 2, line, sub, true, [&](uint16_t* dst) {
        PpuDrawBackground_2bpp_policy(ppu, dst, line, screen, 2, bg3_hi, 0x1200, mosaic_on(2));
      });
      break;
    }
    case 2:
      PpuDrawBackground_4bpp_opt(ppu, line, screen, 0, kBg1Hi, kBg1Lo);
      PpuDrawBackground_4bpp_opt(ppu, line, screen, 1, kBg2Hi, kBg2Lo);
      break;
    case 3: {
      uint16_t* dst = sub ? ppu->sub_line : ppu->main_line;
      PpuDrawBackground_8bpp(ppu, dst, line, screen, 0, kBg1Hi, kBg1Lo, false);
      if (r.bgmode & 0x20) {
        PpuDrawBackgroundBig(ppu, dst, line, screen, 1, 4, kBg2Hi, kBg2Lo, false);
      } else {
        PpuDrawBackground_4bpp(ppu, dst, line, screen, 1, kBg2Hi, kBg2Lo);
      }
      break;
    }
    case 4: {
      uint16_t* dst = sub ? ppu->sub_line : ppu->main_line;
      PpuDrawBackground_opt(ppu, dst, line, screen, 0, 8, kBg1Hi, kBg1Lo);
      PpuDrawBackground_opt(ppu, dst, line, screen, 1, 2, kBg2Hi, kBg2Lo);
      break;
    }
    case 5: {
      uint16_t* dst = sub ? ppu->sub_line : ppu->main_line;
      PpuDrawBackground_hires(ppu, dst, line, screen, 0, 4, kBg1Hi, kBg1Lo, mosaic_on(0));
      PpuDrawBackground_hires(ppu, dst, line, screen, 1, 2, kBg2Hi, kBg2Lo, mosaic_on(1));
      break;
    }
    case 6: {
      uint16_t* dst = sub ? ppu->sub_line : ppu->main_line;
      PpuDrawBackground_opt(ppu, dst, line, screen, 0, 4, kBg1Hi, kBg1Lo);
      break;
    }
    default:
      draw_layer(ppu, 0, line, sub, true,
                 [&](uint16_t* dst) { draw_mode7(ppu, dst, line, screen, 0); });
      if (r.setini & 0x40) {
        draw_mode7(ppu, sub ? ppu->sub_line : ppu->main_line, line, screen, 1);
      }
      if (sprites) PpuDrawSprites(ppu, line, screen, false);
      break;
  }
}
