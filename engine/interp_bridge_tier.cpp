// engine/interp_bridge_tier.cpp
//
// How the rest of the program steers the bridge: the tier entry points through which generated
// code hands an address it cannot run to the interpreter (and learns how to continue), the
// scheduler controls of the frame drivers, the yield primitives of generated code, and the
// registries that shape runs: bounce exclusions and policy, the forced-interpret target file,
// idle-poll PCs and pre-opcode hooks.
//
// A continuation code tells the generated caller what to do next: kInterpYieldUnwind unwinds its
// frame at once (an unwind is passing through), k > 0 skips k frames (a non-local return), 0 goes
// on normally.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "engine/interp_bridge_internal.h"
#include "platform/env_switch.h"

// Runs addresses that generated code cannot execute and turns the interpreter's result into a
// continuation code. A dispatch or call entry goes through tier_run, files the outcome with
// tier2_record, then weighs the result: 2 or more means skip result - 2 frames, 1 means the run
// completed, and 0 leaves the stack pointer to be repaired or the dispatch abandoned. When a
// bounce owner is active, the tail entries can skip the run and arm an unwind instead, which the
// s_lle_unwind_* globals carry back to that owner. A deadline yield takes two calls in order: the
// deadline check marks the next unwind, and the yield primitive consumes that mark. The registries
// are fixed tables or a sorted list, and the bounce, idle-poll and hook tables treat addresses
// that differ only in bit 23 as the same.
int s_scheduler_aot_policy = -1;
uint32_t s_tier_hits;
uint32_t s_lle_bounce_exclusions[16];
uint64_t s_lle_bounce_exclusion_count;
uint32_t s_idle_poll_pcs[8];
int s_idle_poll_count;
int s_idle_poll_now;
PreOpcodeHookRow s_pre_opcode_hooks[256];
int s_pre_opcode_hook_count;
// Kept apart from the address because $000000 is itself a possible redirect target.
int s_pre_opcode_redirect_valid;
uint32_t s_pre_opcode_redirect_pc24;

// ---- Scheduler controls ----

void interp_bridge_set_master_deadline(uint64_t deadline) { s_lle_master_deadline = deadline; }
uint64_t interp_bridge_master_deadline() { return s_lle_master_deadline; }

uint32_t interp_bridge_lle_resume_pc() { return s_lle_resume_pc24; }

// Goes through bridge_note_set with the kResumeExternal tag instead of assigning the resume PC
// here.
void interp_bridge_set_lle_resume_pc(uint32_t pc) {
  bridge_note_set(kResumeExternal, pc & 0xFFFFFF, 0);
}

// Reading consumes the flag: a second call returns 0 until another WAI yield raises it, so a
// caller that needs the answer twice must keep it.
int interp_bridge_lle_took_wai() {
  int v = s_lle_wai_yield;
  s_lle_wai_yield = 0;
  return v;
}

// Read-and-clear, like the WAI query above.
int interp_bridge_lle_took_quiescent() {
  int v = s_lle_quiescent_yield;
  s_lle_quiescent_yield = 0;
  return v;
}

bool interp_bridge_in_lle_scheduler() { return s_lle_sched_depth > 0; }

// ---- Yield primitives ----

static uint32_t s_deadline_fired_reports;
// Counted apart from the fired reports, so a run of suppressed deadlines cannot use up the four
// lines kept for fired ones.
static uint32_t s_deadline_suppressed_reports;

// A deadline of 0 means none is set. Being past the deadline is not enough for a 1: there must
// also be a scheduler run and a bounce owner, otherwise the generated code is told to carry on. A
// null cpu gives 0.
int interp_bridge_lle_master_deadline_reached(CpuState* cpu) {
  if (!cpu) return 0;
  const bool reached = s_lle_master_deadline && cpu->master_clock >= s_lle_master_deadline;
  if (!reached) return 0;
  bridge_env_load();
  if (s_lle_sched_depth > 0 && s_interp_bounce_owner_depth > 0) {
    // Read by the next interp_bridge_lle_yield_unwind, so a caller that receives 1 is expected to
    // yield next; otherwise a later, unrelated unwind would be labelled as a deadline.
    s_lle_next_unwind_is_deadline = 1;
    if (g_bridge_env.deadline_diag && s_deadline_fired_reports < 4) {
      s_deadline_fired_reports++;
      fprintf(stderr,
              "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X "
              "Y=%04X DB=%02X D=%04X PB=%02X m=%u x=%u\n",
              static_cast<unsigned long long>(cpu->master_clock),
              static_cast<unsigned long long>(s_lle_master_deadline), s_lle_sched_depth,
              s_interp_bounce_owner_depth, cpu->sp, cpu->x, cpu->y, cpu->db, cpu->dp, cpu->pb,
              cpu->mf, cpu->xf);
    }
    return 1;
  }
  if (g_bridge_env.deadline_diag && s_deadline_suppressed_reports < 8) {
    s_deadline_suppressed_reports++;
    fprintf(stderr,
            "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d "
            "master=%llu deadline=%llu\n",
            s_lle_sched_depth, s_interp_bounce_owner_depth,
            static_cast<unsigned long long>(cpu->master_clock),
            static_cast<unsigned long long>(s_lle_master_deadline));
  }
  return 0;
}

// Arms the unwind and returns the code that makes each generated caller drop its frame. Nothing is
// run here; the resume address waits in s_lle_unwind_pc24. A null cpu is accepted and noted with S
// = 0.
int32_t interp_bridge_lle_yield_unwind(CpuState* cpu, uint32_t resume) {
  bridge_env_load();
  resume &= 0xFFFFFF;
  cpu_take_tailcall_return_context(nullptr, nullptr);
  const uint16_t s = cpu ? cpu->sp : 0;
  bridge_note_unwind_arm(kResumeYieldPrimitive, resume, s);
  s_lle_unwind_active = 1;
  s_lle_unwind_pc24 = resume;
  // Records the bounce depth at the moment of arming, so the unwind stays tied to the owner that
  // was innermost then.
  s_lle_unwind_owner_depth = s_interp_bounce_owner_depth;
  s_lle_unwind_is_deadline = s_lle_next_unwind_is_deadline;
  // Cleared once copied, so the deadline mark applies to one unwind and the next ordinary yield
  // starts from 0.
  s_lle_next_unwind_is_deadline = 0;
  if (g_bridge_env.trap_yield.contains(resume)) {
    fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n",
            snes_frame_counter, resume, s, g_last_vexlin_func ? g_last_vexlin_func : "?",
            s_lle_unwind_is_deadline, s_interp_bounce_owner_depth);
    fflush(stderr);
  }
  return kInterpYieldUnwind;
}

// The generated-code call stack from the bounce owner's recorded depth to the top was entered
// at one stack pointer: the bounced body called straight back into the bridge.
static bool entry_s_uniform_from(int base) {
  // The clamp keeps the loop within the recorded depth even if the stack top has counted past it.
  // With base 3 and top 6, entries 4 and 5 are compared with entry 3; with nothing above base the
  // answer is true.
  const int top = std::min<int>(g_vexlin_stack_top, kVexlinStackDepth);
  for (int i = base + 1; i < top; i++)
    if (g_cpu_entry_s[i] != g_cpu_entry_s[base]) return false;
  return true;
}

// Without an owner the answer is false. A negative base, or at most one frame from base upward,
// counts as direct without comparing stack pointers; deeper stacks must have one entry S
// throughout.
bool interp_bridge_has_direct_paired_bounce() {
  if (s_interp_bounce_owner_depth <= 0) return false;
  const int base = s_interp_bounce_vexlin_base;
  if (base < 0) return true;
  if (g_vexlin_stack_top - base <= 1) return true;
  return entry_s_uniform_from(base);
}

// Tells whether a return to target_s leaves the frame the owner bounced into. That needs a live
// owner, a recorded frame and a valid owner exit S.
bool interp_bridge_return_targets_owner(uint16_t target_s, uint16_t s) {
  const int base = s_interp_bounce_vexlin_base;
  if (s_interp_bounce_owner_depth <= 0 || base < 0 || !s_interp_owner_exit_valid) return false;
  // Must precede the array read below: base may lie at or above the current top, or beyond the
  // recorded depth.
  if (base >= g_vexlin_stack_top || base >= kVexlinStackDepth) return false;
  // The signed 16-bit difference keeps the comparison right across wraparound: entry S $FFFE and
  // target $0001 differ by +3, so the target counts as above the entry. An equal S does not count.
  if (int16_t(uint16_t(target_s - g_cpu_entry_s[base])) <= 0) return false;
  // An owner that is not the scheduler also needs S at or below its exit S: S $01F0 against exit
  // $01F2 gives -2 and passes, while $01F4 gives +2 and fails.
  return s_interp_owner_is_scheduler || int16_t(uint16_t(s - s_interp_owner_exit_s)) <= 0;
}

// ---- Tier entry points ----

static uint32_t entry_bits(const CpuState* cpu) {
  // Packs x into bit 0, m into bit 1 and e into bit 2, so m=1, x=0, e=0 gives 2. The fields must
  // hold 0 or 1, or they would spill into each other.
  return uint32_t(cpu->xf | cpu->mf << 1 | cpu->e << 2);
}

// first_pc starts as the masked target and the run may overwrite it. bits holds the flags as they
// were before the run, because interpreted code can change them and the record must describe the
// entry state.
struct TierRun {
  int result;
  uint32_t first_pc;
  uint32_t bits;
};

// Steps 1 to 4 of every entry point: count, record the attempt, run, record the outcome.
static TierRun tier_run(CpuState* cpu, uint32_t site, uint32_t target, int kind, uint16_t exit_s,
                        bool interrupt_run, bool pending_hit, uint32_t* return_target) {
  s_tier_hits++;
  TierRun t{0, 0, entry_bits(cpu)};
  site &= 0xFFFFFF;
  target &= 0xFFFFFF;
  // Outcome -1 marks an attempt whose result is not known yet; the entry point files the real
  // outcome after the run.
  if (pending_hit) tier2_discover(site, target, t.bits, kind, -1);
  t.first_pc = target;
  t.result = interp_bridge_run_ex2(cpu, target, exit_s, &t.first_pc, return_target, 0, 0, 0,
                                   interrupt_run);
  return t;
}

// A pending unwind or WAI yield outranks the numeric result, so a run that returned 0 because it
// yielded is filed as 3, not 0. Call it before interp_bridge_lle_took_wai clears the flag.
static int tier_outcome(int result) {
  if (s_lle_unwind_active || s_lle_wai_yield) return 3;
  return result != 0 ? 1 : 0;
}

// The fix-up shared by the balanced, tail and call entries for a completed run: 0 when the stack
// ended where the caller expects it, else the frames to skip that the call stack resolves.
static int32_t skip_for(uint16_t s, uint16_t expected, int32_t unresolved) {
  // With exit S $01F0 and two return bytes the expected S is $01F2, and ending there gives 0. If
  // the call stack cannot place another S, the caller's fallback applies: 0 for balanced
  // dispatches, 1 for calls.
  if (s == expected) return 0;
  int32_t k = cpu_resolve_post_return_skip(s);
  return k > 0 ? k : unresolved;
}

// The address serves as both site and target. Results 0 and 1 both continue normally; a result of
// 5 skips three frames.
int32_t interp_tier_dispatch(CpuState* cpu, uint32_t pc) {
  TierRun t = tier_run(cpu, pc, pc, kTier2IndirectDispatch, cpu->sp, false, true, nullptr);
  tier2_record(pc & 0xFFFFFF, pc & 0xFFFFFF, t.bits, kTier2IndirectDispatch,
               tier_outcome(t.result));
  if (s_lle_unwind_active) return kInterpYieldUnwind;
  if (t.result >= 2) return t.result - 2;
  return 0;
}

// The interrupt context must be entered before the run and left before any return, so both the run
// and its record fall inside it and no path leaves it open.
int32_t interp_tier_dispatch_interrupt(CpuState* cpu, uint32_t pc) {
  cpu_interrupt_context_enter();
  TierRun t = tier_run(cpu, pc, pc, kTier2IndirectDispatch, cpu->sp, true, true, nullptr);
  tier2_record(pc & 0xFFFFFF, pc & 0xFFFFFF, t.bits, kTier2IndirectDispatch,
               tier_outcome(t.result));
  cpu_interrupt_context_leave();
  if (t.result >= 2) return t.result - 2;
  if (s_lle_unwind_active) return kInterpYieldUnwind;
  return 0;
}

static bool wlog_target(uint32_t target) {
  bridge_env_load();
  return (target & 0xFFFFFF) == g_bridge_env.wlog_interp_target;
}

int32_t interp_tier_dispatch_balanced(CpuState* cpu, uint32_t target, uint32_t site,
                                      uint16_t exit_s, uint8_t return_bytes, uint8_t indirect) {
  // Decided once and kept, so the scope is closed exactly when it was opened.
  const bool scoped = wlog_target(target);
  if (scoped) wlog_scope_enter("interp:scoped_target");
  // A nonzero indirect suppresses the advance record, since that case is filed under first_pc,
  // which is final only after the run.
  TierRun t = tier_run(cpu, site, target, kTier2IndirectDispatch, exit_s, false, indirect == 0,
                       nullptr);
  if (scoped) wlog_scope_exit();
  // indirect is both a switch and the record kind: nonzero files target against first_pc under
  // that kind, zero files site against target as a plain indirect dispatch.
  if (indirect)
    tier2_record(target & 0xFFFFFF, t.first_pc, t.bits, indirect, tier_outcome(t.result));
  else
    tier2_record(site & 0xFFFFFF, target & 0xFFFFFF, t.bits, kTier2IndirectDispatch,
                 tier_outcome(t.result));
  if (s_lle_unwind_active) return kInterpYieldUnwind;
  if (t.result >= 2) return t.result - 2;
  // A completed run should have popped return_bytes above exit_s. If it ended elsewhere, the call
  // stack decides how many frames to skip.
  if (t.result == 1) return skip_for(cpu->sp, uint16_t(exit_s + return_bytes), 0);
  return cpu_unresolved_abandon_balanced(cpu, site & 0xFFFFFF, exit_s, return_bytes);
}

int32_t interp_tier_dispatch_tail(CpuState* cpu, uint32_t target, uint32_t site, uint16_t exit_s,
                                  uint8_t return_bytes) {
  // A tail dispatch out of a bounced body is a yield back to the run that made the bounce.
  if (s_interp_bounce_owner_depth > 0) return interp_bridge_lle_yield_unwind(cpu, target);
  // With no return bytes inside an interrupt context, the interrupt entry takes over. It receives
  // neither site nor exit_s: the target stands in for the site and the current S is the exit.
  if (cpu_interrupt_context_active() && return_bytes == 0)
    return interp_tier_dispatch_interrupt(cpu, target);
  return interp_tier_dispatch_balanced(cpu, target, site, exit_s, return_bytes, 0);
}

// Same routing as the plain tail dispatch, except that indirect reaches the balanced entry; the
// yield and interrupt routes do not use it.
int32_t interp_tier_dispatch_tail_ex(CpuState* cpu, uint32_t target, uint32_t site,
                                     uint16_t exit_s, uint8_t return_bytes, uint8_t indirect) {
  if (s_interp_bounce_owner_depth > 0) return interp_bridge_lle_yield_unwind(cpu, target);
  if (return_bytes != 0 || !cpu_interrupt_context_active())
    return interp_tier_dispatch_balanced(cpu, target, site, exit_s, return_bytes, indirect);
  return interp_tier_dispatch_interrupt(cpu, target);
}

int32_t interp_tier_dispatch_popped_return(CpuState* cpu, uint32_t target, uint32_t site,
                                           uint16_t saved_s) {
  TierRun t = tier_run(cpu, site, target, kTier2IndirectDispatch, cpu->sp, false, true, nullptr);
  tier2_record(site & 0xFFFFFF, target & 0xFFFFFF, t.bits, kTier2IndirectDispatch,
               tier_outcome(t.result));
  if (s_lle_unwind_active) return kInterpYieldUnwind;
  if (t.result >= 2) return t.result - 2;
  // Only a run that did not complete gets the caller's saved S back. After a completed run, S
  // stays where the interpreted code left it.
  if (t.result == 0) cpu->sp = saved_s;
  return 0;
}

// Continues at an address the code put in place of its return address. With a bounce owner it
// prefers yielding to that owner over nesting another run, provided the stack shows that the owner
// is the right one to resume.
int32_t interp_tier_dispatch_rewritten_return(CpuState* cpu, uint32_t target, uint32_t site) {
  if (s_interp_bounce_owner_depth > 0) {
    const int base = s_interp_bounce_vexlin_base;
    bool unwind = base < 0;
    if (!unwind && entry_s_uniform_from(base)) {
      // Reached only when the frames from base up share one entry S. Against a valid non-scheduler
      // owner with base above 0, S must not be above the exit S: S $01F4 with exit $01F2 is +2, so
      // the target runs here instead.
      unwind = base == 0 || !s_interp_owner_exit_valid || s_interp_owner_is_scheduler ||
               int16_t(uint16_t(cpu->sp - s_interp_owner_exit_s)) <= 0;
    }
    if (unwind) return interp_bridge_lle_yield_unwind(cpu, target);
  }
  const uint16_t entry_s = cpu->sp;
  TierRun t = tier_run(cpu, site, target, kTier2IndirectDispatch, entry_s, false, true, nullptr);
  tier2_record(site & 0xFFFFFF, target & 0xFFFFFF, t.bits, kTier2IndirectDispatch,
               tier_outcome(t.result));
  if (s_lle_unwind_active) return kInterpYieldUnwind;
  if (t.result >= 2) return t.result - 2;
  if (t.result == 1) {
    int32_t k = cpu_resolve_post_return_skip(cpu->sp);
    // The frame's own return address was replaced, so falling back into the caller is not the
    // default: an unresolved S still skips one frame.
    return k > 0 ? k : 1;
  }
  cpu->sp = entry_s;
  return 0;
}

// A call whose callee has no body: the interpreter runs it; the caller's frame holds return_bytes
// of return address above the entry S.
static int32_t run_call(CpuState* cpu, uint32_t target, uint32_t site, uint8_t return_bytes,
                        uint32_t* return_target) {
  // Taken before the run because S has moved by the end, and both the expected S and the recovery
  // below are computed from it.
  const uint16_t entry_s = cpu->sp;
  TierRun t = tier_run(cpu, site, target, kTier2IndirectDispatch, entry_s, false, true,
                       return_target);
  tier2_record(site & 0xFFFFFF, target & 0xFFFFFF, t.bits, kTier2IndirectDispatch,
               tier_outcome(t.result));
  if (s_lle_unwind_active) return kInterpYieldUnwind;
  if (t.result >= 2) return t.result - 2;
  const uint16_t expected = uint16_t(entry_s + return_bytes);
  if (t.result == 1) return skip_for(cpu->sp, expected, 1);
  // A run that did not complete is treated as if the callee had returned: the return address is
  // dropped, for example $01F0 becomes $01F2 with two bytes, and the caller goes on.
  cpu->sp = expected;
  return 0;
}

// The form for a two-byte return address whose caller does not need the return target; other frame
// sizes use interp_tier_run_call_frame.
int32_t interp_tier_run_call(CpuState* cpu, uint32_t target, uint32_t site) {
  return run_call(cpu, target, site, 2, nullptr);
}

int32_t interp_tier_run_call_frame(CpuState* cpu, uint32_t target, uint32_t site,
                                   uint8_t return_bytes, uint32_t* return_target) {
  return run_call(cpu, target, site, return_bytes, return_target);
}

// The site is also the address to run. Unlike the balanced dispatch, a completed run returns 0
// without comparing S with exit_s.
int32_t interp_tier_dispatch_bank_miss(CpuState* cpu, uint32_t site, uint16_t exit_s,
                                       uint8_t return_bytes) {
  TierRun t = tier_run(cpu, site, site, kTier2BankMiss, exit_s, false, true, nullptr);
  tier2_record(site & 0xFFFFFF, site & 0xFFFFFF, t.bits, kTier2BankMiss, tier_outcome(t.result));
  if (s_lle_unwind_active) return kInterpYieldUnwind;
  if (t.result >= 2) return t.result - 2;
  if (t.result == 1) return 0;
  return cpu_unresolved_abandon_balanced(cpu, site & 0xFFFFFF, exit_s, return_bytes);
}

// ---- Bounce controls ----

void interp_bridge_set_lle_bounce_exclusions(const uint32_t* pcs, uint32_t count) {
  // Each call replaces the whole list. A null pointer therefore empties it, and entries past the
  // sixteenth are dropped.
  if (!pcs) count = 0;
  if (count > 16) count = 16;
  for (uint32_t i = 0; i < count; i++) s_lle_bounce_exclusions[i] = pcs[i] & 0xFFFFFF;
  s_lle_bounce_exclusion_count = count;
}

// Reduces the input to three states, -1, 0 or 1, and returns the one stored: 7 becomes 1 and -5
// becomes -1.
int interp_bridge_set_scheduler_aot_policy(int policy) {
  s_scheduler_aot_policy = policy < 0 ? -1 : (policy != 0 ? 1 : 0);
  return s_scheduler_aot_policy;
}

// The forced-interpret targets: loaded once, sorted, searched by halving.
static uint32_t* s_interp_file_targets;
static uint64_t s_interp_file_count;
static bool s_interp_file_loaded;

static void load_forced_targets() {
  // Set before anything can fail, so a missing setting or file is not tried again on each lookup.
  s_interp_file_loaded = true;
  const char* path = env_text("OSTRAVEIL_LLE_INTERP_TARGET_FILE");
  if (!path || !path[0]) return;
  FILE* f = fopen(path, "r");
  if (!f) return;
  uint64_t capacity = 256, count = 0;
  auto* targets = static_cast<uint32_t*>(malloc(capacity * sizeof(uint32_t)));
  char line[64];
  while (targets && fgets(line, sizeof line, f)) {
    char* end = nullptr;
    unsigned long v = strtoul(line, &end, 16);
    // Lines that do not begin with a hex number, blank ones included, are skipped. Text after the
    // number is ignored, so "C08000 note" gives $C08000.
    if (end == line) continue;
    if (count == capacity) {
      auto* grown = static_cast<uint32_t*>(realloc(targets, capacity * 2 * sizeof(uint32_t)));
      // A failed realloc leaves the old block valid, so the targets read so far are kept and used.
      if (!grown) break;
      targets = grown;
      capacity *= 2;
    }
    targets[count++] = uint32_t(v & 0xFFFFFF);
  }
  fclose(f);
  if (!targets || count == 0) {
    free(targets);
    return;
  }
  // The binary search in rtl_aot_node_denied needs ascending order. The array is published only
  // once sorted, and the globals then own it.
  std::sort(targets, targets + count);
  s_interp_file_targets = targets;
  s_interp_file_count = count;
}

// The first call loads the file. The match is on all 24 bits, so the two forms of a mirrored
// address are distinct here.
bool rtl_aot_node_denied(uint32_t pc) {
  if (!s_interp_file_loaded) load_forced_targets();
  if (!s_interp_file_count) return false;
  return std::binary_search(s_interp_file_targets, s_interp_file_targets + s_interp_file_count,
                            pc & 0xFFFFFF);
}

// Bit 23 is dropped so that mirrored banks match: $808123 and $008123 share the key $008123. A
// negative interp_target matches nothing.
bool bridge_bounce_target_excluded(uint32_t target) {
  const uint32_t key = target & 0x7FFFFF;
  if (g_bridge_env.interp_target >= 0 && (uint32_t(g_bridge_env.interp_target) & 0x7FFFFF) == key) return true;
  for (uint64_t i = 0; i < s_lle_bounce_exclusion_count; i++)
    if ((s_lle_bounce_exclusions[i] & 0x7FFFFF) == key) return true;
  // The file list keeps full 24-bit addresses, so both forms of the key have to be looked up.
  return rtl_aot_node_denied(key) || rtl_aot_node_denied(key | 0x800000);
}

// ---- Idle polls ----

bool interp_bridge_set_idle_poll(uint32_t pc) {
  pc &= 0x7FFFFF;
  // Registering an address again succeeds without using a slot, so this check comes before the
  // capacity test and still returns true when all eight slots are taken.
  for (int i = 0; i < s_idle_poll_count; i++)
    if (s_idle_poll_pcs[i] == pc) return true;
  if (s_idle_poll_count >= 8) return false;
  s_idle_poll_pcs[s_idle_poll_count++] = pc;
  return true;
}

void interp_bridge_clear_idle_polls() {
  s_idle_poll_count = 0;
  // Reset with the table, so no poll state outlives the addresses that caused it.
  s_idle_poll_now = 0;
}

bool bridge_is_idle_poll(uint32_t pc24) {
  const uint32_t key = pc24 & 0x7FFFFF;
  for (int i = 0; i < s_idle_poll_count; i++)
    if (s_idle_poll_pcs[i] == key) return true;
  return false;
}

// ---- Pre-opcode hooks ----

bool interp_bridge_add_pre_opcode_hook(uint32_t pc, InterpPreOpcodeHook hook) {
  // One address may carry several different hooks; only an identical address and hook pair is
  // folded into the existing row. False means a null hook or a full table.
  if (!hook) return false;
  pc &= 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++)
    if (s_pre_opcode_hooks[i].pc == pc && s_pre_opcode_hooks[i].hook == hook) return true;
  if (s_pre_opcode_hook_count >= 256) return false;
  s_pre_opcode_hooks[s_pre_opcode_hook_count++] = {pc, hook};
  return true;
}

static bool s_hook_table_full_reported;

// Replaces where the add function appends: the first row for the address gets the new hook, and a
// row is added only if there is none. A null hook empties the whole table, whatever pc is.
void interp_bridge_set_pre_opcode_hook(uint32_t pc, InterpPreOpcodeHook hook) {
  if (!hook) {
    s_pre_opcode_hook_count = 0;
    return;
  }
  const uint32_t key = pc & 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++) {
    if (s_pre_opcode_hooks[i].pc == key) {
      s_pre_opcode_hooks[i].hook = hook;
      return;
    }
  }
  if (s_pre_opcode_hook_count >= 256) {
    if (!s_hook_table_full_reported) {
      // Limits the message to one per process; later registrations that do not fit are dropped
      // silently.
      s_hook_table_full_reported = true;
      fprintf(stderr, "[interp_bridge] pre-opcode hook table full (%d); pc=$%06X ignored\n", 256,
              pc & 0xFFFFFF);
    }
    return;
  }
  s_pre_opcode_hooks[s_pre_opcode_hook_count++] = {key, hook};
}

// Leaves a request instead of jumping. A second call before it is taken up overwrites the address,
// so the last one wins.
void interp_bridge_pre_opcode_redirect(uint32_t pc) {
  s_pre_opcode_redirect_pc24 = pc & 0xFFFFFF;
  s_pre_opcode_redirect_valid = 1;
}

int interp816_opcode_hook() { return 0; }
