// The emoji cluster scanner over a table of byte strings (keycaps, flags, skin tones, tag
// sequences, text-style symbols, joiners, malformed UTF-8), the render entry point's argument
// checks, one real render through FreeType with the colour font (a face and a joined family,
// which must come out as one glyph), and the "none" path without the font, where only the flag
// sheet renders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/launcher_emoji.h"
#include "launcher/launcher_emoji_flags.h"
#include "support/png_image.h"
#include "support/temp_dir.h"

namespace {

// UTF-8 of one code point.
std::string u(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xF0 | (cp >> 18));
    s += char(0x80 | ((cp >> 12) & 0x3F));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

struct Found {
  size_t start, length;
  bool operator==(const Found& o) const { return start == o.start && length == o.length; }
};

// Every cluster the scanner reports over the whole text, in order.
std::vector<Found> clusters(const std::string& text) {
  std::vector<Found> out;
  size_t from = 0, start = 0, length = 0;
  while (vexlin_emoji_scan(text.data(), text.size(), from, &start, &length)) {
    out.push_back({start, length});
    from = start + length;
  }
  return out;
}

std::string describe(const std::vector<Found>& v) {
  std::string s;
  char piece[48];
  for (const Found& f : v) {
    snprintf(piece, sizeof(piece), "(%zu,%zu)", f.start, f.length);
    s += piece;
  }
  return s;
}

TEST(LauncherEmoji, ScannerFindsClustersByTheModulesOwnTables) {
  const std::string ri_a = u(0x1F1E6), ri_b = u(0x1F1E7), ri_c = u(0x1F1E8);
  const std::string thumbs = u(0x1F44D), tone = u(0x1F3FD), vs = u(0xFE0F), zwj = u(0x200D);
  const std::string flag = u(0x1F3F4), tags = u(0xE0067) + u(0xE0062) + u(0xE0073) + u(0xE0063) + u(0xE0074);
  const std::string cancel = u(0xE007F);
  struct Case {
    const char* what;
    std::string text;
    std::vector<Found> expected;
  } cases[] = {
      {"hash alone", "#", {}},
      {"hash with selector only", std::string("#") + vs, {}},
      {"digit alone", "5", {}},
      {"hash keycap", std::string("#") + u(0x20E3), {{0, 4}}},
      {"digit selector keycap", std::string("5") + vs + u(0x20E3), {{0, 7}}},
      {"lone regional indicator", ri_a, {{0, 4}}},
      {"three regional indicators", ri_a + ri_b + ri_c, {{0, 8}, {8, 4}}},
      {"thumbs with tone", thumbs + tone, {{0, 8}}},
      {"thumbs, selector, tone", thumbs + vs + tone, {{0, 11}}},
      {"selector after the tone is not taken", thumbs + tone + vs, {{0, 8}}},
      {"modifier alone", tone, {{0, 4}}},
      {"two modifiers", tone + tone, {{0, 4}, {4, 4}}},
      {"tag sequence", flag + tags + cancel, {{0, 4 + 5 * 4 + 4}}},
      {"open tag sequence", flag + tags, {{0, 4}}},
      {"cancel tag alone after the base", flag + cancel, {{0, 4}}},
      {"heart without selector", u(0x2764), {}},
      {"heart with selector", u(0x2764) + vs, {{0, 6}}},
      {"pointing finger with tone", u(0x261D) + vs + tone, {{0, 10}}},
      {"pointing finger without selector", u(0x261D) + tone, {{3, 4}}},  // only the tone is an emoji
      {"text symbols of this table", u(0x26A2) + vs + u(0x2703) + vs, {{0, 6}, {6, 6}}},
      {"family", u(0x1F468) + zwj + u(0x1F469) + zwj + u(0x1F467), {{0, 18}}},
      {"trailing joiner", u(0x1F468) + zwj, {{0, 4}}},
      {"joiner before plain text", u(0x1F468) + zwj + "a", {{0, 4}}},
      {"broken sequence before an emoji", std::string("\xE2\x9D" "x") + u(0x1F600), {{3, 4}}},
      {"overlong form skipped whole", std::string("\xC0\x80") + u(0x1F600), {{2, 4}}},
      {"text around", std::string("gg ") + u(0x1F600) + " ok " + u(0x2B50), {{3, 4}, {11, 3}}},
      {"text presentation selector", u(0x2764) + u(0xFE0E), {}},
      {"second selector ends the element", u(0x1F600) + vs + vs, {{0, 7}}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(clusters(c.text)), describe(c.expected)) << c.what;

  size_t start = 99, length = 99;
  const std::string face = u(0x1F600);
  EXPECT_EQ(vexlin_emoji_scan(nullptr, 4, 0, &start, &length), 0);
  EXPECT_EQ(vexlin_emoji_scan(face.data(), face.size(), 0, nullptr, &length), 0);
  EXPECT_EQ(vexlin_emoji_scan(face.data(), face.size(), 4, &start, &length), 0);
  EXPECT_EQ(start, 99u);  // outputs untouched without a cluster
  // A length that cuts the cluster: the text ends where len says, not at a NUL.
  EXPECT_EQ(vexlin_emoji_scan(face.data(), 3, 0, &start, &length), 0);
}

TEST(LauncherEmoji, RenderRejectsEmptyInputsWithAZeroedImage) {
  const std::string face = u(0x1F600);
  VexlinEmojiImage image{7, 7, nullptr};
  EXPECT_EQ(vexlin_emoji_render(face.data(), face.size(), 0, &image), 0);
  EXPECT_EQ(vexlin_emoji_render(face.data(), 0, 16, &image), 0);
  EXPECT_EQ(vexlin_emoji_render(nullptr, 4, 16, &image), 0);
  EXPECT_EQ(vexlin_emoji_render(face.data(), face.size(), 16, nullptr), 0);
  image = {7, 7, nullptr};
  EXPECT_EQ(vexlin_emoji_render_freetype(face.data(), face.size(), -1, &image), 0);
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.height, 0);
  EXPECT_EQ(image.pixels, nullptr);
  vexlin_emoji_free(nullptr);
}

bool font_installed() { return access(kVexlinEmojiFontPath, R_OK) == 0; }

TEST(LauncherEmoji, FreetypeRendersColourGlyphsAtTheAskedHeight) {
  if (!font_installed()) GTEST_SKIP() << "no colour emoji font at " << kVexlinEmojiFontPath;
  vexlin_emoji_set_font_path_for_tests(nullptr);
  EXPECT_STREQ(vexlin_emoji_backend_name(), "freetype");
  EXPECT_EQ(vexlin_emoji_backend_available(), 1);

  const std::string face = u(0x1F600);
  VexlinEmojiImage image;
  ASSERT_EQ(vexlin_emoji_render(face.data(), face.size(), 32, &image), 1);
  EXPECT_EQ(image.height, 32);
  EXPECT_GE(image.width, 28);
  EXPECT_LE(image.width, 40);
  // A yellow face: its centre is opaque, more red than blue; the corners are clear.
  const unsigned char* centre = image.pixels + (size_t(16) * size_t(image.width) + size_t(image.width / 2)) * 4;
  EXPECT_EQ(centre[3], 255);
  EXPECT_GT(centre[0], centre[2] + 60);
  EXPECT_EQ(image.pixels[3], 0);
  vexlin_emoji_free(&image);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.width, 0);

  // A joined family is the font's one ligature glyph, not three faces side by side.
  const std::string family = u(0x1F468) + u(0x200D) + u(0x1F469) + u(0x200D) + u(0x1F467);
  ASSERT_EQ(vexlin_emoji_render(family.data(), family.size(), 32, &image), 1);
  EXPECT_LE(image.width, 48);
  vexlin_emoji_free(&image);

  // Straight alpha: an edge pixel's colour is not darkened by its coverage.
  ASSERT_EQ(vexlin_emoji_render(u(0x1F534).data(), 4, 64, &image), 1);  // red circle
  bool edge_checked = false;
  for (int i = 0; i < image.width * image.height && !edge_checked; i++) {
    const unsigned char* p = image.pixels + size_t(i) * 4;
    if (p[3] > 20 && p[3] < 200 && p[0] > p[1] + 40) {
      EXPECT_GT(p[0], 150) << "alpha " << int(p[3]);
      edge_checked = true;
    }
  }
  EXPECT_TRUE(edge_checked);
  vexlin_emoji_free(&image);
}

TEST(LauncherEmoji, WithoutTheFontOnlyTheFlagSheetRenders) {
  TempDir dir;
  vexlin_emoji_set_font_path_for_tests(dir.file("no-such-font.ttf").c_str());
  EXPECT_STREQ(vexlin_emoji_backend_name(), "none");
  EXPECT_EQ(vexlin_emoji_backend_available(), 0);
  EXPECT_STREQ(vexlin_emoji_freetype_name(), "none");
  const std::string face = u(0x1F600);
  VexlinEmojiImage image{1, 1, nullptr};
  EXPECT_EQ(vexlin_emoji_render(face.data(), face.size(), 16, &image), 0);
  EXPECT_EQ(image.width, 0);

  // A 26 x 26 sheet with one visible cell, "SE".
  std::vector<uint32_t> sheet(26 * 26, 0);
  sheet[size_t('S' - 'A') * 26 + size_t('E' - 'A')] = 0xFF0060C0;
  ASSERT_TRUE(png_write(dir.file("flags.png"), sheet.data(), 26, 26));
  ASSERT_EQ(vexlin_emoji_flags_load(dir.file("flags.png").c_str()), 1);
  const std::string se = u(0x1F1F8) + u(0x1F1EA), us = u(0x1F1FA) + u(0x1F1F8);
  ASSERT_EQ(vexlin_emoji_render(se.data(), se.size(), 12, &image), 1);
  EXPECT_EQ(image.width, 12);
  EXPECT_EQ(image.height, 12);
  EXPECT_EQ(image.pixels[0], 0x00);
  EXPECT_EQ(image.pixels[1], 0x60);
  EXPECT_EQ(image.pixels[2], 0xC0);
  EXPECT_EQ(image.pixels[3], 0xFF);
  vexlin_emoji_free(&image);
  EXPECT_EQ(vexlin_emoji_render(us.data(), us.size(), 12, &image), 0);  // a missing cell goes to the renderer
  vexlin_emoji_flags_reset_for_tests();
  vexlin_emoji_set_font_path_for_tests(nullptr);
}

}  // namespace
