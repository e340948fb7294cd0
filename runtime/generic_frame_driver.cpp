// runtime/generic_frame_driver.cpp
//
// The fallback driver for content variants: a frame is a fixed 357,368 master clocks from
// wherever the last one ended, run in at most 64 passes of the interpreter bridge with the IRQs
// the beam raised delivered between them; a WAI with nothing pending ends the frame early. The
// first frame can be prepared by a boot policy (pokes and an entry point).
//
// Its draw renders the current PPU state line by line, walking the HDMA tables itself
// (SimpleHdma) and running the game's V-IRQ handler at its line, for games that reprogram the
// PPU from that IRQ. The tables are read straight from WRAM or the ROM image, and a table or data
// pointer that leaves both ends its channel for the frame instead of reading outside memory.
#include "runtime/generic_frame_driver.h"

#include <cstdio>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "runtime/frame_driver_common.h"
#include "runtime/rtl_machine.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/snes_interrupts.h"

static uint32_t s_resume_pc = 0;
static FrameDriverBootPolicy s_boot = {};
static char s_name[64] = "variant";
static RtlGameInfo s_game_info = {};

constexpr int kMaxPasses = 64;

void snes_generic_frame_driver_reset() {
  s_resume_pc = 0;
  frame_driver_forget_handler();
}

void snes_generic_frame_driver_set_boot_policy(const FrameDriverBootPolicy* policy) {
  if (!policy) {
    s_boot = FrameDriverBootPolicy{};
    return;
  }
  s_boot = *policy;
  if (s_boot.count > 8) s_boot.count = 8;
}

const FrameDriverBootPolicy* snes_generic_frame_driver_boot_policy() { return &s_boot; }

const RtlGameInfo* snes_generic_frame_driver_game_info(const char* name) {
  if (name && name[0]) snprintf(s_name, sizeof(s_name), "%s", name);
  s_game_info = RtlGameInfo{};
  s_game_info.name = s_name;
  s_game_info.run_frame = snes_generic_frame_driver_run_frame;
  s_game_info.draw_ppu_frame = snes_generic_frame_driver_draw_ppu_frame;
  s_game_info.save_prefix = "save";
  s_game_info.session_reset = snes_generic_frame_driver_reset;
  return &s_game_info;
}

static void take_resume_pc() {
  uint32_t pc = interp_bridge_lle_resume_pc();
  if (pc) s_resume_pc = pc;
}

static void deliver_interrupt(uint16_t vector, uint64_t deadline) {
  frame_driver_run_interrupt(vector, s_resume_pc, deadline);
  take_resume_pc();
}

static void boot(Snes* snes) {
  s_resume_pc = frame_driver_read_vector(kVectorReset);
  for (uint32_t i = 0; i < s_boot.count; ++i)
    snes_write(snes, s_boot.pokes[i].address & 0xFFFFFF, s_boot.pokes[i].value);
  if (s_boot.entry) {
    s_resume_pc = s_boot.entry & 0xFFFFFF;
    fprintf(stderr, "[frame-driver] boot policy: %u poke(s), entry $%06X\n", s_boot.count,
            s_resume_pc);
  } else if (s_boot.count) {
    fprintf(stderr, "[frame-driver] boot policy: %u poke(s), entry $%06X\n", s_boot.count,
            s_resume_pc);
  }
}

void snes_generic_frame_driver_run_frame() {
  Snes* snes = g_snes;
  if (!snes) return;
  uint64_t deadline = g_cpu.master_clock + kSnesClocksPerFrame;
  if (s_resume_pc == 0) {
    boot(snes);
  } else if (snes->nmi_enabled) {
    snes->nmi_taken = 1;
    deliver_interrupt(kVectorNmi, deadline);
    snes->nmi_taken = 0;
  }
  for (int pass = 0; pass < kMaxPasses && g_cpu.master_clock < deadline; ++pass) {
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_until_quiescent(&g_cpu, s_resume_pc);
    interp_bridge_set_master_deadline(0);
    take_resume_pc();
    bool waiting = interp_bridge_lle_took_wai() != 0;
    // What the processor takes now (snes_interrupts.h); with a hold, the next pass runs the
    // instruction it waits for first.
    const SnesInterruptTake take = snes_interrupt_take(snes, g_cpu.i != 0);
    if (take == kSnesTakeNmi) {
      // An NMITIMEN write raised it; the run stopped for it.
      snes_interrupt_enter(snes, kSnesTakeNmi);
      snes->nmi_taken = 1;
      deliver_interrupt(kVectorNmi, deadline);
      snes->nmi_taken = 0;
    } else if (take == kSnesTakeIrq) {
      snes_interrupt_enter(snes, kSnesTakeIrq);
      deliver_interrupt(kVectorIrq, deadline);
    } else if (waiting) {
      break;
    }
  }
  frame_driver_note_frame_end();
}

void snes_generic_frame_driver_draw_ppu_frame() {
  Snes* snes = g_snes;
  if (!snes) return;
  dma_startDma(snes->dma, g_ostraveil_last_hdmaen, true);
  SimpleHdma hdma[8];
  for (int ch = 0; ch < 8; ++ch) SimpleHdma_Init(&hdma[ch], ch);
  int virq_line = snes->v_irq_enabled ? snes->vtime : -1;
  for (int line = 0; line <= 224; ++line) {
    for (SimpleHdma& h : hdma) SimpleHdma_DoLine(&h);
    if (line == virq_line) {
      snes->irq_flag = 1;
      deliver_interrupt(kVectorIrq, 0);
      snes->irq_flag = 0;
      virq_line = snes->v_irq_enabled ? snes->vtime : -1;
    }
    ppu_runLine(snes->ppu, line);
  }
}

// ---------------------------------------------------------------------------------------------
// SimpleHdma

struct HdmaPattern {
  uint8_t length;
  uint8_t offset[4];
};
static const HdmaPattern kHdmaPatterns[8] = {
    {1, {0, 0, 0, 0}}, {2, {0, 1, 0, 0}}, {2, {0, 0, 0, 0}}, {4, {0, 0, 1, 1}},
    {4, {0, 1, 2, 3}}, {4, {0, 1, 0, 1}}, {2, {0, 0, 0, 0}}, {4, {0, 0, 1, 1}},
};

static const uint8_t* resolve_hdma_pointer(uint8_t bank, uint16_t address) {
  if (bank == 0x7E) return g_ram + address;
  if (bank == 0x7F) return g_ram + 0x10000 + address;
  bool low_bank = bank <= 0x3F || (bank >= 0x80 && bank <= 0xBF);
  if (low_bank && address <= 0x1FFF) return g_ram + address;
  return RomPtr((static_cast<uint32_t>(bank) << 16) | address);
}

// Whether p points at a byte of WRAM or of the ROM image.
static bool hdma_readable(const uint8_t* p) {
  if (!p) return false;
  if (p >= g_ram && p < g_ram + sizeof(g_ram)) return true;
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  return cart && cart->rom && p >= cart->rom && p < cart->rom + cart->rom_size;
}

void SimpleHdma_Init(SimpleHdma* state, int channel) {
  if (g_snes) snes_set_hdma_beam_enabled(g_snes, false);
  *state = SimpleHdma{};
  const Dma* dma = g_snes ? g_snes->dma : nullptr;
  if (!dma || channel < 0 || channel > 7) return;
  const DmaChannel& c = dma->channel[channel];
  if (!c.hdma_enabled) return;
  state->table = resolve_hdma_pointer(c.a_bank, c.a_address);
  state->mode = static_cast<uint8_t>((c.indirect ? 0x40 : 0) | (c.mode & 7));
  state->b_register = c.b_address;
  state->indirect_bank = c.indirect_bank;
}

static void hdma_transfer(SimpleHdma* state) {
  const HdmaPattern& pattern = kHdmaPatterns[state->mode & 7];
  bool indirect = (state->mode & 0x40) != 0;
  Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  for (int i = 0; i < pattern.length; ++i) {
    const uint8_t*& source = indirect ? state->indirect : state->table;
    if (!hdma_readable(source)) {
      state->table = nullptr;
      return;
    }
    uint8_t value = *source++;
    g_ppu_wlog_src = 2;
    if (ppu) ppu_write(ppu, static_cast<uint8_t>(state->b_register + pattern.offset[i]), value);
    g_ppu_wlog_src = 0;
  }
}

void SimpleHdma_DoLine(SimpleHdma* state) {
  if (!state->table) return;
  if (state->line_counter & 0x7F) {
    if (state->line_counter & 0x80) hdma_transfer(state);
    --state->line_counter;
    return;
  }
  if (!hdma_readable(state->table)) {
    state->table = nullptr;
    return;
  }
  uint8_t count = *state->table++;
  if (count == 0) {
    state->table = nullptr;
    return;
  }
  state->line_counter = count;
  if (state->mode & 0x40) {
    if (!hdma_readable(state->table) || !hdma_readable(state->table + 1)) {
      state->table = nullptr;
      return;
    }
    uint16_t address = static_cast<uint16_t>(state->table[0] | (state->table[1] << 8));
    state->table += 2;
    state->indirect = resolve_hdma_pointer(state->indirect_bank, address);
  }
  hdma_transfer(state);
  --state->line_counter;
}
