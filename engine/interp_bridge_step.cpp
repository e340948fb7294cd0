// engine/interp_bridge_step.cpp
//
// The per-step sequence of a run and its master clock accounting: before each guest instruction
// the quiescent checks (a pending IRQ, the deadline, the idle shortcuts, the loop detector), the
// hooks, yield tests and traces; then one instruction on the interpreter, its cost charged to
// the cycle count, the master clock, DRAM refresh, the beam, the coprocessors and the deferred
// APU time; then the bounce into a generated body where the instruction was a call.
//
// The step runs for every guest instruction of the game. Everything a developer switch adds is
// in the traced instantiation of the loop, chosen once per run; the untraced loop pays nothing
// for them. A quiescent run of the main program, most of a busy frame, gets a loop of its own
// without the tests of the other run kinds, and runs its plain steps in stretches whose budget
// is computed once (see "Stretches of plain steps" below). The loop detector and the clock
// accounting stay in this file with the step so that the compiler sees them together.
#include <cstdio>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "engine/interp816_core.h"
#include "engine/interp_bridge_bus.h"
#include "engine/interp_bridge_internal.h"
#include "engine/tier2_capture.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "snes/snes_interrupts.h"

// ---- Master clock accounting ----

QF_BRIDGE_INLINE static void defer_apu(bool sa1_timeline, CpuState* cpu, uint64_t master) {
  if (sa1_timeline) return;
  s_apu_pending_master += master;
  if (g_bridge_env.noapu) {
    s_apu_pending_master = 0;
  } else if (s_apu_pending_master >= uint64_t(g_bridge_env.apu_flush_thresh)) {
    bridge_apu_flush(cpu);
  }
}

void bridge_defer_apu(BridgeRun* run, uint64_t master) {
  defer_apu(run->sa1_timeline, run->cpu, master);
}

QF_BRIDGE_INLINE static bool chip_board(const Cart* cart) {
  return cart && (cart->superfx || cart->cx4 || cart->dsp1 || cart->sa1 || cart->sdd1);
}

// The beam and the coprocessors to a master clock. A cartridge without a chip has nothing to
// synchronise.
static void sync_machine_to(Snes* snes, uint64_t clock) {
  snes_sync_master_clock(snes, clock);
  if (chip_board(snes->cart)) cart_sync_coprocessors(snes->cart, clock);
}

void bridge_sync_machine(CpuState* cpu) {
  if (Snes* snes = g_snes) sync_machine_to(snes, cpu->master_clock);
}

bool s_beam_deferred;
uint64_t s_beam_target;
uint64_t s_beam_due;

// The step's sync of the beam and the coprocessors, owed instead while the step stays short of
// the beam's next event. A cartridge with a chip syncs after every step, but while its chip is
// at rest (a stopped Super FX): nothing but an access of the S-CPU's wakes it, and every such
// access settles the owed sync, the chip's with the beam's, first.
// The sync made, and the next event found: out of line, so that the steps which only owe it
// (a stretch's, which inline this) keep their registers.
__attribute__((noinline)) static void step_sync_now(CpuState* cpu) {
  s_beam_deferred = false;
  Snes* snes = g_snes;
  if (!snes) {
    s_beam_due = 0;
    return;
  }
  sync_machine_to(snes, cpu->master_clock);
  const Cart* cart = snes->cart;
  s_beam_due = !chip_board(cart) || cart_chip_at_rest(cart) ? snes_beam_quiet_until(snes) : 0;
}

QF_BRIDGE_INLINE static void step_sync_machine(CpuState* cpu) {
  if (cpu->master_clock < s_beam_due) {
    s_beam_deferred = true;
    s_beam_target = cpu->master_clock;
    return;
  }
  step_sync_now(cpu);
}

void bridge_charge(BridgeRun* run, uint32_t cycles, uint64_t master) {
  bridge_beam_flush();
  CpuState* cpu = run->cpu;
  cpu->cycles += cycles;
  cpu->master_clock += master;
  // The charged instructions lose DRAM refresh time as interpreted ones do. Left to the next
  // step, the refresh of a whole skipped wait would land in one lump, lines after the IRQ or the
  // deadline that ended the wait.
  snes_refresh_charge();
  run->charged_clock = cpu->master_clock;
  bridge_defer_apu(run, master);
  cpu->step_start = cpu->master_clock;
  bridge_sync_machine(cpu);
}

// ---- Instruction shapes ----

// Edge kind of a discontinuity by the opcode that made it.
static uint8_t edge_kind_of(uint8_t op) {
  switch (op) {
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x80:
    case 0x82: case 0x90: case 0xB0: case 0xD0: case 0xF0:
      return kEdgeBranch;
    case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC:
      return kEdgeJump;
    case 0x20: case 0x22: case 0xFC:
      return kEdgeCall;
    case 0x40: case 0x60: case 0x6B:
      return kEdgeReturn;
    case 0x00: case 0x02:
      return kEdgeVector;
    default:
      return kEdgeExternal;
  }
}

// Per opcode and M and X flag, the instruction's length (bits 0-2), whether it can change the
// M, X or E flag (bit 6: PLP, RTI, REP, SEP, XCE) and whether a stretch of a quiescent
// main-program run ends after it (bit 7: WAI and STP, the indirect jumps and the calls), so that
// a step asks all three with one load; and per opcode the edge kind.
constexpr uint8_t kShapeLength = 0x07;
constexpr uint8_t kShapeFlags = 0x40;
constexpr uint8_t kShapeConsequential = 0x80;
namespace {
struct OpShapes {
  uint8_t at[4 * 256];  // index (M << 1 | X) << 8 | opcode
  uint8_t edge_kind[256];
  OpShapes() {
    for (uint32_t op = 0; op < 256; op++) {
      uint8_t marks = 0;
      switch (op) {
        case 0x28: case 0x40: case 0xC2: case 0xE2: case 0xFB:
          marks = kShapeFlags;
          break;
        case 0xCB: case 0xDB: case 0x6C: case 0x7C: case 0xDC: case 0x20: case 0x22: case 0xFC:
          marks = kShapeConsequential;
          break;
        default:
          break;
      }
      for (uint32_t mx = 0; mx < 4; mx++) {
        const uint8_t length = interp816_instruction_length(uint8_t(op), mx >> 1, mx & 1);
        at[mx << 8 | op] = uint8_t(length | marks);
      }
      edge_kind[op] = edge_kind_of(uint8_t(op));
    }
  }
};
}  // namespace
static const OpShapes s_op_shapes;

QF_BRIDGE_INLINE static const uint8_t* op_shapes_for(const Interp816& c) {
  return s_op_shapes.at + (uint32_t(c.mf << 1 | c.xf) << 8);
}

QF_BRIDGE_INLINE static uint8_t op_shape(uint8_t op, const Interp816& c) {
  return op_shapes_for(c)[op];
}

QF_BRIDGE_INLINE static uint8_t edge_kind(uint8_t op) { return s_op_shapes.edge_kind[op]; }

QF_BRIDGE_INLINE static uint32_t successor_of(uint32_t pc24, uint8_t shape) {
  return (pc24 & 0xFF0000) | ((pc24 + (shape & kShapeLength)) & 0xFFFF);
}

QF_BRIDGE_INLINE static uint32_t sequential_successor(uint32_t pc24, uint8_t op,
                                                      const Interp816& c) {
  return successor_of(pc24, op_shape(op, c));
}

// ---- Pre-opcode hooks ----

// Pre-opcode hooks at this PC, in registration order. True when one redirected the run.
QF_BRIDGE_COLD static bool run_pre_opcode_hooks(BridgeRun* run) {
  bridge_beam_flush();
  const uint32_t key = run->pc24 & 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++) {
    if (s_pre_opcode_hooks[i].pc != key) continue;
    bridge_copy_back(run->ctx, run->cpu);
    s_pre_opcode_redirect_valid = 0;
    s_pre_opcode_hooks[i].hook(run->cpu, run->pc24);
    bridge_reload(&run->ctx, run->cpu);
    bridge_bus_map_check();
    if (s_pre_opcode_redirect_valid) {
      s_pre_opcode_redirect_valid = 0;
      bridge_set_pc24(&run->ctx, s_pre_opcode_redirect_pc24);
      return true;
    }
  }
  return false;
}

// ---- Quiescent runs: the loop detector ----

// The bucket of a state: the top 6 bits of a multiplicative hash of the registers, the flags,
// the write epoch and the idle-live epoch. Only states in one bucket are compared.
static uint8_t state_bucket(const uint8_t* regs, uint64_t write_epoch, uint64_t idle_live_epoch) {
  constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
  Interp816 c;
  memcpy(loop_regs(&c), regs, kLoopRegBytes);
  const uint64_t pc24 = bridge_pc24(c);
  const uint64_t a = c.a, x = c.x, db = c.db;
  const uint64_t y = c.y, sp = c.sp, d = c.dp;
  const uint64_t f = bridge_flag_bits(c);
  auto bit = [f](int n) { return f >> n & 1; };
  const uint64_t flag_word = bit(6) << 56 | bit(7) << 48 | bit(5) << 40 | bit(4) << 32 |
                             bit(3) << 24 | bit(2) << 16 | bit(1) << 8 | bit(0);
  uint64_t h = pc24 * K;
  h = (h ^ (a << 32 | x << 16 | y)) * K;
  h = (h ^ (sp << 32 | d << 16 | db << 8 | pc24 >> 16)) * K;
  h = (h ^ flag_word) * K;
  h = (h ^ bit(8)) * K;
  h = (h ^ write_epoch) * K;
  h = (h ^ idle_live_epoch) * K;
  return uint8_t(h >> 58);
}

// The registers of two states, compared as three overlapping words.
QF_BRIDGE_INLINE static bool loop_regs_equal(const uint8_t* a, const uint8_t* b) {
  static_assert(kLoopRegBytes > 16 && kLoopRegBytes <= 24, "three words cover the registers");
  constexpr size_t kLast = kLoopRegBytes - 8;
  uint64_t a0, a1, a2, b0, b1, b2;
  memcpy(&a0, a, 8);
  memcpy(&a1, a + 8, 8);
  memcpy(&a2, a + kLast, 8);
  memcpy(&b0, b, 8);
  memcpy(&b1, b + 8, 8);
  memcpy(&b2, b + kLast, 8);
  return ((a0 ^ b0) | (a1 ^ b1) | (a2 ^ b2)) == 0;
}

// The loop detector remembers the state before each of the last 64 steps. Reaching a state of
// the same bucket again with nothing written and no continuous read in between means no
// progress; the third time, the run yields. The most recent matching state is looked at first,
// so the repeat count found is that of the previous pass through the loop.
//
// A matching state has the current write epoch, and within a run the epoch only grows, so the
// candidates are the states stored since the last write: the search walks back from the newest
// slot and stops at the first with another epoch.
//
// Of those, a state can only count when its idle-live epoch is the current one (the idle test;
// two states equal in everything the bucket hashes share it) or its continuous-read epoch is
// (the end of the search; only then is a bucket computed, since another idle-live epoch puts a
// state in the same bucket only by chance). A polling loop moves both epochs on every pass, so
// nearly every state it left is of neither kind; and since both epochs only grow while nothing
// rewinds them, the walk stops at the first state of neither kind: every older one is of neither
// kind too.
//
// Most steps of a busy frame cannot match at all: their PC was not seen since the last write.
// The PC table says so in one look, and such a step only stores its state (no match means a
// repeat count of 0).
QF_BRIDGE_COLD static int loop_search(BridgeRun* run, int32_t step, uint64_t we, uint64_t ce,
                                      uint64_t ie, uint64_t ve, uint32_t* out_repeat,
                                      uint32_t* out_idle_repeat) {
  const uint8_t* cur = loop_regs(run->ctx);
  const bool epochs_ordered = g_interp_bridge_epoch_rewinds == run->epoch_rewinds;
  uint32_t repeat = 0, idle_repeat = 0;
  int cur_bucket = -1;
  int end_slot = -1;
  bool refused = false;
  // The state before a run's first step never matches.
  for (int back = 1; back <= kLoopSlots && back < step; back++) {
    const int j = (step - back) & (kLoopSlots - 1);
    const LoopStateSlot& s = run->slots[j];
    if (run->slot_step[j] != step - back || s.write_epoch != we) break;
    const bool same_idle = s.idle_live_epoch == ie;
    if (!same_idle && s.continuous_epoch != ce) {
      if (epochs_ordered) break;
      continue;
    }
    if (!loop_regs_equal(s.regs, cur)) continue;
    if (!same_idle) {
      if (cur_bucket < 0) cur_bucket = state_bucket(cur, we, ie);
      if (state_bucket(s.regs, s.write_epoch, s.idle_live_epoch) != cur_bucket) continue;
    }
    if (s_idle_poll_count && !refused && same_idle && s.volatile_epoch == ve) {
      idle_repeat = s.idle_repeat + 1;
      const int n = back;
      if (s.idle_repeat >= 1 && s.idle_repeat != 0xFFFFFFFFu && s_lle_master_deadline &&
          n >= 1 && n <= 32) {
        int r = bridge_idle_fast_forward(run, j, n);
        if (r >= 0) return r;
      }
      refused = true;
    }
    if (s.continuous_epoch == ce) {
      end_slot = j;
      break;
    }
  }
  if (end_slot >= 0) {
    const LoopStateSlot& s = run->slots[end_slot];
    if (s.repeat >= 1 && s.repeat != 0xFFFFFFFFu) {
      bridge_note_set(kResumeQuiescent, run->pc24, run->ctx.sp);
      s_lle_quiescent_yield = 1;
      return bridge_end(run, 1);
    }
    repeat = s.repeat + 1;
  }
  *out_repeat = repeat;
  *out_idle_repeat = idle_repeat;
  return -1;
}

// The state before a step, kept in the detector's slot for that step.
QF_BRIDGE_INLINE static void loop_slot_store(BridgeRun* run, int32_t step, uint64_t we,
                                             uint64_t ce, uint64_t ie, uint64_t ve,
                                             uint32_t repeat, uint32_t idle_repeat) {
  LoopStateSlot& d = run->slots[step & (kLoopSlots - 1)];
  run->slot_step[step & (kLoopSlots - 1)] = step;
  // The byte after the registers comes along into the slot's spare byte, which nothing reads:
  // 24 bytes move in two pieces.
  static_assert(sizeof d.regs == 24 && offsetof(Interp816, a) + 24 <= sizeof(Interp816),
                "the registers and one byte more");
  memcpy(d.regs, loop_regs(run->ctx), sizeof d.regs);
  d.write_epoch = we;
  d.continuous_epoch = ce;
  d.idle_live_epoch = ie;
  d.volatile_epoch = ve;
  d.repeat = repeat;
  d.idle_repeat = idle_repeat;
}

// Whether the states stored at the PC table entry's PC can still count. The state stored at
// the entry's step is the newest of them; while nothing rewinds the epochs, the older ones have
// epochs no newer than its own, so when neither its idle-live nor its continuous-read epoch is
// current, none of them can count either (see loop_search), and a loop that polls something
// changing behind the CPU's back is searched for no step.
QF_BRIDGE_INLINE static bool loop_seen_may_count(const BridgeRun* run, const LoopPcSeen& seen,
                                                 uint64_t ce, uint64_t ie) {
  const LoopStateSlot& last = run->slots[(seen.mark - kLoopPcSeenMark) & (kLoopSlots - 1)];
  return last.idle_live_epoch == ie || last.continuous_epoch == ce ||
         g_interp_bridge_epoch_rewinds != run->epoch_rewinds;
}

QF_BRIDGE_INLINE static int loop_detector(BridgeRun* run) {
  const int32_t step = int32_t(run->step);
  const uint64_t we = g_interp_bridge_write_epoch;
  const uint64_t ce = s_interp_continuous_read_epoch;
  const uint64_t ie = s_interp_idle_live_epoch;
  const uint64_t ve = s_interp_volatile_read_epoch;
  uint32_t repeat = 0, idle_repeat = 0;
  LoopPcSeen& seen = run->pc_seen[loop_pc_seen_index(run->pc24)];
  const bool may_match =
      loop_pc_seen_recently(seen, we, step) && loop_seen_may_count(run, seen, ce, ie);
  seen = loop_pc_seen_now(we, step);
  if (may_match) [[unlikely]] {
    const int r = loop_search(run, step, we, ce, ie, ve, &repeat, &idle_repeat);
    if (r >= 0) return r;
  }
  loop_slot_store(run, step, we, ce, ie, ve, repeat, idle_repeat);
  return -1;
}

// Whether the run stops here for an interrupt the frame driver is to deliver (snes_interrupts.h
// decides which). An IRQ does not stop the run's first step, which the driver chose to run.
QF_BRIDGE_INLINE static bool interrupt_stops_run(const BridgeRun* run) {
  const Snes* snes = g_snes;
  if (!snes) return false;
  const SnesInterruptTake take = snes_interrupt_take(snes, run->ctx.i);
  return take == kSnesTakeNmi || (take == kSnesTakeIrq && run->step > 0);
}

// Before every instruction of a quiescent run: a pending NMI or IRQ, the deadline, the NMI-wait
// skip, the vblank fast-forward and the loop detector. -1: go on with the step.
QF_BRIDGE_INLINE static int quiescent_checks(BridgeRun* run) {
  const Interp816& c = run->ctx;
  const uint32_t pc24 = run->pc24;
  if (interrupt_stops_run(run)) {
    bridge_note_set(kResumeIrqPending, pc24, c.sp);
    return bridge_end(run, 1);
  }
  if (s_lle_master_deadline && run->cpu->master_clock >= s_lle_master_deadline) {
    bridge_note_set(kResumeDeadline, pc24, c.sp);
    return bridge_end(run, 1);
  }
  if (c.k == 0xC0 && (c.pc == 0x84B2 || c.pc == 0x84B4) && bridge_nmi_wait_candidate(run)) {
    int r = bridge_nmi_wait_skip(run);
    if (r != -1) return r;
  }
  if (!s_lle_master_deadline && g_bridge_env.vblank_ff && !c.i && g_snes && bridge_vblank_ff_pc(pc24))
    bridge_vblank_fast_forward(run);
  return g_bridge_env.loop_detect ? loop_detector(run) : -1;
}

// ---- The step ----

static uint32_t s_housekeeping_counter;

QF_BRIDGE_COLD static void coverage_step(uint32_t pc24, uint8_t mx, uint8_t e, uint32_t cycles) {
  tier2_capture_instruction(pc24, mx, e, cycles);
  if (++s_housekeeping_counter % 16384 == 0) tier2_periodic_housekeeping();
}

QF_BRIDGE_COLD static void indirect_jump_note(BridgeRun* run, uint32_t pc24) {
  bridge_copy_back(run->ctx, run->cpu);
  const uint32_t target = bridge_pc24(run->ctx);
  if (!cpu_dispatch_has_entry(run->cpu, target) && g_tier2_capture_active)
    tier2_record(pc24, target, entry_bits(run->ctx), kTier2GotoGap, 2);
}

QF_BRIDGE_COLD static int return_past_frame(BridgeRun* run) {
  if (run->out_return_target) *run->out_return_target = bridge_pc24(run->ctx);
  return bridge_end(run, 1);
}

// A quiescent run of the main program, the run that a frame driver makes for most of a frame:
// none of the other run kinds' tests can apply to it, so its loop is compiled without them.
static bool quiet_main_run(const BridgeRun* run) {
  return run->quiescent && !run->poll_gate && !run->yield_pc_run && !run->handoff &&
         !run->resume_task && !run->wlog_state && !run->interrupt_run && !run->plain &&
         !run->sa1_timeline && !run->interrupt_deadline;
}

// A step's cost charged: the cycle count, the master clock, DRAM refresh, the beam and the
// coprocessors, the deferred APU time, and the cost ring.
template <bool kQuiet>
QF_BRIDGE_INLINE static void account_step(BridgeRun* run, uint32_t cycles, uint64_t delta) {
  CpuState* cpu = run->cpu;
  const uint64_t clock = cpu->master_clock + delta;
  cpu->master_clock = clock;
  // Refresh follows the guest CPU state's clock; the run's state is that one but in tests.
  snes_refresh_charge_at(cpu == &g_cpu ? clock : g_cpu.master_clock);
  // After the refresh charge, so that the two counters are not updated as one wide store that
  // the refresh test then has to read half of.
  cpu->cycles += cycles;
  run->charged_clock = cpu->master_clock;
  cpu->step_start = cpu->master_clock;
  step_sync_machine(cpu);
  defer_apu(!kQuiet && run->sa1_timeline, cpu, delta);
  run->costs[run->step & (kLoopSlots - 1)] = {delta, uint8_t(cycles), cpu->open_bus};
}

// CLI, REP and PLP clear I in their last cycle, after the poll, so an IRQ they unmask waits for
// the end of the next instruction (RTI pulls P earlier, and an IRQ is taken right after it).
QF_BRIDGE_INLINE static void note_unmask(uint8_t op, uint8_t i_before, const Interp816& c) {
  if (i_before && !c.i && (op == 0x58 || op == 0xC2 || op == 0x28)) [[unlikely]] {
    if (Snes* snes = g_snes) snes_interrupt_hold(snes);
  }
}

// The end of a step after its instruction ran: the cost charged to the clocks, DRAM refresh,
// the beam and the deferred APU time, and what the opcode asks for afterwards (WAI, STP, the note
// of an indirect jump, the bounce after a call, a return past the run's frame). -1: the run goes
// on.
template <bool kTraces, bool kQuiet>
QF_BRIDGE_INLINE static int finish_step(BridgeRun* run, uint32_t pc24, uint8_t op, uint32_t succ,
                                        int ran, uint8_t mx_before, uint8_t e_before,
                                        uint8_t i_before) {
  Interp816& c = run->ctx;
  const long step = run->step;
  const bool interrupt_run = !kQuiet && run->interrupt_run;
  const bool plain = !kQuiet && run->plain;

  const uint32_t cycles = ran > 0 ? uint32_t(ran) : 1;
  if (g_tier2_capture_active) [[unlikely]]
    coverage_step(pc24, mx_before, e_before, cycles);

  // Cycles without a bus access are internal cycles of 6 master clocks.
  const uint32_t accesses = s_interp_bus_cycles;
  const uint64_t delta = s_interp_bus_master + (cycles > accesses ? 6ull * (cycles - accesses) : 0);
  g_interp_bridge_steps++;
  account_step<kQuiet>(run, cycles, delta);
  note_unmask(op, i_before, c);
  if constexpr (kTraces) {
    if (g_bridge_env.cyc_watch.contains(pc24)) trace_cycles(run, cycles, delta);
  }

  if (op == 0xCB) [[unlikely]] {
    const int r = wai_step(run);
    if (r >= 0) return r;
  }
  if (op == 0xDB) [[unlikely]] {
    const int r = stp_step(run);
    if (r >= 0) return r;
  }
  if (interrupt_run && op == 0x40) return bridge_end(run, 1);
  if (step == 0 && run->out_first_pc) *run->out_first_pc = bridge_pc24(c);
  if (op == 0x6C || op == 0x7C || op == 0xDC) [[unlikely]]
    indirect_jump_note(run, pc24);
  if (op == 0x20 || op == 0x22 || op == 0xFC) [[unlikely]] {
    const uint32_t call_len = op == 0x22 ? 4 : 3;
    bridge_beam_flush();
    const int r = bounce(run, pc24, call_len);
    // The called body may have moved the clocks and switched FastROM.
    s_beam_due = 0;
    bridge_bus_map_check();
    if (r >= 0) return r;
  }
  if ((op == 0x60 || op == 0x6B) && plain && !interrupt_run && run->exit_s < c.sp) {
    if (run->ibrwatch) {
      fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", op, pc24,
              c.sp, run->exit_s, 1);
    }
    return return_past_frame(run);
  }
  run->prev_op = op;
  run->prev_pc = pc24;
  run->prev_succ = succ;
  return -1;
}

// One step. Returns -1 to go on to the step-cap test, else the run's result. kQuiet: the run is
// a quiet_main_run, whose flags are then known here.
template <bool kTraces, bool kQuiet>
QF_BRIDGE_INLINE static int run_step(BridgeRun* run) {
  Interp816& c = run->ctx;
  CpuState* cpu = run->cpu;
  const long step = run->step;
  const bool quiescent = kQuiet || run->quiescent;
  const bool poll_gates = !kQuiet && run->poll_gate;
  const bool yield_pc_run = !kQuiet && run->yield_pc_run;
  const bool handoff = !kQuiet && run->handoff;
  const bool resume_task = !kQuiet && run->resume_task;
  const bool wlog_state = !kQuiet && run->wlog_state;
  const bool interrupt_deadline = !kQuiet && run->interrupt_deadline;

  // Charging refresh again at an unchanged master clock changes nothing.
  if (cpu->master_clock != run->charged_clock) snes_refresh_charge_at(g_cpu.master_clock);
  const uint32_t pc24 = bridge_pc24(c);
  run->pc24 = pc24;

  // The game glue's block hook sees the registers in the CPU state and may change them.
  if constexpr (kDebugOnBlockEnterActive) {
    bridge_beam_flush();
    bridge_copy_back(c, cpu);
    debug_on_block_enter(pc24, cpu->a, cpu->x, cpu->y);
    bridge_reload(&c, cpu);
    bridge_bus_map_check();
  }

  if (quiescent) {
    const int r = quiescent_checks(run);
    if (r >= 0) return r;
    if (r == kBridgeStepDone) return -1;
  } else {
    if (interrupt_deadline && cpu->master_clock >= s_lle_master_deadline) [[unlikely]]
      return interrupt_deadline_stop(run);
  }
  if (s_pre_opcode_hook_count) [[unlikely]] {
    if (run_pre_opcode_hooks(run)) return -1;
  }
  if constexpr (kTraces) trace_before_fetch(run);

  if (poll_gates) [[unlikely]] {
    const int r = poll_gate(run);
    if (r >= 0) return r;
  }
  if (yield_pc_run && ((pc24 ^ run->yield_pc) & 0x7FFFFF) == 0) [[unlikely]] {
    const int r = yield_flag_check(run);
    if (r >= 0) return r;
  }
  if (handoff && ((pc24 ^ uint32_t(s_sched_yield_pc)) & 0x7FFFFF) == 0) [[unlikely]] {
    const int r = nested_handoff(run);
    if (r >= 0) return r;
  }
  if (resume_task) [[unlikely]] {
    for (int i = 0; i < run->stop_count; i++) {
      if (((run->stop_pcs[i] ^ pc24) & 0x7FFFFF) != 0) continue;
      bridge_beam_flush();
      bridge_copy_back(c, cpu);
      bridge_settle_apu(cpu);
      if (cpu_dispatch_has_entry(cpu, pc24)) cpu_dispatch_pc_paired(cpu, pc24, 0);
      return 1;
    }
  }

  const uint8_t op = bridge_opcode_peek(cpu, c, pc24);
  run->opcode = op;
  if constexpr (kTraces) trace_after_fetch(run);
  if (step < kHeadSteps) {
    run->head[step] = {pc24, op};
    run->head_count = int(step) + 1;
  }
  InterpRecentStep& recent = g_itrace_recent[g_itrace_recent_n++ % kRecentStepRingSize];
  recent = {pc24, snes_frame_counter, c.sp, op, 0};

  if (step > 0 && pc24 != run->prev_succ) [[unlikely]]
    interp_edge_note(run->prev_pc, pc24, edge_kind(run->prev_op), run->prev_op, c.sp);
  const uint32_t succ = sequential_successor(pc24, op, c);
  if constexpr (kTraces) trace_traps(run);

  g_interp_wlog_pc24 = pc24;
  s_interp_bus_master = 0;
  s_interp_bus_cycles = 0;
  s_interp_bus_timing_active = 1;
  if (wlog_state) [[unlikely]]
    bridge_copy_back(c, cpu);
  cpu->step_start = cpu->master_clock;
  if constexpr (kTraces) {
    if (g_bridge_env.pctrace && step < 4)
      fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", step, pc24);
  }
  if (g_interp_bridge_pc_hook) [[unlikely]] {
    bridge_beam_flush();
    g_interp_bridge_pc_hook(pc24, c.mf, c.xf);
    bridge_bus_map_check();
  }
  if (s_idle_poll_count) [[unlikely]]
    s_idle_poll_now = bridge_is_idle_poll(pc24);
  const uint8_t mx_before = uint8_t(c.mf << 1 | c.xf), e_before = c.e, i_before = c.i;
  const uint16_t d_before = c.dp, s_before = c.sp;
  // This instruction is the one a standing hold waits for, in every kind of run (other runs take
  // no interrupt, but an interrupt handler's instruction after a write in it counts too).
  if (Snes* snes = g_snes; snes && snes_interrupt_held(snes)) [[unlikely]]
    snes_interrupt_instruction_starts(snes);

  int ran = bridge_interp_step(&c);

  s_idle_poll_now = 0;
  s_interp_bus_timing_active = 0;
  if constexpr (kTraces) {
    if (g_bridge_env.pctrace && step < 4) {
      fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", step, ran, c.k,
              c.pc);
    }
    if (g_bridge_env.dtrace && c.dp != d_before) {
      fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n",
              snes_frame_counter, pc24, op, d_before, c.dp, s_before, c.sp);
    }
  }
  (void)d_before;
  (void)s_before;
  return finish_step<kTraces, kQuiet>(run, pc24, op, succ, ran, mx_before, e_before, i_before);
}

template <bool kTraces, bool kQuiet>
static int run_loop(BridgeRun* run) {
  for (;;) {
    const int r = run_step<kTraces, kQuiet>(run);
    if (r >= 0) return r;
    if (run->step + 1 >= run->step_cap) return bridge_step_cap_exit(run, true);
    run->step++;
  }
}

// ---- Stretches of plain steps ----
//
// Most steps of a quiescent main-program run reach nothing: the beam's next event, the deadline,
// the next DRAM refresh, the APU flush threshold and the step cap all lie beyond the step's end,
// no shortcut can apply at its PC, and its instruction touches only plain memory. Such steps run
// in a stretch, whose budget (the first master clock at which the end of a step is no longer
// plain) is computed once at its start. What a plain step's accounting does besides moving the
// clock only follows the clock: the refresh phase, the deferred APU time and the owed beam sync.
// A stretch leaves those as they were at its start and settles them from the clock when it ends,
// or when an access that is not plain memory could look at them: every such access begins with
// bridge_beam_flush, whose catch-up settles first.
//
// A step that reaches the budget is settled and charged the ordinary way, and a new stretch
// goes on from there. A step that turns out not to be plain leaves the stretch where it stands:
// before its instruction (a PC where the loop detector may find a repeat or the NMI-wait skip
// may apply) through the ordinary step, after it (an access that was not plain memory, an
// opcode with consequences) through finish_step. So every step computes exactly what an
// ordinary step computes.
namespace {
struct Stretch {
  uint64_t clock;          // the master clock at the start
  uint64_t apu_pending;    // the deferred APU time then
  uint64_t refresh_phase;  // the refresh phase then, charged up to the clock
};
}  // namespace
static Stretch s_stretch;
uint64_t s_stretch_budget;  // 0: no stretch, or one that has been settled

// The refresh phase, the deferred APU time and the owed beam sync as the plain steps since the
// stretch began would have left them. The budget drops to 0, so that the step under way ends
// the ordinary way.
QF_BRIDGE_COLD static void stretch_settle() {
  s_stretch_budget = 0;
  const uint64_t clock = g_cpu.master_clock;
  const uint64_t ran = clock - s_stretch.clock;
  if (ran == 0) return;
  g_refresh_phase = s_stretch.refresh_phase + ran;
  g_refresh_charged_upto = clock;
  s_apu_pending_master = s_stretch.apu_pending + ran;
  s_beam_deferred = true;
  s_beam_target = clock;
}

void bridge_beam_catch_up() {
  if (s_stretch_budget) stretch_settle();
  if (!s_beam_deferred) return;
  s_beam_deferred = false;
  // Somebody who moved the beam past the owed time already covered it, and the chip with it.
  if (Snes* snes = g_snes; snes && s_beam_target >= snes->master_clock)
    sync_machine_to(snes, s_beam_target);
}

// What makes a step more than plain and holds for a whole run segment: hooks, coverage capture,
// idle polls, the switches that turn the APU or the loop detector off, a profiler that wants the
// profiled step (all of which change only through calls that no plain step makes), a state other
// than the guest CPU's (tests), the run's first steps, and a pending interrupt request or wait
// (the opcode is then read the ordinary way; WAI and STP leave the stretch, and nothing else
// raises one).
static bool stretch_allowed(const BridgeRun* run) {
  if constexpr (kDebugOnBlockEnterActive) return false;
  if (run->cpu != &g_cpu || run->step < kHeadSteps) return false;
  if (s_pre_opcode_hook_count || g_interp_bridge_pc_hook || g_tier2_capture_active ||
      s_idle_poll_count || g_bridge_env.noapu || !g_bridge_env.loop_detect || !s_bus_map_trusted ||
      g_interp816_profiling)
    return false;
  uint32_t requests;
  memcpy(&requests, &run->ctx.irq_wanted, sizeof requests);
  return requests == 0;
}

// The budget of a stretch beginning before the run's next step; false when none can begin.
static bool stretch_budget(const BridgeRun* run, uint64_t* out_budget) {
  if (run->step + 1 >= run->step_cap) return false;
  const uint64_t clock = g_cpu.master_clock;
  if (clock == 0 || run->charged_clock != clock || g_refresh_charged_upto != clock ||
      (s_beam_deferred && s_beam_target != clock))
    return false;
  // A raised IRQ line or NMI ends the run before an unmasked step; they are raised only by the
  // beam's sync and register accesses, neither of which a plain step makes.
  const Snes* snes = g_snes;
  if (!snes || !snes_interrupt_nothing_pending(snes) || (snes->cart && snes->cart->chip))
    return false;
  // Without a deadline the vblank fast-forward is asked at every step.
  const uint64_t deadline = s_lle_master_deadline;
  if (!deadline) return false;
  const uint64_t thresh = uint64_t(g_bridge_env.apu_flush_thresh);
  if (s_apu_pending_master >= thresh) return false;
  uint64_t budget = s_beam_due < deadline ? s_beam_due : deadline;
  const uint64_t refresh_at = clock + (kRefreshLineClocks - g_refresh_phase);
  if (refresh_at < budget) budget = refresh_at;
  if (budget <= clock) return false;
  const uint64_t apu_room = thresh - s_apu_pending_master;
  if (apu_room < budget - clock) budget = clock + apu_room;
  *out_budget = budget;
  return true;
}

QF_BRIDGE_INLINE static void stretch_begin(uint64_t budget) {
  s_stretch = {g_cpu.master_clock, s_apu_pending_master, g_refresh_phase};
  s_stretch_budget = budget;
}

// What run_stretch answers besides a run's result: the next step is an ordinary one, or may
// begin another stretch.
constexpr int kStretchOrdinary = -1;
constexpr int kStretchAgain = -3;

// Out of line: inlined into the quiet loop, it loses registers to the ordinary step around it.
__attribute__((noinline)) QF_BRIDGE_LINE_ALIGNED static int run_stretch(BridgeRun* run,
                                                                 uint64_t budget) {
  Interp816& c = run->ctx;
  CpuState* const cpu = &g_cpu;
  const long step0 = run->step;
  const long cap = run->step_cap;
  // The steps of a stretch leave the phase profiler's countdown and their pages' counters to the
  // stretch, which moves them when it ends. It stops before the step on which the countdown runs
  // out, which takes the profiler's sample in the ordinary step.
  long stop = cap;
  if constexpr (!kBridgeFetchedStepIsCallbackStep) {
    const uint32_t countdown = g_interp816_sample_countdown;
    if (countdown <= 1) return kStretchOrdinary;
    if (long(countdown - 1) < cap - step0) stop = step0 + long(countdown - 1);
  }
  Interp816PageCounts* counts = &g_interp816_pages[0];
  uint32_t counts_page = 0;
  uint64_t page_insns = 0, page_cycles = 0;
  // The steps counted since the last flush into their page and the countdown.
  auto flush_counts = [&] {
    counts->insns += page_insns;
    counts->cycles += page_cycles;
    g_interp816_sample_countdown -= uint32_t(page_insns);
    page_insns = page_cycles = 0;
  };
  const uint64_t frame = uint64_t(uint32_t(snes_frame_counter)) << 32;
  long step = step0;
  uint32_t prev_pc = run->prev_pc, prev_succ = run->prev_succ;
  uint8_t prev_op = run->prev_op;
  stretch_begin(budget);
  // The page of the last opcode and its host bytes: the page table holds still in a stretch.
  uint32_t code_page = ~0u;
  const uint8_t* code = nullptr;
  uint32_t code_speed = 0;
  // The shapes for the M and X flags, which only the opcodes marked for it change.
  const uint8_t* shapes = op_shapes_for(c);

  auto write_back = [&] {
    run->step = step;
    run->prev_pc = prev_pc;
    run->prev_op = prev_op;
    run->prev_succ = prev_succ;
    g_interp_bridge_steps += uint64_t(step - step0);
    if constexpr (!kBridgeFetchedStepIsCallbackStep) flush_counts();
    if (s_stretch_budget) stretch_settle();
  };

  for (;;) {
    // The quiescent checks of the ordinary step: the IRQ line and the vblank fast-forward cannot
    // apply here and the deadline is in the budget.
    const uint32_t pc24 = bridge_pc24(c);
    if (pc24 == 0xC084B2 || pc24 == 0xC084B4) [[unlikely]]
      break;
    if (pc24 >> kBusPageShift != code_page) [[unlikely]] {
      // Code outside plain ROM and WRAM is read by the ordinary step.
      const BusPage& page = s_bus_map.page[pc24 >> kBusPageShift];
      if (page.kind == kPageRom)
        code = page.host;
      else if (page.kind == kPageWram)
        code = cpu->wram + (pc24 & 0x1FFFF & ~kBusPageMask);
      else
        break;
      code_page = pc24 >> kBusPageShift;
      code_speed = page.speed;
    }
    const uint64_t we = g_interp_bridge_write_epoch;
    LoopPcSeen& seen = run->pc_seen[loop_pc_seen_index(pc24)];
    if (loop_pc_seen_recently(seen, we, int32_t(step))) [[unlikely]]
      break;
    seen = loop_pc_seen_now(we, int32_t(step));
    // No state can match, so the slot's repeat counts are 0.
    loop_slot_store(run, int32_t(step), we, s_interp_continuous_read_epoch,
                    s_interp_idle_live_epoch, s_interp_volatile_read_epoch, 0, 0);

    const uint8_t op = code[pc24 & kBusPageMask];
    // The recent-step row {pc, frame, s, opcode, 0} in two stores.
    const uint64_t row_lo = frame | pc24;
    const uint32_t row_hi = uint32_t(c.sp) | uint32_t(op) << 16;
    static_assert(sizeof(InterpRecentStep) == 12, "pc, frame, s, opcode, zero");
    uint8_t* row = reinterpret_cast<uint8_t*>(
        &g_itrace_recent[g_itrace_recent_n++ % kRecentStepRingSize]);
    memcpy(row, &row_lo, 8);
    memcpy(row + 8, &row_hi, 4);
    if (pc24 != prev_succ) [[unlikely]]
      interp_edge_note(prev_pc, pc24, edge_kind(prev_op), prev_op, c.sp);
    const uint8_t shape = shapes[op];
    const uint32_t succ = successor_of(pc24, shape);

    g_interp_wlog_pc24 = pc24;
    // The opcode's read is charged here, at its page's speed.
    s_interp_bus_master = kBridgeFetchedStepIsCallbackStep ? 0 : code_speed;
    s_interp_bus_cycles = kBridgeFetchedStepIsCallbackStep ? 0 : 1;
    s_interp_bus_timing_active = 1;
    const uint8_t i_before = c.i;

    const int ran = bridge_interp_step_fetched(&c, pc24, op);

    s_interp_bus_timing_active = 0;
    if constexpr (!kBridgeFetchedStepIsCallbackStep) {
      if (pc24 >> 8 != counts_page) [[unlikely]] {
        flush_counts();
        counts_page = pc24 >> 8;
        counts = &g_interp816_pages[counts_page];
      }
      page_insns++;
      page_cycles += uint8_t(ran);
    }
    const uint32_t cycles = ran > 0 ? uint32_t(ran) : 1;
    const uint32_t accesses = s_interp_bus_cycles;
    // The internal cycles as in finish_step, without a branch on the opcode's kind.
    const uint32_t internal = (cycles - accesses) & -uint32_t(cycles > accesses);
    const uint64_t delta = s_interp_bus_master + 6ull * internal;
    const uint64_t clock = cpu->master_clock + delta;
    // A settled stretch has a budget of 0.
    if (clock >= s_stretch_budget || (shape & kShapeConsequential)) [[unlikely]] {
      if (!s_stretch_budget || (shape & kShapeConsequential)) {
        write_back();
        run->pc24 = pc24;
        run->opcode = op;
        // Coverage capture is off throughout a stretch, so the flags before are not asked for.
        const int r = finish_step<false, true>(run, pc24, op, succ, ran, 0, 0, i_before);
        if (r >= 0) return r;
        if (run->step + 1 >= run->step_cap) return bridge_step_cap_exit(run, true);
        run->step++;
        return kStretchAgain;
      }
      // A plain step that reached the budget: charged the ordinary way; it has nothing to do
      // after the accounting.
      stretch_settle();
      run->step = step;
      account_step<true>(run, cycles, delta);
      // The beam's sync may have raised the IRQ in this step.
      note_unmask(op, i_before, c);
    } else {
      cpu->master_clock = clock;
      cpu->cycles += cycles;
      cpu->step_start = clock;
      run->costs[step & (kLoopSlots - 1)] = {delta, uint8_t(cycles), cpu->open_bus};
    }
    prev_op = op;
    prev_pc = pc24;
    prev_succ = succ;
    if (shape & kShapeFlags) [[unlikely]]
      shapes = op_shapes_for(c);
    if (step + 1 >= stop) [[unlikely]] {
      if (step + 1 >= cap) {
        write_back();
        run->pc24 = pc24;
        run->opcode = op;
        run->charged_clock = cpu->master_clock;
        return bridge_step_cap_exit(run, true);
      }
      step++;
      break;
    }
    step++;
    if (!s_stretch_budget) [[unlikely]] {
      run->step = step;
      if (!stretch_budget(run, &budget)) {
        write_back();
        return kStretchOrdinary;
      }
      stretch_begin(budget);
    }
  }
  write_back();
  run->charged_clock = cpu->master_clock;
  return kStretchOrdinary;
}

// Whether a stretch would get past the tests before its first step: not at the NMI wait, and not
// at a PC seen recently, which the loop detector may have to search (as in a loop that polls). A
// stretch that stops there runs no step and changes nothing, so it is not begun; the test is
// cheaper than the budget.
QF_BRIDGE_INLINE static bool stretch_may_step(const BridgeRun* run) {
  const uint32_t pc24 = bridge_pc24(run->ctx);
  if (pc24 == 0xC084B2 || pc24 == 0xC084B4) return false;
  const LoopPcSeen& seen = run->pc_seen[loop_pc_seen_index(pc24)];
  return !loop_pc_seen_recently(seen, g_interp_bridge_write_epoch, int32_t(run->step));
}

// The quiescent main-program run: stretches of plain steps wherever one can begin, ordinary
// steps in between.
static int run_quiet_loop(BridgeRun* run) {
  for (;;) {
    uint64_t budget;
    if (stretch_may_step(run) && stretch_allowed(run) && stretch_budget(run, &budget)) {
      const int r = run_stretch(run, budget);
      if (r >= 0) return r;
      if (r == kStretchAgain) continue;
    }
    const int r = run_step<false, true>(run);
    if (r >= 0) return r;
    if (run->step + 1 >= run->step_cap) return bridge_step_cap_exit(run, true);
    run->step++;
  }
}

int bridge_run_loop(BridgeRun* run) {
  if (g_bridge_env.step_traces) return run_loop<true, false>(run);
  return quiet_main_run(run) ? run_quiet_loop(run) : run_loop<false, false>(run);
}
