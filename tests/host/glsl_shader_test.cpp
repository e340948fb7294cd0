// Shader presets without a GL context: the preset reader with the pass sizes it asks for, the
// limit a window puts on them and on their total, and the refusal of a preset that asks more.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/glsl_shader.h"
#include "host/util.h"
#include "support/png_image.h"
#include "support/temp_dir.h"

TEST(GlslPassSizes, TheLimitFollowsTheDrawableAndTheLargestTexture) {
  // The total: 32 pictures of the drawable in RGBA8, each side counted as at least 1024.
  struct Case {
    const char* name;
    int drawable_width, drawable_height, max_texture;
    int width, height;
    double total_bytes;
  };
  const Case cases[] = {
      {"twice a large window", 1920, 1080, 16384, 3840, 2160, 32.0 * 1920 * 1080 * 4},
      {"a small window keeps 2048", 320, 240, 16384, 2048, 2048, 32.0 * 1024 * 1024 * 4},
      {"a minimised window keeps 2048", 0, 0, 16384, 2048, 2048, 32.0 * 1024 * 1024 * 4},
      {"the GL's largest texture", 4000, 3000, 4096, 4096, 4096, 32.0 * 4000 * 3000 * 4},
      {"a GL smaller than 2048", 1920, 1080, 1024, 1024, 1024, 32.0 * 1920 * 1080 * 4},
      {"largest texture unknown", 10000, 600, 0, 16384, 2048, 32.0 * 10000 * 1024 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlslSizeLimit limit = GlslShader_SizeLimit(c.drawable_width, c.drawable_height, c.max_texture);
    EXPECT_EQ(limit.width, c.width);
    EXPECT_EQ(limit.height, c.height);
    EXPECT_EQ(limit.total_bytes, c.total_bytes);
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

// The fault this mends: each pass was held to the window, but nothing bounded the preset as a
// whole: 20 float passes of 2048 x 2048 were taken, and 30 frames took 35 s and 1.36 GB. What the
// framebuffers hold together is now measured, pass by pass as a render sizes them, against the
// window's total.
TEST(GlslPassSizes, WhatAPresetsFramebuffersHoldTogetherIsMeasuredAgainstTheWindow) {
  TempDir dir;
  auto passes = [](int count, const std::string& each) {
    std::string text = "shaders = " + std::to_string(count) + "\n";
    for (int i = 0; i < count; i++) {
      const std::string n = std::to_string(i);
      text += "shader" + n + " = p.glsl\n";
      if (i + 1 < count) {
        std::string keys = each;
        for (size_t at = keys.find('#'); at != std::string::npos; at = keys.find('#')) keys.replace(at, 1, n);
        text += keys;
      }
    }
    return text;
  };
  const std::string absolute_2048 = "scale_type# = absolute\nscale# = 2048\n";
  const double k2048 = 2048.0 * 2048.0;
  const GlslOutput small = {256, 224, 960, 720, GlslShader_SizeLimit(960, 720, 16384)};
  const GlslOutput large = {256, 224, 3840, 2160, GlslShader_SizeLimit(3840, 2160, 16384)};
  struct Case {
    const char* name;
    std::string preset;
    const GlslOutput* output;
    double bytes;
    bool fits;
  };
  const Case cases[] = {
      {"20 float passes of 2048 x 2048", passes(20, absolute_2048 + "float_framebuffer# = true\n"), &small,
       19 * k2048 * 16, false},
      {"the same in RGBA8", passes(20, absolute_2048), &small, 19 * k2048 * 4, false},
      {"two float passes of 2048 x 2048 fit", passes(3, absolute_2048 + "float_framebuffer# = true\n"), &small,
       2 * k2048 * 16, true},
      {"an sRGB pass holds four bytes a pixel, float or not",
       passes(3, absolute_2048 + "float_framebuffer# = true\nsrgb_framebuffer# = true\n"), &small, 2 * k2048 * 4,
       true},
      {"the last pass draws into the window", passes(1, ""), &small, 0, true},
      {"a pass counts as the render holds it", passes(2, "scale# = 1000\n"), &small, k2048 * 4, true},
      {"ten float passes at the window's size fit a small window",
       passes(11, "scale_type# = viewport\nfloat_framebuffer# = true\n"), &small, 10 * 960.0 * 720 * 16, true},
      {"and not the same window grown to 3840 x 2160",
       passes(11, "scale_type# = viewport\nfloat_framebuffer# = true\n"), &large, 10 * 3840.0 * 2160 * 16, false},
      {"the shipped scanlines preset's shape", "shaders = 2\nshader0 = a\nscale_type0 = source\nscale0 = 3\nshader1 = b\n",
       &small, 768.0 * 672 * 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write("preset.glslp", c.preset);
    GlslShader* s = GlslShader_ReadPresetFile(path.c_str());
    ASSERT_NE(s, nullptr);
    const double bytes = GlslShader_FramebufferBytes(s, *c.output);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(bytes <= c.output->limit.total_bytes, c.fits) << bytes / 1048576.0 << " MiB";
    GlslShader_Destroy(s);
  }
}

// The pass count names the cap it broke; the load still fails as before, with "Unable to read
// file" after it.
TEST(GlslPresetReader, APassCountOutsideTheCapIsNamed) {
  TempDir dir;
  struct Case {
    const char* count;
    bool read;
  };
  const Case cases[] = {{"0", false}, {"21", false}, {"1000", false}, {"-3", false}, {"1", true}, {"20", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::string text = std::string("shaders = ") + c.count + "\n";
    for (int i = 0; i < 20; i++) text += "shader" + std::to_string(i) + " = p.glsl\n";
    const std::string path = dir.write("p" + std::string(c.count) + ".glslp", text);
    testing::internal::CaptureStderr();
    GlslShader* s = GlslShader_ReadPresetFile(path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s != nullptr, c.read);
    if (!c.read) {
      EXPECT_NE(err.find(path + ":1: shaders = " + c.count + ": a preset has 1 to 20 passes\n"), std::string::npos) << err;
    }
    GlslShader_Destroy(s);
  }
}

// Lookup textures are counted from their headers: RGBA8 once uploaded, a third more with
// mipmaps, nothing for a file that is not there or not a PNG. None of them is decoded.
TEST(GlslPassSizes, LookupTexturesAreCountedFromTheirHeaders) {
  TempDir dir;
  dir.write("small.png", png_header(64, 32));
  dir.write("huge.png", png_header(16000, 16000));
  dir.write("text.png", "not a picture");
  const std::string path = dir.write("preset.glslp",
                                     "shaders = 1\nshader0 = p.glsl\ntextures = a;b;c;d;e\n"
                                     "a = small.png\nb = small.png\nb_mipmap = true\nc = huge.png\n"
                                     "d = text.png\ne = missing.png\n");
  GlslShader* s = GlslShader_ReadPresetFile(path.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(GlslShader_LookupBytes(s, path.c_str()), 64.0 * 32 * 4 + 64.0 * 32 * 4 * 4 / 3 + 16000.0 * 16000 * 4);
  GlslShader_Destroy(s);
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
