// tests/runtime/state_continuation_main.cpp
//
// A save state must continue exactly as the machine it was taken from: the same pictures, the
// same S-DSP samples, the same state. One ROM per process, because the engine keeps process-wide
// state that a previous machine would leave behind.
//
//   state_continuation_run ROM SAVE_FRAME [--every-path]
//     ROM is a path, or the file name of an assembled test ROM. The ROM runs SAVE_FRAME frames
//     as the desktop host runs them (support/frame_run); the state is then saved to a file with
//     the program's own RtlSaveSnapshot (the autosave at exit, the slot save and the resume file
//     all write it so). The live machine runs on for kFrames frames: that is the reference, and
//     it must be what a run that never saved does in those frames.
//     Then the state goes back in three ways, and each must run those frames exactly as the
//     reference did:
//     - "fresh": a machine built anew (as a new process builds it) loads the file with
//       RtlLoadSnapshot (what --resume-state and a slot load do);
//     - "same process": the machine that has run on loads the file again (a slot loaded later
//       in the same session, and rewind, which loads the same bytes from memory);
//     - "rollback": that machine loads a rollback snapshot taken at the save point (run-ahead's
//       step back).
//     With --every-path (a few ROMs only: these paths cost as much again as the others), two more
//     that go through the player's features themselves:
//     - "rewind": the rewind history holds the save point as its newest snapshot, and the
//       filmstrip opened on it commits it;
//     - "run-ahead": the file loaded again, every frame is a run-ahead step of two frames, so the
//       machine steps back by a rollback snapshot every frame; what it runs for real must be the
//       reference, and what it shows is the reference two frames on (below).
//
// A frame's record: the CRC-32 of its picture and of the samples drained since the save point, a
// digest of the whole save state then (every device's block but the S-DSP output ring), and the
// guest's master clock. The pads change every few frames by a fixed function of the frame number,
// so that the joypad's serial state and the game's input paths are exercised too. Exit code 0
// when every frame of every path matches; otherwise the first frame that differs is named with
// both records.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/cpu_state.h"
#include "host/crc32.h"
#include "host/sha256.h"
#include "runtime/common_rtl.h"
#include "runtime/rollback.h"
#include "runtime/savestate.h"
#include "runtime/snes_rewind.h"
#include "runtime/snes_runahead.h"
#include "support/frame_run.h"
#include "support/test_files.h"

namespace {

constexpr int kFrames = 60;
// The frames after the save point whose whole state is compared (saving is not free).
constexpr int kStateFrames[] = {1, 2, kFrames};

struct FrameRecord {
  uint32_t picture = 0;
  uint32_t audio = 0;
  uint32_t state = 0;  // 0 where the state was not taken
  uint64_t master_clock = 0;
};

bool same(const FrameRecord& a, const FrameRecord& b) {
  return a.picture == b.picture && a.audio == b.audio && a.state == b.state &&
         a.master_clock == b.master_clock;
}

void print_record(const char* label, int frame, const FrameRecord& r) {
  fprintf(stderr, "  %-8s frame +%d: picture %08X audio %08X state %08X clock %" PRIu64 "\n", label,
          frame, r.picture, r.audio, r.state, r.master_clock);
}

// The pads for absolute frame n: a few buttons of pad 1 and pad 2 that change every 7 frames.
uint32_t input_for(int n) {
  const uint32_t step = static_cast<uint32_t>(n / 7);
  const uint32_t pad1 = (step * 0x9E5u) & 0xFFFu;
  const uint32_t pad2 = (step * 0x4B3u + 0x155u) & 0xFFFu;
  return pad1 | pad2 << 12;
}

// A digest of the netplay form of a snapshot: the whole save state, taken while the S-DSP output
// ring holds zeros. The ring is where the paths may rightly differ (a rollback keeps the samples
// already produced, and so the ring's counters); the samples themselves are compared on their own.
uint32_t state_digest() {
  std::vector<uint8_t> bytes(RtlRollbackSnapshotBound());
  const uint64_t size = RtlNetplaySnapshotToMemory(bytes.data(), bytes.size());
  if (size == 0) return 0xDEADDEAD;
  // Not a CRC: the envelope ends with the CRC-32 of what precedes it, and the CRC-32 of bytes
  // followed by their own CRC is the same for all of them.
  uint8_t digest[kSha256DigestSize];
  sha256_compute(bytes.data(), RtlNetplaySnapshotHashedBytes(size), digest);
  return uint32_t(digest[0]) << 24 | uint32_t(digest[1]) << 16 | uint32_t(digest[2]) << 8 | digest[3];
}

bool wants_state(int frame) {
  for (int f : kStateFrames)
    if (f == frame) return true;
  return false;
}

// One frame run and drawn into pixels, its samples drained.
using FrameStep = void (*)(uint32_t* pixels, uint32_t input);

void plain_frame(uint32_t* pixels, uint32_t input) { frame_run_frame(pixels, nullptr, input); }

// Run-ahead's step: the real frame is drawn without being shown, two frames more run ahead and
// the last one's picture is shown, then the machine steps back to the real frame.
constexpr int kRunAheadFrames = 2;

struct RunAheadPictures {
  uint32_t* real = nullptr;
  std::vector<uint32_t> shown = std::vector<uint32_t>(kFrameRunPixels);
  std::vector<uint32_t> shown_crcs;
};
RunAheadPictures s_run_ahead;

void run_ahead_capture(void*, int present) {
  if (!present) {
    frame_run_draw(s_run_ahead.real);
    return;
  }
  frame_run_draw(s_run_ahead.shown.data());
  s_run_ahead.shown_crcs.push_back(
      crc32_compute(s_run_ahead.shown.data(), s_run_ahead.shown.size() * sizeof(uint32_t)));
}

// A step that did not run the frame leaves the machine where it was: the records then differ.
void run_ahead_frame(uint32_t* pixels, uint32_t input) {
  s_run_ahead.real = pixels;
  if (!snes_runahead_run_frame(input)) fprintf(stderr, "[continuation] run-ahead: the step ran no frame\n");
  frame_run_drain_audio();
}

// kFrames frames from absolute frame `first` on, recorded.
std::vector<FrameRecord> run_on(int first, FrameStep step = plain_frame) {
  std::vector<FrameRecord> records;
  std::vector<uint32_t> pixels(kFrameRunPixels);
  frame_run_digest_audio();
  for (int k = 1; k <= kFrames; k++) {
    step(pixels.data(), input_for(first + k - 1));
    FrameRecord r;
    r.picture = crc32_compute(pixels.data(), pixels.size() * sizeof(uint32_t));
    r.audio = frame_run_audio_crc();
    r.state = wants_state(k) ? state_digest() : 0;
    r.master_clock = g_cpu.master_clock;
    records.push_back(r);
  }
  return records;
}

// The frames after the save point of a path against those of the reference.
bool compare(const char* path_name, const std::vector<FrameRecord>& reference,
             const std::vector<FrameRecord>& frames) {
  for (size_t i = 0; i < reference.size(); i++) {
    if (i < frames.size() && same(reference[i], frames[i])) continue;
    fprintf(stderr, "[continuation] %s: the frames differ from the reference's from frame +%zu on\n",
            path_name, i + 1);
    print_record("expected", static_cast<int>(i + 1), reference[i]);
    if (i < frames.size()) print_record("got", static_cast<int>(i + 1), frames[i]);
    return false;
  }
  return true;
}

std::vector<uint8_t> read_rom(const char* name) {
  if (strchr(name, '/')) return read_file_bytes(name);
  return read_test_rom(name);
}

// The filmstrip opened on the newest snapshot of the rewind history, committed.
bool rewind_to_newest() {
  if (!snes_rewind_open()) {
    fprintf(stderr, "[continuation] rewind: the filmstrip did not open\n");
    return false;
  }
  const uint64_t generation = RtlStateGeneration();
  snes_rewind_commit();
  if (RtlStateGeneration() != generation) return true;
  fprintf(stderr, "[continuation] rewind: the commit loaded nothing\n");
  return false;
}

// Whether frames +n + 1 to +n + 2 have the pads of frame +n: run-ahead runs them with those.
bool pads_hold_ahead(int save_frame, int n) {
  for (int j = 1; j <= kRunAheadFrames; j++)
    if (input_for(save_frame + n + j) != input_for(save_frame + n)) return false;
  return true;
}

// The machine at the save point runs on by run-ahead steps: the real frames must be the
// reference's, and the picture shown at frame +n the reference's of frame +n + 2 where the pads
// stay the same meanwhile. (Run-ahead draws no picture of the frame between: a program whose
// picture follows the field parity, which toggles in drawn frames only, shows another one.)
bool run_ahead_continues(const std::vector<FrameRecord>& reference, int save_frame) {
  s_run_ahead.shown_crcs.clear();
  snes_runahead_set_capture(run_ahead_capture, nullptr);
  snes_runahead_set_frames(kRunAheadFrames);
  bool ok = compare("run-ahead", reference, run_on(save_frame, run_ahead_frame));
  snes_runahead_set_frames(0);
  snes_runahead_set_capture(nullptr, nullptr);
  snes_runahead_shutdown();
  for (int n = 0; ok && n + kRunAheadFrames < kFrames; n++) {
    if (!pads_hold_ahead(save_frame, n)) continue;
    if (s_run_ahead.shown_crcs[n] == reference[n + kRunAheadFrames].picture) continue;
    fprintf(stderr, "[continuation] run-ahead: frame +%d showed %08X, the reference's +%d is %08X\n",
            n + 1, s_run_ahead.shown_crcs[n], n + 1 + kRunAheadFrames,
            reference[n + kRunAheadFrames].picture);
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool every_path = argc == 4 && strcmp(argv[3], "--every-path") == 0;
  if (argc != 3 && !every_path) {
    fprintf(stderr, "usage: state_continuation_run ROM SAVE_FRAME [--every-path]\n");
    return 2;
  }
  const std::vector<uint8_t> rom = read_rom(argv[1]);
  const int save_frame = atoi(argv[2]);
  if (rom.empty() || save_frame < 1) {
    fprintf(stderr, "[continuation] %s: no ROM or no save frame\n", argv[1]);
    return 2;
  }
  const uint32_t rom_size = static_cast<uint32_t>(rom.size());
  char state_path[] = "/tmp/qf_continuation_XXXXXX";
  const int fd = mkstemp(state_path);
  if (fd < 0) return 2;
  close(fd);

  // A run that never saves: taking the state must not change what the machine does next.
  if (!frame_run_start(rom.data(), rom_size)) {
    fprintf(stderr, "[continuation] %s did not load\n", argv[1]);
    unlink(state_path);
    return 2;
  }
  std::vector<uint32_t> pixels(kFrameRunPixels);
  for (int n = 0; n < save_frame; n++) frame_run_frame(pixels.data(), nullptr, input_for(n));
  const std::vector<FrameRecord> unsaved = run_on(save_frame);

  // The live run, to the save point and on. The rewind history notes the last two frames, as the
  // host notes every frame, so that the filmstrip opens with the save point as its newest.
  if (!frame_run_start(rom.data(), rom_size)) {
    unlink(state_path);
    return 2;
  }
  if (every_path) {
    snes_rewind_set_defaults(1, 4, 1);
    snes_rewind_configure();
  }
  for (int n = 0; n < save_frame; n++) {
    frame_run_frame(pixels.data(), nullptr, input_for(n));
    if (every_path && n >= save_frame - 2) snes_rewind_note_frame();
  }
  const bool saved = RtlSaveSnapshot(state_path);
  std::vector<uint8_t> rollback(RtlRollbackSnapshotBound());
  rollback.resize(RtlRollbackSaveToMemory(rollback.data(), rollback.size()));
  if (!saved || rollback.empty()) {
    fprintf(stderr, "[continuation] %s: the state at frame %d could not be saved\n", argv[1], save_frame);
    unlink(state_path);
    return 1;
  }
  const std::vector<FrameRecord> live = run_on(save_frame);

  bool ok = compare("saving", unsaved, live);
  // The machine that ran on, back to the save point from the file, and from the rollback snapshot.
  if (!RtlLoadSnapshot(state_path)) {
    fprintf(stderr, "[continuation] same process: the state did not load: %s\n", RtlStateLoadError());
    ok = false;
  } else {
    ok = compare("same process", live, run_on(save_frame)) && ok;
  }
  if (!RtlRollbackLoadFromMemory(rollback.data(), rollback.size())) {
    fprintf(stderr, "[continuation] rollback: the snapshot did not load\n");
    ok = false;
  } else {
    ok = compare("rollback", live, run_on(save_frame)) && ok;
  }
  if (every_path) {
    ok = rewind_to_newest() && compare("rewind", live, run_on(save_frame)) && ok;
    if (!RtlLoadSnapshot(state_path)) {
      fprintf(stderr, "[continuation] run-ahead: the state did not load: %s\n", RtlStateLoadError());
      ok = false;
    } else {
      ok = run_ahead_continues(live, save_frame) && ok;
    }
    snes_rewind_shutdown();
  }

  // A machine built anew loads the file.
  if (!frame_run_start(rom.data(), rom_size)) {
    unlink(state_path);
    return 2;
  }
  if (!RtlLoadSnapshot(state_path)) {
    fprintf(stderr, "[continuation] fresh: the state did not load: %s\n", RtlStateLoadError());
    ok = false;
  } else {
    ok = compare("fresh", live, run_on(save_frame)) && ok;
  }
  unlink(state_path);
  if (ok)
    printf("[continuation] %s: saved at frame %d, %d frames alike on every path%s\n", argv[1], save_frame,
           kFrames, every_path ? ", rewind and run-ahead too" : "");
  return ok ? 0 : 1;
}
