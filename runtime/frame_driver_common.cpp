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
#include "runtime/frame_driver_common.h"

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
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

void frame_driver_enter_interrupt(uint32_t resume_pc) {
  frame_driver_push_interrupt_frame(resume_pc);
  g_cpu.i = 1;
  g_cpu.d = 0;
  g_cpu.p = static_cast<uint8_t>((g_cpu.p | 0x04) & ~0x08);
}
