// Whole-frame throughput: how many guest frames per second the runtime runs and draws on one
// core. Without a ROM it runs the busy test program (tests/roms/busy_lorom.s), which never waits:
// its main loop keeps the CPU working and the APU ports busy, and its NMI copies a tilemap and a
// palette by DMA while HDMA waves the picture. With a ROM it loads that image through SnesInit as
// the host does. Every frame goes through RtlRunFrame (extended frame timing on, as the host has
// it) and is then drawn into a 256 x 224 surface; the S-DSP ring is drained as an audio device
// would drain it. The game's own callback record (kGameInfo) runs and draws the frames.
//
// usage: frame_bench [ROM] [FRAMES] [--ppm OUT] [--split]
// The first argument is the ROM when a file of that name exists or it is not a number.
// Prints the host time of running the guest and of drawing, the guest instructions per second,
// the state digest, and last "frame_bench: N frames/s". --ppm writes the last drawn frame as a
// binary PPM. --split turns on the developer profilers that split the run further into the
// guest CPU and bus and the APU (port syncs inside frames and the frame-boundary sync); they read
// the host clock around every APU sync and sample the interpreter, so the frame rate printed
// with --split is lower than the engine's own.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/interp_bridge.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_machine.h"
#include "support/frame_run.h"
#include "support/test_files.h"

namespace {

bool file_exists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0;
}

// A frame count: decimal digits only, so that "7game.sfc" or "1e3" is never read as one.
bool is_count(const char* text) {
  if (!*text) return false;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

bool write_ppm(const char* path, const std::vector<uint32_t>& pixels, int width, int height) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      row[x * 3 + 0] = static_cast<uint8_t>(p >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(p);
    }
    fwrite(row.data(), 1, row.size(), f);
  }
  return fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rom_path = std::string(QF_TEST_ROM_DIR) + "/busy_lorom.sfc";
  int frames = 2000;
  const char* ppm = nullptr;
  bool split = false;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--ppm") == 0 && i + 1 < argc) {
      ppm = argv[++i];
    } else if (strcmp(argv[i], "--split") == 0) {
      split = true;
    } else if (positional == 0 && (file_exists(argv[i]) || !is_count(argv[i]))) {
      rom_path = argv[i];  // "7game.sfc" is a ROM when there is such a file
      ++positional;
    } else if (positional < 2 && is_count(argv[i])) {
      frames = atoi(argv[i]);
      positional = 2;
    } else {
      frames = 0;  // a second ROM, a third argument or a count that is no number
      break;
    }
  }
  if (frames <= 0) {
    fprintf(stderr, "usage: frame_bench [ROM] [FRAMES] [--ppm OUT] [--split]\n");
    return 2;
  }
  std::vector<uint8_t> rom = read_file_bytes(rom_path);
  if (rom.empty()) {
    fprintf(stderr, "frame_bench: cannot read %s\n", rom_path.c_str());
    return 1;
  }
  if (!frame_run_start(rom.data(), static_cast<uint32_t>(rom.size()), split)) {
    fprintf(stderr, "frame_bench: %s did not load\n", rom_path.c_str());
    return 1;
  }

  std::vector<uint32_t> pixels(kFrameRunPixels);
  FrameRunTimes times;
  uint64_t steps_before = g_interp_bridge_steps;
  for (int frame = 0; frame < frames; ++frame) frame_run_frame(pixels.data(), &times);
  const double run_s = times.run_s, draw_s = times.draw_s;
  uint64_t steps = g_interp_bridge_steps - steps_before;
  uint64_t boundary_ns = 0, boundary_calls = 0, sync_ns = 0, sync_calls = 0;
  rtl_apu_perf_snapshot(&boundary_ns, &boundary_calls);
  rtl_apu_sync_profile_read(&sync_ns, &sync_calls);
  double apu_s = (boundary_ns + sync_ns) / 1e9;
  double cpu_s = run_s - apu_s;
  double total_s = run_s + draw_s;

  printf("frame_bench: %s, %d frames in %.3f s\n", rom_path.c_str(), frames, total_s);
  printf("frame_bench: running the guest %.3f s (%.1f%%), drawing %.3f s (%.1f%%)\n", run_s,
         100 * run_s / total_s, draw_s, 100 * draw_s / total_s);
  if (split) {
    printf(
        "frame_bench: guest CPU and bus %.3f s (%.1f%%), APU sync %.3f s (%.1f%%: %llu in-frame "
        "syncs %.3f s, %llu frame-boundary syncs %.3f s), drawing %.3f s (%.1f%%)\n",
        cpu_s, 100 * cpu_s / total_s, apu_s, 100 * apu_s / total_s,
        static_cast<unsigned long long>(sync_calls), sync_ns / 1e9,
        static_cast<unsigned long long>(boundary_calls), boundary_ns / 1e9, draw_s,
        100 * draw_s / total_s);
  }
  printf("frame_bench: %.0f guest instructions/s (%.0f per frame), %.2f us per frame drawn\n",
         steps / run_s, static_cast<double>(steps) / frames, 1e6 * draw_s / frames);
  // What the run computed, so that a change made for speed can be checked to change nothing.
  printf("frame_bench: state crc %08X (WRAM, ARAM, last picture), master clock %llu\n",
         frame_run_state_crc(pixels.data()),
         static_cast<unsigned long long>(frame_run_master_clock()));
  if (ppm && !write_ppm(ppm, pixels, kFrameRunWidth, kFrameRunHeight)) {
    fprintf(stderr, "frame_bench: cannot write %s\n", ppm);
    return 1;
  }
  printf("frame_bench: %.0f frames/s\n", frames / total_s);
  return 0;
}
