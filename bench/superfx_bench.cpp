// Super FX throughput. First the GSU alone: the full-screen 8 bpp fill job of
// tests/roms/superfx_fill.s run again and again on a record of its own, in GSU instructions per
// second, step by step and through the catch-up. Then whole frames (S-CPU, GSU, PPU, through
// RtlRunFrame and the game's draw hook, as frame_bench runs them) of that program, which starts
// the fill job again as soon as the last one raised its IRQ, side by side with frames of
// busy_lorom.sfc, the frame benchmark's program, each on a machine of its own built in turn in
// this process (SnesInit starts each one as the first machine of a process starts).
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

std::string rom_path(const char* name) { return std::string(QF_TEST_ROM_DIR) + "/" + name; }

// One program's frames per second on a machine built for it now; 0 when it did not load. pc24:
// the start of the newest GSU job (0 without one).
double frames_per_second(const char* name, int frames, uint32_t* pc24) {
  const std::vector<uint8_t> rom = read_file_bytes(rom_path(name));
  if (rom.empty() || !frame_run_start(rom.data(), static_cast<uint32_t>(rom.size()))) return 0;
  std::vector<uint32_t> pixels(kFrameRunPixels);
  for (int i = 0; i < 10; i++) frame_run_frame(pixels.data(), nullptr);  // past start-up
  FrameRunTimes times;
  for (int i = 0; i < frames; i++) frame_run_frame(pixels.data(), &times);
  SuperFxJob job{};
  if (pc24) *pc24 = superfx_job_log(&job, 1) == 1 ? job.pc24 : 0;
  return frames / (times.run_s + times.draw_s);
}

// The fill job alone, 40 times from a record of its own started at the PC the program started it
// at (pc24 from the job log), in GSU instructions per second of the core: once step by step
// (superfx_run_one, as the replays run it) and once as the catch-up runs it, the clocks of one
// scan line at a time (superfx_sync, as while the S-CPU waits for the GSU's IRQ). Both runs take
// the same steps; the step count comes from the first.
struct GsuRates {
  double single_steps = 0;
  double catch_up = 0;
};

GsuRates gsu_instructions_per_second(std::vector<uint8_t> rom, uint32_t pc24) {
  constexpr int kJobs = 40;
  constexpr uint64_t kLine = 1364;
  GsuRates rates;
  uint64_t steps = 0;
  std::vector<uint8_t> pictures[2];
  for (int pass = 0; pass < 2; pass++) {
    std::vector<uint8_t> ram(0x10000);
    SuperFx* s = superfx_create(rom.data(), static_cast<uint32_t>(rom.size()), ram.data(), 0x10000);
    if (!s) return GsuRates{};
    superfx_cpu_write_io(s, 0x303A, 0x2B);  // 8 bpp, 192 lines, as the program sets it
    superfx_cpu_write_io(s, 0x3039, 0x01);
    superfx_cpu_write_io(s, 0x3034, static_cast<uint8_t>(pc24 >> 16));
    const uint16_t entry = static_cast<uint16_t>(pc24);
    const Clock::time_point t0 = Clock::now();
    for (int job = 0; job < kJobs; job++) {
      superfx_cpu_write_io(s, 0x301E, entry & 0xFF);
      superfx_cpu_write_io(s, 0x301F, entry >> 8);
      while (superfx_is_running(s)) {
        if (pass == 0) {
          superfx_run_one(s);
          steps++;
        } else {
          superfx_sync(s, s->sync_clock + kLine);
        }
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    (pass == 0 ? rates.single_steps : rates.catch_up) = steps / seconds;
    superfx_destroy(s);
    pictures[pass] = ram;
  }
  if (pictures[0] != pictures[1]) {
    fprintf(stderr, "superfx_bench: the two runs of the fill job drew different pictures\n");
    return GsuRates{};
  }
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 300;
  if (frames <= 0) {
    fprintf(stderr, "usage: superfx_bench [FRAMES]\n");
    return 2;
  }
  const std::vector<uint8_t> fill = read_file_bytes(rom_path("superfx_fill.sfc"));
  if (fill.empty() || read_file_bytes(rom_path("busy_lorom.sfc")).empty()) {
    fprintf(stderr, "superfx_bench: the test ROMs are missing from %s\n", QF_TEST_ROM_DIR);
    return 1;
  }
  uint32_t pc24 = 0;
  const double busy_fps = frames_per_second("busy_lorom.sfc", frames, nullptr);
  const double fill_fps = frames_per_second("superfx_fill.sfc", frames, &pc24);
  if (busy_fps <= 0 || fill_fps <= 0 || pc24 == 0) {
    fprintf(stderr, "superfx_bench: a program did not run\n");
    return 1;
  }
  const GsuRates rates = gsu_instructions_per_second(fill, pc24);
  printf("superfx_bench: GSU alone, %.0f instructions/s (full-screen 8 bpp fill job)\n", rates.single_steps);
  printf("superfx_bench: GSU alone through the catch-up, %.0f instructions/s (the same job, a scan line a sync)\n",
         rates.catch_up);
  printf("superfx_bench: busy_lorom %.0f fps; a Super FX fill frame costs %.2f busy_lorom frames\n", busy_fps,
         busy_fps / fill_fps);
  printf("superfx_bench: %.0f fps\n", fill_fps);
  return 0;
}
