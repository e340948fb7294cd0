// The audio callback: one 60th of a second per refill, silence until the ring has filled past
// 2,135 frames, and the mixer volume applied to what the runtime rendered.
#include "host/host_audio.h"

#include <gtest/gtest.h>

#include <vector>

#include "../runtime/rtl_test_machine.h"
#include "host/audio_lock.h"
#include "host/host_commands.h"
#include "runtime/rtl_audio_output.h"
#include "snes/dsp.h"

TEST(HostAudio, BlockIsOneSixtiethOfASecondRounded) {
  struct Case {
    int rate, frames;
  };
  const Case cases[] = {{44100, 735}, {48000, 800}, {32000, 533}, {32040, 534}, {11025, 184}};
  for (const Case& c : cases) EXPECT_EQ(HostAudioFramesPerBlock(c.rate), c.frames) << c.rate;
}

namespace {

class AudioCallbackTest : public ::testing::Test {
 protected:
  RtlTestMachine machine;
  Dsp* dsp = machine.apu()->dsp;
  std::vector<int16_t> block;

  void SetUp() override {
    HostAudioLockInit();
    RtlSetAudioOutputRate(32040);
    RtlApuLock();
    rtl_audio_output_reset_locked();
    RtlApuUnlock();
    // A reset starts with the fade-out from the last frame heard; let the renderer finish it.
    std::vector<int16_t> fade(2 * 534);
    RtlRenderAudio(fade.data(), 534, 2);
    g_frames_per_block = HostAudioFramesPerBlock(32040);
    block.assign(size_t(g_frames_per_block) * 2, 0);
    g_audiobuffer = g_audiobuffer_cur = g_audiobuffer_end = block.data();
    g_audio_primed = false;
    g_sdl_audio_mixer_volume.store(128);
  }
  void TearDown() override {
    g_audiobuffer = g_audiobuffer_cur = g_audiobuffer_end = nullptr;
    g_sdl_audio_mixer_volume.store(128);
  }
  // The ring holds `frames` frames of one constant sample.
  void fill(uint32_t frames, int16_t value) {
    RtlApuLock();
    dsp->ring.read = dsp->ring.write = 0;
    for (uint32_t i = 0; i < frames; i++) {
      dsp->ring.frames[i & kDspRingMask][0] = value;
      dsp->ring.frames[i & kDspRingMask][1] = value;
    }
    dsp->ring.write = frames;
    RtlApuUnlock();
  }
  // One callback of a whole block; the samples it wrote.
  std::vector<int16_t> pull() {
    std::vector<int16_t> out(size_t(g_frames_per_block) * 2, 0x5555);
    AudioCallback(nullptr, reinterpret_cast<Uint8*>(out.data()), int(out.size() * sizeof(int16_t)));
    return out;
  }
};

bool all_equal(const std::vector<int16_t>& v, int16_t value) {
  for (int16_t s : v)
    if (s != value) return false;
  return true;
}

}  // namespace

TEST_F(AudioCallbackTest, SilenceUntilTheRingHasFilledPastPriming) {
  fill(kHostAudioPrimeAbove, 8000);
  EXPECT_TRUE(all_equal(pull(), 0));
  EXPECT_FALSE(g_audio_primed);
  EXPECT_EQ(dsp_available(dsp), kHostAudioPrimeAbove) << "nothing consumed while priming";

  fill(kHostAudioPrimeAbove + 1, 8000);
  std::vector<int16_t> first = pull();
  EXPECT_TRUE(g_audio_primed);
  EXPECT_LT(dsp_available(dsp), kHostAudioPrimeAbove + 1) << "the block came from the ring";
  EXPECT_EQ(first.back(), 8000) << "past the fade-in the samples are the ring's";
}

TEST_F(AudioCallbackTest, MixerVolumeScalesTheBlock) {
  fill(8000, 8000);
  pull();  // the fade-in
  EXPECT_TRUE(all_equal(pull(), 8000)) << "volume 128 copies the block unchanged";
  g_sdl_audio_mixer_volume.store(HostMixerVolumeFromPercent(50));
  EXPECT_EQ(g_sdl_audio_mixer_volume.load(), 64);
  EXPECT_TRUE(all_equal(pull(), 4000));
  g_sdl_audio_mixer_volume.store(HostMixerVolumeFromPercent(0));
  EXPECT_TRUE(all_equal(pull(), 0));
}

TEST_F(AudioCallbackTest, ResetAfterAStateJumpDropsTheBlockAndPrimesAgain) {
  fill(8000, 8000);
  std::vector<int16_t> half(size_t(g_frames_per_block), 0);  // half a block: the rest stays queued
  AudioCallback(nullptr, reinterpret_cast<Uint8*>(half.data()), int(half.size() * sizeof(int16_t)));
  ASSERT_TRUE(g_audio_primed);
  ASSERT_NE(g_audiobuffer_cur, g_audiobuffer_end);
  HostAudioReset();
  EXPECT_FALSE(g_audio_primed);
  EXPECT_EQ(g_audiobuffer_cur, g_audiobuffer_end);
  fill(100, 8000);  // after the jump the ring holds too little to start again
  EXPECT_TRUE(all_equal(pull(), 0));
}
