// engine/interp_bridge_rings.cpp
//
// The bridge's histories for post-mortem work, its block of the rollback residue, and the
// execution share of the post-mortem report.
//
// Three rings: every change of the scheduler's resume PC with the reason; the recent control
// transfers the interpreter observed, with a loop's repeated back edge folded into one row; and
// the last 8,192 interpreted instructions. A write is one store and one counter increment; the
// edge ring's writer is inline in the bridge's internal header, because the run loop notes every
// taken branch.
// Readers address rows by their position in the whole sequence, so a row that has been
// overwritten since is recognised by its distance to the total.
#include <cstring>
#include <iterator>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp816.h"
#include "engine/interp_bridge_internal.h"

// Each total counts the rows added so far, not the rows kept, and the row at sequence position i
// lives in slot i % capacity. g_interp_edge_last is also a sequence position, not a slot: at
// startup it equals the total (both 0), which the edge writer's last < total test rejects, so an
// unwritten row is not matched.
ResumeRingEntry g_resume_ring[kResumeRingSize];
uint64_t g_resume_ring_n;
InterpEdgeEntry g_interp_edges[kEdgeRingSize];
uint64_t g_interp_edges_n;
uint64_t g_interp_edge_last;
InterpRecentStep g_itrace_recent[kRecentStepRingSize];
uint64_t g_itrace_recent_n;

// Resolves a null file for the dumps that take one, so callers can pass null straight through to
// get stderr.
static FILE* out_or_stderr(FILE* file) { return file ? file : stderr; }

// ---- Resume ring ----

void resume_ring_note(uint8_t site, uint8_t kind, uint32_t previous, uint32_t next, uint16_t s) {
  // The old total picks the slot before it is incremented, so the note at position 1024 overwrites
  // the one at position 0.
  ResumeRingEntry& e = g_resume_ring[g_resume_ring_n++ % kResumeRingSize];
  e.previous = previous & 0xFFFFFF;
  e.next = next & 0xFFFFFF;
  e.frame = snes_frame_counter;
  e.s = s;
  e.site = site;
  e.kind = kind;
  // Both depths are cut to a byte, so a depth of 256 would be recorded as 0.
  e.depth = uint8_t(s_interp_bridge_depth);
  e.sched_depth = uint8_t(s_lle_sched_depth);
}

const char* interp_bridge_resume_site_name(uint32_t site) {
  // A name's position is its site code, so a new site must take the place that matches its number.
  // A code past the end reads "?".
  static const char* const kNames[] = {
      "irq_pending",    "deadline",    "d9_irq",          "d9_deadline",
      "quiescent",      "stable_poll", "joypad_wait",     "nested_handoff",
      "yield_flag",     "wai",         "deadline_unwind", "yield_unwind",
      "yield_primitive", "step_cap",   "external",        "rollback",
      "stp"};
  return site < std::size(kNames) ? kNames[site] : "?";
}

const char* interp_bridge_resume_kind_name(uint32_t kind) {
  static const char* const kNames[4] = {"set", "unwind_arm", "unwind_consume", "restore"};
  return kind < 4 ? kNames[kind] : "?";
}

uint64_t interp_bridge_resume_total() { return g_resume_ring_n; }
uint32_t interp_bridge_resume_capacity() { return kResumeRingSize; }

// A row of a ring by its position in the whole sequence: only the last capacity rows are kept.
template <typename Row>
static bool ring_get(const Row* ring, uint32_t capacity, uint64_t total, uint64_t index, Row* out) {
  // The order of the tests matters: index >= total is ruled out first, so the unsigned subtraction
  // cannot wrap. With a total of 1030 and a capacity of 1024, position 5 is 1025 back and refused,
  // since position 1029 took its slot; position 6 is exactly 1024 back and still readable.
  if (!out || index >= total || total - index > capacity) return false;
  *out = ring[index % capacity];
  return true;
}

bool interp_bridge_resume_get(uint64_t index, ResumeRingEntry* out) {
  return ring_get(g_resume_ring, kResumeRingSize, g_resume_ring_n, index, out);
}

// How many of the newest rows a dump prints: all it keeps, or n of them when 0 < n <= that.
static uint64_t dump_count(int n, uint64_t total, uint32_t capacity) {
  uint64_t m = total < capacity ? total : capacity;
  // Zero, a negative n or one above the kept rows leaves m at everything kept. With 20,000 edges
  // recorded, n = 50 prints 50 rows and n = 0 prints 16,384. The result never exceeds total, so
  // callers can compute total - m without wrapping.
  if (n > 0 && uint64_t(n) <= m) m = uint64_t(n);
  return m;
}

void interp_bridge_dump_resume_ring(int n, FILE* file) {
  FILE* f = out_or_stderr(file);
  const uint64_t total = g_resume_ring_n;
  const uint64_t m = dump_count(n, total, kResumeRingSize);
  fprintf(f, "[interp_resume] last %d resume-PC writes (of %llu total):\n", int(m),
          static_cast<unsigned long long>(total));
  // Runs from the oldest chosen row to the newest, so the last line printed is the latest write.
  for (uint64_t i = total - m; i < total; i++) {
    const ResumeRingEntry& e = g_resume_ring[i % kResumeRingSize];
    fprintf(f, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", e.frame,
            interp_bridge_resume_site_name(e.site), interp_bridge_resume_kind_name(e.kind),
            e.previous, e.next, e.s, e.depth, e.sched_depth);
  }
}

// ---- Edge ring ----

const char* interp_bridge_edge_kind_name(uint32_t kind) {
  // Slot 0 is a filler that lets the kind index the table directly; real kinds start at 1.
  static const char* const kNames[9] = {"?",      "branch",   "jump",     "call", "return",
                                        "vector", "external", "aot_call", "entry"};
  return kind >= 1 && kind <= 8 ? kNames[kind] : "?";
}

uint64_t interp_bridge_edge_total() { return g_interp_edges_n; }
uint32_t interp_bridge_edge_capacity() { return kEdgeRingSize; }

bool interp_bridge_edge_get(uint64_t index, InterpEdgeEntry* out) {
  return ring_get(g_interp_edges, kEdgeRingSize, g_interp_edges_n, index, out);
}

void interp_bridge_dump_recent_edges(int n, FILE* file) {
  FILE* f = out_or_stderr(file);
  const uint64_t total = g_interp_edges_n;
  const uint64_t m = dump_count(n, total, kEdgeRingSize);
  fprintf(f, "[interp_edges] last %d control transfers (of %llu recorded):\n", int(m),
          static_cast<unsigned long long>(total));
  // Rows come in the order they were first added. A repeat only raises the count and last frame of
  // its existing row, so a row can show a later last frame than the rows printed below it. The
  // opcode and stack pointer are those of the first occurrence.
  for (uint64_t i = total - m; i < total; i++) {
    const InterpEdgeEntry& e = g_interp_edges[i % kEdgeRingSize];
    fprintf(f, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", e.first_frame,
            e.last_frame, interp_bridge_edge_kind_name(e.kind), e.from, e.to, e.opcode, e.s,
            e.count);
  }
}

// ---- Recent steps ----

void interp_bridge_dump_recent_steps(int n, FILE* file) {
  FILE* f = out_or_stderr(file);
  const uint64_t total = g_itrace_recent_n;
  uint64_t m = total < kRecentStepRingSize ? total : kRecentStepRingSize;
  if (n > 0 && uint64_t(n) < m) m = uint64_t(n);
  fprintf(f, "[interp_recent] last %d interp steps (of %llu total):\n", int(m),
          static_cast<unsigned long long>(total));
  for (uint64_t i = total - m; i < total; i++) {
    const InterpRecentStep& r = g_itrace_recent[i % kRecentStepRingSize];
    fprintf(f, "  f%-6d $%06X op=%02X sp=%04X\n", r.frame, r.pc, r.opcode, r.s);
  }
}

void interp_bridge_dump_recent(int n, FILE* file) {
  interp_bridge_dump_recent_steps(n, file);
  // Asks for a quarter as many edges as steps: n = 48 gives 12. Values below 4 pass unchanged,
  // because 3 / 4 would round to 0, which the edge dump takes as a request for every kept row.
  interp_bridge_dump_recent_edges(n < 4 ? n : n / 4, file);
  interp_bridge_dump_resume_ring(64, file);
}

void itrace_dump(uint32_t entry_pc, const InterpTraceEntry* head, int head_count,
                 const InterpTraceEntry* trace, long total_steps) {
  fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", entry_pc, total_steps);
  fprintf(stderr, "[interp_trace] entry path:\n");
  for (int i = 0; i < head_count; i++)
    fprintf(stderr, "    [%d] $%06X op=$%02X\n", i, head[i].pc, head[i].op);
  // 48 stays well under the 256 entries of the trace ring, so none of the steps printed has been
  // overwritten.
  const long last = total_steps < 48 ? total_steps : 48;
  fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", last);
  for (long s = total_steps - last; s < total_steps; s++) {
    // The slot is the step number modulo 256, as the run's trace is indexed. After 1,000 steps the
    // loop covers steps 952 to 999, in slots 184 to 231.
    const InterpTraceEntry& t = trace[s % 256];
    fprintf(stderr, "    $%06X op=$%02X\n", t.pc, t.op);
  }
}

void itrace_install_dump_hook() {
  g_interp_recent_dump_hook = [](int count, FILE* out) { interp_bridge_dump_recent(count, out); };
}

// Installed before main so that the WRAM write log's halt can dump the histories.
static const bool s_dump_hook_installed = (itrace_install_dump_hook(), true);

// ---- Rollback residue ----

namespace {
constexpr uint32_t kMagicSrbi = 0x49425253;  // "SRBI"

// Copying the bytes lets a field sit at any offset of a buffer with no particular alignment.
// Values keep the host's byte order.
template <typename T>
void put(uint8_t* buf, uint32_t offset, T value) {
  memcpy(buf + offset, &value, sizeof value);
}
template <typename T>
T get(const uint8_t* buf, uint32_t offset) {
  T value;
  memcpy(&value, buf + offset, sizeof value);
  return value;
}
}  // namespace

uint32_t interp_bridge_rb_state_size() { return kInterpBridgeResidueSize; }

// The offsets are the block's format and must match those in the load function. The caller's
// buffer must hold kInterpBridgeResidueSize bytes; null is ignored.
void interp_bridge_rb_state_save(uint8_t* buf) {
  if (!buf) return;
  // Clears the gap at bytes 4 to 7 and whatever follows the last field, so equal states give
  // byte-identical blocks.
  memset(buf, 0, kInterpBridgeResidueSize);
  put<uint32_t>(buf, 0, kMagicSrbi);
  put<uint64_t>(buf, 8, s_apu_pending_master);
  put<uint64_t>(buf, 16, g_interp_bridge_write_epoch);
  put<uint64_t>(buf, 24, s_interp_continuous_read_epoch);
  put<uint64_t>(buf, 32, s_interp_dynamic_progress_epoch);
  put<uint64_t>(buf, 40, s_interp_bus_master);
  put<uint32_t>(buf, 48, s_interp_bus_cycles);
  put<int32_t>(buf, 52, s_interp_bus_timing_active);
  put<uint32_t>(buf, 56, s_lle_resume_pc24);
  put<int32_t>(buf, 60, s_lle_wai_yield);
  put<uint64_t>(buf, 64, s_lle_master_deadline);
  // The values take 64 * 8 = 512 bytes, from offset 72 up to 584, so the residue size may not be
  // less than that.
  memcpy(buf + 72, s_bridge_dynamic_values, sizeof s_bridge_dynamic_values);
}

void interp_bridge_rb_state_load(const uint8_t* buf) {
  // A null buffer or a wrong magic leaves the current state entirely untouched, before any field
  // is assigned.
  if (!buf || get<uint32_t>(buf, 0) != kMagicSrbi) return;
  s_apu_pending_master = get<uint64_t>(buf, 8);
  g_interp_bridge_write_epoch = get<uint64_t>(buf, 16);
  s_interp_continuous_read_epoch = get<uint64_t>(buf, 24);
  s_interp_dynamic_progress_epoch = get<uint64_t>(buf, 32);
  // The epochs just loaded may be lower than the ones they replace. Counting this tells the loop
  // detector that it cannot compare epochs across this point.
  g_interp_bridge_epoch_rewinds++;
  s_interp_bus_master = get<uint64_t>(buf, 40);
  s_interp_bus_cycles = get<uint32_t>(buf, 48);
  s_interp_bus_timing_active = get<int32_t>(buf, 52);
  s_lle_wai_yield = get<int32_t>(buf, 60);
  s_lle_master_deadline = get<uint64_t>(buf, 64);
  memcpy(s_bridge_dynamic_values, buf + 72, sizeof s_bridge_dynamic_values);
  const uint32_t resume = get<uint32_t>(buf, 56);
  // Noted before the assignment below, while the old resume PC is still there to record, and only
  // when the value really changes. The block holds no stack pointer, so the row gets 0. The rings
  // are not in the block either, so their history survives a load.
  if (resume != s_lle_resume_pc24)
    resume_ring_note(kResumeRollback, kResumeRestore, s_lle_resume_pc24, resume, 0);
  s_lle_resume_pc24 = resume;
}

// ---- Execution share ----

void InterpExecutionShareGet(InterpExecutionShare* out) {
  if (!out) return;
  out->interp_insns = interp816_insns_total();
  out->interp_cycles = interp816_cycles_total();
  out->cpu_cycles = g_cpu.cycles;
  out->master_cycles = g_cpu.master_clock;
  out->frame = snes_frame_counter;
  out->interp_cycle_pct = 0.0;
  out->aot_cycle_pct = 0.0;
  // With no CPU cycles counted yet, both percentages stay 0 instead of dividing by zero.
  if (out->cpu_cycles != 0) {
    double pct = double(out->interp_cycles) * 100.0 / double(out->cpu_cycles);
    // Capped so that the generated-code share, which is simply the remainder, cannot go negative:
    // 250 of 1,000 cycles gives 25 and 75, while 1,200 of 1,000 gives 100 and 0.
    out->interp_cycle_pct = pct > 100.0 ? 100.0 : pct;
    out->aot_cycle_pct = 100.0 - out->interp_cycle_pct;
  }
}

int InterpExecutionShareDumpJson(FILE* file) {
  InterpExecutionShare s;
  InterpExecutionShareGet(&s);
  // Writes one member of a larger JSON object, with a trailing comma, so the caller must open the
  // object and put another member after it. The result is fprintf's: the characters written, or a
  // negative number on failure.
  return fprintf(
      out_or_stderr(file),
      "  \"execution_share\": {\"frame\": %d, \"interp_insns\": %llu, \"interp_cycles\": "
      "%llu, \"cpu_cycles\": %llu, \"master_cycles\": %llu, \"interp_cycle_pct\": %.4f, "
      "\"aot_cycle_pct\": %.4f},\n",
      s.frame, static_cast<unsigned long long>(s.interp_insns),
      static_cast<unsigned long long>(s.interp_cycles),
      static_cast<unsigned long long>(s.cpu_cycles),
      static_cast<unsigned long long>(s.master_cycles), s.interp_cycle_pct, s.aot_cycle_pct);
}
