// The audio unit and the S-DSP together: a BRR sine keyed on through the S-DSP registers while
// the SPC700 runs its boot ROM gives 534 stereo frames per 17,088 SPC700 cycles, at the pitch
// the voice asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "snes/apu.h"
#include "snes/dsp.h"

namespace {

// A looping one-period sine of 32 samples (two BRR blocks, filter 0, shift 12) at addr.
void put_sine(uint8_t* aram, uint16_t addr) {
  for (int b = 0; b < 2; b++) {
    uint8_t* block = aram + addr + 9 * b;
    block[0] = static_cast<uint8_t>(0xC0 | (b == 1 ? 3 : 0));  // end + loop on the last block
    for (int i = 0; i < 16; i++) {
      const int n = static_cast<int>(std::lround(7.0 * std::sin(2.0 * M_PI * (b * 16 + i) / 32))) & 15;
      block[1 + i / 2] |= static_cast<uint8_t>(i % 2 ? n : n << 4);
    }
  }
}

}  // namespace

TEST(ApuDsp, KeyedSineGives534FramesPerFrameOfCyclesAtItsPitch) {
  Apu* apu = apu_init();
  ASSERT_NE(apu, nullptr);
  apu_reset(apu);
  apu_cycle(apu);  // the first sample, under the reset's soft reset
  put_sine(apu->ram, 0x1000);
  apu->ram[0x0200] = 0x00;  // directory entry 0: start and loop at $1000
  apu->ram[0x0201] = 0x10;
  apu->ram[0x0202] = 0x00;
  apu->ram[0x0203] = 0x10;
  Dsp* dsp = apu->dsp;
  dsp_write(dsp, 0x6C, 0x20);  // echo writes off, unmuted, out of soft reset
  dsp_write(dsp, 0x5D, 0x02);
  dsp_write(dsp, 0x0C, 127);
  dsp_write(dsp, 0x1C, 127);
  dsp_write(dsp, 0x00, 127);
  dsp_write(dsp, 0x01, 127);
  dsp_write(dsp, 0x02, 0x00);  // pitch $1000: one sample per output sample
  dsp_write(dsp, 0x03, 0x10);
  dsp_write(dsp, 0x04, 0x00);
  dsp_write(dsp, 0x05, 0x00);  // GAIN
  dsp_write(dsp, 0x07, 0x7F);  // direct GAIN, full level
  dsp_write(dsp, 0x4C, 0x01);  // key on voice 0

  int16_t block[2 * 600];
  for (int i = 0; i < 17088; i++) apu_cycle(apu);  // let the key-on settle
  dsp_getSamples(dsp, block, 600);

  const int frames = 10;
  std::vector<int16_t> left;
  for (int f = 0; f < frames; f++) {
    for (int i = 0; i < 17088; i++) apu_cycle(apu);
    ASSERT_EQ(dsp_available(dsp), 534u) << "frame " << f;
    ASSERT_EQ(dsp_getSamples(dsp, block, 600), 534u);
    for (int i = 0; i < 534; i++) left.push_back(block[2 * i]);
  }
  int rising = 0;
  for (size_t i = 1; i < left.size(); i++) rising += left[i - 1] < 0 && left[i] >= 0;
  // 32,040 samples/s through a 32-sample period is 1,001.25 Hz.
  EXPECT_NEAR(rising, 1001.25 * left.size() / 32040.0, 1.0);
  apu_free(apu);
}
