// engine/interp_bridge_internal.h
//
// What the files of the interpreter bridge share among themselves and nobody else includes: the
// process-wide scheduler state, the cached developer switches, the per-run record that the run
// loop keeps on its own stack frame, and the helpers that the run loop, the idle shortcuts, the
// tier entry points and the rings all use.
//
// The per-run record holds only plain arrays and scalars: the frame watchdog may long-jump out of
// generated code that a bounce called, which throws away every run frame in between without
// running anything, so nothing here may own a resource.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp816.h"
#include "engine/interp_bridge.h"

struct Cart;
struct Snes;

#define QF_BRIDGE_INLINE inline __attribute__((always_inline))
#define QF_BRIDGE_COLD __attribute__((noinline, cold))
// The hottest functions of the engine, the interpreter's steps over the bridge's bus (each one
// jump into a table of instruction bodies) and the stretch loop: their speed moved by a few
// percent with where unrelated code pushed their start in the program. Starting them on a cache
// line keeps their layout the same.
#define QF_BRIDGE_LINE_ALIGNED __attribute__((aligned(64)))

// ---- What only the bridge's files and its tests use ----

// Bus callbacks of the run's interpreter context (interp_bridge_bus.cpp; cpu is the guest
// CPU state).
uint8_t bridge_bus_read(void* cpu, uint32_t addr24);
void bridge_bus_write(void* cpu, uint32_t addr24, uint8_t value);
bool bridge_bus_read_word(void* cpu, uint32_t lo_addr24, uint32_t hi_addr24, uint16_t* out);
uint8_t bridge_bus_write_word(void* cpu, uint32_t lo_addr24, uint32_t hi_addr24, uint16_t value,
                              uint32_t rmw);
// One interpreter step of a run's context, over the callbacks above with their bodies inline.
int bridge_interp_step(Interp816* c);
// The master clocks the callbacks charge for one access at this address (the guest bus's speed).
uint32_t bridge_bus_access_master(uint32_t addr24);
// Settles the deferred APU time: catches the audio unit up to the guest's master clock.
void bridge_apu_flush(CpuState* cpu);
void interp_bridge_reset_dynamic_cache();

extern uint64_t g_interp_bridge_write_epoch;

// The bridge's accounting as tests see it.
struct InterpBridgeCounters {
  uint64_t write_epoch;
  uint64_t volatile_read_epoch;
  uint64_t continuous_read_epoch;
  uint64_t idle_live_epoch;
  uint64_t dynamic_progress_epoch;
  uint64_t apu_pending_master;
  uint32_t bus_cycles;
  uint64_t bus_master;
  int bus_timing_active;
};
InterpBridgeCounters interp_bridge_counters();

// The scheduler's nesting state, for tests.
struct InterpBridgeNesting {
  int run_depth;
  int sched_depth;
  int owner_is_scheduler;
  int owner_exit_valid;
  uint16_t owner_exit_s;
  int bounce_owner_depth;
  int bounce_vexlin_base;
  int unwind_active;
  uint32_t unwind_pc24;
  int unwind_owner_depth;
  int unwind_is_deadline;
  int next_unwind_is_deadline;
  int32_t sched_yield_pc;
  uint16_t sched_yield_flag_addr;
  uint8_t sched_yield_flag_value;
};
InterpBridgeNesting interp_bridge_nesting();

// The rings' storage and writers (interp_bridge_rings.cpp).
constexpr uint32_t kResumeRingSize = 1024;
extern ResumeRingEntry g_resume_ring[kResumeRingSize];
extern uint64_t g_resume_ring_n;

void resume_ring_note(uint8_t site, uint8_t kind, uint32_t previous, uint32_t next, uint16_t s);

constexpr uint32_t kEdgeRingSize = 16384;
extern InterpEdgeEntry g_interp_edges[kEdgeRingSize];
extern uint64_t g_interp_edges_n;

// The index of the row that the last note counted in or added.
extern uint64_t g_interp_edge_last;

// A control transfer into the edge ring: a repeat of one of the last eight rows only counts
// there. Inline, because the run loop notes every taken branch.
//
// A row is added only when none of the last eight matches, so no two rows among any eight in a
// row are the same transfer: the one that matches, if any, is found by the first look, and the
// row the last note used is looked at before the others, since a loop's branches come back to
// their rows in turn.
inline void interp_edge_note(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode,
                             uint16_t s) {
  to &= 0xFFFFFF;
  const uint64_t total = g_interp_edges_n;
  const uint64_t last = g_interp_edge_last;
  if (last < total && total - last <= 8) {
    InterpEdgeEntry& e = g_interp_edges[last % kEdgeRingSize];
    if (e.to == to && e.from == from && e.kind == kind) {
      e.count++;
      e.last_frame = snes_frame_counter;
      return;
    }
  }
  const uint64_t look = total < 8 ? total : 8;
  for (uint64_t i = 1; i <= look; i++) {
    InterpEdgeEntry& e = g_interp_edges[(total - i) % kEdgeRingSize];
    if (e.to == to && e.from == from && e.kind == kind) {
      e.count++;
      e.last_frame = snes_frame_counter;
      g_interp_edge_last = total - i;
      return;
    }
  }
  InterpEdgeEntry& e = g_interp_edges[total % kEdgeRingSize];
  e = {from, to, snes_frame_counter, snes_frame_counter, 1, s, kind, opcode};
  g_interp_edge_last = total;
  g_interp_edges_n = total + 1;
}

constexpr uint32_t kRecentStepRingSize = 8192;
extern InterpRecentStep g_itrace_recent[kRecentStepRingSize];
extern uint64_t g_itrace_recent_n;

// One entry of a run's own trace.
struct InterpTraceEntry {
  uint32_t pc;
  uint8_t op;
};
// A run's own trace: its head list and its 256-entry ring (indexed by step modulo 256).
void itrace_dump(uint32_t entry_pc, const InterpTraceEntry* head, int head_count,
                 const InterpTraceEntry* trace, long total_steps);
void itrace_install_dump_hook();

// Coverage discovery (interp_bridge_coverage.cpp).
enum Tier2SiteKind : uint8_t {
  kTier2IndirectDispatch = 0,
  kTier2IndirectGoto = 1,
  kTier2BankMiss = 2,
  kTier2CallGap = 3,
  kTier2GotoGap = 4,
};
// One discovery row: a place where guest code was interpreted although generated code could
// have run it.
struct Tier2Discovery {
  uint32_t site;    // 24-bit
  uint32_t target;  // 24-bit
  uint8_t bits;     // bit 0 X, bit 1 M, bit 2 E
  uint8_t kind;     // Tier2SiteKind
  uint64_t completed, observed, yielded, pending;
  uint64_t sequence;        // the capture sequence of the row's last event
  uint32_t journal_flags;   // bit 0 pending, 1 bail, 2 completed, 3 observed, 4 yielded: journaled
  const char* fallback_reason;  // the entry probe's answer when the row was made (a fixed word)
  uint64_t bail;
  int32_t first_frame, last_frame;
};
// A WRAM routine that interpreted code reached, with a snapshot of its first 512 bytes.
struct Tier2RamRoutine {
  uint32_t entry;
  uint32_t caller;  // the first caller's PC
  uint8_t bits;
  uint8_t nondeterministic;
  uint16_t terminated_length;  // 0: the end is not detected, so all 512 bytes are kept
  uint32_t hash;               // FNV-1a-32 of the snapshot
  uint64_t hits;
  int32_t first_frame;
  uint8_t snapshot[512];
};
constexpr int kTier2RamRoutineMax = 64;
extern Tier2Discovery* g_tier2_cov;
extern int g_tier2_cov_count;
extern int g_tier2_cov_capacity;
extern int32_t* g_tier2_lookup;  // 131,072 cells of row index + 1 (0: empty)
extern uint64_t g_tier2_cov_overflow;
extern uint64_t g_tier2_journal_failures;
extern Tier2RamRoutine g_ram_routines[kTier2RamRoutineMax];
extern int g_ram_routine_count;
extern uint64_t g_ram_routine_overflow;

// Finds or creates the row; mode -1 also counts a pending hit. -1: capture off, or no room.
int tier2_discover(uint32_t site, uint32_t target, uint32_t bits, int kind, int mode);
// Counts an outcome on the row (0 bail, 1 completed, 2 observed, 3 yielded). The row index, or
// -1 when there is no row.
int tier2_record(uint32_t site, uint32_t target, uint32_t bits, int kind, int outcome);
void tier2_journal_row(int row);
void ram_routine_note(uint32_t entry, uint32_t caller, uint32_t bits);
void Tier2CoverageWriteManifest(const char* path, const char* title);
void Tier2CoverageDumpJson(FILE* file);
void interp_tier2_stats(int* count, uint64_t* completed, uint64_t* bail);
uint32_t interp_tier_hit_count();
// The periodic housekeeping that the run loop also makes every 16,384 captured instructions.
void tier2_periodic_housekeeping();
// Tests: the wall clock of the schedule (whole seconds; null: the real one). Restarts the
// schedule.
void tier2_coverage_set_clock_for_tests(long long (*now)());

// ---- Scheduler state (interp_bridge_run.cpp) ----
//
// The s_ variables below are the bridge's file-scope state under the names its design gives them.
// The bridge is one module split over several files, so they cannot be static; instead they are
// declared here alone, in the header only the bridge's files include, and no other module may
// name them (they are not in interp_bridge.h). Every other variable the bridge shares between its
// files is a g_ name.
extern int s_interp_bridge_depth;
extern int s_lle_sched_depth;
extern int32_t s_sched_yield_pc;
extern uint16_t s_sched_yield_flag_addr;
extern uint8_t s_sched_yield_flag_value;
extern int s_interp_owner_is_scheduler;
extern int s_interp_owner_exit_valid;
extern uint16_t s_interp_owner_exit_s;
extern int s_interp_bounce_owner_depth;
extern int s_interp_bounce_vexlin_base;
extern uint32_t s_lle_resume_pc24;
extern uint64_t s_lle_master_deadline;
extern int s_lle_quiescent_yield;
extern int s_lle_wai_yield;
extern int s_lle_unwind_active;
extern uint32_t s_lle_unwind_pc24;
extern int s_lle_unwind_owner_depth;
extern int s_lle_unwind_is_deadline;
extern int s_lle_next_unwind_is_deadline;

// ---- Steering from the tier file (interp_bridge_tier.cpp) ----
extern int s_scheduler_aot_policy;
extern uint32_t s_tier_hits;
extern uint32_t s_lle_bounce_exclusions[16];
extern uint64_t s_lle_bounce_exclusion_count;
extern uint32_t s_idle_poll_pcs[8];
extern int s_idle_poll_count;
extern int s_idle_poll_now;
struct PreOpcodeHookRow {
  uint32_t pc;  // bit 23 cleared
  InterpPreOpcodeHook hook;
};
extern PreOpcodeHookRow s_pre_opcode_hooks[256];
extern int s_pre_opcode_hook_count;
extern int s_pre_opcode_redirect_valid;
extern uint32_t s_pre_opcode_redirect_pc24;

// ---- Bus accounting and deferred APU time (interp_bridge_bus.cpp) ----
extern int s_interp_bus_timing_active;
extern uint32_t s_interp_bus_cycles;
extern uint64_t s_interp_bus_master;
extern uint64_t s_interp_volatile_read_epoch;
extern uint64_t s_interp_continuous_read_epoch;
extern uint64_t s_interp_idle_live_epoch;
extern uint64_t s_interp_dynamic_progress_epoch;
extern uint8_t s_bridge_dynamic_values[64 * 8];
extern uint64_t s_apu_pending_master;
// Counts the places where the epochs may have gone back (a residue loaded, the cache reset);
// between two of them every epoch only grows, which the loop detector leans on.
extern uint32_t g_interp_bridge_epoch_rewinds;

// ---- Developer switches, read once per process (interp_bridge_env.cpp) ----
struct PcRange {
  uint32_t lo, hi;
  bool on;
  bool contains(uint32_t pc) const { return on && pc >= lo && pc <= hi; }
};

struct BridgeEnv {
  long step_cap;             // OSTRAVEIL_INTERP_STEP_CAP
  int64_t apu_flush_thresh;  // OSTRAVEIL_LLE_APU_FLUSH_THRESH
  bool noapu;                // OSTRAVEIL_INTERP_NOAPU
  bool d9ff;                 // NMI-wait skip (off with OSTRAVEIL_NO_D9FF)
  bool pollgate;             // off with OSTRAVEIL_NO_POLLGATE
  bool vblank_ff;            // off with OSTRAVEIL_NO_VBLANK_FF
  bool loop_detect;          // off with OSTRAVEIL_NO_LOOP_DETECT
  bool vff_log;              // OSTRAVEIL_VFF_LOG
  bool interp_trace;         // OSTRAVEIL_INTERP_TRACE
  long pctrace;              // OSTRAVEIL_INTERP_PCTRACE: every N steps, 0 off
  bool xce_trace;            // OSTRAVEIL_XCE_TRACE
  bool c2watch;              // OSTRAVEIL_C2WATCH
  bool trap_badpb;           // OSTRAVEIL_TRAP_BADPB
  bool dtrace;               // OSTRAVEIL_INTERP_DTRACE
  PcRange cyc_watch;         // OSTRAVEIL_CYC_WATCH
  PcRange ibrwatch;          // OSTRAVEIL_IBRWATCH
  int ibrwatch_frame;        // OSTRAVEIL_IBRWATCH_FRAME, -1 any frame
  bool yield_diag;           // OSTRAVEIL_YIELD_DIAG
  bool yield_stack_diag;     // OSTRAVEIL_YIELD_STACK_DIAG
  bool regwrite_diag;        // OSTRAVEIL_REGWRITE_DIAG
  bool apu_port_diag;        // OSTRAVEIL_APU_PORT_DIAG
  bool bounce_allowed_env;   // OSTRAVEIL_LLE_BOUNCE (default on)
  int32_t interp_target;     // OSTRAVEIL_LLE_INTERP_TARGET, -1 unset
  bool deadline_diag;        // OSTRAVEIL_DEADLINE_DIAG
  PcRange trap_yield;        // OSTRAVEIL_TRAP_YIELD
  uint32_t wlog_interp_target;  // OSTRAVEIL_WLOG_INTERP_TARGET (default $BB:8CB5)
  bool wlog_state;           // OSTRAVEIL_WLOG_STATE: the registers in the CPU state at every step
  // Any switch that adds work to every step: the step tests this one integer and takes the
  // out-of-line trace paths only when it is set.
  bool step_traces;
};

extern BridgeEnv g_bridge_env;
extern bool g_bridge_env_loaded;
void bridge_env_load_slow();
QF_BRIDGE_INLINE void bridge_env_load() {
  if (!g_bridge_env_loaded) [[unlikely]] bridge_env_load_slow();
}

// ---- The per-run record ----
constexpr int kLoopSlots = 64;
constexpr int kTraceRing = 256;
constexpr int kHeadSteps = 8;
constexpr int kPollGates = 4;

// The registers as the context holds them, A through the E flag: two states are the same state
// exactly when these bytes are (every flag byte holds 0 or 1).
constexpr size_t kLoopRegBytes = offsetof(Interp816, e) + 1 - offsetof(Interp816, a);
static_assert(kLoopRegBytes == 23, "A, X, Y, S, PC, D, K, DB and the nine flags, unpadded");

// One state slot of the loop detector: the registers before a step and the epochs then, one
// cache line, which every step of a quiescent run writes. The step that a slot holds is kept
// apart from it (BridgeRun::slot_step), so that a run begins by clearing 256 bytes instead of
// touching all 64 lines.
struct alignas(64) LoopStateSlot {
  uint8_t regs[24];  // the first kLoopRegBytes of the context from A on
  uint64_t write_epoch;
  uint64_t continuous_epoch;
  uint64_t idle_live_epoch;
  uint64_t volatile_epoch;
  uint32_t repeat;
  uint32_t idle_repeat;
};
static_assert(sizeof(LoopStateSlot) == 64, "a state slot fills one cache line");

QF_BRIDGE_INLINE const uint8_t* loop_regs(const Interp816& c) {
  return reinterpret_cast<const uint8_t*>(&c) + offsetof(Interp816, a);
}
QF_BRIDGE_INLINE uint8_t* loop_regs(Interp816* c) {
  return reinterpret_cast<uint8_t*>(c) + offsetof(Interp816, a);
}
QF_BRIDGE_INLINE uint32_t loop_slot_pc24(const LoopStateSlot& s) {
  uint16_t pc;
  memcpy(&pc, s.regs + (offsetof(Interp816, pc) - offsetof(Interp816, a)), 2);
  return uint32_t(s.regs[offsetof(Interp816, k) - offsetof(Interp816, a)]) << 16 | pc;
}
QF_BRIDGE_INLINE bool loop_slot_i_flag(const LoopStateSlot& s) {
  return s.regs[offsetof(Interp816, i) - offsetof(Interp816, a)] != 0;
}

// Where each PC was last seen in this run, by a hash of the PC: the step and the write epoch
// then. A state can only repeat one seen within the last 64 steps of the same write epoch, and
// every earlier step at that PC wrote its entry, so an entry that is older or of another epoch
// proves that nothing matches and the search can be left out. (So does the state stored at the
// entry's step, when neither its idle-live nor its continuous-read epoch is current: see
// loop_detector.)
//
// The entry keeps the low half of the write epoch: an older epoch that shares it only makes the
// search run and find nothing, as it does for a PC seen again after a write it cannot see. It
// keeps the step moved up by kLoopPcSeenMark, so that an entry of zeros, as a run clears them, is
// a step that long before the run's first: too old to say yes.
struct LoopPcSeen {
  uint32_t write_epoch;  // the low 32 bits
  int32_t mark;          // the step + kLoopPcSeenMark
};
constexpr int kLoopPcSeen = 64;
constexpr int32_t kLoopPcSeenMark = 2 * kLoopSlots;
QF_BRIDGE_INLINE uint32_t loop_pc_seen_index(uint32_t pc24) { return (pc24 * 0x9E3779B1u) >> 26; }
QF_BRIDGE_INLINE LoopPcSeen loop_pc_seen_now(uint64_t write_epoch, int32_t step) {
  return {uint32_t(write_epoch), int32_t(uint32_t(step) + kLoopPcSeenMark)};
}
// Whether the PC was seen in the last 64 steps with this write epoch.
QF_BRIDGE_INLINE bool loop_pc_seen_recently(const LoopPcSeen& seen, uint64_t write_epoch,
                                            int32_t step) {
  return seen.write_epoch == uint32_t(write_epoch) &&
         int64_t(step) + kLoopPcSeenMark - seen.mark <= kLoopSlots;
}

// The nine flags one bit each: C Z V N I D X M E from bit 0 up.
constexpr uint32_t kFlagBitI = 4;
QF_BRIDGE_INLINE uint32_t bridge_flag_bits(const Interp816& c) {
  return uint32_t(c.c) | uint32_t(c.z) << 1 | uint32_t(c.v) << 2 | uint32_t(c.n) << 3 |
         uint32_t(c.i) << 4 | uint32_t(c.d) << 5 | uint32_t(c.xf) << 6 | uint32_t(c.mf) << 7 |
         uint32_t(c.e) << 8;
}
QF_BRIDGE_INLINE void bridge_set_flag_bits(Interp816* c, uint32_t f) {
  c->c = f & 1;
  c->z = f >> 1 & 1;
  c->v = f >> 2 & 1;
  c->n = f >> 3 & 1;
  c->i = f >> 4 & 1;
  c->d = f >> 5 & 1;
  c->xf = f >> 6 & 1;
  c->mf = f >> 7 & 1;
  c->e = f >> 8 & 1;
}

// What one step cost, so that an idle loop can be replayed without running it.
struct LoopCostSlot {
  uint64_t master_delta;
  uint8_t cycles;
  uint8_t open_bus;
};

struct PollGateRecord {
  uint32_t pc;
  uint16_t a, x, y, s, d;
  uint8_t db;
  uint32_t flags;  // bridge_flag_bits
  uint64_t write_epoch;
  uint64_t volatile_epoch;
  int32_t step;  // 0 = empty
};

struct BridgeRun {
  Interp816 ctx;
  CpuState* cpu;

  // Arguments.
  uint32_t start_pc;
  uint16_t exit_s;
  uint32_t* out_first_pc;
  uint32_t* out_return_target;
  int32_t yield_arg;
  uint32_t yield_pc;  // 24-bit, yield-PC runs
  uint16_t flag_addr;
  uint8_t flag_value;
  bool interrupt_run;
  bool resume_task;
  const uint32_t* stop_pcs;
  int stop_count;

  // Run kind, fixed at run start.
  bool quiescent;    // yield argument -2
  bool yield_pc_run; // any other nonzero yield argument
  bool scheduler;    // nonzero yield argument
  bool plain;        // yield argument 0
  bool poll_gate;    // the poll gate runs in this run
  bool handoff;      // a nested hand-off can happen in this run
  bool sa1_timeline; // the frame timeline drives the audio unit instead of the run loop
  bool interrupt_deadline;  // a frame driver's interrupt run that stops at the deadline
  bool wlog_state;   // OSTRAVEIL_WLOG_STATE
  bool ibrwatch;     // this run prints the IBRWATCH diagnostics
  int depth;         // run depth of this run
  long step_cap;

  // Progress.
  long step;
  uint32_t pc24;
  uint8_t opcode;
  uint32_t prev_pc;
  uint8_t prev_op;
  uint32_t prev_succ;
  InterpTraceEntry head[kHeadSteps];
  int head_count;
  InterpTraceEntry trace[kTraceRing];
  uint64_t seen_write_epoch;
  uint64_t seen_dynamic_epoch;
  uint64_t charged_clock;  // the master clock after the last refresh charge of this run

  PollGateRecord gates[kPollGates];
  uint32_t gate_next;
  uint32_t epoch_rewinds;  // g_interp_bridge_epoch_rewinds when the run began

  LoopStateSlot slots[kLoopSlots];
  int32_t slot_step[kLoopSlots];  // the step each slot holds; -1: none of this run
  LoopCostSlot costs[kLoopSlots];
  LoopPcSeen pc_seen[kLoopPcSeen];
};
// The watchdog's long jump abandons run frames without running anything in them.
static_assert(std::is_trivially_destructible_v<BridgeRun>, "a run frame may not own a resource");

// ---- Helpers shared by the bridge's files ----

QF_BRIDGE_INLINE uint32_t bridge_pc24(const Interp816& c) { return uint32_t(c.k) << 16 | c.pc; }
QF_BRIDGE_INLINE void bridge_set_pc24(Interp816* c, uint32_t pc24) {
  c->k = uint8_t(pc24 >> 16);
  c->pc = uint16_t(pc24);
}

// The context's registers into the guest CPU state, and back.
void bridge_copy_back(const Interp816& c, CpuState* cpu);
void bridge_reload(Interp816* c, const CpuState* cpu);

// The deferred APU time at the end of a run: dropped under OSTRAVEIL_INTERP_NOAPU, else flushed.
QF_BRIDGE_INLINE void bridge_settle_apu(CpuState* cpu) {
  if (s_apu_pending_master != 0 || g_bridge_env.noapu) bridge_apu_flush(cpu);
}
// Adds master clocks to the deferred APU time and flushes at the threshold (the run loop's rule).
void bridge_defer_apu(BridgeRun* run, uint64_t master);
// Flushes at most this many pending master clocks, leaving the rest pending.
void bridge_apu_flush_part(CpuState* cpu, uint64_t amount);

// Look-ahead read of guest code that the guest did not make: does not count as a volatile read.
uint8_t bridge_peek(BridgeRun* run, uint32_t addr24);

// Resume-ring notes of the scheduler.
void bridge_note_set(uint8_t site, uint32_t pc24, uint16_t s);
void bridge_note_unwind_arm(uint8_t site, uint32_t pc24, uint16_t s);

// Ends a run: copy back, settle the APU time, return the result.
int bridge_end(BridgeRun* run, int result);
// The step-cap exit; report = false leaves out the "[interp_cap]" lines.
int bridge_step_cap_exit(BridgeRun* run, bool report);

// Master clocks charged outside an interpreted step: the clock, refresh, beam and coprocessors.
void bridge_charge(BridgeRun* run, uint32_t cycles, uint64_t master);
void bridge_sync_machine(CpuState* cpu);

// The beam is brought to the guest's time after a step only when the step reached the beam's
// next event (s_beam_due, a master clock; 0: after every step); otherwise the step leaves the
// sync owed (s_beam_deferred, to s_beam_target). Moving the beam in one sync over a stretch
// without events ends exactly where a sync after every step would, so the owed sync is made
// before anything can look at the beam: every access that is not plain memory, every call out
// of the step, and the end of the run. Such an access also sets s_beam_due to 0, because a
// register write can move the next event; a read of one of the PPU's ports, which moves none,
// puts it back.
//
// The run loop's stretches of plain steps (interp_bridge_step.cpp) owe more than the beam sync
// while s_stretch_budget is nonzero; the same catch-up settles that first.
extern bool s_beam_deferred;
extern uint64_t s_beam_target;
extern uint64_t s_beam_due;
extern uint64_t s_stretch_budget;
void bridge_beam_catch_up();
QF_BRIDGE_INLINE void bridge_beam_flush() {
  s_beam_due = 0;
  if (s_beam_deferred || s_stretch_budget) [[unlikely]]
    bridge_beam_catch_up();
}

// The bus page table (interp_bridge_bus.cpp, which says what the pages mean): rebuilt by the
// check when the mapping changed. While s_bus_map_trusted is set (inside a run) the accesses
// skip the check.
enum BusPageKind : uint8_t {
  kPageSlow = 0,
  kPageRom,
  kPageSram,
  kPageWram,
  kPageWramLow,
};

struct BusPage {
  const uint8_t* host;  // the page's first byte: ROM and battery RAM pages
  uint8_t kind;
  uint8_t speed;
};

constexpr int kBusPageShift = 13;
constexpr uint32_t kBusPageMask = (1u << kBusPageShift) - 1;
constexpr int kBusPages = 1 << (24 - kBusPageShift);

struct BusMapKey {
  const Snes* snes;
  const Cart* cart;
  const uint8_t* rom;
  uint32_t rom_size;
  uint8_t type;
  const uint8_t* sram;
  uint32_t sram_size;
  const uint8_t* bus_sram;
  int bus_sram_size;
  uint8_t memsel;
  bool operator==(const BusMapKey&) const = default;
};

struct BusMap {
  bool built;
  BusMapKey key;
  Cart* cart;                // where the bus address is noted
  const uint8_t* half[512];  // plain ROM by bank * 2 + (offset >> 15); null: not plain ROM
  BusPage page[kBusPages];
};

extern BusMap s_bus_map;
extern int s_bus_map_trusted;
void bridge_bus_map_check();

// The opcode byte at pc24 for the step's own bookkeeping, just before the interpreter fetches
// it. Where that fetch follows at once (no interrupt or wait pending) and reads plain ROM or
// WRAM, it repeats every effect of a read here, so the byte is taken without them.
QF_BRIDGE_INLINE uint8_t bridge_opcode_peek(CpuState* cpu, const Interp816& c, uint32_t pc24) {
  uint32_t requests;
  memcpy(&requests, &c.irq_wanted, sizeof requests);
  if (!requests && s_bus_map_trusted) {
    const BusPage& page = s_bus_map.page[pc24 >> kBusPageShift];
    if (page.kind == kPageRom) return page.host[pc24 & kBusPageMask];
    if (page.kind == kPageWram) return cpu->wram[pc24 & 0x1FFFF];
  }
  return bridge_bus_read(cpu, pc24);
}

// The idle shortcuts of quiescent runs (interp_bridge_idle.cpp). Each returns -1 when the run
// goes on, else the run's result; d9 may also return kBridgeStepDone (the step is over).
constexpr int kBridgeStepDone = -2;
int bridge_nmi_wait_skip(BridgeRun* run);
void bridge_nmi_wait_forget_rom();  // the byte check is made again on the next candidate
bool bridge_nmi_wait_candidate(const BridgeRun* run);
void bridge_vblank_fast_forward(BridgeRun* run);
bool bridge_vblank_ff_pc(uint32_t pc24);
int bridge_idle_fast_forward(BridgeRun* run, int matched_slot, int loop_steps);

// Tier-file helpers used by the run loop.
bool bridge_bounce_target_excluded(uint32_t target);
bool bridge_is_idle_poll(uint32_t pc24);

// Scope names ("interp@$%06X").
const char* bridge_scope_name(uint32_t pc24);

// The M, X and E bits of a context as one number (the coverage rows' entry bits).
QF_BRIDGE_INLINE uint8_t entry_bits(const Interp816& c) {
  return uint8_t(c.xf | c.mf << 1 | c.e << 2);
}

QF_BRIDGE_INLINE void clear_unwind() {
  s_lle_unwind_active = 0;
  s_lle_unwind_owner_depth = 0;
  s_lle_unwind_is_deadline = 0;
}

// ---- The parts of a step, one file each ----
// The step loop of a run, traced or untraced by the switches (interp_bridge_step.cpp).
int bridge_run_loop(BridgeRun* run);
// The rare parts are cold where they are declared too, so the step is laid out without them.
// Yields (interp_bridge_yield.cpp). Each returns -1 when the step goes on, else the run's result.
QF_BRIDGE_COLD int wai_step(BridgeRun* run);
QF_BRIDGE_COLD int stp_step(BridgeRun* run);
QF_BRIDGE_COLD int poll_gate(BridgeRun* run);
QF_BRIDGE_COLD int yield_flag_check(BridgeRun* run);
QF_BRIDGE_COLD int nested_handoff(BridgeRun* run);
QF_BRIDGE_COLD int interrupt_deadline_stop(BridgeRun* run);
// The bounce after a call (interp_bridge_bounce.cpp): -1 when the step goes on.
QF_BRIDGE_COLD int bounce(BridgeRun* run, uint32_t pc24, uint32_t call_len);
// Traces of the traced loop (interp_bridge_trace.cpp).
QF_BRIDGE_COLD void trace_before_fetch(BridgeRun* run);
QF_BRIDGE_COLD void trace_after_fetch(BridgeRun* run);
QF_BRIDGE_COLD void trace_traps(BridgeRun* run);
QF_BRIDGE_COLD void trace_cycles(BridgeRun* run, uint32_t cycles, uint64_t delta);

// The internal entry shared by every run wrapper.
int interp_bridge_run_ex2(CpuState* cpu, uint32_t pc24, uint16_t exit_s, uint32_t* out_first_pc,
                          uint32_t* out_return_target, int32_t yield_arg, uint16_t flag_addr,
                          uint8_t flag_value, bool interrupt_run);
int interp_bridge_run_task(CpuState* cpu, uint32_t pc24, uint16_t exit_s,
                           const uint32_t* stop_pcs, int count);
