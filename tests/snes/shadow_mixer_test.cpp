// The shadow mixer and its verifier: engaging, backing off and calibrating on synthetic level
// envelopes, and what the mixer hands back to the S-DSP.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dsp_test_rig.h"
#include "snes/audio_shadow.h"
#include "snes/dsp_shadow.h"

namespace {

// Feeds the verifier synthetic signals one 65536-sample window at a time, then calls the mixer by
// hand with a chosen verifier state. Verdicts build up in a single DspShadow, so the order of
// windows within a test matters: good windows lead to engagement, strikes take it away, and gain,
// strikes and windows_needed carry over into later windows. The mixer tests use that same state:
// engaged picks which mix goes out, gain scales it, and message waits to be printed.
constexpr int kWindow = 65536;

// The struct is zeroed first, and shadow_verifier_init then supplies the non-zero starting values,
// such as a gain of 1. Without it the zero gain would silence the shadow in feed_window.
std::unique_ptr<DspShadow> make_verifier() {
  auto s = std::make_unique<DspShadow>();
  memset(s.get(), 0, sizeof(DspShadow));
  s->armed = 1;
  shadow_verifier_init(s.get());
  return s;
}

enum class Shape { kSame, kInverted };

// One window of a signal whose level swings slowly around `level` (period: half a window). The
// shadow is the hardware signal times `ratio` (and times the verifier's gain, as the mixer
// applies it), with the same or the opposite level swing. Returns the window's verdict.
int feed_window(DspShadow* s, float ratio, Shape shape = Shape::kSame, float level = 0.3f) {
  int verdict = kShadowNoVerdict;
  for (int n = 0; n < kWindow; n++) {
    // Two full swings fit in a window, so the mean level stays at `level` for both shapes. At 0.3
    // the level runs from 0.15 to 0.45, peaking first at n = 8192.
    const float swing = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * n / (kWindow / 2)));
    const float hw = level * (1.0f + swing);
    // Gain is read afresh for each sample, so a calibration made at the end of one window already
    // scales the next.
    const float sh = level * (1.0f + (shape == Shape::kSame ? swing : -swing)) * ratio * s->gain;
    const float sign = (n & 1) ? 1.0f : -1.0f;
    // The right shadow channel has the opposite polarity to the hardware. A matching window must
    // still be accepted, which holds only if levels are compared rather than waveforms.
    const int v = shadow_verifier_judge(s, sign * hw, sign * hw, sign * sh, -sign * sh);
    if (v != kShadowNoVerdict) verdict = v;
  }
  return verdict;
}

}  // namespace

TEST(ShadowVerifier, MatchingMixEngagesAfterOneWindow) {
  auto s = make_verifier();
  EXPECT_EQ(feed_window(s.get(), 1.0f), kShadowAccepted);
  EXPECT_TRUE(s->engaged);
  EXPECT_EQ(s->message[0], '\0');
}

// Three strikes disengage the shadow, and the price of coming back goes 2, 4, 8, 16 and then stays
// at 16. Each pass ends engaged again, which the next pass relies on.
TEST(ShadowVerifier, EachRejectionDoublesTheWindowsNeeded) {
  auto s = make_verifier();
  ASSERT_EQ(feed_window(s.get(), 1.0f), kShadowAccepted);
  for (uint32_t needed : {2u, 4u, 8u, 16u, 16u}) {
    SCOPED_TRACE(needed);
    ASSERT_TRUE(s->engaged);
    EXPECT_EQ(feed_window(s.get(), 1.0f, Shape::kInverted), kShadowStruck);
    EXPECT_EQ(feed_window(s.get(), 1.0f, Shape::kInverted), kShadowStruck);
    EXPECT_TRUE(s->engaged);  // two strikes are tolerated
    EXPECT_EQ(feed_window(s.get(), 1.0f, Shape::kInverted), kShadowStruck);
    EXPECT_FALSE(s->engaged);
    EXPECT_EQ(s->windows_needed, needed);
    EXPECT_NE(std::string(s->message).find("shadow/canon correlation -0."), std::string::npos)
        << s->message;
    // Mirroring the swing leaves the average level alone, so the ratio stays 1.00 while the
    // correlation turns negative.
    EXPECT_NE(std::string(s->message).find("level ratio 1.00"), std::string::npos) << s->message;
    // Cleared by hand because the mixer, which empties the message after printing it, is not
    // running here.
    s->message[0] = '\0';
    // One window short of the requirement must not engage; the last good one comes after the loop.
    for (uint32_t i = 1; i < needed; i++) {
      EXPECT_EQ(feed_window(s.get(), 1.0f), kShadowAccepted);
      ASSERT_FALSE(s->engaged) << i;
    }
    EXPECT_EQ(feed_window(s.get(), 1.0f), kShadowAccepted);
  }
  EXPECT_TRUE(s->engaged);
}

// Strikes go 2, 1, 2, 3 here: the good window buys one more tolerated strike, and only the third
// outstanding one disengages.
TEST(ShadowVerifier, GoodWindowsPayStrikesBack) {
  auto s = make_verifier();
  ASSERT_EQ(feed_window(s.get(), 1.0f), kShadowAccepted);
  feed_window(s.get(), 1.0f, Shape::kInverted);
  feed_window(s.get(), 1.0f, Shape::kInverted);
  EXPECT_EQ(s->strikes, 2);
  feed_window(s.get(), 1.0f);
  EXPECT_EQ(s->strikes, 1);
  feed_window(s.get(), 1.0f, Shape::kInverted);
  EXPECT_TRUE(s->engaged);
  feed_window(s.get(), 1.0f, Shape::kInverted);
  EXPECT_FALSE(s->engaged);

  // While not engaged a strike only starts the count of good windows over.
  feed_window(s.get(), 1.0f);
  EXPECT_EQ(s->good_windows, 1u);
  feed_window(s.get(), 1.0f, Shape::kInverted);
  EXPECT_EQ(s->good_windows, 0u);
  // Still 2 from the single rejection above; a strike while disengaged does not double it again.
  EXPECT_EQ(s->windows_needed, 2u);
}

TEST(ShadowVerifier, SilenceNeitherEngagesNorDisengages) {
  auto s = make_verifier();
  for (int w = 0; w < 3; w++) EXPECT_EQ(feed_window(s.get(), 1.0f, Shape::kSame, 0.001f), 0);
  EXPECT_FALSE(s->engaged);
  EXPECT_EQ(s->good_windows, 0u);

  ASSERT_EQ(feed_window(s.get(), 1.0f), kShadowAccepted);
  ASSERT_TRUE(s->engaged);
  // The opposite swing would earn strikes at a normal level, so this shows that quiet windows are
  // skipped before they are judged.
  for (int w = 0; w < 3; w++) {
    EXPECT_EQ(feed_window(s.get(), 1.0f, Shape::kInverted, 0.0005f), kShadowNoVerdict);
  }
  EXPECT_TRUE(s->engaged);
  EXPECT_EQ(s->strikes, 0);
}

TEST(ShadowVerifier, SteadyLevelRatioIsCalibrated) {
  auto s = make_verifier();
  // No window here is accepted, so the gain can only have changed at the end of the third. A gain
  // of 0.5 any earlier would have made 2.0 * 0.5 = 1 match.
  for (int w = 0; w < 3; w++) {
    EXPECT_EQ(feed_window(s.get(), 2.0f), kShadowNoVerdict) << w;
    EXPECT_FALSE(s->engaged);
  }
  EXPECT_TRUE(s->calibrated);
  EXPECT_NEAR(s->gain, 0.5f, 0.01f);
  // With the gain applied the shadow now matches.
  EXPECT_EQ(feed_window(s.get(), 2.0f), kShadowAccepted);
  EXPECT_TRUE(s->engaged);
}

// Matching a ratio of 0.1 would take a gain of 10. Even a steady offset that large counts as a
// strike, and the gain stays at 1.
TEST(ShadowVerifier, FarOffLevelIsStruckNotCalibrated) {
  auto s = make_verifier();
  for (int w = 0; w < 4; w++) EXPECT_EQ(feed_window(s.get(), 0.1f), kShadowStruck) << w;
  EXPECT_FALSE(s->calibrated);
  EXPECT_FLOAT_EQ(s->gain, 1.0f);
  EXPECT_FALSE(s->engaged);
}

// ---------------------------------------------------------------------------------------------
// The mixer inside the S-DSP

TEST(ShadowMixer, SwitchArmsIt) {
  struct ArmCase {
    const char* value;  // null: unset
    bool armed;
  };
  for (const ArmCase c : {ArmCase{nullptr, false}, ArmCase{"0", false}, ArmCase{"1", true}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv("OSTRAVEIL_AUDIO_SHADOW", c.value, 1);
    else unsetenv("OSTRAVEIL_AUDIO_SHADOW");
    testing::internal::CaptureStderr();
    DspRig rig;
    const std::string err = testing::internal::GetCapturedStderr();
    // Unset before the assertions, so that an early return cannot leave later rigs armed.
    unsetenv("OSTRAVEIL_AUDIO_SHADOW");
    ASSERT_EQ(rig.dsp->shadow != nullptr, c.armed);
    EXPECT_EQ(err.find("[audio] SNES S-DSP shadow mixer ARMED") != std::string::npos, c.armed);
    if (c.armed) {
      EXPECT_EQ(rig.dsp->shadow->armed, 1u);
      EXPECT_FLOAT_EQ(rig.dsp->shadow->gain, 1.0f);
      EXPECT_EQ(rig.dsp->shadow->windows_needed, 1u);
    }
  }
}

TEST(ShadowMixer, HardwareMixPassesUntilEngaged) {
  setenv("OSTRAVEIL_AUDIO_SHADOW", "1", 1);
  testing::internal::CaptureStderr();
  DspRig armed;
  testing::internal::GetCapturedStderr();
  // The switch is read while a rig is built, so it must be cleared before `plain` is constructed.
  unsetenv("OSTRAVEIL_AUDIO_SHADOW");
  DspRig plain;
  ASSERT_NE(armed.dsp->shadow, nullptr);
  armed.setup_busy();
  plain.setup_busy();
  armed.run(5000);
  plain.run(5000);
  EXPECT_FALSE(armed.dsp->shadow->engaged);
  EXPECT_EQ(armed.drain(), plain.drain());
}

TEST(ShadowMixer, EngagedMixIsTheCubicRendering) {
  DspRig rig;
  Dsp* dsp = rig.dsp;
  DspVoice& v = dsp->voice[0];
  // With all decoded samples equal, the interpolation position cannot affect the result.
  for (int16_t& s : v.decode) s = 1000;
  v.envelope_level = 2047;
  v.volume_left = 64;
  v.volume_right = -64;
  dsp->master_volume_left = 127;
  dsp->master_volume_right = 127;
  auto s = make_verifier();

  int left = 0, right = 0;
  dsp_shadow_process(s.get(), dsp, 7, -7, &left, &right);
  EXPECT_EQ(left, 7);
  EXPECT_EQ(right, -7);

  // Set directly to skip the window of matching audio that engaging normally takes.
  s->engaged = 1;
  dsp_shadow_process(s.get(), dsp, 7, -7, &left, &right);
  // A flat curve at 1000 is rendered at half scale: 500 * 2047/2048 * 64/64 * 127/128.
  EXPECT_EQ(left, 495);
  // The exact value is about -495.85, so the result is cut toward zero; rounding down would give
  // -496.
  EXPECT_EQ(right, -495);

  s->gain = 100.0f;  // out of range is clamped, not wrapped
  // About 49585 before clamping, beyond the 16-bit range on both sides.
  dsp_shadow_process(s.get(), dsp, 0, 0, &left, &right);
  EXPECT_EQ(left, 32767);
  EXPECT_EQ(right, -32768);

  // Engaged is still 1 here, so armed alone is enough to force the hardware mix through.
  s->armed = 0;
  dsp_shadow_process(s.get(), dsp, 3, 4, &left, &right);
  EXPECT_EQ(left, 3);
  EXPECT_EQ(right, 4);
}

TEST(ShadowMixer, PrintsEachRejectionOnce) {
  DspRig rig;
  auto s = make_verifier();
  // A non-empty message is the request to print; the first call prints and empties it, leaving the
  // second nothing to report.
  strcpy(s->message, "why");
  int left, right;
  testing::internal::CaptureStderr();
  dsp_shadow_process(s.get(), rig.dsp, 0, 0, &left, &right);
  dsp_shadow_process(s.get(), rig.dsp, 0, 0, &left, &right);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[audio] SNES S-DSP shadow DEGRADED: why\n");
  EXPECT_EQ(s->message[0], '\0');
}
