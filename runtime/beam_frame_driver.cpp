// runtime/beam_frame_driver.cpp
//
// A frame is the master-clock time from one start of vertical blank (line 225) to the next. It
// begins with the NMI when the game enabled it; then the main program runs on the interpreter
// bridge in passes that end at the deadline, at WAI, at an idle loop or at a pending IRQ. Between
// passes the driver delivers the IRQs the beam raised and, when the CPU has nothing to do, moves
// the clock forward itself, at most to the next IRQ position or one line at a time, so a frame
// of waiting costs a few hundred passes instead of a frame of interpreted polling. An NMI that a
// write to NMITIMEN raised in vblank (the enable turned on with the flag still up) is delivered
// between passes too, before anything else. A handler ends at the deadline too, when it gets
// there before its RTI; the next frame continues it.
//
// The picture is drawn afterwards: the PPU writes recorded during the frame are replayed at their
// lines while HDMA runs line by line, so drawing never disturbs the guest's timing.
//
// The watchdog may leave a pass by a long jump from generated code; nothing here needs a
// destructor on that path.
#include "runtime/beam_frame_driver.h"

#include <algorithm>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "runtime/frame_driver_common.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/snes_interrupts.h"

static uint32_t s_resume_pc = 0;  // 24-bit; 0 = the guest has not started
static uint8_t s_wai_halted = 0;
static uint8_t s_stopped = 0;  // by STP, until the next reset

constexpr int kMaxPasses = 1024;
constexpr int kMaxBeamCatchUps = 1200;

void snes_beam_frame_driver_reset() {
  s_resume_pc = 0;
  s_wai_halted = 0;
  s_stopped = 0;
  frame_driver_forget_handler();
}

uint32_t snes_beam_frame_driver_resume_pc() { return s_resume_pc; }
bool snes_beam_frame_driver_wai_halted() { return s_wai_halted != 0; }
bool snes_beam_frame_driver_stopped() { return s_stopped != 0; }
void snes_beam_frame_driver_restore(uint32_t resume_pc, bool wai_halted, bool stopped) {
  s_resume_pc = resume_pc & 0xFFFFFF;
  s_wai_halted = wai_halted ? 1 : 0;
  s_stopped = stopped ? 1 : 0;
}

// What ended the last run: a WAI halts the CPU until an interrupt, an STP stops it for good.
static void take_halt() {
  const int took = interp_bridge_lle_took_wai();
  if (took == kInterpBridgeTookStp) s_stopped = 1;
  else if (took == kInterpBridgeTookWai) s_wai_halted = 1;
}

static void take_resume_pc() {
  uint32_t pc = interp_bridge_lle_resume_pc();
  if (pc) s_resume_pc = pc;
}

// The handler runs until its RTI or the deadline; one stopped at the deadline left its PC as the
// resume PC, so the next frame continues it.
static void run_interrupt(uint16_t vector, uint64_t deadline) {
  frame_driver_run_interrupt(vector, s_resume_pc, deadline);
  take_resume_pc();
  take_halt();
}

// What the processor takes before its next instruction (snes_interrupts.h). With a hold, the
// next run executes the instruction it waits for first.
static SnesInterruptTake interrupt_now(const Snes* snes) {
  return snes_interrupt_take(snes, g_cpu.i != 0);
}

static void sync_beam_and_coprocessors(Snes* snes) {
  snes_sync_master_clock(snes, g_cpu.master_clock);
  cart_sync_coprocessors(snes->cart, g_cpu.master_clock);
}

// The CPU waits: move its clock to just past the next IRQ position, or one line, never past the
// deadline. Idle time is not charged DRAM refresh.
static void advance_idle_time(Snes* snes, uint64_t deadline) {
  if (snes->master_clock >= g_cpu.master_clock) {
    uint32_t n = snes_master_clocks_until_irq(snes);
    uint64_t step = n == 0 ? kSnesClocksPerLine : std::min<uint32_t>(n, kSnesClocksPerLine - 1) + 1;
    if (g_cpu.master_clock < deadline)
      g_cpu.master_clock += std::min(step, deadline - g_cpu.master_clock);
    snes_refresh_exempt();
  }
  sync_beam_and_coprocessors(snes);
}

// What follows a run of the main program.
enum class AfterRun { kDeadline, kIrq, kNextPass, kAdvance };

// One interpreted run of the main program. After it the loop ends at the deadline, delivers the
// IRQ it stopped for, makes another pass for a raised NMI or for the instruction that a hold
// lets run before a raised interrupt, or moves the clock on.
static AfterRun run_cpu(Snes* snes, uint64_t deadline) {
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_until_quiescent(&g_cpu, s_resume_pc);
  interp_bridge_set_master_deadline(0);
  take_resume_pc();
  take_halt();
  if (g_cpu.master_clock >= deadline) return AfterRun::kDeadline;
  if (s_stopped) return AfterRun::kAdvance;
  const SnesInterruptTake take = interrupt_now(snes);
  if (take == kSnesTakeIrq) return AfterRun::kIrq;
  if (take == kSnesTakeNmi) return AfterRun::kNextPass;
  if (snes_interrupt_held(snes) && snes_interrupt_raised(snes, g_cpu.i != 0) != kSnesTakeNone)
    return AfterRun::kNextPass;
  return AfterRun::kAdvance;
}

// The NMI, with the flag RDNMI reports as taken raised while it runs.
static void deliver_nmi(Snes* snes, uint64_t deadline) {
  snes_interrupt_enter(snes, kSnesTakeNmi);
  snes->nmi_taken = 1;
  s_wai_halted = 0;
  run_interrupt(kVectorNmi, deadline);
  snes->nmi_taken = 0;
}

static void begin_frame(Snes* snes, uint64_t deadline) {
  Ppu* ppu = snes->ppu;
  if (s_resume_pc == 0) {
    s_resume_pc = frame_driver_read_vector(kVectorReset);
    snes_set_hdma_beam_enabled(snes, false);
    snes_set_raster_irq_beam_enabled(true);
    ppu_rasterBegin(ppu);
    return;
  }
  ppu_checkOverscan(ppu);
  ppu_handleVblank(ppu);
  snes_set_hdma_beam_enabled(snes, false);
  snes_set_raster_irq_beam_enabled(true);
  ppu_rasterBegin(ppu);
  if (snes->nmi_enabled && !s_stopped) deliver_nmi(snes, deadline);
}

void snes_beam_frame_driver_run_frame() {
  Snes* snes = g_snes;
  if (!snes) return;
  uint32_t until = snes_master_clocks_until_line(snes, 225);
  uint64_t deadline = snes->master_clock + (until ? until : kSnesClocksPerFrame);
  begin_frame(snes, deadline);

  for (int pass = 1; g_cpu.master_clock < deadline; ++pass) {
    const SnesInterruptTake take = interrupt_now(snes);
    bool deliver = false;
    bool done = false;
    if (s_stopped) {
      snes_interrupt_drop(snes);
      advance_idle_time(snes, deadline);
    } else if (take == kSnesTakeNmi) {
      // Raised by an NMITIMEN write in vblank, or by one in a handler, which returned first.
      deliver_nmi(snes, deadline);
    } else if (s_wai_halted && !snes_irq_line(snes)) {
      advance_idle_time(snes, deadline);
    } else {
      if (s_wai_halted) s_wai_halted = 0;  // the IRQ line ends WAI, also while I is set
      if (take == kSnesTakeIrq) {
        deliver = true;
      } else {
        switch (run_cpu(snes, deadline)) {
          case AfterRun::kDeadline: done = true; break;
          case AfterRun::kIrq: deliver = true; break;
          case AfterRun::kNextPass: break;
          case AfterRun::kAdvance: advance_idle_time(snes, deadline); break;
        }
      }
    }
    if (deliver) {
      s_wai_halted = 0;
      snes_interrupt_enter(snes, kSnesTakeIrq);
      run_interrupt(kVectorIrq, deadline);
    }
    if (done || g_cpu.master_clock >= deadline) break;
    if (pass == kMaxPasses) {
      g_cpu.master_clock = deadline;
      snes_refresh_exempt();
      sync_beam_and_coprocessors(snes);
      break;
    }
  }

  for (int i = 0; i < kMaxBeamCatchUps && snes->master_clock < deadline; ++i) {
    uint64_t before = snes->master_clock;
    snes_advance_master_cycles(snes, static_cast<uint32_t>(std::min<uint64_t>(
                                         deadline - snes->master_clock, 0xFFFFFFFFu)));
    if (snes->master_clock == before) break;
  }
  cart_sync_coprocessors(snes->cart, g_cpu.master_clock);
  frame_driver_note_frame_end();
}

void snes_beam_frame_driver_draw_ppu_frame_observed(FrameLineObserver observer, void* user) {
  Snes* snes = g_snes;
  if (!snes) return;
  Ppu* ppu = snes->ppu;
  Dma* dma = snes->dma;
  snes_set_hdma_beam_enabled(snes, false);
  ppu_rasterRenderBegin(ppu);
  // The frame's HDMA starts with the channels the guest had on when line 0 began, not with the
  // ones it left on at the frame's end: a channel it turned on mid-frame starts at its line.
  uint8_t hdmaen_at_line0 = 0;
  if (ppu_rasterHdmaenAtLine0(&hdmaen_at_line0)) dma_startDma(dma, hdmaen_at_line0, true);
  // The writes of the vertical blank came before the frame's HDMA starts at line 0: applied
  // after its first transfer they would overwrite it (an NMI handler that turns forced blank on
  // ahead of an HDMA table that turns it off at the top of the picture). Their HDMAEN writes are
  // in hdmaen_at_line0 already.
  ppu_rasterApplyLine(ppu, static_cast<int>(kSnesLinesPerFrame) - 1);
  uint8_t vblank_hdmaen = 0;
  ppu_rasterTakeHdmaen(&vblank_hdmaen);
  dma_initHdma(dma);
  // The console transfers a line's HDMA data in the horizontal blank before the line is shown:
  // the first transfer must be in place before line 1 is drawn, and the transfer after line n
  // feeds line n + 1. The prime writes the first line's registers; the dma_doHdma right after it
  // only steps the channels past what the prime wrote, so every entry is written exactly once.
  dma_primeHdmaFirstLine(dma);
  dma_doHdma(dma);
  ppu_runLine(ppu, 0);
  for (int line = 1; line <= 224; ++line) {
    ppu_rasterApplyLine(ppu, line - 1);
    uint8_t hdmaen = 0;
    if (ppu_rasterTakeHdmaen(&hdmaen)) dma_startDma(dma, hdmaen, true);
    ppu_runLine(ppu, line);
    if (observer) observer(ppu, line, user);
    dma_doHdma(dma);
  }
  ppu_rasterRenderEnd(ppu);
}

void snes_beam_frame_driver_draw_ppu_frame() {
  snes_beam_frame_driver_draw_ppu_frame_observed(nullptr, nullptr);
}
