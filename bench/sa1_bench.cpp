// bench/sa1_bench.cpp
//
// Whole frames of an SA-1 cartridge against whole frames of the plain busy program, side by side
// in one run. The SA-1 cartridge is the assembled two-processor program (tests/roms/sa1_duo.s):
// after start-up its SA-1 loops busily for good while the S-CPU waits in WAI for the IRQ the
// SA-1 relays once a frame from its timer. Both ROMs run the host's frame sequence (RtlRunFrame,
// every frame drawn, the audio drained), in alternating rounds from a fresh machine so that noise
// from other work on the machine spreads over both.
//
// usage: sa1_bench [FRAMES_PER_ROUND] [ROUNDS]
// Prints the SA-1's instructions per second, the frame cost of each cartridge and their ratio
// (the goal is at most 3), and last "sa1_bench: N fps" for the SA-1 cartridge.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/common_rtl.h"
#include "runtime/rtl_machine.h"
#include "snes/cart.h"
#include "snes/coprocessors/sa1.h"
#include "snes/snes.h"
#include "support/frame_run.h"
#include "support/test_files.h"

namespace {

struct RunResult {
  double seconds = 0;
  uint64_t sa1_instructions = 0;
  bool loaded = false;
};

RunResult run_rom(const std::vector<uint8_t>& rom, int frames) {
  RunResult result;
  if (!frame_run_start(rom.data(), static_cast<uint32_t>(rom.size()))) return result;
  result.loaded = true;
  std::vector<uint32_t> pixels(kFrameRunPixels);
  FrameRunTimes times;
  const Sa1* sa1 = g_snes && g_snes->cart ? g_snes->cart->sa1 : nullptr;
  const uint64_t before = sa1_instructions_executed(sa1);
  for (int frame = 0; frame < frames; ++frame) frame_run_frame(pixels.data(), &times);
  result.seconds = times.run_s + times.draw_s;
  result.sa1_instructions = sa1_instructions_executed(sa1) - before;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 300;
  const int rounds = argc > 2 ? atoi(argv[2]) : 3;
  if (frames <= 0 || rounds <= 0) {
    fprintf(stderr, "usage: sa1_bench [FRAMES_PER_ROUND] [ROUNDS]\n");
    return 2;
  }
  const std::string dir = QF_TEST_ROM_DIR;
  const std::vector<uint8_t> busy = read_file_bytes(dir + "/busy_lorom.sfc");
  const std::vector<uint8_t> sa1 = read_file_bytes(dir + "/sa1_duo.sfc");
  if (busy.empty() || sa1.empty()) {
    fprintf(stderr, "sa1_bench: cannot read the test ROMs in %s\n", dir.c_str());
    return 1;
  }
  double busy_s = 0, sa1_s = 0;
  uint64_t sa1_instructions = 0;
  for (int round = 0; round < rounds; ++round) {
    const RunResult a = run_rom(busy, frames);
    const RunResult b = run_rom(sa1, frames);
    if (!a.loaded || !b.loaded) {
      fprintf(stderr, "sa1_bench: a test ROM did not load\n");
      return 1;
    }
    busy_s += a.seconds;
    sa1_s += b.seconds;
    sa1_instructions += b.sa1_instructions;
  }
  const double total_frames = double(frames) * rounds;
  printf("sa1_bench: %.0f SA-1 instructions/s (%.0f per frame)\n", sa1_instructions / sa1_s,
         sa1_instructions / total_frames);
  printf("sa1_bench: busy_lorom %.1f us per frame, SA-1 cartridge %.1f us per frame, ratio %.2f (goal <= 3)\n",
         1e6 * busy_s / total_frames, 1e6 * sa1_s / total_frames, sa1_s / busy_s);
  printf("sa1_bench: %.0f fps\n", total_frames / sa1_s);
  return 0;
}
