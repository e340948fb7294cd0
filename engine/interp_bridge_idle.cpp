// engine/interp_bridge_idle.cpp
//
// The shortcuts that quiescent runs take over busy-wait loops: the game's NMI wait at
// $C0:84B2, the vblank fast-forward over the game's HVBJOY polls, and the idle fast-forward that
// replays a detected idle loop's recorded costs instead of interpreting it. Each moves guest time
// forward exactly as interpreting the loop would have (cycles, master clock, beam, coprocessors,
// deferred APU time) without touching WRAM or any register the loop itself would not change.
//
// Every shortcut has a switch that turns it off, so a whole frame can be compared with and
// without it.
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "engine/interp_bridge_internal.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/snes.h"
#include "snes/snes_interrupts.h"

// ---- NMI-wait skip ----

// The byte check at $C0:84B2: -1 not made yet, 0 the bytes differ (skip off), 1 verified.
static int s_d9_bytes = -1;

void bridge_nmi_wait_forget_rom() { s_d9_bytes = -1; }

bool bridge_nmi_wait_candidate(const BridgeRun* run) {
  const Interp816& c = run->ctx;
  const Snes* snes = g_snes;
  // Without a deadline the loop would only end on an IRQ; the frame drivers always set one.
  return g_bridge_env.d9ff && s_d9_bytes != 0 && snes && s_lle_master_deadline && !c.i &&
         !s_interp_bus_timing_active && c.mf && !c.e && c.dp == 0 && snes->v_irq_enabled &&
         snes->vtime == 216;
}

static bool d9_bytes_match(BridgeRun* run) {
  if (s_d9_bytes < 0) {
    static const uint8_t kLoop[4] = {0xA5, 0xD9, 0xF0, 0xFC};  // LDA $D9; BEQ -4
    bool same = true;
    for (uint32_t i = 0; i < 4; i++)
      same = same && run->ctx.read8(run->cpu, 0xC084B2 + i) == kLoop[i];
    s_d9_bytes = same ? 1 : 0;
  }
  return s_d9_bytes == 1;
}

static bool deadline_reached(const CpuState* cpu) {
  return s_lle_master_deadline && cpu->master_clock >= s_lle_master_deadline;
}

// The loop's instructions are polled for an IRQ as interpreted ones are (snes_interrupts.h): the
// first of them may be the one a hold waits for.
static bool d9_irq_taken(const Snes* snes, const Interp816& c) {
  return snes_interrupt_take(snes, c.i) == kSnesTakeIrq;
}

int bridge_nmi_wait_skip(BridgeRun* run) {
  if (!d9_bytes_match(run)) return -1;
  bridge_beam_flush();
  Interp816& c = run->ctx;
  CpuState* cpu = run->cpu;
  Snes* snes = g_snes;
  for (;;) {
    if (d9_irq_taken(snes, c)) {
      bridge_note_set(kResumeD9Irq, bridge_pc24(c), c.sp);
      return bridge_end(run, 1);
    }
    if (deadline_reached(cpu)) {
      bridge_note_set(kResumeD9Deadline, bridge_pc24(c), c.sp);
      return bridge_end(run, 1);
    }
    snes_interrupt_instruction_starts(snes);
    if (c.pc == 0x84B4) {
      if (!c.z) {
        bridge_charge(run, 2, 12);
        c.pc = 0x84B6;
        return kBridgeStepDone;
      }
      bridge_charge(run, 3, 18);
      c.pc = 0x84B2;
    }
    // LDA $D9 with an 8-bit accumulator: only the low byte of A changes.
    bridge_charge(run, 3, 18);
    const uint8_t b = cpu->wram[0xD9];
    c.a = uint16_t((c.a & 0xFF00) | b);
    c.z = b == 0;
    c.n = b >> 7;
    c.pc = 0x84B4;
    if (d9_irq_taken(snes, c)) {
      bridge_note_set(kResumeD9Irq, 0xC084B4, c.sp);
      return bridge_end(run, 1);
    }
    if (deadline_reached(cpu)) {
      bridge_note_set(kResumeD9Deadline, 0xC084B4, c.sp);
      return bridge_end(run, 1);
    }
    if (!c.z) {
      bridge_charge(run, 2, 12);
      c.pc = 0x84B6;
      return kBridgeStepDone;
    }
    bridge_charge(run, 3, 18);
    c.pc = 0x84B2;
  }
}

// ---- Vblank fast-forward ----

bool bridge_vblank_ff_pc(uint32_t pc24) {
  switch (pc24) {
    case 0xC0849E: case 0xC084A1: case 0xC084A3: case 0xC084A6:
    case 0xC20B51: case 0xC20B57: case 0xC20B82: case 0xC20B87:
    case 0xC2DB39: case 0xC2DB3E: case 0xC618D1: case 0xC618D6:
    case 0xC8F40F: case 0xC8F414: case 0xC8F424: case 0xC8F429:
    case 0xCA6D13: case 0xCA6D18: case 0xCC0538: case 0xCC053D:
    case 0xCC054D: case 0xCC0552:
      return true;
    default:
      return false;
  }
}

constexpr uint64_t kVblankStart = 306900;       // line 225
constexpr uint64_t kApuChunkMaster = 188220;    // stays under the 10,000-cycle catch-up cap
constexpr int kApuChunks = 64;

void bridge_vblank_fast_forward(BridgeRun* run) {
  bridge_beam_flush();
  Snes* snes = g_snes;
  CpuState* cpu = run->cpu;
  const uint32_t pc24 = run->pc24;
  const uint64_t m = cpu->master_clock;
  const uint64_t f = m % kSnesClocksPerFrame;
  if (g_bridge_env.vff_log) {
    fprintf(stderr,
            "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
            snes_frame_counter, pc24, static_cast<unsigned long long>(m),
            static_cast<unsigned long long>(f), snes->v, snes->h,
            static_cast<unsigned long long>(snes->master_clock),
            static_cast<unsigned long long>(s_apu_pending_master));
  }
  if (snes_frame_counter <= 10 || snes->h_irq_enabled) return;

  const uint32_t bank = pc24 & 0xFF0000;
  auto at = [&](uint32_t i) { return bridge_peek(run, bank | ((pc24 + i) & 0xFFFF)); };
  uint64_t p;
  uint32_t branch_at;
  const uint8_t b0 = at(0), b1 = at(1), b2 = at(2);
  if (b0 == 0xAD && b1 == 0x12 && b2 == 0x42) {
    p = 42;
    branch_at = 3;
  } else if (b0 == 0xAF && b1 == 0x12 && b2 == 0x42) {
    p = 48;
    branch_at = 4;
  } else {
    return;
  }
  const uint8_t branch = at(branch_at);
  const uint32_t v = snes->v;
  const uint32_t vtime = snes->vtime;
  uint64_t target = 0;
  if (branch == 0x10 && v != 0 && v <= 224) {
    if (snes->v_irq_enabled && v < vtime && vtime < 225) {
      const uint64_t irq_at = uint64_t(vtime) * kSnesClocksPerLine;
      if (f < irq_at) {
        const uint64_t d = irq_at - f - 1;
        if (d >= p) target = m + d - d % p;
      }
    } else if (f <= kVblankStart && kVblankStart - f >= p) {
      const uint64_t d = p - f + (kVblankStart - 1);
      target = m + d - d % p;
    }
  } else if (branch == 0x30 && v >= 225 && v <= 261 &&
             (!snes->v_irq_enabled || vtime < v || vtime > 261)) {
    const uint64_t d = kSnesClocksPerFrame - f;
    if (d >= p) target = m + d - d % p;
  }
  if (target <= m) return;

  const uint64_t skip = target - m;
  if (g_bridge_env.vff_log) {
    fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n",
            snes_frame_counter, pc24, static_cast<unsigned long long>(m), snes->v, snes->h,
            static_cast<unsigned long long>(skip), static_cast<unsigned long long>(target),
            static_cast<unsigned long long>(skip));
  }
  if (g_bridge_env.noapu) {
    s_apu_pending_master = 0;
  } else {
    s_apu_pending_master += skip;
    for (int i = 0; i < kApuChunks && s_apu_pending_master; i++)
      bridge_apu_flush_part(cpu, kApuChunkMaster);
  }
  cpu->master_clock = target;
  // The target is a beam position, refresh stalls included: charging refresh for the skipped
  // time on top would land the guest several lines past it.
  snes_refresh_exempt();
  snes_sync_master_clock(snes, target);
}

// ---- Idle fast-forward ----

// An HDMA channel still running this frame that writes the top APU-port mirrors or the WRAM port
// ($217D-$2183) would make the skipped time observable.
static bool hdma_touches_ports(const Dma* dma) {
  if (!dma) return false;
  static const uint8_t kOffsets[8][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
                                         {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}};
  static const uint8_t kUnits[8] = {1, 2, 2, 4, 4, 4, 2, 4};
  for (const DmaChannel& ch : dma->channel) {
    if (!ch.hdma_enabled || ch.terminated) continue;
    const uint8_t mode = ch.mode & 7;
    for (int i = 0; i < kUnits[mode]; i++) {
      const uint8_t reg = uint8_t(ch.b_address + kOffsets[mode][i]);
      if (reg >= 0x7D && reg <= 0x83) return true;
    }
  }
  return false;
}

static void restore_state(Interp816* c, const LoopStateSlot& s) {
  memcpy(loop_regs(c), s.regs, kLoopRegBytes);
}

int bridge_idle_fast_forward(BridgeRun* run, int matched_slot, int loop_steps) {
  bridge_beam_flush();
  Snes* snes = g_snes;
  if (!snes) return -1;
  Interp816& c = run->ctx;
  const bool hv_irq = snes->h_irq_enabled || snes->v_irq_enabled;
  if (!c.i && hv_irq) return -1;
  if (const Cart* cart = snes->cart) {
    if (cart->superfx || cart->cx4 || cart->sa1 || cart->type == kCartSuperFx ||
        cart->type == kCartCx4 || cart->type == kCartSa1)
      return -1;
  }
  if (hdma_touches_ports(snes->dma)) return -1;

  const int32_t first = run->slot_step[matched_slot];
  bool polls = false, unmasked = false;
  for (int k = 0; k < loop_steps; k++) {
    const LoopStateSlot& s = run->slots[(first + k) & (kLoopSlots - 1)];
    if (bridge_is_idle_poll(loop_slot_pc24(s))) polls = true;
    if (!loop_slot_i_flag(s)) unmasked = true;
  }
  if (!polls) return -1;
  if (unmasked && hv_irq) return -1;

  CpuState* cpu = run->cpu;
  long k = 0;
  while (run->step + k < run->step_cap && cpu->master_clock < s_lle_master_deadline) {
    const LoopCostSlot& cost = run->costs[(first + k % loop_steps) & (kLoopSlots - 1)];
    g_interp_bridge_steps++;
    cpu->cycles += cost.cycles;
    cpu->master_clock += cost.master_delta;
    snes_refresh_charge();
    cpu->open_bus = cost.open_bus;
    if (!run->sa1_timeline) {
      s_apu_pending_master += cost.master_delta;
      if (g_bridge_env.noapu) {
        s_apu_pending_master = 0;
      } else if (s_apu_pending_master >= uint64_t(g_bridge_env.apu_flush_thresh)) {
        cpu->step_start = cpu->master_clock;
        snes_sync_master_clock(snes, cpu->master_clock);
        bridge_apu_flush(cpu);
      }
    }
    k++;
  }
  restore_state(&c, run->slots[(first + k % loop_steps) & (kLoopSlots - 1)]);
  cpu->step_start = cpu->master_clock;
  bridge_sync_machine(cpu);
  if (cpu->master_clock >= s_lle_master_deadline) {
    bridge_note_set(kResumeDeadline, bridge_pc24(c), c.sp);
    return bridge_end(run, 1);
  }
  return bridge_step_cap_exit(run, false);
}
