// tests/support/frame_run.cpp
//
// The frame sequence of the desktop host without a window: see frame_run.h. The developer
// profilers (OSTRAVEIL_PHASE_MS, the timed APU syncs) stay off unless the caller asks for them:
// they read the host clock hundreds of times a frame and sample the interpreter, so a benchmark
// with them on partly measures its own probes. They compute nothing the guest sees; the pinned
// digests are taken with them off.
#include "runtime/rtl_machine.h"
#include "support/frame_run.h"

#include <chrono>
#include <cstdlib>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "game/game_rtl.h"
#include "host/audio_lock.h"
#include "host/crc32.h"
#include "runtime/common_rtl.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/ppu.h"
#include "snes/snes.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

bool s_digest_audio;
uint32_t s_audio_crc = 0xFFFFFFFFu;

void drain_audio(Snes* snes) {
  RtlApuLock();
  Dsp* dsp = snes->apu->dsp;
  const uint32_t n = dsp_available(dsp);
  if (s_digest_audio) {
    for (uint32_t i = 0; i < n; i++) {
      int16_t left, right;
      dsp_peek(dsp, i, &left, &right);
      const uint8_t bytes[4] = {uint8_t(left), uint8_t(uint16_t(left) >> 8), uint8_t(right),
                                uint8_t(uint16_t(right) >> 8)};
      s_audio_crc = crc32_update(s_audio_crc, bytes, sizeof bytes);
    }
  }
  dsp_advance(dsp, n);
  RtlApuUnlock();
}

}  // namespace

bool frame_run_start(const uint8_t* rom, uint32_t size, bool profilers) {
  RtlRegisterGame(&kGameInfo);
  Snes* snes = SnesInit(rom, size);
  if (!snes) return false;
  RtlEnableExtendedFrameTiming();
  if (profilers) {
    setenv("OSTRAVEIL_PHASE_MS", "1", 1);
    rtl_apu_sync_profile(true);
  }
  return true;
}

void frame_run_frame(uint32_t* pixels, FrameRunTimes* times, uint32_t input) {
  const Clock::time_point t0 = Clock::now();
  RtlRunFrame(input);
  const Clock::time_point t1 = Clock::now();
  frame_run_draw(pixels);
  const Clock::time_point t2 = Clock::now();
  drain_audio(g_snes);
  if (times) {
    times->run_s += seconds_between(t0, t1);
    times->draw_s += seconds_between(t1, t2);
  }
}

void frame_run_draw(uint32_t* pixels) {
  // The layered renderer, as the host draws with its default configuration (NewRenderer = 1).
  PpuBeginDrawing(g_snes->ppu, pixels, kFrameRunWidth * 4, kPpuRenderLayered);
  kGameInfo.draw_ppu_frame();
}

void frame_run_drain_audio() { drain_audio(g_snes); }

uint32_t frame_run_state_crc(const uint32_t* pixels) {
  uint32_t state = crc32_update(0xFFFFFFFFu, g_ram, sizeof(g_ram));
  state = crc32_update(state, g_snes->apu->ram, sizeof(g_snes->apu->ram));
  state = crc32_update(state, pixels, kFrameRunPixels * sizeof(uint32_t));
  return state ^ 0xFFFFFFFFu;
}

uint64_t frame_run_master_clock() { return g_cpu.master_clock; }

void frame_run_digest_audio() {
  s_digest_audio = true;
  s_audio_crc = 0xFFFFFFFFu;
}

uint32_t frame_run_audio_crc() { return s_audio_crc ^ 0xFFFFFFFFu; }
