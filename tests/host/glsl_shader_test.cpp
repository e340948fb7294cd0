// Shader presets without a GL context: the preset reader with the pass sizes it asks for, the
// limit a window puts on them, and the refusal of a preset that asks more.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/glsl_shader.h"
#include "host/util.h"
#include "support/temp_dir.h"

TEST(GlslPassSizes, TheLimitFollowsTheDrawableAndTheLargestTexture) {
  struct Case {
    const char* name;
    int drawable_width, drawable_height, max_texture;
    int width, height;
  };
  const Case cases[] = {
      {"twice a large window", 1920, 1080, 16384, 3840, 2160},
      {"a small window keeps 2048", 320, 240, 16384, 2048, 2048},
      {"a minimised window keeps 2048", 0, 0, 16384, 2048, 2048},
      {"the GL's largest texture", 4000, 3000, 4096, 4096, 4096},
      {"a GL smaller than 2048", 1920, 1080, 1024, 1024, 1024},
      {"largest texture unknown", 10000, 600, 0, 16384, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlslSizeLimit limit = GlslShader_SizeLimit(c.drawable_width, c.drawable_height, c.max_texture);
    EXPECT_EQ(limit.width, c.width);
    EXPECT_EQ(limit.height, c.height);
  }
}

TEST(GlslPassSizes, APresetThatAsksMoreThanTheWindowCanUseIsFound) {
  // A 256 x 224 frame letterboxed to 960 x 720 in a 960 x 720 drawable. Scale 1000 used to give
  // 16384-pixel passes (the only cap), which froze the game under software GL.
  TempDir dir;
  const GlslOutput output = {256, 224, 960, 720, GlslShader_SizeLimit(960, 720, 16384)};
  struct Case {
    const char* name;
    const char* preset;
    int pass;  // the first pass beyond the limit, 0 for none
    double width, height;
  };
  const Case cases[] = {
      {"scale 1000 of the source", "shaders = 2\nshader0 = a.glsl\nscale0 = 1000\nshader1 = b.glsl\n", 1, 256000,
       224000},
      {"two chained passes of 8 each", "shaders = 3\nshader0 = a\nscale0 = 8\nshader1 = b\nscale1 = 8\nshader2 = c\n",
       2, 16384, 14336},
      {"absolute beyond the window", "shaders = 2\nshader0 = a\nscale_type0 = absolute\nscale_x0 = 5000\nscale_y0 = 10\nshader1 = b\n",
       1, 5000, 10},
      {"viewport times three", "shaders = 2\nshader0 = a\nscale_type0 = viewport\nscale0 = 3\nshader1 = b\n", 1, 2880,
       2160},
      {"source times four fits", "shaders = 2\nshader0 = a\nscale0 = 4\nshader1 = b\n", 0, 0, 0},
      {"viewport times two fits", "shaders = 2\nshader0 = a\nscale_type0 = viewport\nscale0 = 2\nshader1 = b\n", 0, 0, 0},
      {"the last pass draws into the window", "shaders = 1\nshader0 = a\nscale_type0 = absolute\nscale0 = 100000\n", 0,
       0, 0},
      {"an infinite scale", "shaders = 2\nshader0 = a\nscale0 = inf\nshader1 = b\n", 1, INFINITY, INFINITY},
      {"a scale that is no number", "shaders = 2\nshader0 = a\nscale0 = nan\nshader1 = b\n", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write("preset.glslp", c.preset);
    GlslShader* s = GlslShader_ReadPresetFile(path.c_str());
    ASSERT_NE(s, nullptr);
    double width = 0, height = 0;
    EXPECT_EQ(GlslShader_FirstPassBeyond(s, output, &width, &height), c.pass);
    if (c.pass) {
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
    }
    GlslShader_Destroy(s);
  }
}

TEST(GlslPassSizes, ThePresetReaderTakesOnlyARegularFileOfBoundedSize) {
  TempDir dir;
  std::string large = dir.write("large.glslp", "shaders = 1\nshader0 = a.glsl\n" + std::string(kTextFileMaxBytes, '#'));
  testing::internal::CaptureStderr();
  EXPECT_EQ(GlslShader_ReadPresetFile(large.c_str()), nullptr);
  EXPECT_EQ(GlslShader_ReadPresetFile("/dev/zero"), nullptr);
  EXPECT_EQ(GlslShader_ReadPresetFile(dir.path().c_str()), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[glsl] '" + large + "' is larger than " + std::to_string(kTextFileMaxBytes) + " bytes; not read\n");

  // A damaged line is skipped with its number; the lines after it count.
  std::string damaged = dir.write("damaged.glslp", "shaders = 2\nshader0 = a" + std::string(1, '\0') + "b\nshader0 = a\nshader1 = b\n");
  testing::internal::CaptureStderr();
  GlslShader* s = GlslShader_ReadPresetFile(damaged.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), damaged + ":2: control byte 0x00 in column 12; line skipped\n");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(GlslShader_PassCount(s), 2);
  GlslShader_Destroy(s);
}
