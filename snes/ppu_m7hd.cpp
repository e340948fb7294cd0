// snes/ppu_m7hd.cpp
//
// The Mode 7 HD surface: every visible line drawn again at an integer scale of 1 to 4. In BG
// mode 7, when nothing on the line needs more than the plane, the sprites and colour math (no
// mosaic, interlace, pseudo-hires, EXTBG, direct colour, forced blank or widescreen host hooks),
// the plane is resampled at sub-pixel positions with the matrix in floating point and composed
// with the normal line's sprites under the same window and colour-math rules. In every other
// case the finished normal line is enlarged by pixel repetition, so the surface always shows
// what the normal picture shows.
#include <cmath>
#include <cstring>

#include "snes/ppu.h"
#include "snes/ppu_internal.h"

namespace {

// Column flags of the HD composition.
constexpr uint8_t kMainBg1 = 1, kSubBg1 = 2, kMainObj = 4, kSubObj = 8, kInsideColourWindow = 16;

uint32_t* surface_row(const PpuM7HdSurface& hd, uint32_t row) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(hd.pixels) + row * hd.pitch);
}

// The line's rows repeat the normal picture's row, each pixel S times across and S times down.
void enlarge(const Ppu* ppu, const PpuM7HdSurface& hd, int line) {
  const uint32_t scale = hd.scale, width = hd.width;
  uint32_t* first = surface_row(hd, (line - 1) * scale);
  const uint32_t* src = ppu->target.pixels + (line - 1) * (ppu->target.pitch / 4);
  for (uint32_t x = 0; x < width; x++)
    for (uint32_t j = 0; j < scale; j++) first[x * scale + j] = src[x];
  for (uint32_t i = 1; i < scale; i++)
    memcpy(surface_row(hd, (line - 1) * scale + i), first, width * scale * sizeof(uint32_t));
}

bool hd_conditions_hold(const Ppu* ppu, int line) {
  const PpuRegs& r = ppu->regs;
  if (ppu->target.m7hdSurface.scale < 2 || (r.bgmode & 7) != 7 || (r.inidisp & 0x80)) return false;
  if (r.setini & (0x01 | 0x08 | 0x40)) return false;  // interlace, pseudo-hires, EXTBG
  if (r.cgwsel & 1) return false;                       // direct colour
  if ((r.mosaic & 1) && (r.mosaic >> 4)) return false;
  if (ppu->lineEnhancer || ppu->hudAlwaysVisible) return false;
  for (int n = 0; n < 5; n++)
    if (ppu_overlay_capture_active(ppu, n, line)) return false;
  return true;
}

void mark_spans(const PpuWindows& w, uint8_t* flags, uint8_t bit, bool hidden_spans) {
  for (int i = 0; i < w.count; i++) {
    if (((w.bits >> i) & 1) != (hidden_spans ? 1 : 0)) continue;
    for (int x = w.edges[i]; x < w.edges[i + 1]; x++) flags[x + kPpuLineOrigin] |= bit;
  }
}

void column_flags(const Ppu* ppu, int line, uint8_t* flags) {
  const PpuRegs& r = ppu->regs;
  memset(flags, 0, kPpuLineEntries);
  PpuWindows w;
  for (int screen = 0; screen < 2; screen++) {
    const uint8_t on = (screen ? r.ts : r.tm) & g_snes_ppu_dbg_layer_mask;
    const uint8_t windows = screen ? r.tsw : r.tmw;
    const int layers[2] = {0, 4};
    const uint8_t bits[2] = {screen ? kSubBg1 : kMainBg1, screen ? kSubObj : kMainObj};
    for (int k = 0; k < 2; k++) {
      const int layer = layers[k];
      if (!((on >> layer) & 1)) continue;
      if ((windows >> layer) & 1) {
        PpuWindows_CalcWithExtra(&w, ppu, layer, line, ppu->extraLeft, ppu->extraRight);
      } else {
        PpuWindows_Clear(&w, ppu, layer, line);
      }
      mark_spans(w, flags, bits[k], false);
    }
  }
  PpuWindows_CalcWithExtra(&w, ppu, 5, line, ppu->extraLeft, ppu->extraRight);
  mark_spans(w, flags, kInsideColourWindow, true);
}

inline int sign13(uint16_t v) { return static_cast<int16_t>(v << 3) >> 3; }
inline int reduce10(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

// floor(v) for |v| below 2^31.
inline int floor_to_int(double v) {
  const int t = static_cast<int>(v);
  return t > v ? t - 1 : t;
}

// The plane's entry at texel (ix, iy): 0x5000 + colour index, or the empty entry.
struct TexelReader {
  const uint16_t* vram;
  bool clip, tile0;
  bool wrap_inside(int64_t& ix, int64_t& iy) const {
    if (static_cast<uint64_t>(ix | iy) >= 1024) {
      if (clip) return false;
      ix &= 1023;
      iy &= 1023;
    }
    return true;
  }
  uint16_t entry(int64_t ix, int64_t iy) const {
    unsigned tile;
    if (!wrap_inside(ix, iy)) {
      if (!tile0) return kPpuEmptyEntry;
      tile = 0;
    } else {
      tile = vram[((iy >> 3) & 0x7F) * 128 + ((ix >> 3) & 0x7F)] & 0xFF;
    }
    const unsigned colour = vram[tile * 64 + (iy & 7) * 8 + (ix & 7)] >> 8;
    return colour ? static_cast<uint16_t>(0x5000 + colour) : kPpuEmptyEntry;
  }
};

// One composed sub-pixel: the BG1 entry against the sprite line under the window and colour
// math rules of the normal line.
struct Composer {
  const Ppu* ppu;
  bool extras;
  int clip_mode, prevent_mode;
  bool use_sub, subtract, halve;
  uint16_t fixed;

  uint16_t colour_of(uint16_t entry, int index) const {
    if (extras && ((entry >> 8) & 0xD) == 4 && (ppu->extra_color[index] & 0x8000))
      return ppu->extra_color[index] & 0x7FFF;
    return ppu->cgram[entry & 0xFF];
  }

  uint32_t pixel(uint8_t f, uint16_t sprite, uint16_t bg1, int index) const {
    const uint16_t main_bg = (f & kMainBg1) ? bg1 : kPpuEmptyEntry;
    const uint16_t sub_bg = (f & kSubBg1) ? bg1 : kPpuEmptyEntry;
    const uint16_t main = (f & kMainObj) ? (sprite > main_bg ? sprite : main_bg) : main_bg;
    const uint16_t sub = (f & kSubObj) ? (sprite > sub_bg ? sprite : sub_bg) : sub_bg;
    const bool inside = f & kInsideColourWindow;
    auto applies = [inside](int mode) {
      return mode == 3 || (mode == 1 && !inside) || (mode == 2 && inside);
    };
    const unsigned code = (main >> 8) & 15;
    const bool math = !applies(prevent_mode) && code <= 5 && ((ppu->regs.cgadsub >> code) & 1);
    const bool clipped = applies(clip_mode);
    const uint8_t* table = ppu->full_table;
    if (!math) {
      if (clipped) return 0;
      const uint16_t c = colour_of(main, index);
      return static_cast<uint32_t>(table[c & 31]) << 16 | table[(c >> 5) & 31] << 8 |
             table[(c >> 10) & 31];
    }
    const uint16_t m = clipped ? 0 : colour_of(main, index);
    uint16_t operand = fixed;
    bool half = halve;
    if (use_sub) {
      if (sub & 0xFF) operand = colour_of(sub, index);
      else half = false;  // the sub screen's backdrop: the fixed colour, whole
    }
    uint32_t out = 0;
    for (int k = 0; k < 3; k++) {
      const int a = (m >> (5 * k)) & 31, b = (operand >> (5 * k)) & 31;
      int v = subtract ? (a - b < 0 ? 0 : a - b) : a + b;
      v = half ? v >> 1 : (v > 31 ? 31 : v);
      out |= static_cast<uint32_t>(table[v]) << (8 * (2 - k));
    }
    return out;
  }
};

void draw_hd(const Ppu* ppu, const PpuM7HdSurface& hd, int line) {
  const PpuRegs& r = ppu->regs;
  uint8_t flags[kPpuLineEntries];
  column_flags(ppu, line, flags);

  const int m7x = sign13(r.m7x), m7y = sign13(r.m7y);
  const int h = reduce10(sign13(r.m7hofs) - m7x), v = reduce10(sign13(r.m7vofs) - m7y);
  const int yy = (r.m7sel & 2) ? 255 - line : line;
  const double a = r.m7a, b = r.m7b, c = r.m7c, d = r.m7d;
  double x0 = m7x + (a * h + b * (v + yy)) / 256.0;
  double y0 = m7y + (c * h + d * (v + yy)) / 256.0;
  double dxx = a / 256.0, dyx = c / 256.0, dxy = b / 256.0, dyy = d / 256.0;
  if (r.m7sel & 1) {
    x0 += 255.0 * a / 256.0;
    y0 += 255.0 * c / 256.0;
    dxx = -dxx;
    dyx = -dyx;
  }
  if (r.m7sel & 2) {
    dxy = -dxy;
    dyy = -dyy;
  }

  const TexelReader texels{ppu->vram, (r.m7sel & 0x80) != 0, (r.m7sel & 0x40) != 0};
  const Composer compose{ppu,
                         ppu->extra_objects && ppu->extra_object_count > 0,
                         r.cgwsel >> 6,
                         (r.cgwsel >> 4) & 3,
                         (r.cgwsel & 2) != 0,
                         (r.cgadsub & 0x80) != 0,
                         (r.cgadsub & 0x40) != 0,
                         r.fixed_color};
  const uint32_t scale = hd.scale;
  const int first = -static_cast<int>(ppu->extraLeft), last = 255 + ppu->extraRight;
  for (uint32_t i = 0; i < scale; i++) {
    uint32_t* row = surface_row(hd, (line - 1) * scale + i);
    memset(row, 0, hd.width * scale * sizeof(uint32_t));
    const double fi = static_cast<double>(i) / scale;
    const double rx = x0 + dxy * fi, ry = y0 + dyy * fi;  // the sub-row at column 0
    // The coordinates are linear in the column, so the sub-row's extremes are at its ends.
    const double corners[4] = {rx + dxx * first, rx + dxx * (last + 1), ry + dyx * first,
                               ry + dyx * (last + 1)};
    bool small = true;
    for (double corner : corners) small = small && std::fabs(corner) < 2147483648.0;
    int64_t cached_x = INT64_MIN, cached_y = INT64_MIN;
    uint16_t cached = kPpuEmptyEntry;
    for (int x = first; x <= last; x++) {
      const int index = x + kPpuLineOrigin;
      uint32_t* out = row + (x + ppu->extraMax) * scale;
      for (uint32_t j = 0; j < scale; j++) {
        const double u = x + static_cast<double>(j) / scale;
        const double fx = rx + dxx * u, fy = ry + dyx * u;
        int64_t ix, iy;
        if (small) {
          ix = floor_to_int(fx);
          iy = floor_to_int(fy);
        } else {
          // Far outside the map: what the texel shows depends only on its place within a
          // 1024-texel period (wrapping, or character 0's row and column), so the coordinates
          // are reduced to that period; a point off the map is kept off it one period further
          // right, which changes neither its row nor its column within a character.
          const double wx = std::floor(fx), wy = std::floor(fy);
          const bool on_map = wx >= 0 && wx < 1024 && wy >= 0 && wy < 1024;
          ix = static_cast<int64_t>(wx - 1024.0 * std::floor(wx / 1024.0));
          iy = static_cast<int64_t>(wy - 1024.0 * std::floor(wy / 1024.0));
          if (!on_map) ix += 1024;
        }
        if (ix != cached_x || iy != cached_y) {
          cached_x = ix;
          cached_y = iy;
          cached = texels.entry(ix, iy);
        }
        out[j] = compose.pixel(flags[index], ppu->sprite_line[index], cached, index);
      }
    }
  }
}

}  // namespace

void PpuDrawMode7HdLine(Ppu* ppu, int line) {
  const PpuM7HdSurface& hd = ppu->target.m7hdSurface;
  if (!hd.pixels || line < 1 || line > static_cast<int>(hd.height) || hd.scale == 0) return;
  const uint32_t width = hd.width;
  const bool usable = ppu->target.pixels && width == 256u + 2u * ppu->extraMax &&
                      ppu->target.pitch >= width * 4;
  if (!usable) {
    for (uint32_t i = 0; i < hd.scale; i++)
      memset(surface_row(hd, (line - 1) * hd.scale + i), 0, width * hd.scale * sizeof(uint32_t));
    return;
  }
  if (!hd_conditions_hold(ppu, line)) {
    enlarge(ppu, hd, line);
    return;
  }
  draw_hd(ppu, hd, line);
}
