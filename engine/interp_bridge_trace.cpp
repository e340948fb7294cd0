// engine/interp_bridge_trace.cpp
//
// The traces of the step that developer switches turn on (OSTRAVEIL_INTERP_TRACE,
// OSTRAVEIL_INTERP_PCTRACE, OSTRAVEIL_XCE_TRACE, OSTRAVEIL_C2WATCH, OSTRAVEIL_TRAP_BADPB,
// OSTRAVEIL_CYC_WATCH). They are called only from the traced instantiation of the run loop, so
// the loop that the game runs pays nothing for them.
#include <cstdio>
#include <cstdlib>

#include "engine/common_cpu_infra.h"
#include "engine/interp_bridge_internal.h"
#include "snes/cart.h"
#include "snes/cart_chips.h"
#include "snes/snes.h"

// ---- Traces ----

static uint32_t s_low_exec_reports;
// Like the other two report counters here, this one is only ever raised, so its limit covers the
// whole process and not a single run.
static uint32_t s_cop_reports;
static uint32_t s_c2watch_lines;

// Prints the last `count` executed instructions, oldest first, from the ring that
// trace_after_fetch fills. The count is cut to what the ring can hold: at step 5 a request for 64
// prints steps 0 to 4, so no slot that was never written is shown. The index mask needs kTraceRing
// to be a power of two.
QF_BRIDGE_COLD static void print_trace_tail(const BridgeRun* run, int count) {
  long have = run->step < kTraceRing ? run->step : kTraceRing;
  if (count > have) count = int(have);
  for (long s = run->step - count; s < run->step; s++) {
    const InterpTraceEntry& t = run->trace[s & (kTraceRing - 1)];
    fprintf(stderr, " $%06X/%02X", t.pc, t.op);
  }
  fputc('\n', stderr);
}

// Works before the opcode of this step is fetched, so it has to peek the byte at the PC, while
// prev_pc and prev_op still describe the instruction that led here.
QF_BRIDGE_COLD void trace_before_fetch(BridgeRun* run) {
  const Interp816& c = run->ctx;
  if (g_bridge_env.pctrace && run->step % g_bridge_env.pctrace == 0) {
    fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", run->step, run->pc24,
            bridge_peek(run, run->pc24));
  }
  // Bit 15 of the address tells the halves of a bank apart: going from $008123 to $001F00 reports,
  // going from $008123 to $009000 does not. Step 0 is left out because the run has no previous
  // instruction yet.
  if (g_bridge_env.interp_trace && run->step > 0 && (run->prev_pc & 0x8000) && !(run->pc24 & 0x8000) &&
      s_low_exec_reports < 8) {
    s_low_exec_reports++;
    fprintf(stderr,
            "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X "
            "prior:",
            run->prev_pc, run->prev_op, run->pc24, c.mf, c.xf, c.db, c.sp, c.a);
    print_trace_tail(run, 64);
  }
}

QF_BRIDGE_COLD void trace_after_fetch(BridgeRun* run) {
  const Interp816& c = run->ctx;
  const uint32_t pc24 = run->pc24;
  const uint8_t op = run->opcode;
  if (g_bridge_env.interp_trace && op == 0x02 && s_cop_reports < 8) {
    s_cop_reports++;
    fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc24,
            c.mf, c.xf, c.db, c.sp, c.a);
    print_trace_tail(run, 16);
  }
  // XCE swaps the carry with the emulation flag. It has been fetched but not executed here, so e
  // is the old mode and the carry is the new one.
  if (g_bridge_env.xce_trace && op == 0xFB) {
    fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", snes_frame_counter, pc24, c.e,
            c.c, c.sp);
  }
  // Step n goes to slot n modulo the ring size and replaces the oldest entry. print_trace_tail
  // relies on this same mapping.
  if (g_bridge_env.interp_trace) run->trace[run->step & (kTraceRing - 1)] = {pc24, op};
}

QF_BRIDGE_COLD void trace_traps(BridgeRun* run) {
  const Interp816& c = run->ctx;
  const uint32_t pc24 = run->pc24;
  const uint8_t bank = uint8_t(pc24 >> 16);
  if (g_bridge_env.c2watch && pc24 >= 0xC2FC40 && pc24 <= 0xC2FF00 && s_c2watch_lines < 3000) {
    s_c2watch_lines++;
    uint8_t b[4];
    for (int i = 0; i < 4; i++)
      b[i] = bridge_peek(run, (pc24 & 0xFF0000) | ((pc24 + i) & 0xFFFF));
    // The S-DD1's bank registers, read through its board (plain register reads, no side effect);
    // FF on any other cartridge.
    uint8_t mmc[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    Cart* cart = g_snes ? g_snes->cart : nullptr;
    if (cart && cart->type == kCartSdd1 && cart->sdd1 && cart->chip && cart->chip->read)
      for (int i = 0; i < 4; i++) mmc[i] = cart->chip->read(cart, 0x00, uint16_t(0x4804 + i));
    fprintf(stderr,
            "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X "
            "r4804=%02X r4805=%02X r4806=%02X r4807=%02X\n",
            snes_frame_counter, pc24, c.mf, c.xf, c.e, c.db, c.sp, c.a, b[0], b[1], b[2], b[3],
            mmc[0], mmc[1], mmc[2], mmc[3]);
  }
  // Banks $7E and $7F and banks $80 to $BF pass. Bank $C2 is inside the trapped range, so with
  // both switches on the watch above prints one line and then the process ends here.
  if (g_bridge_env.trap_badpb && ((bank >= 0x40 && bank <= 0x7D) || bank >= 0xC0)) {
    fprintf(stderr,
            "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X — "
            "corrupted control transfer\n",
            bank, pc24, run->opcode, snes_frame_counter, c.sp);
    // The history must be written before the exit, since the run and its ring are gone afterwards.
    itrace_dump(run->start_pc, run->head, run->head_count, run->trace, run->step);
    interp_bridge_dump_recent(512, stderr);
    fflush(stderr);
    exit(43);
  }
}

// Internal cycles are those left after the bus transfers: 7 cycles with 5 transfers give 2. The
// comparison keeps the unsigned subtraction from wrapping when the transfers exceed the cycles.
QF_BRIDGE_COLD void trace_cycles(BridgeRun* run, uint32_t cycles, uint64_t delta) {
  fprintf(stderr,
          "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u "
          "master_delta=%llu\n",
          snes_frame_counter, run->pc24, run->opcode, int(cycles), s_interp_bus_cycles,
          static_cast<unsigned long long>(s_interp_bus_master),
          cycles > s_interp_bus_cycles ? cycles - s_interp_bus_cycles : 0,
          static_cast<unsigned long long>(delta));
}
