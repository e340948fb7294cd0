// engine/interp_bridge.h
//
// The interpreter bridge: runs the main CPU's guest code on the interpreter against the emulated
// machine, one instruction at a time, keeping the master clock, the beam and the deferred audio
// time in step; bounces calls into generated bodies; stops at yields the frame drivers act on.
//
// A run (one call of a run function) builds an interpreter context over the guest CPU state,
// steps it, and before it returns copies the registers back into the state and records where the
// guest continues (the resume PC). Runs nest: a bounce runs a generated body, which may come back
// through a tier entry point, so every run saves and restores the scheduler fields it changes.
// Everything here belongs to the emulation thread.
#pragma once
#include <cstdint>
#include <cstdio>

struct CpuState;

// Continuation code of a yield unwind, returned by tier entry points and generated bodies.
constexpr int32_t kInterpYieldUnwind = 0x40000000;

// ---- Runs ----
// Results: 1 yielded or completed, 0 bailed (step cap, or a contained non-local return in a
// scheduler-type run), n + 2 a nested run whose bounced body returned the non-local code n.
int interp_bridge_run(CpuState* cpu, uint32_t pc24);
int interp_bridge_run_loop(CpuState* cpu, uint32_t pc24, uint32_t yield_pc, uint16_t flag_addr,
                           uint8_t flag_value);
int interp_bridge_run_scheduler(CpuState* cpu, uint32_t pc24, uint32_t yield_pc,
                                uint16_t flag_addr);
int interp_bridge_run_until_quiescent(CpuState* cpu, uint32_t pc24);
int interp_bridge_run_interrupt(CpuState* cpu, uint32_t pc24);
int interp_bridge_resume_task(CpuState* cpu, uint32_t pc24, uint16_t exit_s,
                              const uint32_t* stop_pcs, int count);

// After the frame watchdog's long jump abandoned a frame somewhere inside a run: puts the run and
// scheduler depths, the owner and bounce fields, the unwind and the scheduler's yield point, the
// bus timing flag and the interpreter-drives-the-APU flag back to their idle values, so the next
// run starts clean, with no deadline left from the abandoned frame. The resume PC, the epochs and
// the deferred APU time are kept.
void interp_bridge_reset_after_abandon();

// For a machine built in place of another one (SnesInit): everything the bridge learned from the
// last machine's run goes, so the new machine runs as the first one of a process does. That is
// the scheduler and nesting state above, the resume PC and the yield flags, the deadline, the
// deferred APU time and beam sync (dropped, not applied: they belong to the old machine), the
// epochs and the dynamic-read cache, the bus page table and the NMI-wait skip's byte check of
// the old ROM. Switches, hooks, idle polls, exclusions, the rings and the counters stay.
void interp_bridge_reset_for_new_machine();

// PC of the instruction being executed, for the WRAM write log; 0 between runs and in a bounce.
extern uint32_t g_interp_wlog_pc24;
extern uint64_t g_interp_bridge_steps;
extern uint64_t g_interp_bridge_bounces;
// Optional observers for developer tools (null unless one installs them).
extern void (*g_interp_bridge_pc_hook)(uint32_t pc24, uint8_t m, uint8_t x);
extern void (*g_interp_bridge_bounce_hook)(uint32_t target, uint8_t m, uint8_t x);

// ---- Scheduler controls (the frame drivers) ----
void interp_bridge_set_master_deadline(uint64_t deadline);  // 0 removes it
uint64_t interp_bridge_master_deadline();
uint32_t interp_bridge_lle_resume_pc();
void interp_bridge_set_lle_resume_pc(uint32_t pc);
// One-shot: which of the two ended the last run (kInterpBridgeTookWai or kInterpBridgeTookStp,
// else 0), then cleared.
constexpr int kInterpBridgeTookWai = 1;
constexpr int kInterpBridgeTookStp = 2;
int interp_bridge_lle_took_wai();
int interp_bridge_lle_took_quiescent();   // likewise
bool interp_bridge_in_lle_scheduler();

// ---- Yield primitives for generated code ----
int interp_bridge_lle_master_deadline_reached(CpuState* cpu);
int32_t interp_bridge_lle_yield_unwind(CpuState* cpu, uint32_t resume);
bool interp_bridge_has_direct_paired_bounce();
bool interp_bridge_return_targets_owner(uint16_t target_s, uint16_t s);

// ---- Tier entry points (continuation codes: kInterpYieldUnwind, k > 0 frames to skip, 0) ----
int32_t interp_tier_dispatch(CpuState* cpu, uint32_t pc);
int32_t interp_tier_dispatch_interrupt(CpuState* cpu, uint32_t pc);
int32_t interp_tier_dispatch_balanced(CpuState* cpu, uint32_t target, uint32_t site,
                                      uint16_t exit_s, uint8_t return_bytes, uint8_t indirect);
int32_t interp_tier_dispatch_tail(CpuState* cpu, uint32_t target, uint32_t site, uint16_t exit_s,
                                  uint8_t return_bytes);
int32_t interp_tier_dispatch_tail_ex(CpuState* cpu, uint32_t target, uint32_t site,
                                     uint16_t exit_s, uint8_t return_bytes, uint8_t indirect);
int32_t interp_tier_dispatch_popped_return(CpuState* cpu, uint32_t target, uint32_t site,
                                           uint16_t saved_s);
int32_t interp_tier_dispatch_rewritten_return(CpuState* cpu, uint32_t target, uint32_t site);
int32_t interp_tier_run_call(CpuState* cpu, uint32_t target, uint32_t site);
int32_t interp_tier_run_call_frame(CpuState* cpu, uint32_t target, uint32_t site,
                                   uint8_t return_bytes, uint32_t* return_target);
int32_t interp_tier_dispatch_bank_miss(CpuState* cpu, uint32_t site, uint16_t exit_s,
                                       uint8_t return_bytes);

// ---- Bounce controls ----
void interp_bridge_set_lle_bounce_exclusions(const uint32_t* pcs, uint32_t count);
int interp_bridge_set_scheduler_aot_policy(int policy);  // -1 environment, 0 no, 1 yes
bool rtl_aot_node_denied(uint32_t pc);  // listed in OSTRAVEIL_LLE_INTERP_TARGET_FILE

// ---- Idle polls and pre-opcode hooks ----
bool interp_bridge_set_idle_poll(uint32_t pc);
void interp_bridge_clear_idle_polls();
typedef void (*InterpPreOpcodeHook)(CpuState* cpu, uint32_t pc24);
bool interp_bridge_add_pre_opcode_hook(uint32_t pc, InterpPreOpcodeHook hook);
void interp_bridge_set_pre_opcode_hook(uint32_t pc, InterpPreOpcodeHook hook);
void interp_bridge_pre_opcode_redirect(uint32_t pc);  // from inside a hook
int interp816_opcode_hook();

// ---- Resume ring: one row per change of the resume PC ----
enum InterpResumeSite : uint8_t {
  kResumeIrqPending = 0,
  kResumeDeadline = 1,
  kResumeD9Irq = 2,
  kResumeD9Deadline = 3,
  kResumeQuiescent = 4,
  kResumeStablePoll = 5,
  kResumeJoypadWait = 6,
  kResumeNestedHandoff = 7,
  kResumeYieldFlag = 8,
  kResumeWai = 9,
  kResumeDeadlineUnwind = 10,
  kResumeYieldUnwind = 11,
  kResumeYieldPrimitive = 12,
  kResumeStepCap = 13,
  kResumeExternal = 14,
  kResumeRollback = 15,
  kResumeStp = 16,
};
enum InterpResumeKind : uint8_t {
  kResumeSet = 0,
  kResumeUnwindArm = 1,
  kResumeUnwindConsume = 2,
  kResumeRestore = 3,
};

struct ResumeRingEntry {
  uint32_t previous;  // 24-bit
  uint32_t next;      // 24-bit, the new resume PC
  int32_t frame;
  uint16_t s;
  uint8_t site;
  uint8_t kind;
  uint8_t depth;        // bridge run depth, low 8 bits
  uint8_t sched_depth;  // scheduler depth, low 8 bits
};
const char* interp_bridge_resume_site_name(uint32_t site);
const char* interp_bridge_resume_kind_name(uint32_t kind);
uint64_t interp_bridge_resume_total();
uint32_t interp_bridge_resume_capacity();
bool interp_bridge_resume_get(uint64_t index, ResumeRingEntry* out);
void interp_bridge_dump_resume_ring(int n, FILE* file = nullptr);

// ---- Edge ring: recent control transfers, repeats folded ----
enum InterpEdgeKind : uint8_t {
  kEdgeBranch = 1,
  kEdgeJump = 2,
  kEdgeCall = 3,
  kEdgeReturn = 4,
  kEdgeVector = 5,
  kEdgeExternal = 6,
  kEdgeAotCall = 7,
  kEdgeEntry = 8,
};

struct InterpEdgeEntry {
  uint32_t from;
  uint32_t to;  // 24-bit
  int32_t first_frame;
  int32_t last_frame;
  uint32_t count;
  uint16_t s;  // at the first occurrence
  uint8_t kind;
  uint8_t opcode;
};
const char* interp_bridge_edge_kind_name(uint32_t kind);
uint64_t interp_bridge_edge_total();
uint32_t interp_bridge_edge_capacity();
bool interp_bridge_edge_get(uint64_t index, InterpEdgeEntry* out);
void interp_bridge_dump_recent_edges(int n, FILE* file = nullptr);

// ---- Recent-steps ring: the last interpreted instructions ----
struct InterpRecentStep {
  uint32_t pc;  // 24-bit
  int32_t frame;
  uint16_t s;
  uint8_t opcode;
  uint8_t zero;
};
void interp_bridge_dump_recent_steps(int n, FILE* file = nullptr);
void interp_bridge_dump_recent(int n, FILE* file = nullptr);

// ---- The bridge's block of the rollback residue ("SRBI", 584 bytes) ----
constexpr uint32_t kInterpBridgeResidueSize = 584;
uint32_t interp_bridge_rb_state_size();
void interp_bridge_rb_state_save(uint8_t* buf);
void interp_bridge_rb_state_load(const uint8_t* buf);

// ---- Execution share (post-mortem report) ----
struct InterpExecutionShare {
  uint64_t interp_insns;
  uint64_t interp_cycles;
  uint64_t cpu_cycles;
  uint64_t master_cycles;
  int32_t frame;
  double interp_cycle_pct;
  double aot_cycle_pct;
};
void InterpExecutionShareGet(InterpExecutionShare* out);
int InterpExecutionShareDumpJson(FILE* file);

// ---- Coverage discovery, kept beside the bridge (inert while capture is off) ----
void Tier2CoverageWriteDefaultManifest(const char* title);
void Tier2CoverageTick();
void Tier2CoverageReset();
