// What the renderer back ends share: the letterbox rectangle, the window hit test, the
// renderer choices mapped onto the configuration, the watch that keeps SDL's idea of the
// window's size true to the window system's, and the SDL back end's software fallback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/host_commands.h"
#include "host/host_main.h"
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

// Exclusive fullscreen takes a mode of the desktop's shape that holds the window: the closest
// mode SDL would take for a 960x720 window is 1024x768, which a 16:9 panel stretches.
TEST(RendererExclusiveMode, KeepsTheDesktopsShape) {
  const SDL_DisplayMode desktop = {0, 1920, 1080, 60, nullptr};
  const SDL_DisplayMode modes[] = {
      {0, 1920, 1080, 60, nullptr}, {0, 1920, 1080, 50, nullptr}, {0, 1600, 900, 50, nullptr},
      {0, 1600, 900, 60, nullptr},  {0, 1280, 720, 60, nullptr},  {0, 1024, 768, 60, nullptr},
      {0, 960, 720, 60, nullptr},   {0, 800, 600, 60, nullptr},
  };
  const int count = int(sizeof(modes) / sizeof(modes[0]));
  struct Case {
    const char* name;
    int width, height;
    int expected;  // index, -1 the desktop mode
  };
  const Case cases[] = {
      {"a 4:3 window takes the smallest 16:9 mode that holds it", 960, 720, 4},
      {"a taller window, the next one up at the desktop's rate", 1280, 800, 3},
      {"a window as large as the desktop", 1920, 1080, 0},
      {"a window no mode holds: the desktop mode", 2560, 1440, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RendererExclusiveModeIndex(modes, count, desktop, c.width, c.height), c.expected);
  }
  EXPECT_EQ(RendererExclusiveModeIndex(modes, 0, desktop, 960, 720), -1) << "no modes listed";
  const SDL_DisplayMode unknown = {0, 0, 0, 0, nullptr};
  EXPECT_EQ(RendererExclusiveModeIndex(modes, count, unknown, 960, 720), -1);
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

// OutputMethod decides the back end; Renderer picks SDL's render driver under OutputMethod SDL
// and is reported, not used, where it would name another back end.
TEST_F(RendererChoices, OutputMethodDecidesTheBackEndAndRendererTheSdlDriver) {
  RendererEnumerate();
  std::string other_driver;
  for (int i = 2; i < g_renderer_count; i++)
    if (std::string(g_renderer_id[i]) != "software") other_driver = g_renderer_id[i];
  const auto not_used = [](const char* named, const char* method) {
    return std::string("[video] Renderer '") + named + "' is not used: OutputMethod = " + method +
           " decides the back end\n";
  };
  struct Case {
    int output;
    const char* renderer;
    const char* chosen;
    std::string message;
  };
  std::vector<Case> cases = {
      {0, "", "auto", ""},
      {1, "", "software", ""},
      {2, "", "opengl", ""},
      {0, "auto", "auto", ""},
      {2, "auto", "opengl", ""},  // what the launcher writes beside the player's OpenGL
      {2, "opengl", "opengl", ""},
      {1, "software", "software", ""},
      {2, "software", "opengl", not_used("software", "OpenGL")},
      {1, "opengl", "software", not_used("opengl", "SDL-Software")},
      {0, "opengl", "auto", not_used("opengl", "SDL")},
      {0, "software", "auto", not_used("software", "SDL")},
      {0, "Software", "auto", "[video] Renderer 'Software' is not available in this build; using Auto\n"},
  };
  if (!other_driver.empty()) {
    cases.push_back({0, other_driver.c_str(), other_driver.c_str(), ""});
    cases.push_back({2, other_driver.c_str(), "opengl", not_used(other_driver.c_str(), "OpenGL")});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.output) + " " + c.renderer);
    g_config.OutputMethod = ConfigOutputMethod(c.output);
    snprintf(g_config.Renderer, sizeof(g_config.Renderer), "%s", c.renderer);
    testing::internal::CaptureStderr();
    const int chosen = RendererChoice();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    ASSERT_GE(chosen, 0);
    ASSERT_LT(chosen, g_renderer_count);
    EXPECT_STREQ(g_renderer_id[chosen], c.chosen);
    // Applied, the two keys agree.
    RendererApply(chosen);
    EXPECT_STREQ(g_config.Renderer, c.chosen);
    EXPECT_EQ(g_config.OutputMethod, std::string(c.chosen) == "opengl" ? 2 : std::string(c.chosen) == "software" ? 1 : 0);
  }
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

// SDL's size of the window against the window system's, under the dummy video driver (where a
// fullscreen window takes the display's size and nothing else answers): a difference that lasts
// four checks is put right, one a window manager settles within them is left to it.
namespace {

int s_system_width = 0, s_system_height = 0;
bool system_size(SDL_Window*, int* width, int* height) {
  *width = s_system_width;
  *height = s_system_height;
  return true;
}

class WindowSizeWatch : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    HostCommandResetForTests();
    RendererSetWindowSystemSizeForTests(system_size);
    g_window = SDL_CreateWindow("watch", 0, 0, 400, 300, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(g_window, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    if (g_window) SDL_DestroyWindow(g_window);
    g_window = nullptr;
    RendererSetWindowSystemSizeForTests(nullptr);
    HostCommandResetForTests();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // Fullscreen asked for as the Fullscreen hotkey does it.
  void go_fullscreen() {
    g_win_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    g_cursor = false;
    ASSERT_EQ(SDL_SetWindowFullscreen(g_window, SDL_WINDOW_FULLSCREEN_DESKTOP), 0) << SDL_GetError();
    sdl_size(&display_width_, &display_height_);
    ASSERT_NE(display_width_, 400) << "the dummy driver gives a fullscreen window the display's size";
  }
  static void sdl_size(int* w, int* h) { SDL_GetWindowSize(g_window, w, h); }
  static bool fullscreen() { return (SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN) != 0; }

  int display_width_ = 0, display_height_ = 0;
};

}  // namespace

TEST_F(WindowSizeWatch, AFullscreenTheWindowSystemIgnoredIsLeftAndSdlGetsTheWindowsSize) {
  go_fullscreen();
  s_system_width = 400, s_system_height = 300;  // the window never changed
  testing::internal::CaptureStderr();
  for (double t : {10.0, 10.25, 10.5}) RendererWatchWindowSize(t);
  EXPECT_TRUE(fullscreen()) << "three checks are not yet enough";
  RendererWatchWindowSize(10.6);  // too soon after the last check: not a check
  EXPECT_TRUE(fullscreen());
  RendererWatchWindowSize(10.75);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fullscreen());
  int w, h;
  sdl_size(&w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  EXPECT_EQ(g_win_flags & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u) << "the next Fullscreen press asks again";
  EXPECT_TRUE(g_cursor);
  EXPECT_NE(err.find("window: the window system kept the window at 400x300 instead of making it fullscreen"),
            std::string::npos)
      << err;
}

// Found out after a toggle, the fullscreen that never happened is not the setting either: the
// launcher showed it and the next start opened fullscreen. One that config.ini asked for stays.
TEST_F(WindowSizeWatch, AToggledFullscreenTheWindowSystemIgnoredGoesBackToTheSetting) {
  for (bool toggled : {true, false}) {
    SCOPED_TRACE(toggled ? "toggled while running" : "from config.ini");
    RendererSetWindowSystemSizeForTests(system_size);
    g_config.Fullscreen = 1;
    g_config_dirty = false;
    if (toggled) HostFullscreenToggled(0);
    go_fullscreen();
    s_system_width = 400, s_system_height = 300;
    testing::internal::CaptureStderr();
    for (double t = 30.0; t < 31.5; t += 0.25) RendererWatchWindowSize(t);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fullscreen());
    EXPECT_EQ(g_config.Fullscreen, toggled ? 0 : 1);
    EXPECT_EQ(g_config_dirty, toggled);
    SDL_SetWindowSize(g_window, 400, 300);
  }
  g_config.Fullscreen = 0;
}

TEST_F(WindowSizeWatch, AWindowManagerThatFollowsWithinTheChecksIsLeftAlone) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> system;  // the window system's size at each check
  };
  const Case cases[] = {
      {"the manager resizes after two checks", {{400, 300}, {400, 300}, {0, 0}, {0, 0}, {0, 0}}},
      {"the manager animates the change", {{500, 375}, {600, 450}, {700, 525}, {800, 600}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererSetWindowSystemSizeForTests(system_size);
    go_fullscreen();
    double t = 20.0;
    for (auto [w, h] : c.system) {
      s_system_width = w ? w : display_width_;  // 0: the display's size, as SDL has it
      s_system_height = h ? h : display_height_;
      RendererWatchWindowSize(t);
      t += 0.25;
    }
    EXPECT_TRUE(fullscreen());
    SDL_SetWindowFullscreen(g_window, 0);
    SDL_SetWindowSize(g_window, 400, 300);
  }
}

// Ctrl+Up and Ctrl+Down moved the window under openbox: it was placed around the mouse pointer,
// wherever that was, and so jumped across the screen (from centred to the right edge). A scale
// step keeps the window's centre, within the display's usable area. The dummy video driver's
// display is 1024 x 768 and tells no border sizes (31 on top, 1 elsewhere are assumed).
TEST(WindowScale, AStepKeepsTheWindowsCentreWithinTheDisplay) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_WarpMouseGlobal(1000, 700);  // far from the window: it must not matter
  struct Step {
    int delta;
    int x, y, width, height;  // the window after the step
  };
  struct Case {
    const char* name;
    int x, y, scale;  // the window before, at scale * 320 x 240
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"bigger and back", 300, 200, 1, {{+1, 140, 80, 640, 480}, {-1, 300, 200, 320, 240}}},
      {"smaller from the largest", 32, 20, 3, {{-1, 192, 140, 640, 480}, {-1, 352, 260, 320, 240}}},
      {"kept inside the usable area", 700, 500, 1, {{+1, 382, 256, 640, 480}}},
      {"the largest scale only re-applies", 32, 31, 3, {{+1, 32, 31, 960, 720}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_current_window_scale = uint8_t(c.scale);
    g_window = SDL_CreateWindow("scale", c.x, c.y, 320 * c.scale, 240 * c.scale, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(g_window, nullptr) << SDL_GetError();
    for (const Step& s : c.steps) {
      ChangeWindowScale(s.delta);
      int x = -1, y = -1, w = 0, h = 0;
      SDL_GetWindowPosition(g_window, &x, &y);
      SDL_GetWindowSize(g_window, &w, &h);
      EXPECT_EQ(std::make_pair(w, h), std::make_pair(s.width, s.height));
      EXPECT_EQ(std::make_pair(x, y), std::make_pair(s.x, s.y));
    }
    SDL_DestroyWindow(g_window);
    g_window = nullptr;
  }
  g_current_window_scale = 2;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// SDL's dummy video driver has no accelerated renderer: the default output falls back to the
// software renderer and says why, while the software output asked for by name says nothing.
TEST(SdlRenderer, WithoutAnAcceleratedRendererTheSoftwareOneDraws) {
  if (getenv("SDL_RENDER_DRIVER")) GTEST_SKIP() << "SDL_RENDER_DRIVER is set: SDL takes that driver whatever it is asked";
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  if (strcmp(SDL_GetCurrentVideoDriver(), "dummy") != 0) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    GTEST_SKIP() << "the video driver is " << SDL_GetCurrentVideoDriver() << ", not dummy";
  }
  struct Case {
    int output_method;
    const char* says;
  };
  const Case cases[] = {
      {0, "[video] No accelerated renderer here (Couldn't find matching render driver); drawing with the software "
          "renderer\n"},
      {1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output_method);
    ConfigResetForTests();
    g_config.OutputMethod = ConfigOutputMethod(c.output_method);
    SDL_Window* window = SDL_CreateWindow("renderer", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    testing::internal::CaptureStderr();
    const bool ready = SdlRenderer_Init(window);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ready);
    EXPECT_EQ(said, c.says);
    SDL_RendererInfo info;
    ASSERT_NE(g_renderer, nullptr);
    ASSERT_EQ(SDL_GetRendererInfo(g_renderer, &info), 0) << SDL_GetError();
    EXPECT_STREQ(info.name, "software");
    SdlRenderer_Destroy();
    SDL_DestroyWindow(window);
  }
  ConfigResetForTests();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
