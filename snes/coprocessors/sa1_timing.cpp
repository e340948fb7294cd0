// snes/coprocessors/sa1_timing.cpp
//
// The SA-1 in time: its catch-up to the console's master clock one instruction at a time on the
// shared interpreter, the H/V timer, interrupts in both directions, reset and restart, normal DMA,
// the two kinds of character conversion and the save-state block.
//
// The SA-1 runs at half the master clock: an instruction of n cycles with w wait cycles (BW-RAM,
// ROM contention, DMA) costs 2 (n + w) master clocks, and the timer advances one step per master
// clock. A sync may end past its target by part of an instruction; the SA-1's own clock keeps the
// excess, so the next sync starts from there.
//
// While the SA-1 takes an interrupt its bus answers bank 0's vector addresses with the
// programmable NMI or IRQ vector (the vector override), so the interpreter's ordinary vector
// fetch lands where the S-CPU pointed it.
#include <cstring>

#include "engine/interp816.h"
#include "engine/tier2_capture.h"
#include "snes/coprocessors/sa1.h"
#include "snes/coprocessors/sa1_internal.h"
#include "snes/saveload.h"

using namespace sa1_detail;

namespace {

constexpr uint32_t kLineClocks = 1364;  // H counts 0-1,363
constexpr uint16_t kFrameLines = 262;   // NTSC: V counts 0-261
constexpr uint32_t kLinearWrap = 2048;

// One timer step per master clock. The compare rules only matter while an enable bit is set; with
// none the counters move in one sum.
void timer_advance(Sa1* s, uint64_t steps) {
  const Sa1Registers& r = s->regs;
  const uint32_t wrap = r.timer_linear ? kLinearWrap : kLineClocks;
  if (!r.timer_h_enable && !r.timer_v_enable) {
    const uint64_t h = s->h_counter + steps;
    const uint64_t lines = h / wrap;
    s->h_counter = uint32_t(h % wrap);
    if (r.timer_linear)
      s->v_counter = uint16_t((s->v_counter + lines) & 0x1FF);
    else
      s->v_counter = uint16_t((s->v_counter + lines) % kFrameLines);
    return;
  }
  const uint32_t h_match = uint32_t(r.h_compare) * 4;
  for (uint64_t i = 0; i < steps; i++) {
    bool wrapped = false;
    if (++s->h_counter == wrap) {
      s->h_counter = 0;
      wrapped = true;
      if (r.timer_linear) {
        s->v_counter = uint16_t((s->v_counter + 1) & 0x1FF);
      } else if (++s->v_counter == kFrameLines) {
        s->v_counter = 0;
      }
    }
    bool hit;
    if (r.timer_h_enable && r.timer_v_enable)
      hit = s->h_counter == h_match && s->v_counter == r.v_compare;
    else if (r.timer_h_enable)
      hit = s->h_counter == h_match;
    else
      hit = wrapped && s->v_counter == r.v_compare;
    if (hit) s->regs.sa1_timer_flag = 1;
  }
}

inline uint32_t pc24(const Interp816* c) { return uint32_t(c->k) << 16 | c->pc; }

void observe(Sa1* s) {
  const Interp816* c = s->cpu;
  if (c->stopped || c->nmi_wanted) return;
  const bool at_rest = c->waiting ? (c->irq_wanted && c->i) : (c->i || !c->irq_wanted);
  if (!at_rest) return;
  const uint32_t pc = pc24(c);
  for (uint32_t k = 0; k < s->observer_count; k++) {
    if (s->observer_pcs[k] != pc) continue;
    const Sa1ObserverEvent event{pc, s->master_clock, s->iram, s->bwram, kSa1IramSize, s->bwram_size, c->x};
    s->observer(s->observer_context, &event);
    return;
  }
}

// The IRQ input is a level: it follows the enabled flags, so a handler that acknowledges its
// source through $220B and then clears I takes no second interrupt. The NMI is an edge, raised
// by the register writes that turn the NMI line on (sa1_nmi_line); it stays requested until taken.
void select_interrupt(Sa1* s) {
  Interp816* c = s->cpu;
  c->irq_wanted = sa1_irq_line(s) ? 1 : 0;
  s->vector_override = c->nmi_wanted ? 1 : c->irq_wanted ? 2 : 0;
}

// One plane byte of eight pixels: bit 7 - j is bit `plane` of pixel j.
inline uint8_t plane_byte(const uint8_t* pixels, int plane) {
  uint8_t out = 0;
  for (int j = 0; j < 8; j++) out = uint8_t(out | ((pixels[j] >> plane) & 1) << (7 - j));
  return out;
}

}  // namespace

// ---- Reset and restart ----

void sa1_reset(Sa1* s) {
  if (!s) return;
  memset(&s->regs, 0, sizeof s->regs);
  memset(s->iram, 0, sizeof s->iram);
  interp816_reset(s->cpu);
  interp816_set_brk_hook_enabled(s->cpu, 0);
  Sa1Registers& r = s->regs;
  r.reset = 1;
  for (int i = 0; i < 4; i++) r.mmc_block[i] = uint8_t(i);
  r.bwram_protect = 15;
  r.bits_length = 16;
  s->master_clock = 0;
  s->instructions = 0;
  s->h_counter = 0;
  s->open_bus = 0xFF;
  s->wait_cycles = 0;
  s->cpu_bus_address = 0;
}

void sa1_detail::sa1_restart(Sa1* s) {
  Interp816* c = s->cpu;
  interp816_reset(c);
  c->pc = s->regs.reset_vector;
  c->k = 0;
  c->db = 0;
  c->waiting = 0;
  c->stopped = 0;
  s->regs.sa1_iram_write_enable = 0;
}

// ---- Clock ----

void sa1_set_cpu_bus_address(Sa1* s, uint32_t address24) {
  if (s) s->cpu_bus_address = address24 & 0xFFFFFF;
}

void sa1_sync(Sa1* s, uint64_t target) {
  if (!s || s->busy) return;
  s->busy = 1;
  Interp816* c = s->cpu;
  while (s->master_clock < target) {
    if (s->regs.reset || s->regs.wait) {
      // Parked: only bus writes release it, and none happen in here.
      const uint64_t remaining = target - s->master_clock;
      const uint64_t steps = (remaining + 1) & ~uint64_t(1);
      s->master_clock += steps;
      timer_advance(s, steps);
      break;
    }
    select_interrupt(s);
    s->wait_cycles = 0;
    if (s->observer) [[unlikely]] observe(s);
    const uint8_t m = c->mf, x = c->xf, e = c->e;
    const uint32_t pc = pc24(c);
    int cycles = interp816_runOpcode(c);
    if (cycles < 1) cycles = 1;
    if (g_tier2_capture_active) [[unlikely]]
      tier2_capture_cpu_instruction(1, pc, uint8_t(m * 2 + x), e, uint32_t(cycles));
    const uint64_t elapsed = (uint64_t(uint32_t(cycles)) + s->wait_cycles) * 2;
    s->master_clock += elapsed;
    timer_advance(s, elapsed);
    s->instructions++;
    s->vector_override = 0;
  }
  s->busy = 0;
}

int sa1_cpu_irq_pending(const Sa1* s) {
  if (!s) return 0;
  const Sa1Registers& r = s->regs;
  return (r.cpu_irq_enable && r.cpu_irq_flag) || (r.cpu_dma_irq_enable && r.cpu_dma_flag);
}

// ---- DMA ----

void sa1_detail::sa1_dma_normal(Sa1* s) {
  Sa1Registers& r = s->regs;
  const uint32_t length = r.dma_length ? r.dma_length : 65536u;
  const uint32_t per_byte = (r.dma_source == 0 && r.dma_dest == 0) ? 1 : 2;
  uint32_t src = r.dma_source_address & 0xFFFFFF;
  uint32_t dst = r.dma_dest_address & 0xFFFFFF;
  for (uint32_t i = 0; i < length; i++) {
    uint8_t value;
    switch (r.dma_source) {
      case 0: value = rom_cpu_read(s, src, s->open_bus); break;
      case 1: value = bwram_read(s, src, s->open_bus); break;
      case 2: value = s->iram[src & 0x7FF]; break;
      default: value = s->open_bus; break;
    }
    if (r.dma_dest == 0)
      s->iram[dst & 0x7FF] = value;
    else
      bwram_write(s, dst, value);
    s->wait_cycles += per_byte;
    src = (src + 1) & 0xFFFFFF;
    dst = (dst + 1) & 0xFFFFFF;
  }
  r.dma_source_address = src;
  r.dma_dest_address = dst;
  r.sa1_dma_flag = 1;
  r.dma_length = 0;
}

// ---- Character conversion ----

void sa1_detail::sa1_convert_type2_row(Sa1* s) {
  const Sa1Registers& r = s->regs;
  const uint32_t row = s->convert_row;
  const uint32_t depth = r.convert_depth;
  const int planes = 8 >> depth;
  const uint8_t* pixels = r.bitmap_file + ((row & 1) ? 8 : 0);
  const uint32_t base = (row & 7) * 2 + (row & 8) * uint32_t(planes) +
                        (r.dma_dest_address & 0x7FF & (~0u << (7 - depth)));
  for (int k = 0; k < planes; k++)
    s->iram[(base + uint32_t(k >> 1) * 16 + uint32_t(k & 1)) & 0x7FF] = plane_byte(pixels, k);
  s->convert_row = uint8_t((row + 1) & 15);
}

void sa1_detail::sa1_convert_type1_start(Sa1* s) {
  s->convert_active = 1;
  s->regs.cpu_dma_flag = 1;
}

uint8_t sa1_detail::sa1_convert_type1_read(Sa1* s, uint32_t a) {
  const Sa1Registers& r = s->regs;
  const uint32_t depth = r.convert_depth;
  const uint32_t width = r.convert_width;
  const uint32_t char_size = 64u >> depth;
  const uint32_t line_bytes = (8u << width) >> depth;
  const uint32_t bytes_per_8px = 8u >> depth;  // also the bits per pixel
  const uint32_t dest = r.dma_dest_address;
  const uint32_t f = a & (char_size - 1);
  if (f == 0) {
    const uint32_t source = r.dma_source_address;
    const uint32_t size = s->bwram_size;
    const uint32_t rel = size ? (a - source) % size : 0;
    const uint32_t t = rel >> (6 - depth);
    const uint32_t start = source + 8 * line_bytes * (t >> width) + (t & ((1u << width) - 1)) * bytes_per_8px;
    for (uint32_t y = 0; y < 8; y++) {
      uint64_t bits = 0;
      for (uint32_t b = 0; b < bytes_per_8px; b++)
        bits |= uint64_t(bwram_read(s, start + y * line_bytes + b, s->open_bus)) << (8 * b);
      uint8_t pixels[8];
      for (int p = 0; p < 8; p++)
        pixels[p] = uint8_t((bits >> (uint32_t(p) * bytes_per_8px)) & ((1u << bytes_per_8px) - 1));
      for (uint32_t k = 0; k < bytes_per_8px; k++)
        s->iram[(dest + 2 * y + (k >> 1) * 16 + (k & 1)) & 0x7FF] = plane_byte(pixels, int(k));
    }
  }
  return s->iram[(dest + f) & 0x7FF];
}

// ---- Save state ----

void sa1_saveload(Sa1* s, SaveLoadInfo* ctx) {
  if (!s || !ctx) return;
  interp816_saveload(s->cpu, ctx);
  saveload_transfer(ctx, &s->regs, sizeof s->regs);
  saveload_transfer(ctx, s->iram, sizeof s->iram);
  saveload_transfer(ctx, &s->master_clock, 8);
  saveload_transfer(ctx, &s->instructions, 8);
  saveload_transfer(ctx, &s->h_counter, 4);
  saveload_transfer(ctx, &s->v_counter, 2);
  saveload_transfer(ctx, &s->convert_row, 1);
  saveload_transfer(ctx, &s->convert_active, 1);
  saveload_transfer(ctx, &s->open_bus, 1);
  saveload_transfer(ctx, &s->vector_override, 1);
  saveload_transfer(ctx, &s->wait_cycles, 4);
  saveload_transfer(ctx, &s->cpu_bus_address, 4);
}

// ---- Developer hooks ----

int sa1_set_observer(Sa1* s, const uint32_t* addresses, uint32_t count, Sa1Observer callback, void* context) {
  if (!s) return 0;
  if (!callback) {
    s->observer = nullptr;
    s->observer_context = nullptr;
    s->observer_count = 0;
    return 1;
  }
  if (!addresses || count == 0 || count > 4) return 0;
  for (uint32_t k = 0; k < count; k++)
    if (addresses[k] > 0xFFFFFF) return 0;
  for (uint32_t k = 0; k < count; k++) s->observer_pcs[k] = addresses[k];
  s->observer_count = count;
  s->observer = callback;
  s->observer_context = context;
  return 1;
}

uint64_t sa1_instructions_executed(const Sa1* s) { return s ? s->instructions : 0; }
uint64_t sa1_master_clock(const Sa1* s) { return s ? s->master_clock : 0; }
