// snes/snes.cpp
//
// The machine record and its beam. The beam never runs on its own: callers that own the present
// time (the register dispatch, the interpreter's run loop, the frame drivers, the DMA charge)
// bring it forward with snes_sync_master_clock or snes_advance_master_cycles. As it moves it runs
// HDMA at H = 1024 of every visible line, raises the vblank NMI flag at line 225, starts the
// automatic joypad read there, fires the H/V timer IRQ and prepares HDMA at the frame wrap.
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
// The bus decoder, the B-bus, the WRAM port and the S-CPU I/O registers live here too.
#include "snes/snes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "host/host_main.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/audio_trace.h"
#include "runtime/diagnostics/ppu_dma_trace.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/ppu.h"
#include "snes/saveload.h"

uint8_t g_ostraveil_last_hdmaen = 0;

namespace {

constexpr uint32_t kHdmaDot = 1024;
constexpr uint32_t kLastVisibleLine = 224;
constexpr uint32_t kVblankLine = 225;
constexpr uint16_t kAutoJoypadBusyClocks = 4224;
constexpr uint32_t kPollAdvanceClocks = 64;
constexpr double kApuCatchupCap = 10000.0;

}  // namespace

static uint8_t s_raster_irq_off = 0;  // 0: the beam raises timer IRQs
static SnesMasterClockChargeHook s_charge_hook = nullptr;
static SnesWramWriteLogHook s_wram_log_hook = nullptr;
static uint32_t s_beam_hold = 0;
static uint32_t s_saveload_version = 10;
static uint64_t s_catchup_calls = 0;
static uint64_t s_catchup_cycles = 0;

// OSTRAVEIL_REG_TRACE, read once at the first NMITIMEN or MDMAEN write.
static int s_reg_trace = -1;
static uint32_t s_nmitimen_traced = 0;
static uint32_t s_mdmaen_traced = 0;

// ---------------------------------------------------------------------------------------------
// Construction and reset

Snes* snes_init(uint8_t* wram) {
  Snes* snes = static_cast<Snes*>(calloc(1, sizeof(Snes)));
  if (!snes) return nullptr;
  snes->wram = wram;
  snes->cpu = cpu_init();
  if (snes->cpu) snes->apu = apu_init();
  if (snes->apu) snes->dma = dma_init(snes);
  if (snes->dma) snes->ppu = ppu_init();
  if (snes->ppu) snes->cart = cart_init(snes);
  if (!snes->cart) {
    // Out of memory part way: give back what was made, the caller reports the failure.
    snes_free(snes);
    return nullptr;
  }
  snes->pad_word[0] = snes->pad_word[1] = 0;
  return snes;
}

void snes_free(Snes* snes) {
  if (!snes) return;
  if (snes->cpu) cpu_free(snes->cpu);
  if (snes->apu) apu_free(snes->apu);
  if (snes->dma) dma_free(snes->dma);
  if (snes->ppu) ppu_free(snes->ppu);
  if (snes->cart) cart_free(snes->cart);
  free(snes);
}

void snes_reset(Snes* snes, bool hard) {
  cart_reset(snes->cart);
  cpu_reset(snes->cpu);
  apu_reset(snes->apu);
  dma_reset(snes->dma);
  ppu_reset(snes->ppu);
  ppu_rasterReset();
  if (hard && snes->wram) memset(snes->wram, 0, kSnesWramSize);
  snes->wram_port_address = 0;
  snes->h_irq_enabled = snes->v_irq_enabled = 0;
  snes->h = snes->v = 0;
  snes->beam_lead = 0;
  snes->apu_debt = 0.0;
  snes->nmi_enabled = 0;
  snes->htime = snes->vtime = 0x1FF;
  snes->vblank_nmi_flag = 0;
  snes->nmi_taken = 0;
  snes->irq_flag = 0;
  snes->in_vblank = 0;
  snes->auto_joypad_enabled = 0;
  snes->auto_joypad_busy = 0;
  snes->serial_strobe = 0;
  snes->serial_bit_index[0] = snes->serial_bit_index[1] = 0;
  snes->serial_latched_word[0] = snes->serial_latched_word[1] = 0;
  joypad_reset_state();
  snes->wrio_latch = 0;
  snes->wrmpya = 0xFF;
  snes->rdmpy = 0xFE01;
  snes->wrdiv = 0xFFFF;
  snes->rddiv = 0x0101;
}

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
          snes->irqs_fired++;
          snes->irq_flag = 1;
          snes->irq_fired_this_frame = 1;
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
  audio_trace_set_producer(1);
  for (uint32_t i = 0; i < n; i++) apu_cycle(snes->apu);
  audio_trace_set_producer(0);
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
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook fn) { s_charge_hook = fn; }
void snes_set_wram_write_log_hook(SnesWramWriteLogHook fn) { s_wram_log_hook = fn; }

// ---------------------------------------------------------------------------------------------
// Bus

static inline void store_wram(Snes* snes, uint32_t offset, uint8_t value, const char* tag) {
  uint8_t old = snes->wram[offset];
  snes->wram[offset] = value;
  if (s_wram_log_hook) s_wram_log_hook(offset, value, tag);
  debug_on_wram_write_byte(offset, old, value);
}

static uint8_t read_apu_port(Snes* snes, uint8_t reg) {
  RtlApuLock();
  rtl_sync_apu_to_cpu_locked();
  uint8_t port = reg & 3;
  uint8_t value = snes->apu->out_ports[port];
  value = rtl_apu_port_observers_read(static_cast<uint16_t>(0x2100 + reg), value);
  audio_trace_on_cpu_port_read(port, value);
  RtlApuUnlock();
  return value;
}

uint8_t snes_readBBus(Snes* snes, uint8_t reg) {
  if (reg < 0x40) return ppu_read(snes->ppu, reg);
  if (reg < 0x80) return read_apu_port(snes, reg);
  if (reg == 0x80) {
    uint8_t value = snes->wram[snes->wram_port_address];
    snes->wram_port_address = (snes->wram_port_address + 1) & 0x1FFFF;
    return value;
  }
  return 0;
}

void snes_writeBBus(Snes* snes, uint8_t reg, uint8_t value) {
  if (reg < 0x40) {
    ppu_write(snes->ppu, reg, value);
  } else if (reg < 0x80) {
    RtlApuWrite(static_cast<uint16_t>(0x2100 + reg), value);
  } else if (reg == 0x80) {
    store_wram(snes, snes->wram_port_address & 0x1FFFF, value, "wmdata");
    snes->wram_port_address = (snes->wram_port_address + 1) & 0x1FFFF;
  } else if (reg == 0x81) {
    snes->wram_port_address = (snes->wram_port_address & 0x1FF00) | value;
  } else if (reg == 0x82) {
    snes->wram_port_address = (snes->wram_port_address & 0x100FF) | (value << 8);
  } else if (reg == 0x83) {
    snes->wram_port_address = (snes->wram_port_address & 0x0FFFF) | ((value & 1u) << 16);
  }
}

static bool reg_trace_enabled() {
  if (s_reg_trace < 0) {
    const char* value = getenv("OSTRAVEIL_REG_TRACE");
    s_reg_trace = value && value[0] && value[0] != '0';
  }
  return s_reg_trace != 0;
}

// HVBJOY. Outside the interpreter (which charges the cycles of the polling loop itself) every
// read first moves the beam 64 clocks, so that code spinning on $4212 sees time pass; the lead
// is charged against the master clock's next movement instead of adding to it.
static uint8_t read_hvbjoy(Snes* snes) {
  if (!g_interp_apu_driving) snes->beam_lead += beam_advance<false>(snes, kPollAdvanceClocks);
  uint8_t value = 0;
  if (snes->in_vblank || snes->v > kLastVisibleLine) value |= 0x80;
  if (snes->h > 1023) value |= 0x40;
  if (snes->auto_joypad_busy) value |= 0x01;
  return value;
}

uint8_t snes_readReg(Snes* snes, uint16_t addr) {
  switch (addr) {
    case 0x4016:
    case 0x4017:
      return joypad_read_port(snes, addr - 0x4016);
    case 0x4210: {
      uint8_t value = snes->vblank_nmi_flag ? 0x82 : static_cast<uint8_t>((snes->nmi_taken << 7) | 2);
      snes->vblank_nmi_flag = 0;
      snes->nmi_taken = 0;
      return value;
    }
    case 0x4211: {
      uint8_t value = static_cast<uint8_t>(snes->irq_flag << 7);
      snes->irq_flag = 0;
      return value;
    }
    case 0x4212:
      return read_hvbjoy(snes);
    case 0x4213:
      return joypad_read_iobit();
    case 0x4214:
      return snes->rddiv & 0xFF;
    case 0x4215:
      return snes->rddiv >> 8;
    case 0x4216:
      return snes->rdmpy & 0xFF;
    case 0x4217:
      return snes->rdmpy >> 8;
    default:
      if (addr >= 0x4218 && addr <= 0x421F) return joypad_auto_read_reg_addr(snes, addr);
      return 0;
  }
}

static void trace_dma_start(Snes* snes, uint8_t mask) {
  for (int ch = 0; ch < 8; ch++) {
    if (!(mask & (1 << ch))) continue;
    const DmaChannel& c = snes->dma->channel[ch];
    fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch, c.b_address,
            c.a_bank, c.a_address, c.size);
  }
}

// MDMAEN: the transfer's time is charged first (8 clocks a byte, 8 a channel, 12 a start), then
// the whole transfer runs at once.
static void start_general_dma(Snes* snes, uint8_t mask) {
  if (mask && reg_trace_enabled() && s_mdmaen_traced < 30) {
    s_mdmaen_traced++;
    trace_dma_start(snes, mask);
  }
  uint64_t charge = 12;
  for (int ch = 0; ch < 8; ch++) {
    if (!(mask & (1 << ch))) continue;
    const DmaChannel& c = snes->dma->channel[ch];
    ppudma_record_dma(ch, c.from_b, c.a_bank, c.a_address, c.b_address, c.size);
    uint64_t bytes = c.size ? c.size : 0x10000;
    charge += 8 * (bytes + 1);
  }
  if (s_charge_hook) {
    s_charge_hook(snes, charge);
  } else {
    snes_advance_master_cycles(snes, static_cast<uint32_t>(charge));
  }
  dma_startDma(snes->dma, mask, false);
  while (dma_cycle(snes->dma)) {
  }
}

void snes_writeReg(Snes* snes, uint16_t addr, uint8_t value) {
  switch (addr) {
    case 0x4016:
      joypad_write_strobe(snes, value);
      break;
    case 0x4200:
      snes->auto_joypad_enabled = value & 1;
      if (!snes->auto_joypad_enabled) snes->auto_joypad_busy = 0;
      snes->h_irq_enabled = (value >> 4) & 1;
      snes->v_irq_enabled = (value >> 5) & 1;
      snes->nmi_enabled = (value >> 7) & 1;
      if (!snes->h_irq_enabled && !snes->v_irq_enabled) snes->irq_flag = 0;
      if (reg_trace_enabled() && s_nmitimen_traced < 20) {
        s_nmitimen_traced++;
        fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value,
                (value >> 7) & 1, (value >> 4) & 1, (value >> 5) & 1, value & 1);
      }
      break;
    case 0x4201:
      if (snes->wrio_latch && !(value & 0x80)) ppu_read(snes->ppu, 0x37);  // latch the counters
      snes->wrio_latch = value >> 7;
      joypad_write_iobit(snes, value);
      break;
    case 0x4202:
      snes->wrmpya = value;
      break;
    case 0x4203:
      snes->rdmpy = static_cast<uint16_t>(snes->wrmpya * value);
      break;
    case 0x4204:
      snes->wrdiv = (snes->wrdiv & 0xFF00) | value;
      break;
    case 0x4205:
      snes->wrdiv = static_cast<uint16_t>((snes->wrdiv & 0x00FF) | (value << 8));
      break;
    case 0x4206:
      if (value == 0) {
        snes->rdmpy = snes->wrdiv;
        snes->rddiv = 0xFFFF;
      } else {
        snes->rddiv = snes->wrdiv / value;
        snes->rdmpy = snes->wrdiv % value;
      }
      break;
    case 0x4207:
      snes->htime = (snes->htime & 0x100) | value;
      break;
    case 0x4208:
      snes->htime = static_cast<uint16_t>((snes->htime & 0xFF) | ((value & 1) << 8));
      break;
    case 0x4209:
      snes->vtime = (snes->vtime & 0x100) | value;
      if (snes->v_irq_enabled && snes->v <= kLastVisibleLine && snes->vtime < snes->v) {
        snes->late_vtime_writes++;
        snes->last_late_vtime_write = (static_cast<uint32_t>(snes->v) << 16) | snes->vtime;
      }
      break;
    case 0x420A:
      snes->vtime = static_cast<uint16_t>((snes->vtime & 0xFF) | ((value & 1) << 8));
      break;
    case 0x420B:
      start_general_dma(snes, value);
      break;
    case 0x420C:
      g_ostraveil_last_hdmaen = value;
      ppu_wlog_note_reg(0x420C, value);
      ppu_rasterRecord(0x420C, snes->v, value);
      dma_startDma(snes->dma, value, true);
      break;
    default:
      break;  // $4017, $420D-$421F: nothing to write
  }
}

uint8_t snes_read(Snes* snes, uint32_t addr) {
  uint8_t bank = static_cast<uint8_t>(addr >> 16);
  uint16_t a = addr & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F) return snes->wram[addr & 0x1FFFF];
  if (bank & 0x40) return cart_read(snes->cart, bank, a);
  if (a < 0x2000) return snes->wram[a];
  if (a >= 0x2100 && a < 0x2200) return snes_readBBus(snes, a & 0xFF);
  if (a == 0x4016 || a == 0x4017 || (a >= 0x4200 && a < 0x4220)) return snes_readReg(snes, a);
  if (a >= 0x4300 && a < 0x4380) return dma_read(snes->dma, a);
  return cart_read(snes->cart, bank, a);
}

void snes_write(Snes* snes, uint32_t addr, uint8_t value) {
  uint8_t bank = static_cast<uint8_t>(addr >> 16);
  uint16_t a = addr & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F) {
    store_wram(snes, addr & 0x1FFFF, value, "snes_write");
  } else if (!(bank & 0x40)) {
    if (a < 0x2000) {
      store_wram(snes, a, value, "snes_write_mirror");
    } else if (a >= 0x2100 && a < 0x2200) {
      snes_writeBBus(snes, a & 0xFF, value);
    } else if (a >= 0x4200 && a < 0x4220) {
      snes_writeReg(snes, a, value);
    } else if (a == 0x4016) {
      joypad_write_strobe(snes, value);
    } else if (a >= 0x4300 && a < 0x4380) {
      dma_write(snes->dma, a, value);
      // S-DD1 boards watch the channel registers: sdd1_dma_channel_write(cart->sdd1, a, value)
      // goes here once the S-DD1 exists.
    }
  }
  // Last in every case: the coprocessor boards synchronise their chips on any access.
  cart_write(snes->cart, bank, a, value);
}

// ---------------------------------------------------------------------------------------------
// The machine section of a save state

void snes_saveload_set_version(uint32_t v) { s_saveload_version = v ? v : 10; }
uint32_t snes_saveload_get_version() { return s_saveload_version; }

namespace {

constexpr size_t kTimingBlockSize = 96;
constexpr size_t kLegacyTimingBlockSize = 40;
constexpr size_t kLegacyDmaBlockSize = 216;
constexpr size_t kSerialLatchSize = 7;
constexpr uint32_t kPpuBlockTag = 66656;  // the payload length that follows "PPU0"

template <typename T>
void put(uint8_t* block, size_t offset, T value) {
  memcpy(block + offset, &value, sizeof(T));
}
template <typename T>
T get(const uint8_t* block, size_t offset) {
  T value;
  memcpy(&value, block + offset, sizeof(T));
  return value;
}

}  // namespace

// The 96-byte timing block: the beam, the interrupt and timer registers, the IRQ statistics,
// the automatic-joypad and multiplier/divider registers, with fixed zero gaps.
static void pack_timing(const Snes* s, uint8_t* b) {
  memset(b, 0, kTimingBlockSize);
  put<uint16_t>(b, 0, s->h);
  put<uint16_t>(b, 2, s->v);
  put<double>(b, 8, s->apu_debt);
  b[16] = s->h_irq_enabled;
  b[17] = s->v_irq_enabled;
  b[18] = s->nmi_enabled;
  put<uint16_t>(b, 20, s->htime);
  put<uint16_t>(b, 22, s->vtime);
  b[24] = s->nmi_taken;
  b[25] = s->irq_flag;
  put<uint32_t>(b, 28, s->irqs_fired);
  put<uint32_t>(b, 32, s->silent_frames);
  put<uint16_t>(b, 36, s->silent_frame_vtime);
  b[38] = s->irq_fired_this_frame;
  put<uint32_t>(b, 40, s->missed_irqs);
  put<uint32_t>(b, 44, s->last_missed);
  put<uint32_t>(b, 48, s->missed_lateness);
  put<uint32_t>(b, 52, s->late_vtime_writes);
  put<uint32_t>(b, 56, s->last_late_vtime_write);
  b[80] = s->in_vblank;
  b[81] = s->hdma_by_beam_off;
  b[82] = s->auto_joypad_enabled;
  put<uint16_t>(b, 84, s->auto_joypad_busy);
  b[86] = s->wrio_latch;
  b[87] = s->wrmpya;
  put<uint16_t>(b, 88, s->rdmpy);
  put<uint16_t>(b, 90, s->wrdiv);
  put<uint16_t>(b, 92, s->rddiv);
}

static void unpack_timing(Snes* s, const uint8_t* b) {
  s->h = get<uint16_t>(b, 0);
  s->v = get<uint16_t>(b, 2);
  s->apu_debt = get<double>(b, 8);
  s->h_irq_enabled = b[16];
  s->v_irq_enabled = b[17];
  s->nmi_enabled = b[18];
  s->htime = get<uint16_t>(b, 20);
  s->vtime = get<uint16_t>(b, 22);
  s->nmi_taken = b[24];
  s->irq_flag = b[25];
  s->irqs_fired = get<uint32_t>(b, 28);
  s->silent_frames = get<uint32_t>(b, 32);
  s->silent_frame_vtime = get<uint16_t>(b, 36);
  s->irq_fired_this_frame = b[38];
  s->missed_irqs = get<uint32_t>(b, 40);
  s->last_missed = get<uint32_t>(b, 44);
  s->missed_lateness = get<uint32_t>(b, 48);
  s->late_vtime_writes = get<uint32_t>(b, 52);
  s->last_late_vtime_write = get<uint32_t>(b, 56);
  s->in_vblank = b[80];
  s->hdma_by_beam_off = b[81];
  s->auto_joypad_enabled = b[82];
  s->auto_joypad_busy = get<uint16_t>(b, 84);
  s->wrio_latch = b[86];
  s->wrmpya = b[87];
  s->rdmpy = get<uint16_t>(b, 88);
  s->wrdiv = get<uint16_t>(b, 90);
  s->rddiv = get<uint16_t>(b, 92);
}

// The 40-byte timing block of layouts 6 and 7. What it lacks (the IRQ statistics, the beam-HDMA
// switch, the WRIO latch and WRMPYA) comes back cleared.
static void unpack_legacy_timing(Snes* s, const uint8_t* b) {
  uint8_t cleared[kTimingBlockSize];
  pack_timing(s, cleared);
  memset(cleared + 26, 0, 90 - 26);
  unpack_timing(s, cleared);
  s->h = get<uint16_t>(b, 0);
  s->v = get<uint16_t>(b, 2);
  s->apu_debt = get<double>(b, 8);
  s->h_irq_enabled = b[16];
  s->v_irq_enabled = b[17];
  s->nmi_enabled = b[18];
  s->htime = get<uint16_t>(b, 20);
  s->vtime = get<uint16_t>(b, 22);
  s->nmi_taken = b[24];
  s->irq_flag = b[25];
  s->in_vblank = b[26] != 0;
  s->auto_joypad_enabled = b[27] != 0;
  s->auto_joypad_busy = get<uint16_t>(b, 28);
  s->rdmpy = get<uint16_t>(b, 32);
  s->wrdiv = get<uint16_t>(b, 34);
  s->rddiv = get<uint16_t>(b, 36);
}

// A state file is outside input: a beam position the beam cannot reach would never meet the
// line and dot tests again (a line past 261 never wraps, a dot past 1363 never ends its line),
// so it restarts its line or frame; a debt that is not a number would stop the APU catch-up.
static void sanitize_loaded_timing(Snes* s) {
  if (s->h >= kSnesClocksPerLine || s->v >= kSnesLinesPerFrame) {
    if (s->h >= kSnesClocksPerLine) s->h = 0;
    if (s->v >= kSnesLinesPerFrame) s->v = 0;
    s->in_vblank = s->v > kLastVisibleLine;
  }
  if (std::isnan(s->apu_debt)) s->apu_debt = 0.0;
}

static void pack_legacy_dma(const Dma* dma, uint8_t* b) {
  memset(b, 0, kLegacyDmaBlockSize);
  memcpy(b, dma->channel, sizeof(dma->channel));
  put<uint32_t>(b, 208, dma->dma_step_counter);
  b[212] = dma->dma_busy;
}

static void unpack_legacy_dma(Dma* dma, const uint8_t* b) {
  memcpy(dma->channel, b, sizeof(dma->channel));
  dma->dma_step_counter = get<uint32_t>(b, 208);
  dma->dma_busy = b[212] != 0;
  dma->hdma_init_pending = 0;
  dma_sanitizeLoaded(dma);
}

static void pack_serial_latch(const Snes* s, uint8_t* b) {
  b[0] = s->serial_strobe;
  b[1] = s->serial_bit_index[0];
  b[2] = s->serial_bit_index[1];
  put<uint16_t>(b, 3, s->serial_latched_word[0]);
  put<uint16_t>(b, 5, s->serial_latched_word[1]);
}

static void unpack_serial_latch(Snes* s, const uint8_t* b) {
  s->serial_strobe = b[0];
  s->serial_bit_index[0] = b[1];
  s->serial_bit_index[1] = b[2];
  s->serial_latched_word[0] = get<uint16_t>(b, 3);
  s->serial_latched_word[1] = get<uint16_t>(b, 5);
}

// True when the 216-byte DMA block of old layouts lies at the stream position: the PPU block's
// tag sits right behind it.
static bool legacy_dma_block_ahead(SaveLoadInfo* ctx) {
  if (!ctx || !ctx->peek) return false;
  uint8_t tag[8];
  if (!ctx->peek(ctx, kLegacyDmaBlockSize, tag, sizeof(tag))) return false;
  return memcmp(tag, "PPU0", 4) == 0 && get<uint32_t>(tag, 4) == kPpuBlockTag;
}

// The context carries no direction, so the section works it out. A loading memory stream answers
// a peek; a saving or counting one does not. Beyond that, every block of the machine record itself
// is handed to the stream as a copy of the live fields: a saving or counting stream leaves the
// copies as they are, a loading stream fills them. The section counts as loaded when the peek
// answered or a copy changed, and only then are the fields taken from the copies and a load's
// normalisations applied (native mode, the fields older layouts lack). So saving never changes
// the machine. A size walk over a loading buffer (peek, no copying) counts as a load; it runs on
// a copy of the machine record, which it normalises and leaves otherwise as it was.
static bool stream_answers_peek(SaveLoadInfo* ctx) {
  uint8_t probe;
  return ctx && ctx->peek && ctx->peek(ctx, 0, &probe, 1);
}

void snes_saveload(Snes* snes, SaveLoadInfo* ctx) {
  const uint32_t version = s_saveload_version;
  bool loaded = stream_answers_peek(ctx);

  Cpu cpu_before = *snes->cpu;
  cpu_saveload(snes->cpu, ctx);
  loaded |= memcmp(&cpu_before, snes->cpu, sizeof(Cpu)) != 0;
  apu_saveload(snes->apu, ctx);

  const bool legacy = version <= 7 && legacy_dma_block_ahead(ctx);
  uint8_t legacy_dma[kLegacyDmaBlockSize], legacy_dma_sent[kLegacyDmaBlockSize];
  if (legacy) {
    pack_legacy_dma(snes->dma, legacy_dma);
    memcpy(legacy_dma_sent, legacy_dma, sizeof(legacy_dma));
    saveload_transfer(ctx, legacy_dma, sizeof(legacy_dma));
    loaded |= memcmp(legacy_dma, legacy_dma_sent, sizeof(legacy_dma)) != 0;
  } else {
    dma_saveload(snes->dma, ctx);
  }
  ppu_saveload(snes->ppu, ctx);
  cart_saveload(snes->cart, ctx);

  uint8_t timing[kTimingBlockSize], timing_sent[kTimingBlockSize];
  const size_t timing_size = version <= 5 ? 0 : legacy ? kLegacyTimingBlockSize : kTimingBlockSize;
  pack_timing(snes, timing);
  memcpy(timing_sent, timing, sizeof(timing));
  if (timing_size) {
    saveload_transfer(ctx, timing, timing_size);
    loaded |= memcmp(timing, timing_sent, timing_size) != 0;
  }

  saveload_transfer(ctx, snes->wram, kSnesWramSize);

  uint32_t port = snes->wram_port_address;
  saveload_transfer(ctx, &port, sizeof(port));
  loaded |= port != snes->wram_port_address;

  uint8_t latch[kSerialLatchSize], latch_sent[kSerialLatchSize];
  pack_serial_latch(snes, latch);
  memcpy(latch_sent, latch, sizeof(latch));
  if (version > 6) {
    saveload_transfer(ctx, latch, sizeof(latch));
    loaded |= memcmp(latch, latch_sent, sizeof(latch)) != 0;
  }

  if (version > 7) {
    uint32_t size = 0;
    const uint8_t* joypad = joypad_state_blob(&size);
    uint8_t joypad_before[64];
    memcpy(joypad_before, joypad, size);
    joypad_saveload(ctx);
    loaded |= memcmp(joypad_before, joypad, size) != 0;
  }

  uint8_t nmi_flag = snes->vblank_nmi_flag;
  if (version > 9) {
    saveload_transfer(ctx, &nmi_flag, 1);
    loaded |= nmi_flag != snes->vblank_nmi_flag;
  }

  if (!loaded) return;
  if (legacy) unpack_legacy_dma(snes->dma, legacy_dma);
  if (legacy && timing_size) {
    unpack_legacy_timing(snes, timing);
  } else if (timing_size) {
    unpack_timing(snes, timing);
  }
  if (timing_size) sanitize_loaded_timing(snes);
  snes->wram_port_address = port & 0x1FFFF;
  if (version > 6) {
    unpack_serial_latch(snes, latch);
  } else {
    uint8_t zero[kSerialLatchSize] = {};
    unpack_serial_latch(snes, zero);
  }
  snes->vblank_nmi_flag = version > 9 ? nmi_flag : 0;
  snes->beam_lead = 0;  // the loaded beam position is where the loaded clock stands
  snes->cpu->e = 0;     // states resume in native mode
}
