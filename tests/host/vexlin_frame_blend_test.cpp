// Frame blending: the carry-free average, the unblended first picture after a start, a reset or
// a change of size, and a frame presented twice shown plain the second time.
#include <gtest/gtest.h>

#include <vector>

#include "host/vexlin_frame_blend.h"

namespace {

struct Blend {
  VexlinFrameBlend* b = vexlin_frame_blend_create();
  ~Blend() { vexlin_frame_blend_destroy(b); }
};

std::vector<uint32_t> picture(int w, int h, uint32_t value) { return std::vector<uint32_t>(size_t(w) * h, value); }

}  // namespace

TEST(FrameBlend, AverageIsPerByteWithoutCarries) {
  struct Case {
    uint32_t a, b, want;
  };
  const Case cases[] = {
      {0x00FF0000, 0x00000000, 0x007F0000},
      {0x00010101, 0x00000000, 0x00000000},
      {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF},
      {0xFF000000, 0x01000000, 0x80000000},  // the top byte is averaged too
      {0x00804020, 0x00204080, 0x00504050},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vexlin_frame_blend_average(c.a, c.b), c.want) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(vexlin_frame_blend_average(c.b, c.a), c.want);
  }
}

TEST(FrameBlend, FirstPictureAfterStartResetOrResizeIsShownUnblended) {
  Blend blend;
  auto red = picture(4, 2, 0x00FF0000);
  auto black = picture(4, 2, 0);
  EXPECT_EQ(vexlin_frame_blend_apply(blend.b, red.data(), 4, 2, 16), 0);  // fresh: stored only
  EXPECT_EQ(red[0], 0x00FF0000u);
  EXPECT_EQ(vexlin_frame_blend_apply(blend.b, black.data(), 4, 2, 16), 1);
  EXPECT_EQ(black[7], 0x007F0000u);

  vexlin_frame_blend_reset(blend.b);
  auto again = picture(4, 2, 0x00FF0000);
  EXPECT_EQ(vexlin_frame_blend_apply(blend.b, again.data(), 4, 2, 16), 0);
  EXPECT_EQ(again[0], 0x00FF0000u);

  auto wider = picture(5, 2, 0);  // widescreen switched on: a new size
  EXPECT_EQ(vexlin_frame_blend_apply(blend.b, wider.data(), 5, 2, 20), 0);
  EXPECT_EQ(wider[0], 0u);
  auto next = picture(5, 2, 0x00FF0000);
  EXPECT_EQ(vexlin_frame_blend_apply(blend.b, next.data(), 5, 2, 20), 1);
  EXPECT_EQ(next[9], 0x007F0000u);
}

TEST(FrameBlend, AFramePresentedTwiceIsBlendedThenPlain) {
  Blend blend;
  auto first = picture(2, 2, 0x00FF0000);
  vexlin_frame_blend_apply(blend.b, first.data(), 2, 2, 8);
  // Frame 2, first presentation: blended with frame 1; the stored frame becomes plain frame 2.
  auto shown = picture(2, 2, 0);
  EXPECT_EQ(vexlin_frame_blend_apply(blend.b, shown.data(), 2, 2, 8), 1);
  EXPECT_EQ(shown[0], 0x007F0000u);
  // Frame 2 again: averaged with itself, so shown as it is, and the stored frame stays.
  auto repeat = picture(2, 2, 0);
  EXPECT_EQ(vexlin_frame_blend_apply_holding(blend.b, repeat.data(), 2, 2, 8), 1);
  EXPECT_EQ(repeat[0], 0u);
  auto frame3 = picture(2, 2, 0x00FF0000);
  vexlin_frame_blend_apply(blend.b, frame3.data(), 2, 2, 8);
  EXPECT_EQ(frame3[0], 0x007F0000u);
}

TEST(FrameBlend, RowsFollowThePitchAndBadArgumentsChangeNothing) {
  Blend blend;
  // Two rows of two pixels, 3 pixels apart; the gap must never be touched.
  std::vector<uint32_t> a = {0x00FF0000, 0x00FF0000, 0xDEADBEEF, 0x00FF0000, 0x00FF0000, 0xDEADBEEF};
  std::vector<uint32_t> b = {0, 0, 0xDEADBEEF, 0, 0, 0xDEADBEEF};
  vexlin_frame_blend_apply(blend.b, a.data(), 2, 2, 12);
  EXPECT_EQ(vexlin_frame_blend_apply(blend.b, b.data(), 2, 2, 12), 1);
  EXPECT_EQ(b, (std::vector<uint32_t>{0x007F0000, 0x007F0000, 0xDEADBEEF, 0x007F0000, 0x007F0000, 0xDEADBEEF}));

  auto p = picture(2, 2, 0x00123456);
  EXPECT_EQ(vexlin_frame_blend_apply(blend.b, p.data(), 2, 2, 7), 0);  // pitch below width * 4
  EXPECT_EQ(vexlin_frame_blend_apply(blend.b, p.data(), 0, 2, 8), 0);
  EXPECT_EQ(vexlin_frame_blend_apply(nullptr, p.data(), 2, 2, 8), 0);
  EXPECT_EQ(vexlin_frame_blend_apply_holding(blend.b, nullptr, 2, 2, 8), 0);
  EXPECT_EQ(p, picture(2, 2, 0x00123456));
  // The bad calls left the stored frame alone: the next proper picture still blends with b.
  auto q = picture(2, 2, 0x00FF0000);
  EXPECT_EQ(vexlin_frame_blend_apply(blend.b, q.data(), 2, 2, 8), 1);
  EXPECT_EQ(q[0], 0x007F0000u);
}
