// snes/ppu_line.cpp
//
// Scanline composition. ppu_runLine(ppu, 0) does the frame-start work; lines 1-224 evaluate and
// draw the line's sprites into the sprite line (ppu_sprites.cpp), let the background dispatch
// (ppu_bg.cpp) fill the main (and, when colour math reads it, the sub) line, cut the line at the
// colour window, apply colour math, clipping and master brightness, and write 0x00RRGGBB pixels
// to the host's surface.
//
// Widescreen output widens all of this into the margins beside the 256 columns; with no margin
// configured every rule about margins falls away and the line is the console's own picture.
#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "snes/ppu.h"
#include "snes/ppu_internal.h"
#include "snes/ppu_legacy.h"

// AND and XOR masks per colour-window mode: always, inside, outside, never.
static const uint8_t kCwBitsMod[8] = {0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};

// ---------------------------------------------------------------------------------------------
// Tables

static void build_color_tables(Ppu* ppu, uint8_t brightness) {
  auto level = [brightness](unsigned c) -> uint8_t {
    const unsigned expanded = (c << 3) | (c >> 2);
    return static_cast<uint8_t>(((expanded * brightness * 34953u) >> 16) >> 3);
  };
  for (unsigned i = 0; i < 63; i++) ppu->full_table[i] = level(i < 32 ? i : 31);
  for (unsigned i = 0; i < 64; i++) ppu->half_table[i] = level(i >> 1);
  for (unsigned i = 0; i < 64; i++) {
    const uint32_t full = level(i < 32 ? i : 31), half = level(i >> 1);
    ppu->channel_table[0][0][i] = full << 16;
    ppu->channel_table[0][1][i] = full << 8;
    ppu->channel_table[0][2][i] = full;
    ppu->channel_table[1][0][i] = half << 16;
    ppu->channel_table[1][1][i] = half << 8;
    ppu->channel_table[1][2][i] = half;
  }
  ppu->brightness_cache = brightness;
  ppu->cgram_rgb_valid = 0;
}

static void build_mosaic_table(Ppu* ppu) {
  const int size = (ppu->regs.mosaic >> 4) + 1;
  if (size == ppu->mosaic_size_cache) return;
  ppu->mosaic_size_cache = static_cast<uint8_t>(size);
  for (int x = 0; x < 256; x++) ppu->mosaic_snap[x] = static_cast<uint8_t>(x - x % size);
}

// ---------------------------------------------------------------------------------------------
// Overlay output

void PpuWriteOverlayRenderLine(Ppu* ppu, int index, int line) {
  if (index < 0 || index > 4 || !ppu_overlay_capture_active(ppu, index, line)) return;
  const PpuOverlayCapture& c = ppu->overlayCapture[index];
  const int width = static_cast<int>(ppu->target.overlaySurface.pitch[index] / 4);
  int margin = (width - 256) / 2;
  if (margin < 0) margin = 0;
  const int x0 = c.x0 > -margin ? c.x0 : -margin;
  const int x1 = c.x1 < width - margin ? c.x1 : width - margin;
  if (x0 >= x1 || x0 < -kPpuLineOrigin || x1 > 528) return;
  uint32_t* out = ppu->target.overlaySurface.pixels[index] + (line - 1) * width;
  const uint16_t* src = ppu->capture_line[index];
  for (int x = x0; x < x1; x++) {
    const unsigned ci = src[x + kPpuLineOrigin] & 0xFF;
    if (!ci) {
      out[x + margin] = 0;
      continue;
    }
    const uint16_t color = ppu->cgram[ci];
    out[x + margin] = 0xFF000000u | ppu->full_table[color & 31] << 16 |
                      ppu->full_table[(color >> 5) & 31] << 8 | ppu->full_table[(color >> 10) & 31];
  }
}

// ---------------------------------------------------------------------------------------------
// Composition

namespace {
struct MarginRule {
  bool full;          // spans run over [-extraMax, 256 + extraMax)
  int anchor_layer;   // -1 none
  bool hud_lines;
  bool band_sprites;
};
}  // namespace

static bool any_layer_band(const Ppu* ppu, int line) {
  for (int l = 0; l < 4; l++) {
    if (ppu_band4_contains(ppu->repeatBand, l, line) || ppu_band4_contains(ppu->stretchBand, l, line))
      return true;
  }
  return false;
}

static MarginRule color_window_spans(const Ppu* ppu, int line, PpuWindows* w) {
  MarginRule rule{false, -1, false, false};
  PpuWindows_CalcWithExtra(w, ppu, 5, line, ppu->extraLeft, ppu->extraRight);
  const int e = ppu->extraMax;
  if (e == 0) return rule;
  rule.hud_lines = line < ppu->hudLines;
  rule.band_sprites = ppu->hudOamBand && (line < ppu->hudOamBand || line == 224) &&
                      (ppu->oamShiftCount || ppu->oamShift2Count);
  if (ppu->hudAlwaysVisible) {
    const auto& a = ppu->anchorBand;
    for (int l = 0; l < 4 && rule.anchor_layer < 0; l++) {
      for (int slot = 0; slot < 2; slot++) {
        if (ppu_band_contains(a.y0[slot][l], a.y1[slot][l], line) && a.x0[slot][l] != 0 &&
            a.x0[slot][l] < a.x1[slot][l]) {
          rule.anchor_layer = l;
          break;
        }
      }
    }
    if (rule.anchor_layer >= 0 || rule.hud_lines || rule.band_sprites) {
      PpuWindows_CalcWithExtra(w, ppu, 5, line, e, e);
      rule.full = true;
      return rule;
    }
    rule.hud_lines = false;
  }
  const bool widen = ppu->hudAlwaysVisible ? any_layer_band(ppu, line)
                                           : (rule.hud_lines || any_layer_band(ppu, line));
  if (w->count == 1 && widen) {
    w->edges[0] = static_cast<int16_t>(-e);
    w->edges[1] = static_cast<int16_t>(256 + e);
    rule.full = true;
  }
  return rule;
}

// What a line's colours come from besides CGRAM: extra objects for sprite entries, direct
// colour for BG1 (its palettes per screen, none in Mode 7).
namespace {
struct ColourSources {
  bool extras;
  bool direct;
  bool mode7;
};
}  // namespace

static inline uint16_t entry_color(const Ppu* ppu, const ColourSources& cs, uint16_t entry,
                                   int index, int screen) {
  const unsigned source = (entry >> 8) & 15;
  if (cs.extras && (source == 4 || source == 6) && (ppu->extra_color[index] & 0x8000))
    return ppu->extra_color[index] & 0x7FFF;
  if (cs.direct && source == 0)
    return ppu_direct_color(entry & 0xFF, cs.mode7 ? 0 : ppu->direct_palette[screen][index]);
  return ppu->cgram[entry & 0xFF];
}

static void compose_span(const Ppu* ppu, uint32_t* out, int x0, int x1, bool math, bool keep,
                         const MarginRule& rule, bool sub_used, const ColourSources& cs) {
  const PpuRegs& r = ppu->regs;
  const unsigned enables = r.cgadsub & 0x3F;
  const unsigned mask = keep ? 31 : 0;
  const uint8_t* full = ppu->full_table;
  const uint8_t* half = ppu->half_table;
  const bool filter = rule.full && ppu->extraMax != 0;
  const int inner_left = -ppu->extraLeft, inner_right = 256 + ppu->extraRight;
  const bool subtract = r.cgadsub & 0x80;
  const bool halve = r.cgadsub & 0x40;
  const uint16_t fixed = r.fixed_color;
  for (int x = x0; x < x1; x++) {
    const int index = x + kPpuLineOrigin;
    const uint16_t e = ppu->main_line[index];
    const unsigned source = (e >> 8) & 15;
    if (filter && (x < inner_left || x >= inner_right)) {
      const bool shown = (int)source == rule.anchor_layer || (rule.hud_lines && source == 2) ||
                         (rule.band_sprites && (source == 4 || source == 6));
      if (!shown) {
        out[x] = 0;
        continue;
      }
    }
    const uint16_t color = entry_color(ppu, cs, e, index, 0);
    unsigned cr = color & mask, cg = (color >> 5) & mask, cb = (color >> 10) & mask;
    if (!math || !(enables & (1u << source))) {
      out[x] = static_cast<uint32_t>(full[cr]) << 16 | full[cg] << 8 | full[cb];
      continue;
    }
    uint16_t addend = fixed;
    const uint8_t* table = halve ? half : full;
    if (sub_used) {
      const uint16_t e2 = ppu->sub_line[index];
      if (e2 & 0xFF) {
        addend = entry_color(ppu, cs, e2, index, 1);
      } else {
        table = full;  // the sub screen's backdrop is the fixed colour, never halved
      }
    }
    const unsigned ar = addend & 31, ag = (addend >> 5) & 31, ab = (addend >> 10) & 31;
    if (subtract) {
      cr = cr > ar ? cr - ar : 0;
      cg = cg > ag ? cg - ag : 0;
      cb = cb > ab ? cb - ab : 0;
    } else {
      cr += ar;
      cg += ag;
      cb += ab;
    }
    out[x] = static_cast<uint32_t>(table[cr]) << 16 | table[cg] << 8 | table[cb];
  }
}

static inline uint32_t color_lanes(uint32_t c) {
  return (c & 31) | (c & 0x3E0) << 5 | (c & 0x7C00) << 10;
}

static void refresh_cgram_lanes(Ppu* ppu) {
  if (ppu->cgram_lanes_valid) return;
  for (int i = 0; i < 256; i++) ppu->cgram_lanes[i] = color_lanes(ppu->cgram[i]);
  ppu->cgram_lanes_valid = 1;
  ppu->cgram_rgb_valid = 0;
}

static void refresh_cgram_rgb(Ppu* ppu) {
  if (ppu->cgram_rgb_valid) return;
  const uint32_t(*full)[64] = ppu->channel_table[0];
  auto make = [ppu, full](int i) {
    const uint16_t c = ppu->cgram[i];
    ppu->cgram_rgb[i] = full[0][c & 31] | full[1][(c >> 5) & 31] | full[2][(c >> 10) & 31];
    ppu->cgram_rgb_from[i] = c;
  };
  const uint8_t level = static_cast<uint8_t>(1 + ppu->brightness_cache);
  if (ppu->cgram_rgb_level != level) {
    for (int i = 0; i < 256; i++) make(i);
    ppu->cgram_rgb_level = level;
  } else {
    // A program that rewrites a few colours a line changes only those.
    for (int g = 0; g < 256; g += 8) {
#if defined(__SSE2__)
      const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ppu->cgram + g));
      const __m128i was =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(ppu->cgram_rgb_from + g));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(now, was)) == 0xFFFF) continue;
#endif
      for (int i = g; i < g + 8; i++)
        if (ppu->cgram[i] != ppu->cgram_rgb_from[i]) make(i);
    }
  }
  ppu->cgram_rgb_valid = 1;
}

// Columns without colour math: each is its colour at the current brightness, or black where
// the colour window clips it.
static void compose_span_plain(Ppu* ppu, uint32_t* out, int x0, int x1, bool keep) {
  if (x1 <= x0) return;
  if (!keep) {
    memset(out + x0, 0, (x1 - x0) * sizeof(uint32_t));
    return;
  }
  refresh_cgram_rgb(ppu);
  const uint16_t* main = ppu->main_line + kPpuLineOrigin;
  const uint32_t* rgb = ppu->cgram_rgb;
  for (int x = x0; x < x1; x++) out[x] = rgb[main[x] & 0xFF];
}

// The common span: no extra objects and no margin filter. A pixel without colour math is the
// same sum with a zero addend through the full table, so one loop serves both.
static const uint16_t kNoSubLine[kPpuLineEntries] = {};

template <bool kSubtract>
static void compose_span_fast(const Ppu* ppu, uint32_t* out, int x0, int x1, bool math, bool keep,
                              bool sub_used) {
  const PpuRegs& r = ppu->regs;
  const unsigned enables = math ? (r.cgadsub & 0x3F) : 0;
  uint8_t math_for_source[16];
  for (int i = 0; i < 16; i++) math_for_source[i] = (enables >> i) & 1;
  const bool halve = r.cgadsub & 0x40;
  typedef uint32_t ChannelTable[3][64];
  const ChannelTable* full = &ppu->channel_table[0];
  const ChannelTable* sub_table = halve ? &ppu->channel_table[1] : full;
  // The sub screen's backdrop adds the fixed colour unhalved; without a sub screen the fixed
  // colour is the addend and halving applies to it.
  const ChannelTable* fixed_table = sub_used ? full : sub_table;
  const uint16_t fixed = r.fixed_color;
  const uint16_t* main = ppu->main_line + kPpuLineOrigin;
  const uint16_t* sub = (sub_used ? ppu->sub_line : kNoSubLine) + kPpuLineOrigin;
  // Channels are worked on side by side in 10-bit lanes (r | g << 10 | b << 20): a sum of two
  // 5-bit channels never carries into the next lane.
  const uint32_t* lanes = ppu->cgram_lanes;
  const uint32_t keep_lanes = keep ? 0x3FFFFFFFu : 0;
  const uint32_t fixed_lanes = color_lanes(fixed);
  int x = x0;
#if defined(__SSE2__)
  // Eight pixels at a time: the colours are gathered one by one, the sums, halving and
  // brightness are worked out for all eight together, with the colour tables' own formulas.
  const uint16_t* cgram = ppu->cgram;
  const __m128i halve_fixed = _mm_set1_epi16((halve && !sub_used) ? -1 : 0);
  const __m128i halve_sub = _mm_set1_epi16(halve ? -1 : 0);
  const __m128i keep16 = _mm_set1_epi16(keep ? 0x7FFF : 0);
  const __m128i five = _mm_set1_epi16(31);
  const __m128i low_byte = _mm_set1_epi16(0xFF);
  const __m128i fixed16 = _mm_set1_epi16(static_cast<short>(fixed));
  const __m128i brightness = _mm_set1_epi16(static_cast<short>(r.inidisp & 15));
  const __m128i fifteenth = _mm_set1_epi16(static_cast<short>(34953));
  // The sources colour math is enabled for: a pixel takes part when its source is one of them.
  __m128i sources[6];
  int source_count = 0;
  for (int k = 0; k < 6; k++)
    if ((enables >> k) & 1) sources[source_count++] = _mm_set1_epi16(static_cast<short>(k));
  alignas(16) uint16_t main_color[8], sub_color[8];
  auto level = [&](__m128i c) {
    const __m128i expanded = _mm_or_si128(_mm_slli_epi16(c, 3), _mm_srli_epi16(c, 2));
    return _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(expanded, brightness), fifteenth), 3);
  };
  for (; x + 8 <= x1; x += 8) {
    for (int i = 0; i < 8; i++) {
      main_color[i] = cgram[main[x + i] & 0xFF];
      sub_color[i] = cgram[sub[x + i] & 0xFF];
    }
    const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(main + x));
    const __m128i sub_entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub + x));
    const __m128i source = _mm_and_si128(_mm_srli_epi16(entries, 8), _mm_set1_epi16(15));
    __m128i m = _mm_setzero_si128();
    for (int k = 0; k < source_count; k++) m = _mm_or_si128(m, _mm_cmpeq_epi16(source, sources[k]));
    const __m128i sub_backdrop =
        _mm_cmpeq_epi16(_mm_and_si128(sub_entries, low_byte), _mm_setzero_si128());
    const __m128i sc = _mm_load_si128(reinterpret_cast<const __m128i*>(sub_color));
    const __m128i mc = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(main_color)), keep16);
    const __m128i ac = _mm_and_si128(
        m, _mm_or_si128(_mm_and_si128(sub_backdrop, fixed16), _mm_andnot_si128(sub_backdrop, sc)));
    const __m128i half = _mm_and_si128(
        m, _mm_or_si128(_mm_and_si128(sub_backdrop, halve_fixed),
                        _mm_andnot_si128(sub_backdrop, halve_sub)));
    __m128i channel[3];
    for (int k = 0; k < 3; k++) {
      const __m128i a = _mm_and_si128(_mm_srli_epi16(mc, 5 * k), five);
      const __m128i b = _mm_and_si128(_mm_srli_epi16(ac, 5 * k), five);
      const __m128i v = kSubtract ? _mm_subs_epu16(a, b) : _mm_add_epi16(a, b);
      const __m128i c = _mm_or_si128(_mm_and_si128(half, _mm_srli_epi16(v, 1)),
                                     _mm_andnot_si128(half, _mm_min_epi16(v, five)));
      channel[k] = level(c);
    }
    const __m128i low = _mm_or_si128(channel[2], _mm_slli_epi16(channel[1], 8));  // B | G << 8
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(low, channel[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(low, channel[0]));
  }
#endif
  for (; x < x1; x++) {
    const uint16_t e = main[x];
    const unsigned sub_index = sub[x] & 0xFF;
    const uint32_t m = 0u - math_for_source[(e >> 8) & 15];  // all ones with colour math
    const uint32_t main_lanes = lanes[e & 0xFF] & keep_lanes;
    // Loaded unconditionally so that the choice compiles to a select, not a branch.
    const uint32_t sub_lanes = lanes[sub_index];
    const uint32_t addend = (sub_index ? sub_lanes : fixed_lanes) & m;
    const ChannelTable& table = *(m ? (sub_index ? sub_table : fixed_table) : full);
    uint32_t sum;
    if (kSubtract) {
      // A guard bit on top of each lane survives the subtraction only where it did not borrow.
      const uint32_t d = (main_lanes | 0x20080200u) - addend;
      const uint32_t guard = d & 0x20080200u;
      sum = d & (guard - (guard >> 9));
    } else {
      sum = main_lanes + addend;
    }
    out[x] = table[0][sum & 0x3F] | table[1][(sum >> 10) & 0x3F] | table[2][(sum >> 20) & 0x3F];
  }
}

// Pseudo-hires: the sub screen's front pixel (the fixed colour where only its backdrop shows)
// is blended into every column inside the margins, as the even half columns a 512-column line
// would show beside the main screen's odd ones.
static void blend_sub_screen(const Ppu* ppu, uint32_t* out, int x0, int x1,
                             const ColourSources& cs) {
  const uint8_t* full = ppu->full_table;
  const int lo = x0 > -ppu->extraLeft ? x0 : -ppu->extraLeft;
  const int hi = x1 < 256 + ppu->extraRight ? x1 : 256 + ppu->extraRight;
  for (int x = lo; x < hi; x++) {
    const int index = x + kPpuLineOrigin;
    const uint16_t e = ppu->sub_line[index];
    const uint16_t c = (e & 0xFF) ? entry_color(ppu, cs, e, index, 1) : ppu->regs.fixed_color;
    const uint32_t sub = static_cast<uint32_t>(full[c & 31]) << 16 | full[(c >> 5) & 31] << 8 |
                         full[(c >> 10) & 31];
    out[x] = ppu_blend_half(out[x], sub);
  }
}

void ppu_composeLayeredLine(Ppu* ppu, int line) {
  const PpuRegs& r = ppu->regs;
  const int width = 256 + 2 * ppu->extraMax;
  uint32_t* row = ppu->target.pixels ? ppu->target.pixels + (line - 1) * (ppu->target.pitch / 4)
                                     : nullptr;
  if (r.inidisp & 0x80) {
    if (row) memset(row, 0, width * sizeof(uint32_t));
    return;
  }
  const bool margins = ppu->extraLeft || ppu->extraRight;
  ppu_fill_line(ppu, ppu->main_line, kPpuEmptyEntry);
  PpuDrawBackgrounds(ppu, line, false);
  if (ppu->lineEnhancer && margins) ppu->lineEnhancer(ppu, line, 0, ppu->lineEnhancerUser);

  const bool sub_used = (r.cgwsel & 0x30) != 0x30 && (r.cgwsel & 2) && (r.cgadsub & 0x3F);
  const bool pseudo_hires = ppu_pseudo_hires_on(ppu);
  if (sub_used || pseudo_hires) {
    ppu_fill_line(ppu, ppu->sub_line, kPpuEmptyEntry);
    if (r.ts) {
      PpuDrawBackgrounds(ppu, line, true);
      if (ppu->lineEnhancer && margins) ppu->lineEnhancer(ppu, line, 1, ppu->lineEnhancerUser);
    }
  }

  PpuWindows w;
  const MarginRule rule = color_window_spans(ppu, line, &w);
  if (row) {
    uint32_t* out = row + ppu->extraMax;  // indexed by screen column
    const int math_mode = (r.cgwsel >> 4) & 3, clip_mode = r.cgwsel >> 6;
    const unsigned math_bits = (w.bits & kCwBitsMod[math_mode]) ^ kCwBitsMod[4 + math_mode];
    const unsigned keep_bits = (w.bits & kCwBitsMod[clip_mode]) ^ kCwBitsMod[4 + clip_mode];
    const bool any_math = (r.cgadsub & 0x3F) != 0;
    refresh_cgram_lanes(ppu);
    const ColourSources cs{ppu->extra_objects && ppu->extra_object_count > 0,
                           ppu_direct_color_on(ppu), (r.bgmode & 7) == 7};
    const bool filtered = rule.full && (ppu->extraLeft < ppu->extraMax || ppu->extraRight < ppu->extraMax);
    // A replayed palette write made while this line was shown splits its span at its column.
    int split = ppu_rasterCgramColumn(ppu, line, INT_MIN);
    for (int i = 0; i < w.count; i++) {
      const bool math = any_math && ((math_bits >> i) & 1);
      const bool keep = (keep_bits >> i) & 1;
      auto span = [&](int x0, int x1) {
        if (cs.extras || cs.direct || filtered) {
          compose_span(ppu, out, x0, x1, math, keep, rule, sub_used, cs);
        } else if (!math) {
          compose_span_plain(ppu, out, x0, x1, keep);
        } else if (r.cgadsub & 0x80) {
          compose_span_fast<true>(ppu, out, x0, x1, math, keep, sub_used);
        } else {
          compose_span_fast<false>(ppu, out, x0, x1, math, keep, sub_used);
        }
        // With the palette of these columns, like the span itself.
        if (pseudo_hires) blend_sub_screen(ppu, out, x0, x1, cs);
      };
      int x0 = w.edges[i];
      const int x1 = w.edges[i + 1];
      while (split < x1) [[unlikely]] {
        if (split > x0) {
          span(x0, split);
          x0 = split;
        }
        split = ppu_rasterCgramColumn(ppu, line, x0);
        refresh_cgram_lanes(ppu);
      }
      span(x0, x1);
    }
    // Reserved margin columns that no span reached stay black.
    const int e = ppu->extraMax;
    if (w.edges[0] > -e) memset(out - e, 0, (w.edges[0] + e) * sizeof(uint32_t));
    const int right = w.edges[w.count];
    if (right < 256 + e) memset(out + right, 0, (256 + e - right) * sizeof(uint32_t));
  }
  PpuWriteOverlayRenderLine(ppu, 4, line);
}

// ---------------------------------------------------------------------------------------------
// The line

void ppu_runLine(Ppu* ppu, int line) {
  ppu_wlog_set_line(line + 1);
  update_edge_history(ppu, line);

  if (line == 0) {
    build_mosaic_table(ppu);
    ppu->frame_parity ^= 1;
    ppu->mosaic_restart = 1;
    ppu->cgram_lanes_valid = 0;
    ppu->oam_cache_valid = 0;
    ppu->sprite_line_clean = 0;
    ppu->time_over = 0;
    ppu->range_over = 0;
    return;
  }
  if (line < 1 || line > 224) return;

  const PpuRegs& r = ppu->regs;
  const uint8_t brightness = r.inidisp & 15;
  if (brightness != ppu->brightness_cache) build_color_tables(ppu, brightness);
  // MOSAIC may change during the frame; the table follows it.
  build_mosaic_table(ppu);

  // A line that drew no sprite left the sprite line empty for the next one.
  const uint16_t clean = static_cast<uint16_t>(1 + ppu->extraMax);
  if (ppu->sprite_line_clean != clean) {
    ppu_fill_line(ppu, ppu->sprite_line, kPpuEmptyEntry);
    ppu->sprite_line_clean = clean;
  }
  if (ppu->target.overlaySurface.pixels[4]) memset(ppu->capture_line[4], 0, sizeof ppu->capture_line[4]);
  const bool extras = ppu->extra_objects && ppu->extra_object_count > 0;
  if (extras) {
    memset(ppu->extra_color, 0, sizeof ppu->extra_color);
    memset(ppu->extra_depth, 0xFF, sizeof ppu->extra_depth);
  }

  const bool forced_blank = (r.inidisp & 0x80) != 0;
  ppu->line_has_sprites = 0;
  if (!forced_blank) {
    const int rotation = (r.oamaddh & 0x80) ? (r.oamaddl >> 1) : 0;
    bool drew = draw_line_sprites(ppu, line, rotation);
    if (extras && PpuComposeExtraObjects(ppu->extra_objects, ppu->extra_object_count, line - 1,
                                         -kPpuLineOrigin, kPpuLineEntries, rotation,
                                         ppu->sprite_line, ppu->extra_color, ppu->extra_depth))
      drew = true;
    ppu->line_has_sprites = drew ? 1 : 0;
    if (drew) ppu->sprite_line_clean = 0;
  }

  if (!(ppu->renderFlags & kPpuRenderLayered)) {
    ppu_draw_whole_line_legacy(ppu, line);
  } else {
    for (int i = 0; i < 5; i++) {
      uint32_t* pixels = ppu->target.overlaySurface.pixels[i];
      const uint32_t pitch = ppu->target.overlaySurface.pitch[i];
      if (pixels && pitch) memset(reinterpret_cast<uint8_t*>(pixels) + (line - 1) * pitch, 0, pitch);
    }
    ppu_composeLayeredLine(ppu, line);
  }
  if (ppu->target.m7hdSurface.pixels) PpuDrawMode7HdLine(ppu, line);
}
