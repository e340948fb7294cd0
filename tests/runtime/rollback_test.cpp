// Rollback snapshots and run-ahead on the busy test program with a voice of the S-DSP playing,
// so every frame changes WRAM, VRAM, ARAM and the sound: the snapshot's layout, what a rollback
// load keeps, 300 frames run twice from one snapshot, and run-ahead of 1 to 4 frames against the
// same run without it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/audio_lock.h"
#include "rom_machine.h"
#include "runtime/snes_runahead.h"
#include "save_fixture.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/ppu.h"
#include "support/saveload_stream.h"

namespace {

uint32_t u32_of(const std::vector<uint8_t>& b, size_t offset) {
  uint32_t v;
  memcpy(&v, b.data() + offset, 4);
  return v;
}

// Voice 0 loops a one-block BRR square wave from $1100 (directory at $1000), so the S-DSP output
// is never silent. The SPC700's own program (the echo loop at $0200) does not touch the S-DSP.
void start_tone(Snes* snes) {
  RtlApuLock();
  uint8_t* aram = snes->apu->ram;
  Dsp* dsp = snes->apu->dsp;
  aram[0x1000] = 0x00;
  aram[0x1001] = 0x11;
  aram[0x1002] = 0x00;
  aram[0x1003] = 0x11;
  aram[0x1100] = 0xB3;  // range 11, filter 0, loop, end
  for (int i = 1; i <= 8; ++i) aram[0x1100 + i] = i <= 4 ? 0x77 : 0x99;
  const uint8_t regs[][2] = {{0x6C, 0x20}, {0x5D, 0x10}, {0x0C, 0x7F}, {0x1C, 0x7F},
                             {0x00, 0x40}, {0x01, 0x30}, {0x02, 0x00}, {0x03, 0x08},
                             {0x04, 0x00}, {0x05, 0x8F}, {0x06, 0xE0}, {0x5C, 0x00},
                             {0x4C, 0x01}};
  for (const auto& r : regs) dsp_write(dsp, r[0], r[1]);
  RtlApuUnlock();
}

uint32_t input_for(int frame) {
  // A pad script: buttons in bits 4-11 change every few frames, both pads.
  const uint32_t pad = static_cast<uint32_t>((frame * 0x35) >> 2) & 0xFF0;
  return pad | (pad ^ 0x550) << 12;
}

struct Digest {
  uint32_t wram, vram, aram, audio;
  bool operator==(const Digest& o) const {
    return wram == o.wram && vram == o.vram && aram == o.aram && audio == o.audio;
  }
};

struct ToneMachine : RomMachine {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(256 * 224);
  uint32_t ring_seen = 0;

  ToneMachine() : RomMachine("busy_lorom.sfc") {
    run(20);
    start_tone(snes);
    run(5);
    drain();
  }
  uint32_t draw() {
    PpuBeginDrawing(snes->ppu, pixels.data(), 256 * 4, 0);
    info.draw_ppu_frame();
    return crc32_compute(pixels.data(), pixels.size() * 4);
  }
  // The samples that reached the ring since the last call, taken as an audio device would.
  uint32_t drain() {
    RtlApuLock();
    Dsp* dsp = snes->apu->dsp;
    uint32_t crc = 0xFFFFFFFFu;
    const uint32_t n = dsp_available(dsp);
    for (uint32_t i = 0; i < n; ++i) {
      int16_t lr[2];
      dsp_peek(dsp, i, &lr[0], &lr[1]);
      crc = crc32_update(crc, lr, sizeof(lr));
    }
    dsp_advance(dsp, n);
    RtlApuUnlock();
    return crc ^ 0xFFFFFFFFu;
  }
  Digest digest() {
    Digest d;
    d.wram = crc32_compute(g_ram, sizeof(g_ram));
    d.vram = crc32_compute(snes->ppu->vram, sizeof(snes->ppu->vram));
    d.aram = crc32_compute(snes->apu->ram, sizeof(snes->apu->ram));
    d.audio = drain();
    return d;
  }
};

std::vector<uint8_t> rollback_snapshot() {
  std::vector<uint8_t> blob(RtlRollbackSnapshotBound());
  blob.resize(RtlRollbackSaveToMemory(blob.data(), blob.size()));
  return blob;
}

}  // namespace

TEST(Rollback, SnapshotIsTheSaveStateWithTheResidueBehind) {
  ToneMachine m;
  const std::vector<uint8_t> plain = snapshot_bytes();
  const std::vector<uint8_t> blob = rollback_snapshot();
  ASSERT_EQ(blob.size(), plain.size() + kRollbackTrailerSize);
  EXPECT_EQ(memcmp(blob.data(), plain.data(), plain.size()), 0);
  const uint8_t magic[8] = {'R', 'B', 'R', 'S', 7, 0, 0, 0};
  EXPECT_EQ(memcmp(blob.data() + blob.size() - kRollbackResidueSize, magic, 8), 0);

  const uint32_t before = machine_digest();
  EXPECT_FALSE(RtlRollbackLoadFromMemory(blob.data(), kRollbackTrailerSize));
  std::vector<uint8_t> bad = blob;
  bad[bad.size() - kRollbackResidueSize + 4] = 6;  // residue version
  EXPECT_FALSE(RtlRollbackLoadFromMemory(bad.data(), bad.size()));
  bad = blob;
  bad[plain.size()] = 0x10;  // an extra length the buffer cannot hold
  EXPECT_FALSE(RtlRollbackLoadFromMemory(bad.data(), bad.size()));
  bad = blob;
  bad.erase(bad.begin() + 8, bad.begin() + 9);  // a save state one byte short
  EXPECT_FALSE(RtlRollbackLoadFromMemory(bad.data(), bad.size()));
  EXPECT_EQ(machine_digest(), before);
}

// A rollback load keeps what the audio side already has: the samples in the ring, the render
// state of the output (a plain load would restart it, and run-ahead loads every frame) and the
// state generation.
TEST(Rollback, LoadKeepsTheAudioAndTheGeneration) {
  ToneMachine m;
  const std::vector<uint8_t> blob = rollback_snapshot();
  m.run(3);
  DspOutputRing ring_before;
  RtlApuLock();
  dsp_output_ring_save(m.snes->apu->dsp, &ring_before);
  g_rtl_audio.priming = 0;
  g_rtl_audio.phase = 0.25;
  g_rtl_audio.occupancy = 2100.0;
  RtlApuUnlock();
  const uint64_t generation = RtlStateGeneration();

  ASSERT_TRUE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
  EXPECT_EQ(RtlStateGeneration(), generation);
  EXPECT_EQ(g_rtl_audio.priming, 0);
  EXPECT_EQ(g_rtl_audio.phase, 0.25);
  EXPECT_EQ(g_rtl_audio.occupancy, 2100.0);
  EXPECT_FALSE(RtlIsRollbackLoad());
  DspOutputRing ring_after;
  dsp_output_ring_save(m.snes->apu->dsp, &ring_after);
  EXPECT_EQ(memcmp(&ring_before, &ring_after, sizeof(ring_after)), 0);
}

// 300 frames of scripted input from one snapshot, drawn as the host draws them, then the same 300
// again after rolling back: every frame's WRAM, VRAM, ARAM and samples are the same.
TEST(Rollback, ThreeHundredFramesRunTwiceFromOneSnapshotAreIdentical) {
  ToneMachine m;
  const std::vector<uint8_t> blob = rollback_snapshot();
  ASSERT_FALSE(blob.empty());
  auto run = [&] {
    std::vector<Digest> digests;
    for (int f = 0; f < 300; ++f) {
      RtlRunFrame(input_for(f));
      m.draw();
      digests.push_back(m.digest());
    }
    return digests;
  };
  const std::vector<Digest> first = run();
  EXPECT_NE(first[0].audio, first[1].audio) << "the tone makes every frame's samples differ";
  ASSERT_TRUE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
  const std::vector<Digest> second = run();
  for (int f = 0; f < 300; ++f) ASSERT_TRUE(first[f] == second[f]) << "frame " << f;
}

namespace {

struct RunaheadRun {
  std::vector<Digest> real;
  std::vector<uint32_t> shown;
};

struct CaptureLog {
  ToneMachine* machine;
  uint32_t shown = 0;
  int presents = 0;
};

void capture_frame(void* context, int present) {
  CaptureLog* log = static_cast<CaptureLog*>(context);
  const uint32_t picture = log->machine->draw();
  if (present) {
    log->shown = picture;
    ++log->presents;
  }
}

RunaheadRun run_with_runahead(int k, int steps) {
  ToneMachine m;
  CaptureLog log{&m};
  snes_runahead_set_capture(capture_frame, &log);
  snes_runahead_set_frames(k);
  RunaheadRun out;
  for (int step = 0; step < steps; ++step) {
    const int counter = snes_frame_counter;
    if (!snes_runahead_run_frame(input_for(step))) {
      RtlRunFrame(input_for(step));
      capture_frame(&log, 1);
    }
    EXPECT_EQ(snes_frame_counter, counter + 1) << "one step is one real frame";
    out.real.push_back(m.digest());
    out.shown.push_back(log.shown);
  }
  EXPECT_EQ(log.presents, steps);
  snes_runahead_set_frames(0);
  snes_runahead_set_capture(nullptr, nullptr);
  snes_runahead_shutdown();
  return out;
}

}  // namespace

// Run-ahead changes only what is shown: the real state and the sound of every step are those of
// the plain run, and the picture shown at step n is the plain run's picture of step n + k.
TEST(Runahead, OneToFourFramesAheadKeepTheRealRunAndShowFrameNPlusK) {
  constexpr int kSteps = 40;
  const RunaheadRun plain = run_with_runahead(0, kSteps + 4);
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const RunaheadRun ahead = run_with_runahead(k, kSteps);
    for (int n = 0; n < kSteps; ++n) {
      ASSERT_TRUE(ahead.real[n] == plain.real[n]) << "real state and samples of step " << n;
      ASSERT_EQ(ahead.shown[n], plain.shown[n + k]) << "picture shown at step " << n;
    }
  }
}

TEST(Runahead, SettingTheFrameCountClampsAndSaysSo) {
  struct Case {
    int requested;
    int stored;
    const char* line;
  };
  const Case kCases[] = {
      {9, 4, "[runahead] 4 frame(s)\n"},
      {9, 4, ""},  // unchanged: nothing printed
      {-1, 0, "[runahead] 0 frame(s) (off)\n"},
      {2, 2, "[runahead] 2 frame(s)\n"},
      {0, 0, "[runahead] 0 frame(s) (off)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.requested);
    testing::internal::CaptureStderr();
    snes_runahead_set_frames(c.requested);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(snes_runahead_frames(), c.stored);
  }
}

TEST(Runahead, WithoutACaptureItSwitchesItselfOffOnce) {
  RomMachine m("busy_lorom.sfc");
  snes_runahead_set_capture(nullptr, nullptr);
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(2);
  EXPECT_EQ(snes_runahead_run_frame(0), 0);
  EXPECT_EQ(snes_runahead_frames(), 0);
  EXPECT_EQ(snes_runahead_run_frame(0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string warning = "[runahead] host provided no frame capture; disabling run-ahead\n";
  EXPECT_EQ(err.find(warning), err.rfind(warning));
  EXPECT_NE(err.find(warning), std::string::npos);
  snes_runahead_shutdown();
}

namespace {
bool s_snapshots_allowed = true;
bool snapshots_allowed() { return s_snapshots_allowed; }
}  // namespace

// When the rollback snapshot cannot be taken, every step shows the real frame and the reason is
// said once, not sixty times a second and not never.
TEST(Runahead, AFailingSnapshotShowsTheRealFrameAndSaysSoOnce) {
  ToneMachine m;
  m.info.snapshot_allowed = snapshots_allowed;
  s_snapshots_allowed = false;
  CaptureLog log{&m};
  snes_runahead_set_capture(capture_frame, &log);
  snes_runahead_set_frames(3);
  testing::internal::CaptureStderr();
  for (int step = 0; step < 5; ++step) {
    const int counter = snes_frame_counter;
    EXPECT_EQ(snes_runahead_run_frame(0), 1);
    EXPECT_EQ(snes_frame_counter, counter + 1);
    EXPECT_EQ(log.shown, m.draw()) << "the real frame is the one shown";
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "[runahead] rollback snapshot failed; showing the real frame\n";
  EXPECT_NE(err.find(line), std::string::npos);
  EXPECT_EQ(err.find(line), err.rfind(line));
  EXPECT_EQ(snes_runahead_frames(), 3) << "run-ahead stays on and tries again each step";
  s_snapshots_allowed = true;
  snes_runahead_set_frames(0);
  snes_runahead_set_capture(nullptr, nullptr);
  snes_runahead_shutdown();
}

// The execution-state stream form of the residue: the long form (18,568 bytes) and the short
// version-6 form (18,536, without the frame clocks, which then stay the live ones) load; any other
// length is refused without reading on.
TEST(Rollback, ExecutionStateStreamForms) {
  ToneMachine m;
  WriteStream out;
  ASSERT_TRUE(RtlSaveExecutionState(&out.info));
  ASSERT_EQ(out.bytes.size(), 4 + kRollbackResidueSize);
  EXPECT_EQ(u32_of(out.bytes, 0), kRollbackResidueSize);
  const uint64_t clocks[4] = {g_apu_frame_clock[0], g_apu_frame_clock[1], g_apu_frame_clock[2],
                              g_apu_frame_clock[3]};
  const int counter = snes_frame_counter;

  std::vector<uint8_t> bad = out.bytes;
  bad[0] = 0x6C;  // 18,540
  bad[1] = 0x48;
  ReadStream refused(bad);
  EXPECT_FALSE(RtlLoadExecutionState(&refused.info));
  EXPECT_EQ(refused.position, 4u) << "nothing after the length is read";

  std::vector<uint8_t> short_form(out.bytes.begin(), out.bytes.begin() + 4 + kRollbackResidueShortSize);
  memcpy(short_form.data(), &kRollbackResidueShortSize, 4);
  short_form[4 + 4] = 6;  // version 6
  m.run(2);
  ReadStream in(short_form);
  ASSERT_TRUE(RtlLoadExecutionState(&in.info));
  const uint64_t live[4] = {g_apu_frame_clock[0], g_apu_frame_clock[1], g_apu_frame_clock[2],
                            g_apu_frame_clock[3]};
  RtlApplyExecutionState();
  EXPECT_EQ(snes_frame_counter, counter) << "the residue's frame counter";
  EXPECT_EQ(memcmp(g_apu_frame_clock, live, sizeof(live)), 0) << "the short form keeps the live clocks";

  m.run(2);
  ReadStream full(out.bytes);
  ASSERT_TRUE(RtlLoadExecutionState(&full.info));
  RtlApplyExecutionState();
  EXPECT_EQ(memcmp(g_apu_frame_clock, clocks, sizeof(clocks)), 0);
}

// The netplay snapshot is taken over a silent ring, so two machines in the same state give the
// same bytes whatever audio each still holds; peers compare all but the residue.
TEST(Rollback, NetplaySnapshotIgnoresTheAudioStillInTheRing) {
  ToneMachine m;
  std::vector<uint8_t> a(RtlRollbackSnapshotBound()), b(RtlRollbackSnapshotBound());
  a.resize(RtlNetplaySnapshotToMemory(a.data(), a.size()));
  ASSERT_FALSE(a.empty());
  RtlApuLock();
  m.snes->apu->dsp->ring.frames[100][0] ^= 0x1234;
  RtlApuUnlock();
  b.resize(RtlNetplaySnapshotToMemory(b.data(), b.size()));
  const uint64_t hashed = RtlNetplaySnapshotHashedBytes(a.size());
  EXPECT_EQ(hashed, a.size() - kRollbackResidueSize);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(memcmp(a.data(), b.data(), hashed), 0);
  EXPECT_EQ(RtlNetplaySnapshotHashedBytes(100), 0u);
}
