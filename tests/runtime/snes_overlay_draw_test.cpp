// Overlay drawing: every primitive clipped at every edge (compared with the same shape drawn
// whole into a larger buffer, guard words around the small one), the glyph shapes and the
// fonts' coverage, the badge, the alpha blend, the aspect fit and the nearest-neighbour scalers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/snes_overlay_draw.h"

namespace {

// Neither value is a colour that a test here draws, so a changed guard word or a changed paper
// pixel shows up as a write. A new case should avoid both values, because a pixel drawn in the
// paper colour looks untouched.
constexpr uint32_t kGuard = 0xDEADBEEFu;
constexpr uint32_t kPaper = 0x11223344u;

// A width x height buffer with guard words on both sides.
struct GuardedBuffer {
  // The guards catch a stray write up to 64 words before or after the picture. At a width of 20
  // that is a little over three rows.
  static constexpr int kGuardWords = 64;
  int width, height;
  std::vector<uint32_t> words;
  // The vector is filled with guard words from end to end, then only the middle w * h words are
  // overwritten, which leaves 64 guard words at each end.
  GuardedBuffer(int w, int h, uint32_t fill = kPaper)
      : width(w), height(h), words(size_t(w) * h + 2 * kGuardWords, kGuard) {
    std::fill(pixels(), pixels() + size_t(w) * h, fill);
  }
  uint32_t* pixels() { return words.data() + kGuardWords; }
  // There is no range check. Column -1 of row 0 would read a guard word, and column -1 of a later
  // row the last pixel of the row above.
  uint32_t at(int x, int y) { return pixels()[size_t(y) * width + x]; }
  // One pass covers both ends: index i walks forward through the front guard while size - 1 - i
  // walks backward through the rear one.
  bool guards_intact() const {
    for (int i = 0; i < kGuardWords; ++i)
      if (words[i] != kGuard || words[words.size() - 1 - i] != kGuard) return false;
    return true;
  }
};

// Set pixels as "#", the paper as ".", one text line a row.
std::string art(GuardedBuffer& b, uint32_t paper = kPaper) {
  // Each row ends in a newline, so a failed comparison prints as a picture. Colour is lost:
  // whatever differs from the paper becomes "#".
  std::string s;
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) s += b.at(x, y) == paper ? '.' : '#';
    s += '\n';
  }
  return s;
}

using Shape = std::function<void(uint32_t*, int, int, int, int)>;

// Each value is its own position plus one, row * 5 + column + 1, so a scaled pixel tells which
// source pixel it came from. The alpha bytes are zero, which lets a test see that opaque drawing
// sets them.
const uint32_t kSource5x4[20] = {
    0x00000001, 0x00000002, 0x00000003, 0x00000004, 0x00000005,  //
    0x00000006, 0x00000007, 0x00000008, 0x00000009, 0x0000000A,  //
    0x0000000B, 0x0000000C, 0x0000000D, 0x0000000E, 0x0000000F,  //
    0x00000010, 0x00000011, 0x00000012, 0x00000013, 0x00000014,
};

// One primitive with its size and colour bound in, leaving only the buffer and the position open,
// so that the same call can go to a small and a large buffer.
struct ShapeCase {
  const char* name;
  Shape draw;  // at (x, y) into (pixels, width, height)
};

// Position (x, y) is the top left of the area a shape covers, which is why the disc adds its
// radius to reach its centre. The widest shape is the scale 2 text at 2 * 8 * 2 = 32 pixels and
// the tallest the scale 3 letter at 24. The margin M in the clipping test must stay large enough
// for both.
const ShapeCase kShapes[] = {
    {"fill_rect 7x5",
     [](uint32_t* p, int w, int h, int x, int y) { snes_ovl_fill_rect(p, w, h, x, y, 7, 5, 0xFF0000FF); }},
    {"stroke_rect 9x6",
     [](uint32_t* p, int w, int h, int x, int y) { snes_ovl_stroke_rect(p, w, h, x, y, 9, 6, 0xFF00FF00); }},
    {"stroke_rect 1x4",
     [](uint32_t* p, int w, int h, int x, int y) { snes_ovl_stroke_rect(p, w, h, x, y, 1, 4, 0xFF00FF00); }},
    {"fill_disc r6",
     [](uint32_t* p, int w, int h, int x, int y) { snes_ovl_fill_disc(p, w, h, x + 6, y + 6, 6, 0xFFFF0000); }},
    {"draw_char W scale 3",
     [](uint32_t* p, int w, int h, int x, int y) { snes_ovl_draw_char(p, w, h, x, y, 'W', 0xFFFFFFFF, 3); }},
    {"draw_text AB scale 2",
     [](uint32_t* p, int w, int h, int x, int y) { snes_ovl_draw_text(p, w, h, x, y, "AB", 0xFFFFFF00, 2); }},
    {"draw_button X",
     [](uint32_t* p, int w, int h, int x, int y) { snes_ovl_draw_button(p, w, h, x, y, 'X', 0xFF5FA8FF); }},
    {"draw_scaled_opaque 5x4 into 9x7",
     [](uint32_t* p, int w, int h, int x, int y) {
       // Neither 9 / 5 nor 7 / 4 is a whole ratio, so a clipped copy matches the whole one only if
       // sampling still counts from the image's own corner and not from the first visible pixel.
       snes_ovl_draw_scaled_opaque(p, w, h, x, y, 9, 7, kSource5x4, 5, 4);
     }},
};

}  // namespace

TEST(OverlayDraw, EveryPrimitiveClipsAtEveryEdgeAndWritesNothingOutside) {
  // M keeps each shape whole in the large buffer. Positions there run from -40 + 48 = 8 to 30 + 48
  // = 78, and 78 + 32 = 110 fits the width of 116, as 78 + 24 = 102 fits the height of 112.
  constexpr int W = 20, H = 16, M = 48;
  // The same values serve both axes. They place shapes wholly outside, cut by an edge and inside:
  // at -33 even the 32-pixel text ends before column 0, 19 is the last column, and 20 the first
  // one past it.
  const int kPositions[] = {-40, -33, -25, -9, -3, -1, 0, 5, 13, 15, 19, 20, 30};
  for (const ShapeCase& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    for (int y : kPositions) {
      for (int x : kPositions) {
        SCOPED_TRACE("at " + std::to_string(x) + "," + std::to_string(y));
        GuardedBuffer small(W, H), big(W + 2 * M, H + 2 * M);
        shape.draw(small.pixels(), W, H, x, y);
        // The offset M lines the two pictures up: small pixel (i, j) corresponds to big pixel (i +
        // M, j + M).
        shape.draw(big.pixels(), big.width, big.height, x + M, y + M);
        ASSERT_TRUE(small.guards_intact());
        int differing = 0;
        for (int j = 0; j < H; ++j)
          for (int i = 0; i < W; ++i) differing += small.at(i, j) != big.at(i + M, j + M);
        // Counting first and asserting once gives one failure for a bad position instead of up to
        // 320, and the assertion ends the test there.
        ASSERT_EQ(differing, 0);
      }
    }
  }
}

// Adding a size to a position near the int limits can overflow, so these cases demand correct
// clipping where x + w does not fit in an int. They all expect an unchanged buffer.
TEST(OverlayDraw, ExtremeCoordinatesAndDegenerateSizesWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(uint32_t*, int, int)> draw;
  };
  // "rect ending left" has its exclusive right edge at INT_MIN + INT_MAX = -1, just left of column
  // 0. "char far right" would be 8 * 2^20 pixels wide, so both its position and its size are
  // extreme. Radius -1 draws nothing, unlike radius 0, which draws one pixel.
  const Case kCases[] = {
      {"rect far right", [](uint32_t* p, int w, int h) { snes_ovl_fill_rect(p, w, h, INT_MAX - 2, 0, 100, 4, 1); }},
      {"rect far below", [](uint32_t* p, int w, int h) { snes_ovl_fill_rect(p, w, h, 0, INT_MAX, 4, INT_MAX, 1); }},
      {"rect ending left", [](uint32_t* p, int w, int h) { snes_ovl_fill_rect(p, w, h, INT_MIN, 0, INT_MAX, 4, 1); }},
      {"rect w 0", [](uint32_t* p, int w, int h) { snes_ovl_fill_rect(p, w, h, 2, 2, 0, 4, 1); }},
      {"rect h -3", [](uint32_t* p, int w, int h) { snes_ovl_fill_rect(p, w, h, 2, 2, 4, -3, 1); }},
      {"outline far right", [](uint32_t* p, int w, int h) { snes_ovl_stroke_rect(p, w, h, INT_MAX, 0, INT_MAX, 4, 1); }},
      {"disc r -1", [](uint32_t* p, int w, int h) { snes_ovl_fill_disc(p, w, h, 3, 3, -1, 1); }},
      {"disc far away", [](uint32_t* p, int w, int h) { snes_ovl_fill_disc(p, w, h, INT_MIN, INT_MAX, 5, 1); }},
      {"char scale 0", [](uint32_t* p, int w, int h) { snes_ovl_draw_char(p, w, h, 0, 0, 'A', 1, 0); }},
      {"char far right", [](uint32_t* p, int w, int h) { snes_ovl_draw_char(p, w, h, INT_MAX - 3, 0, 'M', 1, 1 << 20); }},
      {"text null", [](uint32_t* p, int w, int h) { snes_ovl_draw_text(p, w, h, 0, 0, nullptr, 1, 1); }},
      {"text from far left", [](uint32_t* p, int w, int h) { snes_ovl_draw_text(p, w, h, INT_MIN, 0, "WWWW", 1, 1); }},
      {"button far right", [](uint32_t* p, int w, int h) { snes_ovl_draw_button(p, w, h, INT_MAX - 1, 0, 'A', 1); }},
      {"null buffer", [](uint32_t*, int w, int h) {
         // This case ignores the buffer it is given and passes null with real sizes, so what it
         // checks is that the calls return without touching memory.
         snes_ovl_fill_rect(nullptr, w, h, 0, 0, 4, 4, 1);
         snes_ovl_fill_disc(nullptr, w, h, 3, 3, 3, 1);
         snes_ovl_draw_text(nullptr, w, h, 0, 0, "A", 1, 1);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GuardedBuffer b(12, 10);
    c.draw(b.pixels(), 12, 10);
    EXPECT_TRUE(b.guards_intact());
    GuardedBuffer untouched(12, 10);
    EXPECT_EQ(art(b), art(untouched));
  }
}

TEST(OverlayDraw, GlyphsAreThePcShapesWithBitZeroOnTheLeft) {
  GuardedBuffer b(16, 8);
  // Two 8-pixel cells fill the 16 columns exactly. The top row of "A" has bits 2 and 3 set, which
  // land in columns 2 and 3 because bit 0 is the leftmost pixel.
  snes_ovl_draw_text(b.pixels(), 16, 8, 0, 0, "A4", 0xFFFFFFFF, 1);
  EXPECT_EQ(art(b),
            "..##.......###..\n"
            ".####.....####..\n"
            "##..##...##.##..\n"
            "##..##..##..##..\n"
            "######..#######.\n"
            "##..##......##..\n"
            "##..##.....####.\n"
            "................\n");
  // The OSD font's lower case, with the descender of "g" in the bottom row.
  std::string g;
  // The glyph is read straight from the table, since the drawing calls turn lower case into upper
  // case. Its first byte is at (0x67 - 0x20) * 8 = 568, and the rows are joined without newlines.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) g += (FONT8X8[('g' - 0x20) * 8 + r] >> c) & 1 ? '#' : '.';
  EXPECT_EQ(g,
            "........"
            "........"
            ".###.##."
            "##..##.."
            "##..##.."
            ".#####.."
            "....##.."
            "#####...");
}

TEST(OverlayDraw, FontsCoverTheirRanges) {
  auto blank = [](const uint8_t* glyph) {
    for (int r = 0; r < 8; ++r)
      if (glyph[r]) return false;
    return true;
  };
  // 760 bytes are 95 glyphs of 8 rows, one for each character from 0x20 to 0x7E. FONT8 has 60
  // cells, or 480 bytes.
  static_assert(sizeof(FONT8) == 60 * 8 && sizeof(FONT8X8) == 760, "table sizes");
  EXPECT_TRUE(blank(FONT8X8));  // space
  for (int c = 0x21; c <= 0x7E; ++c) EXPECT_FALSE(blank(FONT8X8 + (c - 0x20) * 8)) << "char " << c;
  // Both tables start at the space and share their first kFont8Glyphs glyphs byte for byte, so an
  // edit to a shared glyph must be made in both.
  for (int i = 0; i < kFont8Glyphs * 8; ++i) ASSERT_EQ(FONT8[i], FONT8X8[i]) << "byte " << i;
  // This reads 8 bytes starting at kFont8Glyphs * 8, which stays inside the 60-cell table only
  // while kFont8Glyphs is at most 59.
  EXPECT_TRUE(blank(FONT8 + kFont8Glyphs * 8));  // the cell after "Z"
  // Upper and lower case differ in the OSD font.
  for (int c = 'a'; c <= 'z'; ++c)
    EXPECT_NE(memcmp(FONT8X8 + (c - 0x20) * 8, FONT8X8 + (c - 'a' + 'A' - 0x20) * 8, 8), 0);
}

TEST(OverlayDraw, CharactersOutsideTheMenuFontDrawTheQuestionMark) {
  struct Case {
    uint8_t ch;
    uint8_t looks_like;
  };
  // The list sits on the range borders: 0x1F is just before the space, "[" just after "Z", and "`"
  // and "{" on either side of the lower-case letters. 0x80 and 0xFF have the top bit set and must
  // not be taken as negative indexes.
  const Case kCases[] = {{'a', 'A'}, {'z', 'Z'}, {'m', 'M'}, {' ', ' '}, {'Z', 'Z'}, {'0', '0'},
                         {'[', '?'}, {'_', '?'}, {'{', '?'}, {'~', '?'}, {'\t', '?'}, {0x1F, '?'},
                         {0x80, '?'}, {0xFF, '?'}, {'`', '?'}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(int(c.ch));
    GuardedBuffer got(8, 8), want(8, 8);
    snes_ovl_draw_char(got.pixels(), 8, 8, 0, 0, c.ch, 0xFF00FF00, 1);
    // The expected picture comes from the larger table, whose shared glyphs are checked against
    // FONT8 in the test above. For "a" the lookup is "A", at byte (0x41 - 0x20) * 8 = 264.
    const uint8_t* glyph = FONT8X8 + (c.looks_like - 0x20) * 8;
    for (int r = 0; r < 8; ++r)
      for (int col = 0; col < 8; ++col)
        if ((glyph[r] >> col) & 1) want.pixels()[r * 8 + col] = 0xFF00FF00;
    EXPECT_EQ(art(got), art(want));
  }
}

TEST(OverlayDraw, TextAtScaleTwoAdvancesSixteenPixelsAndLeavesClearBitsAlone) {
  GuardedBuffer b(40, 16);
  snes_ovl_draw_text(b.pixels(), 40, 16, 0, 0, "I-", 0xFF0000FF, 2);
  // "I" row 0 is 0x1E: columns 1..4, doubled to 2..9. Pixel row 7 is font row 3: 0x0C of "I"
  // (columns 2..3, doubled to 4..7) and 0x3F of "-" in the second cell (doubled to 16..27).
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(b.at(x, 0), (x >= 2 && x <= 9) ? 0xFF0000FFu : kPaper) << x;
    EXPECT_EQ(b.at(x, 7), (x >= 16 && x <= 27) || (x >= 4 && x <= 7) ? 0xFF0000FFu : kPaper) << x;
  }
}

TEST(OverlayDraw, ButtonIsAColouredRingOnADarkFaceWithTheLetter) {
  // 19 is 2 * 9 + 1, so a badge of outer radius 9 centred on (9, 9) touches all four edges. The
  // inner disc has radius 8, leaving a thin ring.
  GuardedBuffer b(19, 19);
  snes_ovl_draw_button(b.pixels(), 19, 19, 0, 0, 'B', 0xFF6BE06B);
  constexpr uint32_t ring = 0xFF6BE06B, face = 0xFF171B25;
  EXPECT_EQ(b.at(9, 0), ring);    // dy = -9: only in the outer disc
  EXPECT_EQ(b.at(0, 9), ring);
  EXPECT_EQ(b.at(18, 9), ring);
  EXPECT_EQ(b.at(9, 18), ring);
  EXPECT_EQ(b.at(9, 1), face);    // dy = -8: in the inner disc
  EXPECT_EQ(b.at(4, 4), face);    // 25 + 25 <= 64
  EXPECT_EQ(b.at(3, 3), ring);    // 36 + 36 > 64 but <= 81
  EXPECT_EQ(b.at(2, 2), kPaper);  // 49 + 49 > 81: outside the badge
  // "B" row 0 is 0x3F (columns 0..5) at (5, 5): the letter's top row in the ring colour.
  for (int x = 5; x <= 10; ++x) EXPECT_EQ(b.at(x, 5), ring) << x;
  // Column 6 of the letter's cell: bit 6 of 0x3F is clear, so the face must show through.
  EXPECT_EQ(b.at(11, 5), face);
}

TEST(OverlayDraw, DiscAndOutlineShapes) {
  GuardedBuffer disc(7, 7);
  // A pixel is set when dx * dx + dy * dy <= 4. One row off the centre, dx = 1 gives 2 and is in,
  // dx = 2 gives 5 and is out, so that row is three wide.
  snes_ovl_fill_disc(disc.pixels(), 7, 7, 3, 3, 2, 1);
  snes_ovl_fill_disc(disc.pixels(), 7, 7, 0, 0, 0, 1);  // radius 0: the centre pixel
  EXPECT_EQ(art(disc),
            "#......\n"
            "...#...\n"
            "..###..\n"
            ".#####.\n"
            "..###..\n"
            "...#...\n"
            ".......\n");
  GuardedBuffer outline(7, 5);
  // The 4x3 outline covers columns 1 to 4 and rows 1 to 3, which leaves only columns 2 and 3 of
  // row 2 open.
  snes_ovl_stroke_rect(outline.pixels(), 7, 5, 1, 1, 4, 3, 1);
  snes_ovl_stroke_rect(outline.pixels(), 7, 5, 6, 0, 1, 5, 1);  // w = 1: one column
  EXPECT_EQ(art(outline),
            "......#\n"
            ".####.#\n"
            ".#..#.#\n"
            ".####.#\n"
            "......#\n");
}

TEST(OverlayDraw, PanelBlitBlendsByAlpha) {
  struct Case {
    const char* name;
    uint32_t source, destination, expected;
  };
  // The mixed channels agree with (s * a + d * (255 - a)) / 255. For alpha 0xC0 that is (32 * 192
  // + 255 * 63) / 255 = 87, or 0x57. A mixed pixel comes out with alpha 0xFF whatever the
  // destination held, while alpha 0 leaves even the destination's alpha alone.
  const Case kCases[] = {
      {"alpha 0 keeps the destination", 0x00FFFFFF, 0x12345678, 0x12345678},
      {"alpha 255 copies, alpha included", 0xFF102030, 0x00ABCDEF, 0xFF102030},
      {"alpha 0x80 over black", 0x80FF6402, 0xFF000000, 0xFF803201},
      {"alpha 0x80 over white", 0x80000000, 0x00FFFFFF, 0xFF7F7F7F},
      {"alpha 0xC0 mixes", 0xC0202020, 0xFFFFFFFF, 0xFF575757},
      {"alpha 1 over white", 0x01000000, 0xFFFFFFFF, 0xFFFEFEFE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    uint32_t dst = c.destination;
    snes_ovl_blit_panel_rect(&dst, 4, 1, 1, &c.source, 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(dst, c.expected);
  }
  // The same cases side by side in one row, copied 1:1 and stretched twice as wide.
  std::vector<uint32_t> row, want, want_wide;
  for (const Case& c : kCases) {
    row.push_back(c.source);
    want.push_back(c.expected);
    want_wide.insert(want_wide.end(), {c.expected, c.expected});
  }
  // Single-pixel calls cannot show one pixel affecting its neighbour. At scale 2 each destination
  // is repeated, so both halves of a stretched source pixel blend over the same background and
  // must give the same result.
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    std::vector<uint32_t> dst;
    for (const Case& c : kCases) dst.insert(dst.end(), size_t(scale), c.destination);
    snes_ovl_blit_panel_rect(dst.data(), int(dst.size()) * 4, int(dst.size()), 1, row.data(),
                             int(row.size()), 1, 0, 0, int(dst.size()), 1);
    EXPECT_EQ(dst, scale == 1 ? want : want_wide);
  }
}

TEST(OverlayDraw, AspectFitCentresThePanel) {
  struct Case {
    int src_w, src_h, dst_w, dst_h;
    int x, y, w, h;  // the rectangle the image lands in
  };
  // Sizes are cut to whole pixels, and the second side follows from the already cut first one.
  // That is why 1366x768 gets 767 rows and not 768; the spare row, (768 - 767) / 2 = 0, stays at
  // the bottom.
  const Case kCases[] = {
      {512, 448, 512, 448, 0, 0, 512, 448},    // 1:1
      {512, 448, 1024, 448, 256, 0, 512, 448}, // wider: centred across
      {512, 448, 512, 896, 0, 224, 512, 448},  // taller: centred down
      {512, 448, 1366, 768, 244, 0, 877, 767}, // 393216 / 448 = 877; 448 * 877 / 512 = 767
      {3, 1, 10, 10, 0, 3, 10, 3},             // 10 / 3 = 3 rows, (10 - 3) / 2 = 3
      {512, 176, 1024, 896, 0, 272, 1024, 352},
      {60, 160, 61, 160, 0, 0, 60, 160},       // (61 - 60) / 2 = 0
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.src_w) + "x" + std::to_string(c.src_h) + " into " +
                 std::to_string(c.dst_w) + "x" + std::to_string(c.dst_h));
    // The source is opaque and nonzero and the target starts at zero, so a nonzero word marks a
    // pixel the image landed on.
    std::vector<uint32_t> src(size_t(c.src_w) * c.src_h, 0xFFFFFFFF);
    const int pitch_words = c.dst_w + 3;  // a host pitch wider than the picture
    std::vector<uint32_t> dst(size_t(pitch_words) * c.dst_h, 0);
    snes_ovl_blit_panel(dst.data(), pitch_words * 4, c.dst_w, c.dst_h, src.data(), c.src_w, c.src_h);
    // If nothing is drawn these start values remain and the position checks fail, so an empty
    // result cannot pass.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    long count = 0;
    for (int y = 0; y < c.dst_h; ++y)
      for (int x = 0; x < pitch_words; ++x)
        if (dst[size_t(y) * pitch_words + x]) {
          ASSERT_LT(x, c.dst_w) << "the pitch padding was written";
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
          ++count;
        }
    EXPECT_EQ(x0, c.x);
    EXPECT_EQ(y0, c.y);
    EXPECT_EQ(x1 - x0 + 1, c.w);
    EXPECT_EQ(y1 - y0 + 1, c.h);
    // The bounding box alone would accept gaps. With the count equal to w * h, the rectangle must
    // be completely filled.
    EXPECT_EQ(count, long(c.w) * c.h);
  }
}

TEST(OverlayDraw, PanelRectPicksSourcePixelsByIntegerScaleAndClips) {
  const uint32_t src[16] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004,
                            0xFF000005, 0xFF000006, 0xFF000007, 0xFF000008,
                            0xFF000009, 0xFF00000A, 0xFF00000B, 0xFF00000C,
                            0xFF00000D, 0xFF00000E, 0xFF00000F, 0xFF000010};
  uint32_t dst[3 * 3] = {};
  // 4x4 halved into (-1, 1, 2, 2): output column 0 falls left of the buffer.
  snes_ovl_blit_panel_rect(dst, 12, 3, 3, src, 4, 4, -1, 1, 2, 2);
  // dst[3] is column 0 of row 1. The rectangle starts at x = -1, so its output column 1 lands
  // here, and 1 * 4 / 2 = 2 picks the source column. Clipping must not restart that count at 0.
  EXPECT_EQ(dst[3], 0xFF000003u);  // output (1, 0) takes source (2, 0)
  EXPECT_EQ(dst[6], 0xFF00000Bu);  // output (1, 1) takes source (2, 2)
  for (int i : {0, 1, 2, 4, 5, 7, 8}) EXPECT_EQ(dst[i], 0u) << i;
  // Null pointers, a bad pitch and empty sizes do nothing.
  snes_ovl_blit_panel_rect(dst, 0, 3, 3, src, 4, 4, 0, 0, 3, 3);
  snes_ovl_blit_panel_rect(dst, 12, 3, 3, nullptr, 4, 4, 0, 0, 3, 3);
  snes_ovl_blit_panel_rect(dst, 12, 3, 3, src, 4, 4, 0, 0, 0, 3);
  snes_ovl_blit_panel(dst, 12, 3, 3, src, 0, 4);
  EXPECT_EQ(dst[0], 0u);
}

TEST(OverlayDraw, UpscaleDoublesEveryPixelAndRespectsPitches) {
  // SP and DP are row lengths in words, 8 and 16 more than the visible widths; the call takes them
  // in bytes, hence the * 4.
  constexpr int SW = 256, SH = 224, SP = SW + 8, DW = 512, DH = 448, DP = DW + 16;
  // The filler stays in the source's row padding, so stepping rows by width instead of pitch would
  // bring it into the result.
  std::vector<uint32_t> src(size_t(SP) * SH, 0xEEEEEEEE);
  for (int y = 0; y < SH; ++y)
    for (int x = 0; x < SW; ++x) src[size_t(y) * SP + x] = uint32_t(y) << 12 | uint32_t(x);
  std::vector<uint32_t> dst(size_t(DP) * DH, 0x5A5A5A5A);
  snes_ovl_upscale_frame(dst.data(), DP * 4, DW, DH, src.data(), SP * 4, SW, SH);
  int wrong = 0;
  for (int y = 0; y < DH; ++y)
    for (int x = 0; x < DP; ++x) {
      // Each source pixel holds its row above bit 12 and its column below. Output (5, 3) must
      // therefore read source (2, 1), which is 0x1002. The loop also runs over the row padding,
      // which must keep its fill value.
      const uint32_t want = x < DW ? uint32_t(y / 2) << 12 | uint32_t(x / 2) : 0x5A5A5A5A;
      wrong += dst[size_t(y) * DP + x] != want;
    }
  EXPECT_EQ(wrong, 0);
  // Shrinking picks (x * 3) / 2: 3x1 into 2x1 takes columns 0 and 1.
  const uint32_t three[3] = {7, 8, 9};
  uint32_t two[2] = {};
  snes_ovl_upscale_frame(two, 8, 2, 1, three, 12, 3, 1);
  EXPECT_EQ(two[0], 7u);
  EXPECT_EQ(two[1], 8u);
  snes_ovl_upscale_frame(two, 8, 2, 1, three, -12, 3, 1);
  snes_ovl_upscale_frame(two, 8, 2, 1, nullptr, 12, 3, 1);
  snes_ovl_upscale_frame(two, 8, 2, 0, three, 12, 3, 1);
  EXPECT_EQ(two[0], 7u);
}

TEST(OverlayDraw, ScaledOpaqueForcesAlphaAndPicksByIntegerScale) {
  // The buffer is exactly the size of the scaled image, so nothing is clipped and each coordinate
  // is also an output index.
  GuardedBuffer b(9, 7);
  snes_ovl_draw_scaled_opaque(b.pixels(), 9, 7, 0, 0, 9, 7, kSource5x4, 5, 4);
  // Column i takes (i * 5) / 9, row j takes (j * 4) / 7.
  EXPECT_EQ(b.at(0, 0), 0xFF000001u);
  EXPECT_EQ(b.at(8, 0), 0xFF000005u);  // 40 / 9 = 4
  EXPECT_EQ(b.at(2, 2), 0xFF000007u);  // (1, 1)
  EXPECT_EQ(b.at(8, 6), 0xFF000014u);  // (4, 3)
}

TEST(OverlayDraw, HandOutSkipsNullOutParameters) {
  const uint32_t pixel = 1;
  const uint32_t* p = &pixel;
  // The -1 start values make the zeros expected after the null call provably written by it.
  int w = -1, h = -1;
  EXPECT_EQ(snes_ovl_hand_out(&pixel, 3, 4, &p, &w, nullptr), 1);
  EXPECT_EQ(w, 3);
  // A null picture returns 0 and also clears the outputs, so a caller does not keep the pointer or
  // size of an earlier picture.
  EXPECT_EQ(snes_ovl_hand_out(nullptr, 3, 4, &p, &w, &h), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(snes_ovl_hand_out(&pixel, 3, 4, nullptr, nullptr, nullptr), 1);
}
