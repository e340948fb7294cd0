// What the renderer back ends share: the letterbox rectangle, the window hit test and the
// renderer choices mapped onto the configuration.
#include <gtest/gtest.h>

#include <string>

#include "host/host_renderer.h"
#include "host/tzk_config.h"

TEST(RendererLetterbox, FitsTheDisplayAspectAndFillsThinMargins) {
  struct Case {
    const char* name;
    int w, h, ow, oh, aspect;
    bool ignore;
    int want[4];
  };
  const Case cases[] = {
      {"4:3 in 1080p", 256, 224, 1920, 1080, 0, false, {240, 0, 1440, 1080}},
      {"8:7 square pixels", 256, 224, 1920, 1080, 1, false, {343, 0, 1234, 1080}},
      {"1:1 square frame", 256, 224, 1920, 1080, 2, false, {420, 0, 1080, 1080}},
      {"aspect 3 counts as 4:3", 256, 224, 1920, 1080, 3, false, {240, 0, 1440, 1080}},
      {"margin of 5 (under one scaled pixel) filled", 256, 224, 1445, 1080, 0, false, {0, 0, 1445, 1080}},
      {"margin of 7 kept", 256, 224, 1447, 1080, 0, false, {3, 0, 1440, 1080}},
      {"tall output letterboxed top and bottom", 256, 224, 1440, 1400, 0, false, {0, 160, 1440, 1080}},
      {"ignore aspect: whole output", 256, 224, 1000, 300, 0, true, {0, 0, 1000, 300}},
      {"no output size", 256, 224, 0, 0, 0, false, {0, 0, 1, 1}},
      {"no frame size", 0, 224, 640, 480, 0, false, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int rect[4];
    RendererLetterbox(c.w, c.h, c.ow, c.oh, c.aspect, c.ignore, rect);
    EXPECT_EQ(rect[0], c.want[0]);
    EXPECT_EQ(rect[1], c.want[1]);
    EXPECT_EQ(rect[2], c.want[2]);
    EXPECT_EQ(rect[3], c.want[3]);
  }
}

TEST(RendererHitTest, EdgesResizeTheTopBandFirst) {
  struct Case {
    int w, h, x, y;
    SDL_HitTestResult want;
  };
  const Case cases[] = {
      {640, 480, 5, 5, SDL_HITTEST_RESIZE_TOPLEFT},
      {640, 480, 300, 5, SDL_HITTEST_RESIZE_TOP},
      {640, 480, 630, 5, SDL_HITTEST_RESIZE_TOPRIGHT},
      {640, 480, 5, 470, SDL_HITTEST_RESIZE_BOTTOMLEFT},
      {640, 480, 300, 460, SDL_HITTEST_RESIZE_BOTTOM},
      {640, 480, 620, 479, SDL_HITTEST_RESIZE_BOTTOMRIGHT},
      {640, 480, 19, 200, SDL_HITTEST_RESIZE_LEFT},
      {640, 480, 620, 200, SDL_HITTEST_RESIZE_RIGHT},
      {640, 480, 20, 20, SDL_HITTEST_NORMAL},
      {200, 30, 100, 15, SDL_HITTEST_RESIZE_TOP},  // shorter than 40: the top band wins
      {200, 30, 100, 25, SDL_HITTEST_RESIZE_BOTTOM},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RendererHitTestEdges(c.w, c.h, c.x, c.y), c.want) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
}

class RendererChoices : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigResetForTests();
    RendererForgetChoicesForTests();
  }
  void TearDown() override {
    ConfigResetForTests();
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, nullptr);
  }
};

TEST_F(RendererChoices, ListStartsWithAutoAndOpenGLAndLeavesOutSdlsOpenGLDrivers) {
  RendererEnumerate();
  ASSERT_GE(g_renderer_count, 2);
  ASSERT_LE(g_renderer_count, kRendererMaxChoices);
  EXPECT_STREQ(g_renderer_id[0], "auto");
  EXPECT_STREQ(g_renderer_label[0], "Auto");
  EXPECT_STREQ(g_renderer_id[1], "opengl");
  for (int i = 2; i < g_renderer_count; i++) {
    std::string id = g_renderer_id[i];
    EXPECT_TRUE(id != "opengl" && id != "opengles2" && id != "opengles") << id;
    EXPECT_EQ(g_renderer_label_ptr[i], g_renderer_label[i]);
    if (id == "software") {
      EXPECT_STREQ(g_renderer_label[i], "Software");
    }
  }
}

TEST_F(RendererChoices, ChoiceFollowsRendererThenOutputMethod) {
  RendererEnumerate();
  int software = -1;
  for (int i = 0; i < g_renderer_count; i++)
    if (std::string(g_renderer_id[i]) == "software") software = i;
  ASSERT_GE(software, 0) << "SDL always has its software renderer";

  g_config.OutputMethod = 1;
  EXPECT_EQ(RendererChoice(), software);
  g_config.OutputMethod = 2;
  EXPECT_EQ(RendererChoice(), 1);
  snprintf(g_config.Renderer, sizeof(g_config.Renderer), "software");
  EXPECT_EQ(RendererChoice(), software);  // Renderer wins over OutputMethod

  testing::internal::CaptureStderr();
  snprintf(g_config.Renderer, sizeof(g_config.Renderer), "auto");
  EXPECT_EQ(RendererChoice(), 0);
  snprintf(g_config.Renderer, sizeof(g_config.Renderer), "Software");  // ids are case-sensitive
  EXPECT_EQ(RendererChoice(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[video] Renderer 'Software' is not available in this build; using Auto\n");
}

TEST_F(RendererChoices, ApplyStoresTheIdAndTheOutputMethod) {
  RendererEnumerate();
  RendererApply(1);
  EXPECT_STREQ(g_config.Renderer, "opengl");
  EXPECT_EQ(g_config.OutputMethod, 2);
  for (int i = 0; i < g_renderer_count; i++)
    if (std::string(g_renderer_id[i]) == "software") RendererApply(i);
  EXPECT_STREQ(g_config.Renderer, "software");
  EXPECT_EQ(g_config.OutputMethod, 1);
  RendererApply(99);  // outside the list: Auto
  EXPECT_STREQ(g_config.Renderer, "auto");
  EXPECT_EQ(g_config.OutputMethod, 0);
}
