// launcher/launcher_emoji.cpp
//
// The emoji cluster scanner, the render dispatch, the back-end probe and the FreeType renderer.
//
// The scanner works on this module's own code-point tables, not on Unicode's emoji properties:
// what counts as an emoji here is what the views should turn into a sprite, and text-style
// symbols become emoji only with U+FE0F after them. Malformed UTF-8 is skipped a byte at a time.
//
// The renderer opens the colour font once (FreeType for the colour bitmaps, HarfBuzz to turn a
// cluster such as a skin-toned hand or a family into the font's single ligature glyph), draws the
// shaped glyphs at the font's bitmap strike into a premultiplied canvas, and box-filters that
// canvas down to the requested height. The font and the probe result live for the process.
#include "launcher/launcher_emoji.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_emoji_flags.h"

// Turns UTF-8 text into emoji bitmaps in two independent steps. vexlin_emoji_scan yields byte
// ranges without touching a font, and vexlin_emoji_render takes such a range, trying the flag
// sheet first and the FreeType path second. The open face, its path and the probe result are
// shared state filled lazily on first use, so callers need no init call. A failed open is
// remembered just like a successful one, and vexlin_emoji_set_font_path_for_tests is what clears
// both. A successful FreeType render hands the caller heap pixels to release with
// vexlin_emoji_free.
const char* const kVexlinEmojiFontPath = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

namespace {

// ---- Code-point classes ----

struct Range {
  // Both ends are inclusive, so a single code point is written with lo equal to hi.
  uint32_t lo, hi;
};

// Code points that are emoji on their own. scan_element tests this table before kTextSymbols, so
// an entry present in both would stop needing U+FE0F. The block 1F300 to 1F64F also covers the
// skin-tone modifiers, which is how a lone swatch counts as an emoji.
const Range kEmojiBases[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

const Range kTextSymbols[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA}, {0x2328, 0x2328}, {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA}, {0x24C2, 0x24C2}, {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC}, {0x2600, 0x2604}, {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D}, {0x2620, 0x2620}, {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F}, {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663}, {0x2665, 0x2666}, {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692}, {0x2694, 0x2697}, {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7}, {0x26B0, 0x26B1}, {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3}, {0x26E9, 0x26E9}, {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704}, {0x2708, 0x2709}, {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714}, {0x2716, 0x2716}, {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744}, {0x2747, 0x2747}, {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07}, {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// Linear search, so the tables need no particular order.
bool in(const Range* ranges, size_t n, uint32_t cp) {
  for (size_t i = 0; i < n; i++)
    if (cp >= ranges[i].lo && cp <= ranges[i].hi) return true;
  return false;
}

constexpr uint32_t kVs16 = 0xFE0F, kZwj = 0x200D, kKeycapMark = 0x20E3, kCancelTag = 0xE007F;
bool is_keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }
bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool is_modifier(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool is_tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }
bool is_base(uint32_t cp) { return in(kEmojiBases, sizeof(kEmojiBases) / sizeof(kEmojiBases[0]), cp); }
bool is_text_symbol(uint32_t cp) { return in(kTextSymbols, sizeof(kTextSymbols) / sizeof(kTextSymbols[0]), cp); }

// Decodes one code point from p[0..n) (n >= 1); U+FFFD with length 1 for anything malformed.
// Overlong forms and surrogates decode to their bits and simply match no class.
uint32_t utf8_decode(const unsigned char* p, size_t n, size_t* length) {
  unsigned char b = p[0];
  size_t need = 0;
  uint32_t cp = 0;
  if (b < 0x80) {
    *length = 1;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    need = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    need = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    need = 4;
    cp = b & 0x07;
  } else {
    *length = 1;
    return 0xFFFD;
  }
  // Checked before any continuation byte is read, so a character cut off by the end of the text
  // never causes a read past n.
  if (need > n) {
    *length = 1;
    return 0xFFFD;
  }
  for (size_t i = 1; i < need; i++) {
    // Consuming only the lead byte lets the next call start at the byte that broke the sequence:
    // C3 41 gives U+FFFD, then a proper 'A'.
    if ((p[i] & 0xC0) != 0x80) {
      *length = 1;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits. E2 AD 90 starts as 2, becomes 0xAD, then 0x2B50.
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  *length = need;
  return cp;
}

// The code point at p[0..n), or none (returns false) at the end.
bool peek(const unsigned char* p, size_t n, uint32_t* cp, size_t* length) {
  // utf8_decode reads p[0] unconditionally, so the empty case has to stop here.
  if (n == 0) return false;
  *cp = utf8_decode(p, n, length);
  return true;
}

// One emoji element at p[0..n): its byte length, or 0 when none starts there.
size_t scan_element(const unsigned char* p, size_t n) {
  size_t c = 0, l = 0;
  uint32_t cp = utf8_decode(p, n, &c);
  uint32_t next = 0;
  if (is_keycap_base(cp)) {
    // A keycap is the base, an optional U+FE0F and the mark U+20E3: '1' takes 1 + 3 + 3 = 7 bytes,
    // or 4 without the selector. Without the mark the result is 0, which keeps ordinary digits,
    // '#' and '*' as text.
    size_t at = c;
    if (peek(p + at, n - at, &next, &l) && next == kVs16) at += l;
    if (peek(p + at, n - at, &next, &l) && next == kKeycapMark) return at + l;
    return 0;
  }
  if (is_regional(cp)) {
    // Indicators pair up from the left, so three in a row give one 8-byte element and then a lone
    // 4-byte one.
    if (peek(p + c, n - c, &next, &l) && is_regional(next)) return c + l;
    return c;
  }
  if (is_base(cp)) {
    size_t at = c;
    if (peek(p + at, n - at, &next, &l) && next == kVs16) at += l;
    // A swatch standing alone is complete: it takes neither a second modifier nor tags.
    if (is_modifier(cp)) return at;
    if (peek(p + at, n - at, &next, &l) && is_modifier(next)) at += l;
    // A tag sequence counts only when complete: tag characters closed by the cancel tag.
    size_t tags = at;
    bool any = false;
    while (peek(p + tags, n - tags, &next, &l) && is_tag(next)) {
      tags += l;
      any = true;
    }
    // `at` moves only here, so an unfinished tag run leaves the element ending before its tags. A
    // flag base with five tags and the cancel tag is 4 + 20 + 4 = 28 bytes.
    if (any && peek(p + tags, n - tags, &next, &l) && next == kCancelTag) at = tags + l;
    return at;
  }
  if (is_text_symbol(cp)) {
    // Without U+FE0F the symbol stays text: U+00A9 alone gives 0, while with the selector it is 2
    // + 3 = 5 bytes.
    if (!peek(p + c, n - c, &next, &l) || next != kVs16) return 0;
    size_t at = c + l;
    if (peek(p + at, n - at, &next, &l) && is_modifier(next)) at += l;
    return at;
  }
  return 0;
}

// ---- Probe state ----
int g_probed = 0;
int g_backend = 0;

// ---- FreeType renderer state ----
struct FreetypeState {
  // Ownership is nested: the HarfBuzz font refers to the face, and the face belongs to the
  // library. `tried` separates "not opened yet" from "opened and failed", which both have `ready`
  // false.
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* font = nullptr;
  bool tried = false, ready = false;
};
FreetypeState s_ft;
std::string s_font_path = kVexlinEmojiFontPath;

bool freetype_init() {
  if (s_ft.tried) return s_ft.ready;
  // Set before the work starts, so any early return below makes the failure stick and later calls
  // don't reopen the file.
  s_ft.tried = true;
  if (FT_Init_FreeType(&s_ft.library) != 0) return false;
  if (FT_New_Face(s_ft.library, s_font_path.c_str(), 0, &s_ft.face) != 0) {
    // Keeps the shutdown from calling FT_Done_Face on a face that was never opened.
    s_ft.face = nullptr;
    return false;
  }
  if (!FT_HAS_COLOR(s_ft.face)) return false;
  // Colour bitmap fonts carry fixed strikes: take the largest, scale down afterwards.
  if (s_ft.face->num_fixed_sizes > 0) {
    int best = 0;
    for (int i = 1; i < s_ft.face->num_fixed_sizes; i++)
      if (s_ft.face->available_sizes[i].height > s_ft.face->available_sizes[best].height) best = i;
    // A size must be selected before the HarfBuzz font is created, because that font takes its
    // scale from the face's current size; otherwise advances and bitmaps would disagree.
    if (FT_Select_Size(s_ft.face, best) != 0) return false;
  } else if (FT_Set_Pixel_Sizes(s_ft.face, 0, 128) != 0) {
    return false;
  }
  s_ft.font = hb_ft_font_create_referenced(s_ft.face);
  if (!s_ft.font) return false;
  s_ft.ready = true;
  return true;
}

void freetype_shutdown_for_tests() {
  // Released in reverse order of creation, since FT_Done_FreeType also destroys the faces still
  // attached to the library. The fresh state then clears `tried`, so the next use opens the font
  // again.
  if (s_ft.font) hb_font_destroy(s_ft.font);
  if (s_ft.face) FT_Done_Face(s_ft.face);
  if (s_ft.library) FT_Done_FreeType(s_ft.library);
  s_ft = FreetypeState();
}

// Overwrites the pointer without freeing it, so an image that still owns pixels must go through
// vexlin_emoji_free before it is reused as an output.
void zero(VexlinEmojiImage* out) {
  out->width = out->height = 0;
  out->pixels = nullptr;
}

bool probe() {
  if (!g_probed) {
    g_probed = 1;
    VexlinEmojiImage image;
    zero(&image);
    // Calls the FreeType renderer directly, because vexlin_emoji_render itself depends on probe().
    // Only success or failure is kept; the image is dropped.
    g_backend = vexlin_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &image) ? 1 : 0;
    vexlin_emoji_free(&image);
  }
  return g_backend != 0;
}

}  // namespace

int vexlin_emoji_scan(const char* text, size_t len, size_t from, size_t* out_start, size_t* out_len) {
  if (!text || !out_start || !out_len) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t pos = from;
  // A `from` at or past len finds nothing. One that lands inside a character is harmless, as stray
  // continuation bytes are skipped like other malformed input.
  while (pos < len) {
    size_t element = scan_element(p + pos, len - pos);
    if (element > 0) {
      size_t end = pos + element;
      uint32_t cp = 0;
      size_t l = 0;
      while (peek(p + end, len - end, &cp, &l) && cp == kZwj) {
        // The joiner may be the last thing in the text, and scan_element needs at least one byte.
        size_t joined = end + l < len ? scan_element(p + end + l, len - end - l) : 0;
        // A joiner with no emoji after it stays outside the cluster. U+1F469, joiner, U+2695,
        // U+FE0F is one cluster of 4 + 3 + 6 = 13 bytes; without the selector the cluster is just
        // the first 4.
        if (joined == 0) break;
        end += l + joined;
      }
      *out_start = pos;
      *out_len = end - pos;
      return 1;
    }
    size_t step = 1;
    // Steps over a whole character; the length is at least 1, so the loop always advances.
    utf8_decode(p + pos, len - pos, &step);
    pos += step;
  }
  return 0;
}

void vexlin_emoji_free(VexlinEmojiImage* image) {
  if (!image) return;
  free(image->pixels);
  // Clearing the pointer makes a second call on the same image harmless.
  zero(image);
}

int vexlin_emoji_render(const char* cluster, size_t len, int px, VexlinEmojiImage* out) {
  if (!cluster || len == 0 || px <= 0 || !out) return 0;
  zero(out);
  char a = 0, b = 0;
  // Comes before probe() so flags work without a colour font. Once the sheet has the pair its
  // result is final, with no retry through FreeType.
  if (vexlin_emoji_flags_code(cluster, len, &a, &b) && vexlin_emoji_flags_has(a, b))
    return vexlin_emoji_flags_render(a, b, px, out);
  if (!probe()) return 0;
  return vexlin_emoji_render_freetype(cluster, len, px, out);
}

// Reports whether a test render worked, whereas vexlin_emoji_freetype_name only asks whether the
// font opened; a font that opens but can't draw the probe emoji gives different answers.
const char* vexlin_emoji_backend_name() { return probe() ? "freetype" : "none"; }
int vexlin_emoji_backend_available() { return probe() ? 1 : 0; }
const char* vexlin_emoji_freetype_name() { return freetype_init() ? "freetype" : "none"; }

void vexlin_emoji_set_font_path_for_tests(const char* path) {
  freetype_shutdown_for_tests();
  s_font_path = path ? path : kVexlinEmojiFontPath;
  // Without this reset the result for the previous font would keep deciding whether
  // vexlin_emoji_render tries FreeType.
  g_probed = g_backend = 0;
}

int vexlin_emoji_render_freetype(const char* cluster, size_t len, int px, VexlinEmojiImage* out) {
  if (!out) return 0;
  zero(out);
  if (!cluster || len == 0 || px <= 0) return 0;
  if (!freetype_init()) return 0;
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, cluster, int(len), 0, int(len));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(s_ft.font, buffer, nullptr, 0);
  unsigned count = 0;
  // Both arrays belong to the buffer, so it must outlive the glyph loop. That is why failures
  // inside the loop clear `ok` and break instead of returning.
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);

  // Lay the glyphs out on a canvas at the strike's size (26.6 fixed-point advances).
  struct Placed {
    int x, y, w, h;
    std::vector<unsigned char> bgra;
  };
  std::vector<Placed> placed;
  const int ascender = int(s_ft.face->size->metrics.ascender >> 6);
  const int line = int((s_ft.face->size->metrics.ascender - s_ft.face->size->metrics.descender) >> 6);
  long pen = 0;
  int min_x = 0, max_x = 0;
  bool ok = count > 0 && line > 0;
  for (unsigned i = 0; ok && i < count; i++) {
    // After shaping, this field holds a glyph index rather than a character, and index 0 is the
    // font's missing glyph.
    if (info[i].codepoint == 0) {  // a code point the font lacks: nothing honest to draw
      ok = false;
      break;
    }
    if (FT_Load_Glyph(s_ft.face, info[i].codepoint, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0) {
      ok = false;
      break;
    }
    const FT_GlyphSlot g = s_ft.face->glyph;
    Placed p;
    p.x = int((pen + pos[i].x_offset) >> 6) + g->bitmap_left;
    // Rows count downwards while bitmap_top and y_offset count upwards from the baseline, hence
    // the subtractions. With an ascender of 100 and a bitmap_top of 90, the glyph starts at row
    // 10.
    p.y = ascender - g->bitmap_top - int(pos[i].y_offset >> 6);
    p.w = int(g->bitmap.width);
    p.h = int(g->bitmap.rows);
    // The pixels are copied because the next FT_Load_Glyph reuses the face's single glyph slot.
    // Starting from zero leaves other pixel modes transparent.
    p.bgra.assign(size_t(p.w) * size_t(p.h) * 4, 0);
    for (int y = 0; y < p.h; y++) {
      const unsigned char* row = g->bitmap.buffer + ptrdiff_t(y) * g->bitmap.pitch;
      for (int x = 0; x < p.w; x++) {
        unsigned char* d = &p.bgra[(size_t(y) * size_t(p.w) + size_t(x)) * 4];
        if (g->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
          memcpy(d, row + x * 4, 4);
        } else if (g->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {  // monochrome fallback glyph: white
          // Equal values in all four channels are premultiplied white: coverage 128 becomes
          // half-transparent white.
          d[0] = d[1] = d[2] = d[3] = row[x];
        }
      }
    }
    // min_x never rises above 0, so the pen origin stays on the canvas. A 136-wide glyph at x = -4
    // with a 136-pixel advance spans -4 to 136, giving a canvas 140 wide.
    min_x = placed.empty() ? std::min(0, p.x) : std::min(min_x, p.x);
    max_x = std::max(max_x, p.x + p.w);
    pen += pos[i].x_advance;
    max_x = std::max(max_x, int(pen >> 6));
    placed.push_back(std::move(p));
  }
  hb_buffer_destroy(buffer);
  if (!ok || placed.empty()) return 0;
  const int canvas_w = max_x - min_x, canvas_h = line;
  if (canvas_w <= 0) return 0;
  std::vector<unsigned char> canvas(size_t(canvas_w) * size_t(canvas_h) * 4, 0);
  for (const Placed& p : placed) {
    for (int y = 0; y < p.h; y++) {
      int cy = p.y + y;
      // The canvas is exactly one line high, so rows above the ascender or below the descender are
      // cut off.
      if (cy < 0 || cy >= canvas_h) continue;
      for (int x = 0; x < p.w; x++) {
        int cx = p.x - min_x + x;
        if (cx < 0 || cx >= canvas_w) continue;
        const unsigned char* s = &p.bgra[(size_t(y) * size_t(p.w) + size_t(x)) * 4];
        unsigned char* d = &canvas[(size_t(cy) * size_t(canvas_w) + size_t(cx)) * 4];
        // Premultiplied "over".
        unsigned inv = 255u - s[3];
        // Adding 127 rounds to nearest. A source of 128 with alpha 128 over 255 gives 128 + 127 =
        // 255.
        for (int k = 0; k < 4; k++) d[k] = (unsigned char)(s[k] + (d[k] * inv + 127) / 255);
      }
    }
  }

  // Scale to px rows (the font size basis), keeping the canvas's aspect.
  const int H = px;
  // A 136 x 128 canvas at px 32 becomes 34 x 32.
  const int W = int(std::lround(double(canvas_w) * double(px) / double(canvas_h)));
  if (W < 1 || W > 1024 || H < 1 || H > 1024) return 0;
  // Zeroed memory lets fully transparent pixels be skipped below, and calloc matches the free() in
  // vexlin_emoji_free.
  unsigned char* pixels = static_cast<unsigned char*>(calloc(size_t(W) * size_t(H) * 4, 1));
  if (!pixels) return 0;
  const double sx = double(canvas_w) / W, sy = double(canvas_h) / H;
  for (int i = 0; i < H; i++) {
    // Each output row covers at least one canvas row, so enlarging repeats rows instead of leaving
    // gaps. From 128 rows down to 32, row 1 averages rows 4 to 7; up to 256, rows 2 and 3 both
    // read row 1.
    int y0 = int(i * sy), y1 = std::min(canvas_h, std::max(y0 + 1, int((i + 1) * sy)));
    for (int j = 0; j < W; j++) {
      int x0 = int(j * sx), x1 = std::min(canvas_w, std::max(x0 + 1, int((j + 1) * sx)));
      // Averaging is done on premultiplied values, so transparent pixels don't tint the edges.
      unsigned long sum[4] = {0, 0, 0, 0};
      unsigned long n = 0;
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++, n++)
          for (int k = 0; k < 4; k++) sum[k] += canvas[(size_t(y) * size_t(canvas_w) + size_t(x)) * 4 + size_t(k)];
      if (n == 0) continue;
      unsigned a = unsigned((sum[3] + n / 2) / n);
      unsigned char* d = pixels + (size_t(i) * size_t(W) + size_t(j)) * 4;
      // Also prevents the divisions by alpha below from dividing by zero.
      if (a == 0) continue;
      // Premultiplied BGRA to straight RGBA.
      unsigned b = unsigned((sum[0] + n / 2) / n), g = unsigned((sum[1] + n / 2) / n), r = unsigned((sum[2] + n / 2) / n);
      // Dividing by alpha restores the straight colour: 64 at alpha 128 becomes 127. The clamp
      // catches a channel larger than its alpha.
      d[0] = (unsigned char)std::min(255u, r * 255u / a);
      d[1] = (unsigned char)std::min(255u, g * 255u / a);
      d[2] = (unsigned char)std::min(255u, b * 255u / a);
      d[3] = (unsigned char)a;
    }
  }
  // Filled in only on success; the failure returns above leave the zeroed image.
  out->width = W;
  out->height = H;
  out->pixels = pixels;
  return 1;
}
