// The audio output's renderer: the step trimmed by the ring fill, priming at 2,136 frames with
// a 64-frame fade-in, running dry with a 64-frame fade-out, the trim and cross-fade after
// fast-forward, mod audio mixed on top, and the producer cursor that run-ahead rewinds.
#include "runtime/rtl_audio_output.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/audio_lock.h"
#include "rtl_test_machine.h"
#include "runtime/diagnostics/audio_trace.h"
#include "runtime/mod_audio.h"
#include "snes/dsp.h"

namespace {

// A machine whose S-DSP ring the test fills by hand, and a renderer in its start state with no
// fade-out left to play.
class AudioOutput : public ::testing::Test {
 protected:
  // Must stay declared before dsp, whose initialiser reads the machine's APU.
  RtlTestMachine machine;
  Dsp* dsp = machine.apu()->dsp;

  // The renderer state is reset under the APU lock. The fade-out and held sample are cleared
  // afterwards so that nothing is left to blend into the first block, whose samples the tests
  // check exactly. The step test also calls this between its cases.
  void SetUp() override {
    RtlSetAudioOutputRate(32040);
    RtlApuLock();
    rtl_audio_output_reset_locked();
    g_rtl_audio.fade_out = 0;
    g_rtl_audio.hold_l = g_rtl_audio.hold_r = 0;
    RtlApuUnlock();
  }
  // The rate and g_rtl_audio outlive the fixture, so they are put back for whichever test runs
  // next.
  void TearDown() override {
    RtlSetAudioOutputRate(32040);
    RtlApuLock();
    rtl_audio_output_reset_locked();
    RtlApuUnlock();
  }
  // The write counter keeps running and is masked only to index the ring. There is no check for
  // room, so callers must keep the fill within the ring.
  void push(uint32_t n, int16_t left, int16_t right) {
    for (uint32_t i = 0; i < n; ++i) {
      int16_t* f = dsp->ring.frames[dsp->ring.write & kDspRingMask];
      f[0] = left;
      f[1] = right;
      ++dsp->ring.write;
    }
  }
  void push(uint32_t n, int16_t value) { push(n, value, value); }
  std::vector<int16_t> render(int frames) {
    // Samples are interleaved, left at 2 * i and right at 2 * i + 1. The 0x5555 fill is louder
    // than any level used here, so a sample the renderer failed to write stands out.
    std::vector<int16_t> out(2 * static_cast<size_t>(frames), 0x5555);
    RtlRenderAudio(out.data(), frames, 2);
    return out;
  }
  uint32_t available() const { return dsp_available(dsp); }
  // The counters are not reset between tests, so compare with a snapshot taken beforehand.
  static AudioTraceStats stats() {
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    return s;
  }
};

}  // namespace

// The ring frames one block consumes, phase included, are frames x step.
TEST_F(AudioOutput, TheStepIsTrimmedByTheRingFill) {
  // The base step is 32040 / rate, trimmed by at most 0.5 % either way. At 48,000 it is 0.6675,
  // and 800 output frames use 534 ring frames.
  struct Case {
    const char* name;
    int rate;
    uint32_t ring;
    double preset_fill;  // negative: the block starts playback and takes the fill as it is
    int frames;
    double ring_frames;
  } cases[] = {
      {"console rate, fill at the target: step 1", 32040, 2136, -1, 100, 100.0},
      {"fill twice the target: step 1.005 (clamped)", 32040, 4272, -1, 100, 100.5},
      {"fill near empty: step 0.995 (clamped)", 32040, 2200, 0.0, 100, 99.5},
      {"48 kHz at the target: step 0.6675", 48000, 2136, -1, 800, 534.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    dsp->ring.read = dsp->ring.write = 0;
    push(c.ring, 0);
    RtlSetAudioOutputRate(c.rate);
    if (c.preset_fill >= 0) {
      // Leaving priming by hand keeps the preset fill; a block that starts playback would replace
      // it with the real 2,200.
      g_rtl_audio.priming = 0;
      g_rtl_audio.occupancy = c.preset_fill;
    }
    render(c.frames);
    // Whole frames taken plus the fraction still in phase: a step of 1.005 over 100 frames takes
    // 100 and leaves 0.5.
    EXPECT_NEAR((c.ring - available()) + g_rtl_audio.phase, c.ring_frames, 1e-6);
  }
  RtlSetAudioOutputRate(32040);
  RtlSetAudioOutputRate(7999);
  RtlSetAudioOutputRate(192001);
  EXPECT_EQ(RtlAudioOutputRate(), 32040.0) << "rates outside 8,000..192,000 are ignored";
}

TEST_F(AudioOutput, PrimingWaitsForFourFramesThenFadesIn) {
  // One frame short of the 2,136 needed to start.
  push(2135, 6400);
  uint64_t priming_before = stats().priming_blocks;
  std::vector<int16_t> out = render(100);
  for (int16_t s : out) ASSERT_EQ(s, 0);
  EXPECT_EQ(available(), 2135u) << "priming consumes nothing";
  EXPECT_EQ(stats().priming_blocks, priming_before + 1);

  RtlRenderAudio(out.data(), 0, 2);
  EXPECT_EQ(g_rtl_audio.priming, 1) << "an empty block changes nothing";

  push(1, 6400);
  out = render(100);
  EXPECT_EQ(g_rtl_audio.priming, 0);
  EXPECT_EQ(out[0], 0) << "the first frame after a start is silent";
  // Frame i of the fade-in is scaled by i / 64, and 6400 / 64 is exactly 100, so the expected
  // samples need no rounding tolerance.
  EXPECT_EQ(out[2 * 1], 100);
  EXPECT_EQ(out[2 * 63 + 1], 6300);
  EXPECT_EQ(out[2 * 64], 6400) << "the 65th frame is at full level";
  EXPECT_EQ(out[2 * 99 + 1], 6400);
  EXPECT_EQ(available(), 2036u);
}

TEST_F(AudioOutput, RunningDryFadesOutAndWaitsForTheRingToRefill) {
  push(2136, 6400, -6400);
  uint64_t underflows = stats().underflows, missing = stats().missing_frames;
  std::vector<int16_t> out = render(3000);
  // 2,136 frames feed 2,135 output frames (each reads a frame and the next).
  EXPECT_EQ(out[2 * 2134], 6400);
  EXPECT_EQ(out[2 * 2135], 6300) << "the fade-out starts at 63/64 of the last frame";
  EXPECT_EQ(out[2 * 2135 + 1], -6300);
  EXPECT_EQ(out[2 * (2135 + 62)], 100);
  EXPECT_EQ(out[2 * (2135 + 63)], 0) << "64 frames long";
  EXPECT_EQ(out[2 * 2999], 0);
  EXPECT_EQ(stats().underflows, underflows + 1);
  // The whole shortfall, 865 frames, is counted, though the block adds just one underflow.
  EXPECT_EQ(stats().missing_frames, missing + 3000 - 2135);
  EXPECT_EQ(g_rtl_audio.priming, 1);

  // One frame is still in the ring, because the last one had no successor to pair with; 2,134 more
  // make 2,135.
  push(2134, 6400);
  ASSERT_EQ(available(), 2135u);
  out = render(200);
  EXPECT_EQ(out[2 * 150], 0) << "silent until the ring holds more than 2,135 frames";
  push(1, 6400);
  out = render(200);
  EXPECT_EQ(out[2 * 1], 100) << "and then a fresh fade-in";
  EXPECT_EQ(out[2 * 150], 6400);
}

TEST_F(AudioOutput, AfterFastForwardTheBacklogIsCutAndCrossFaded) {
  push(2200, 12800);
  render(100);  // playing; the last frame heard is 12,800
  RtlAudioSetFastForward(true);
  // The fill after playing is above target, so the step may be trimmed; topping up from
  // available() gives 6,000 whatever was consumed.
  push(6000 - available(), 0);
  ASSERT_EQ(available(), 6000u);
  uint64_t discarded = stats().discarded_fast_forward;

  RtlAudioSetFastForward(false);
  EXPECT_EQ(available(), 2136u) << "the newest 2,136 frames are kept";
  EXPECT_EQ(stats().discarded_fast_forward, discarded + 6000 - 2136);
  std::vector<int16_t> out = render(200);
  // The new signal is silence, so what is heard is the old frame alone, scaled by (127 - i) / 128
  // at frame i.
  EXPECT_EQ(out[0], 12700) << "127/128 of the last frame heard";
  EXPECT_EQ(out[2 * 64], 12800 * 63 / 128);
  EXPECT_EQ(out[2 * 126 + 1], 100);
  EXPECT_EQ(out[2 * 127], 0) << "128 frames move to the new signal";
  EXPECT_EQ(out[2 * 199], 0);

  // For 30 calls after fast-forward every backlog is cut again; after that it stays.
  push(3000, 0);
  RtlAudioSetFastForward(false);
  EXPECT_EQ(available(), 2136u);
  // Calls with nothing to cut use up the window too, so these 30 end it and the next 3,000 frames
  // stay: 2136 + 3000 = 5136.
  for (int i = 0; i < 30; ++i) RtlAudioSetFastForward(false);
  push(3000, 0);
  RtlAudioSetFastForward(false);
  EXPECT_EQ(available(), 5136u);
}

TEST_F(AudioOutput, ModAudioIsMixedOnTopOfTheConsole) {
  push(2400, 1000);
  const std::vector<int16_t> clip(400, 500);
  // The clip has the output's own rate, so its samples come through as 500, and its 400 frames
  // outlast the 100 rendered.
  int handle = snes_mod_audio_register_pcm_s16(clip.data(), 400, 32040, 1);
  ASSERT_NE(handle, 0);
  snes_mod_audio_play(handle, 100);
  std::vector<int16_t> out = render(100);
  EXPECT_EQ(out[0], 500) << "the console fades in, mod audio does not";
  EXPECT_EQ(out[2 * 80], 1500);
  EXPECT_EQ(out[2 * 80 + 1], 1500);
  EXPECT_EQ(g_rtl_audio.last_output_l, 1500) << "the last frame after all mixing";
  // 300 frames of the clip are still unplayed and would otherwise remain registered after this
  // test.
  snes_mod_audio_unregister(handle);
}

TEST_F(AudioOutput, TheProducerCursorRewindsButNeverBehindTheConsumer) {
  const uint32_t cursor = RtlAudioProducerCursor();
  EXPECT_EQ(cursor, dsp->ring.write);
  push(200, 1);
  RtlApuLock();
  dsp_advance(dsp, 120);
  RtlApuUnlock();
  // The consumer stands at cursor + 120, so moving the producer from 200 back to 150 leaves 30
  // frames.
  RtlAudioRewindProducer(cursor + 150);
  EXPECT_EQ(available(), 30u) << "frames after the cursor are forgotten";
  // The producer stops at the consumer's position. Going below it would make the unsigned fill
  // wrap round to a huge number.
  RtlAudioRewindProducer(cursor);
  EXPECT_EQ(available(), 0u) << "a cursor behind the consumer leaves the ring empty";
  EXPECT_EQ(dsp->ring.write, cursor + 120);
}
