// The sound unit against the master clock, frame by frame, in a program that keeps a tone playing
// while the CPU waits in WAI and its interrupt handlers move data by DMA (tests/roms/
// apu_tone_dma.s). The console's APU runs 17,088 SPC700 cycles in a frame of 357,368 master
// clocks, and the S-DSP makes a sample every 32 of them: 534 a frame, from the first frame after
// power-on on, whether or not the CPU talks to the APU in that frame.
//
// The expected counts are exact. The frame driver ends every frame at the start of line 225; this
// program is in WAI there, so its frames last exactly 357,368 master clocks, apart from the first,
// which runs from power-on to line 225 and so is shorter. A frame never gives the APU less than
// 17,088 cycles, and the first sample falls on the APU's cycle 0: after N frames the APU stands at
// N x 17,088 cycles and the S-DSP has made N x 534 samples, 534 in every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "host/audio_lock.h"
#include "rom_machine.h"
#include "runtime/savestate.h"
#include "snes/apu.h"
#include "snes/dsp.h"

namespace {

struct FrameSound {
  uint32_t samples;  // made in the frame
  int peak;          // the largest left sample's magnitude
};

// One frame, the ring drained before it as an audio device drains it.
FrameSound run_frame(RomMachine& m) {
  Dsp* dsp = m.snes->apu->dsp;
  RtlApuLock();
  dsp_advance(dsp, dsp_available(dsp));
  const uint32_t before = dsp_output_ring_write(dsp);
  RtlApuUnlock();
  m.run(1);
  RtlApuLock();
  FrameSound f{dsp_output_ring_write(dsp) - before, 0};
  for (uint32_t i = 0; i < dsp_available(dsp); i++) {
    int16_t left, right;
    dsp_peek(dsp, i, &left, &right);
    f.peak = std::max(f.peak, std::abs(int(left)));
  }
  RtlApuUnlock();
  return f;
}

constexpr uint16_t kNmiCount = 0x0010;
constexpr uint16_t kIrqCount = 0x0012;

}  // namespace

TEST(ApuPace, EveryFrameFromPowerOnMakes534SamplesBesideWaiDmaAndInterrupts) {
  RomMachine m("apu_tone_dma.sfc");
  ASSERT_NE(m.snes, nullptr);
  constexpr int kFrames = 600;
  std::vector<FrameSound> frames;
  for (int i = 0; i < kFrames; i++) frames.push_back(run_frame(m));

  ASSERT_EQ(RomMachine::wram16(0x0014), 0x5146) << "the program did not start";
  // Both interrupts are on from the end of the upload, after the start-up's WRAM clearing loop
  // (some 2.3 frames) and the transfer.
  EXPECT_GE(RomMachine::wram16(kNmiCount), kFrames - 4) << "an NMI with its DMA every frame";
  EXPECT_GE(RomMachine::wram16(kIrqCount), kFrames - 4) << "a V-IRQ with its DMA every frame";
  uint64_t total = 0;
  int off_pace = 0;
  for (int i = 0; i < kFrames; i++) {
    total += frames[i].samples;
    if (frames[i].samples != 534 && off_pace++ < 8)
      ADD_FAILURE() << "frame " << i << " made " << frames[i].samples << " samples";
  }
  EXPECT_EQ(total, uint64_t(kFrames) * 534u);
  EXPECT_EQ(m.snes->apu->apu_cycles, uint64_t(kFrames) * 17088u);

  // The voice has only its GAIN written: it sounds from the upload on, at the GAIN's level.
  int quiet_frames = 0;
  for (int i = 4; i < kFrames; i++) quiet_frames += frames[i].peak < 4000;
  EXPECT_EQ(quiet_frames, 0) << "frames without the tone";
}

// A state of this version carries the APU's port timeline; an older one does not, and its load
// drops the timeline. Either way the frames after the load keep the pace without waiting for the
// program to write a port (this one never writes one that the SPC700 reads).
TEST(ApuPace, AfterAStateLoadTheFramesKeepThePace) {
  struct Case {
    const char* name;
    uint32_t version;
    uint8_t mapped_after_load;
  };
  const Case cases[] = {
      {"a state of this version", kSnapshotVersion, 1},
      {"a version 12 state", 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RomMachine m("apu_tone_dma.sfc");
    ASSERT_NE(m.snes, nullptr);
    for (int i = 0; i < 30; i++) run_frame(m);
    std::vector<uint8_t> state(RtlSaveSnapshotToMemoryAtVersion(nullptr, 0, c.version));
    ASSERT_GT(state.size(), 0u);
    ASSERT_EQ(RtlSaveSnapshotToMemoryAtVersion(state.data(), state.size(), c.version), state.size());
    for (int i = 0; i < 10; i++) run_frame(m);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), state.size())) << RtlStateLoadError();
    ASSERT_EQ(m.snes->apu->mapping_valid, c.mapped_after_load);
    for (int i = 0; i < 60; i++) {
      const FrameSound f = run_frame(m);
      EXPECT_EQ(f.samples, 534u) << "frame " << i << " after the load";
      if (i >= 2) { EXPECT_GT(f.peak, 4000) << "frame " << i << " after the load"; }
    }
  }
}
