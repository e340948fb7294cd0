// On-screen display: the frame-rate meter and status text, message lifetimes, the status box and
// volume bar pictures (golden, painted by tests/golden/make_overlay_golden.py), the
// presentation bookkeeping and the SDL drawing path.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/snes_osd.h"
#include "support/png_image.h"

namespace {

uint32_t s_ms = 0;
uint64_t s_counter = 0;
uint64_t s_frequency = 60000;
uint32_t fake_ms() { return s_ms; }
uint64_t fake_counter() { return s_counter; }
uint64_t fake_frequency() { return s_frequency; }

struct Osd : ::testing::Test {
  void SetUp() override {
    s_ms = 100000;
    s_counter = 5000000;
    s_frequency = 60000;
    snes_osd_set_clocks_for_tests(fake_ms, fake_counter, fake_frequency);
    snes_osd_reset_for_tests();
  }
  void TearDown() override {
    snes_osd_reset_for_tests();
    snes_osd_set_clocks_for_tests(nullptr, nullptr, nullptr);
  }
  // One emulated frame that took 1/rate seconds.
  static void frame_at(double rate) {
    s_counter += uint64_t(s_frequency / rate + 0.5);
    snes_osd_note_frame();
  }
  static std::pair<int, int> box_size() {
    int w = -1, h = -1;
    return snes_osd_image(nullptr, &w, &h) ? std::make_pair(w, h) : std::make_pair(0, 0);
  }
};

}  // namespace

TEST_F(Osd, FrameRateIsTheMeanOfTheSamplesSoFarThenOfTheLast64) {
  snes_osd_toggle_fps();
  EXPECT_EQ(snes_osd_fps_visible(), 1);
  snes_osd_note_frame();  // the first frame only starts the clock
  EXPECT_EQ(snes_osd_fps(), 0.0f);
  for (int i = 0; i < 9; ++i) frame_at(60);
  EXPECT_NEAR(snes_osd_fps(), 60.0f, 1e-3);
  EXPECT_EQ(box_size(), std::make_pair(16 * 6 + 8, 24));  // "60 FPS"
  frame_at(30);  // ten samples: nine at 60, one at 30
  EXPECT_NEAR(snes_osd_fps(), 57.0f, 1e-3);
  for (int i = 0; i < 64; ++i) frame_at(50);  // the older samples have all left the history
  EXPECT_NEAR(snes_osd_fps(), 50.0f, 1e-2);
  snes_osd_set_turbo(1);
  EXPECT_EQ(box_size(), std::make_pair(16 * 13 + 8, 24));  // "50 FPS  TURBO"
  // Turning the meter off and on starts a fresh average.
  snes_osd_toggle_fps();
  snes_osd_toggle_fps();
  EXPECT_EQ(snes_osd_fps(), 0.0f);
  snes_osd_note_frame();
  frame_at(120);
  EXPECT_NEAR(snes_osd_fps(), 120.0f, 1e-2);
  // No frequency: no sample.
  s_frequency = 0;
  frame_at(1);
  s_frequency = 60000;
  EXPECT_NEAR(snes_osd_fps(), 120.0f, 1e-2);
}

TEST_F(Osd, TurboAloneAndWithAMessageMatchTheirPictures) {
  EXPECT_EQ(snes_osd_image(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(snes_osd_set_turbo(1), 1);
  EXPECT_EQ(snes_osd_set_turbo(1), 0);  // unchanged
  EXPECT_EQ(snes_osd_turbo(), 1);
  const uint32_t* pixels = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(snes_osd_image(&pixels, &w, &h), 1);
  EXPECT_TRUE(matches_overlay_golden("osd_turbo.png", pixels, w, h));
  snes_osd_push_slot_saved(3);
  ASSERT_EQ(snes_osd_image(&pixels, &w, &h), 1);
  EXPECT_TRUE(matches_overlay_golden("osd_turbo_and_message.png", pixels, w, h));
  // The box follows the longer line.
  snes_osd_push("Quick state loaded", 0);
  EXPECT_EQ(box_size(), std::make_pair(16 * 18 + 8, 42));
}

TEST_F(Osd, MessagesLastTheirDurationAndANewerOneReplacesAnOlder) {
  snes_osd_push("", 500);
  snes_osd_push(nullptr, 500);
  EXPECT_EQ(snes_osd_needs_present(), 0);
  snes_osd_push("Slot 1 loaded", 0);  // 0: the default 2000 ms
  s_ms += 1999;
  EXPECT_EQ(box_size(), std::make_pair(16 * 13 + 8, 24));
  snes_osd_push_slot_empty(7);  // replaces it, with a fresh deadline
  EXPECT_EQ(box_size(), std::make_pair(16 * 12 + 8, 24));
  s_ms += 1999;
  EXPECT_EQ(snes_osd_needs_present(), 1);
  s_ms += 1;
  // Expired: one more presentation clears it from the screen, then nothing.
  EXPECT_EQ(snes_osd_needs_present(), 1);
  EXPECT_EQ(snes_osd_image(nullptr, nullptr, nullptr), 0);
  snes_osd_present_done();
  EXPECT_EQ(snes_osd_needs_present(), 0);
  // An explicit duration, across the wrap-around of the millisecond tick.
  s_ms = 0xFFFFFF00u;
  snes_osd_push("wrap", 0x200);
  s_ms += 0x1FF;
  EXPECT_EQ(box_size(), std::make_pair(16 * 4 + 8, 24));
  s_ms += 1;
  EXPECT_EQ(box_size(), std::make_pair(0, 0));
  // Longer than 63 characters: cut, and the 63 wrapped at the line's width.
  snes_osd_push(std::string(100, 'x').c_str(), 0);
  EXPECT_EQ(box_size(), std::make_pair(16 * 31 + 8, 60));
}

// The characters drawn on each line of the box: the columns of the rightmost white pixel in each
// 18-pixel band, as a character count (0 for an empty band).
std::vector<int> line_lengths() {
  const uint32_t* pixels = nullptr;
  int w = 0, h = 0;
  std::vector<int> lengths;
  if (!snes_osd_image(&pixels, &w, &h)) return lengths;
  for (int top = 4; top + 16 <= h; top += 18) {
    int right = -1;
    for (int y = top; y < top + 16; y++)
      for (int x = 0; x < w; x++)
        if (pixels[size_t(y) * size_t(w) + size_t(x)] == 0xFFFFFFFFu && x > right) right = x;
    lengths.push_back(right < 0 ? 0 : (right - 4) / 16 + 1);
  }
  return lengths;
}

// A frame 256 pixels wide shows 31 characters of a line; a longer message was cut off at the
// frame's edge. It now wraps at blanks, after the "/" of a path, or inside a word that fills a
// line by itself.
TEST_F(Osd, AMessageWiderThanALineWrapsOntoTheLinesBelow) {
  struct Case {
    const char* name;
    const char* text;
    bool turbo;
    std::vector<int> lines;  // characters per line, the status line first
  };
  const Case cases[] = {
      {"31 characters fit one line", "Slot 19 not loaded: empty state", false, {31}},
      {"a path breaks after a folder", "Screenshot saved: screenshots/screenshot_20250101_120000.bmp", false,
       {30, 30}},
      {"blanks, the one at the break dropped", "Screenshots require OutputMethod = OpenGL in config.ini", false,
       {19, 24, 10}},
      {"below the status line", "Slot 0 not loaded: the battery save is newer", true, {5, 30, 13}},
      {"a word longer than a line", "abcdefghijklmnopqrstuvwxyz0123456789", false, {31, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    snes_osd_reset_for_tests();
    snes_osd_set_turbo(c.turbo ? 1 : 0);
    snes_osd_push(c.text, 0);
    EXPECT_EQ(line_lengths(), c.lines);
    int longest = 0;
    for (int n : c.lines) longest = std::max(longest, n);
    EXPECT_EQ(box_size(), std::make_pair(16 * longest + 8, 18 * int(c.lines.size()) + 6));
  }
}

// The pause mark follows the rate and the turbo mark on the status line.
TEST_F(Osd, ThePauseMarkJoinsTheStatusLine) {
  EXPECT_EQ(snes_osd_set_paused(1), 1);
  EXPECT_EQ(snes_osd_set_paused(1), 0);  // unchanged
  EXPECT_EQ(box_size(), std::make_pair(16 * 6 + 8, 24));  // "PAUSED"
  snes_osd_set_turbo(1);
  EXPECT_EQ(box_size(), std::make_pair(16 * 13 + 8, 24));  // "TURBO  PAUSED"
  snes_osd_set_fps_visible(1);
  EXPECT_EQ(box_size(), std::make_pair(16 * 20 + 8, 24));  // "0 FPS  TURBO  PAUSED"
  snes_osd_set_fps_visible(0);
  snes_osd_set_turbo(0);
  snes_osd_set_paused(0);
  EXPECT_EQ(snes_osd_needs_present(), 1) << "the old box is still on the screen";
  snes_osd_present_done();
  EXPECT_EQ(box_size(), std::make_pair(0, 0));
}

TEST_F(Osd, StatusGoingAwayAsksForOneMorePresentation) {
  snes_osd_set_turbo(1);
  EXPECT_EQ(snes_osd_needs_present(), 1);
  snes_osd_set_turbo(0);
  EXPECT_EQ(snes_osd_needs_present(), 1);  // the old box is still on the screen
  snes_osd_present_done();
  EXPECT_EQ(snes_osd_needs_present(), 0);
  EXPECT_EQ(snes_osd_image(nullptr, nullptr, nullptr), 0);
}

TEST_F(Osd, VolumeBarAtZeroOneAndHundredPercentKeepsItsLabelInside) {
  struct Case {
    int percent;
    const char* golden;
  };
  const Case kCases[] = {{0, "osd_volume_0.png"}, {1, "osd_volume_1.png"},
                         {100, "osd_volume_100.png"}, {-20, "osd_volume_0.png"},
                         {250, "osd_volume_100.png"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.percent);
    snes_osd_note_volume(c.percent);
    const uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(snes_osd_volume_image(&pixels, &w, &h), 1);
    EXPECT_TRUE(matches_overlay_golden(c.golden, pixels, w, h));
  }
  // "100%" is whole: every one of its glyph columns is inside the 60-pixel bar (the leftmost
  // inked column of "1" is at x = 0, the rightmost of "%" at 58).
  const uint32_t* pixels = nullptr;
  snes_osd_volume_image(&pixels, nullptr, nullptr);
  bool left_inked = false, right_inked = false;
  for (int y = 138; y < 154; ++y) {
    left_inked |= pixels[y * 60 + 0] == 0xFFFFFFFFu;
    right_inked |= pixels[y * 60 + 58] == 0xFFFFFFFFu;
  }
  EXPECT_TRUE(left_inked);
  EXPECT_TRUE(right_inked);
}

TEST_F(Osd, VolumeBarShowsFor1500MsAndTheFirstNoteAlwaysDraws) {
  snes_osd_note_volume(50);
  snes_osd_volume_image(nullptr, nullptr, nullptr);
  snes_osd_reset_for_tests();  // as at start: the next note draws even for the same value
  snes_osd_note_volume(0);
  const uint32_t* pixels = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(snes_osd_volume_image(&pixels, &w, &h), 1);
  EXPECT_TRUE(matches_overlay_golden("osd_volume_0.png", pixels, w, h));
  s_ms += 1499;
  EXPECT_EQ(snes_osd_needs_present(), 1);
  EXPECT_EQ(snes_osd_volume_image(nullptr, nullptr, nullptr), 1);
  s_ms += 1;
  EXPECT_EQ(snes_osd_volume_image(&pixels, &w, &h), 0);
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(snes_osd_needs_present(), 1);  // the bar must leave the screen
  snes_osd_present_done();
  EXPECT_EQ(snes_osd_needs_present(), 0);
}

TEST_F(Osd, SdlPathDrawsTheBoxAtEightEight) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 240, 60, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(surface, nullptr);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(renderer, nullptr);
  SDL_FillRect(surface, nullptr, 0xFF0000FFu);
  snes_osd_draw_sdl(nullptr);
  snes_osd_draw_sdl(renderer);  // nothing to show
  auto at = [&](int x, int y) {
    return static_cast<uint32_t*>(surface->pixels)[y * (surface->pitch / 4) + x];
  };
  EXPECT_EQ(at(8, 8), 0xFF0000FFu);
  snes_osd_set_turbo(1);
  snes_osd_draw_sdl(renderer);
  SDL_RenderPresent(renderer);
  EXPECT_EQ(at(7, 7), 0xFF0000FFu);
  EXPECT_EQ(at(8, 8), 0xFF202020u);
  EXPECT_EQ(at(8 + 87, 8 + 23), 0xFF202020u);  // the 88x24 box
  EXPECT_EQ(at(8 + 88, 8 + 23), 0xFF0000FFu);
  // A second, larger box makes a new texture.
  snes_osd_push("Slot 3 saved", 0);
  snes_osd_draw_sdl(renderer);
  SDL_RenderPresent(renderer);
  EXPECT_EQ(at(8 + 199, 8 + 41), 0xFF202020u);
  snes_osd_reset_for_tests();  // destroys the texture before its renderer goes
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
}
