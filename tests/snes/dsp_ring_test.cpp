// The S-DSP's output ring and its save-state block.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dsp_test_rig.h"
#include "support/saveload_stream.h"

// Rigs run the busy eight-voice setup to fill the output ring, then check the consumer calls, the
// producer's cursor and whole-ring images. The ring keeps a read and a write counter that are not
// reduced to the ring's size; their difference is the number of frames waiting. The save-state
// tests then pass the S-DSP through byte streams, checking its size and layout, that a reloaded
// machine plays on alike, and that damaged fields are brought back into range.
TEST(DspRing, KeepsTheOldest8192AndDropsThe8193rd) {
  // One S-DSP is drained as it goes, a twin never is: the twin must hold exactly the first
  // 8,192 frames of the same signal.
  DspRig drained, full;
  drained.setup_busy();
  full.setup_busy();
  std::vector<DspFrame> heard;
  for (uint32_t i = 0; i < kDspRingFrames + 1; i++) {
    drained.run(1);
    full.run(1);
    for (const DspFrame& f : drained.drain()) heard.push_back(f);
  }
  ASSERT_EQ(heard.size(), kDspRingFrames + 1);
  EXPECT_EQ(dsp_available(full.dsp), kDspRingFrames);
  EXPECT_EQ(dsp_output_ring_write(full.dsp) - dsp_output_ring_read(full.dsp), kDspRingFrames);
  // The last frame heard is the one the full twin had no room for, so it goes before the
  // comparison.
  heard.pop_back();
  EXPECT_EQ(full.drain(), heard);
  full.run(1);  // room again
  EXPECT_EQ(dsp_available(full.dsp), 1u);
}

TEST(DspRing, ConsumerCalls) {
  DspRig rig;
  rig.setup_busy();
  // Setup has already made and drained a sample, so positions are measured from this base and not
  // from 0.
  const uint32_t base = dsp_output_ring_read(rig.dsp);
  rig.run(3000);
  ASSERT_EQ(dsp_available(rig.dsp), 3000u);

  int16_t l0, r0, l1, r1;
  // Peek counts from the read counter without moving it: frame 100 now must be frame 0 after an
  // advance of 100.
  dsp_peek(rig.dsp, 100, &l0, &r0);
  dsp_advance(rig.dsp, 100);
  dsp_peek(rig.dsp, 0, &l1, &r1);
  EXPECT_EQ(l0, l1);
  EXPECT_EQ(r0, r1);
  EXPECT_EQ(dsp_available(rig.dsp), 2900u);

  int16_t out[2 * 10] = {};
  EXPECT_EQ(dsp_getSamples(rig.dsp, out, 10), 10u);
  EXPECT_EQ(out[0], l1);
  EXPECT_EQ(dsp_getSamples(rig.dsp, out, 0), 0u);

  // Trim takes the number of frames to keep and returns how many it dropped: 2900 - 10 read leaves
  // 2890, so 754 go.
  EXPECT_EQ(dsp_trimSamples(rig.dsp, 2136), 2890u - 2136u);
  EXPECT_EQ(dsp_available(rig.dsp), 2136u);
  EXPECT_EQ(dsp_trimSamples(rig.dsp, 5000), 0u);

  dsp_advance(rig.dsp, 100000);  // only what is there
  EXPECT_EQ(dsp_available(rig.dsp), 0u);
  EXPECT_EQ(dsp_output_ring_read(rig.dsp), base + 3000u);
}

// Dropping 3000 - 2136 = 864 frames from the old end moves the newest from index 2999 to 2135.
TEST(DspRing, TrimKeepsTheNewest) {
  DspRig rig;
  rig.setup_busy();
  rig.run(3000);
  int16_t newest_l, newest_r;
  dsp_peek(rig.dsp, 2999, &newest_l, &newest_r);
  EXPECT_EQ(dsp_trimSamples(rig.dsp, 2136), 864u);
  int16_t l, r;
  dsp_peek(rig.dsp, 2135, &l, &r);
  EXPECT_EQ(l, newest_l);
  EXPECT_EQ(r, newest_r);
}

TEST(DspRing, ProducerCursor) {
  DspRig rig;
  rig.setup_busy();
  const uint32_t base = dsp_output_ring_read(rig.dsp);
  rig.run(1000);
  dsp_advance(rig.dsp, 600);
  dsp_output_ring_set_write(rig.dsp, base + 800);  // take back what came after 800
  EXPECT_EQ(dsp_available(rig.dsp), 200u);
  dsp_output_ring_set_write(rig.dsp, base + 500);  // behind the consumer: empty, never negative
  EXPECT_EQ(dsp_output_ring_write(rig.dsp), base + 600u);
  EXPECT_EQ(dsp_available(rig.dsp), 0u);

  // Null arguments are accepted: the counter reads as 0, and the last check shows that restoring
  // from a null image left the ring's counter alone.
  EXPECT_EQ(dsp_output_ring_write(nullptr), 0u);
  dsp_output_ring_set_write(nullptr, 5);
  dsp_output_ring_save(nullptr, nullptr);
  dsp_output_ring_restore(rig.dsp, nullptr);
  EXPECT_EQ(dsp_output_ring_write(rig.dsp), base + 600u);
}

TEST(DspRing, SaveAndRestoreTheRingImage) {
  DspRig rig;
  rig.setup_busy();
  rig.run(700);
  auto image = std::make_unique<DspOutputRing>();
  dsp_output_ring_save(rig.dsp, image.get());
  EXPECT_EQ(image->write - image->read, 700u);
  const std::vector<DspFrame> first = rig.drain();
  rig.run(50);
  // The image brings back the counters as well as the frames, so the 700 already drained can be
  // read again and the 50 made since are gone.
  dsp_output_ring_restore(rig.dsp, image.get());
  EXPECT_EQ(rig.drain(), first);
}

// ---------------------------------------------------------------------------------------------
// Save state

TEST(DspSaveState, BlockSize) {
  // The ring's frames start at 884 and take 8192 * 4 = 32768 bytes, which puts the counters at
  // 33652; they take 8 bytes and 4 more follow.
  DspRig rig;
  CountingStream counter;
  dsp_saveload(rig.dsp, &counter.info);
  EXPECT_EQ(counter.total, 33664u);
}

TEST(DspSaveState, FieldOffsets) {
  DspRig rig;
  rig.write(0x12, 0x34);  // voice 1 pitch low
  rig.write(0x13, 0x12);
  rig.write(0x7D, 0x03);
  rig.write(0x6D, 0x9A);
  rig.write(0x5F, 0x81);  // C5
  // Every byte of the write counter differs, so a wrong byte order or swapped counters would show
  // in the block.
  rig.dsp->ring.write = 0x11223344;
  rig.dsp->ring.read = 0x11223300;
  rig.dsp->ring.frames[1][1] = -2;
  WriteStream out;
  dsp_saveload(rig.dsp, &out.info);
  const std::vector<uint8_t>& b = out.bytes;
  ASSERT_EQ(b.size(), 33664u);
  struct OffsetCase {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  // Values are little-endian. Voices follow the 128 register bytes at 86 bytes each, so voice 1
  // starts at 214; EDL 3 gives an echo length of 3 * 512 = 1536, or $0600.
  const OffsetCase cases[] = {
      {"register $12", 0x12, {0x34}},
      {"ENDX after reset", 0x7C, {0xFF}},
      {"voice 1 pitch", 128 + 86, {0x34, 0x12}},
      {"mute, soft reset", 819, {1, 1}},
      {"noise value", 824, {0x00, 0xC0}},
      {"echo buffer address", 834, {0x00, 0x9A}},
      {"echo length", 836, {0x00, 0x06}},
      {"echo frames remaining", 838, {0x01, 0x00}},
      {"C5", 843 + 5, {0x81}},
      {"ring frame 1 right", 884 + 4 + 2, {0xFE, 0xFF}},
      {"ring counters", 33652, {0x44, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11}},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + c.offset, b.begin() + c.offset + c.bytes.size()),
              c.bytes);
  }
}

TEST(DspSaveState, SaveLoadSaveIsIdenticalAndPlaysOnTheSame) {
  DspRig a;
  a.setup_busy();
  a.run(5000);
  dsp_advance(a.dsp, 1234);
  WriteStream first;
  dsp_saveload(a.dsp, &first.info);

  DspRig b;
  b.run(2);  // silent since its reset: every voice at rest, until the load wakes them
  // The S-DSP was given a pointer to this vector's data, so the copy must keep the storage in
  // place; both vectors are 64 KiB.
  b.aram = a.aram;  // ARAM belongs to the audio unit's own block
  ReadStream in(first.bytes);
  dsp_saveload(b.dsp, &in.info);
  EXPECT_FALSE(in.failed);
  EXPECT_TRUE(in.at_end());
  WriteStream second;
  dsp_saveload(b.dsp, &second.info);
  EXPECT_EQ(first.bytes, second.bytes);

  // The 3766 frames still waiting plus 3000 new ones make 6766, under the ring's 8192, so no frame
  // is dropped and the drains compare old and new output alike.
  a.run(3000);
  b.run(3000);
  EXPECT_EQ(a.drain(), b.drain());
  EXPECT_EQ(a.aram, b.aram);
}

TEST(DspSaveState, OutOfRangeFieldsAreContained) {
  DspRig rig;
  rig.setup_busy();
  WriteStream out;
  dsp_saveload(rig.dsp, &out.info);
  std::vector<uint8_t> bytes = out.bytes;
  bytes[842] = 0xF3;             // FIR history index
  bytes[128 + 71] = 0xFF;        // voice 0 GAIN mode
  bytes[128 + 76] = 0xFF;        // voice 0 envelope level
  bytes[128 + 77] = 0xFF;
  // Taken as it stands, write minus read would wrap to a huge unsigned count.
  bytes[33656] = 5;              // ring read counter ahead of the write counter
  ReadStream in(bytes);
  dsp_saveload(rig.dsp, &in.info);
  EXPECT_LT(rig.dsp->fir_index, 8);
  EXPECT_LE(rig.voice(0).envelope_level, 0x7FF);
  rig.run(100);
  // Exactly the 100 new frames are waiting, so the load must have left the ring empty.
  EXPECT_EQ(dsp_available(rig.dsp), 100u);
}
