// tests/runtime/machine_rebuild_main.cpp
//
// A machine that SnesInit builds after another one has run in the same process must compute
// what it computes when it is the first machine of a fresh process: the tests, the benchmarks
// and the reset paths build machine after machine, and whatever the first one leaves behind in
// the runtime or the engine must not reach the next.
//
//   machine_rebuild_run FIRST SECOND
//     runs FIRST's frames, then builds SECOND and runs its frames, and compares them frame by
//     frame with SECOND's frames in a fresh process (this program again, with --alone); exit
//     code 0 when every frame matches.
//   machine_rebuild_run --alone ROM
//     runs ROM's frames as the first machine of this process and prints one line per frame.
//
// A frame's record: the state digest of support/frame_run (WRAM, ARAM, the drawn picture), the
// digest of the samples drained so far, the guest's master clock, and the instructions the bridge
// stepped and the interpreter ran in that frame.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/interp816.h"
#include "engine/interp_bridge.h"
#include "platform/process.h"
#include "support/frame_run.h"
#include "support/test_files.h"

namespace {

constexpr int kFrames = 120;

struct FrameRecord {
  uint32_t state_crc = 0;
  uint32_t audio_crc = 0;
  uint64_t master_clock = 0;
  uint64_t bridge_steps = 0;
  uint64_t interp_insns = 0;
};

bool operator==(const FrameRecord& a, const FrameRecord& b) {
  return a.state_crc == b.state_crc && a.audio_crc == b.audio_crc &&
         a.master_clock == b.master_clock && a.bridge_steps == b.bridge_steps &&
         a.interp_insns == b.interp_insns;
}

void print_record(FILE* out, int frame, const FrameRecord& r) {
  fprintf(out, "frame %d state %08X audio %08X clock %" PRIu64 " steps %" PRIu64 " insns %" PRIu64 "\n",
          frame, r.state_crc, r.audio_crc, r.master_clock, r.bridge_steps, r.interp_insns);
}

// The ROM's frames on a machine built now; empty when it does not load.
std::vector<FrameRecord> run_frames(const char* name) {
  std::vector<FrameRecord> records;
  const std::vector<uint8_t> rom = read_test_rom(name);
  if (rom.empty() || !frame_run_start(rom.data(), static_cast<uint32_t>(rom.size()))) {
    fprintf(stderr, "[rebuild] %s did not load\n", name);
    return records;
  }
  frame_run_digest_audio();
  std::vector<uint32_t> pixels(kFrameRunPixels);
  for (int frame = 0; frame < kFrames; frame++) {
    const uint64_t steps = g_interp_bridge_steps, insns = interp816_insns_total();
    frame_run_frame(pixels.data(), nullptr);
    FrameRecord r;
    r.state_crc = frame_run_state_crc(pixels.data());
    r.audio_crc = frame_run_audio_crc();
    r.master_clock = frame_run_master_clock();
    r.bridge_steps = g_interp_bridge_steps - steps;
    r.interp_insns = interp816_insns_total() - insns;
    records.push_back(r);
  }
  return records;
}

// SECOND's frames in a fresh process.
bool run_alone(const char* name, std::vector<FrameRecord>* out) {
  char self[4096];
  if (!platform_executable_path(self, sizeof self)) return false;
  std::string option = "--alone", program = name;
  char* argv[] = {self, option.data(), program.data(), nullptr};
  std::vector<char> text(1 << 16);
  if (platform_run_capture(self, argv, text.data(), text.size()) != 0) return false;
  const char* line = strstr(text.data(), "frame 0 ");  // after what the start-up prints
  for (int frame = 0; frame < kFrames && line; frame++) {
    FrameRecord r;
    int number = -1;
    if (sscanf(line, "frame %d state %" SCNx32 " audio %" SCNx32 " clock %" SCNu64 " steps %" SCNu64
               " insns %" SCNu64, &number, &r.state_crc, &r.audio_crc, &r.master_clock,
               &r.bridge_steps, &r.interp_insns) != 6 || number != frame)
      return false;
    out->push_back(r);
    line = strchr(line, '\n');
    if (line) line = strstr(line, "frame ");
  }
  return out->size() == static_cast<size_t>(kFrames);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--alone") == 0) {
    const std::vector<FrameRecord> records = run_frames(argv[2]);
    if (records.empty()) return 1;
    for (size_t i = 0; i < records.size(); i++) print_record(stdout, static_cast<int>(i), records[i]);
    return 0;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: machine_rebuild_run FIRST SECOND | --alone ROM\n");
    return 2;
  }
  const char* first = argv[1];
  const char* second = argv[2];
  std::vector<FrameRecord> alone;
  if (!run_alone(second, &alone)) {
    fprintf(stderr, "[rebuild] %s did not run in a process of its own\n", second);
    return 1;
  }
  if (run_frames(first).empty()) return 1;
  const std::vector<FrameRecord> after = run_frames(second);
  if (after.empty()) return 1;
  for (int frame = 0; frame < kFrames; frame++) {
    if (after[frame] == alone[frame]) continue;
    fprintf(stderr, "[rebuild] %s after %s differs from %s alone from frame %d on:\n", second,
            first, second, frame);
    fprintf(stderr, "  alone: ");
    print_record(stderr, frame, alone[frame]);
    fprintf(stderr, "  after: ");
    print_record(stderr, frame, after[frame]);
    return 1;
  }
  printf("[rebuild] %s after %s: %d frames as in a process of its own\n", second, first, kFrames);
  return 0;
}
