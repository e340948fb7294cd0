// runtime/frame_driver_common.cpp
//
// The interrupt frame of the frame drivers. The interpreter's RTI always pulls four bytes (P,
// PC low, PC high, bank), also in emulation mode, so the drivers push all four in both modes:
// with a three-byte frame an emulation-mode handler would return through a stray byte and leave
// the stack one byte off.
//
// A handler also starts the way the processor starts it, with I set and D clear: an NMI that
// lands while the main program does decimal arithmetic must not run the handler's arithmetic in
// decimal mode.
//
// The entry takes the processor's time before the handler's first instruction, as on the console:
// two internal cycles, the pushes of the bank (native mode only), PC and P to the stack, and the
// two reads of the vector. The clock moves by them and the beam with it; the handler's first step
// charges their DRAM refresh with its own.
//
// A handler runs until its RTI or the frame's deadline, whichever comes first. One stopped at the
// deadline is continued by the next frame through the resume PC: the next NMI is pushed on top
// of it (the I flag does not mask NMI), and the main program's runs resume inside it until its
// RTI. The driver only watches such a handler, to say once when one seems never to return.
#include "runtime/frame_driver_common.h"

#include <cstdio>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "snes/cart.h"
#include "snes/snes.h"

uint16_t frame_driver_read_vector(uint16_t address) {
  uint8_t lo = snes_read(g_snes, address);
  uint8_t hi = snes_read(g_snes, static_cast<uint16_t>(address + 1));
  return static_cast<uint16_t>(lo | (hi << 8));
}

static void push_byte(uint8_t value) {
  cpu_write8(&g_cpu, 0, g_cpu.sp, value);
  if (g_cpu.e)
    g_cpu.sp = static_cast<uint16_t>(0x0100 | ((g_cpu.sp - 1) & 0xFF));
  else
    g_cpu.sp = static_cast<uint16_t>(g_cpu.sp - 1);
}

void frame_driver_push_interrupt_frame(uint32_t resume_pc) {
  CpuState& c = g_cpu;
  c.p = static_cast<uint8_t>(c.c | (c.z << 1) | (c.i << 2) | (c.d << 3) | (c.xf << 4) |
                             (c.mf << 5) | (c.v << 6) | (c.n << 7));
  push_byte(static_cast<uint8_t>(resume_pc >> 16));
  push_byte(static_cast<uint8_t>(resume_pc >> 8));
  push_byte(static_cast<uint8_t>(resume_pc));
  push_byte(c.p);
}

constexpr uint64_t kInternalCycleClocks = 6;

// The entry's internal cycles and its accesses: the pushes at S downwards and the vector's two
// bytes, each at its region's speed.
static void charge_interrupt_entry(uint16_t sp_before, uint16_t vector) {
  CpuState& c = g_cpu;
  const int pushes = c.e ? 3 : 4;
  uint64_t master = 2 * kInternalCycleClocks;
  for (int i = 0; i < pushes; i++) {
    const uint16_t at = c.e ? uint16_t(0x0100 | ((sp_before - i) & 0xFF)) : uint16_t(sp_before - i);
    master += cpu_region_speed(at);
  }
  master += cpu_region_speed(vector) + cpu_region_speed(uint16_t(vector + 1));
  c.cycles += 2 + pushes + 2;
  c.master_clock += master;
  if (Snes* snes = g_snes) {
    snes_sync_master_clock(snes, c.master_clock);
    cart_sync_coprocessors(snes->cart, c.master_clock);
  }
}

void frame_driver_enter_interrupt(uint32_t resume_pc) {
  frame_driver_push_interrupt_frame(resume_pc);
  g_cpu.i = 1;
  g_cpu.d = 0;
  g_cpu.p = static_cast<uint8_t>((g_cpu.p | 0x04) & ~0x08);
}

// ---- A handler that has not returned ----

namespace {
struct OpenHandler {
  bool open;
  bool reported;
  uint16_t vector;
  uint16_t entry;
  uint16_t s_before;  // S before the interrupt frame was pushed: the handler's RTI brings it back
  int frames;         // frames that ended with the handler still running
};
}  // namespace

static OpenHandler s_open_handler;

// Whether S is still below the top of the handler's frame. The emulation-mode stack lives in
// page 1, so only its low byte counts there.
static bool handler_still_running(const OpenHandler& h) {
  if (g_cpu.e) return int8_t(uint8_t(g_cpu.sp - h.s_before)) < 0;
  return int16_t(uint16_t(g_cpu.sp - h.s_before)) < 0;
}

void frame_driver_run_interrupt(uint16_t vector, uint32_t resume_pc, uint64_t deadline) {
  const uint16_t handler = frame_driver_read_vector(vector);
  const uint16_t s_before = g_cpu.sp;
  frame_driver_enter_interrupt(resume_pc);
  charge_interrupt_entry(s_before, vector);
  if (deadline) interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_interrupt(&g_cpu, handler);
  if (deadline) interp_bridge_set_master_deadline(0);
  // The outermost handler is the one watched; an NMI taken inside it returns into it.
  if (s_open_handler.open) return;
  OpenHandler h{true, false, vector, handler, s_before, 0};
  if (handler_still_running(h)) s_open_handler = h;
}

void frame_driver_note_frame_end() {
  OpenHandler& h = s_open_handler;
  if (!h.open) return;
  if (!handler_still_running(h)) {
    h = OpenHandler{};
    return;
  }
  if (++h.frames == kHandlerReportFrames && !h.reported) {
    h.reported = true;
    fprintf(stderr, "[diag] %s handler $00:%04X has not returned after %d frames (now at $%06X)\n",
            h.vector == kVectorNmi ? "NMI" : "IRQ", h.entry, h.frames,
            interp_bridge_lle_resume_pc());
  }
}

void frame_driver_forget_handler() { s_open_handler = OpenHandler{}; }
