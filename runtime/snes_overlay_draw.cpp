// runtime/snes_overlay_draw.cpp
//
// The overlays are small (at most 512x448) and drawn only when their content changed, but the
// two scalers run over the whole presentation buffer on every frame the host shows an overlay,
// so their inner loops avoid divisions (the source column is stepped, not divided out) and have
// fast paths for what the host does most: a frame upscaled exactly twice, and an opaque panel
// row copied 1:1. Every shape is clipped against the buffer before its loop, in 64-bit
// arithmetic, so a shape far outside (or one whose far edge would overflow an int) costs nothing
// and never writes outside; the pixels written are exactly those a bounds test per pixel would
// let through.
//
// The fonts are the public-domain 8x8 PC BIOS character shapes. The menu font stops at "Z": the
// menus print upper case only and fold lower case onto it.
#include "runtime/snes_overlay_draw.h"

#include <algorithm>
#include <cmath>

// clang-format off
#include "runtime/snes_overlay_glyphs.inc"
// clang-format on

const uint8_t FONT8[(kFont8Glyphs + 1) * 8] = {
    QF_GLYPHS_20_TO_5A
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // the blank cell after "Z"
};

const uint8_t FONT8X8[kFont8x8Glyphs * 8] = {
    QF_GLYPHS_20_TO_5A
    QF_GLYPHS_5B_TO_7E
};

// The half-open span [begin, begin + length) cut to [0, limit); false when nothing is left.
static bool clip_span(int64_t begin, int64_t length, int limit, int* from, int* to) {
  const int64_t lo = std::max<int64_t>(begin, 0);
  const int64_t hi = std::min<int64_t>(begin + length, limit);
  if (lo >= hi) return false;
  *from = static_cast<int>(lo);
  *to = static_cast<int>(hi);
  return true;
}

void snes_ovl_fill_rect(uint32_t* pixels, int width, int height, int x, int y, int w, int h,
                        uint32_t colour) {
  if (!pixels || w <= 0 || h <= 0) return;
  int x0, x1, y0, y1;
  if (!clip_span(x, w, width, &x0, &x1) || !clip_span(y, h, height, &y0, &y1)) return;
  for (int row = y0; row < y1; ++row) {
    uint32_t* line = pixels + static_cast<size_t>(row) * width;
    std::fill(line + x0, line + x1, colour);
  }
}

void snes_ovl_stroke_rect(uint32_t* pixels, int width, int height, int x, int y, int w, int h,
                          uint32_t colour) {
  if (w <= 0 || h <= 0) return;
  const int64_t right = static_cast<int64_t>(x) + w - 1;
  const int64_t bottom = static_cast<int64_t>(y) + h - 1;
  snes_ovl_fill_rect(pixels, width, height, x, y, w, 1, colour);
  if (bottom <= INT32_MAX) snes_ovl_fill_rect(pixels, width, height, x, int(bottom), w, 1, colour);
  snes_ovl_fill_rect(pixels, width, height, x, y, 1, h, colour);
  if (right <= INT32_MAX) snes_ovl_fill_rect(pixels, width, height, int(right), y, 1, h, colour);
}

void snes_ovl_fill_disc(uint32_t* pixels, int width, int height, int cx, int cy, int r,
                        uint32_t colour) {
  if (!pixels || r < 0) return;
  const int64_t rr = static_cast<int64_t>(r) * r;
  int y0, y1;
  if (!clip_span(static_cast<int64_t>(cy) - r, 2 * static_cast<int64_t>(r) + 1, height, &y0, &y1))
    return;
  for (int row = y0; row < y1; ++row) {
    const int64_t dy = row - static_cast<int64_t>(cy);
    // The widest dx with dx*dx <= r*r - dy*dy.
    const int64_t room = rr - dy * dy;
    int64_t half = static_cast<int64_t>(std::sqrt(static_cast<double>(room)));
    while (half * half > room) --half;
    while ((half + 1) * (half + 1) <= room) ++half;
    int x0, x1;
    if (!clip_span(static_cast<int64_t>(cx) - half, 2 * half + 1, width, &x0, &x1)) continue;
    uint32_t* line = pixels + static_cast<size_t>(row) * width;
    std::fill(line + x0, line + x1, colour);
  }
}

static const uint8_t* font8_glyph(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
  if (ch < 0x20 || ch > 0x5A) ch = '?';
  return FONT8 + (ch - 0x20) * 8;
}

void snes_ovl_draw_char(uint32_t* pixels, int width, int height, int x, int y, uint8_t ch,
                        uint32_t colour, int scale) {
  if (!pixels || scale <= 0) return;
  const uint8_t* glyph = font8_glyph(ch);
  if (scale == 1 && x >= 0 && y >= 0 && x <= width - 8 && y <= height - 8) {
    // The common case, the whole cell inside: no clipping per pixel.
    for (int r = 0; r < 8; ++r) {
      uint32_t* line = pixels + static_cast<size_t>(y + r) * width + x;
      for (int c = 0, bits = glyph[r]; bits; ++c, bits >>= 1)
        if (bits & 1) line[c] = colour;
    }
    return;
  }
  for (int r = 0; r < 8; ++r) {
    const uint8_t bits = glyph[r];
    if (!bits) continue;
    const int64_t top = static_cast<int64_t>(y) + static_cast<int64_t>(r) * scale;
    if (top >= height || top + scale <= 0) continue;
    for (int c = 0; c < 8; ++c) {
      if (!(bits & (1u << c))) continue;
      const int64_t left = static_cast<int64_t>(x) + static_cast<int64_t>(c) * scale;
      int x0, x1, y0, y1;
      if (!clip_span(left, scale, width, &x0, &x1) || !clip_span(top, scale, height, &y0, &y1))
        continue;
      for (int row = y0; row < y1; ++row) {
        uint32_t* line = pixels + static_cast<size_t>(row) * width;
        std::fill(line + x0, line + x1, colour);
      }
    }
  }
}

void snes_ovl_draw_text(uint32_t* pixels, int width, int height, int x, int y, const char* text,
                        uint32_t colour, int scale) {
  if (!pixels || !text || scale <= 0) return;
  int64_t pen = x;
  for (const char* p = text; *p; ++p, pen += 8 * static_cast<int64_t>(scale)) {
    if (pen >= width) break;  // every later character lies further right
    if (pen + 8 * static_cast<int64_t>(scale) <= 0 || pen < INT32_MIN) continue;
    snes_ovl_draw_char(pixels, width, height, static_cast<int>(pen), y,
                       static_cast<uint8_t>(*p), colour, scale);
  }
}

void snes_ovl_draw_button(uint32_t* pixels, int width, int height, int x, int y, uint8_t letter,
                          uint32_t colour) {
  const int64_t cx = static_cast<int64_t>(x) + 9, cy = static_cast<int64_t>(y) + 9;
  if (cx > INT32_MAX || cy > INT32_MAX) return;  // wholly outside any buffer
  snes_ovl_fill_disc(pixels, width, height, int(cx), int(cy), 9, colour);
  snes_ovl_fill_disc(pixels, width, height, int(cx), int(cy), 8, 0xFF171B25u);
  snes_ovl_draw_char(pixels, width, height, int(cx) - 4, int(cy) - 4, letter, colour, 1);
}

// Walks floor((i * num) / den) for i = first, first + 1, ... without a division per step: the
// scalers run it per destination pixel.
struct ScaleStep {
  int64_t value, rem, quot, frac, den;
  ScaleStep(int64_t first, int64_t num, int64_t d)
      : value((first * num) / d), rem((first * num) % d), quot(num / d), frac(num % d), den(d) {}
  void next() {
    value += quot;
    rem += frac;
    if (rem >= den) {
      rem -= den;
      ++value;
    }
  }
};

void snes_ovl_draw_scaled_opaque(uint32_t* pixels, int width, int height, int x, int y, int w,
                                 int h, const uint32_t* src, int src_width, int src_height) {
  if (!pixels || !src || w <= 0 || h <= 0 || src_width <= 0 || src_height <= 0) return;
  int x0, x1, y0, y1;
  if (!clip_span(x, w, width, &x0, &x1) || !clip_span(y, h, height, &y0, &y1)) return;
  // The source column of every destination column, worked out once for all rows (thumbnails
  // and picture boxes are narrow; a wider span walks the columns again on every row).
  constexpr int kMapColumns = 1024;
  int32_t map[kMapColumns];
  const bool mapped = x1 - x0 <= kMapColumns;
  if (mapped) {
    ScaleStep sx(x0 - static_cast<int64_t>(x), src_width, w);
    for (int i = 0; i < x1 - x0; ++i, sx.next()) map[i] = static_cast<int32_t>(sx.value);
  }
  for (int row = y0; row < y1; ++row) {
    const int64_t sy = (static_cast<int64_t>(row - y) * src_height) / h;
    const uint32_t* from = src + static_cast<size_t>(sy) * src_width;
    uint32_t* line = pixels + x0 + static_cast<size_t>(row) * width;
    if (mapped) {
      for (int i = 0; i < x1 - x0; ++i) line[i] = from[map[i]] | 0xFF000000u;
      continue;
    }
    ScaleStep sx(x0 - static_cast<int64_t>(x), src_width, w);
    for (int i = 0; i < x1 - x0; ++i, sx.next()) line[i] = from[sx.value] | 0xFF000000u;
  }
}

static uint32_t* host_row(uint32_t* base, int pitch, int row) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(base) +
                                     static_cast<size_t>(row) * pitch);
}

static const uint32_t* host_row(const uint32_t* base, int pitch, int row) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(base) +
                                           static_cast<size_t>(row) * pitch);
}

void snes_ovl_upscale_frame(uint32_t* dst, int dst_pitch, int dst_width, int dst_height,
                            const uint32_t* src, int src_pitch, int src_width, int src_height) {
  if (!dst || !src || dst_pitch <= 0 || dst_width <= 0 || dst_height <= 0 || src_pitch <= 0 ||
      src_width <= 0 || src_height <= 0)
    return;
  int64_t previous_sy = -1;
  for (int y = 0; y < dst_height; ++y) {
    const int64_t sy = (static_cast<int64_t>(y) * src_height) / dst_height;
    uint32_t* line = host_row(dst, dst_pitch, y);
    if (sy == previous_sy) {  // the same source row as the line above: copy that line
      const uint32_t* above = host_row(dst, dst_pitch, y - 1);
      std::copy(above, above + dst_width, line);
      continue;
    }
    previous_sy = sy;
    const uint32_t* from = host_row(src, src_pitch, int(sy));
    if (dst_width == 2 * src_width) {  // the frozen frame behind a menu: every pixel twice
      for (int x = 0; x < src_width; ++x) line[2 * x] = line[2 * x + 1] = from[x];
      continue;
    }
    ScaleStep sx(0, src_width, dst_width);
    for (int x = 0; x < dst_width; ++x, sx.next()) line[x] = from[sx.value];
  }
}

// The mix of a pixel whose alpha lies strictly between 0 and 255: each channel is
// (s * a + d * (255 - a)) / 255 and the alpha byte 0xFF. Kept out of line: the loops below copy
// opaque pixels and skip transparent ones themselves, the two cases a panel is mostly made of,
// and a compiler that folded the mix into them would pay for it on every pixel.
__attribute__((noinline)) static uint32_t blend_partial(uint32_t s, uint32_t d) {
  const uint32_t a = s >> 24;
  const uint32_t na = 255 - a;
  const uint32_t r = (((s >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * na) / 255;
  const uint32_t g = (((s >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * na) / 255;
  const uint32_t b = ((s & 0xFF) * a + (d & 0xFF) * na) / 255;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

static inline void blend_into(uint32_t* d, uint32_t s) {
  const uint32_t a = s >> 24;
  if (a == 255)
    *d = s;
  else if (a != 0)
    *d = blend_partial(s, *d);
}

void snes_ovl_blit_panel_rect(uint32_t* dst, int dst_pitch, int dst_width, int dst_height,
                              const uint32_t* src, int src_width, int src_height, int x, int y,
                              int out_width, int out_height) {
  if (!dst || !src || dst_pitch <= 0 || dst_width <= 0 || dst_height <= 0 || src_width <= 0 ||
      src_height <= 0 || out_width <= 0 || out_height <= 0)
    return;
  int x0, x1, y0, y1;
  if (!clip_span(x, out_width, dst_width, &x0, &x1) ||
      !clip_span(y, out_height, dst_height, &y0, &y1))
    return;
  for (int row = y0; row < y1; ++row) {
    const int64_t sy = (static_cast<int64_t>(row - y) * src_height) / out_height;
    const uint32_t* from = src + static_cast<size_t>(sy) * src_width;
    uint32_t* line = host_row(dst, dst_pitch, row);
    if (src_width == out_width) {  // 1:1 across: source column = output column
      const uint32_t* s = from + (x0 - static_cast<int64_t>(x));  // the source of column x0
      uint32_t* d = line + x0;
      const int n = x1 - x0;
      // A wholly opaque row (a menu panel is made of them) is a copy.
      uint32_t all = 0xFFFFFFFFu;
      for (int i = 0; i < n; ++i) all &= s[i];
      if ((all >> 24) == 255) {
        std::copy(s, s + n, d);
        continue;
      }
      // Otherwise first the opaque pixels, in a loop simple enough to vectorise, noting whether
      // any pixel needs mixing; then, only if so, those pixels.
      uint32_t partial = 0;
      for (int i = 0; i < n; ++i) {
        const uint32_t v = s[i], a = v >> 24;
        d[i] = a == 255 ? v : d[i];
        partial |= static_cast<uint32_t>(a - 1u < 254u);
      }
      if (partial)
        for (int i = 0; i < n; ++i)
          if (s[i] >> 24 != 255) blend_into(d + i, s[i]);
      continue;
    }
    ScaleStep sx(x0 - static_cast<int64_t>(x), src_width, out_width);
    for (int col = x0; col < x1; ++col, sx.next()) blend_into(line + col, from[sx.value]);
  }
}

void snes_ovl_blit_panel(uint32_t* dst, int dst_pitch, int dst_width, int dst_height,
                         const uint32_t* src, int src_width, int src_height) {
  if (dst_width <= 0 || dst_height <= 0 || src_width <= 0 || src_height <= 0) return;
  // Products of two sizes are taken in 64 bits; the fitted size never exceeds the destination's.
  const int64_t sw = src_width, sh = src_height, dw = dst_width, dh = dst_height;
  int64_t out_width, t;
  if (sh * dw >= sw * dh) {  // the destination is relatively wider
    out_width = (sw * dh) / sh;
    t = sh * out_width;
  } else {
    out_width = dw;
    t = sh * dw;
  }
  int64_t out_height = t / sw;
  int64_t y;
  if (out_height > dh) {
    out_height = dh;
    out_width = (sw * dh) / sh;
    y = 0;
  } else {
    y = (dh - out_height) / 2;
  }
  const int64_t x = (dw - out_width) / 2;
  snes_ovl_blit_panel_rect(dst, dst_pitch, dst_width, dst_height, src, src_width, src_height,
                           int(x), int(y), int(out_width), int(out_height));
}

int snes_ovl_hand_out(const uint32_t* pixels, int width, int height, const uint32_t** out_pixels,
                      int* out_width, int* out_height) {
  if (!pixels) width = height = 0;
  if (out_pixels) *out_pixels = pixels;
  if (out_width) *out_width = width;
  if (out_height) *out_height = height;
  return pixels ? 1 : 0;
}
