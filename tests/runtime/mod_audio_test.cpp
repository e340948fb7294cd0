// The mod audio mixer: registration limits, the step between clip and output rate, stereo into
// mono, voice stealing and stale handles, loops, gain and saturation.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/mod_audio.h"

namespace {

// Registers clips and frees them again, so tests do not see each other's clips or voices.
struct Clips {
  // Holds whatever add got back, even a 0 from a refused registration, because the expectation
  // there does not end the test.
  std::vector<int> handles;
  // Voices live in the mixer, not in this struct, so they are cleared first: tests that check
  // voice numbers count on the first play taking voice 0.
  Clips() { snes_mod_audio_stop_all(); }
  ~Clips() {
    // A test may already have unregistered a clip itself, so the same handle can be given back a
    // second time here.
    for (int h : handles) snes_mod_audio_unregister(h);
    snes_mod_audio_stop_all();
  }
  int add(const std::vector<int16_t>& samples, uint32_t rate, uint32_t channels) {
    // The mixer counts frames, not samples: 8 interleaved stereo samples are registered as 4
    // frames.
    int h = snes_mod_audio_register_pcm_s16(samples.data(),
                                            static_cast<uint32_t>(samples.size() / channels),
                                            rate, channels);
    // An ASSERT cannot stand here, since it returns without a value and this function returns an
    // int.
    EXPECT_NE(h, 0);
    handles.push_back(h);
    return h;
  }
};

// Each sample tells its own position in the clip, so a test can read from the output where the
// mixer was. The last value must fit 16 bits: 64 frames of 500 end at 31,500.
std::vector<int16_t> ramp(int frames, int per_frame) {
  std::vector<int16_t> s(frames);
  for (int i = 0; i < frames; ++i) s[i] = static_cast<int16_t>(i * per_frame);
  return s;
}

// The mixer adds to what the buffer holds, so a start other than 0 shows whether the old content
// survived.
std::vector<int16_t> mix(int frames, int rate, int channels, int16_t start = 0) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * channels, start);
  snes_mod_audio_mix(out.data(), frames, rate, channels);
  return out;
}

}  // namespace

TEST(ModAudio, RegistrationRefusesBadClipsAndChangesNothing) {
  const std::vector<int16_t> two(2, 1);
  struct Case {
    const char* name;
    const int16_t* samples;
    uint32_t frames, rate, channels;
  } cases[] = {
      {"null samples", nullptr, 2, 32000, 1},
      {"no frames", two.data(), 0, 32000, 1},
      {"rate below 8,000", two.data(), 2, 7999, 1},
      {"rate above 192,000", two.data(), 2, 192001, 1},
      {"three channels", two.data(), 2, 32000, 3},
      {"larger than 16 MiB", two.data(), 8u * 1024 * 1024 + 1, 32000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size case claims 8,388,609 frames over a buffer of two samples, so the refusal has to
    // come before the samples are read.
    EXPECT_EQ(snes_mod_audio_register_pcm_s16(c.samples, c.frames, c.rate, c.channels), 0);
  }
  EXPECT_EQ(snes_mod_audio_play(0, 100), 0);
  EXPECT_EQ(snes_mod_audio_play(65, 100), 0);
  // Handle 1 is a valid number, so this holds only while no earlier test in the process has left a
  // clip registered.
  EXPECT_EQ(snes_mod_audio_play_voice(1, 100), 0) << "nothing registered";
}

TEST(ModAudio, TheTotalOfAllClipsStaysWithin16MiB) {
  Clips clips;
  const std::vector<int16_t> half(4u * 1024 * 1024, 7);  // 8 MiB of mono samples
  const std::vector<int16_t> one(1, 7);
  int a = clips.add(half, 32000, 1);
  clips.add(half, 32000, 1);  // exactly 16 MiB in all
  // Called directly, because add would report the expected 0 as a failure.
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(one.data(), 1, 32000, 1), 0)
      << "the clip that would cross the limit";
  snes_mod_audio_unregister(a);
  EXPECT_NE(clips.add(one, 32000, 1), 0) << "room again once a clip is gone";
}

TEST(ModAudio, SixtyFourClipsAtMost) {
  Clips clips;
  const std::vector<int16_t> one(1, 1);
  // These clips take 128 bytes together, so the refusal below comes from the number of clips and
  // not from the 16 MiB limit.
  for (int i = 0; i < kModAudioClips; ++i) clips.add(one, 32000, 1);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(one.data(), 1, 32000, 1), 0);
}

// 44,100 / 48,000 = 0.91875 clip frames per output frame; on a ramp of 500 per frame the
// output reads the position back (within the truncation of the interpolation).
TEST(ModAudio, TheStepFollowsTheRatesAndThePitch) {
  Clips clips;
  int clip = clips.add(ramp(64, 500), 44100, 1);
  int voice = snes_mod_audio_play_voice(clip, 100);
  std::vector<int16_t> out = mix(9, 48000, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_NEAR(out[8], 7.35 * 500, 1.0) << "frame 8 reads clip position 7.35";
  // Playing voices are summed, so this one has to go before the pitch is measured on a second
  // voice.
  snes_mod_audio_stop_voice(voice);

  voice = snes_mod_audio_play_voice(clip, 100);
  // Twice the step is 1.8375 clip frames per output frame, so frame 4 reads position 7.35, where
  // frame 8 was at the normal pitch.
  ASSERT_EQ(snes_mod_audio_set_voice_pitch(voice, 2048), 1);
  out = mix(5, 48000, 1);
  EXPECT_NEAR(out[4], 7.35 * 500, 1.0) << "pitch 2048 runs twice as fast";
  // A pitch far out of range is still accepted for a live voice; what it becomes is not checked.
  EXPECT_EQ(snes_mod_audio_set_voice_pitch(voice, 99999), 1);
}

TEST(ModAudio, ChannelLayouts) {
  Clips clips;
  int stereo = clips.add({1000, 3000, 1000, 3000, 1000, 3000, 1000, 3000}, 32000, 2);
  int mono = clips.add({500, 500, 500, 500}, 32000, 1);

  snes_mod_audio_play(stereo, 100);
  // Left and right average to (1000 + 3000) / 2 = 2000, on top of the 10 already in the buffer.
  EXPECT_EQ(mix(2, 32000, 1, 10)[1], 10 + 2000) << "stereo into mono: the average, added";
  snes_mod_audio_stop_all();

  snes_mod_audio_play(stereo, 100);
  std::vector<int16_t> out = mix(2, 32000, 2);
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[1], 3000);
  snes_mod_audio_stop_all();

  snes_mod_audio_play(mono, 100);
  out = mix(2, 32000, 2);
  EXPECT_EQ(out[0], 500);
  EXPECT_EQ(out[1], 500) << "a mono clip feeds both sides";
}

TEST(ModAudio, GainAndSaturation) {
  Clips clips;
  int loud = clips.add(std::vector<int16_t>(16, 20000), 32000, 1);
  int quiet = clips.add(std::vector<int16_t>(16, -300), 32000, 1);
  struct Case {
    const char* name;
    int clip_a, gain_a, clip_b, gain_b;
    int16_t expected;
  } cases[] = {
      {"gain 200 doubles", quiet, 200, 0, 0, -600},
      {"gain 50 halves", quiet, 50, 0, 0, -150},
      {"gain above 200 is 200", quiet, 999, 0, 0, -600},
      {"negative gain is silence", quiet, -5, 0, 0, 0},
      {"two loud voices saturate high", loud, 100, loud, 100, 32767},
      {"gain 200 of a loud clip saturates", loud, 200, 0, 0, 32767},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    snes_mod_audio_stop_all();
    snes_mod_audio_play(c.clip_a, c.gain_a);
    // Clip 0 marks a case with one voice. Two loud voices sum to 40,000, which must stop at 32,767
    // instead of wrapping to a negative sample.
    if (c.clip_b) snes_mod_audio_play(c.clip_b, c.gain_b);
    EXPECT_EQ(mix(1, 32000, 1)[0], c.expected);
  }
  // The loud voice of the last case has played one of its 16 frames and would otherwise add into
  // the negative sum.
  snes_mod_audio_stop_all();
  int negative = clips.add(std::vector<int16_t>(16, -20000), 32000, 1);
  snes_mod_audio_play(negative, 100);
  snes_mod_audio_play(negative, 100);
  EXPECT_EQ(mix(1, 32000, 1)[0], -32768);
}

TEST(ModAudio, ANinthVoiceStealsAndStaleHandlesControlNothing) {
  Clips clips;
  int clip = clips.add(std::vector<int16_t>(1000, 1), 32000, 1);
  int handles[8];
  for (int& h : handles) h = snes_mod_audio_play_voice(clip, 100);
  // The low four bits of a voice handle are the voice's index plus 1. The rest must differ between
  // uses of a voice, since the ninth handle shares these bits with the first and yet only one of
  // them is active.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(handles[i] & 15, i + 1);

  int ninth = snes_mod_audio_play_voice(clip, 100);
  EXPECT_EQ(ninth & 15, 1) << "voice 0 is taken over";
  EXPECT_EQ(snes_mod_audio_voice_active(handles[0]), 0);
  EXPECT_EQ(snes_mod_audio_set_voice_gain(handles[0], 10), 0);
  EXPECT_EQ(snes_mod_audio_set_voice_pitch(handles[0], 2048), 0);
  snes_mod_audio_stop_voice(handles[0]);
  EXPECT_EQ(snes_mod_audio_voice_active(ninth), 1) << "the stale handle stopped nothing";
  EXPECT_EQ(snes_mod_audio_play_voice(clip, 100) & 15, 2) << "the cursor moved to voice 1";

  // Starting a loop steals in the same way as a plain play: the third steal takes voice 2.
  int loop = snes_mod_audio_play_loop(clip, 100, 0, 0);
  EXPECT_EQ(loop & 15, 3);
  EXPECT_EQ(snes_mod_audio_voice_active(handles[2]), 0);

  uint32_t generation = snes_mod_audio_reset_generation();
  snes_mod_audio_stop_all();
  EXPECT_EQ(snes_mod_audio_reset_generation(), generation + 1);
  EXPECT_EQ(snes_mod_audio_voice_active(ninth), 0);
  EXPECT_EQ(snes_mod_audio_voice_active(loop), 0);
  // Three steals came before, yet voice 0 is chosen: a free voice is looked for from the start
  // before the steal cursor matters.
  EXPECT_EQ(snes_mod_audio_play_voice(clip, 100) & 15, 1) << "free voices first again";
}

TEST(ModAudio, LoopingVoicesAreStolenLast) {
  Clips clips;
  int clip = clips.add(std::vector<int16_t>(1000, 1), 32000, 1);
  // The loops fill voices 0 to 6, so the next play takes the last free voice and the one after it
  // must steal.
  for (int i = 0; i < 7; ++i) snes_mod_audio_play_loop(clip, 100, 0, 0);
  int plain = snes_mod_audio_play_voice(clip, 100);  // voice 7
  EXPECT_EQ(snes_mod_audio_play_voice(clip, 100) & 15, 8) << "the only voice that does not loop";
  EXPECT_EQ(snes_mod_audio_voice_active(plain), 0);
}

TEST(ModAudio, LoopsReplayTheirRangeAndOneShotsEnd) {
  Clips clips;
  int clip = clips.add(ramp(30, 1), 32000, 1);
  int voice = snes_mod_audio_play_loop(clip, 100, 10, 20);
  ASSERT_NE(voice, 0);
  std::vector<int16_t> out = mix(45, 32000, 1);
  // The voice starts at frame 0, not at the loop start, and the end is exclusive: after frame 19
  // comes 10 again, so out[29] is 19 and out[30] is 10.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(out[i], i) << i;
  for (int i = 20; i < 45; ++i) EXPECT_EQ(out[i], 10 + (i - 20) % 10) << i;
  EXPECT_EQ(snes_mod_audio_voice_active(voice), 1);
  snes_mod_audio_stop_voice(voice);

  voice = snes_mod_audio_play_voice(clip, 100);
  // One frame more than the clip has, so the mix runs past the end and the voice is retired within
  // this call.
  out = mix(31, 32000, 1);
  EXPECT_EQ(out[29], 29) << "the last frame plays";
  EXPECT_EQ(out[30], 0);
  EXPECT_EQ(snes_mod_audio_voice_active(voice), 0) << "a one-shot ends after its last frame";

  struct Case {
    const char* name;
    uint32_t start, end;
    bool plays;
  } cases[] = {
      {"end 0 is the clip's end", 5, 0, true},
      {"end beyond the clip is the clip's end", 5, 99, true},
      {"start at the end becomes 0", 30, 30, true},
      {"a loop of one frame", 4, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    voice = snes_mod_audio_play_loop(clip, 100, c.start, c.end);
    // A start of 30 in a 30-frame clip falls back to 0 and leaves a full range to loop, while 4 to
    // 5 spans one frame and is refused with handle 0.
    EXPECT_EQ(voice != 0, c.plays);
    snes_mod_audio_stop_voice(voice);
  }
  int single = clips.add({9}, 32000, 1);
  EXPECT_EQ(snes_mod_audio_play_loop(single, 100, 0, 0), 0) << "a one-frame clip cannot loop";
}

TEST(ModAudio, UnregisteringAClipStopsItsVoices) {
  Clips clips;
  int clip = clips.add(std::vector<int16_t>(100, 50), 32000, 1);
  int voice = snes_mod_audio_play_voice(clip, 100);
  snes_mod_audio_unregister(clip);
  EXPECT_EQ(snes_mod_audio_voice_active(voice), 0);
  // A voice still playing the clip would show up here as 50.
  EXPECT_EQ(mix(1, 32000, 1)[0], 0);
  EXPECT_EQ(snes_mod_audio_play(clip, 100), 0);
}
