// Whole-frame throughput: how many guest frames per second the runtime runs and draws on one
// core. Without a ROM it runs the busy test program (tests/roms/busy_lorom.s), which never waits:
// its main loop keeps the CPU working and the APU ports busy, and its NMI copies a tilemap and a
// palette by DMA while HDMA waves the picture. With a ROM it loads that image through SnesInit as
// the host does. Every frame goes through RtlRunFrame (extended frame timing on, as the host has
// it) and is then drawn into a 256 x 224 surface; the S-DSP ring is drained as an audio device
// would drain it. The game's own callback record (kGameInfo) runs and draws the frames.
//
// usage: frame_bench [ROM] [FRAMES] [--ppm OUT]
// The first argument is the ROM when a file of that name exists or it is not a number.
// Prints the split of host time between running the guest (CPU and bus), running the APU (port
// syncs inside frames and the frame-boundary sync) and drawing, the guest instructions per
// second, and last "frame_bench: N frames/s". --ppm writes the last drawn frame as a binary PPM.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "game/game_rtl.h"
#include "host/audio_lock.h"
#include "host/crc32.h"
#include "host/util.h"
#include "runtime/common_rtl.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/ppu.h"
#include "snes/snes.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The whole file through the program's own reader; empty when it cannot be read.
std::vector<uint8_t> read_file(const char* path) {
  size_t length = 0;
  uint8_t* data = ReadWholeFile(path, &length);
  if (!data) return {};
  std::vector<uint8_t> bytes(data, data + length);
  free(data);
  return bytes;
}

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

void drain_audio(Snes* snes) {
  RtlApuLock();
  Dsp* dsp = snes->apu->dsp;
  dsp_advance(dsp, dsp_available(dsp));
  RtlApuUnlock();
}

}  // namespace

int main(int argc, char** argv) {
  std::string rom_path = std::string(QF_TEST_ROM_DIR) + "/busy_lorom.sfc";
  int frames = 2000;
  const char* ppm = nullptr;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--ppm") == 0 && i + 1 < argc) {
      ppm = argv[++i];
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
    fprintf(stderr, "usage: frame_bench [ROM] [FRAMES] [--ppm OUT]\n");
    return 2;
  }
  std::vector<uint8_t> rom = read_file(rom_path.c_str());
  if (rom.empty()) {
    fprintf(stderr, "frame_bench: cannot read %s\n", rom_path.c_str());
    return 1;
  }

  const RtlGameInfo& game = kGameInfo;
  RtlRegisterGame(&game);
  Snes* snes = SnesInit(rom.data(), static_cast<uint32_t>(rom.size()));
  if (!snes) {
    fprintf(stderr, "frame_bench: %s did not load\n", rom_path.c_str());
    return 1;
  }
  RtlEnableExtendedFrameTiming();
  setenv("OSTRAVEIL_PHASE_MS", "1", 1);  // counts the frame-boundary APU syncs
  rtl_apu_sync_profile(true);

  std::vector<uint32_t> pixels(256 * 224);
  double run_s = 0, draw_s = 0;
  uint64_t steps_before = g_interp_bridge_steps;
  for (int frame = 0; frame < frames; ++frame) {
    Clock::time_point t0 = Clock::now();
    RtlRunFrame(0);
    run_s += seconds_since(t0);
    Clock::time_point t1 = Clock::now();
    // The layered renderer, as the host draws with its default configuration (NewRenderer = 1).
    PpuBeginDrawing(snes->ppu, pixels.data(), 256 * 4, kPpuRenderLayered);
    game.draw_ppu_frame();
    draw_s += seconds_since(t1);
    drain_audio(snes);
  }
  uint64_t steps = g_interp_bridge_steps - steps_before;
  uint64_t boundary_ns = 0, boundary_calls = 0, sync_ns = 0, sync_calls = 0;
  rtl_apu_perf_snapshot(&boundary_ns, &boundary_calls);
  rtl_apu_sync_profile_read(&sync_ns, &sync_calls);
  double apu_s = (boundary_ns + sync_ns) / 1e9;
  double cpu_s = run_s - apu_s;
  double total_s = run_s + draw_s;

  printf("frame_bench: %s, %d frames in %.3f s\n", rom_path.c_str(), frames, total_s);
  printf(
      "frame_bench: guest CPU and bus %.3f s (%.1f%%), APU sync %.3f s (%.1f%%: %llu in-frame "
      "syncs %.3f s, %llu frame-boundary syncs %.3f s), drawing %.3f s (%.1f%%)\n",
      cpu_s, 100 * cpu_s / total_s, apu_s, 100 * apu_s / total_s,
      static_cast<unsigned long long>(sync_calls), sync_ns / 1e9,
      static_cast<unsigned long long>(boundary_calls), boundary_ns / 1e9, draw_s,
      100 * draw_s / total_s);
  printf("frame_bench: %.0f guest instructions/s (%.0f per frame), %.2f us per frame drawn\n",
         steps / run_s, static_cast<double>(steps) / frames, 1e6 * draw_s / frames);
  // What the run computed, so that a change made for speed can be checked to change nothing.
  uint32_t state = crc32_update(0xFFFFFFFFu, g_ram, sizeof(g_ram));
  state = crc32_update(state, snes->apu->ram, sizeof(snes->apu->ram));
  state = crc32_update(state, pixels.data(), pixels.size() * sizeof(uint32_t));
  printf("frame_bench: state crc %08X (WRAM, ARAM, last picture), master clock %llu\n",
         state ^ 0xFFFFFFFFu, static_cast<unsigned long long>(g_cpu.master_clock));
  if (ppm && !write_ppm(ppm, pixels, 256, 224)) {
    fprintf(stderr, "frame_bench: cannot write %s\n", ppm);
    return 1;
  }
  printf("frame_bench: %.0f frames/s\n", frames / total_s);
  return 0;
}
