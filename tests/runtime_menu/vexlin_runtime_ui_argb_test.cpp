// The software menu renderer: a scene against a golden picture painted from the layout rules,
// the glyphs the font fixes, and the rules that relate one picture to another (scaling,
// scrolling, skipped bytes) checked by drawing both pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime_menu/vexlin_runtime_ui.h"
#include "runtime_menu/vexlin_runtime_ui_argb.h"
#include "support/ppm.h"
#include "tests/runtime_menu/menu_host.h"

namespace {

constexpr uint32_t kAccent = 0x9A5CFF;  // the palette without a console name
constexpr uint32_t kLine = 0x2B3550;
constexpr uint32_t kBright = 0xEBEDF6;
constexpr uint32_t kMuted = 0x8690A8;

struct Image {
  int width, height;
  std::vector<uint32_t> px;
  Image(int w, int h, uint32_t fill = 0x00406080) : width(w), height(h), px(size_t(w) * h, fill) {}
  uint32_t at(int x, int y) const { return px[size_t(y) * width + x]; }
  uint32_t rgb(int x, int y) const { return at(x, y) & 0xFFFFFF; }
  bool operator==(const Image& o) const { return width == o.width && px == o.px; }
};

void render(VexlinRuntimeUi* ui, Image* image) {
  vexlin_runtime_ui_render_argb8888(ui, image->px.data(), image->width, image->height,
                                    image->width * 4);
}

// Describes where two pictures differ, or "" when they are the same.
std::string differences(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  std::string out;
  int count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.at(x, y) != b.at(x, y) && ++count <= 8) {
        char line[96];
        snprintf(line, sizeof line, "(%d,%d): %08X vs %08X\n", x, y, a.at(x, y), b.at(x, y));
        out += line;
      }
  return count ? std::to_string(count) + " pixels differ, first:\n" + out : "";
}

struct Menu {
  VexlinRuntimeUi* ui;
  explicit Menu(const VexlinRuntimeUiDesc& d) : ui(vexlin_runtime_ui_create(&d)) {}
  ~Menu() { vexlin_runtime_ui_destroy(ui); }
};

// The scene of tests/runtime_menu/make_menu_golden.py.
struct Scene {
  MenuHost host;
  VexlinRuntimeUiItem items[4];
  VexlinRuntimeUi* ui;
  Scene() {
    items[0] = menu_item("a", "A", "A", VEXLIN_RUNTIME_UI_TOGGLE);
    items[1] = menu_item("f", "A", "F", VEXLIN_RUNTIME_UI_RANGE, 0, 20);
    items[1].help = "N0 F?";
    items[2] = menu_item("no", "A", "NO", VEXLIN_RUNTIME_UI_ACTION);
    items[3] = menu_item("of", "A/OF", "X", VEXLIN_RUNTIME_UI_TOGGLE);
    host.values = {{"a", 1}, {"f", 10}, {"of", 0}};
    VexlinRuntimeUiDesc d = host.desc(items, 4);
    d.title = "A0";
    ui = vexlin_runtime_ui_create(&d);
    vexlin_runtime_ui_open_section(ui, "A");
    vexlin_runtime_ui_handle_input(ui, VEXLIN_RUNTIME_UI_INPUT_DOWN, 1, 0);
    vexlin_runtime_ui_set_status(ui, "On");
    vexlin_runtime_ui_set_toast(ui, "A", "0\n?\n");
  }
  ~Scene() { vexlin_runtime_ui_destroy(ui); }
};

// Text items whose labels are given, all in section "S".
struct Rows {
  MenuHost host;
  std::vector<std::string> labels;
  std::vector<VexlinRuntimeUiItem> items;
  VexlinRuntimeUi* ui = nullptr;
  explicit Rows(std::vector<std::string> l, const char* subtitle = nullptr,
                const char* title = "A0")
      : labels(std::move(l)) {
    for (size_t i = 0; i < labels.size(); ++i) {
      items.push_back(menu_item(labels[i].c_str(), "S", labels[i].c_str(), VEXLIN_RUNTIME_UI_RANGE,
                                0, 100));
      host.values[labels[i]] = static_cast<int>(i);
    }
    VexlinRuntimeUiDesc d = host.desc(items.data(), items.size());
    d.title = title;
    d.subtitle = subtitle;
    ui = vexlin_runtime_ui_create(&d);
    vexlin_runtime_ui_open_section(ui, "S");
  }
  ~Rows() { vexlin_runtime_ui_destroy(ui); }
};

std::vector<std::string> row_labels(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("ROW " + std::to_string(i));
  return out;
}

// A picture whose pixels all differ from their neighbours, so that a misplaced blend shows.
Image patterned(int w, int h) {
  Image image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.px[size_t(y) * w + x] = uint32_t(x * 0x010307 + y * 0x070301) & 0xFFFFFF;
  return image;
}

Image doubled(const Image& small) {
  Image big(small.width * 2, small.height * 2);
  for (int y = 0; y < big.height; ++y)
    for (int x = 0; x < big.width; ++x) big.px[size_t(y) * big.width + x] = small.at(x / 2, y / 2);
  return big;
}

// Checks the 5 x 7 cell at (x, y): '#' pixels in `on`, the others in `off`.
void expect_glyph(const Image& image, int x, int y, const char* rows, uint32_t on, uint32_t off) {
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 5; ++c) {
      const bool set = rows[r * 6 + c] == '#';
      EXPECT_EQ(image.rgb(x + c, y + r), set ? on : off) << "row " << r << " column " << c;
    }
}

}  // namespace

TEST(RuntimeUiArgb, MenuSceneMatchesTheGoldenPicture) {
  Scene scene;
  Image image(256, 224);
  render(scene.ui, &image);
  PpmImage golden;
  ASSERT_TRUE(ppm_read(std::string(QF_SOURCE_DIR) + "/tests/runtime_menu/golden/menu_scene.ppm",
                       &golden));
  Image expected(256, 224);
  ASSERT_EQ(golden.pixels.size(), expected.px.size());
  for (size_t i = 0; i < expected.px.size(); ++i) expected.px[i] = 0xFF000000u | golden.pixels[i];
  EXPECT_EQ(differences(image, expected), "");
  EXPECT_EQ(scene.ui->status_timer, 179);  // one frame drawn
}

TEST(RuntimeUiArgb, FixedGlyphsAtScaleOne) {
  MenuHost host;
  const VexlinRuntimeUiItem item = menu_item("a", "S", "A", VEXLIN_RUNTIME_UI_TOGGLE);
  Menu m(host.desc(&item, 1));
  struct Case {
    const char* title;
    const char* text;
    const char* rows;  // the first glyph of the line
    uint32_t colour;
  };
  const Case cases[] = {
      {"A", "", ".###. #...# #...# ##### #...# #...# #...#", kAccent},
      {"a", "", ".###. #...# #...# ##### #...# #...# #...#", kAccent},  // lower case as capitals
      {"0", "", ".###. #...# #..## #.#.# ##..# #...# .###.", kAccent},
      {"?", "", ".###. #...# ....# ...#. ..#.. ..... ..#..", kAccent},
      {" ", "", "..... ..... ..... ..... ..... ..... .....", kAccent},
      {"{", "", ".###. #...# ...#. ..#.. ..#.. ..... ..#..", kAccent},  // the fallback glyph
      {"\x01", "", ".###. #...# ...#. ..#.. ..#.. ..... ..#..", kAccent},
      {"", "A", ".###. #...# #...# ##### #...# #...# #...#", kBright},  // text without title
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    vexlin_runtime_ui_set_toast(m.ui, c.title, c.text);
    Image image(256, 224);
    render(m.ui, &image);
    // One glyph: the toast is 6 + 8 wide and 15 high, centred at y 4; the glyph at (x + 4, 8).
    const int x = (256 - 14) / 2;
    const uint32_t background = image.rgb(x + 1, 5);
    EXPECT_EQ(image.rgb(x, 4), kAccent);  // the border
    EXPECT_EQ(image.rgb(x + 13, 18), kAccent);
    EXPECT_EQ(image.rgb(x + 14, 18), 0x406080u);  // outside the toast the picture is untouched
    EXPECT_EQ(image.rgb(x, 19), 0x406080u);
    expect_glyph(image, x + 4, 8, c.rows, c.colour, background);
  }
}

TEST(RuntimeUiArgb, TallerPicturesScaleByWholeMultiples) {
  // 223 lines still draw at scale 1: the same picture as 224 lines down to the footer line,
  // which moves up with the bottom.
  Scene a, b;
  Image full(256, 224), short_one(256, 223);
  render(a.ui, &full);
  render(b.ui, &short_one);
  for (int y = 0; y < 185; ++y)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(short_one.at(x, y), full.at(x, y)) << x << "," << y;
  EXPECT_EQ(short_one.rgb(14, 185), kLine);
  EXPECT_NE(full.rgb(14, 185), kLine);

  // 448 lines draw at scale 2: the 224-line picture doubled pixel for pixel, except the toast's
  // border, which is s / 2 thick and so stays one pixel: its inner ring shows the toast inside.
  Scene small_scene, big_scene;
  Image small = patterned(256, 224);
  Image big = doubled(small);
  render(small_scene.ui, &small);
  render(big_scene.ui, &big);
  Image expected = doubled(small);
  const int tx = (512 - 28) / 2, ty = 8, tw = 28, th = 66;  // the toast at scale 2
  int ring = 0;
  for (int y = ty + 1; y < ty + th - 1; ++y)
    for (int x = tx + 1; x < tx + tw - 1; ++x)
      if (x == tx + 1 || x == tx + tw - 2 || y == ty + 1 || y == ty + th - 2) {
        EXPECT_EQ(expected.rgb(x, y), kAccent);
        EXPECT_NE(big.rgb(x, y), kAccent);
        expected.px[size_t(y) * 512 + x] = big.at(x, y);
        ++ring;
      }
  EXPECT_EQ(ring, 2 * (26 + 64) - 4);
  EXPECT_EQ(differences(big, expected), "");
}

TEST(RuntimeUiArgb, ListsScrollToKeepTheSelectionOnTheLastVisibleRow) {
  // 252 lines leave room for (218 - 38) / 15 = 12 rows.
  struct Case {
    const char* name;
    int selected;
    int first_shown, last_shown;
  };
  const Case cases[] = {{"row 15 of 20", 15, 4, 15}, {"row 11 of 20", 11, 0, 11},
                        {"row 3 of 20", 3, 0, 11}, {"row 19 of 20", 19, 8, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows all(row_labels(0, 19));
    Rows shown(row_labels(c.first_shown, c.last_shown));
    all.ui->selected_row = static_cast<size_t>(c.selected);
    shown.ui->selected_row = static_cast<size_t>(c.selected - c.first_shown);
    // The values are the row numbers: make the shown rows read the same ones.
    for (int i = c.first_shown; i <= c.last_shown; ++i)
      shown.host.values["ROW " + std::to_string(i)] = i;
    Image a(256, 252), b(256, 252);
    render(all.ui, &a);
    render(shown.ui, &b);
    EXPECT_EQ(differences(a, b), "");
  }
}

TEST(RuntimeUiArgb, ASubtitleThatDoesNotFitMovesToItsOwnLine) {
  // 228 pixels of content: a 20-glyph title (120) and a subtitle fit with 4 between them up to
  // 17 glyphs (102); 18 glyphs move the subtitle, the divider and the rows down by 10.
  struct Case {
    const char* subtitle;
    int divider_y, subtitle_y;
  };
  const Case cases[] = {{"AAAAAAAAAAAAAAAAA", 30, 14}, {"AAAAAAAAAAAAAAAAAA", 40, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtitle);
    Rows rows(row_labels(0, 2), c.subtitle, "AAAAAAAAAAAAAAAAAAAA");
    Image image(256, 224);
    render(rows.ui, &image);
    const int shift = c.divider_y - 30;
    EXPECT_EQ(image.rgb(14, c.divider_y), kLine);
    EXPECT_NE(image.rgb(14, c.divider_y + (shift ? -10 : 10)), kLine);
    // The subtitle's first "A", right-aligned at 242: its top row is .###.
    const int sx = 242 - 6 * static_cast<int>(strlen(c.subtitle));
    EXPECT_EQ(image.rgb(sx + 1, c.subtitle_y), kMuted);
    EXPECT_NE(image.rgb(sx, c.subtitle_y), kMuted);
    // The selected row's bar starts 3 above the first row.
    EXPECT_EQ(image.rgb(12, 35 + shift), 0x242F46u);
    EXPECT_NE(image.rgb(12, 34 + shift), 0x242F46u);
  }

  // Inside a folder the page title takes the subtitle's place.
  MenuHost host;
  VexlinRuntimeUiItem in_folder = menu_item("x", "S/F", "ITEM", VEXLIN_RUNTIME_UI_ACTION);
  VexlinRuntimeUiItem flat = menu_item("x", "S > F", "ITEM", VEXLIN_RUNTIME_UI_ACTION);
  VexlinRuntimeUiDesc da = host.desc(&in_folder, 1), db = host.desc(&flat, 1);
  da.subtitle = "IGNORED";
  db.subtitle = "S > F";
  Menu a(da), b(db);
  vexlin_runtime_ui_open_section(a.ui, "S");
  ASSERT_EQ(vexlin_runtime_ui_enter_folder(a.ui, 0), 1);
  vexlin_runtime_ui_open_section(b.ui, "S > F");
  Image ia(256, 224), ib(256, 224);
  render(a.ui, &ia);
  render(b.ui, &ib);
  EXPECT_EQ(differences(ia, ib), "");
}

TEST(RuntimeUiArgb, BytesAboveAsciiAreLeftOutWithoutAGap) {
  struct Case {
    const char* drawn;
    const char* same_as;
  };
  const Case cases[] = {
      {"caf\xC3\xA9s", "CAFS"},
      {"\xE2\x9C\x93OK\xF0\x9F\x98\x80", "OK"},
      {"{x}", "\"X*"},  // braces and quotes all take the fallback glyph
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.same_as);
    Rows a({c.drawn}), b({c.same_as});
    Image ia(256, 224), ib(256, 224);
    render(a.ui, &ia);
    render(b.ui, &ib);
    EXPECT_EQ(differences(ia, ib), "");
  }
}

TEST(RuntimeUiArgb, SectionListAndFolderRows) {
  MenuHost host;
  const VexlinRuntimeUiItem items[] = {
      menu_item("a", "AA", "A", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("b", "BB/F", "B", VEXLIN_RUNTIME_UI_TOGGLE),
  };
  Menu m(host.desc(items, 2));
  vexlin_runtime_ui_open(m.ui);
  vexlin_runtime_ui_handle_input(m.ui, VEXLIN_RUNTIME_UI_INPUT_DOWN, 1, 0);
  Image image(256, 224);
  render(m.ui, &image);
  // ">" at R - 5 = 237: its top row is .#... ; selected in the accent, the other muted.
  EXPECT_EQ(image.rgb(238, 38), kMuted);
  EXPECT_EQ(image.rgb(238, 53), kAccent);
  // Names: the "B" of the selected section is bright (top row ####.), the "A" of the other
  // muted (top row .###.).
  EXPECT_EQ(image.rgb(15, 38), kMuted);
  EXPECT_EQ(image.rgb(14, 53), kBright);

  // A folder row's hint replaces the generic one: both start with a different letter, "E" or
  // "U", whose middle rows differ in the last column (E: #...., U: #...#).
  vexlin_runtime_ui_enter_section(m.ui, 1);
  Image folder(256, 224);
  render(m.ui, &folder);
  EXPECT_EQ(folder.rgb(14, 193), kMuted);
  EXPECT_NE(folder.rgb(18, 194), kMuted);
  vexlin_runtime_ui_enter_folder(m.ui, 0);
  Image rows(256, 224);
  render(m.ui, &rows);
  EXPECT_EQ(rows.rgb(18, 194), kMuted);
}

TEST(RuntimeUiArgb, PalettesFollowTheConsoleName) {
  struct Case {
    const char* system;
    uint32_t accent, line;
  };
  const Case cases[] = {
      {"PS2", 0x2D7CFF, 0x283147},     {"psx", 0x2D7CFF, 0x283147},
      {"GBA", 0x766CF0, 0x342F52},     {"gbc", 0x9A5CFF, 0x3B2943},
      {"GB", 0x9A5CFF, 0x2D381F},      {"Genesis", 0x16A1E6, 0x25344B},
      {"NDS", 0x5392EC, 0x343B44},     {"n64", 0x3473DF, 0x34363B},
      {"NES", 0xE43127, 0x33373C},     {"SNES", 0x9A5CFF, 0x2B3550},
      {"PC", 0x9A5CFF, 0x2B3550},      {"GX", 0x9A5CFF, 0x2B3550},
      {"N", 0x9A5CFF, 0x2B3550},       {nullptr, 0x9A5CFF, 0x2B3550},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system ? c.system : "(none)");
    MenuHost host;
    const VexlinRuntimeUiItem item = menu_item("a", "S", "A", VEXLIN_RUNTIME_UI_TOGGLE);
    VexlinRuntimeUiDesc d = host.desc(&item, 1);
    d.system = c.system;
    Menu m(d);
    vexlin_runtime_ui_open(m.ui);
    Image image(256, 224);
    render(m.ui, &image);
    EXPECT_EQ(image.rgb(6, 6), c.accent);
    EXPECT_EQ(image.rgb(14, 30), c.line);
  }
}

TEST(RuntimeUiArgb, StatusCountsDownOncePerDrawnFrame) {
  MenuHost host;
  const VexlinRuntimeUiItem items[] = {
      menu_item("system.quit", "S", "Quit", VEXLIN_RUNTIME_UI_ACTION)};
  Menu m(host.desc(items, 1));
  const char* confirm[] = {"Press again to quit"};
  // A confirm text as the standard items carry it; the array is the menu's to free.
  m.ui->confirm_texts = static_cast<const char**>(calloc(1, sizeof(const char*)));
  m.ui->confirm_texts[0] = confirm[0];
  vexlin_runtime_ui_open_section(m.ui, "S");
  vexlin_runtime_ui_handle_input(m.ui, VEXLIN_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
  Image image(256, 224);
  for (int frame = 0; frame < 179; ++frame) render(m.ui, &image);
  EXPECT_EQ(m.ui->status_timer, 1);
  EXPECT_EQ(image.rgb(240, 206), kAccent);  // the top right of the prompt's last letter, T
  vexlin_runtime_ui_close(m.ui);
  vexlin_runtime_ui_open_section(m.ui, "S");
  vexlin_runtime_ui_handle_input(m.ui, VEXLIN_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
  for (int frame = 0; frame < 180; ++frame) render(m.ui, &image);
  EXPECT_EQ(m.ui->status_timer, 0);
  vexlin_runtime_ui_handle_input(m.ui, VEXLIN_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
  EXPECT_TRUE(host.activated.empty());  // the prompt ran out: this press only asks again
  EXPECT_STREQ(m.ui->status, "Press again to quit");
  vexlin_runtime_ui_handle_input(m.ui, VEXLIN_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
  EXPECT_EQ(host.activated.size(), 1u);

  // Closed, the timer stands still, and nothing is drawn without a toast.
  vexlin_runtime_ui_set_status(m.ui, "Kept");
  vexlin_runtime_ui_close(m.ui);
  Image untouched(256, 224);
  render(m.ui, &untouched);
  EXPECT_EQ(m.ui->status_timer, 180);
  EXPECT_EQ(untouched, Image(256, 224));
}

TEST(RuntimeUiArgb, StaysInsideItsBuffer) {
  Scene scene;
  struct Case {
    const char* name;
    int width, height, stride_pad;
    bool draws;
  };
  const Case cases[] = {
      {"stride with padding", 256, 224, 12, true},
      {"tiny picture", 9, 5, 4, true},
      {"one pixel", 1, 1, 0, true},
      {"stride short of a row", 256, 224, -4, false},
      {"no width", 0, 224, 0, false},
  };
  const uint32_t kGuard = 0xA5A5A5A5u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int stride = c.width * 4 + c.stride_pad;
    const int row_words = stride > 0 ? (stride + 3) / 4 : 0;
    const size_t guard = 64;
    std::vector<uint32_t> buffer(guard * 2 + size_t(row_words) * c.height + 1, kGuard);
    uint32_t* pixels = buffer.data() + guard;
    const int row_pixels = c.width < row_words ? c.width : row_words;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < row_pixels; ++x) pixels[size_t(y) * row_words + x] = 0x00406080;
    vexlin_runtime_ui_render_argb8888(scene.ui, pixels, c.width, c.height, stride);
    int drawn = 0;
    for (size_t i = 0; i < buffer.size(); ++i) {
      const bool inside = row_words > 0 && i >= guard && i < guard + size_t(row_words) * c.height &&
                          int((i - guard) % row_words) < row_pixels;
      if (!inside) {
        ASSERT_EQ(buffer[i], kGuard) << "word " << i;
      } else if (buffer[i] != 0x00406080) {
        ++drawn;
        EXPECT_EQ(buffer[i] >> 24, 0xFFu);  // everything written is opaque
      }
    }
    EXPECT_EQ(drawn > 0, c.draws);
  }
  vexlin_runtime_ui_render_argb8888(nullptr, nullptr, 256, 224, 1024);
  uint32_t one = 7;
  vexlin_runtime_ui_render_argb8888(scene.ui, &one, 1, 0, 4);
  EXPECT_EQ(one, 7u);
}
