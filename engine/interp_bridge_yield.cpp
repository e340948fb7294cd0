// engine/interp_bridge_yield.cpp
//
// Where a run stops on its own: after a WAI or an STP, at a poll that cannot change (the poll
// gate and the joypad wait), at the yield point of a yield-PC run, at the hand-off of a nested
// plain run to the scheduler below it, at the deadline of an interrupt handler, and at the step
// cap.
//
// A scheduler-type run that stops records its resume PC; a plain run inside generated frames
// instead arms an unwind so that the frames between it and its owner unwind first. Every one of
// these is on the rare side of a test in the step.
#include <cstdio>

#include "engine/common_cpu_infra.h"
#include "engine/interp_bridge_internal.h"

// ---- Yields ----

static int wai_yield(BridgeRun* run) {
  s_lle_wai_yield = kInterpBridgeTookWai;
  bridge_note_set(kResumeWai, bridge_pc24(run->ctx), run->ctx.sp);
  return bridge_end(run, 1);
}

// After a WAI. In a quiescent run, progress the guest made since the last WAI reaches the audio
// unit at once; the WAI ends the run. A scheduler-type run also yields there; a plain run goes on
// (WAI does not wait inside a plain run).
QF_BRIDGE_COLD int wai_step(BridgeRun* run) {
  Interp816& c = run->ctx;
  if (run->quiescent) {
    if (g_interp_bridge_write_epoch != run->seen_write_epoch ||
        s_interp_dynamic_progress_epoch != run->seen_dynamic_epoch) {
      bridge_settle_apu(run->cpu);
      run->seen_write_epoch = g_interp_bridge_write_epoch;
      run->seen_dynamic_epoch = s_interp_dynamic_progress_epoch;
    }
    if (!c.waiting) return -1;
    c.waiting = 0;
    return wai_yield(run);
  }
  if (!c.waiting) return -1;
  c.waiting = 0;
  return run->scheduler ? wai_yield(run) : -1;
}

// After an STP. The processor stays stopped until a reset, which its owner keeps: a main-program
// run ends with the resume PC after the STP, an interrupt run ends where it is. A plain run inside
// generated frames goes on.
QF_BRIDGE_COLD int stp_step(BridgeRun* run) {
  if (!run->scheduler && !run->interrupt_run) return -1;
  s_lle_wai_yield = kInterpBridgeTookStp;
  if (run->scheduler) bridge_note_set(kResumeStp, bridge_pc24(run->ctx), run->ctx.sp);
  return bridge_end(run, 1);
}

// A point where the scheduler should take over: a scheduler-type run records it as the resume
// PC; a plain run arms an unwind so the generated frames between it and its owner unwind.
static void cooperative_yield(BridgeRun* run, uint32_t pc24, uint8_t site) {
  const uint16_t s = run->ctx.sp;
  if (run->scheduler) {
    bridge_note_set(site, pc24, s);
    return;
  }
  bridge_note_unwind_arm(site, pc24, s);
  s_lle_unwind_pc24 = pc24 & 0xFFFFFF;
  s_lle_unwind_active = 1;
  s_lle_unwind_owner_depth = run->depth - 1;
  s_lle_unwind_is_deadline = 0;
}

// A short backward jump to a state seen recently with nothing written and nothing volatile read
// since is a loop that polls something that cannot change; so is the classic joypad wait.
QF_BRIDGE_COLD int poll_gate(BridgeRun* run) {
  const Interp816& c = run->ctx;
  const uint32_t pc24 = run->pc24;
  const uint8_t op = bridge_peek(run, pc24);
  const uint32_t prev = run->prev_pc;
  if (run->step > 0 && (prev >> 16) == (pc24 >> 16) && prev > pc24 && prev - pc24 <= 64) {
    PollGateRecord cur{pc24, c.a, c.x, c.y, c.sp, c.dp, c.db, bridge_flag_bits(c),
                       g_interp_bridge_write_epoch, s_interp_volatile_read_epoch,
                       int32_t(run->step)};
    PollGateRecord* rec = nullptr;
    for (auto& g : run->gates) {
      if (g.step != 0 && g.pc == pc24) {
        rec = &g;
        break;
      }
    }
    if (!rec) {
      run->gates[run->gate_next++ % kPollGates] = cur;
    } else if (run->step - rec->step <= 256 && rec->a == cur.a && rec->x == cur.x &&
               rec->y == cur.y && rec->s == cur.s && rec->d == cur.d && rec->db == cur.db &&
               rec->flags == cur.flags && rec->write_epoch == cur.write_epoch &&
               rec->volatile_epoch == cur.volatile_epoch) {
      cooperative_yield(run, pc24, kResumeStablePoll);
      return bridge_end(run, 1);
    } else {
      *rec = cur;
    }
  }
  if (op == 0xF0 && c.z) {
    static const uint8_t kJoypadWait[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
    const uint32_t bank = pc24 & 0xFF0000;
    bool match = true;
    for (int i = 0; i < 8 && match; i++)
      match = bridge_peek(run, bank | ((pc24 - 8 + i) & 0xFFFF)) == kJoypadWait[i];
    if (match) {
      int8_t offset = int8_t(bridge_peek(run, bank | ((pc24 + 1) & 0xFFFF)));
      if (offset < 0) {
        cooperative_yield(run, bank | ((pc24 + 2 + offset) & 0xFFFF), kResumeJoypadWait);
        return bridge_end(run, 1);
      }
    }
  }
  return -1;
}

static uint32_t s_yield_diag_reports;

// The yield point of a yield-PC run: stop there once the flag has the wanted value. A run that
// sits in the poll of the flag itself also ends (after a few steps) so the scheduler can run
// whatever sets the flag. The guest's registers are left alone: the flag is only read.
QF_BRIDGE_COLD int yield_flag_check(BridgeRun* run) {
  const Interp816& c = run->ctx;
  const uint32_t pc24 = run->pc24;
  const uint8_t flag = bridge_bus_read(run->cpu, run->flag_addr);
  uint8_t b[5];
  const uint32_t bank = pc24 & 0xFF0000;
  for (int i = 0; i < 5; i++) b[i] = bridge_bus_read(run->cpu, bank | ((pc24 + i) & 0xFFFF));
  if (flag == run->flag_value) {
    bridge_note_set(kResumeYieldFlag, pc24, c.sp);
    return bridge_end(run, 1);
  }
  const bool poll = b[0] == 0xAD && b[1] == uint8_t(run->flag_addr) &&
                    b[2] == uint8_t(run->flag_addr >> 8) && b[3] == 0xD0 && b[4] == 0xFB;
  if (poll && run->step > 16) return bridge_end(run, 1);
  if (g_bridge_env.yield_diag && run->step > 16 && s_yield_diag_reports < 64) {
    s_yield_diag_reports++;
    fprintf(stderr,
            "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X "
            "z=%u\n",
            pc24, flag, run->flag_value, c.mf, c.xf, c.db, c.sp, c.a, c.z);
  }
  return -1;
}

// A plain run nested inside a scheduler-type run reached the scheduler's yield point with its
// flag set: unwind to the run below, which resumes there.
QF_BRIDGE_COLD int nested_handoff(BridgeRun* run) {
  const uint32_t pc24 = run->pc24;
  if (bridge_bus_read(run->cpu, s_sched_yield_flag_addr) != s_sched_yield_flag_value) return -1;
  bridge_note_unwind_arm(kResumeNestedHandoff, pc24, run->ctx.sp);
  s_lle_unwind_active = 1;
  s_lle_unwind_pc24 = pc24;
  s_lle_unwind_owner_depth = run->depth - 1;
  s_lle_unwind_is_deadline = 0;
  if (run->ibrwatch) {
    fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n",
            pc24, run->ctx.sp, s_sched_yield_flag_value, s_lle_unwind_owner_depth);
  }
  return bridge_end(run, 1);
}

// An interrupt handler that reached the frame's deadline before its RTI: it stops there as a
// quiescent run does, with its PC as the resume PC, so the frame ends on time and the frame driver
// continues the handler in the next frame. Nothing the handler does is skipped, and a handler
// that never returns costs what the guest time it takes costs, not a run to the step cap.
QF_BRIDGE_COLD int interrupt_deadline_stop(BridgeRun* run) {
  bridge_note_set(kResumeDeadline, run->pc24, run->ctx.sp);
  return bridge_end(run, 1);
}

// ---- The step-cap exit ----

static uint32_t s_cap_reports;
static uint32_t s_last_diag_pc = 0xFFFFFFFFu;

int bridge_step_cap_exit(BridgeRun* run, bool report) {
  bridge_beam_flush();
  const Interp816& c = run->ctx;
  const uint32_t pc = bridge_pc24(c);
  const uint8_t op = bridge_peek(run, pc);
  if (report && s_cap_reports < 32) {
    s_cap_reports++;
    uint8_t flag = run->yield_pc_run ? bridge_peek(run, run->flag_addr) : 0;
    fprintf(stderr,
            "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X "
            "flag=$%02X\n",
            run->start_pc, pc, op, c.mf, c.xf, c.db, c.sp, c.a, flag);
    fprintf(stderr, "[interp_cap] head:");
    for (int i = 0; i < run->head_count; i++)
      fprintf(stderr, " $%06X/%02X", run->head[i].pc, run->head[i].op);
    fputc('\n', stderr);
    fprintf(stderr, "[interp_cap] edges:");
    uint64_t total = g_interp_edges_n;
    for (uint64_t i = total > 8 ? total - 8 : 0; i < total; i++) {
      const InterpEdgeEntry& e = g_interp_edges[i % kEdgeRingSize];
      fprintf(stderr, " $%06X>$%06X(%s x%u)", e.from, e.to, interp_bridge_edge_kind_name(e.kind),
              e.count);
    }
    fputc('\n', stderr);
  }
  if (g_bridge_env.interp_trace) {
    itrace_dump(run->start_pc, run->head, run->head_count, run->trace, run->step);
    interp_bridge_dump_recent_edges(64, stderr);
    interp_bridge_dump_resume_ring(32, stderr);
  }
  if (!run->interrupt_run) bridge_note_set(kResumeStepCap, pc, c.sp);
  bridge_copy_back(c, run->cpu);
  bridge_settle_apu(run->cpu);
  if (pc != s_last_diag_pc) {
    s_last_diag_pc = pc;
    fprintf(stderr,
            "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n",
            pc, op, c.mf, c.xf, c.db, c.a, c.x, c.y, c.sp);
    if (op == 0xCD) {
      const uint32_t bank = pc & 0xFF0000;
      uint16_t operand = uint16_t(bridge_peek(run, bank | ((pc + 1) & 0xFFFF)) |
                                  bridge_peek(run, bank | ((pc + 2) & 0xFFFF)) << 8);
      fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand,
              cpu_read8(run->cpu, c.db, operand));
    }
  }
  return 0;
}
