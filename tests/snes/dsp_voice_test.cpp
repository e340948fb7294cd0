// The S-DSP's voices: BRR decoding, the tables, key-on/key-off timing, envelopes, noise and
// pitch, driven through the registers on a bare S-DSP.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dsp_test_rig.h"

namespace {

struct BrrCase {
  const char* name;
  uint8_t header;  // shift << 4 | filter << 2 | flags
  std::array<uint8_t, 8> data;
  int p1, p2;  // filter history before the block
  std::vector<int> expected;  // the first decoded samples
};

const BrrCase kBrrCases[] = {
    {"filter 0 shift 12 nibble 7", 0xC0, {0x70}, 0, 0, {14336, 0}},
    {"filter 0 shift 13 nibble -1 / 7", 0xD0, {0xF7}, 0, 0, {-2048, 0}},
    {"filter 0 shift 0 nibble -8", 0x00, {0x80}, 0, 0, {-4, 0}},
    {"filter 1 carries its own output", 0x04, {0x00}, 1000, 0, {937, 878}},
    {"filter 2", 0x08, {0x00}, 1000, 500, {1437}},
    {"filter 3", 0x0C, {0x00}, 1000, 500, {1389}},
    {"clamped to 32767 is stored as -1", 0xC8, {0x70}, 16383, 0, {-1}},
    {"clamped to -32768 is stored as 0", 0xC8, {0x80}, -16384, 0, {0}},
};

}  // namespace

TEST(DspBrr, DecodesWithFiltersAndFifteenBitWrap) {
  for (const BrrCase& c : kBrrCases) {
    SCOPED_TRACE(c.name);
    DspRig rig;
    rig.put_block(0x1000, c.header, c.data);
    DspVoice& v = rig.voice(0);
    v.brr_address = 0x1000;
    v.prev1 = static_cast<int16_t>(c.p1);
    v.prev2 = static_cast<int16_t>(c.p2);
    v.pitch = 1;
    v.pitch_counter = 0xFFFF;  // wraps on the next sample: decode now
    rig.run(1);
    for (size_t i = 0; i < c.expected.size(); i++) EXPECT_EQ(v.decode[3 + i], c.expected[i]) << i;
    EXPECT_EQ(v.brr_address, 0x1009);
    EXPECT_EQ(v.prev1, v.decode[18]);
    EXPECT_EQ(v.prev2, v.decode[17]);
  }
}

TEST(DspBrr, NextBlockKeepsThePreviousThreeSamples) {
  DspRig rig;
  rig.put_block(0x1000, 0xC0, {0x12, 0x34, 0x56, 0x70, 0x00, 0x00, 0x01, 0x23});
  rig.put_block(0x1009, 0xC0, {});
  DspVoice& v = rig.voice(0);
  v.brr_address = 0x1000;
  v.pitch = 1;
  v.pitch_counter = 0xFFFF;
  rig.run(1);
  const int16_t tail[3] = {v.decode[16], v.decode[17], v.decode[18]};
  EXPECT_EQ(tail[1], 2 * 2048);
  v.pitch_counter = 0xFFFF;
  rig.run(1);
  EXPECT_EQ(v.decode[0], tail[0]);
  EXPECT_EQ(v.decode[1], tail[1]);
  EXPECT_EQ(v.decode[2], tail[2]);
  EXPECT_EQ(v.decode[3], 0);
}

TEST(DspTables, SpotValues) {
  EXPECT_EQ(gaussValues[0], 0x000);
  EXPECT_EQ(gaussValues[255], 0x172);
  EXPECT_EQ(gaussValues[256], 0x176);
  EXPECT_EQ(gaussValues[511], 0x519);
  // The four taps of every position add up to about 2048 (unity after the >> 10 and >> 1).
  for (int i = 0; i < 256; i++) {
    const int sum =
        gaussValues[255 - i] + gaussValues[511 - i] + gaussValues[256 + i] + gaussValues[i];
    ASSERT_GE(sum, 2047) << i;
    ASSERT_LE(sum, 2049) << i;
  }
  for (int i = 0; i < 511; i++) ASSERT_LE(gaussValues[i], gaussValues[i + 1]) << i;

  EXPECT_EQ(rateValues[0], 0);
  EXPECT_EQ(rateValues[1], 2048);
  EXPECT_EQ(rateValues[15], 80);
  EXPECT_EQ(rateValues[16], 64);
  EXPECT_EQ(rateValues[26], 6);
  EXPECT_EQ(rateValues[31], 1);
}

// ---------------------------------------------------------------------------------------------
// Key-on, key-off and the end of a sample

namespace {

// Source 0 starts at $1000 and loops to $2000; voice 0 has pitch 0 so nothing decodes until a
// test moves its counter.
void setup_source(DspRig& rig) {
  rig.open_output();
  rig.put_directory(0x02, 0, 0x1000, 0x2000);
  rig.setup_voice(0, 0, 0);
}

bool keyed_on(DspRig& rig) {
  return rig.voice(0).envelope_state != kDspEnvRelease && rig.voice(0).brr_address == 0x1000;
}

}  // namespace

TEST(DspKeyOn, ActsOnTheNextOddSample) {
  for (int odd : {0, 1}) {
    SCOPED_TRACE(odd ? "written before an odd sample" : "written before an even sample");
    DspRig rig;
    setup_source(rig);
    while (rig.dsp->odd_sample != odd) rig.run(1);
    rig.write(0x4C, 0x01);
    rig.run(1);
    EXPECT_EQ(keyed_on(rig), odd == 1);
    rig.run(1);
    EXPECT_TRUE(keyed_on(rig));
    EXPECT_EQ(rig.voice(0).key_on_pending, 0);
  }
}

TEST(DspKeyOn, KeyOffWinsAndTheKeyOnWaits) {
  DspRig rig;
  setup_source(rig);
  rig.write(0x5C, 0x01);
  rig.write(0x4C, 0x01);
  rig.run(10);
  EXPECT_FALSE(keyed_on(rig));
  EXPECT_EQ(rig.voice(0).envelope_level, 0);
  rig.write(0x5C, 0x00);
  rig.run(2);
  EXPECT_TRUE(keyed_on(rig));
  EXPECT_EQ(rig.voice(0).envelope_level, 0x7F0);
}

TEST(DspKeyOn, KeyOffReleasesByEightPerSample) {
  DspRig rig;
  setup_source(rig);
  rig.write(0x4C, 0x01);
  rig.run(2);
  rig.write(0x4C, 0x00);
  ASSERT_EQ(rig.voice(0).envelope_level, 0x7F0);
  rig.write(0x5C, 0x01);
  rig.run(2);  // reaches an odd sample, releases there
  const int level = rig.voice(0).envelope_level;
  EXPECT_EQ(rig.voice(0).envelope_state, kDspEnvRelease);
  EXPECT_TRUE(level == 0x7F0 - 8 || level == 0x7F0 - 16) << level;
  rig.run(1);
  EXPECT_EQ(rig.voice(0).envelope_level, level - 8);
  rig.run(0x7F0 / 8);
  EXPECT_EQ(rig.voice(0).envelope_level, 0);
  EXPECT_EQ(rig.read(0x08), 0);  // ENVX
}

// A voice still at level 0 when the soft reset comes (the slowest attack has not stepped yet)
// is released like any other: it stays silent after the soft reset ends.
TEST(DspKeyOn, SoftResetReleasesAVoiceThatHasNotRisenYet) {
  DspRig rig;
  setup_source(rig);
  rig.write(0x05, 0x80);  // ADSR, the slowest attack: a step every 2,048 samples
  rig.write(0x4C, 0x01);
  rig.run(2);
  rig.write(0x4C, 0x00);
  ASSERT_EQ(rig.voice(0).envelope_state, kDspEnvAttack);
  ASSERT_EQ(rig.voice(0).envelope_level, 0);
  rig.write(0x6C, 0xA0);  // soft reset
  rig.run(2);
  rig.write(0x6C, 0x20);
  rig.run(4100);
  EXPECT_EQ(rig.voice(0).envelope_state, kDspEnvRelease);
  EXPECT_EQ(rig.voice(0).envelope_level, 0);
}

TEST(DspKeyOn, EndWithoutLoopSilencesAndKeepsDecodingFromTheLoop) {
  DspRig rig;
  setup_source(rig);
  rig.put_block(0x1000, 0xC1, {0x77, 0x77});  // END
  rig.put_block(0x2000, 0xC0, {0x11});
  rig.write(0x7C, 0x00);
  rig.write(0x4C, 0x01);
  rig.run(2);
  DspVoice& v = rig.voice(0);
  v.pitch = 1;
  v.pitch_counter = 0xFFFF;
  rig.run(1);  // decodes $1000
  EXPECT_EQ(rig.read(0x7C) & 1, 0);
  EXPECT_EQ(v.envelope_level, 0x7F0);
  v.pitch_counter = 0xFFFF;
  rig.run(1);  // END seen: jump to $2000 and decode it
  EXPECT_EQ(rig.read(0x7C) & 1, 1);
  EXPECT_EQ(v.envelope_state, kDspEnvRelease);
  EXPECT_EQ(v.envelope_level, 0);
  EXPECT_EQ(v.brr_address, 0x2009);
  EXPECT_EQ(v.decode[3], 2048);
}

TEST(DspKeyOn, EndWithLoopKeepsPlayingAndEndxClearsOnlyOnWrite) {
  DspRig rig;
  setup_source(rig);
  rig.put_block(0x1000, 0xC3, {0x77});  // END | LOOP
  rig.put_block(0x2000, 0xC0, {0x11});
  rig.write(0x7C, 0x00);
  rig.write(0x4C, 0x01);
  rig.run(2);
  DspVoice& v = rig.voice(0);
  v.pitch = 1;
  v.pitch_counter = 0xFFFF;
  rig.run(1);
  v.pitch_counter = 0xFFFF;
  rig.run(1);
  EXPECT_EQ(rig.read(0x7C), 0x01);
  EXPECT_NE(v.envelope_state, kDspEnvRelease);
  EXPECT_EQ(v.envelope_level, 0x7F0);
  EXPECT_EQ(v.brr_address, 0x2009);

  rig.write(0x4C, 0x01);  // a new key-on leaves ENDX alone
  rig.run(2);
  EXPECT_TRUE(keyed_on(rig));
  EXPECT_EQ(rig.read(0x7C), 0x01);
  rig.write(0x7C, 0xA5);  // any write clears it
  EXPECT_EQ(rig.read(0x7C), 0x00);
}

// ---------------------------------------------------------------------------------------------
// Envelopes

namespace {

// Keys voice 0 on and returns the sample index (from the key-on sample, 0) of every level.
std::vector<std::pair<int, int>> envelope_trace(DspRig& rig, int samples) {
  rig.write(0x4C, 0x01);
  while (!keyed_on(rig)) rig.run(1);
  rig.write(0x4C, 0x00);
  std::vector<std::pair<int, int>> trace;  // (state, level) from the key-on sample on
  trace.push_back({rig.voice(0).envelope_state, rig.voice(0).envelope_level});
  for (int i = 1; i < samples; i++) {
    rig.run(1);
    trace.push_back({rig.voice(0).envelope_state, rig.voice(0).envelope_level});
  }
  return trace;
}

}  // namespace

TEST(DspEnvelope, AdsrPhases) {
  DspRig rig;
  setup_source(rig);
  rig.write(0x05, 0x80 | 7 << 4 | 14);  // ADSR: decay rate 7 (period 2), attack 14 (period 3)
  rig.write(0x06, 3 << 5 | 0);          // sustain level 3 (1024), sustain rate 0 (hold)
  const auto trace = envelope_trace(rig, 800);

  // Attack: +32 every third sample; the envelope counter runs from the key-on sample on.
  for (int j = 0; j < 188; j++) {
    ASSERT_EQ(trace[j].first, kDspEnvAttack) << j;
    ASSERT_EQ(trace[j].second, 32 * ((j + 1) / 3)) << j;
  }
  EXPECT_EQ(trace[188], std::make_pair(int(kDspEnvDecay), 0x7E0));
  // Decay: exponential every second sample, until the level drops under the sustain level.
  EXPECT_EQ(trace[189].second, 0x7E0);
  EXPECT_EQ(trace[190].second, 0x7D8);
  int sustain_at = -1;
  for (int j = 189; j < 800 && sustain_at < 0; j++) {
    if (trace[j].first == kDspEnvSustain) sustain_at = j;
    else ASSERT_GE(trace[j].second, 1024) << j;
  }
  ASSERT_GT(sustain_at, 0);
  EXPECT_LT(trace[sustain_at].second, 1024);
  EXPECT_EQ(trace.back(), trace[sustain_at]);  // sustain rate 0 holds the level
}

TEST(DspEnvelope, FastestAttackReachesDecayInTwoSamples) {
  DspRig rig;
  setup_source(rig);
  rig.write(0x05, 0x80 | 7 << 4 | 15);
  rig.write(0x06, 7 << 5 | 31);  // sustain level 7 (2048) so decay ends at its first step
  const auto trace = envelope_trace(rig, 6);
  EXPECT_EQ(trace[0], std::make_pair(int(kDspEnvAttack), 1024));
  EXPECT_EQ(trace[1], std::make_pair(int(kDspEnvDecay), 0x7FF));
  EXPECT_EQ(trace[3], std::make_pair(int(kDspEnvSustain), 0x7F7));
  EXPECT_EQ(trace[4].second, 0x7F7 - 1 - ((0x7F7 - 1) >> 8));  // sustain rate 31: every sample
}

TEST(DspEnvelope, GainModes) {
  struct GainCase {
    const char* name;
    uint8_t start;  // direct GAIN value: level start * 16
    uint8_t gain;
    int samples;
    int expected;
  };
  const GainCase cases[] = {
      {"linear decrease", 0x40, 0x9F, 1, 0x3E0},
      {"linear decrease stops at 0", 0x40, 0x9F, 40, 0},
      {"exponential decrease", 0x7F, 0xBF, 1, 0x7E8},
      {"linear increase clamps at $7FF", 0x7F, 0xDF, 1, 0x7FF},
      {"bent increase below $600", 0x5F, 0xFF, 1, 0x610},
      {"bent increase from $600", 0x5F, 0xFF, 2, 0x618},
      {"rate 0 never changes", 0x5F, 0xE0, 50, 0x5F0},
      {"period 3", 0x10, 0xDD, 3, 0x120},
      {"direct", 0x7F, 0x23, 1, 0x230},
  };
  for (const GainCase& c : cases) {
    SCOPED_TRACE(c.name);
    DspRig rig;
    setup_source(rig);
    rig.write(0x07, c.start);
    rig.write(0x4C, 0x01);
    rig.run(2);
    rig.write(0x4C, 0x00);
    ASSERT_EQ(rig.voice(0).envelope_level, c.start * 16);
    rig.voice(0).envelope_counter = 0;
    rig.write(0x07, c.gain);
    rig.run(c.samples);
    EXPECT_EQ(rig.voice(0).envelope_level, c.expected);
    EXPECT_EQ(rig.read(0x08), c.expected >> 4);  // ENVX
  }
}

// ---------------------------------------------------------------------------------------------
// Noise

TEST(DspNoise, LfsrStepsAtTheNoiseRate) {
  DspRig rig;
  rig.write(0x6C, 0x20 | 31);  // period 1
  rig.run(1);
  EXPECT_EQ(rig.dsp->noise_value, 0x2000);
  rig.run(12);
  EXPECT_EQ(rig.dsp->noise_value, 2);
  rig.run(1);  // bit 0 ^ bit 1 = 1 enters at bit 14, which is the sign
  EXPECT_EQ(rig.dsp->noise_value, -16383);
  rig.run(1);
  EXPECT_EQ(rig.dsp->noise_value, -8192);
  rig.run(1);
  EXPECT_EQ(rig.dsp->noise_value, 0x3000);

  DspRig slow;
  slow.write(0x6C, 0x20 | 29);  // period 3
  slow.run(2);
  EXPECT_EQ(slow.dsp->noise_value, -16384);
  slow.run(1);
  EXPECT_EQ(slow.dsp->noise_value, 0x2000);
  slow.write(0x6C, 0x20);  // rate 0: frozen
  slow.run(20);
  EXPECT_EQ(slow.dsp->noise_value, 0x2000);
}

TEST(DspNoise, NoiseVoiceUsesTheNoiseValue) {
  DspRig rig;
  setup_source(rig);
  rig.write(0x6C, 0x20 | 31);
  rig.write(0x3D, 0x01);
  rig.write(0x4C, 0x01);
  rig.run(2);
  for (int i = 0; i < 20; i++) {
    const int noise = rig.dsp->noise_value;  // the input of the next sample
    rig.run(1);
    ASSERT_EQ(rig.voice(0).last_output, (0x7F0 * noise) >> 11) << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Pitch

TEST(DspPitch, SineKeyedOnPlaysAtItsPitch) {
  struct PitchCase {
    uint16_t pitch;
    double hz;  // 32,040 samples/s * pitch / $1000 / 32-sample period
  };
  const PitchCase cases[] = {{0x0400, 250.3125}, {0x1000, 1001.25}, {0x2000, 2002.5}};
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(c.pitch);
    DspRig rig;
    rig.open_output();
    rig.put_directory(0x02, 0, 0x1000, 0x1000);
    rig.put_sine(0x1000, 32);
    rig.setup_voice(0, 0, c.pitch);
    rig.write(0x4C, 0x01);

    rig.run(534);  // one frame: 17,088 SPC700 cycles at one sample per 32
    ASSERT_EQ(dsp_available(rig.dsp), 534u);
    rig.drain();

    const int frames = 10;
    rig.run(534 * frames);
    const std::vector<DspFrame> out = rig.drain();
    ASSERT_EQ(out.size(), 534u * frames);
    int rising = 0;
    int16_t peak = 0;
    for (size_t i = 1; i < out.size(); i++) {
      if (out[i - 1].left < 0 && out[i].left >= 0) rising++;
      peak = std::max(peak, out[i].left);
      ASSERT_EQ(out[i].left, out[i].right);
    }
    const double expected = c.hz * out.size() / 32040.0;
    EXPECT_NEAR(rising, expected, 1.0);
    EXPECT_GT(peak, 10000);  // 7 * 2048 through a full GAIN and full volumes
  }
}
