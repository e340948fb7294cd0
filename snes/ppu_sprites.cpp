// snes/ppu_sprites.cpp
//
// Sprites: the evaluation of a line's sprites from OAM (at most 32 per line and 34 tiles unless
// the limits are off, with the time-over and range-over flags of $213E), their drawing into the
// sprite line, the caller-supplied extra objects composed like sprites, the sprite edge history
// that widescreen output keeps across lines, and the merge of the sprite line into the main or
// sub line through the sprite window.
//
// The sprite line holds each column's frontmost sprite entry; the background dispatch merges it
// at its place in the depth order of the mode (see ppu_bg.cpp), so sprites are drawn once per
// line however many layers lie between their priorities. Where nothing reads the sprite line (no
// screen shows sprites), a line's sprites are evaluated and their tiles counted, not drawn.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/env_switch.h"
#include "snes/ppu.h"
#include "snes/ppu_internal.h"

// Width and height of the small and the large sprite for each OBSEL size setting (bits 5-7).
// Settings 6 and 7 have sprites twice as tall as they are wide: 16x32 with 32x64 or 32x32.
struct SpriteSize {
  uint8_t width, height;
};
static const SpriteSize kSpriteSizes[8][2] = {
    {{8, 8}, {16, 16}},   {{8, 8}, {32, 32}},   {{8, 8}, {64, 64}},   {{16, 16}, {32, 32}},
    {{16, 16}, {64, 64}}, {{32, 32}, {64, 64}}, {{16, 32}, {32, 64}}, {{16, 32}, {32, 32}}};

static bool edge_clip_on() {
  static int s_on = -1;
  if (s_on < 0) {
    const char* text = env_text("OSTRAVEIL_WS_OBJ_EDGE_CLIP");
    s_on = (text && text[0] == '0') ? 0 : 1;
  }
  return s_on != 0;
}

// ---------------------------------------------------------------------------------------------
// Sprites

static inline bool hint_bit(const uint8_t* bits, int n) { return (bits[n >> 3] >> (n & 7)) & 1; }

static inline int oam_x9(const Ppu* ppu, int n) {
  const int high = (ppu->oam_high[n >> 2] >> ((n & 3) * 2)) & 3;
  return (ppu->oam[n * 2] & 0xFF) | ((high & 1) << 8);
}

static inline bool oam_large(const Ppu* ppu, int n) {
  return (ppu->oam_high[n >> 2] >> ((n & 3) * 2 + 1)) & 1;
}

// Screen X of a sprite: beyond the right margin (or, with right hints, without its hint) the
// 9-bit X wraps to the left as on the console.
static inline int wrap_x(const Ppu* ppu, int n, int x) {
  if (x > 255 + ppu->extraRight) return x - 512;
  if (x > 255 && ppu->oamRightHintsOn && !hint_bit(ppu->oamRightHints, n)) return x - 512;
  return x;
}

static bool in_shift_range(const Ppu* ppu, int n) {
  return (n >= ppu->oamShiftFirst && n < ppu->oamShiftFirst + ppu->oamShiftCount) ||
         (n >= ppu->oamShift2First && n < ppu->oamShift2First + ppu->oamShift2Count);
}

static bool is_hud_sprite(const Ppu* ppu, int n, int y) {
  return ppu->hudOamBand && (y > 223 || y < ppu->hudOamBand) && in_shift_range(ppu, n);
}

void update_edge_history(Ppu* ppu, int line) {
  const bool update = ppu->history_line < 0 || line < ppu->history_line ||
                      (line == 0 && ppu->history_line != 0);
  if (update) {
    for (int i = 0; i < 128; i++) {
      const int x = wrap_x(ppu, i, oam_x9(ppu, i));
      const uint32_t id = (static_cast<uint32_t>(ppu->oam[i * 2 + 1]) << 8) |
                          (ppu->oam[i * 2] >> 8) | (static_cast<uint32_t>(oam_large(ppu, i)) << 24);
      const bool seen = hint_bit(ppu->history_seen, i);
      if (seen && id == ppu->history_id[i]) {
        const int moved = abs(x - ppu->history_x[i]);
        if (moved >= 1 && moved <= 31) ppu->history_hold[i] = 4;
        else if (ppu->history_hold[i]) ppu->history_hold[i]--;
      } else {
        ppu->history_hold[i] = 0;
        ppu->history_seen[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
      }
      ppu->history_x[i] = static_cast<int16_t>(x);
      ppu->history_id[i] = id;
    }
  }
  ppu->history_line = static_cast<int16_t>(line);
}

// Eight sprite pixels over the sprite line: every opaque one replaces what is there.
static inline void store_sprite_row(uint16_t* out, uint64_t pixels, uint16_t entry_base) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i p = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(pixels)), zero);
  const __m128i transparent = _mm_cmpeq_epi16(p, zero);
  const __m128i value = _mm_or_si128(_mm_set1_epi16(static_cast<short>(entry_base)), p);
  const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_or_si128(_mm_and_si128(transparent, cur),
                                _mm_andnot_si128(transparent, value)));
#else
  for (int b = 0; b < 8; b++, pixels >>= 8)
    if (pixels & 0xFF) out[b] = static_cast<uint16_t>(entry_base | (pixels & 0xFF));
#endif
}

static bool hold_running(const Ppu* ppu, int n) {
  return ppu->edge_hold_enabled && ppu->history_hold[n] != 0;
}

static void refresh_oam_cache(Ppu* ppu) {
  if (ppu->oam_cache_valid) return;
  for (int n = 0; n < 128; n++) {
    ppu->oam_cache_y[n] = static_cast<uint8_t>(ppu->oam[n * 2] >> 8);
    ppu->oam_cache_large[n] = oam_large(ppu, n) ? 0xFF : 0x00;
  }
  ppu->oam_cache_valid = 1;
}

// One bit per sprite whose rows cover this line: row (line - 1 - Y) & 255 below its height
// (half the height with sprite interlace).
static void sprites_on_line(Ppu* ppu, int line, uint64_t out[2]) {
  refresh_oam_cache(ppu);
  const SpriteSize* sizes = kSpriteSizes[ppu->regs.obsel >> 5];
  const int shift = (ppu->regs.setini & 2) ? 1 : 0;
  const uint8_t small_last = static_cast<uint8_t>((sizes[0].height >> shift) - 1);
  const uint8_t large_last = static_cast<uint8_t>((sizes[1].height >> shift) - 1);
  const uint8_t line_m1 = static_cast<uint8_t>(line - 1);
  out[0] = out[1] = 0;
#if defined(__SSE2__)
  const __m128i vline = _mm_set1_epi8(static_cast<char>(line_m1));
  const __m128i vsmall = _mm_set1_epi8(static_cast<char>(small_last));
  const __m128i vlarge = _mm_set1_epi8(static_cast<char>(large_last));
  for (int g = 0; g < 8; g++) {
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ppu->oam_cache_y + 16 * g));
    const __m128i big =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(ppu->oam_cache_large + 16 * g));
    const __m128i last = _mm_or_si128(_mm_and_si128(big, vlarge), _mm_andnot_si128(big, vsmall));
    const __m128i row = _mm_sub_epi8(vline, y);
    const __m128i inside = _mm_cmpeq_epi8(_mm_min_epu8(row, last), row);
    const uint64_t bits = static_cast<uint32_t>(_mm_movemask_epi8(inside)) & 0xFFFF;
    out[g >> 2] |= bits << (16 * (g & 3));
  }
#else
  for (int n = 0; n < 128; n++) {
    const uint8_t row = static_cast<uint8_t>(line_m1 - ppu->oam_cache_y[n]);
    if (row <= (ppu->oam_cache_large[n] ? large_last : small_last))
      out[n >> 6] |= uint64_t{1} << (n & 63);
  }
#endif
}

// Evaluates the line's sprites (at most 32 unless limits are off) and draws them into the
// sprite line, last listed first so that earlier sprites cover later ones. Answers whether any
// sprite tile was drawn (or, where nothing reads the sprite line, would have been).
bool draw_line_sprites(Ppu* ppu, int line, int rotation) {
  const PpuRegs& r = ppu->regs;
  const bool no_limits = (ppu->renderFlags & kPpuRenderNoSpriteLimits) != 0;
  const SpriteSize* sizes = kSpriteSizes[r.obsel >> 5];
  const bool sprite_interlace = (r.setini & 2) != 0;
  const int edge_margin = ppu->hudAlwaysVisible ? ppu->extraMax : ppu->extraLeft;

  uint64_t on_line[2];
  sprites_on_line(ppu, line, on_line);
  if (!(on_line[0] | on_line[1])) return false;
  // The sprites on the line in the order evaluation meets them, starting at the rotation:
  // bit i of the pair stands for sprite (rotation + i) & 127.
  uint64_t order[2] = {on_line[0], on_line[1]};
  if (rotation & 64) std::swap(order[0], order[1]);
  if (const int shift = rotation & 63) {
    const uint64_t low = order[0];
    order[0] = order[0] >> shift | order[1] << (64 - shift);
    order[1] = order[1] >> shift | low << (64 - shift);
  }
  uint8_t list[128];
  int count = 0;
  for (;;) {
    int i;
    if (order[0]) {
      i = std::countr_zero(order[0]);
      order[0] &= order[0] - 1;
    } else if (order[1]) {
      i = 64 + std::countr_zero(order[1]);
      order[1] &= order[1] - 1;
    } else {
      break;
    }
    const int n = (rotation + i) & 127;
    const int y = ppu->oam[n * 2] >> 8;
    const int width = sizes[oam_large(ppu, n)].width;
    const int x = wrap_x(ppu, n, oam_x9(ppu, n));
    const bool hud = is_hud_sprite(ppu, n, y);
    if (ppu->oamLeftHintsOn && x < 0 && x + width <= 0) {
      const int reach = (hud && ppu->hudAlwaysVisible) ? ppu->extraMax : ppu->extraLeft;
      if (x + width > -reach && !hint_bit(ppu->oamLeftHints, n) && !hold_running(ppu, n)) continue;
    }
    bool take;
    if (hud && x >= 0 && x >= ppu->hudX0) {
      take = true;
    } else if (hud && x >= 0) {
      take = x - edge_margin + width > -edge_margin;
    } else {
      take = x + width > -edge_margin;
    }
    if (!take) continue;
    if (count == 32 && !no_limits) {
      ppu->range_over = 1;
      break;
    }
    list[count++] = static_cast<uint8_t>(n);
  }
  if (count == 0) return false;

  const bool extras = ppu->extra_objects && ppu->extra_object_count > 0;
  const bool capture = ppu_overlay_capture_active(ppu, 4, line) &&
                       ppu->overlayCapture[4].oamCount != 0;
  const PpuOverlayCapture& cap = ppu->overlayCapture[4];
  const bool clip_edges = edge_clip_on();
  // Where neither screen shows sprites and nothing else reads the sprite line, the line only
  // needs its tile count for the time-over flag.
  const uint8_t shown = (r.tm | r.ts) & g_snes_ppu_dbg_layer_mask;
  const bool count_only = !(shown & 0x10) && !capture && !extras &&
                          (ppu->renderFlags & kPpuRenderLayered) && !ppu->target.m7hdSurface.pixels;
  int tiles = 0;
  // Screen x of sprite n (a HUD sprite shifted out into its margin) and the margins its tiles
  // show in.
  auto place = [ppu](int n, int y, int* x, int* left, int* right) {
    *x = wrap_x(ppu, n, oam_x9(ppu, n));
    *left = ppu->extraLeft;
    *right = ppu->extraRight;
    if (!is_hud_sprite(ppu, n, y)) return;
    const int left_shift = ppu->hudAlwaysVisible ? ppu->extraMax : ppu->extraLeft;
    const int right_shift = ppu->hudAlwaysVisible ? ppu->extraMax : ppu->extraRight;
    *left = left_shift;
    *right = right_shift;
    if (*x >= 0 && *x < ppu->hudX0) *x -= left_shift;
    else if (*x >= ppu->hudX1 && *x <= 255) *x += right_shift;
  };
  if (count_only) {
    for (int li = count - 1; li >= 0; li--) {
      const int n = list[li];
      const int width = sizes[oam_large(ppu, n)].width;
      int x, left, right;
      place(n, ppu->oam[n * 2] >> 8, &x, &left, &right);
      for (int cx = x; cx < x + width; cx += 8) {
        if (cx <= -left - 8 || cx > 255 + right) continue;
        if (++tiles > 34 && !no_limits) {
          ppu->time_over = 1;
          return true;
        }
      }
    }
    return tiles > 0;
  }
  for (int li = count - 1; li >= 0; li--) {
    const int n = list[li];
    const uint16_t w0 = ppu->oam[n * 2], w1 = ppu->oam[n * 2 + 1];
    const int y = w0 >> 8;
    const SpriteSize size = sizes[oam_large(ppu, n)];
    int x, left, right;
    place(n, y, &x, &left, &right);
    int row = (line - 1 - y) & 0xFF;
    if (sprite_interlace) row = row * 2 + (ppu->frame_parity ^ 1);
    const uint8_t attributes = w1 >> 8;
    if (attributes & 0x80) row = size.height - 1 - row;
    const bool hflip = attributes & 0x40;
    const unsigned priority = (attributes >> 4) & 3;
    const unsigned palette = (attributes >> 1) & 7;
    unsigned name_base = (r.obsel & 7) << 13;
    if (attributes & 1) name_base += (((r.obsel >> 3) & 3) + 1) << 12;
    const uint16_t entry_base = static_cast<uint16_t>(
        (priority << 14) | 0x2400 | (palette < 4 ? 0x200 : 0) | 0x80 | (palette * 16));
    const uint64_t depth = static_cast<uint64_t>((n - rotation) & 0x7F) << 32;
    const bool clipped = clip_edges && ppu->oamLeftHintsOn && !hint_bit(ppu->oamLeftHints, n) &&
                         !hold_running(ppu, n);
    const bool captured = capture && n >= cap.oamFirst && n < cap.oamFirst + cap.oamCount;
    const bool plain = !clipped && !captured && !extras;
    const uint8_t tile_number = w1 & 0xFF;
    const int columns = size.width / 8;
    for (int k = 0; k < columns; k++) {
      const int cx = x + 8 * k;
      if (cx <= -left - 8 || cx > 255 + right) continue;
      if (++tiles > 34 && !no_limits) {
        ppu->time_over = 1;
        return true;
      }
      const int c = hflip ? columns - 1 - k : k;
      // Rows and columns step through the table's 16x16 grid and wrap inside its 256 tiles.
      const unsigned tile = ((((row >> 3) << 4) + (tile_number & 0xF0)) |
                             ((tile_number + c) & 0x0F)) & 0xFF;
      const unsigned addr = (name_base + tile * 16 + (row & 7)) & 0x7FFF;
      const uint16_t p01 = ppu->vram[addr], p23 = ppu->vram[(addr + 8) & 0x7FFF];
      if (!(p01 | p23)) continue;
      const uint64_t pixels = ppu_spread_row4(p01, p23, hflip);
      if (plain && cx >= -kPpuLineOrigin && cx + 8 <= kPpuLineEntries - kPpuLineOrigin) {
        store_sprite_row(ppu->sprite_line + kPpuLineOrigin + cx, pixels, entry_base);
        continue;
      }
      for (int b = 0; b < 8; b++) {
        const unsigned p = (pixels >> (8 * b)) & 0xFF;
        if (!p) continue;
        const int px = cx + b;
        const int index = px + kPpuLineOrigin;
        if (index < 0 || index >= kPpuLineEntries) continue;
        if (clipped && px < 0) continue;
        const uint16_t value = static_cast<uint16_t>(entry_base | p);
        if (captured && px >= cap.x0 && px < cap.x1) {
          ppu->capture_line[4][index] = value;
          if (cap.excludeFromMain & 1) continue;
        }
        ppu->sprite_line[index] = value;
        if (extras) ppu->extra_depth[index] = depth;
      }
    }
  }
  return tiles > 0;
}

bool PpuComposeExtraObjects(const PpuExtraObject* objects, int count, int row, int first_column,
                            int column_count, int rotation_base, uint16_t* sprite_line,
                            uint16_t* color_buffer, uint64_t* depth_buffer) {
  bool wrote = false;
  for (int i = 0; i < count; i++) {
    const PpuExtraObject& o = objects[i];
    if (o.priority > 3 || o.order < 0 || o.key == 0 || !o.pixels || o.stride < o.width) continue;
    const int oy = row - o.y;
    if (oy < 0 || oy >= o.height) continue;
    const uint64_t key = (static_cast<uint64_t>((o.order - rotation_base) & 0x7F) << 32) | o.key;
    const uint16_t entry = o.colorMath
                               ? static_cast<uint16_t>((((o.priority << 6) | 0x24) << 8) | 0xC0)
                               : static_cast<uint16_t>((((o.priority << 6) | 0x26) << 8) | 0x80);
    const int16_t* src = o.pixels + oy * o.stride;
    for (int c = 0; c < o.width; c++) {
      const int index = o.x + c - first_column;
      if (index < 0 || index >= column_count) continue;
      const uint16_t pixel = static_cast<uint16_t>(src[c]);
      if (!(pixel & 0x8000) || key >= depth_buffer[index]) continue;
      sprite_line[index] = entry;
      color_buffer[index] = pixel;
      depth_buffer[index] = key;
      wrote = true;
    }
  }
  return wrote;
}

void PpuSetExtraObjects(Ppu* ppu, const PpuExtraObject* objects, int count) {
  ppu->extra_objects = objects;
  ppu->extra_object_count = objects ? count : 0;
}

// ---------------------------------------------------------------------------------------------
// The sprite line into the main or sub line

void PpuDrawSprites(Ppu* ppu, int line, int screen, bool copy) {
  uint16_t* dst = (screen ? ppu->sub_line : ppu->main_line) + kPpuLineOrigin;
  const uint16_t* src = ppu->sprite_line + kPpuLineOrigin;
  PpuWindows w;
  const uint8_t window_enables = screen ? ppu->regs.tsw : ppu->regs.tmw;
  if (window_enables & 0x10) {
    PpuWindows_CalcWithExtra(&w, ppu, 4, line, ppu->extraLeft, ppu->extraRight);
  } else {
    w.edges[0] = static_cast<int16_t>(-ppu->extraLeft);
    w.edges[1] = static_cast<int16_t>(256 + ppu->extraRight);
    w.count = 1;
    w.bits = 0;
  }
  const bool band_sprites = ppu->hudAlwaysVisible && ppu->extraMax && ppu->hudOamBand &&
                            (line < ppu->hudOamBand || line >= 224) &&
                            (ppu->oamShiftCount || ppu->oamShift2Count);
  if (band_sprites && w.count == 1) {
    w.edges[0] = static_cast<int16_t>(-ppu->extraMax);
    w.edges[1] = static_cast<int16_t>(256 + ppu->extraMax);
  }
  for (int i = 0; i < w.count; i++) {
    if (w.bits & (1u << i)) continue;
    const int x0 = w.edges[i], x1 = w.edges[i + 1];
    if (copy) {
      memcpy(dst + x0, src + x0, (x1 - x0) * sizeof(uint16_t));
      continue;
    }
    int x = x0;
#if defined(__SSE2__)
    // The larger of two unsigned entries: a + (b - a, saturated at 0).
    for (; x + 8 <= x1; x += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_add_epi16(a, _mm_subs_epu16(b, a)));
    }
#endif
    for (; x < x1; x++)
      if (src[x] > dst[x]) dst[x] = src[x];
  }
}
