// Super FX throughput. First the GSU alone: the full-screen 8 bpp fill job of
// tests/roms/superfx_fill.s run again and again on a record of its own, in GSU instructions per
// second. Then whole frames (S-CPU, GSU, PPU, through RtlRunFrame and the game's draw hook, as
// frame_bench runs them) of that program, which starts the fill job again as soon as the last one
// raised its IRQ, side by side with frames of busy_lorom.sfc, the frame benchmark's program.
//
// usage: superfx_bench [FRAMES]
// Last line: "superfx_bench: N fps" for the fill program; the line before it gives the ratio of
// its frame cost to a busy_lorom frame.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "snes/coprocessors/superfx.h"
#include "support/frame_run.h"
#include "support/test_files.h"

namespace {

using Clock = std::chrono::steady_clock;

double frames_per_second(const std::vector<uint8_t>& rom, int frames) {
  if (!frame_run_start(rom.data(), static_cast<uint32_t>(rom.size()))) return 0;
  std::vector<uint32_t> pixels(kFrameRunPixels);
  for (int i = 0; i < 10; i++) frame_run_frame(pixels.data(), nullptr);  // past start-up
  FrameRunTimes times;
  for (int i = 0; i < frames; i++) frame_run_frame(pixels.data(), &times);
  return frames / (times.run_s + times.draw_s);
}

// The fill job alone, started at the PC the program started it at (pc24 from the job log):
// instructions per second of the GSU core.
double gsu_instructions_per_second(std::vector<uint8_t> rom, uint32_t pc24) {
  std::vector<uint8_t> ram(0x10000);
  SuperFx* s = superfx_create(rom.data(), static_cast<uint32_t>(rom.size()), ram.data(), 0x10000);
  if (!s) return 0;
  superfx_cpu_write_io(s, 0x303A, 0x2B);  // 8 bpp, 192 lines, as the program sets it
  superfx_cpu_write_io(s, 0x3039, 0x01);
  superfx_cpu_write_io(s, 0x3034, static_cast<uint8_t>(pc24 >> 16));
  const uint16_t entry = static_cast<uint16_t>(pc24);
  uint64_t steps = 0;
  const Clock::time_point t0 = Clock::now();
  for (int job = 0; job < 40; job++) {
    superfx_cpu_write_io(s, 0x301E, entry & 0xFF);
    superfx_cpu_write_io(s, 0x301F, entry >> 8);
    while (superfx_is_running(s)) {
      superfx_run_one(s);
      steps++;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  superfx_destroy(s);
  return steps / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 300;
  if (frames <= 0) {
    fprintf(stderr, "usage: superfx_bench [FRAMES]\n");
    return 2;
  }
  const std::vector<uint8_t> fill = read_file_bytes(std::string(QF_TEST_ROM_DIR) + "/superfx_fill.sfc");
  const std::vector<uint8_t> busy = read_file_bytes(std::string(QF_TEST_ROM_DIR) + "/busy_lorom.sfc");
  if (fill.empty() || busy.empty()) {
    fprintf(stderr, "superfx_bench: the test ROMs are missing from %s\n", QF_TEST_ROM_DIR);
    return 1;
  }
  const double busy_fps = frames_per_second(busy, frames);
  const double fill_fps = frames_per_second(fill, frames);
  SuperFxJob job{};
  const int jobs = superfx_job_log(&job, 1);
  if (jobs == 1)
    printf("superfx_bench: GSU alone, %.0f instructions/s (full-screen 8 bpp fill job)\n",
           gsu_instructions_per_second(fill, static_cast<uint32_t>(job.pc24)));
  if (busy_fps <= 0 || fill_fps <= 0) {
    fprintf(stderr, "superfx_bench: a ROM did not load\n");
    return 1;
  }
  printf("superfx_bench: busy_lorom %.0f fps; a Super FX fill frame costs %.2f busy_lorom frames\n", busy_fps,
         busy_fps / fill_fps);
  printf("superfx_bench: %.0f fps\n", fill_fps);
  return 0;
}
