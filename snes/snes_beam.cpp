// snes/snes_beam.cpp
//
// The beam. It never runs on its own: callers that own the present time (the register dispatch,
// the interpreter's run loop, the frame drivers, the DMA charge) bring it forward with
// snes_sync_master_clock or snes_advance_master_cycles. As it moves it runs HDMA at H = 1024 of
// every visible line, raises the vblank NMI flag at line 225, starts the automatic joypad read
// there, fires the H/V timer IRQ and prepares HDMA at the frame wrap.
//
// Invariants:
// - The beam moves in whole steps: to the end of the line, to H = 1024 on a visible line, or to
//   one dot past a timer IRQ. A timer IRQ cuts an advance short; the caller sees fewer clocks
//   consumed than asked for and resumes later.
// - snes->beam_lead is how far the beam stands ahead of snes->master_clock. Only the $4212
//   polling advance creates a lead (it shows time passing to code that spins on HVBJOY without
//   the interpreter charging cycles); any later advance of the master clock uses the lead up
//   before it moves the beam, and the scheduling queries add it, so a polled clock is charged
//   once: the beam's total movement is the larger of the polled time and the clock's movement.
//
// The APU catch-up that the beam's time owes the audio unit is kept here too.
#include <cstdint>

#include "snes/apu.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/snes_hooks.h"
#include "snes/snes_internal.h"

namespace {

constexpr uint32_t kHdmaDot = 1024;
constexpr uint32_t kVblankLine = 225;
constexpr uint16_t kAutoJoypadBusyClocks = 4224;
constexpr uint32_t kPollAdvanceClocks = 64;
constexpr double kApuCatchupCap = 10000.0;

}  // namespace

static uint8_t s_raster_irq_off = 0;  // 0: the beam raises timer IRQs
static uint32_t s_beam_hold = 0;
static uint64_t s_catchup_calls = 0;
static uint64_t s_catchup_cycles = 0;
int32_t g_interp_apu_driving = 0;

// ---------------------------------------------------------------------------------------------
// The beam

// Rare-path bookkeeping of the timer IRQ, kept out of the step loop.
static void note_missed_irq(Snes* snes, uint32_t v, uint32_t h, uint32_t target) {
  uint32_t position = (v << 16) | target;
  if (snes->irq_fired_this_frame || position == snes->last_missed) return;
  snes->missed_irqs++;
  snes->last_missed = position;
  snes->missed_lateness = ((h - target) << 16) | v;
}

static void note_silent_frame(Snes* snes) {
  if ((snes->h_irq_enabled || snes->v_irq_enabled) && !snes->irq_fired_this_frame) {
    snes->silent_frames++;
    snes->silent_frame_vtime = snes->vtime;
  }
}

// This line's timer IRQ dot, or -1 when the timer does not fire on line v.
static inline int timer_target(const Snes* snes, uint32_t v) {
  if (snes->h_irq_enabled) {
    uint32_t target = snes->htime * 4u;
    if (target > 1363) return -1;
    if (snes->v_irq_enabled && v != snes->vtime) return -1;
    return static_cast<int>(target);
  }
  if (snes->v_irq_enabled && v == snes->vtime) return 0;
  return -1;
}

bool timer_condition_holds(const Snes* snes) {
  if (s_raster_irq_off) return false;
  const int target = timer_target(snes, snes->v);
  if (target < 0) return false;
  const uint32_t h = snes->h;
  const uint32_t t = static_cast<uint32_t>(target);
  if (!snes->h_irq_enabled) return h > 0;  // the whole line VTIME
  return h > t && h < t + 4;
}

void timer_irq_fire(Snes* snes) {
  snes->irqs_fired++;
  snes->irq_flag = 1;
  snes->irq_fired_this_frame = 1;
}

// Moves the beam by up to n master clocks and answers the clocks consumed (fewer than n when a
// timer IRQ fired). kRunDma = false is the $4212 polling advance: it neither runs HDMA nor
// prepares it at the wrap, which is left to the frame drivers that own HDMA in that mode.
template <bool kRunDma>
static uint32_t beam_advance(Snes* snes, uint32_t n) {
  uint32_t h = snes->h;
  uint32_t v = snes->v;
  uint32_t consumed = 0;
  while (n > 0) {
    uint32_t step = kSnesClocksPerLine - h;
    if (v <= kLastVisibleLine && h < kHdmaDot) step = kHdmaDot - h;
    if (step > n) step = n;

    if (v == kVblankLine && h == 0 && snes->auto_joypad_enabled) {
      snes->auto_joypad_busy = kAutoJoypadBusyClocks;
      joypad_auto_read(snes);
    }
    if (snes->auto_joypad_busy) {
      snes->auto_joypad_busy = snes->auto_joypad_busy > step ? snes->auto_joypad_busy - step : 0;
    }

    if (!s_raster_irq_off) {
      int target = timer_target(snes, v);
      if (target >= 0) {
        uint32_t t = static_cast<uint32_t>(target);
        if (t >= h && t < h + step) {
          timer_irq_fire(snes);
          consumed += t - h + 1;
          h = t + 1;
          break;
        }
        if (t < h) note_missed_irq(snes, v, h, t);
      }
    }

    h += step;
    n -= step;
    consumed += step;

    if (kRunDma && h == kHdmaDot && v <= kLastVisibleLine && !snes->hdma_by_beam_off) {
      dma_doHdma(snes->dma);
    }
    if (h == kSnesClocksPerLine) {
      h = 0;
      v++;
      if (v == kVblankLine) {
        snes->vblank_nmi_flag = 1;
        ppu_rasterFieldBoundary();
      } else if (v == kSnesLinesPerFrame) {
        snes->vblank_nmi_flag = 0;
        if (kRunDma && !snes->hdma_by_beam_off) dma_initHdma(snes->dma);
        note_silent_frame(snes);
        snes->irq_fired_this_frame = 0;
        v = 0;
      }
    }
  }
  snes->h = static_cast<uint16_t>(h);
  snes->v = static_cast<uint16_t>(v);
  snes->in_vblank = v > kLastVisibleLine;
  return consumed;
}

// Uses up the polled lead against clocks the master clock is about to move; answers the rest.
static inline uint64_t take_beam_lead(Snes* snes, uint64_t clocks) {
  uint64_t taken = snes->beam_lead < clocks ? snes->beam_lead : clocks;
  snes->beam_lead -= taken;
  return clocks - taken;
}

void snes_advance_master_cycles(Snes* snes, uint32_t n) {
  uint32_t beam_clocks = static_cast<uint32_t>(take_beam_lead(snes, n));
  uint32_t consumed = (n - beam_clocks) + beam_advance<true>(snes, beam_clocks);
  snes->master_clock += consumed;
}

void snes_sync_master_clock(Snes* snes, uint64_t target) {
  if (s_beam_hold) return;
  if (target < snes->master_clock) {
    // A rebase: the clock is declared to read target at the beam's present position.
    snes->master_clock = target;
    snes->beam_lead = 0;
    return;
  }
  uint64_t delta = target - snes->master_clock;
  uint64_t beam_clocks = take_beam_lead(snes, delta);
  snes->master_clock += delta - beam_clocks;
  while (beam_clocks > 0) {
    uint32_t chunk = beam_clocks > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(beam_clocks);
    uint32_t consumed = beam_advance<true>(snes, chunk);
    snes->master_clock += consumed;
    beam_clocks -= consumed;
    if (consumed < chunk) break;  // a timer IRQ fired; the next sync resumes from here
  }
}

void snes_beam_hold(uint32_t n) { s_beam_hold = n; }

// Whether the HDMA dots change nothing until the frame wraps: no channel is enabled, or every
// enabled one has ended its table and waits for no start. Only a register write (which syncs the
// beam first) and the wrap's start can change that.
static bool hdma_dots_inert(const Snes* snes) {
  if (snes->hdma_by_beam_off || !snes->dma) return true;
  const Dma* dma = snes->dma;
  for (int i = 0; i < 8; i++) {
    const DmaChannel& c = dma->channel[i];
    if (c.hdma_enabled && (!c.terminated || (dma->hdma_init_pending >> i & 1))) return false;
  }
  return true;
}

// Whether no timer IRQ can fire on any line while the registers stay as they are. Without the
// V enable the target is the same on every line.
static bool timer_irq_silent(const Snes* snes) {
  return s_raster_irq_off || (!snes->v_irq_enabled && timer_target(snes, 0) < 0);
}

uint64_t snes_beam_quiet_until(const Snes* snes) {
  const uint32_t h = snes->h;
  const uint32_t v = snes->v;
  // The automatic joypad read starts with the first movement at the start of line 225.
  if (v == kVblankLine && h == 0) return 0;
  // Without a timer IRQ and with HDMA at rest, the lines up to the start of vblank, or in vblank
  // up to the wrap, hold no event: the beam only counts through them.
  if (timer_irq_silent(snes) && hdma_dots_inert(snes)) {
    const uint32_t end_line = v < kVblankLine ? kVblankLine : kSnesLinesPerFrame;
    return snes->master_clock + snes->beam_lead + uint64_t(end_line - v) * kSnesClocksPerLine - h;
  }
  uint32_t step = kSnesClocksPerLine - h;
  if (v <= kLastVisibleLine && h < kHdmaDot) step = kHdmaDot - h;
  if (!s_raster_irq_off) {
    const int target = timer_target(snes, v);
    if (target >= 0 && static_cast<uint32_t>(target) >= h &&
        static_cast<uint32_t>(target) < h + step)
      step = static_cast<uint32_t>(target) - h + 1;
  }
  return snes->master_clock + snes->beam_lead + step;
}

static uint32_t clamp_u32(uint64_t value) {
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

uint32_t snes_master_clocks_until_line(const Snes* snes, int line) {
  if (!snes || line < 0 || line > 261) return 0;
  uint32_t target = static_cast<uint32_t>(line);
  uint64_t distance = 0;
  if (snes->v != target || snes->h != 0) {
    uint32_t lines = snes->v < target ? target - snes->v : target + kSnesLinesPerFrame - snes->v;
    distance = static_cast<uint64_t>(lines) * kSnesClocksPerLine - snes->h;
  }
  return clamp_u32(distance + snes->beam_lead);
}

uint32_t snes_master_clocks_until_hdma(const Snes* snes) {
  if (!snes) return 0;
  const uint64_t h = snes->h;
  const uint64_t v = snes->v;
  uint64_t distance;
  if (v <= kLastVisibleLine && h < kHdmaDot)
    distance = kHdmaDot - h;
  else if (v < kLastVisibleLine)
    distance = kSnesClocksPerLine - h + kHdmaDot;
  else
    distance = (kSnesLinesPerFrame - v) * kSnesClocksPerLine - h;
  return clamp_u32(distance + snes->beam_lead);
}

uint32_t snes_master_clocks_until_irq(const Snes* snes) {
  if (!snes || snes->irq_flag) return 0;
  if (!snes->h_irq_enabled && !snes->v_irq_enabled) return 0;
  if (snes->h_irq_enabled && snes->htime * 4u > 1363) return 0;
  if (snes->v_irq_enabled && snes->vtime > 261) return 0;
  const int64_t h = snes->h;
  const int64_t v = snes->v;
  const int64_t vtime = snes->vtime;
  int64_t distance;
  if (!snes->v_irq_enabled) {
    int64_t target = snes->htime * 4;
    distance = h < target ? target - h : target - h + kSnesClocksPerLine;
  } else {
    int64_t target = snes->h_irq_enabled ? snes->htime * 4 : 0;
    if (v < vtime) {
      distance = (vtime - v) * kSnesClocksPerLine + target - h;
    } else if (v > vtime) {
      distance = (vtime + kSnesLinesPerFrame - v) * kSnesClocksPerLine + target - h;
    } else if (snes->h_irq_enabled && h < target) {
      distance = target - h;
    } else {
      distance = kSnesClocksPerFrame + target - h;
    }
  }
  return clamp_u32(static_cast<uint64_t>(distance) + snes->beam_lead);
}

bool snes_next_irq_master(const Snes* snes, uint64_t now, uint64_t* out) {
  if (!snes || !out) return false;
  if (!snes->h_irq_enabled && !snes->v_irq_enabled) return false;
  if (snes->h_irq_enabled && snes->htime * 4u > 1363) return false;
  const uint64_t base = now + snes->beam_lead;
  const uint32_t h = snes->h;
  const uint32_t target = snes->h_irq_enabled ? snes->htime * 4u : 0;
  if (!snes->v_irq_enabled) {
    *out = target >= h ? base + target - h : base + (kSnesClocksPerLine - h) + target;
    return true;
  }
  if (snes->v == snes->vtime) {
    if (snes->h_irq_enabled ? target >= h : h == 0) {
      *out = base + target - h;
      return true;
    }
  }
  uint64_t accumulated = 0;
  for (uint32_t k = 1; k <= kSnesLinesPerFrame; k++) {
    accumulated += k == 1 ? kSnesClocksPerLine - h : kSnesClocksPerLine;
    if ((snes->v + k) % kSnesLinesPerFrame == snes->vtime) {
      *out = base + accumulated + target;
      return true;
    }
  }
  return false;
}

void snes_catchupApu(Snes* snes) {
  if (snes->apu_debt > kApuCatchupCap) snes->apu_debt = kApuCatchupCap;  // the excess is dropped
  uint32_t n = snes->apu_debt > 0.0 ? static_cast<uint32_t>(snes->apu_debt) : 0;
  if (g_snes_trace_hooks.audio_producer) g_snes_trace_hooks.audio_producer(1);
  apu_run_cycles(snes->apu, n);
  if (g_snes_trace_hooks.audio_producer) g_snes_trace_hooks.audio_producer(0);
  snes->apu_debt -= n;
  if (snes->apu_debt < 0.0) snes->apu_debt = 0.0;
  s_catchup_calls++;
  s_catchup_cycles += n;
}

void snes_catchup_stats(uint64_t* out_calls, uint64_t* out_cycles) {
  if (out_calls) *out_calls = s_catchup_calls;
  if (out_cycles) *out_cycles = s_catchup_cycles;
}

void snes_set_hdma_beam_enabled(Snes* snes, bool enabled) { snes->hdma_by_beam_off = !enabled; }
void snes_set_raster_irq_beam_enabled(bool enabled) { s_raster_irq_off = !enabled; }
// HVBJOY. Outside the interpreter (which charges the cycles of the polling loop itself) every
// read first moves the beam 64 clocks, so that code spinning on $4212 sees time pass; the lead
// is charged against the master clock's next movement instead of adding to it.
uint8_t read_hvbjoy(Snes* snes) {
  if (!g_interp_apu_driving) snes->beam_lead += beam_advance<false>(snes, kPollAdvanceClocks);
  uint8_t value = 0;
  if (snes->in_vblank || snes->v > kLastVisibleLine) value |= 0x80;
  if (snes->h > 1023) value |= 0x40;
  if (snes->auto_joypad_busy) value |= 0x01;
  return value;
}
