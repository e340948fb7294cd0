// engine/interp_bridge_bounce.cpp
//
// The bounce: when interpreted code calls a routine that has a generated body, the body runs
// instead of the interpreter, with the APU handed to the generated side for its duration. What
// the body returns decides how the run goes on: behind the call, where an unwind that this run
// owns points, or not at all (the run ends and the unwind passes on down).
#include <cstdio>

#include "engine/common_cpu_infra.h"
#include "engine/interp_bridge_internal.h"
#include "engine/tier2_capture.h"
#include "snes/snes.h"

// ---- The bounce ----

static uint32_t s_nlr_reports;
// The interpreter has executed a call. When the callee has a generated body and bouncing is
// allowed, the body runs; afterwards the run continues behind the call, resumes where an unwind
// that it owns points, or ends. -1: go on with the step.
QF_BRIDGE_COLD int bounce(BridgeRun* run, uint32_t pc24, uint32_t call_len) {
  Interp816& c = run->ctx;
  CpuState* cpu = run->cpu;
  const uint8_t op = run->opcode;
  bridge_copy_back(c, cpu);
  const uint32_t target = bridge_pc24(c);
  bool allowed = true;
  if (run->scheduler)
    allowed = s_scheduler_aot_policy >= 0 ? s_scheduler_aot_policy != 0 : g_bridge_env.bounce_allowed_env;
  if (allowed && bridge_bounce_target_excluded(target)) allowed = false;
  const bool has_body = cpu_dispatch_has_entry(cpu, target) != 0;
  if (!has_body || !allowed) {
    if (!has_body && g_tier2_capture_active)
      tier2_record(pc24, target, entry_bits(c), kTier2CallGap, 2);
    if (run->ibrwatch) {
      fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", op,
              pc24, target, c.sp);
    }
    return -1;
  }

  const uint8_t kind = op == 0x22 ? 3 : 2;
  if (s_apu_pending_master >= uint64_t(g_bridge_env.apu_flush_thresh)) bridge_apu_flush(cpu);
  g_interp_bridge_bounces++;
  const int32_t saved_driving = g_interp_apu_driving;
  g_interp_apu_driving = 0;
  const int saved_base = s_interp_bounce_vexlin_base;
  const int saved_owner = s_interp_bounce_owner_depth;
  s_interp_bounce_vexlin_base = g_vexlin_stack_top;
  s_interp_bounce_owner_depth = run->depth;
  if (g_interp_bridge_bounce_hook) g_interp_bridge_bounce_hook(target, c.mf, c.xf);
  s_lle_next_unwind_is_deadline = 0;
  interp_edge_note(pc24, target, kEdgeAotCall, op, c.sp);
  g_interp_wlog_pc24 = 0;
  const uint16_t sp_pre = c.sp;

  const int32_t result = cpu_dispatch_pc_paired(cpu, target, kind);

  s_interp_bounce_vexlin_base = saved_base;
  s_interp_bounce_owner_depth = saved_owner;
  g_interp_apu_driving = saved_driving;
  bridge_reload(&c, cpu);
  if (run->ibrwatch) {
    fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n",
            op, pc24, target, sp_pre, result, c.sp);
  }
  const uint32_t after = (pc24 + call_len + cpu_dispatch_inline_arg_bytes(target)) & 0xFFFFFF;

  if (result == 0) {
    bridge_set_pc24(&c, after);
    if (run->resume_task) run->step = 0;
    return -1;
  }
  if (s_lle_unwind_active) {
    if (s_lle_unwind_is_deadline) {
      if (run->scheduler) {
        const uint32_t resume = s_lle_unwind_pc24;
        clear_unwind();
        s_lle_next_unwind_is_deadline = 0;
        bridge_note_set(kResumeDeadlineUnwind, resume, c.sp);
      }
      return bridge_end(run, 1);
    }
    if (run->depth != s_lle_unwind_owner_depth) return bridge_end(run, 1);
    const uint32_t resume = s_lle_unwind_pc24;
    clear_unwind();
    resume_ring_note(kResumeYieldUnwind, kResumeUnwindConsume, pc24, resume, cpu->sp);
    bridge_reload(&c, cpu);
    bridge_set_pc24(&c, resume);
    interp_edge_note(pc24, resume, kEdgeExternal, op, c.sp);
    if (run->ibrwatch) {
      fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n",
              resume, c.sp, uint32_t(s_sched_yield_pc) & 0xFFFFFF, s_lle_sched_depth, run->depth);
    }
    if (g_bridge_env.yield_stack_diag && snes_frame_counter > 5389) {
      fprintf(stderr,
              "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
              snes_frame_counter, target, sp_pre, c.sp, resume);
    }
    if (run->resume_task) run->step = 0;
    return -1;
  }
  const bool overshoot = s_interp_owner_exit_valid && !s_interp_owner_is_scheduler &&
                         int16_t(uint16_t(c.sp - s_interp_owner_exit_s)) > 0;
  if (result == 1 && !overshoot) {
    bridge_set_pc24(&c, after);
    if (run->resume_task) run->step = 0;
    return -1;
  }
  if (run->scheduler) {
    if (s_nlr_reports < 8) {
      s_nlr_reports++;
      fprintf(stderr,
              "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d "
              "site=$%06X sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
              result, target, snes_frame_counter, pc24, sp_pre, c.sp, run->exit_s);
    }
    return bridge_end(run, 0);
  }
  return bridge_end(run, run->depth > 1 ? result + 2 : 1);
}
