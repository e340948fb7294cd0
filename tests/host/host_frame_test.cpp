// Frame preparation and presentation: the frame size within what the PPU surface holds, the
// widescreen margin, and what one presentation does with the picture (the copy to the renderer,
// blending of a frame shown twice, the frozen copy, the screenshot and the presentation log).
#include "host/host_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/game_host.h"
#include "host/host_commands.h"
#include "host/host_main.h"
#include "host/host_renderer.h"
#include "host/tzk_config.h"
#include "runtime/save_slots.h"
#include "runtime/snes_osd.h"
#include "runtime/snes_savestate_menu.h"
#include "support/ppm.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

GameHostDescriptor s_game;
int s_hook_width, s_hook_height;
void frame_size_hook(int, int, int* width, int* height) {
  *width = s_hook_width;
  *height = s_hook_height;
}

// A renderer whose buffer is a plain array with a pitch wider than the frame.
std::vector<uint32_t> s_target;
int s_target_pitch = 0;
int s_end_draws = 0;
void fake_begin(int width, int height, uint8_t** pixels, int* pitch) {
  s_target_pitch = (width + 8) * 4;
  s_target.assign(size_t(s_target_pitch / 4) * height, 0xDEADBEEF);
  *pixels = reinterpret_cast<uint8_t*>(s_target.data());
  *pitch = s_target_pitch;
}
void fake_end() { s_end_draws++; }
void fake_size(int* w, int* h) { *w = *h = 0; }

class HostFrame : public ::testing::Test {
 protected:
  RendererFuncs saved_funcs = g_renderer_funcs;
  void SetUp() override {
    ConfigResetForTests();
    HostCommandResetForTests();
    s_game = GameHostDescriptor{};
    s_game.display_name = "test";
    g_game = &s_game;
    g_renderer_funcs = RendererFuncs{};
    g_renderer_funcs.GetOutputSize = fake_size;
    g_renderer_funcs.BeginDraw = fake_begin;
    g_renderer_funcs.EndDraw = fake_end;
    s_end_draws = 0;
    g_present_frame = 1;
    g_frozen_w = g_frozen_h = 0;
    HostFrameResetSwitchesForTests();
  }
  void TearDown() override {
    g_game = nullptr;
    g_renderer_funcs = saved_funcs;
    FrameBlendDestroy();
    HostFrameResetSwitchesForTests();
    ConfigResetForTests();
    HostCommandResetForTests();
  }
  // The PPU surface of a frame of the current size: a different value per pixel.
  static void paint_surface(uint32_t salt) {
    for (int y = 0; y < g_snes_height; y++)
      for (int x = 0; x < g_snes_width; x++) g_my_pixels[y * g_snes_width + x] = uint32_t(y * 1000 + x) ^ salt;
  }
  static uint32_t shown(int x, int y) { return s_target[size_t(y) * (s_target_pitch / 4) + x]; }
};

}  // namespace

TEST_F(HostFrame, FrameSizeStaysWithinTheSurface) {
  struct Case {
    const char* name;
    int widescreen, width, height;
    int want_width, want_height, want_extra;
  };
  const Case cases[] = {
      {"plain", 0, 256, 224, 256, 224, 0},
      {"wider than the surface holds: capped", 0, 900, 224, 800, 224, 0},
      {"wider than 1024", 0, 1100, 224, 256, 224, 0},
      {"widescreen above 800 falls back", 1, 900, 224, 256, 224, 0},
      {"widescreen 800: 272 each side", 1, 800, 224, 800, 224, 272},
      {"widescreen 257: no margin", 1, 257, 224, 257, 224, 0},
      {"no width", 0, 0, 224, 256, 224, 0},
      {"height 0", 0, 256, 0, 256, 224, 0},
      {"height 241", 0, 256, 241, 256, 224, 0},
      {"height 240", 0, 256, 240, 256, 240, 0},
  };
  s_game.frame_size = frame_size_hook;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s_game.widescreen = c.widescreen;
    s_hook_width = c.width;
    s_hook_height = c.height;
    PreparePpuFrame();
    EXPECT_EQ(g_snes_width, c.want_width);
    EXPECT_EQ(g_snes_height, c.want_height);
    EXPECT_EQ(g_ws_extra, c.want_extra);
    EXPECT_EQ(g_ws_active, c.want_extra != 0);
    EXPECT_LE(int64_t(g_snes_width) * g_snes_height * 4, kPpuSurfaceBytes);
  }
}

TEST_F(HostFrame, PresentationCopiesTheFrameAndKeepsAFrozenCopy) {
  PreparePpuFrame();
  paint_surface(0);
  DrawPpuFrameWithPerf();
  EXPECT_EQ(s_end_draws, 1);
  EXPECT_EQ(shown(0, 0), 0u);
  EXPECT_EQ(shown(255, 223), uint32_t(223 * 1000 + 255));
  EXPECT_EQ(s_target[256], 0xDEADBEEFu) << "nothing beyond the frame's row is written";
  EXPECT_EQ(g_frozen_w, 256);
  EXPECT_EQ(g_frozen_h, 224);
  EXPECT_EQ(g_frozen_frame[223 * 256 + 255], uint32_t(223 * 1000 + 255));
}

TEST_F(HostFrame, BlendingAveragesANewFrameAndShowsARepeatPlain) {
  g_config.FrameBlend = 1;
  FrameBlendConfigure();
  PreparePpuFrame();
  for (int i = 0; i < 256 * 224; i++) g_my_pixels[i] = 0x00FF0000;
  DrawPpuFrameWithPerf();  // frame 1: the first picture is shown as it is
  EXPECT_EQ(shown(10, 10), 0x00FF0000u);
  for (int i = 0; i < 256 * 224; i++) g_my_pixels[i] = 0;
  g_present_frame = 2;
  DrawPpuFrameWithPerf();
  EXPECT_EQ(shown(10, 10), 0x007F0000u) << "frame 2 averaged with frame 1";
  DrawPpuFrameWithPerf();
  EXPECT_EQ(shown(10, 10), 0u) << "frame 2 presented again is shown plain";
}

TEST_F(HostFrame, ScreenshotAndPresentationLog) {
  TempDir dir;
  const std::string shot = dir.file("shot.ppm"), log = dir.file("presents.csv");
  ScopedEnv screenshot("OSTRAVEIL_SCREENSHOT", shot.c_str());
  ScopedEnv present_log("OSTRAVEIL_PRESENT_LOG", log.c_str());
  ScopedEnv from("OSTRAVEIL_SCREENSHOT_FROM", "2");
  ScopedEnv to("OSTRAVEIL_SCREENSHOT_TO", "3");
  PreparePpuFrame();
  for (uint32_t frame = 1; frame <= 4; frame++) {
    paint_surface(frame);
    g_present_frame = frame;
    DrawPpuFrameWithPerf();
  }
  PpmImage image;
  ASSERT_TRUE(ppm_read(shot, &image)) << "without SCREENSHOT_FRAME the first presented frame is taken";
  EXPECT_EQ(image.width, 256);
  EXPECT_EQ(image.pixels[7], 7u ^ 1u) << "frame 1 painted with salt 1";
  const std::string text = read_file_text(log);
  ASSERT_EQ(text.substr(0, text.find('\n') + 1), "present,frame,alpha,crc32,luma\n");
  EXPECT_NE(text.find("\n0,2,1.0000,"), std::string::npos) << text;
  EXPECT_NE(text.find("\n1,3,1.0000,"), std::string::npos) << "the index counts only frames in the range";
  EXPECT_EQ(text.find(",4,1.0000,"), std::string::npos);
  EXPECT_EQ(text.find("\n2,"), std::string::npos);
}

// The on-screen display stays off the modal overlays: its frame-rate box covered the browser's
// title ("60 FPS;TATES"). Over the browser the frozen view is the same with the box, a message and
// the volume bar showing as without them.
TEST_F(HostFrame, TheOnScreenDisplayKeepsOffTheOverlays) {
  TempDir dir;
  ASSERT_TRUE(RtlSetSaveRoot(dir.path().c_str()));
  PreparePpuFrame();
  paint_surface(0);
  DrawPpuFrameWithPerf();  // the frozen copy
  auto frozen_view = [&](bool osd) {
    snes_osd_reset_for_tests();
    if (osd) {
      snes_osd_set_fps_visible(1);
      snes_osd_push("Slot 0 saved", 60000);
      snes_osd_note_volume(50);
    }
    PresentFrozenWithOverlay();
    return s_target;
  };
  snes_savestate_menu_reset_for_tests();
  snes_savestate_menu_poll_open(0);
  ASSERT_EQ(snes_savestate_menu_poll_open(0x804), 1);
  const std::vector<uint32_t> browser = frozen_view(false);
  EXPECT_EQ(frozen_view(true), browser) << "the browser with the OSD showing";
  snes_savestate_menu_close();
  snes_savestate_menu_reset_for_tests();
  snes_osd_reset_for_tests();
  RtlSetSaveRoot(nullptr);
}

// Pause (P) dimmed the picture with no word on it, and nothing was presented while paused. The
// paused picture is the frozen frame, dimmed as under a black veil of alpha 159 for the dimmed
// pause, with the OSD's "PAUSED" in its box at the top left.
TEST_F(HostFrame, ThePausedPictureIsTheFrozenFrameWithItsMark) {
  snes_osd_reset_for_tests();
  PreparePpuFrame();
  for (int i = 0; i < 256 * 224; i++) g_my_pixels[i] = 0x00FF8040;
  DrawPpuFrameWithPerf();
  snes_osd_set_paused(1);
  const int box_right = 2 + (16 * 6 + 8) / 2, box_bottom = 2 + 24 / 2;  // "PAUSED" at half size
  struct Case {
    bool dimmed;
    uint32_t picture;
  };
  // 0xFF * 96 / 255 = 96, 0x80 * 96 / 255 = 48.2, 0x40 * 96 / 255 = 24.1
  for (const Case& c : {Case{false, 0x00FF8040u}, Case{true, 0x00603018u}}) {
    SCOPED_TRACE(c.dimmed ? "dimmed" : "plain");
    const int before = s_end_draws;
    PresentPausedFrame(c.dimmed);
    EXPECT_EQ(s_end_draws, before + 1);
    EXPECT_EQ(shown(200, 100), c.picture);
    EXPECT_EQ(shown(box_right + 1, 4), c.picture) << "right of the box";
    EXPECT_EQ(shown(4, box_bottom + 1), c.picture) << "below the box";
    int white = 0;
    for (int y = 2; y < box_bottom; y++)
      for (int x = 2; x < box_right; x++) white += (shown(x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(white, 20) << "the mark's letters";
    EXPECT_EQ(shown(3, 3) & 0xFFFFFF, 0x202020u) << "the box";
  }
  snes_osd_reset_for_tests();
}
