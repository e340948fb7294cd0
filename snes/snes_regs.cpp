// snes/snes_regs.cpp
//
// The S-CPU's I/O registers ($4016-$4017, $4200-$421F): the interrupt enables and flags, the
// timer positions, the multiplier and divider, the joypad ports and the start of general DMA and
// HDMA.
//
// A general DMA (MDMAEN) charges its whole time to the master clock first, through the charge
// hook the runtime registers (or straight to the beam without one), and then runs to completion,
// but for the channels HDMA takes back (start_general_dma).
#include <cstdio>
#include <cstdlib>

#include "platform/env_switch.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/snes_hooks.h"
#include "snes/snes_interrupts.h"
#include "snes/snes_internal.h"

static SnesMasterClockChargeHook s_charge_hook = nullptr;

// OSTRAVEIL_REG_TRACE, read once at the first NMITIMEN or MDMAEN write.
static int s_reg_trace = -1;
static uint32_t s_nmitimen_traced = 0;
static uint32_t s_mdmaen_traced = 0;

void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook fn) { s_charge_hook = fn; }

static bool reg_trace_enabled() {
  if (s_reg_trace < 0) {
    const char* value = env_text("OSTRAVEIL_REG_TRACE");
    s_reg_trace = value && value[0] && value[0] != '0';
  }
  return s_reg_trace != 0;
}

// RDNMI, TIMEUP and HVBJOY answer their flags and fixed bits only: their other bits read 0,
// never the last value on the bus, whichever path reads them.
uint8_t snes_readReg(Snes* snes, uint16_t addr) {
  switch (addr) {
    case 0x4016:
    case 0x4017:
      return joypad_read_port(snes, addr - 0x4016);
    case 0x4210: {
      uint8_t value =
          snes->vblank_nmi_flag ? 0x82 : static_cast<uint8_t>((snes->nmi_taken << 7) | 2);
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
//
// HDMA takes its channels back: at the next point where HDMA runs (a visible line's HDMA dot or
// the frame wrap), a channel that HDMA is enabled on ends the general transfer it still holds,
// keeping the bytes it moved before that point and the count of those it did not. A channel
// queued behind others that reach that point moves nothing: its address and count stay as the
// game set them, and with them the start of its HDMA table. Every visible line's dot counts, also
// for a channel whose table ended earlier in the frame (the console passes over such a channel
// until the wrap): the tables may run only while the picture is drawn, after the guest's frame,
// so whether one has ended is not known here.
static void start_general_dma(Snes* snes, uint8_t mask) {
  if (mask && reg_trace_enabled() && s_mdmaen_traced < 30) {
    s_mdmaen_traced++;
    trace_dma_start(snes, mask);
  }
  const uint64_t hdma_point = snes_master_clocks_until_hdma(snes);
  uint8_t cut = 0;
  uint16_t left_over[8] = {};
  uint64_t charge = 12;
  for (int ch = 0; ch < 8; ch++) {
    if (!(mask & (1 << ch))) continue;
    DmaChannel& c = snes->dma->channel[ch];
    if (g_snes_trace_hooks.dma_start)
      g_snes_trace_hooks.dma_start(ch, c.from_b, c.a_bank, c.a_address, c.b_address, c.size);
    uint64_t bytes = c.size ? c.size : 0x10000;
    if (c.hdma_enabled && charge + 8 * (bytes + 1) > hdma_point) {
      const uint64_t moved = hdma_point > charge + 8 ? (hdma_point - charge - 8) / 8 : 0;
      if (moved == 0) {
        mask &= static_cast<uint8_t>(~(1 << ch));
        continue;
      }
      cut |= static_cast<uint8_t>(1 << ch);
      left_over[ch] = static_cast<uint16_t>(bytes - moved);
      c.size = static_cast<uint16_t>(moved);
      bytes = moved;
    }
    charge += 8 * (bytes + 1);
  }
  const uint8_t irq_before = snes->irq_flag;
  if (s_charge_hook) {
    s_charge_hook(snes, charge);
  } else {
    snes_advance_master_cycles(snes, static_cast<uint32_t>(charge));
  }
  // The processor polled its interrupt inputs before the write that started the transfer, and
  // the transfer ends at the end of that instruction: a timer IRQ that rose while it held the
  // processor is taken after the next instruction, as one a register write raises.
  if (!irq_before && snes->irq_flag) snes_interrupt_hold(snes);
  dma_startDma(snes->dma, mask, false);
  dma_run_general(snes->dma);
  for (int ch = 0; ch < 8; ch++)
    if (cut & (1 << ch)) snes->dma->channel[ch].size = left_over[ch];
}

// The processor takes an NMI on the rising edge of (vblank flag and enable) and a timer IRQ on
// the rising edge of its condition. The beam makes those edges as it moves; a write makes one
// when it turns the NMI enable on with the flag still up, or enables the timer or moves its
// position onto the place the beam stands at (the line VTIME for the V-IRQ alone). Either is
// taken after the instruction that follows the write (snes_interrupts.h).
static void raise_nmi_on_enable(Snes* snes, uint8_t enabled_before) {
  if (enabled_before || !snes->nmi_enabled || !snes->vblank_nmi_flag) return;
  snes_interrupt_raise_nmi(snes);
  snes_interrupt_hold(snes);
}

static void raise_timer_irq_on_write(Snes* snes, bool held_before) {
  if (held_before || !timer_condition_holds(snes)) return;
  timer_irq_fire(snes);
  snes_interrupt_hold(snes);
}

// HTIME and VTIME, $4207-$420A.
static void write_timer_position(Snes* snes, uint16_t addr, uint8_t value) {
  const bool held = timer_condition_holds(snes);
  switch (addr) {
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
    default:  // $420A
      snes->vtime = static_cast<uint16_t>((snes->vtime & 0xFF) | ((value & 1) << 8));
      break;
  }
  raise_timer_irq_on_write(snes, held);
}

void snes_writeReg(Snes* snes, uint16_t addr, uint8_t value) {
  switch (addr) {
    case 0x4016:
      joypad_write_strobe(snes, value);
      break;
    case 0x4200: {
      const uint8_t nmi_before = snes->nmi_enabled;
      const bool held = timer_condition_holds(snes);
      snes->auto_joypad_enabled = value & 1;
      if (!snes->auto_joypad_enabled) snes->auto_joypad_busy = 0;
      snes->h_irq_enabled = (value >> 4) & 1;
      snes->v_irq_enabled = (value >> 5) & 1;
      snes->nmi_enabled = (value >> 7) & 1;
      if (!snes->h_irq_enabled && !snes->v_irq_enabled) snes->irq_flag = 0;
      raise_nmi_on_enable(snes, nmi_before);
      raise_timer_irq_on_write(snes, held);
      if (reg_trace_enabled() && s_nmitimen_traced < 20) {
        s_nmitimen_traced++;
        fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value,
                (value >> 7) & 1, (value >> 4) & 1, (value >> 5) & 1, value & 1);
      }
      break;
    }
    case 0x4201:
      if (snes->wrio_latch && !(value & 0x80)) ppu_read(snes->ppu, 0x37);  // latch the counters
      snes->wrio_latch = value >> 7;
      joypad_write_iobit(snes, value);
      break;
    case 0x4202:
      snes->wrmpya = value;
      break;
    case 0x4203:
      // The multiplier borrows the divider's quotient register and leaves the
      // multiplicand B there, so RDDIV reads WRMPYB afterwards.
      snes->rdmpy = static_cast<uint16_t>(snes->wrmpya * value);
      snes->rddiv = value;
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
    case 0x4208:
    case 0x4209:
    case 0x420A:
      write_timer_position(snes, addr, value);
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
