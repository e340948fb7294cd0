// engine/interp816.cpp
//
// The 65C816 interpreter. One call of interp816_runOpcode is one step: a pending NMI or IRQ is
// entered, a waiting or stopped CPU idles for a cycle, or one instruction is fetched and run.
// Memory is reached only through the context's callbacks; the word callbacks are offered every
// address pair first so an owner can serve a word in one call. The instruction set itself is in
// interp816_core.h, a template over the bus, so that an owner whose bus is fixed (the
// interpreter bridge) can run the same step with its bus inline; this file instantiates it over
// the callbacks.
//
// Deliberate choices that owners rely on (they differ from the chip in emulation mode):
// - Interrupt entry always pushes the native four-byte frame (K, PC, P) and RTI always pulls
//   four bytes, so one handler shape serves both modes.
// - Direct-page and stack-relative sums are plain 16-bit additions in bank 0, also in emulation
//   mode (no wrap inside the direct page).
// - TCS and TXS copy all 16 bits into S, also in emulation mode.
// - A taken branch never costs a page-crossing cycle.
// - PEA $C2AE clears Y before pushing (the game's code depends on it).
// Everything else follows the published instruction set, decimal mode included.
//
// The step allocates nothing and takes no locks; the developer profilers are reached through one
// flag test that stays false unless their switches are set.
#include "engine/interp816.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/interp816_core.h"
#include "engine/vexlin_hw.h"
#include "platform/env_switch.h"
#include "snes/saveload.h"

#define QF_NOINLINE __attribute__((noinline))
#define QF_COLD __attribute__((noinline, cold))

static_assert(offsetof(Interp816, brk_hook_enabled) - offsetof(Interp816, a) + 1 ==
                  kInterp816SavedBytes,
              "the saved image runs from A through the BRK-hook flag without padding");
static_assert(offsetof(Interp816, stopped) == offsetof(Interp816, irq_wanted) + 3,
              "the four request bytes are tested as one word");

const uint32_t cyclesPerOpcode[256] = {
    // 0 1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // A
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // B
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // C
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // D
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // E
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // F
};

uint32_t g_interp816_cur_pc;

namespace {

constexpr uint32_t kBrkReportLimit = 8;

}  // namespace

using interp816_core::kVectorReset;
using Interp816Callbacks = Interp816On<Interp816CallbackBus>;

static uint32_t s_brk_reports;

// Counters of the interpreted work.
Interp816PageCounts g_interp816_pages[kInterp816PageCount];

// Phase profiler: sampled program counters, hashed into 4,096 buckets.
static uint32_t s_pc_buckets[4096];
static uint32_t s_pc24[4096];
static uint32_t s_pc_bucket_total;
static uint32_t s_pc_sample_skip;

// Opcode histogram: one fetched instruction in 64 is timed. The totals are 64-bit: a long
// profiling session easily sums past 2^32 ns (about 4.3 s) on a common opcode.
static uint32_t s_oh_count[256];
static uint64_t s_oh_tot[256];
static uint32_t s_oh_sample;
static uint64_t (*s_oh_clock)() = ostraveil_host_now_ns;

// Switches: -1 until read from the environment, then 0 or 1. s_profiling stays nonzero while
// the opcode histogram is on or either switch is not yet read; the phase profiler alone does not
// need the profiled step: the plain step counts down to its next sample, one decrement a step.
static int s_phase_ms = -1;
static int s_oh_on = -1;
uint8_t g_interp816_profiling = 1;
constexpr uint32_t kPhaseSampleEvery = 8;
constexpr uint32_t kPhaseSampleNever = 0xFFFFFFFFu;
// Steps until the next phase sample: the sample falls on every eighth step while the phase
// profiler is on (s_pc_sample_skip counts the same steps for the profiled step).
uint32_t g_interp816_sample_countdown = kPhaseSampleNever;

QF_COLD void interp816_note_brk(const Interp816* c) {
  if (s_brk_reports >= kBrkReportLimit) return;
  s_brk_reports++;
  fprintf(stderr,
          "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest "
          "that reaches BRK is off the rails\n",
          c->k, uint16_t(c->pc - 1), c->mf, c->xf, c->e, c->sp);
}

QF_COLD void interp816_phase_sample(const Interp816* c) {
  if (s_phase_ms <= 0) {
    g_interp816_sample_countdown = kPhaseSampleNever;
    return;
  }
  g_interp816_sample_countdown = kPhaseSampleEvery;
  s_pc_sample_skip = 0;
  uint32_t a = uint32_t(c->k) << 16 | c->pc;
  uint32_t bucket = (a * 0x9E3779B1u) >> 20;
  s_pc_buckets[bucket]++;
  s_pc24[bucket] = a;
  s_pc_bucket_total++;
}

// ---------------------------------------------------------------------------------------------
// The step.

// The phase profiler's sampling moves between the two steps with the flag: the profiled step
// counts with s_pc_sample_skip, the plain step with the countdown, and the count carries over.
static void update_profiling_flag() {
  g_interp816_profiling = s_phase_ms < 0 || s_oh_on != 0;
  if (g_interp816_profiling || s_phase_ms <= 0)
    g_interp816_sample_countdown = kPhaseSampleNever;
  else
    g_interp816_sample_countdown = kPhaseSampleEvery - s_pc_sample_skip;
}

QF_NOINLINE static void run_opcode_outlined(Interp816* c, uint8_t opcode) {
  interp816_core::interp816_doOpcode(Interp816Callbacks{c}, opcode);
}

// The step with the profilers in it; taken until both switches are known to be off.
QF_NOINLINE static int profiled_step(Interp816* c) {
  if (s_phase_ms < 0) {
    s_phase_ms = env_present("OSTRAVEIL_PHASE_MS");
    if (!s_phase_ms && s_oh_on == 0) {
      update_profiling_flag();
      return interp816_runOpcode(c);  // both off: the plain step from now on
    }
  }
  c->cycles = 0;
  if (s_phase_ms && ++s_pc_sample_skip >= 8) {
    s_pc_sample_skip = 0;
    uint32_t a = uint32_t(c->k) << 16 | c->pc;
    uint32_t bucket = (a * 0x9E3779B1u) >> 20;
    s_pc_buckets[bucket]++;
    s_pc24[bucket] = a;
    s_pc_bucket_total++;
  }
  if (int cycles = interp816_core::step_requests(Interp816Callbacks{c})) return cycles;

  uint32_t addr = uint32_t(c->k) << 16 | c->pc;
  uint8_t opcode = c->read8(c->mem, addr);
  c->pc++;
  g_interp816_cur_pc = addr;
  c->cycles = uint8_t(cyclesPerOpcode[opcode]);
  if (s_oh_on < 0) {
    s_oh_on = env_on("OSTRAVEIL_INTERP_OPCODE_HIST");
    update_profiling_flag();
  }
  if (s_oh_on && s_oh_sample++ % 64 == 0) {
    uint64_t t0 = s_oh_clock();
    run_opcode_outlined(c, opcode);
    uint64_t t1 = s_oh_clock();
    uint64_t elapsed = t1 > t0 ? t1 - t0 : 0;
    s_oh_count[opcode]++;
    s_oh_tot[opcode] += std::min<uint64_t>(elapsed, 0xFFFFFFFFu);
  } else {
    run_opcode_outlined(c, opcode);
  }
  interp816_core::count_step(addr, c->cycles);
  return c->cycles;
}

int interp816_runOpcode(Interp816* c) {
  if (g_interp816_profiling) [[unlikely]] return profiled_step(c);
  return interp816_core::plain_step(Interp816Callbacks{c});
}

// ---------------------------------------------------------------------------------------------
// Context lifecycle and flags.

Interp816* interp816_init(void* mem, Interp816Read8 read8, Interp816Write8 write8) {
  auto* c = static_cast<Interp816*>(calloc(1, sizeof(Interp816)));
  if (!c) return nullptr;
  c->mem = mem;
  c->read8 = read8;
  c->write8 = write8;
  c->brk_hook_enabled = 1;
  return c;
}

void interp816_free(Interp816* c) { free(c); }

void interp816_reset(Interp816* c) {
  c->a = c->x = c->y = 0;
  c->sp = 0x0100;
  c->dp = 0;
  c->k = c->db = 0;
  c->c = c->z = c->v = c->n = c->d = 0;
  c->i = c->xf = c->mf = c->e = 1;
  c->irq_wanted = c->nmi_wanted = c->waiting = c->stopped = 0;
  c->cycles = 0;
  uint16_t lo = c->read8(c->mem, kVectorReset);
  c->pc = uint16_t(lo | c->read8(c->mem, kVectorReset + 1) << 8);
}

void interp816_set_brk_hook_enabled(Interp816* c, uint8_t enabled) {
  if (c) c->brk_hook_enabled = enabled;
}

void interp816_saveload(Interp816* c, SaveLoadInfo* sli) {
  saveload_transfer(sli, &c->a, kInterp816SavedBytes);
}

uint8_t interp816_getFlags(const Interp816* c) { return interp816_core::compose_p(c); }
void interp816_setFlags(Interp816* c, uint8_t p) { interp816_core::set_p(c, p); }
uint32_t interp816_brk_report_count() { return s_brk_reports; }

// ---------------------------------------------------------------------------------------------
// Counters and profiles.

// Every counted step is counted in its page (an opcode address has 24 bits), so the sums are the
// totals. Asked for by diagnostics and tests only, never per step.
uint64_t interp816_insns_total() {
  uint64_t sum = 0;
  for (const Interp816PageCounts& page : g_interp816_pages) sum += page.insns;
  return sum;
}
uint64_t interp816_cycles_total() {
  uint64_t sum = 0;
  for (const Interp816PageCounts& page : g_interp816_pages) sum += page.cycles;
  return sum;
}
uint64_t interp816_page_insns(uint32_t index) {
  return index < kInterp816PageCount ? g_interp816_pages[index].insns : 0;
}
uint64_t interp816_page_cycles(uint32_t index) {
  return index < kInterp816PageCount ? g_interp816_pages[index].cycles : 0;
}
uint32_t interp816_page_count() { return kInterp816PageCount; }

void interp816_perf_dump() {
  static uint16_t order[4096];
  for (int b = 0; b < 4096; b++) order[b] = uint16_t(b);
  std::stable_sort(order, order + 4096,
                   [](uint16_t l, uint16_t r) { return s_pc_buckets[l] > s_pc_buckets[r]; });
  fprintf(stderr, "[phase] top interp PCs (sampled %u):\n", s_pc_bucket_total);
  for (int rank = 0; rank < 16; rank++) {
    uint16_t b = order[rank];
    if (s_pc_buckets[b] == 0) break;
    double share = s_pc_bucket_total ? 100.0 * s_pc_buckets[b] / s_pc_bucket_total : 0.0;
    fprintf(stderr, "  $%06X  %u (%.1f%%)\n", s_pc24[b], s_pc_buckets[b], share);
  }
  memset(s_pc_buckets, 0, sizeof s_pc_buckets);
  memset(s_pc24, 0, sizeof s_pc24);
  s_pc_bucket_total = 0;
}

void interp816_opcode_hist_dump() {
  uint64_t samples = 0, total_ns = 0;
  for (int op = 0; op < 256; op++) {
    samples += s_oh_count[op];
    total_ns += s_oh_tot[op];
  }
  fprintf(stderr, "[opcode_hist] samples=%d totalhost_ns=%llu\n", int(samples),
          static_cast<unsigned long long>(total_ns));
  uint8_t order[256];
  for (int op = 0; op < 256; op++) order[op] = uint8_t(op);
  std::stable_sort(order, order + 256,
                   [](uint8_t l, uint8_t r) { return s_oh_tot[l] > s_oh_tot[r]; });
  for (int rank = 0; rank < 24; rank++) {
    uint8_t op = order[rank];
    if (s_oh_count[op] == 0) break;
    double share = total_ns ? 100.0 * double(s_oh_tot[op]) / double(total_ns) : 0.0;
    fprintf(stderr, "  op=%02X cnt=%u tot_ns=%llu avg=%llu (%.1f%%)\n", op, s_oh_count[op],
            static_cast<unsigned long long>(s_oh_tot[op]),
            static_cast<unsigned long long>(s_oh_tot[op] / s_oh_count[op]), share);
  }
  memset(s_oh_count, 0, sizeof s_oh_count);
  memset(s_oh_tot, 0, sizeof s_oh_tot);
}

void interp816_profile_switches_reset() {
  s_phase_ms = -1;
  s_oh_on = -1;
  s_pc_sample_skip = 0;
  s_oh_sample = 0;
  update_profiling_flag();
}

void interp816_set_opcode_hist_clock(uint64_t (*now_ns)()) {
  s_oh_clock = now_ns ? now_ns : ostraveil_host_now_ns;
}

// Published instruction lengths with 8-bit immediates.
const uint8_t kInterp816InstructionLength[256] = {
    // 0 1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 0
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 1
    3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 2
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 3
    1, 2, 2, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 4
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,  // 5
    1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 6
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 7
    2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 8
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 9
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // A
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // B
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // C
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // D
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // E
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // F
};

