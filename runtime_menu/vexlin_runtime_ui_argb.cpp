// runtime_menu/vexlin_runtime_ui_argb.cpp
//
// Draws the menu with three primitives (filled and blended rectangles, frames, 5 x 7 text) in
// integer arithmetic. The layout is fixed for a 224-line picture; a taller buffer scales every
// number by height / 224 so the menu keeps its proportions on doubled or tripled output. The
// rows come from the model's row queries, so this file knows nothing about paths or folders.
//
// Blending is the exact (old * (255 - a) + colour * a) / 255 per channel, done for the red and
// blue channels together in one 32-bit word; the two full-screen layers (the backdrop and the
// panel) are most of the work, and the loops that do them carry no branches. Nothing allocates.
#include "runtime_menu/vexlin_runtime_ui_argb.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/util.h"

namespace {

// ---- Font ----

// Seven rows of five columns, '#' for a set pixel; row r becomes bits 5r..5r+4 with the
// leftmost column in the row's bit 4.
constexpr uint64_t glyph(const char* rows) {
  uint64_t bits = 0;
  int row = 0, column = 0;
  for (const char* p = rows; *p; ++p) {
    if (*p == ' ') continue;
    if (*p == '#') bits |= uint64_t{1} << (5 * row + 4 - column);
    if (++column == 5) {
      column = 0;
      ++row;
    }
  }
  return bits;
}

constexpr uint64_t kFallbackGlyph = glyph(".###. #...# ...#. ..#.. ..#.. ..... ..#..");

// Characters 32 (space) to 95 (underscore). The punctuation the font leaves out carries the
// fallback glyph in its slot.
constexpr uint64_t kFont[64] = {
    glyph("..... ..... ..... ..... ..... ..... ....."),  // space
    glyph("..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#.."),  // !
    kFallbackGlyph,                                      // "
    glyph(".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#."),  // #
    kFallbackGlyph,                                      // $
    glyph("##... ##..# ...#. ..#.. .#... #..## ...##"),  // %
    kFallbackGlyph,                                      // &
    glyph("..#.. ..#.. .#... ..... ..... ..... ....."),  // '
    glyph("...#. ..#.. .#... .#... .#... ..#.. ...#."),  // (
    glyph(".#... ..#.. ...#. ...#. ...#. ..#.. .#..."),  // )
    kFallbackGlyph,                                      // *
    glyph("..... ..#.. ..#.. ##### ..#.. ..#.. ....."),  // +
    glyph("..... ..... ..... ..... .##.. ..#.. .#..."),  // ,
    glyph("..... ..... ..... ##### ..... ..... ....."),  // -
    glyph("..... ..... ..... ..... ..... .##.. .##.."),  // .
    glyph("..... ....# ...#. ..#.. .#... #.... ....."),  // /
    glyph(".###. #...# #..## #.#.# ##..# #...# .###."),  // 0
    glyph("..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###."),  // 1
    glyph(".###. #...# ....# ...#. ..#.. .#... #####"),  // 2
    glyph("##### ...#. ..#.. ...#. ....# #...# .###."),  // 3
    glyph("...#. ..##. .#.#. #..#. ##### ...#. ...#."),  // 4
    glyph("##### #.... ####. ....# ....# #...# .###."),  // 5
    glyph("..##. .#... #.... ####. #...# #...# .###."),  // 6
    glyph("##### ....# ...#. ..#.. .#... .#... .#..."),  // 7
    glyph(".###. #...# #...# .###. #...# #...# .###."),  // 8
    glyph(".###. #...# #...# .#### ....# ...#. .##.."),  // 9
    glyph("..... .##.. .##.. ..... .##.. .##.. ....."),  // :
    kFallbackGlyph,                                      // ;
    glyph("...#. ..#.. .#... #.... .#... ..#.. ...#."),  // <
    glyph("..... ..... ##### ..... ##### ..... ....."),  // =
    glyph(".#... ..#.. ...#. ....# ...#. ..#.. .#..."),  // >
    glyph(".###. #...# ....# ...#. ..#.. ..... ..#.."),  // ?
    kFallbackGlyph,                                      // @
    glyph(".###. #...# #...# ##### #...# #...# #...#"),  // A
    glyph("####. #...# #...# ####. #...# #...# ####."),  // B
    glyph(".###. #...# #.... #.... #.... #...# .###."),  // C
    glyph("###.. #..#. #...# #...# #...# #..#. ###.."),  // D
    glyph("##### #.... #.... ####. #.... #.... #####"),  // E
    glyph("##### #.... #.... ####. #.... #.... #...."),  // F
    glyph(".###. #...# #.... #.### #...# #...# .####"),  // G
    glyph("#...# #...# #...# ##### #...# #...# #...#"),  // H
    glyph(".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###."),  // I
    glyph("..### ...#. ...#. ...#. ...#. #..#. .##.."),  // J
    glyph("#...# #..#. #.#.. ##... #.#.. #..#. #...#"),  // K
    glyph("#.... #.... #.... #.... #.... #.... #####"),  // L
    glyph("#...# ##.## #.#.# #.#.# #...# #...# #...#"),  // M
    glyph("#...# #...# ##..# #.#.# #..## #...# #...#"),  // N
    glyph(".###. #...# #...# #...# #...# #...# .###."),  // O
    glyph("####. #...# #...# ####. #.... #.... #...."),  // P
    glyph(".###. #...# #...# #...# #.#.# #..#. .##.#"),  // Q
    glyph("####. #...# #...# ####. #.#.. #..#. #...#"),  // R
    glyph(".#### #.... #.... .###. ....# ....# ####."),  // S
    glyph("##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."),  // T
    glyph("#...# #...# #...# #...# #...# #...# .###."),  // U
    glyph("#...# #...# #...# #...# #...# .#.#. ..#.."),  // V
    glyph("#...# #...# #...# #.#.# #.#.# #.#.# .#.#."),  // W
    glyph("#...# #...# .#.#. ..#.. .#.#. #...# #...#"),  // X
    glyph("#...# #...# .#.#. ..#.. ..#.. ..#.. ..#.."),  // Y
    glyph("##### ....# ...#. ..#.. .#... #.... #####"),  // Z
    glyph(".###. .#... .#... .#... .#... .#... .###."),  // [
    kFallbackGlyph,                                      // backslash
    glyph(".###. ...#. ...#. ...#. ...#. ...#. .###."),  // ]
    kFallbackGlyph,                                      // ^
    glyph("..... ..... ..... ..... ..... ..... #####"),  // _
};

uint64_t glyph_for(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  return c >= 32 && c <= 95 ? kFont[c - 32] : kFallbackGlyph;
}

// ---- Palette ----

struct Palette {
  uint32_t panel, muted, accent, line, bright, selection;
};

struct PaletteRow {
  const char* prefix;
  Palette colours;
};

// First match wins, so the longer names come before the prefixes they share.
const PaletteRow kPalettes[] = {
    {"PS", {0x121725, 0x7D89A2, 0x2D7CFF, 0x283147, 0xE8EBF5, 0x202C45}},
    {"GBA", {0x17152A, 0x8582A4, 0x766CF0, 0x342F52, 0xEBEAF4, 0x292545}},
    {"GBC", {0x1A121D, 0x97899E, 0x9A5CFF, 0x3B2943, 0xEEEAF0, 0x2D1F34}},
    {"GB", {0x141A0F, 0x8A9279, 0x9A5CFF, 0x2D381F, 0xE9ECDF, 0x232C18}},
    {"GE", {0x111725, 0x7E8AA3, 0x16A1E6, 0x25344B, 0xE9ECF5, 0x1F2C43}},
    {"NDS", {0x13151A, 0x8E97A2, 0x5392EC, 0x343B44, 0xEBEFF4, 0x212A30}},
    {"N64", {0x181A1D, 0x898E97, 0x3473DF, 0x34363B, 0xECEDF0, 0x2C2E34}},
    {"NES", {0x181B1E, 0x898E95, 0xE43127, 0x33373C, 0xEBEBED, 0x2C2F36}},
};
const Palette kDefaultPalette = {0x131A28, 0x8690A8, 0x9A5CFF, 0x2B3550, 0xEBEDF6, 0x242F46};

const Palette& palette_for(const char* system) {
  if (system)
    for (const PaletteRow& row : kPalettes)
      if (StringStartsWithNoCase(system, row.prefix)) return row.colours;
  return kDefaultPalette;
}

// ---- Canvas and primitives ----

struct Canvas {
  uint8_t* base;
  size_t stride;
  int width;
  int height;
  int s;  // layout scale
};

inline uint32_t* canvas_row(const Canvas& c, int y) {
  return reinterpret_cast<uint32_t*>(c.base + static_cast<size_t>(y) * c.stride);
}

// Clips a rectangle to the canvas; false when nothing is left.
bool clip(const Canvas& c, int* x, int* y, int* w, int* h) {
  long x0 = *x, y0 = *y, x1 = x0 + *w, y1 = y0 + *h;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > c.width) x1 = c.width;
  if (y1 > c.height) y1 = c.height;
  if (x1 <= x0 || y1 <= y0) return false;
  *x = static_cast<int>(x0);
  *y = static_cast<int>(y0);
  *w = static_cast<int>(x1 - x0);
  *h = static_cast<int>(y1 - y0);
  return true;
}

void fill_opaque_span(uint32_t* p, int n, uint32_t pixel) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    p[i] = pixel;
    p[i + 1] = pixel;
    p[i + 2] = pixel;
    p[i + 3] = pixel;
  }
  for (; i < n; ++i) p[i] = pixel;
}

// x / 255 rounded down, for x up to 255 * 255, in each 16-bit half of the word at once.
inline uint32_t div255_pairs(uint32_t x) {
  return ((x + 0x00010001u + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

void blend_span(uint32_t* p, int n, uint32_t colour, int alpha) {
  const uint32_t a = static_cast<uint32_t>(alpha), ia = 255u - a;
  const uint32_t rb_add = (colour & 0x00FF00FFu) * a;
  const uint32_t g_add = ((colour >> 8) & 0xFFu) * a;
  int i = 0;
#if defined(__SSE2__)
  // Four pixels at a time in 16-bit lanes: the same sums, the same truncating division.
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi16(static_cast<short>(ia));
  const short r_add = static_cast<short>(((colour >> 16) & 0xFFu) * a);
  const short b_add = static_cast<short>((colour & 0xFFu) * a);
  const short g_lane = static_cast<short>(g_add);
  // Lanes from the top: alpha, red, green, blue of the second pixel, then of the first.
  const __m128i add = _mm_set_epi16(0, r_add, g_lane, b_add, 0, r_add, g_lane, b_add);
  const __m128i one = _mm_set1_epi16(1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), keep), add);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), keep), add);
    lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, one), _mm_srli_epi16(lo, 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, one), _mm_srli_epi16(hi, 8)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                     _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
  }
#endif
  for (; i < n; ++i) {
    uint32_t old = p[i];
    uint32_t rb = div255_pairs((old & 0x00FF00FFu) * ia + rb_add);
    uint32_t g = ((old >> 8) & 0xFFu) * ia + g_add;
    g = (g + 1u + (g >> 8)) >> 8;
    p[i] = 0xFF000000u | rb | (g << 8);
  }
}

// A filled rectangle; alpha 255 writes the colour, anything less blends it over what is there.
void rect(const Canvas& c, int x, int y, int w, int h, uint32_t colour, int alpha) {
  if (!clip(c, &x, &y, &w, &h)) return;
  if (alpha < 0) alpha = 0;
  for (int row = y; row < y + h; ++row) {
    uint32_t* p = canvas_row(c, row) + x;
    if (alpha >= 255)
      fill_opaque_span(p, w, 0xFF000000u | colour);
    else
      blend_span(p, w, colour, alpha);
  }
}

// A border `t` thick inside the rectangle.
void outline(const Canvas& c, int x, int y, int w, int h, int t, uint32_t colour) {
  if (w <= 0 || h <= 0) return;
  rect(c, x, y, w, t, colour, 255);
  rect(c, x, y + h - t, w, t, colour, 255);
  rect(c, x, y + t, t, h - 2 * t, colour, 255);
  rect(c, x + w - t, y + t, t, h - 2 * t, colour, 255);
}

int text_width(const Canvas& c, const char* text, size_t len) {
  int glyphs = 0;
  for (size_t i = 0; i < len; ++i)
    if (static_cast<unsigned char>(text[i]) < 128) ++glyphs;
  return glyphs * 6 * c.s;
}

int text_width(const Canvas& c, const char* text) { return text_width(c, text, strlen(text)); }

void draw_glyph(const Canvas& c, int x, int y, uint64_t bits, uint32_t colour) {
  const int s = c.s;
  for (int row = 0; row < 7; ++row) {
    unsigned line = static_cast<unsigned>(bits >> (5 * row)) & 31u;
    for (int column = 0; line; ++column) {
      if (line & (16u >> column)) {
        rect(c, x + column * s, y + row * s, s, s, colour, 255);
        line &= ~(16u >> column);
      }
    }
  }
}

// Text from (x, y); stops before a glyph that would pass `limit`. Bytes of 128 and above (the
// parts of a UTF-8 sequence) are left out without taking room.
void draw_text(const Canvas& c, int x, int y, const char* text, size_t len, uint32_t colour,
               int limit) {
  for (size_t i = 0; i < len; ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch >= 128) continue;
    if (x + 5 * c.s > limit) return;
    if (ch != ' ') draw_glyph(c, x, y, glyph_for(ch), colour);
    x += 6 * c.s;
  }
}

void draw_text(const Canvas& c, int x, int y, const char* text, uint32_t colour, int limit) {
  draw_text(c, x, y, text, strlen(text), colour, limit);
}

float unit(float v) {
  if (!(v > 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

// ---- Toast ----

void render_toast_argb(const Canvas& c, const VexlinRuntimeUi* ui, const Palette& pal) {
  struct Line {
    const char* text;
    size_t len;
  };
  Line lines[8];
  int count = 0;
  size_t title_len = strnlen(ui->toast_title, sizeof ui->toast_title - 1);
  if (title_len) lines[count++] = {ui->toast_title, title_len};
  const char* p = ui->toast_text;
  const char* end = p + strnlen(ui->toast_text, 319);
  while (p < end && count < 8) {
    const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!nl) {
      lines[count++] = {p, static_cast<size_t>(end - p)};
      break;
    }
    lines[count++] = {p, static_cast<size_t>(nl - p)};
    p = nl + 1;
  }
  if (count == 0) return;

  const int s = c.s;
  int longest = 0;
  for (int i = 0; i < count; ++i) {
    int w = text_width(c, lines[i].text, lines[i].len);
    if (w > longest) longest = w;
  }
  int w = longest + 8 * s;
  if (w > c.width - 2 * s) w = c.width - 2 * s;
  const int h = 9 * s * count + 6 * s;
  const int x = (c.width - w) / 2, y = 4 * s;
  rect(c, x, y, w, h, pal.panel, static_cast<int>(230.0f * unit(ui->backdrop_opacity)));
  outline(c, x, y, w, h, s / 2 > 0 ? s / 2 : 1, pal.accent);
  const int limit = x + w - 4 * s;
  for (int i = 0; i < count; ++i) {
    uint32_t colour = (i == 0 && title_len) ? pal.accent : pal.bright;
    int line_y = i == 0 ? 8 * s : 17 * s + (i - 1) * 9 * s;
    draw_text(c, x + 4 * s, line_y, lines[i].text, lines[i].len, colour, limit);
  }
}

// ---- Menu ----

const char kHintRows[] = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
const char kHintFolder[] = "ENTER OPEN  ESC BACK";

void render_menu(const Canvas& c, VexlinRuntimeUi* ui, const Palette& pal) {
  const int s = c.s;
  // The backdrop's strength is 130 of 255 at the model's initial dim.
  int dim_alpha = static_cast<int>(130.0 * static_cast<double>(unit(ui->backdrop_dim)) / 0.5882353);
  if (dim_alpha > 255) dim_alpha = 255;
  rect(c, 0, 0, c.width, c.height, 0x000000, dim_alpha);

  int pw = 244 * s;
  if (pw > c.width - 12 * s) pw = c.width - 12 * s;
  const int x0 = (c.width - pw) / 2;
  const int panel_h = c.height - 12 * s;
  rect(c, x0, 6 * s, pw, panel_h, pal.panel, static_cast<int>(238.0f * unit(ui->backdrop_opacity)));
  outline(c, x0, 6 * s, pw, panel_h, s, pal.accent);
  const int L = x0 + 8 * s, R = x0 + pw - 8 * s;

  const char* title = ui->desc.title ? ui->desc.title : "Settings";
  draw_text(c, L, 14 * s, title, pal.accent, R);
  char page[256];
  const char* second = ui->desc.subtitle ? ui->desc.subtitle : "";
  if (ui->in_section && ui->folder[0]) {
    vexlin_runtime_ui_page_title(ui, page, sizeof page);
    second = page;
  }
  int shift = 0;
  if (second[0]) {
    const int second_w = text_width(c, second);
    if (pw - 16 * s < text_width(c, title) + second_w + 4 * s) shift = 10 * s;
    const int x = R - second_w > L ? R - second_w : L;
    draw_text(c, x, 14 * s + shift, second, pal.muted, R);
  }
  rect(c, L, 30 * s + shift, pw - 16 * s, s, pal.line, 255);

  const size_t count = vexlin_runtime_ui_view_row_count(ui);
  const size_t selected = vexlin_runtime_ui_view_selected_row(ui);
  const int first_y = 38 * s + shift;
  const int footer_y = c.height - 34 * s;
  int visible = (footer_y - first_y) / (15 * s);
  if (visible < 1) visible = 1;
  const size_t first = selected < static_cast<size_t>(visible) ? 0 : selected - visible + 1;
  VexlinRuntimeUiRow row;
  for (int k = 0; k < visible; ++k) {
    const size_t index = first + static_cast<size_t>(k);
    if (index >= count || !vexlin_runtime_ui_view_row(ui, index, &row)) break;
    const int y = first_y + k * 15 * s;
    const bool is_selected = index == selected;
    if (is_selected) rect(c, x0 + 4 * s, y - 3 * s, pw - 8 * s, 15 * s, pal.selection, 255);
    if (!row.item) {
      draw_text(c, L, y, row.row_label, is_selected ? pal.bright : pal.muted, R);
      draw_text(c, R - 5 * s, y, ">", is_selected ? pal.accent : pal.muted, R);
      continue;
    }
    const bool lit = is_selected && row.row_enabled;
    const int value_w = text_width(c, row.row_value);
    const int value_x = R - value_w > L ? R - value_w : L;
    draw_text(c, value_x, y, row.row_value, lit ? pal.accent : pal.muted, R);
    draw_text(c, L, y, row.row_label, lit ? pal.bright : pal.muted, value_x - 8 * s);
  }

  rect(c, L, footer_y - 4 * s, pw - 16 * s, s, pal.line, 255);
  const char* hint = kHintRows;
  if (ui->in_section && selected < count && vexlin_runtime_ui_view_row(ui, selected, &row)) {
    if (row.item && row.item->help && row.item->help[0])
      hint = row.item->help;
    else if (!row.item)
      hint = kHintFolder;
  }
  draw_text(c, L, footer_y + 3 * s, hint, pal.muted, R);

  if (ui->status_timer > 0) {
    size_t len = strnlen(ui->status, sizeof ui->status - 1);
    const int w = text_width(c, ui->status, len);
    draw_text(c, R - w > L ? R - w : L, c.height - 18 * s, ui->status, len, pal.accent, R);
    --ui->status_timer;
  }
}

}  // namespace

void vexlin_runtime_ui_render_argb8888(VexlinRuntimeUi* ui, uint32_t* pixels, int width,
                                       int height, int stride) {
  if (!ui || !pixels || width <= 0 || height <= 0) return;
  if (static_cast<long long>(stride) < 4LL * width) return;
  Canvas c = {reinterpret_cast<uint8_t*>(pixels), static_cast<size_t>(stride), width, height,
              height / 224 > 1 ? height / 224 : 1};
  const Palette& pal = palette_for(ui->desc.system);
  if (ui->open) render_menu(c, ui, pal);
  if (vexlin_runtime_ui_toast_visible(ui)) render_toast_argb(c, ui, pal);
}
