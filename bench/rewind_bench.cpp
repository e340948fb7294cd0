// What rewind costs next to a plain frame, measured side by side in one run on the busy test
// program (tests/roms/busy_lorom.s) with the game's own callback record, as frame_bench runs it:
// every frame through RtlRunFrame and drawn into a 256 x 224 surface, the S-DSP ring drained as
// an audio device would.
//
// usage: rewind_bench [ROUNDS]
// Measures one rewind capture (a whole-machine snapshot into a ring slot that already has its
// buffer, with the frame's thumbnail) and one drawing of the open filmstrip (the 512 x 176 strip
// with six thumbnails), and prints both against the goal:
//   a capture <= 15% of one plain frame;  drawing the filmstrip <= 15% of one plain frame.
// For comparison it also times what the host adds for each frame it presents while the strip is
// open (the frozen frame doubled into a 512 x 448 buffer and the strip blended over its bottom,
// with the overlay primitives); the guest is frozen then, so that time is taken from no frame.
// The last line is "rewind_bench: N us per rewind capture".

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
#include "runtime/snes_overlay_draw.h"
#include "runtime/snes_rewind.h"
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
std::vector<uint32_t> s_present(512 * 448);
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// What the host adds for a frame while the filmstrip is open: the frozen frame doubled into the
// presentation buffer, then the strip over its bottom.
void compose(const uint32_t* strip, int w, int h) {
  snes_ovl_upscale_frame(s_present.data(), 512 * 4, 512, 448, s_pixels.data(), 256 * 4, 256, 224);
  snes_ovl_blit_panel_rect(s_present.data(), 512 * 4, 512, 448, strip, w, h, 0, 448 - h, w, h);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 600;
  if (rounds <= 0) {
    fprintf(stderr, "usage: rewind_bench [ROUNDS]\n");
    return 2;
  }
  s_snes = bench_start_busy_lorom("rewind_bench");
  if (!s_snes) return 1;
  for (int i = 0; i < 120; ++i) plain_step();

  // Every call captures, so each timed call is one capture; the ring is filled first, so every
  // slot already has its buffer, as it has after the first depth captures of a session.
  constexpr int kDepth = 60;
  snes_rewind_set_defaults(1, kDepth, 1);
  snes_rewind_configure();
  for (int i = 0; i < kDepth; ++i) {
    plain_step();
    snes_rewind_note_framebuffer(s_pixels.data(), 256, 224);
    snes_rewind_note_frame();
  }
  SnesRewindStatus status;
  snes_rewind_get_status(&status);
  if (status.count != kDepth) {
    fprintf(stderr, "rewind_bench: the ring holds %d snapshots, not %d\n", status.count, kDepth);
    return 1;
  }

  // Interleaved blocks, the median block of each kind kept: a burst of outside load then spoils
  // one block of every kind instead of one kind.
  const int blocks = rounds / 10 > 5 ? rounds / 10 : 5;
  constexpr int kBlock = 10;
  std::vector<double> plain, capture, strip, host;
  for (int b = 0; b < blocks; ++b) {
    Clock::time_point t = Clock::now();
    for (int i = 0; i < kBlock; ++i) plain_step();
    plain.push_back(seconds_since(t) / kBlock);

    double capture_s = 0;
    for (int i = 0; i < kBlock; ++i) {
      plain_step();
      t = Clock::now();
      snes_rewind_note_framebuffer(s_pixels.data(), 256, 224);
      snes_rewind_note_frame();
      capture_s += seconds_since(t);
    }
    capture.push_back(capture_s / kBlock);

    if (!snes_rewind_open()) {
      fprintf(stderr, "rewind_bench: the filmstrip did not open\n");
      return 1;
    }
    for (int i = 0; i < b % kDepth; ++i) snes_rewind_step(-1);  // scrubbed somewhere along
    const uint32_t* image = nullptr;
    int w = 0, h = 0;
    double strip_s = 0, host_s = 0;
    for (int i = 0; i < kBlock; ++i) {
      t = Clock::now();
      const int shown = snes_rewind_overlay_image(&image, &w, &h);
      const Clock::time_point drawn = Clock::now();
      if (!shown) {
        fprintf(stderr, "rewind_bench: the open filmstrip gave no image\n");
        return 1;
      }
      compose(image, w, h);
      strip_s += std::chrono::duration<double>(drawn - t).count();
      host_s += seconds_since(drawn);
    }
    strip.push_back(strip_s / kBlock);
    host.push_back(host_s / kBlock);
    snes_rewind_close();
  }
  snes_rewind_get_status(&status);
  const double plain_s = median(plain), capture_s = median(capture), strip_s = median(strip);
  const double host_s = median(host);
  snes_rewind_shutdown();

  printf("rewind_bench: plain frame %.1f us (%.0f frames/s), median of %d blocks of %d\n",
         1e6 * plain_s, 1 / plain_s, blocks, kBlock);
  printf("rewind_bench: snapshot %zu bytes in slots of %zu, ring of %d: %.1f MB\n",
         status.snapshot_size, status.slot_capacity, status.slots,
         (status.buffer_bytes + status.ring_bytes) / 1048576.0);
  const double capture_ratio = capture_s / plain_s, strip_ratio = strip_s / plain_s;
  printf("rewind_bench: capture %.1f us = %.1f%% of a plain frame (goal <= 15%%: %s)\n",
         1e6 * capture_s, 100 * capture_ratio, capture_ratio <= 0.15 ? "met" : "MISSED");
  printf("rewind_bench: filmstrip drawing %.1f us = %.1f%% of a plain frame (goal <= 15%%: %s)\n",
         1e6 * strip_s, 100 * strip_ratio, strip_ratio <= 0.15 ? "met" : "MISSED");
  printf("rewind_bench: host composition while open (frame upscale + strip blend) %.1f us = "
         "%.1f%% of a plain frame, guest frozen\n",
         1e6 * host_s, 100 * host_s / plain_s);
  printf("rewind_bench: %.1f us per rewind capture\n", 1e6 * capture_s);
  return 0;
}
