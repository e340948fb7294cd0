// The S-DSP's echo unit (buffer size, FIR filter, feedback, write protection) and the FLG
// switches, driven through the registers on a bare S-DSP.
#include <gtest/gtest.h>

#include <vector>

#include "dsp_test_rig.h"

namespace {

// Every frame of the echo region at `page` << 8 holds (value, value).
void fill_echo(DspRig& rig, uint8_t page, int frames, int16_t value) {
  for (int f = 0; f < frames; f++) {
    for (int side = 0; side < 2; side++) {
      const int a = page * 256 + 4 * f + 2 * side;
      rig.aram[a] = static_cast<uint8_t>(value);
      rig.aram[a + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
    }
  }
}

int16_t aram16(const DspRig& rig, int a) {
  return static_cast<int16_t>(rig.aram[a] | rig.aram[a + 1] << 8);
}

}  // namespace

TEST(DspEcho, BufferSizeFollowsEdl) {
  struct SizeCase {
    uint8_t edl;
    int frames;
  };
  for (const SizeCase c : {SizeCase{0, 1}, SizeCase{1, 512}, SizeCase{15, 7680}}) {
    SCOPED_TRACE(c.edl);
    DspRig rig;
    rig.open_output();
    std::fill(rig.aram.begin(), rig.aram.end(), 0xAA);
    rig.write(0x6D, 0x40);
    rig.write(0x7D, c.edl);
    rig.write(0x6C, 0x00);  // echo writes on: silence goes into the buffer
    int largest_offset = 0;
    for (int i = 0; i < c.frames + 2; i++) {
      rig.run(1);
      largest_offset = std::max<int>(largest_offset, rig.dsp->echo_offset);
    }
    EXPECT_EQ(largest_offset, c.frames - 1);
    const int end = 0x4000 + 4 * c.frames;
    for (int a = 0x4000; a < end; a++) ASSERT_EQ(rig.aram[a], 0x00) << std::hex << a;
    EXPECT_EQ(rig.aram[end], 0xAA);
    EXPECT_EQ(rig.aram[0x3FFF], 0xAA);
  }
}

TEST(DspEcho, WriteProtectedBufferIsReadButNotWritten) {
  DspRig rig;
  rig.open_output();  // FLG bit 5 set
  rig.write(0x6D, 0x40);
  rig.write(0x7D, 0x01);
  fill_echo(rig, 0x40, 512, 0x2000);
  const std::vector<uint8_t> before = rig.aram;
  rig.write(0x7F, 64);  // C7, the newest tap, at unity
  rig.write(0x2C, 64);  // echo volume one half
  rig.write(0x3C, 64);
  rig.run(1000);
  EXPECT_EQ(rig.aram, before);
  const std::vector<DspFrame> out = rig.drain();
  ASSERT_EQ(out.size(), 1000u);
  // $2000 read as 4096, through C7 = 64 and an echo volume of 64/128.
  for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], (DspFrame{2048, 2048})) << i;
}

TEST(DspEcho, FirTapsFromOldestToNewest) {
  for (int tap = 0; tap < 8; tap++) {
    SCOPED_TRACE(tap);
    DspRig rig;
    rig.open_output();
    rig.write(0x6D, 0x40);
    rig.write(0x7D, 0x00);  // one frame at $4000
    fill_echo(rig, 0x40, 1, 0x2000);
    rig.write(static_cast<uint8_t>(tap * 16 + 0x0F), 64);
    rig.write(0x2C, 64);
    rig.write(0x3C, 64);
    rig.run(10);
    const std::vector<DspFrame> out = rig.drain();
    // Tap t sees a sample 7 - t samples older than the newest.
    for (int k = 1; k <= 10; k++) {
      EXPECT_EQ(out[k - 1].left, k >= 8 - tap ? 2048 : 0) << "sample " << k;
    }
  }
}

TEST(DspEcho, FirWrapsTheFirstSevenTapsAndClampsTheLast) {
  struct WrapCase {
    const char* name;
    int tap_a, tap_b;
    int16_t expected;
  };
  const WrapCase cases[] = {
      // 16383 * 127 >> 6 = 32510 per tap; two of them pass 32767.
      {"two early taps wrap", 0, 1, static_cast<int16_t>((32510 + 32510 - 65536) * 64 >> 7)},
      {"the newest tap saturates", 6, 7, static_cast<int16_t>(32766 * 64 >> 7)},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    DspRig rig;
    rig.open_output();
    rig.write(0x6D, 0x40);
    rig.write(0x7D, 0x00);
    fill_echo(rig, 0x40, 1, 0x7FFE);
    rig.write(static_cast<uint8_t>(c.tap_a * 16 + 0x0F), 127);
    rig.write(static_cast<uint8_t>(c.tap_b * 16 + 0x0F), 127);
    rig.write(0x2C, 64);
    rig.run(9);
    EXPECT_EQ(rig.drain().back().left, c.expected);
  }
}

TEST(DspEcho, FeedbackWritesBackIntoTheBuffer) {
  DspRig rig;
  rig.open_output();
  rig.write(0x6D, 0x40);
  rig.write(0x7D, 0x00);
  fill_echo(rig, 0x40, 1, 0x4000);
  rig.write(0x7F, 64);
  rig.write(0x0D, 64);    // feedback one half
  rig.write(0x6C, 0x00);  // echo writes on
  rig.run(1);             // reads 16384 as 8192; writes 8192 * 64 >> 7
  EXPECT_EQ(aram16(rig, 0x4000), 4096);
  EXPECT_EQ(aram16(rig, 0x4002), 4096);
  rig.run(1);
  EXPECT_EQ(aram16(rig, 0x4000), 1024);
}

TEST(DspEcho, OnlyEchoEnabledVoicesFeedTheBuffer) {
  DspRig rig;
  rig.open_output();
  rig.put_directory(0x02, 0, 0x1000, 0x1000);
  rig.setup_voice(0, 0, 0, 100);
  rig.setup_voice(1, 0, 0, 90);
  rig.write(0x6C, 0x1F);  // echo writes on, noise every sample
  rig.write(0x3D, 0x03);  // both voices play noise
  rig.write(0x4D, 0x01);  // only voice 0 feeds the echo
  rig.write(0x6D, 0x40);
  rig.write(0x7D, 0x01);
  rig.write(0x4C, 0x03);
  rig.run(2);
  for (int i = 0; i < 50; i++) {
    const int a = 0x4000 + 4 * rig.dsp->echo_offset;
    rig.run(1);
    const int expected = ((100 * rig.voice(0).last_output) >> 6) & ~1;
    ASSERT_NE(rig.voice(1).last_output, 0);
    ASSERT_EQ(aram16(rig, a), expected) << i;
    ASSERT_EQ(aram16(rig, a + 2), expected) << i;
  }
}

TEST(DspFlg, MuteSilencesTheOutputButNotTheEcho) {
  DspRig rig;
  rig.open_output();
  rig.put_directory(0x02, 0, 0x1000, 0x1000);
  rig.put_sine(0x1000, 32);
  rig.setup_voice(0, 0, 0x1000);
  rig.write(0x4D, 0x01);
  rig.write(0x6D, 0x40);
  rig.write(0x7D, 0x01);
  rig.write(0x6C, 0x40);  // mute, echo writes on
  rig.write(0x4C, 0x01);
  rig.run(200);
  for (const DspFrame& f : rig.drain()) ASSERT_EQ(f, (DspFrame{0, 0}));
  bool echo_written = false;
  for (int a = 0x4000; a < 0x4000 + 4 * 200; a++) echo_written = echo_written || rig.aram[a] != 0;
  EXPECT_TRUE(echo_written);
  EXPECT_NE(rig.voice(0).envelope_level, 0);
}

TEST(DspFlg, SoftResetSilencesEveryVoice) {
  DspRig rig;
  rig.setup_busy();
  rig.run(300);
  rig.write(0x6C, 0xA0);  // soft reset, echo writes off
  rig.run(1);
  for (int v = 0; v < 8; v++) {
    EXPECT_EQ(rig.voice(v).envelope_state, kDspEnvRelease) << v;
    EXPECT_EQ(rig.voice(v).envelope_level, 0) << v;
    EXPECT_EQ(rig.voice(v).last_output, 0) << v;
  }
  rig.write(0x4C, 0xFF);  // key-on has no effect while soft reset holds
  rig.run(4);
  EXPECT_EQ(rig.voice(0).envelope_level, 0);
}
