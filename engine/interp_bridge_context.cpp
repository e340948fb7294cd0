// engine/interp_bridge_context.cpp
//
// What every part of a run does with its interpreter context: copying the registers into the
// guest CPU state and back, reading guest code ahead without counting it as a volatile read,
// noting changes of the resume PC in the resume ring, and ending the run.
//
// The context keeps the registers while a run steps; the CPU state is what everybody else (the
// block hook, pre-opcode hooks, generated bodies, the frame drivers) reads and writes, so each of
// those places copies back before and reloads after.
#include "engine/interp_bridge_internal.h"

void bridge_copy_back(const Interp816& c, CpuState* cpu) {
  cpu->a = c.a;
  cpu->x = c.x;
  cpu->y = c.y;
  cpu->sp = c.sp;
  cpu->dp = c.dp;
  cpu->db = c.db;
  cpu->pb = c.k;
  cpu->mf = c.mf;
  cpu->xf = c.xf;
  cpu->e = c.e;
  cpu->n = c.n;
  cpu->v = c.v;
  cpu->z = c.z;
  cpu->c = c.c;
  cpu->i = c.i;
  cpu->d = c.d;
  cpu->p = uint8_t(c.n << 7 | c.v << 6 | c.mf << 5 | c.xf << 4 | c.d << 3 | c.i << 2 |
                   c.z << 1 | c.c);
}

void bridge_reload(Interp816* c, const CpuState* cpu) {
  c->a = cpu->a;
  c->x = cpu->x;
  c->y = cpu->y;
  c->sp = cpu->sp;
  c->dp = cpu->dp;
  c->db = cpu->db;
  c->k = cpu->pb;
  c->mf = cpu->mf;
  c->xf = cpu->xf;
  c->e = cpu->e;
  c->n = cpu->n;
  c->v = cpu->v;
  c->z = cpu->z;
  c->c = cpu->c;
  c->i = cpu->i;
  c->d = cpu->d;
}

uint8_t bridge_peek(BridgeRun* run, uint32_t addr24) {
  uint64_t volatile_epoch = s_interp_volatile_read_epoch;
  uint8_t v = bridge_bus_read(run->cpu, addr24 & 0xFFFFFF);
  s_interp_volatile_read_epoch = volatile_epoch;
  return v;
}

void bridge_note_set(uint8_t site, uint32_t pc24, uint16_t s) {
  resume_ring_note(site, kResumeSet, s_lle_resume_pc24, pc24, s);
  s_lle_resume_pc24 = pc24 & 0xFFFFFF;
}

void bridge_note_unwind_arm(uint8_t site, uint32_t pc24, uint16_t s) {
  resume_ring_note(site, kResumeUnwindArm, s_lle_unwind_active ? s_lle_unwind_pc24 : 0, pc24, s);
}

int bridge_end(BridgeRun* run, int result) {
  bridge_beam_flush();
  bridge_copy_back(run->ctx, run->cpu);
  bridge_settle_apu(run->cpu);
  return result;
}
