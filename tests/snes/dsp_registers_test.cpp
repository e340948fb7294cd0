// The S-DSP's decoded voice fields against the registers they come from: as a reset leaves them,
// as a load leaves them when the block it reads has them out of step with its registers, and a
// voice whose program never wrote ADSR1, which plays by its GAIN as the register table says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "dsp_test_rig.h"
#include "support/saveload_stream.h"

namespace {

std::vector<uint8_t> save_block(Dsp* dsp) {
  WriteStream out;
  dsp_saveload(dsp, &out.info);
  return out.bytes;
}

void load_block(Dsp* dsp, const std::vector<uint8_t>& block) {
  ReadStream in(block);
  dsp_saveload(dsp, &in.info);
  ASSERT_FALSE(in.failed);
}

// The first offset at which two blocks differ, or -1.
long first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

constexpr size_t kVoiceBase = 128;
constexpr size_t kVoiceSize = 86;

}  // namespace

// Writing every register again with the byte it holds must change nothing: the fields a reset
// leaves are what its registers say. ENDX is left out (a write clears it).
TEST(DspRegisters, AfterResetEveryDecodedFieldSaysWhatItsRegisterSays) {
  DspRig rig;
  const std::vector<uint8_t> reset = save_block(rig.dsp);
  for (uint8_t address = 0; address < 0x80; address++)
    if (address != 0x7C) rig.write(address, rig.read(address));
  EXPECT_EQ(first_difference(save_block(rig.dsp), reset), -1) << "offset in the S-DSP block";

  for (int v = 0; v < 8; v++) {
    SCOPED_TRACE(v);
    const DspVoice& voice = rig.voice(v);
    EXPECT_EQ(voice.gain_active, 1) << "ADSR1 $00: GAIN mode";
    EXPECT_EQ(voice.direct_gain, 1) << "GAIN $00: direct";
    EXPECT_EQ(voice.direct_gain_value, 0);
    EXPECT_EQ(voice.attack_period, 2048);
    EXPECT_EQ(voice.decay_period, 64);
    EXPECT_EQ(voice.sustain_level, 256);
  }
  EXPECT_EQ(rig.read(0x6C), 0xE0) << "FLG reads back the soft reset, mute and echo-off in force";
  EXPECT_EQ(rig.read(0x7C), 0xFF);
}

// A block whose voice fields disagree with its registers (as one saved by a build whose reset
// zeroed them) is loaded with the fields its registers give; the loaded S-DSP then saves the same
// block as the machine whose registers were written.
TEST(DspRegisters, ALoadTakesTheDecodedFieldsFromTheRegisters) {
  // GAIN says either a direct value (bit 7 clear) or a mode and its rate (bit 7 set); the other
  // reading is whatever an earlier write left, which only the block knows.
  enum Gain { kAnyGain, kDirectGain, kGainMode };
  struct Field {
    const char* name;
    size_t offset;  // in the voice's 86 bytes
    size_t size;
    Gain decoded_under;
  };
  const Field kFields[] = {
      {"pitch", 0, 2, kAnyGain},
      {"pitch modulation on", 4, 1, kAnyGain},
      {"source number", 44, 1, kAnyGain},
      {"noise on", 54, 1, kAnyGain},
      {"attack period", 56, 2, kAnyGain},
      {"decay period", 58, 2, kAnyGain},
      {"sustain period", 60, 2, kAnyGain},
      {"GAIN period", 62, 2, kGainMode},
      {"sustain level", 68, 2, kAnyGain},
      {"GAIN mode active", 70, 1, kAnyGain},
      {"GAIN mode", 71, 1, kGainMode},
      {"direct GAIN", 72, 1, kAnyGain},
      {"direct GAIN value", 74, 2, kDirectGain},
      {"key-off", 79, 1, kAnyGain},
      {"volumes", 82, 2, kAnyGain},
      {"echo on", 84, 1, kAnyGain},
  };
  DspRig played;
  played.setup_busy();
  played.write(0x27, 0x9F);  // voice 2: a GAIN mode, then a direct GAIN over it
  played.write(0x27, 0x55);
  played.write(0x5C, 0x40);  // voice 6 keyed off
  played.run(300);
  const std::vector<uint8_t> good = save_block(played.dsp);

  for (const Field& f : kFields) {
    for (int v : {0, 2, 3, 6, 7}) {
      const bool gain_mode = played.read(static_cast<uint8_t>(v * 16 + 7)) & 0x80;
      if ((f.decoded_under == kGainMode && !gain_mode) ||
          (f.decoded_under == kDirectGain && gain_mode))
        continue;
      SCOPED_TRACE(testing::Message() << f.name << ", voice " << v);
      std::vector<uint8_t> stale = good;
      for (size_t i = 0; i < f.size; i++) stale[kVoiceBase + kVoiceSize * v + f.offset + i] ^= 0x5A;
      DspRig loaded;
      load_block(loaded.dsp, stale);
      EXPECT_EQ(first_difference(save_block(loaded.dsp), good), -1) << "offset in the S-DSP block";
    }
  }
}

// The register table has ADSR1 bit 7 clear as GAIN mode, so a program that sets up a voice with
// its GAIN alone, leaving ADSR1 at the reset's 0, hears it at the GAIN's level.
TEST(DspRegisters, AVoiceWhoseAdsr1WasNeverWrittenPlaysAtItsGain) {
  for (bool through_a_load : {false, true}) {
    SCOPED_TRACE(through_a_load ? "set up after a load of the reset state" : "set up after reset");
    DspRig rig;
    if (through_a_load) load_block(rig.dsp, save_block(rig.dsp));
    rig.open_output();
    rig.put_directory(0x02, 0, 0x1000, 0x1000);
    rig.put_sine(0x1000, 64);
    rig.write(0x00, 127);
    rig.write(0x01, 127);
    rig.write(0x02, 0x00);
    rig.write(0x03, 0x10);  // pitch $1000: one sample a sample
    rig.write(0x04, 0);
    rig.write(0x07, 0x7F);  // direct GAIN: level $7F0
    rig.write(0x4C, 0x01);
    rig.run(200);
    EXPECT_EQ(rig.voice(0).envelope_level, 0x7F0);
    int peak = 0;
    for (const DspFrame& f : rig.drain()) peak = std::max(peak, std::abs(int(f.left)));
    EXPECT_GT(peak, 8000) << "a loud tone, not silence";
  }
}
