// engine/interp_bridge.cpp
//
// The bridge's runs: the wrapper that every run goes through, the per-step sequence, the master
// clock accounting, the yields, the bounce into generated bodies and the unwind protocol.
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
//
// The step runs for every guest instruction of the game. Everything a developer switch adds is
// in the traced instantiation of the loop, chosen once per run; the untraced loop pays nothing
// for them.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "engine/interp_bridge_internal.h"
#include "engine/tier2_capture.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/ppu_dma_trace.h"
#include "snes/cart.h"
#include "snes/snes.h"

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

BridgeEnv s_env;
bool s_env_loaded;

// ---- Developer switches ----

static bool env_set(const char* name) { return getenv(name) != nullptr; }

static bool env_nonempty(const char* name) {
  const char* v = getenv(name);
  return v && v[0];
}

// Set to a non-empty value that does not start with '0'.
static bool env_on(const char* name) {
  const char* v = getenv(name);
  return v && v[0] && v[0] != '0';
}

static PcRange env_range(const char* name) {
  PcRange r{0, 0, false};
  const char* v = getenv(name);
  unsigned long lo = 0, hi = 0;
  if (v && sscanf(v, "%lx-%lx", &lo, &hi) == 2) r = {uint32_t(lo), uint32_t(hi), true};
  return r;
}

void bridge_env_load_slow() {
  BridgeEnv e{};
  const char* cap = getenv("OSTRAVEIL_INTERP_STEP_CAP");
  e.step_cap = 2000000;
  if (cap) {
    e.step_cap = atol(cap);
    if (e.step_cap < 1000) e.step_cap = 1000;
  }
  e.apu_flush_thresh = 1024;
  const char* thresh = getenv("OSTRAVEIL_LLE_APU_FLUSH_THRESH");
  if (thresh && thresh[0]) {
    long long t = strtoll(thresh, nullptr, 0);
    e.apu_flush_thresh = t < 0 ? 0 : t;
  }
  e.noapu = env_set("OSTRAVEIL_INTERP_NOAPU");
  e.d9ff = !env_on("OSTRAVEIL_NO_D9FF");
  e.pollgate = !env_on("OSTRAVEIL_NO_POLLGATE");
  e.vblank_ff = !env_on("OSTRAVEIL_NO_VBLANK_FF");
  e.loop_detect = !env_on("OSTRAVEIL_NO_LOOP_DETECT");
  e.vff_log = env_on("OSTRAVEIL_VFF_LOG");
  e.interp_trace = env_nonempty("OSTRAVEIL_INTERP_TRACE");
  const char* pctrace = getenv("OSTRAVEIL_INTERP_PCTRACE");
  e.pctrace = pctrace ? atol(pctrace) : 0;
  if (e.pctrace < 0) e.pctrace = 0;
  e.xce_trace = env_nonempty("OSTRAVEIL_XCE_TRACE");
  e.c2watch = env_nonempty("OSTRAVEIL_C2WATCH");
  e.trap_badpb = env_nonempty("OSTRAVEIL_TRAP_BADPB");
  e.dtrace = env_nonempty("OSTRAVEIL_INTERP_DTRACE");
  e.cyc_watch = env_range("OSTRAVEIL_CYC_WATCH");
  e.ibrwatch = env_range("OSTRAVEIL_IBRWATCH");
  const char* ibr_frame = getenv("OSTRAVEIL_IBRWATCH_FRAME");
  e.ibrwatch_frame = ibr_frame && ibr_frame[0] ? atoi(ibr_frame) : -1;
  e.yield_diag = env_nonempty("OSTRAVEIL_YIELD_DIAG");
  e.yield_stack_diag = env_nonempty("OSTRAVEIL_YIELD_STACK_DIAG");
  e.regwrite_diag = env_nonempty("OSTRAVEIL_REGWRITE_DIAG");
  e.apu_port_diag = env_nonempty("OSTRAVEIL_APU_PORT_DIAG");
  const char* bounce = getenv("OSTRAVEIL_LLE_BOUNCE");
  e.bounce_allowed_env = !(bounce && bounce[0] == '0');
  const char* target = getenv("OSTRAVEIL_LLE_INTERP_TARGET");
  e.interp_target = target && target[0] ? int32_t(strtoul(target, nullptr, 16) & 0xFFFFFF) : -1;
  e.deadline_diag = env_nonempty("OSTRAVEIL_DEADLINE_DIAG");
  e.trap_yield = env_range("OSTRAVEIL_TRAP_YIELD");
  e.wlog_interp_target = 0xBB8CB5;
  const char* wlog_target = getenv("OSTRAVEIL_WLOG_INTERP_TARGET");
  if (wlog_target && wlog_target[0])
    e.wlog_interp_target = uint32_t(strtoul(wlog_target, nullptr, 16) & 0xFFFFFF);
  e.step_traces = e.interp_trace || e.pctrace || e.xce_trace || e.c2watch || e.trap_badpb ||
                  e.dtrace || e.cyc_watch.on || e.ibrwatch.on;
  s_env = e;
  s_env_loaded = true;
}

// ---- Small helpers ----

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
  bridge_copy_back(run->ctx, run->cpu);
  bridge_settle_apu(run->cpu);
  return result;
}

void bridge_defer_apu(BridgeRun* run, uint64_t master) {
  if (run->sa1_timeline) return;
  s_apu_pending_master += master;
  if (s_env.noapu) {
    s_apu_pending_master = 0;
  } else if (s_apu_pending_master >= uint64_t(s_env.apu_flush_thresh)) {
    bridge_apu_flush(run->cpu);
  }
}

// The beam and the coprocessors to the guest's master clock. A cartridge without a chip has
// nothing to synchronise.
void bridge_sync_machine(CpuState* cpu) {
  if (Snes* snes = g_snes) {
    snes_sync_master_clock(snes, cpu->master_clock);
    const Cart* cart = snes->cart;
    if (cart && (cart->superfx || cart->cx4 || cart->dsp1 || cart->sa1 || cart->sdd1))
      cart_sync_coprocessors(snes->cart, cpu->master_clock);
  }
}

void bridge_charge(BridgeRun* run, uint32_t cycles, uint64_t master) {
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

// The coprocessor chips are not part of this program: a cartridge record never carries one, so
// no chip can raise an IRQ towards the main CPU.
bool bridge_cart_irq_pending() { return false; }

QF_BRIDGE_INLINE static bool irq_pending() {
  Snes* snes = g_snes;
  if (!snes) return false;
  if (snes->irq_flag) return true;
  Cart* cart = snes->cart;
  return cart && (cart->superfx || cart->cx4 || cart->sa1) && bridge_cart_irq_pending();
}

QF_BRIDGE_INLINE static uint8_t entry_bits(const Interp816& c) {
  return uint8_t(c.xf | c.mf << 1 | c.e << 2);
}

// ---- Instruction shapes ----

// Edge kind of a discontinuity by the opcode that made it.
static uint8_t edge_kind(uint8_t op) {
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

QF_BRIDGE_INLINE static uint32_t sequential_successor(uint32_t pc24, uint8_t op,
                                                      const Interp816& c) {
  const uint32_t len = interp816_instruction_length(op, c.mf, c.xf);
  return (pc24 & 0xFF0000) | ((pc24 + len) & 0xFFFF);
}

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

// ---- Yields ----

static int wai_yield(BridgeRun* run) {
  s_lle_wai_yield = 1;
  bridge_note_set(kResumeWai, bridge_pc24(run->ctx), run->ctx.sp);
  return bridge_end(run, 1);
}

// After a WAI. In a quiescent run, progress the guest made since the last WAI reaches the audio
// unit at once; the WAI ends the run. A scheduler-type run also yields there; a plain run goes on
// (WAI does not wait inside a plain run).
QF_BRIDGE_COLD static int wai_step(BridgeRun* run) {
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
QF_BRIDGE_COLD static int poll_gate(BridgeRun* run) {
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
QF_BRIDGE_COLD static int yield_flag_check(BridgeRun* run) {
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
  if (s_env.yield_diag && run->step > 16 && s_yield_diag_reports < 64) {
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
QF_BRIDGE_COLD static int nested_handoff(BridgeRun* run) {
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

// Pre-opcode hooks at this PC, in registration order. True when one redirected the run.
QF_BRIDGE_COLD static bool run_pre_opcode_hooks(BridgeRun* run) {
  const uint32_t key = run->pc24 & 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++) {
    if (s_pre_opcode_hooks[i].pc != key) continue;
    bridge_copy_back(run->ctx, run->cpu);
    s_pre_opcode_redirect_valid = 0;
    s_pre_opcode_hooks[i].hook(run->cpu, run->pc24);
    bridge_reload(&run->ctx, run->cpu);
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
static uint8_t state_bucket(const LoopStateSlot& s) {
  constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
  const uint64_t pc24 = s.key0 & 0xFFFFFF;
  const uint64_t a = s.key0 >> 24 & 0xFFFF, x = s.key0 >> 40 & 0xFFFF, db = s.key0 >> 56;
  const uint64_t y = s.key1 & 0xFFFF, sp = s.key1 >> 16 & 0xFFFF, d = s.key1 >> 32 & 0xFFFF;
  const uint64_t f = s.key1 >> 48;
  auto bit = [f](int n) { return f >> n & 1; };
  const uint64_t flag_word = bit(6) << 56 | bit(7) << 48 | bit(5) << 40 | bit(4) << 32 |
                             bit(3) << 24 | bit(2) << 16 | bit(1) << 8 | bit(0);
  uint64_t h = pc24 * K;
  h = (h ^ (a << 32 | x << 16 | y)) * K;
  h = (h ^ (sp << 32 | d << 16 | db << 8 | pc24 >> 16)) * K;
  h = (h ^ flag_word) * K;
  h = (h ^ bit(8)) * K;
  h = (h ^ s.write_epoch) * K;
  h = (h ^ s.idle_live_epoch) * K;
  return uint8_t(h >> 58);
}

// The loop detector remembers the state before each of the last 64 steps. Reaching a state of
// the same bucket again with nothing written and no continuous read in between means no
// progress; the third time, the run yields. The most recent matching state is looked at first,
// so the repeat count found is that of the previous pass through the loop.
//
// A matching state has the current write epoch, and within a run the epoch only grows, so the
// candidates are the states stored since the last write: the search walks back from the newest
// slot and stops at the first with another epoch. Two states equal in everything else share a
// bucket unless their idle-live epochs differ; only then are the buckets computed.
static int loop_detector(BridgeRun* run) {
  const Interp816& c = run->ctx;
  const uint32_t pc24 = run->pc24;
  const int32_t step = int32_t(run->step);
  // Scalars, stored field by field at the end: a slot built on the stack and block-copied would
  // be read back wider than it was written.
  const uint64_t key0 = pc24 | uint64_t(c.a) << 24 | uint64_t(c.x) << 40 | uint64_t(c.db) << 56;
  const uint64_t key1 =
      c.y | uint64_t(c.sp) << 16 | uint64_t(c.dp) << 32 | uint64_t(bridge_flag_bits(c)) << 48;
  const uint64_t we = g_interp_bridge_write_epoch;
  const uint64_t ce = s_interp_continuous_read_epoch;
  const uint64_t ie = s_interp_idle_live_epoch;
  const uint64_t ve = s_interp_volatile_read_epoch;
  uint32_t repeat = 0, idle_repeat = 0;
  int cur_bucket = -1;

  int end_slot = -1;
  bool refused = false;
  // The state before a run's first step never matches.
  for (int back = 1; back <= kLoopSlots && back < step; back++) {
    const int j = (step - back) & (kLoopSlots - 1);
    const LoopStateSlot& s = run->slots[j];
    if (s.step != step - back || s.write_epoch != we) break;
    if (s.key0 != key0 || s.key1 != key1) continue;
    if (s.idle_live_epoch != ie) {
      if (cur_bucket < 0) {
        LoopStateSlot cur{};
        cur.key0 = key0;
        cur.key1 = key1;
        cur.write_epoch = we;
        cur.idle_live_epoch = ie;
        cur_bucket = state_bucket(cur);
      }
      if (state_bucket(s) != cur_bucket) continue;
    }
    if (s_idle_poll_count && !refused && s.idle_live_epoch == ie && s.volatile_epoch == ve) {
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
      bridge_note_set(kResumeQuiescent, pc24, c.sp);
      s_lle_quiescent_yield = 1;
      return bridge_end(run, 1);
    }
    repeat = s.repeat + 1;
  }
  LoopStateSlot& d = run->slots[step & (kLoopSlots - 1)];
  d.key0 = key0;
  d.key1 = key1;
  d.write_epoch = we;
  d.continuous_epoch = ce;
  d.idle_live_epoch = ie;
  d.volatile_epoch = ve;
  d.step = step;
  d.repeat = repeat;
  d.idle_repeat = idle_repeat;
  return -1;
}

// Before every instruction of a quiescent run: a pending IRQ, the deadline, the NMI-wait skip,
// the vblank fast-forward and the loop detector. -1: go on with the step.
QF_BRIDGE_INLINE static int quiescent_checks(BridgeRun* run) {
  const Interp816& c = run->ctx;
  const uint32_t pc24 = run->pc24;
  if (run->step > 0 && !c.i && irq_pending()) {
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
  if (!s_lle_master_deadline && s_env.vblank_ff && !c.i && g_snes && bridge_vblank_ff_pc(pc24))
    bridge_vblank_fast_forward(run);
  return s_env.loop_detect ? loop_detector(run) : -1;
}

// ---- Traces ----

static uint32_t s_low_exec_reports;
static uint32_t s_cop_reports;
static uint32_t s_c2watch_lines;

QF_BRIDGE_COLD static void print_trace_tail(const BridgeRun* run, int count) {
  long have = run->step < kTraceRing ? run->step : kTraceRing;
  if (count > have) count = int(have);
  for (long s = run->step - count; s < run->step; s++) {
    const InterpTraceEntry& t = run->trace[s & (kTraceRing - 1)];
    fprintf(stderr, " $%06X/%02X", t.pc, t.op);
  }
  fputc('\n', stderr);
}

QF_BRIDGE_COLD static void trace_before_fetch(BridgeRun* run) {
  const Interp816& c = run->ctx;
  if (s_env.pctrace && run->step % s_env.pctrace == 0) {
    fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", run->step, run->pc24,
            bridge_peek(run, run->pc24));
  }
  if (s_env.interp_trace && run->step > 0 && (run->prev_pc & 0x8000) && !(run->pc24 & 0x8000) &&
      s_low_exec_reports < 8) {
    s_low_exec_reports++;
    fprintf(stderr,
            "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X "
            "prior:",
            run->prev_pc, run->prev_op, run->pc24, c.mf, c.xf, c.db, c.sp, c.a);
    print_trace_tail(run, 64);
  }
}

QF_BRIDGE_COLD static void trace_after_fetch(BridgeRun* run) {
  const Interp816& c = run->ctx;
  const uint32_t pc24 = run->pc24;
  const uint8_t op = run->opcode;
  if (s_env.interp_trace && op == 0x02 && s_cop_reports < 8) {
    s_cop_reports++;
    fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc24,
            c.mf, c.xf, c.db, c.sp, c.a);
    print_trace_tail(run, 16);
  }
  if (s_env.xce_trace && op == 0xFB) {
    fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", snes_frame_counter, pc24, c.e,
            c.c, c.sp);
  }
  if (s_env.interp_trace) run->trace[run->step & (kTraceRing - 1)] = {pc24, op};
}

QF_BRIDGE_COLD static void trace_traps(BridgeRun* run) {
  const Interp816& c = run->ctx;
  const uint32_t pc24 = run->pc24;
  const uint8_t bank = uint8_t(pc24 >> 16);
  if (s_env.c2watch && pc24 >= 0xC2FC40 && pc24 <= 0xC2FF00 && s_c2watch_lines < 3000) {
    s_c2watch_lines++;
    uint8_t b[4];
    for (int i = 0; i < 4; i++)
      b[i] = bridge_peek(run, (pc24 & 0xFF0000) | ((pc24 + i) & 0xFFFF));
    // Without an S-DD1 chip in this program the chip's registers read as FF.
    fprintf(stderr,
            "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X "
            "r4804=%02X r4805=%02X r4806=%02X r4807=%02X\n",
            snes_frame_counter, pc24, c.mf, c.xf, c.e, c.db, c.sp, c.a, b[0], b[1], b[2], b[3],
            0xFF, 0xFF, 0xFF, 0xFF);
  }
  if (s_env.trap_badpb && ((bank >= 0x40 && bank <= 0x7D) || bank >= 0xC0)) {
    fprintf(stderr,
            "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X — "
            "corrupted control transfer\n",
            bank, pc24, run->opcode, snes_frame_counter, c.sp);
    itrace_dump(run->start_pc, run->head, run->head_count, run->trace, run->step);
    interp_bridge_dump_recent(512, stderr);
    fflush(stderr);
    exit(43);
  }
}

// ---- The step-cap exit ----

static uint32_t s_cap_reports;
static uint32_t s_last_diag_pc = 0xFFFFFFFFu;

int bridge_step_cap_exit(BridgeRun* run, bool report) {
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
  if (s_env.interp_trace) {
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

// ---- The bounce ----

static uint32_t s_nlr_reports;

QF_BRIDGE_INLINE static void clear_unwind() {
  s_lle_unwind_active = 0;
  s_lle_unwind_owner_depth = 0;
  s_lle_unwind_is_deadline = 0;
}

// The interpreter has executed a call. When the callee has a generated body and bouncing is
// allowed, the body runs; afterwards the run continues behind the call, resumes where an unwind
// that it owns points, or ends. -1: go on with the step.
QF_BRIDGE_COLD static int bounce(BridgeRun* run, uint32_t pc24, uint32_t call_len) {
  Interp816& c = run->ctx;
  CpuState* cpu = run->cpu;
  const uint8_t op = run->opcode;
  bridge_copy_back(c, cpu);
  const uint32_t target = bridge_pc24(c);
  bool allowed = true;
  if (run->scheduler)
    allowed = s_scheduler_aot_policy >= 0 ? s_scheduler_aot_policy != 0 : s_env.bounce_allowed_env;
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
  if (s_apu_pending_master >= uint64_t(s_env.apu_flush_thresh)) bridge_apu_flush(cpu);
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
    if (s_env.yield_stack_diag && snes_frame_counter > 5389) {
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

QF_BRIDGE_COLD static void trace_cycles(BridgeRun* run, uint32_t cycles, uint64_t delta) {
  fprintf(stderr,
          "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u "
          "master_delta=%llu\n",
          snes_frame_counter, run->pc24, run->opcode, int(cycles), s_interp_bus_cycles,
          static_cast<unsigned long long>(s_interp_bus_master),
          cycles > s_interp_bus_cycles ? cycles - s_interp_bus_cycles : 0,
          static_cast<unsigned long long>(delta));
}

QF_BRIDGE_COLD static int return_past_frame(BridgeRun* run) {
  if (run->out_return_target) *run->out_return_target = bridge_pc24(run->ctx);
  return bridge_end(run, 1);
}

// One step. Returns -1 to go on to the step-cap test, else the run's result.
template <bool kTraces>
QF_BRIDGE_INLINE static int run_step(BridgeRun* run) {
  Interp816& c = run->ctx;
  CpuState* cpu = run->cpu;
  const long step = run->step;

  // Charging refresh again at an unchanged master clock changes nothing.
  if (cpu->master_clock != run->charged_clock) snes_refresh_charge();
  const uint32_t pc24 = bridge_pc24(c);
  run->pc24 = pc24;

  // The game glue's block hook sees the registers in the CPU state and may change them.
  if constexpr (kDebugOnBlockEnterActive) {
    bridge_copy_back(c, cpu);
    debug_on_block_enter(pc24, cpu->a, cpu->x, cpu->y);
    bridge_reload(&c, cpu);
  }

  if (run->quiescent) {
    const int r = quiescent_checks(run);
    if (r >= 0) return r;
    if (r == kBridgeStepDone) return -1;
  }
  if (s_pre_opcode_hook_count) [[unlikely]] {
    if (run_pre_opcode_hooks(run)) return -1;
  }
  if constexpr (kTraces) trace_before_fetch(run);

  if (run->poll_gate) [[unlikely]] {
    const int r = poll_gate(run);
    if (r >= 0) return r;
  }
  if (run->yield_pc_run && ((pc24 ^ run->yield_pc) & 0x7FFFFF) == 0) [[unlikely]] {
    const int r = yield_flag_check(run);
    if (r >= 0) return r;
  }
  if (run->handoff && ((pc24 ^ uint32_t(s_sched_yield_pc)) & 0x7FFFFF) == 0) [[unlikely]] {
    const int r = nested_handoff(run);
    if (r >= 0) return r;
  }
  if (run->resume_task) [[unlikely]] {
    for (int i = 0; i < run->stop_count; i++) {
      if (((run->stop_pcs[i] ^ pc24) & 0x7FFFFF) != 0) continue;
      bridge_copy_back(c, cpu);
      bridge_settle_apu(cpu);
      if (cpu_dispatch_has_entry(cpu, pc24)) cpu_dispatch_pc_paired(cpu, pc24, 0);
      return 1;
    }
  }

  const uint8_t op = bridge_bus_read(cpu, pc24);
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
  const uint32_t call_len = op == 0x22 ? 4 : (op == 0x20 || op == 0xFC) ? 3 : 0;

  g_interp_wlog_pc24 = pc24;
  s_interp_bus_master = 0;
  s_interp_bus_cycles = 0;
  s_interp_bus_timing_active = 1;
  if (run->wlog_state) [[unlikely]]
    bridge_copy_back(c, cpu);
  cpu->step_start = cpu->master_clock;
  if constexpr (kTraces) {
    if (s_env.pctrace && step < 4)
      fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", step, pc24);
  }
  if (g_interp_bridge_pc_hook) [[unlikely]]
    g_interp_bridge_pc_hook(pc24, c.mf, c.xf);
  if (s_idle_poll_count) [[unlikely]]
    s_idle_poll_now = bridge_is_idle_poll(pc24);
  const uint8_t mx_before = uint8_t(c.mf << 1 | c.xf), e_before = c.e;
  const uint16_t d_before = c.dp, s_before = c.sp;

  int ran = interp816_runOpcode(&c);

  s_idle_poll_now = 0;
  s_interp_bus_timing_active = 0;
  if constexpr (kTraces) {
    if (s_env.pctrace && step < 4) {
      fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", step, ran, c.k,
              c.pc);
    }
    if (s_env.dtrace && c.dp != d_before) {
      fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n",
              snes_frame_counter, pc24, op, d_before, c.dp, s_before, c.sp);
    }
  }
  (void)d_before;
  (void)s_before;
  const uint32_t cycles = ran > 0 ? uint32_t(ran) : 1;
  if (g_tier2_capture_active) [[unlikely]]
    coverage_step(pc24, mx_before, e_before, cycles);

  // Cycles without a bus access are internal cycles of 6 master clocks.
  const uint32_t accesses = s_interp_bus_cycles;
  const uint64_t delta = s_interp_bus_master + (cycles > accesses ? 6ull * (cycles - accesses) : 0);
  g_interp_bridge_steps++;
  cpu->cycles += cycles;
  cpu->master_clock += delta;
  snes_refresh_charge();
  run->charged_clock = cpu->master_clock;
  cpu->step_start = cpu->master_clock;
  bridge_sync_machine(cpu);
  bridge_defer_apu(run, delta);
  run->costs[step & (kLoopSlots - 1)] = {delta, uint8_t(cycles), cpu->open_bus};
  if constexpr (kTraces) {
    if (s_env.cyc_watch.contains(pc24)) trace_cycles(run, cycles, delta);
  }

  if (op == 0xCB) [[unlikely]] {
    const int r = wai_step(run);
    if (r >= 0) return r;
  }
  if (run->interrupt_run && op == 0x40) return bridge_end(run, 1);
  if (step == 0 && run->out_first_pc) *run->out_first_pc = bridge_pc24(c);
  if (op == 0x6C || op == 0x7C || op == 0xDC) [[unlikely]]
    indirect_jump_note(run, pc24);
  if (call_len) [[unlikely]] {
    const int r = bounce(run, pc24, call_len);
    if (r >= 0) return r;
  }
  if ((op == 0x60 || op == 0x6B) && run->plain && !run->interrupt_run && run->exit_s < c.sp) {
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

template <bool kTraces>
static int run_loop(BridgeRun* run) {
  for (;;) {
    const int r = run_step<kTraces>(run);
    if (r >= 0) return r;
    if (run->step + 1 >= run->step_cap) return bridge_step_cap_exit(run, true);
    run->step++;
  }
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

  run->wlog_state = getenv("OSTRAVEIL_WLOG_STATE") != nullptr;
  run->ibrwatch = s_env.ibrwatch.contains(run->start_pc) &&
                  (s_env.ibrwatch_frame < 0 || s_env.ibrwatch_frame == snes_frame_counter);
  if (run->ibrwatch) {
    fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n",
            snes_frame_counter, run->start_pc, run->exit_s, cpu->sp);
  }
  interp_edge_note(0, run->start_pc, kEdgeEntry, 0, cpu->sp);

  for (auto& s : run->slots) s.step = -1;
  for (auto& g : run->gates) g.step = 0;
  run->gate_next = 0;
  run->step_cap = s_env.step_cap;
  run->seen_write_epoch = g_interp_bridge_write_epoch;
  run->seen_dynamic_epoch = s_interp_dynamic_progress_epoch;
  run->charged_clock = ~0ull;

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
  run->poll_gate = s_env.pollgate &&
                   (run->yield_pc_run || (run->plain && run->depth >= 2 && outer_yield_pc));
  run->handoff = run->plain && outer_yield_pc && run->depth > 1;
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  run->sa1_timeline = cart && cart->type == kCartSa1 && cart->sa1 &&
                      !rtl_apu_extended_frame_timing() && rtl_apu_frame_timeline_active();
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

  run_start(run);
  const int result = s_env.step_traces ? run_loop<true>(run) : run_loop<false>(run);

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
  ppudma_note_interrupt(g_snes ? g_snes->nmi_taken : 0);
  return interp_bridge_run_ex2(cpu, pc24, cpu->sp, nullptr, nullptr, 0, 0, 0, true);
}

int interp_bridge_resume_task(CpuState* cpu, uint32_t pc24, uint16_t exit_s,
                              const uint32_t* stop_pcs, int count) {
  return interp_bridge_run_task(cpu, pc24, exit_s, stop_pcs, count);
}

// ---- After an abandoned frame ----

void interp_bridge_reset_after_abandon() {
  if (s_interp_bridge_depth > 0) g_interp_apu_driving = s_apu_driving_outside;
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
