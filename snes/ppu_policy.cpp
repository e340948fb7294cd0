// snes/ppu_policy.cpp
//
// Widescreen layer policies for BG modes 0 and 1: how a layer fills the side margins. A layer
// either reaches into them natively (its plain renderer draws the margins from the tilemap, as
// far as its window spans let it), or it is drawn into a scratch line over the 256 columns (or
// over the full width, for the elastic and world-mirror rules) whose picture is then spread into
// the margins by one rule: mirror, repeat, stretch, world mirror or elastic. Layers without a
// policy take the direct way, so the policies cost nothing where none is set.
//
// The margin gap lives here too: the plain renderers ask it to shift what the margins show, so
// that world columns can be skipped between the screen and a margin.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "snes/ppu.h"
#include "snes/ppu_internal.h"

namespace {

// Which of the five rules merges a layer's scratch line, if any.
enum class Policy { kDirect, kPadded, kElastic, kWorldMirror };

struct Choice {
  Policy policy;
  int slot;  // the elastic or world-mirror slot
};

Choice choose_policy(const Ppu* ppu, int layer, int y, bool bg3_of_2bpp) {
  const uint8_t bit = static_cast<uint8_t>(1u << layer);
  const bool margins = ppu->extraLeft || ppu->extraRight;
  const bool repeat_band = ppu_band4_contains(ppu->repeatBand, layer, y);
  const bool stretch_band = ppu_band4_contains(ppu->stretchBand, layer, y);
  const bool flat = ((ppu->mirrorMask | ppu->repeatMask) & bit) || repeat_band || stretch_band;
  const bool eligible = margins && (ppu->wsLayerMask == 0 || (ppu->wsLayerMask & bit)) &&
                        !((ppu->clampMask | ppu->mirrorMask | ppu->repeatMask) & bit) &&
                        !ppu_band4_contains(ppu->clampBand, layer, y);
  if (!eligible) return {flat ? Policy::kPadded : Policy::kDirect, 0};
  if (stretch_band || repeat_band) return {Policy::kPadded, 0};
  // BG3 takes the elastic and world-mirror rules only from its widen line on.
  if (bg3_of_2bpp && !(ppu->bg3WidenLine && y >= ppu->bg3WidenLine)) return {Policy::kDirect, 0};
  const auto& e = ppu->elasticBand;
  for (int slot = 0; slot < 6; slot++) {
    if (e.count[slot][layer] && ppu_band_contains(e.y0[slot][layer], e.y1[slot][layer], y))
      return {Policy::kElastic, slot};
  }
  const auto& w = ppu->worldMirrorBand;
  for (int slot = 0; slot < 2; slot++) {
    if (ppu_band_contains(w.y0[slot][layer], w.y1[slot][layer], y) &&
        w.worldX0[slot][layer] < w.worldX1[slot][layer])
      return {Policy::kWorldMirror, slot};
  }
  return {Policy::kDirect, 0};
}

// Written without a branch: the merged entries are as good as random, so a branch on the
// comparison would be mispredicted half the time.
inline void merge_entry(uint16_t* dst, int x, const uint16_t* scratch, int source) {
  const uint16_t v = scratch[source + kPpuLineOrigin];
  uint16_t& d = dst[x + kPpuLineOrigin];
  d = v > d ? v : d;
}

// Columns [x, x + n) take scratch columns [source, source + n).
void merge_run(uint16_t* dst, int x, const uint16_t* scratch, int source, int n) {
  uint16_t* d = dst + x + kPpuLineOrigin;
  const uint16_t* v = scratch + source + kPpuLineOrigin;
  int k = 0;
#if defined(__SSE2__)
  // Unsigned maximum through the signed one, both sides offset by 0x8000.
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
  for (; k + 8 <= n; k += 8) {
    const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k)), bias);
    const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k)), bias);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), _mm_xor_si128(_mm_max_epi16(a, b), bias));
  }
#endif
  for (; k < n; k++) d[k] = v[k] > d[k] ? v[k] : d[k];
}

// Columns [x, x + n) take scratch columns source, source - 1, ... (a reflection).
void merge_run_reversed(uint16_t* dst, int x, const uint16_t* scratch, int source, int n) {
  uint16_t* d = dst + x + kPpuLineOrigin;
  const uint16_t* v = scratch + source + kPpuLineOrigin;
  int k = 0;
#if defined(__SSE2__)
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
  for (; k + 8 <= n; k += 8) {
    // The eight scratch entries v[-k-7 .. -k], turned around.
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v - k - 7));
    b = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(b, 0x1B), 0x1B), 0x4E);
    const __m128i a =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k)), bias);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k),
                     _mm_xor_si128(_mm_max_epi16(a, _mm_xor_si128(b, bias)), bias));
  }
#endif
  for (; k < n; k++) d[k] = v[-k] > d[k] ? v[-k] : d[k];
}

// Steps floor((start + k * step) / divisor) for k = 0, 1, ... with one division in all.
struct QuotientStepper {
  int quotient, remainder, step_quotient, step_remainder, divisor;
  QuotientStepper(int64_t start, int step, int divisor_)
      : quotient(static_cast<int>(start / divisor_)),
        remainder(static_cast<int>(start % divisor_)),
        step_quotient(step / divisor_),
        step_remainder(step % divisor_),
        divisor(divisor_) {}
  void next() {
    remainder += step_remainder;
    const int carry = remainder >= divisor ? 1 : 0;
    remainder -= carry * divisor;
    quotient += step_quotient + carry;
  }
};

// Division by a constant as a multiplication: exact for n * divisor below 2^40, so each
// column's source can be worked out on its own instead of from the one before it.
struct Divider {
  uint64_t multiplier;
  explicit Divider(uint32_t divisor) : multiplier((uint64_t{1} << 40) / divisor + 1) {}
  uint32_t divide(uint32_t n) const { return static_cast<uint32_t>((n * multiplier) >> 40); }
};

// The whole 256-column picture resampled over the full wide row.
void merge_stretched(const Ppu* ppu, uint16_t* dst, const uint16_t* scratch) {
  const int w = ppu->extraMax < kPpuMaxExtra ? ppu->extraMax : kPpuMaxExtra;
  const int span = 2 * w + 256;
  const Divider by_span(static_cast<uint32_t>(span));  // k * 256 / span, k * 256 below 2^18
  for (int k = 0; k < span; k++) {
    const uint32_t source = by_span.divide(static_cast<uint32_t>(k) * 256);
    merge_entry(dst, k - w, scratch, source > 255 ? 255 : static_cast<int>(source));
  }
}

// Draws the layer with its plain renderer: 16x16 tiles, mosaic or 8x8 tiles at 2 or 4 bits.
void draw_plain(Ppu* ppu, uint16_t* dst, int y, int screen, int layer, int bpp, uint16_t hi,
                uint16_t lo, bool mosaic) {
  if ((ppu->regs.bgmode >> (4 + layer)) & 1) {
    PpuDrawBackgroundBig(ppu, dst, y, screen, layer, bpp, hi, lo, mosaic);
  } else if (bpp == 4) {
    if (mosaic) PpuDrawBackground_4bpp_mosaic(ppu, dst, y, screen, layer, hi, lo);
    else PpuDrawBackground_4bpp(ppu, dst, y, screen, layer, hi, lo);
  } else {
    if (mosaic) PpuDrawBackground_2bpp_mosaic(ppu, dst, y, screen, layer, hi, lo);
    else PpuDrawBackground_2bpp(ppu, dst, y, screen, layer, hi, lo);
  }
}

void draw_with_policy(Ppu* ppu, uint16_t* dst, int y, int screen, int layer, int bpp,
                      uint16_t hi, uint16_t lo, bool mosaic) {
  // A layer this screen does not show draws nothing, and merging its empty scratch line would
  // change nothing either.
  const uint8_t enables = screen ? ppu->regs.ts : ppu->regs.tm;
  if (!((enables & g_snes_ppu_dbg_layer_mask) >> layer & 1)) return;
  const Choice choice = choose_policy(ppu, layer, y, bpp == 2 && layer == 2);
  if (choice.policy == Policy::kDirect) {
    draw_plain(ppu, dst, y, screen, layer, bpp, hi, lo, mosaic);
    return;
  }
  uint16_t scratch[kPpuLineEntries];
  ppu_fill_line(ppu, scratch, kPpuEmptyEntry);
  draw_plain(ppu, scratch, y, screen, layer, bpp, hi, lo, mosaic);
  switch (choice.policy) {
    case Policy::kPadded: {
      if (ppu_band4_contains(ppu->stretchBand, layer, y)) {
        merge_stretched(ppu, dst, scratch);
        break;
      }
      const bool full_width = ppu_band4_contains(ppu->repeatBand, layer, y);
      const bool repeat = full_width || ((ppu->repeatMask >> layer) & 1);
      PpuMergePaddedBackground(ppu, dst, scratch, repeat, full_width);
      break;
    }
    case Policy::kElastic:
      PpuMergeElasticBackground(ppu, dst, scratch, ppu->elasticBand.segments[choice.slot][layer],
                                ppu->elasticBand.count[choice.slot][layer]);
      break;
    case Policy::kWorldMirror:
      PpuMergeWorldMirroredBackground(ppu, dst, scratch,
                                      ppu->worldMirrorBand.worldX0[choice.slot][layer],
                                      ppu->worldMirrorBand.worldX1[choice.slot][layer],
                                      ppu->regs.bghofs[layer]);
      break;
    case Policy::kDirect:
      break;
  }
}

}  // namespace

void PpuDrawBackground_4bpp_policy(Ppu* ppu, uint16_t* dst, int y, int screen, int layer,
                                   uint16_t hi, uint16_t lo, bool mosaic) {
  draw_with_policy(ppu, dst, y, screen, layer, 4, hi, lo, mosaic);
}

void PpuDrawBackground_2bpp_policy(Ppu* ppu, uint16_t* dst, int y, int screen, int layer,
                                   uint16_t hi, uint16_t lo, bool mosaic) {
  draw_with_policy(ppu, dst, y, screen, layer, 2, hi, lo, mosaic);
}

void PpuMergePaddedBackground(const Ppu* ppu, uint16_t* dst, const uint16_t* scratch, bool repeat,
                              bool full_width) {
  int left = full_width ? ppu->extraMax : ppu->extraLeft;
  int right = full_width ? ppu->extraMax : ppu->extraRight;
  if (left > kPpuMaxExtra) left = kPpuMaxExtra;
  if (right > kPpuMaxExtra) right = kPpuMaxExtra;
  merge_run(dst, 0, scratch, 0, 256);
  if (repeat) {
    // The opposite screen edge continues into each margin: column -j shows 256 - j and column
    // 256 + k shows k.
    merge_run(dst, -left, scratch, 256 - left, left);
    merge_run(dst, 256, scratch, 0, right);
  } else {
    // Reflected at the screen edges, the edge columns themselves not repeated: column -j shows
    // j (so columns -left..-1 show left..1) and column 256 + k shows 254 - k.
    merge_run_reversed(dst, -left, scratch, left, left);
    merge_run_reversed(dst, 256, scratch, 254, right);
  }
}

void PpuMergeWorldMirroredBackground(const Ppu* ppu, uint16_t* dst, const uint16_t* scratch,
                                     int world_x0, int world_x1, int hofs) {
  const int lo = -static_cast<int>(ppu->extraLeft), hi = 256 + ppu->extraRight;
  const int a = world_x0 - hofs, b = world_x1 - hofs;
  auto visible = [&](int x) { return x >= lo && x < hi; };
  for (int x = lo; x < hi; x++) {
    int source;
    if (x < a) {
      source = 2 * a - 1 - x;  // reflected at the interval's left edge
      if (source >= b) continue;
    } else if (x >= b) {
      source = 2 * b - 1 - x;  // reflected at its right edge
      if (source < a) continue;
    } else {
      source = x;
    }
    if (visible(source)) merge_entry(dst, x, scratch, source);
  }
}

void PpuMergeElasticBackground(const Ppu* ppu, uint16_t* dst, const uint16_t* scratch,
                               const PpuElasticSegment* segments, int count) {
  const int lo_limit = -static_cast<int>(ppu->extraLeft), hi_limit = 256 + ppu->extraRight;
  for (int n = 0; n < count; n++) {
    const PpuElasticSegment& s = segments[n];
    if (s.srcX1 <= s.srcX0 || s.dstX1 <= s.dstX0) continue;
    const int lo = s.dstX0 > lo_limit ? s.dstX0 : lo_limit;
    const int hi = s.dstX1 < hi_limit ? s.dstX1 : hi_limit;
    if (lo >= hi) continue;
    const int sw = s.srcX1 - s.srcX0, dw = s.dstX1 - s.dstX0;
    if (sw == dw) {
      merge_run(dst, lo, scratch, s.srcX0 + (lo - s.dstX0), hi - lo);
      continue;
    }
    // Sampled at pixel centres: source = srcX0 + floor((2 (x - dstX0) + 1) sw / (2 dw)), which
    // stays inside [srcX0, srcX1) for every column of the segment.
    uint16_t* d = dst + kPpuLineOrigin;
    const uint16_t* v = scratch + kPpuLineOrigin + s.srcX0;
    const bool inside = s.srcX0 >= 0 && s.srcX1 <= 256;
    const int64_t first = (2 * static_cast<int64_t>(lo - s.dstX0) + 1) * sw;
    const int64_t last = (2 * static_cast<int64_t>(hi - 1 - s.dstX0) + 1) * sw;
    if (inside && last * 2 * dw < (int64_t{1} << 40)) {
      const Divider by(static_cast<uint32_t>(2 * dw));
      uint32_t n = static_cast<uint32_t>(first);
      int x = lo;
#if defined(__SSE2__)
      // The sources of eight columns gathered, then one comparison for all eight.
      const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
      alignas(16) uint16_t gathered[8];
      for (; x + 8 <= hi; x += 8) {
        for (int k = 0; k < 8; k++, n += 2 * sw) gathered[k] = v[by.divide(n)];
        const __m128i a =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x)), bias);
        const __m128i b =
            _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(gathered)), bias);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                         _mm_xor_si128(_mm_max_epi16(a, b), bias));
      }
#endif
      for (; x < hi; x++, n += 2 * sw) {
        const uint16_t e = v[by.divide(n)];
        d[x] = e > d[x] ? e : d[x];
      }
      continue;
    }
    QuotientStepper q(first, 2 * sw, 2 * dw);
    for (int x = lo; x < hi; x++, q.next()) {
      if (!inside && static_cast<unsigned>(s.srcX0 + q.quotient) > 255) continue;
      const uint16_t e = v[q.quotient];
      d[x] = e > d[x] ? e : d[x];
    }
  }
}

PpuWindows* PpuWindowsSplit(PpuWindows* spans, int16_t* offsets, int x) {
  // Eight edges hold seven spans: a full list has no room for another edge, and writing one
  // would land on the count and the hidden bits.
  if (spans->count >= 7) return spans;
  for (int i = 0; i < spans->count; i++) {
    if (!(spans->edges[i] < x && x < spans->edges[i + 1])) continue;
    for (int k = spans->count; k > i; k--) spans->edges[k + 1] = spans->edges[k];
    for (int k = spans->count - 1; k > i; k--) offsets[k + 1] = offsets[k];
    spans->edges[i + 1] = static_cast<int16_t>(x);
    offsets[i + 1] = offsets[i];
    const unsigned low = spans->bits & ((1u << (i + 1)) - 1);
    const unsigned high = spans->bits & ~((1u << (i + 1)) - 1);
    const unsigned copy = (spans->bits >> i) & 1;
    spans->bits = static_cast<uint8_t>(low | (copy << (i + 1)) | (high << 1));
    spans->count++;
    break;
  }
  return spans;
}

void PpuApplyMarginGap(Ppu* ppu, int layer, PpuWindows* spans, int16_t* offsets) {
  const int gap_left = ppu->gapLeft[layer], gap_right = ppu->gapRight[layer];
  if (!(gap_left || gap_right) || !(ppu->extraLeft || ppu->extraRight)) return;
  PpuWindowsSplit(spans, offsets, 0);
  PpuWindowsSplit(spans, offsets, 256);
  for (int i = 0; i < spans->count; i++) {
    if (spans->edges[i + 1] <= 0) offsets[i] = static_cast<int16_t>(offsets[i] - gap_left);
    if (spans->edges[i] >= 256) offsets[i] = static_cast<int16_t>(offsets[i] + gap_right);
  }
}
