// The flag sheet: which sizes load (and that a refused one keeps the sheet already loaded), which
// cells count as present, the letter rules, the regional-indicator pair test, and the scaler's
// sizes, alpha-weighted colours and transparent boxes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_emoji.h"
#include "launcher/launcher_emoji_flags.h"
#include "support/png_image.h"
#include "support/temp_dir.h"

namespace {

class LauncherEmojiFlags : public ::testing::Test {
 protected:
  void SetUp() override { vexlin_emoji_flags_reset_for_tests(); }
  void TearDown() override { vexlin_emoji_flags_reset_for_tests(); }
  // A sheet of w x h pixels (0xAARRGGBB), all clear except what fill paints.
  std::string sheet(const char* name, int w, int h, const std::function<uint32_t(int, int)>& fill) {
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) px[size_t(y) * size_t(w) + size_t(x)] = fill(x, y);
    std::string path = dir_.file(name);
    EXPECT_TRUE(png_write(path, px.data(), w, h));
    return path;
  }
  TempDir dir_;
};

TEST_F(LauncherEmojiFlags, OneByOneCellsAndPresence) {
  // Row = first letter, column = second: "US" is row 20, column 18. "UA" has colour but no alpha.
  auto path = sheet("s.png", 26, 26, [](int x, int y) -> uint32_t {
    if (y == 20 && x == 18) return 0x01FFFFFF;  // alpha 1 is enough
    if (y == 20 && x == 0) return 0x00FF0000;
    return 0;
  });
  EXPECT_EQ(vexlin_emoji_flags_available(), 0);
  EXPECT_EQ(vexlin_emoji_flags_has('U', 'S'), 0);
  ASSERT_EQ(vexlin_emoji_flags_load(path.c_str()), 1);
  EXPECT_EQ(vexlin_emoji_flags_available(), 1);
  for (auto pair : {"US", "us", "uS"}) EXPECT_EQ(vexlin_emoji_flags_has(pair[0], pair[1]), 1) << pair;
  EXPECT_EQ(vexlin_emoji_flags_has('S', 'U'), 0);
  EXPECT_EQ(vexlin_emoji_flags_has('U', 'A'), 0);
  EXPECT_EQ(vexlin_emoji_flags_has('U', '1'), 0);
  EXPECT_EQ(vexlin_emoji_flags_has('[', 'A'), 0);
  VexlinEmojiImage image;
  EXPECT_EQ(vexlin_emoji_flags_render('U', 'A', 8, &image), 0);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(vexlin_emoji_flags_render('U', 'S', 0, &image), 0);
  EXPECT_EQ(vexlin_emoji_flags_render('U', '1', 8, &image), 0);
  EXPECT_EQ(vexlin_emoji_flags_render('U', 'S', 8, nullptr), 0);
  ASSERT_EQ(vexlin_emoji_flags_render('u', 's', 3, &image), 1);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.pixels[3], 1);
  vexlin_emoji_free(&image);
}

TEST_F(LauncherEmojiFlags, RefusedSizesKeepTheLoadedSheet) {
  auto good = sheet("good.png", 26, 26, [](int x, int y) -> uint32_t { return x == 1 && y == 0 ? 0xFF000000 : 0; });
  ASSERT_EQ(vexlin_emoji_flags_load(good.c_str()), 1);
  auto wide = sheet("wide.png", 27, 26, [](int, int) -> uint32_t { return 0xFFFFFFFF; });
  auto small = sheet("small.png", 25, 25, [](int, int) -> uint32_t { return 0xFFFFFFFF; });
  std::string junk = dir_.write("junk.png", "not a png");
  for (const std::string& bad : {wide, small, junk, dir_.file("missing.png"), std::string()})
    EXPECT_EQ(vexlin_emoji_flags_load(bad.c_str()), 0) << bad;
  EXPECT_EQ(vexlin_emoji_flags_load(nullptr), 0);
  EXPECT_EQ(vexlin_emoji_flags_available(), 1);
  EXPECT_EQ(vexlin_emoji_flags_has('A', 'B'), 1);  // still the first sheet
  EXPECT_EQ(vexlin_emoji_flags_has('A', 'C'), 0);
}

TEST_F(LauncherEmojiFlags, ScalingKeepsTheCellsAspectAndWeighsColoursByAlpha) {
  // 520 x 390: cells of 20 x 15. Cell "AB": left half opaque red, right half green with alpha 0.
  auto path = sheet("big.png", 520, 390, [](int x, int y) -> uint32_t {
    if (y >= 15 || x < 20 || x >= 40) return 0;
    return x < 30 ? 0xFFFF0000 : 0x0000FF00;
  });
  ASSERT_EQ(vexlin_emoji_flags_load(path.c_str()), 1);
  VexlinEmojiImage image;
  ASSERT_EQ(vexlin_emoji_flags_render('A', 'B', 24, &image), 1);
  EXPECT_EQ(image.width, 32);
  EXPECT_EQ(image.height, 24);
  vexlin_emoji_free(&image);

  ASSERT_EQ(vexlin_emoji_flags_render('A', 'B', 15, &image), 1);  // one source pixel per output pixel
  ASSERT_EQ(image.width, 20);
  const unsigned char* left = image.pixels;
  const unsigned char* right = image.pixels + 19 * 4;
  EXPECT_EQ(std::vector<int>(left, left + 4), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<int>(right, right + 4), (std::vector<int>{0, 0, 0, 0}));  // transparent black
  vexlin_emoji_free(&image);

  // One output pixel over the whole cell: the clear green adds nothing to the colour, half the
  // alpha.
  ASSERT_EQ(vexlin_emoji_flags_render('A', 'B', 1, &image), 1);
  ASSERT_EQ(image.width, 1);
  EXPECT_EQ(std::vector<int>(image.pixels, image.pixels + 4), (std::vector<int>{255, 0, 0, 128}));
  vexlin_emoji_free(&image);
}

TEST(LauncherEmojiFlagsCode, OnlyAnExactPairOfRegionalIndicatorsIsAFlag) {
  char a = 0, b = 0;
  EXPECT_EQ(vexlin_emoji_flags_code("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 8, &a, &b), 1);
  EXPECT_EQ(a, 'U');
  EXPECT_EQ(b, 'S');
  EXPECT_EQ(vexlin_emoji_flags_code("\xF0\x9F\x87\xA6\xF0\x9F\x87\xBF", 8, &a, nullptr), 1);
  EXPECT_EQ(a, 'A');
  EXPECT_EQ(vexlin_emoji_flags_code("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8 ", 9, &a, &b), 0);  // trailing space
  EXPECT_EQ(vexlin_emoji_flags_code("\xF0\x9F\x87\xBA\xF0\x9F\x87\xA5", 8, &a, &b), 0);
  EXPECT_EQ(vexlin_emoji_flags_code("\xF0\x9F\x87\xBA\xF0\x9F\x88\xB8", 8, &a, &b), 0);
  EXPECT_EQ(vexlin_emoji_flags_code("\xF0\x9F\x87\xBA", 4, &a, &b), 0);
  EXPECT_EQ(vexlin_emoji_flags_code(nullptr, 8, &a, &b), 0);
}

}  // namespace
