// Flash guard: the softening of a jump, the two-frame limit for a single scene change, the flash
// window that reversals open, sums that cancel out, the limit's range and the sparse sampling.
#include <gtest/gtest.h>

#include <vector>

#include "host/vexlin_flash_guard.h"

namespace {

struct Guard {
  VexlinFlashGuard* g = vexlin_flash_guard_create();
  ~Guard() { vexlin_flash_guard_destroy(g); }
};

constexpr int kW = 8, kH = 4;

std::vector<uint32_t> flat(uint32_t value, int w = kW, int h = kH) {
  return std::vector<uint32_t>(size_t(w) * h, value);
}

// Applies one flat picture and returns the first pixel of the output and the result.
struct Step {
  int altered;
  uint32_t pixel;
};
Step apply_flat(VexlinFlashGuard* g, uint32_t value) {
  auto p = flat(value);
  int r = vexlin_flash_guard_apply(g, p.data(), kW, kH, kW * 4);
  for (uint32_t v : p) EXPECT_EQ(v, p[0]) << "a flat picture stays flat";
  return {r, p[0]};
}

constexpr uint32_t kBlack = 0x00000000, kWhite = 0x00FFFFFF;

}  // namespace

TEST(FlashGuard, SingleSceneChangeIsSoftenedTwiceThenLetThrough) {
  Guard guard;
  EXPECT_EQ(vexlin_flash_guard_get_limit(guard.g), 12);
  Step first = apply_flat(guard.g, kBlack);
  EXPECT_EQ(first.altered, 0) << "the first picture is never altered";
  // Strength 12 * 256 / 255 = 12: 0 + (255 * 12 >> 8) = 11.
  Step s1 = apply_flat(guard.g, kWhite);
  EXPECT_EQ(s1.altered, 1);
  EXPECT_EQ(s1.pixel, 0x000B0B0Bu);
  // Again relative to that output: jump 244, strength 12, 11 + (244 * 12 >> 8) = 22.
  Step s2 = apply_flat(guard.g, kWhite);
  EXPECT_EQ(s2.altered, 1);
  EXPECT_EQ(s2.pixel, 0x00161616u);
  Step s3 = apply_flat(guard.g, kWhite);
  EXPECT_EQ(s3.altered, 0) << "two limited frames in a row without a flash window: let through";
  EXPECT_EQ(s3.pixel, kWhite);
  VexlinFlashGuardStats stats;
  vexlin_flash_guard_get_stats(guard.g, &stats);
  EXPECT_EQ(stats.frames_processed, 4u);
  EXPECT_EQ(stats.frames_limited, 2u);
  EXPECT_EQ(stats.flashes_detected, 0u);
  EXPECT_EQ(stats.largest_change, 255);
  EXPECT_EQ(stats.active, 0);
}

TEST(FlashGuard, ReversalsOpenAWindowInWhichEveryJumpIsSoftened) {
  Guard guard;
  apply_flat(guard.g, kBlack);
  EXPECT_EQ(apply_flat(guard.g, kWhite).altered, 1);
  // Darker again: a reversal, a flash counted. The reference is the softened 11, within the limit.
  Step back = apply_flat(guard.g, kBlack);
  EXPECT_EQ(back.altered, 0);
  VexlinFlashGuardStats stats;
  vexlin_flash_guard_get_stats(guard.g, &stats);
  EXPECT_EQ(stats.flashes_detected, 1u);
  EXPECT_EQ(stats.active, 1);
  // Brighter again inside the window: re-armed, not counted again, and white stays softened for
  // as long as the window runs (more than the two frames a single change gets).
  for (int i = 0; i < 10; i++) EXPECT_EQ(apply_flat(guard.g, kWhite).altered, 1) << i;
  vexlin_flash_guard_get_stats(guard.g, &stats);
  EXPECT_EQ(stats.flashes_detected, 1u);
  // The window closes 44 frames after the last reversal (frame 4 here, then 9 more above).
  for (int i = 0; i < 43 - 9; i++) apply_flat(guard.g, kWhite);
  vexlin_flash_guard_get_stats(guard.g, &stats);
  EXPECT_EQ(stats.active, 1) << "43 frames after the reversal";
  apply_flat(guard.g, kWhite);
  vexlin_flash_guard_get_stats(guard.g, &stats);
  EXPECT_EQ(stats.active, 0) << "44 frames after the reversal";
}

TEST(FlashGuard, ChannelChangesThatCancelOutNeverArmTheWindow) {
  Guard guard;
  // Blue 200 and red 0, then blue 0 and red 200, back and forth: the sum of the changes is 0.
  const uint32_t kA = 0x000000C8, kB = 0x00C80000;
  apply_flat(guard.g, kA);
  for (int i = 0; i < 6; i++) apply_flat(guard.g, (i & 1) ? kA : kB);
  VexlinFlashGuardStats stats;
  vexlin_flash_guard_get_stats(guard.g, &stats);
  EXPECT_EQ(stats.flashes_detected, 0u);
  EXPECT_EQ(stats.active, 0);
  EXPECT_EQ(stats.largest_change, 200);
}

TEST(FlashGuard, FourthByteComesFromTheInputWhenLimiting) {
  Guard guard;
  apply_flat(guard.g, 0x00000000);
  Step s = apply_flat(guard.g, 0xAAFFFFFF);
  EXPECT_EQ(s.altered, 1);
  EXPECT_EQ(s.pixel, 0xAA0B0B0Bu);
}

TEST(FlashGuard, FirstPictureAfterResetOrResizeIsUntouched) {
  Guard guard;
  apply_flat(guard.g, kBlack);
  vexlin_flash_guard_reset(guard.g);
  EXPECT_EQ(apply_flat(guard.g, kWhite).altered, 0);
  auto small = flat(kBlack, 4, 4);
  EXPECT_EQ(vexlin_flash_guard_apply(guard.g, small.data(), 4, 4, 16), 0) << "new size";
  VexlinFlashGuardStats stats;
  vexlin_flash_guard_get_stats(guard.g, &stats);
  EXPECT_EQ(stats.frames_processed, 3u) << "statistics survive a reset";
}

TEST(FlashGuard, RefusesBadArgumentsAndALimitOfZero) {
  Guard guard;
  auto p = flat(kBlack);
  EXPECT_EQ(vexlin_flash_guard_apply(nullptr, p.data(), kW, kH, kW * 4), 0);
  EXPECT_EQ(vexlin_flash_guard_apply(guard.g, nullptr, kW, kH, kW * 4), 0);
  EXPECT_EQ(vexlin_flash_guard_apply(guard.g, p.data(), 0, kH, kW * 4), 0);
  EXPECT_EQ(vexlin_flash_guard_apply(guard.g, p.data(), kW, -1, kW * 4), 0);
  EXPECT_EQ(vexlin_flash_guard_apply(guard.g, p.data(), kW, kH, kW * 4 - 1), 0);
  struct LimitCase {
    int set, want;
  } limits[] = {{300, 255}, {-5, 0}, {40, 40}};
  for (auto c : limits) {
    vexlin_flash_guard_set_limit(guard.g, c.set);
    EXPECT_EQ(vexlin_flash_guard_get_limit(guard.g), c.want) << c.set;
  }
  vexlin_flash_guard_set_limit(guard.g, 0);
  apply_flat(guard.g, kBlack);
  EXPECT_EQ(apply_flat(guard.g, kWhite).altered, 0) << "limit 0 switches the guard off";
  VexlinFlashGuardStats stats;
  vexlin_flash_guard_get_stats(guard.g, &stats);
  EXPECT_EQ(stats.frames_processed, 0u);
  vexlin_flash_guard_get_stats(nullptr, &stats);
  EXPECT_EQ(stats.frames_processed, 0u);
  vexlin_flash_guard_get_stats(guard.g, nullptr);
  vexlin_flash_guard_destroy(nullptr);
  EXPECT_EQ(vexlin_flash_guard_get_limit(nullptr), 0);
}

TEST(FlashGuard, MeansSampleEveryFourthColumnAndEverySecondRow) {
  // Width 6, height 3: samples at columns 0 and 4 of rows 0 and 2. White only where no sample
  // falls: the mean stays black and the picture passes although half of it turned white.
  Guard guard;
  const int w = 6, h = 3;
  auto black = flat(kBlack, w, h);
  ASSERT_EQ(vexlin_flash_guard_apply(guard.g, black.data(), w, h, w * 4), 0);
  auto unsampled = flat(kWhite, w, h);
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 4) unsampled[size_t(y) * w + x] = kBlack;
  EXPECT_EQ(vexlin_flash_guard_apply(guard.g, unsampled.data(), w, h, w * 4), 0);
  // White on the last sampled column (4) and the last sampled row (2) alone moves the mean.
  auto sampled = flat(kBlack, w, h);
  sampled[4] = kWhite;                    // row 0, column 4
  sampled[size_t(2) * w + 4] = kWhite;    // row 2, column 4
  sampled[size_t(2) * w + 0] = kWhite;    // row 2, column 0
  EXPECT_EQ(vexlin_flash_guard_apply(guard.g, sampled.data(), w, h, w * 4), 1)
      << "3 of 4 samples white: mean 191, a jump above the limit";
}
