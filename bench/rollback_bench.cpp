// What rollback and run-ahead cost next to a plain frame, measured side by side in one run on the
// busy test program (tests/roms/busy_lorom.s) with the game's own callback record, as
// frame_bench runs it: every frame through RtlRunFrame and drawn into a 256 x 224 surface, the
// S-DSP ring drained as an audio device would.
//
// usage: rollback_bench [ROUNDS]
// Prints the plain frame time, the rollback save and load times and the snapshot size, host steps
// per second with run-ahead of 1 to 4 frames, and the two goals as ratios:
//   rollback save + load <= 10% of one plain frame;
//   a run-ahead step of k frames <= (k + 1) plain frames + 10%.
// The last line is "rollback_bench: N us per rollback save+load".
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "engine/common_cpu_infra.h"
#include "game/game_rtl.h"
#include "host/audio_lock.h"
#include "host/util.h"
#include "runtime/common_rtl.h"
#include "runtime/rollback.h"
#include "runtime/rtl_machine.h"
#include "runtime/snes_runahead.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/ppu.h"
#include "snes/snes.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

std::vector<uint32_t> s_pixels(256 * 224);
Snes* s_snes = nullptr;

void draw() {
  PpuBeginDrawing(s_snes->ppu, s_pixels.data(), 256 * 4, 0);
  kGameInfo.draw_ppu_frame();
}

void drain_audio() {
  RtlApuLock();
  Dsp* dsp = s_snes->apu->dsp;
  dsp_advance(dsp, dsp_available(dsp));
  RtlApuUnlock();
}

void plain_step() {
  RtlRunFrame(0);
  draw();
  drain_audio();
}

void capture(void*, int) { draw(); }

// Seconds per plain frame over n frames.
double plain_frame_seconds(int n) {
  Clock::time_point t = Clock::now();
  for (int i = 0; i < n; ++i) plain_step();
  return seconds_since(t) / n;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double runahead_step_seconds(int k, int n) {
  snes_runahead_set_frames(k);
  Clock::time_point t = Clock::now();
  for (int i = 0; i < n; ++i) {
    if (!snes_runahead_run_frame(0)) {
      RtlRunFrame(0);
      draw();
    }
    drain_audio();
  }
  const double s = seconds_since(t) / n;
  snes_runahead_set_frames(0);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 600;
  if (rounds <= 0) {
    fprintf(stderr, "usage: rollback_bench [ROUNDS]\n");
    return 2;
  }
  s_snes = bench_start_busy_lorom("rollback_bench");
  if (!s_snes) return 1;
  snes_runahead_set_capture(capture, nullptr);
  for (int i = 0; i < 120; ++i) plain_step();

  // The machine is shared with other work, so the figures are taken in interleaved blocks (plain
  // frames, rollback save and load, each run-ahead depth) and the median block of each is kept:
  // a burst of outside load then spoils one block of every kind instead of one kind.
  const int blocks = rounds / 10 > 5 ? rounds / 10 : 5;
  constexpr int kBlock = 10;
  std::vector<double> plain, save, load, ahead[5];
  std::vector<uint8_t> blob(RtlRollbackSnapshotBound());
  uint64_t size = 0;
  fflush(stderr);
  const int saved_stderr = dup(2);  // run-ahead announces every change of depth
  const int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) dup2(null_fd, 2);
  for (int b = 0; b < blocks; ++b) {
    plain.push_back(plain_frame_seconds(kBlock));
    double save_s = 0, load_s = 0;
    for (int i = 0; i < kBlock; ++i) {
      plain_step();
      Clock::time_point t0 = Clock::now();
      size = RtlRollbackSaveToMemory(blob.data(), blob.size());
      Clock::time_point t1 = Clock::now();
      if (size == 0 || !RtlRollbackLoadFromMemory(blob.data(), size)) {
        dup2(saved_stderr, 2);
        fprintf(stderr, "rollback_bench: rollback failed\n");
        return 1;
      }
      save_s += std::chrono::duration<double>(t1 - t0).count();
      load_s += seconds_since(t1);
    }
    save.push_back(save_s / kBlock);
    load.push_back(load_s / kBlock);
    for (int k = 1; k <= 4; ++k) ahead[k].push_back(runahead_step_seconds(k, kBlock));
  }
  fflush(stderr);
  dup2(saved_stderr, 2);
  if (null_fd >= 0) close(null_fd);
  close(saved_stderr);
  const double plain_s = median(plain), save_s = median(save), load_s = median(load);
  double step_s[5] = {plain_s, 0, 0, 0, 0};
  for (int k = 1; k <= 4; ++k) step_s[k] = median(ahead[k]);

  printf("rollback_bench: plain frame %.1f us (%.0f frames/s), median of %d blocks of %d\n",
         1e6 * plain_s, 1 / plain_s, blocks, kBlock);
  printf("rollback_bench: rollback snapshot %llu bytes, save %.1f us, load %.1f us\n",
         static_cast<unsigned long long>(size), 1e6 * save_s, 1e6 * load_s);
  const double rollback_ratio = (save_s + load_s) / plain_s;
  printf("rollback_bench: save+load = %.1f%% of a plain frame (goal <= 10%%: %s)\n",
         100 * rollback_ratio, rollback_ratio <= 0.10 ? "met" : "MISSED");
  for (int k = 1; k <= 4; ++k) {
    const double bound = (k + 1) * plain_s * 1.10;
    printf("rollback_bench: run-ahead %d: %.0f steps/s, %.1f us per step = %.2f plain frames "
           "(goal <= %.2f: %s)\n",
           k, 1 / step_s[k], 1e6 * step_s[k], step_s[k] / plain_s, (k + 1) * 1.10,
           step_s[k] <= bound ? "met" : "MISSED");
  }
  snes_runahead_shutdown();
  printf("rollback_bench: %.1f us per rollback save+load\n", 1e6 * (save_s + load_s));
  return 0;
}
