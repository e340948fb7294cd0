// What drawing the open save-state browser costs next to a plain frame, measured side by side in
// one run on the busy test program (tests/roms/busy_lorom.s) with the game's own callback record,
// as frame_bench runs it: every frame through RtlRunFrame, drawn into a 256 x 224 surface, the
// S-DSP ring drained as an audio device would.
//
// A presented frame with the menu open is what the host's modal loop does each pass: the frozen
// frame upscaled twice into a 512 x 448 presentation buffer, the panel asked for, and the panel
// blitted over it. The panel is measured redrawn on every pass (the cursor moves each time, the
// worst case; a still menu hands out the panel it drew before), over a save folder in which all
// 13 slots hold a state with a thumbnail. Opening the menu, which also reads the 13 thumbnails,
// is reported on its own.
//
// usage: overlay_bench [ROUNDS]
// The goal is a redraw of at most 15% of one plain frame. The last line is
// "overlay_bench: N % of a frame per open-menu redraw".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "engine/common_cpu_infra.h"
#include "game/game_rtl.h"
#include "host/audio_lock.h"
#include "host/util.h"
#include "runtime/common_rtl.h"
#include "runtime/save_slots.h"
#include "runtime/savestate.h"
#include "runtime/snes_overlay_draw.h"
#include "runtime/snes_savestate_menu.h"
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

void plain_step() {
  RtlRunFrame(0);
  PpuBeginDrawing(s_snes->ppu, s_pixels.data(), 256 * 4, kPpuRenderLayered);
  kGameInfo.draw_ppu_frame();
  RtlApuLock();
  Dsp* dsp = s_snes->apu->dsp;
  dsp_advance(dsp, dsp_available(dsp));
  RtlApuUnlock();
}

double plain_frame_seconds(int n) {
  Clock::time_point t = Clock::now();
  for (int i = 0; i < n; ++i) plain_step();
  return seconds_since(t) / n;
}

// One pass of the host's modal loop with the menu open.
void present_menu() {
  snes_ovl_upscale_frame(s_present.data(), 512 * 4, 512, 448, s_pixels.data(), 256 * 4, 256, 224);
  const uint32_t* panel = nullptr;
  int w = 0, h = 0;
  if (snes_savestate_menu_overlay_image(&panel, &w, &h))
    snes_ovl_blit_panel(s_present.data(), 512 * 4, 512, 448, panel, w, h);
}

double redraw_seconds(int n) {
  Clock::time_point t = Clock::now();
  for (int i = 0; i < n; ++i) {
    snes_savestate_menu_handle_key(i & 1 ? '2' : '3', 0);  // a cursor move: the panel is redrawn
    present_menu();
  }
  return seconds_since(t) / n;
}

double still_seconds(int n) {
  Clock::time_point t = Clock::now();
  for (int i = 0; i < n; ++i) present_menu();
  return seconds_since(t) / n;
}

double open_seconds() {
  snes_savestate_menu_close();
  snes_savestate_menu_poll_open(0);
  Clock::time_point t = Clock::now();
  snes_savestate_menu_poll_open(0x804);
  present_menu();
  return seconds_since(t);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 600;
  if (rounds <= 0) {
    fprintf(stderr, "usage: overlay_bench [ROUNDS]\n");
    return 2;
  }
  s_snes = bench_start_busy_lorom("overlay_bench");
  if (!s_snes) return 1;
  for (int i = 0; i < 120; ++i) plain_step();

  char folder[] = "/tmp/qf_overlay_bench_XXXXXX";
  if (!mkdtemp(folder) || !RtlSetSaveRoot(folder)) {
    fprintf(stderr, "overlay_bench: no scratch folder for the slots\n");
    return 1;
  }
  snes_savestate_menu_note_frame(s_pixels.data(), 256, 224);
  for (int slot = 0; slot < kSavestateMenuSlots; ++slot) {
    char path[kSlotPathCapacity];
    RtlSaveSlotPath(slot, path, sizeof(path));
    if (!RtlSaveSnapshot(path)) {
      fprintf(stderr, "overlay_bench: cannot save %s\n", path);
      return 1;
    }
    snes_savestate_menu_note_slot_saved(slot);
  }
  snes_savestate_menu_poll_open(0);
  snes_savestate_menu_poll_open(0x804);

  const int blocks = rounds / 10 > 5 ? rounds / 10 : 5;
  constexpr int kBlock = 10;
  std::vector<double> plain, redraw, still, opening;
  for (int b = 0; b < blocks; ++b) {
    plain.push_back(plain_frame_seconds(kBlock));
    redraw.push_back(redraw_seconds(kBlock));
    still.push_back(still_seconds(kBlock));
    opening.push_back(open_seconds());
  }
  snes_savestate_menu_close();
  RtlSetSaveRoot(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);

  const double plain_s = median(plain), redraw_s = median(redraw), still_s = median(still),
               open_s = median(opening);
  const double ratio = redraw_s / plain_s;
  printf("overlay_bench: plain frame %.1f us (%.0f frames/s), median of %d blocks of %d\n",
         1e6 * plain_s, 1 / plain_s, blocks, kBlock);
  printf("overlay_bench: open menu, panel redrawn: %.1f us per presented frame (%.1f%%)\n",
         1e6 * redraw_s, 100 * ratio);
  printf("overlay_bench: open menu, panel unchanged: %.1f us per presented frame (%.1f%%)\n",
         1e6 * still_s, 100 * still_s / plain_s);
  printf("overlay_bench: opening with 13 thumbnails read: %.1f us (%.1f%%)\n", 1e6 * open_s,
         100 * open_s / plain_s);
  printf("overlay_bench: redraw = %.1f%% of a plain frame (goal <= 15%%: %s)\n", 100 * ratio,
         ratio <= 0.15 ? "met" : "MISSED");
  printf("overlay_bench: %.1f %% of a frame per open-menu redraw\n", 100 * ratio);
  return 0;
}
