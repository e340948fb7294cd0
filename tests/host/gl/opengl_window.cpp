// The OpenGL back end in a real window: the 3.3 core context, a known frame letterboxed and read
// back (corners, borders, centres of the quadrants), the BMP screenshot with its header and
// bottom-up rows, the flash after it, size changes of the frame, and the adaptive v-sync fallback.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/gl/gl_window.h"
#include "host/opengl.h"
#include "host/tzk_config.h"
#include "host/util.h"
#include "platform/gl_loader.h"
#include "runtime/snes_osd.h"

namespace {

struct Defaults {
  Config saved = g_config;
  Defaults() {
    g_config.DisplayAspect = 0;
    g_config.IgnoreAspectRatio = 0;
    g_config.LinearFiltering = 0;
    g_config.Shader = nullptr;
  }
  ~Defaults() { g_config = saved; }
};

uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

double s_clock = 0;
double test_clock() { return s_clock; }

// 800 x 480 output of a 256 x 224 frame at 4:3: 640 x 480 at x 80, black bars of 80 columns.
constexpr int kW = 800, kH = 480;

}  // namespace

TEST(OpenGLRenderer, CoreContextOfVersion33) {
  Defaults defaults;
  GlWindow gl(kW, kH);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  ASSERT_TRUE(gl.ready());
  EXPECT_GE(gl_loader_context_version(), 33);
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT) << "profile mask " << profile;
  int w = 0, h = 0;
  OpenGLRenderer_GetOutputSize(&w, &h);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
}

TEST(OpenGLRenderer, FrameIsLetterboxedIntoTheWindow) {
  Defaults defaults;
  GlWindow gl(kW, kH);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  ASSERT_TRUE(gl.ready());
  gl.present(quadrant_frame(256, 224), 256, 224);
  struct Point {
    int x, y;
    uint32_t want;
  } points[] = {
      {0, 0, 0x000000},      {799, 479, 0x000000},  // corners: the bars
      {79, 240, 0x000000},   {720, 240, 0x000000},  // just outside the picture, left and right
      {80, 0, 0xFF0000},     {719, 479, 0xFFFFFF},  // the picture's own corners
      {240, 120, 0xFF0000},  {560, 120, 0x00FF00},  // centres of the quadrants
      {240, 360, 0x0000FF},  {560, 360, 0xFFFFFF},
      {399, 239, 0xFF0000},  {400, 240, 0xFFFFFF},  // either side of the centre
  };
  for (const Point& p : points) EXPECT_EQ(gl.drawn_at(p.x, p.y), p.want) << p.x << "," << p.y;
}

TEST(OpenGLRenderer, FrameSizeChangesRespecifyTheTexture) {
  Defaults defaults;
  g_config.IgnoreAspectRatio = 1;
  GlWindow gl(512, 448);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  ASSERT_TRUE(gl.ready());
  gl.present(quadrant_frame(256, 224), 256, 224);
  EXPECT_EQ(gl.drawn_at(300, 100), 0x00FF00u);
  // The doubled frozen view, then back: each size is drawn whole.
  std::vector<uint32_t> big(512 * 448, 0x123456);
  gl.present(big, 512, 448);
  EXPECT_EQ(gl.drawn_at(300, 100), 0x123456u);
  EXPECT_EQ(gl.drawn_at(511, 447), 0x123456u);
  gl.present(quadrant_frame(256, 224), 256, 224);
  EXPECT_EQ(gl.drawn_at(300, 100), 0x00FF00u);
  EXPECT_EQ(gl.drawn_at(100, 400), 0x0000FFu);
}

TEST(OpenGLRenderer, ScreenshotIsABottomUpBmpAndStartsTheFlash) {
  Defaults defaults;
  TempDir dir;
  ScopedCwd cwd(dir.path());
  GlWindow gl(kW, kH);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  ASSERT_TRUE(gl.ready());
  OpenGLRenderer_SetClockForTests(test_clock);
  s_clock = 10.0;
  OpenGLRenderer_RequestScreenshot();
  gl.present(quadrant_frame(256, 224), 256, 224);
  std::string path = OpenGLRenderer_LastScreenshotPath();
  ASSERT_EQ(path.rfind("screenshots/screenshot_", 0), 0u) << path;
  const char* shown = snes_osd_message_for_tests();
  EXPECT_EQ(std::string(shown ? shown : "(none)"), "Screenshot saved: " + path) << "said on screen too";
  EXPECT_EQ(path.size(), strlen("screenshots/screenshot_20261216_074153.bmp"));
  EXPECT_FALSE(file_exists(path + ".tmp"));
  size_t size = 0;
  uint8_t* bmp = ReadWholeFile(path.c_str(), &size);
  ASSERT_NE(bmp, nullptr);
  ASSERT_EQ(size, 54u + kW * kH * 4);
  EXPECT_EQ(memcmp(bmp, "BM", 2), 0);
  EXPECT_EQ(rd32(bmp + 2), size);
  EXPECT_EQ(rd32(bmp + 10), 54u);
  EXPECT_EQ(rd32(bmp + 14), 40u);
  EXPECT_EQ(rd32(bmp + 18), uint32_t(kW));
  EXPECT_EQ(rd32(bmp + 22), uint32_t(kH)) << "positive height: rows bottom-up";
  EXPECT_EQ(bmp[26] | bmp[27] << 8, 1);
  EXPECT_EQ(bmp[28] | bmp[29] << 8, 32);
  EXPECT_EQ(rd32(bmp + 30), 0u);
  EXPECT_EQ(rd32(bmp + 34), uint32_t(kW * kH * 4));
  auto bgr = [&](int x, int y_from_top) {
    const uint8_t* p = bmp + 54 + (size_t(kH - 1 - y_from_top) * kW + x) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  };
  // The file holds the game without the flash: the bars stay black.
  EXPECT_EQ(bgr(0, 0), 0x000000u);
  EXPECT_EQ(bgr(240, 120), 0xFF0000u) << "top left quadrant in the file's last row block";
  EXPECT_EQ(bgr(240, 360), 0x0000FFu);
  EXPECT_EQ(bgr(560, 120), 0x00FF00u);
  free(bmp);

  // The flash: white at alpha 0.5 on the screenshot's own frame, fading over 0.15 s.
  auto bar = [&] { return gl.drawn_at(10, 10) & 0xFF; };
  EXPECT_NEAR(int(bar()), 128, 1);
  s_clock = 10.075;
  gl.present(quadrant_frame(256, 224), 256, 224);
  EXPECT_NEAR(int(bar()), 64, 1) << "half way: alpha 0.25";
  // A second screenshot while the flash runs restarts it at half strength.
  OpenGLRenderer_RequestScreenshot();
  s_clock = 10.1;
  gl.present(quadrant_frame(256, 224), 256, 224);
  EXPECT_NEAR(int(bar()), 128, 1);
  s_clock = 10.25;
  gl.present(quadrant_frame(256, 224), 256, 224);
  EXPECT_EQ(bar(), 0u) << "0.15 s after the last screenshot the flash is over";
}

TEST(OpenGLRenderer, FlashAlphaSchedule) {
  struct Case {
    double elapsed, alpha;
  } cases[] = {{0.0, 0.5}, {0.03, 0.4}, {0.075, 0.25}, {0.1499, 0.0003333}, {0.15, -1.0}, {1.0, -1.0}};
  for (const Case& c : cases) EXPECT_NEAR(OpenGLRenderer_FlashAlpha(c.elapsed), c.alpha, 1e-6) << c.elapsed;
}

// A driver without adaptive v-sync refuses interval -1, as SDL_GL_SetSwapInterval does.
std::vector<int> s_intervals;
int swap_without_adaptive(int interval) {
  s_intervals.push_back(interval);
  return interval < 0 ? -1 : 0;
}

TEST(OpenGLRenderer, AdaptiveVsyncFallsBackToOn) {
  Defaults defaults;
  GlWindow gl(64, 64, false);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  s_intervals.clear();
  OpenGLRenderer_SetSwapIntervalForTests(swap_without_adaptive);
  ostraveil_opengl_set_vsync(-1);
  ASSERT_TRUE(OpenGLRenderer_Init(gl.window()));
  EXPECT_EQ(s_intervals, (std::vector<int>{-1, 1}));
  // Off and on are applied as they are, by Reconfigure as the live settings change them.
  s_intervals.clear();
  ostraveil_opengl_set_vsync(0);
  OpenGLRenderer_Reconfigure();
  ostraveil_opengl_set_vsync(1);
  OpenGLRenderer_Reconfigure();
  EXPECT_EQ(s_intervals, (std::vector<int>{0, 1}));
  OpenGLRenderer_SetSwapIntervalForTests(nullptr);
}
