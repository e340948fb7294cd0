// engine/interp_bridge_run.cpp
//
// The bridge's runs: the scheduler state that lives across runs, the wrapper that every run goes
// through, the entry points that the frame drivers, generated code and tests call, and the reset
// after the frame watchdog abandoned a frame.
//
// A run owns an interpreter context over the guest CPU state for its duration. The context keeps
// the registers while the run steps; they are copied back into the CPU state wherever somebody
// else may look at them (the block-entry hook, pre-opcode hooks, bounces, every ending) and
// reloaded afterwards, because those may change them. The master clock and the cycle count live
// in the CPU state throughout.
//
// Runs nest through bounces (interpreted code calls a generated body, which falls back into the
// bridge), so every run saves the scheduler fields it sets and restores them on the way out. The
// frame watchdog can long-jump out of a bounced body, skipping those restores; that is what
// interp_bridge_reset_after_abandon is for, and why a run keeps nothing but plain arrays in its
// frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "engine/interp_bridge_internal.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "snes/snes_hooks.h"

// ---- Bridge state ----
int s_interp_bridge_depth;
int s_lle_sched_depth;
int32_t s_sched_yield_pc;
uint16_t s_sched_yield_flag_addr;
uint8_t s_sched_yield_flag_value;
int s_interp_owner_is_scheduler;
int s_interp_owner_exit_valid;
uint16_t s_interp_owner_exit_s;
int s_interp_bounce_owner_depth;
int s_interp_bounce_vexlin_base = -1;
uint32_t s_lle_resume_pc24;
uint64_t s_lle_master_deadline;
int s_lle_quiescent_yield;
int s_lle_wai_yield;
int s_lle_unwind_active;
uint32_t s_lle_unwind_pc24;
int s_lle_unwind_owner_depth;
int s_lle_unwind_is_deadline;
int s_lle_next_unwind_is_deadline;

uint32_t g_interp_wlog_pc24;
uint64_t g_interp_bridge_steps;
uint64_t g_interp_bridge_bounces;
void (*g_interp_bridge_pc_hook)(uint32_t, uint8_t, uint8_t);
void (*g_interp_bridge_bounce_hook)(uint32_t, uint8_t, uint8_t);

// g_interp_apu_driving as it was when the outermost run began, for the reset after an abandon.
static int32_t s_apu_driving_outside;

// ---- Scope names ----

namespace {
struct ScopeSlot {
  uint8_t used;
  uint32_t pc;
  char name[20];
};
}  // namespace

static ScopeSlot s_scope_names[4096];

const char* bridge_scope_name(uint32_t pc24) {
  uint32_t start = (pc24 * 0x9E3779B1u) % 4096;
  for (uint32_t i = 0; i < 4096; i++) {
    ScopeSlot& slot = s_scope_names[(start + i) % 4096];
    if (!slot.used) {
      slot.used = 1;
      slot.pc = pc24;
      snprintf(slot.name, sizeof slot.name, "interp@$%06X", pc24);
      return slot.name;
    }
    if (slot.pc == pc24) return slot.name;
  }
  return "interp@(table full)";
}

// ---- The run wrapper ----

static void run_start(BridgeRun* run) {
  CpuState* cpu = run->cpu;
  Interp816& c = run->ctx;
  c = Interp816{};
  c.mem = cpu;
  c.read8 = bridge_bus_read;
  c.write8 = bridge_bus_write;
  c.read16 = bridge_bus_read_word;
  c.write16 = bridge_bus_write_word;
  c.brk_hook_enabled = 1;
  bridge_reload(&c, cpu);
  bridge_set_pc24(&c, run->start_pc);

  run->wlog_state = g_bridge_env.wlog_state;
  run->ibrwatch = g_bridge_env.ibrwatch.contains(run->start_pc) &&
                  (g_bridge_env.ibrwatch_frame < 0 || g_bridge_env.ibrwatch_frame == snes_frame_counter);
  if (run->ibrwatch) {
    fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n",
            snes_frame_counter, run->start_pc, run->exit_s, cpu->sp);
  }
  interp_edge_note(0, run->start_pc, kEdgeEntry, 0, cpu->sp);

  memset(run->slot_step, 0xFF, sizeof run->slot_step);
  memset(run->pc_seen, 0, sizeof run->pc_seen);
  for (auto& g : run->gates) g.step = 0;
  run->gate_next = 0;
  run->step_cap = g_bridge_env.step_cap;
  run->seen_write_epoch = g_interp_bridge_write_epoch;
  run->seen_dynamic_epoch = s_interp_dynamic_progress_epoch;
  run->charged_clock = ~0ull;
  run->epoch_rewinds = g_interp_bridge_epoch_rewinds;

  run->step = 0;
  run->head_count = 0;
  run->prev_pc = 0;
  run->prev_op = 0;
  run->prev_succ = 0;
  run->pc24 = run->start_pc;
  run->opcode = 0;

  run->quiescent = run->yield_arg == -2;
  run->scheduler = run->yield_arg != 0;
  run->yield_pc_run = run->scheduler && !run->quiescent;
  run->plain = run->yield_arg == 0;
  const bool outer_yield_pc =
      s_lle_sched_depth > 0 && s_sched_yield_pc != 0 && s_sched_yield_pc != -2;
  run->poll_gate = g_bridge_env.pollgate &&
                   (run->yield_pc_run || (run->plain && run->depth >= 2 && outer_yield_pc));
  run->handoff = run->plain && outer_yield_pc && run->depth > 1;
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  // Until a port write gives the timeline its mapping, the run owes the audio unit its time as
  // on every other cartridge.
  run->sa1_timeline = cart && cart->type == kCartSa1 && cart->sa1 &&
                      !snes_apu_extended_frame_timing() && snes_apu_frame_timeline_active() &&
                      g_snes->apu && g_snes->apu->mapping_valid;
  // A handler that a frame driver entered before the deadline stops there, as the main program
  // does, and the driver continues it in the next frame. Nested interrupt runs belong to
  // generated code, which has no way to continue them.
  run->interrupt_deadline = run->interrupt_run && run->depth == 1 && s_lle_master_deadline &&
                            cpu->master_clock < s_lle_master_deadline;
}

static int run_wrapper(BridgeRun* run) {
  bridge_env_load();
  CpuState* cpu = run->cpu;
  const int32_t yield_arg = run->yield_arg;

  const int32_t saved_driving = g_interp_apu_driving;
  if (s_interp_bridge_depth == 0) s_apu_driving_outside = saved_driving;
  g_interp_apu_driving = 1;

  const int32_t saved_yield_pc = s_sched_yield_pc;
  const uint16_t saved_flag_addr = s_sched_yield_flag_addr;
  const uint8_t saved_flag_value = s_sched_yield_flag_value;
  if (yield_arg != 0) {
    s_lle_sched_depth++;
    if (yield_arg != -2) {
      s_sched_yield_pc = yield_arg;
      s_sched_yield_flag_addr = run->flag_addr;
      s_sched_yield_flag_value = run->flag_value;
    }
  }
  const int saved_is_scheduler = s_interp_owner_is_scheduler;
  const int saved_exit_valid = s_interp_owner_exit_valid;
  const uint16_t saved_exit_s = s_interp_owner_exit_s;
  s_interp_owner_is_scheduler = yield_arg != 0 && !run->resume_task;
  s_interp_owner_exit_s = run->exit_s;
  s_interp_owner_exit_valid = 1;
  run->depth = ++s_interp_bridge_depth;

  const char* saved_func = g_last_vexlin_func;
  const char* scope = bridge_scope_name(run->start_pc);
  g_last_vexlin_func = scope;
  VexlinStackPushInterpreter(scope);

  // The page table is trusted for the run; a run inside it leaves it checked again.
  const int saved_trusted = s_bus_map_trusted;
  bridge_bus_map_check();
  s_bus_map_trusted = 1;
  s_beam_due = 0;
  run_start(run);
  const int result = bridge_run_loop(run);
  bridge_beam_flush();
  s_bus_map_trusted = saved_trusted;

  g_interp_wlog_pc24 = 0;
  VexlinStackPop();
  g_last_vexlin_func = saved_func;
  s_interp_owner_is_scheduler = saved_is_scheduler;
  s_interp_owner_exit_valid = saved_exit_valid;
  s_interp_owner_exit_s = saved_exit_s;
  s_sched_yield_pc = saved_yield_pc;
  s_sched_yield_flag_addr = saved_flag_addr;
  s_sched_yield_flag_value = saved_flag_value;
  s_interp_bridge_depth--;

  if (yield_arg != 0) {
    s_lle_sched_depth--;
    if (s_lle_unwind_active) {
      clear_unwind();
      s_lle_next_unwind_is_deadline = 0;
      fprintf(stderr,
              "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
              s_lle_unwind_pc24);
    }
  }
  g_interp_apu_driving = saved_driving;
  (void)cpu;
  return result;
}

int interp_bridge_run_ex2(CpuState* cpu, uint32_t pc24, uint16_t exit_s, uint32_t* out_first_pc,
                          uint32_t* out_return_target, int32_t yield_arg, uint16_t flag_addr,
                          uint8_t flag_value, bool interrupt_run) {
  BridgeRun run;
  run.cpu = cpu;
  run.start_pc = pc24 & 0xFFFFFF;
  run.exit_s = exit_s;
  run.out_first_pc = out_first_pc;
  run.out_return_target = out_return_target;
  run.yield_arg = yield_arg;
  run.yield_pc = uint32_t(yield_arg) & 0xFFFFFF;
  run.flag_addr = flag_addr;
  run.flag_value = flag_value;
  run.interrupt_run = interrupt_run;
  run.resume_task = false;
  run.stop_pcs = nullptr;
  run.stop_count = 0;
  return run_wrapper(&run);
}

int interp_bridge_run_task(CpuState* cpu, uint32_t pc24, uint16_t exit_s,
                           const uint32_t* stop_pcs, int count) {
  BridgeRun run;
  run.cpu = cpu;
  run.start_pc = pc24 & 0xFFFFFF;
  run.exit_s = exit_s;
  run.out_first_pc = nullptr;
  run.out_return_target = nullptr;
  run.yield_arg = 0;
  run.yield_pc = 0;
  run.flag_addr = 0;
  run.flag_value = 0;
  run.interrupt_run = false;
  run.resume_task = true;
  run.stop_pcs = stop_pcs;
  run.stop_count = stop_pcs && count > 0 ? count : 0;
  return run_wrapper(&run);
}

int interp_bridge_run(CpuState* cpu, uint32_t pc24) {
  return interp_bridge_run_ex2(cpu, pc24, cpu->sp, nullptr, nullptr, 0, 0, 0, false);
}

int interp_bridge_run_loop(CpuState* cpu, uint32_t pc24, uint32_t yield_pc, uint16_t flag_addr,
                           uint8_t flag_value) {
  return interp_bridge_run_ex2(cpu, pc24, cpu->sp, nullptr, nullptr, int32_t(yield_pc & 0xFFFFFF),
                               flag_addr, flag_value, false);
}

int interp_bridge_run_scheduler(CpuState* cpu, uint32_t pc24, uint32_t yield_pc,
                                uint16_t flag_addr) {
  return interp_bridge_run_ex2(cpu, pc24, cpu->sp, nullptr, nullptr, int32_t(yield_pc & 0xFFFFFF),
                               flag_addr, 0, false);
}

int interp_bridge_run_until_quiescent(CpuState* cpu, uint32_t pc24) {
  return interp_bridge_run_ex2(cpu, pc24, cpu->sp, nullptr, nullptr, -2, 0, 0, false);
}

int interp_bridge_run_interrupt(CpuState* cpu, uint32_t pc24) {
  if (g_snes_trace_hooks.interrupt) g_snes_trace_hooks.interrupt(g_snes ? g_snes->nmi_taken : 0);
  return interp_bridge_run_ex2(cpu, pc24, cpu->sp, nullptr, nullptr, 0, 0, 0, true);
}

int interp_bridge_resume_task(CpuState* cpu, uint32_t pc24, uint16_t exit_s,
                              const uint32_t* stop_pcs, int count) {
  return interp_bridge_run_task(cpu, pc24, exit_s, stop_pcs, count);
}

// ---- After an abandoned frame ----

// The runs in progress, their owner and bounce fields, the unwind and the scheduler's yield point,
// the bus timing of an instruction under way and the deadline, all at their idle values.
static void forget_runs_in_progress() {
  s_interp_bridge_depth = 0;
  s_lle_sched_depth = 0;
  s_interp_owner_is_scheduler = 0;
  s_interp_owner_exit_valid = 0;
  s_interp_owner_exit_s = 0;
  s_interp_bounce_owner_depth = 0;
  s_interp_bounce_vexlin_base = -1;
  clear_unwind();
  s_lle_unwind_pc24 = 0;
  s_lle_next_unwind_is_deadline = 0;
  s_sched_yield_pc = 0;
  s_sched_yield_flag_addr = 0;
  s_sched_yield_flag_value = 0;
  s_interp_bus_timing_active = 0;
  s_interp_bus_cycles = 0;
  s_interp_bus_master = 0;
  s_idle_poll_now = 0;
  s_pre_opcode_redirect_valid = 0;
  g_interp_wlog_pc24 = 0;
  // The driver clears its deadline after each run; the jump skipped that.
  s_lle_master_deadline = 0;
}

void interp_bridge_reset_after_abandon() {
  bridge_beam_flush();
  s_bus_map_trusted = 0;
  if (s_interp_bridge_depth > 0) g_interp_apu_driving = s_apu_driving_outside;
  forget_runs_in_progress();
}

void interp_bridge_reset_for_new_machine() {
  forget_runs_in_progress();
  s_bus_map_trusted = 0;
  s_bus_map.built = false;
  g_interp_apu_driving = 0;
  s_lle_resume_pc24 = 0;
  s_lle_quiescent_yield = 0;
  s_lle_wai_yield = 0;
  s_apu_pending_master = 0;
  s_beam_deferred = false;
  s_beam_target = 0;
  s_beam_due = 0;
  s_stretch_budget = 0;
  interp_bridge_reset_dynamic_cache();
  bridge_nmi_wait_forget_rom();
}

InterpBridgeNesting interp_bridge_nesting() {
  InterpBridgeNesting n;
  n.run_depth = s_interp_bridge_depth;
  n.sched_depth = s_lle_sched_depth;
  n.owner_is_scheduler = s_interp_owner_is_scheduler;
  n.owner_exit_valid = s_interp_owner_exit_valid;
  n.owner_exit_s = s_interp_owner_exit_s;
  n.bounce_owner_depth = s_interp_bounce_owner_depth;
  n.bounce_vexlin_base = s_interp_bounce_vexlin_base;
  n.unwind_active = s_lle_unwind_active;
  n.unwind_pc24 = s_lle_unwind_pc24;
  n.unwind_owner_depth = s_lle_unwind_owner_depth;
  n.unwind_is_deadline = s_lle_unwind_is_deadline;
  n.next_unwind_is_deadline = s_lle_next_unwind_is_deadline;
  n.sched_yield_pc = s_sched_yield_pc;
  n.sched_yield_flag_addr = s_sched_yield_flag_addr;
  n.sched_yield_flag_value = s_sched_yield_flag_value;
  return n;
}
