// Image decoding and the colour key (the GL upload is covered by the windowed tests).
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <vector>

#include "launcher/launcher_image.h"
#include "support/temp_dir.h"

namespace {

// A 3 x 2 image: the top-left pixel and one other share the key colour; one is near it.
std::vector<unsigned char> sample() {
  return {10, 20, 30, 255, 10, 20, 30, 200, 12, 22, 28, 255,  // row 0
          200, 0, 0, 128, 10, 20, 30, 0, 250, 250, 250, 255};  // row 1
}

}  // namespace

TEST(LauncherImage, ColourKeyLowersAlphaOnlyWithinTolerance) {
  std::vector<unsigned char> p = sample();
  launcher_image_colorkey(p.data(), 3, 2, 0);
  EXPECT_EQ(p[3], 0);    // the key itself
  EXPECT_EQ(p[7], 0);    // an exact match
  EXPECT_EQ(p[11], 255); // 2 away: kept at tolerance 0
  EXPECT_EQ(p[15], 128); // its own alpha is kept
  p = sample();
  launcher_image_colorkey(p.data(), 3, 2, 2);
  EXPECT_EQ(p[11], 0);
  p = sample();
  launcher_image_colorkey(p.data(), 3, 2, -5);  // counts as 0
  EXPECT_EQ(p[11], 255);
  p = sample();
  launcher_image_colorkey(p.data(), 3, 2, 255);
  for (int i = 0; i < 6; i++) EXPECT_EQ(p[size_t(i) * 4 + 3], 0) << i;
}

TEST(LauncherImage, LoadsRgbaAndRefusesWhatItCannotDecode) {
  TempDir dir;
  std::vector<unsigned char> p = sample();
  std::string path = dir.file("sample.png");
  ASSERT_TRUE(stbi_write_png(path.c_str(), 3, 2, 4, p.data(), 12));
  int w = 0, h = 0;
  unsigned char* pixels = launcher_image_load_rgba(path.c_str(), &w, &h);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + 24), p);
  launcher_image_free(pixels);
  launcher_image_free(nullptr);
  EXPECT_EQ(launcher_image_load_rgba(nullptr, &w, &h), nullptr);
  EXPECT_EQ(launcher_image_load_rgba("", &w, &h), nullptr);
  EXPECT_EQ(launcher_image_load_rgba(dir.file("missing.png").c_str(), &w, &h), nullptr);
  EXPECT_EQ(launcher_image_load_rgba(dir.write("junk.png", "not a picture").c_str(), &w, &h), nullptr);
  // Without a GL context a texture load gives the empty value, and freeing it does nothing.
  LauncherTexture t = launcher_texture_load(dir.file("missing.png").c_str());
  EXPECT_EQ(t.id, 0u);
  EXPECT_EQ(t.width, 0);
  launcher_texture_free(&t);
  launcher_texture_free(nullptr);
}
