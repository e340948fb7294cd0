// engine/interp_bridge_coverage.cpp
//
// Coverage discovery beside the bridge. While capture is on (tier2_capture), every place where
// guest code had to be interpreted although generated code could have run it becomes a row: a
// tier entry point called by generated code, or an interpreted indirect jump or call to an
// address without a body. A row is keyed by (site, target, entry bits, kind) and counts its
// outcomes; targets in WRAM are also snapshotted as RAM routines, so a later build can tell
// whether the routine's bytes are stable enough to translate.
//
// Only first events reach the journal (a row's first pending hit and the first of each outcome,
// so at most five lines per row); the whole table goes into the manifest, which is replaced
// crash-safely about every 5 seconds, at every machine construction and at exit. The journal is
// flushed about once a second. Rows are never removed within a capture, so row indexes are
// stable, and the lookup table is twice the row limit, so a probe always finds an empty cell.
//
// Everything runs on the emulation thread.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge_internal.h"
#include "engine/tier2_capture.h"
#include "platform/env_switch.h"

Tier2Discovery* g_tier2_cov = nullptr;
int g_tier2_cov_count = 0;
int g_tier2_cov_capacity = 0;
int32_t* g_tier2_lookup = nullptr;
uint64_t g_tier2_cov_overflow = 0;
uint64_t g_tier2_journal_failures = 0;

Tier2RamRoutine g_ram_routines[kTier2RamRoutineMax];
int g_ram_routine_count = 0;
uint64_t g_ram_routine_overflow = 0;

constexpr int kRowLimit = 65536;
constexpr uint32_t kLookupCells = 131072;

static const char* site_kind_name(uint8_t kind) {
  static const char* const kNames[] = {"indirect_dispatch", "indirect_goto", "bank_miss",
                                       "call_gap", "goto_gap"};
  return kind < 5 ? kNames[kind] : kNames[0];
}

static const char* entry_mx_name(uint8_t bits) {
  static const char* const kNames[] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  return kNames[bits & 3];
}

// ---- The verbose switch and the clock ----

static int s_verbose = -1;
static bool verbose() {
  if (s_verbose < 0) s_verbose = env_on("OSTRAVEIL_TIER2_VERBOSE") ? 1 : 0;
  return s_verbose != 0;
}

static long long (*s_clock)() = nullptr;
static bool s_schedule_started = false;
static long long s_last_checkpoint = 0;
static long long s_last_flush = 0;

static long long now_seconds() {
  return s_clock ? s_clock() : static_cast<long long>(time(nullptr));
}

void tier2_coverage_set_clock_for_tests(long long (*now)()) {
  s_clock = now;
  s_schedule_started = false;
  s_last_checkpoint = 0;
  s_last_flush = 0;
}

// ---- Rows ----

static uint32_t lookup_start(uint32_t site, uint32_t target, uint8_t bits, uint8_t kind) {
  return (site ^ kind ^ uint32_t(bits) << 8 ^ target * 0x9E3779B1u) % kLookupCells;
}

// Makes room for one more row; false when the table is at its limit or memory ran out.
static bool grow_rows() {
  if (g_tier2_cov_count < g_tier2_cov_capacity) return true;
  if (g_tier2_cov_capacity >= kRowLimit) return false;
  const int capacity = g_tier2_cov_capacity ? g_tier2_cov_capacity * 2 : 256;
  void* grown = realloc(g_tier2_cov, size_t(capacity) * sizeof(Tier2Discovery));
  if (!grown) return false;
  g_tier2_cov = static_cast<Tier2Discovery*>(grown);
  g_tier2_cov_capacity = capacity;
  return true;
}

int tier2_discover(uint32_t site, uint32_t target, uint32_t bits, int kind, int mode) {
  if (!g_tier2_capture_active) return -1;
  if (!g_tier2_lookup) {
    g_tier2_lookup = static_cast<int32_t*>(calloc(kLookupCells, sizeof(int32_t)));
    if (!g_tier2_lookup) {
      g_tier2_cov_overflow++;
      return -1;
    }
  }
  site &= 0xFFFFFF;
  target &= 0xFFFFFF;
  const uint8_t b = uint8_t(bits);
  const uint8_t k = uint8_t(kind);
  uint32_t cell = lookup_start(site, target, b, k);
  int row = -1;
  for (;;) {
    const int32_t held = g_tier2_lookup[cell];
    if (held == 0) break;
    const Tier2Discovery& d = g_tier2_cov[held - 1];
    if (d.site == site && d.target == target && d.bits == b && d.kind == k) {
      row = held - 1;
      break;
    }
    cell = (cell + 1) % kLookupCells;
  }
  if (row < 0) {
    if (!grow_rows()) {
      g_tier2_cov_overflow++;
      return -1;
    }
    row = g_tier2_cov_count++;
    Tier2Discovery& d = g_tier2_cov[row];
    memset(&d, 0, sizeof d);
    d.site = site;
    d.target = target;
    d.bits = b;
    d.kind = k;
    d.fallback_reason = tier2_capture_entry_reason(target, b);
    d.first_frame = snes_frame_counter;
    d.last_frame = snes_frame_counter;
    g_tier2_lookup[cell] = row + 1;
  }
  if (mode == -1) {
    Tier2Discovery& d = g_tier2_cov[row];
    d.pending++;
    d.sequence = tier2_capture_next_sequence();
    if (!(d.journal_flags & 1u)) {
      d.journal_flags |= 1u;
      tier2_journal_row(row);
    }
  }
  return row;
}

int tier2_record(uint32_t site, uint32_t target, uint32_t bits, int kind, int outcome) {
  const int row = tier2_discover(site, target, bits, kind, 0);
  if (row < 0) return row;
  Tier2Discovery& d = g_tier2_cov[row];
  if (outcome == 2) {
    d.observed++;
  } else {
    if (d.pending > 0) d.pending--;
    if (outcome == 3) d.yielded++;
    if (outcome == 1) d.completed++;
    if (outcome == 0) d.bail++;
  }
  d.sequence = tier2_capture_next_sequence();
  d.last_frame = snes_frame_counter;
  ram_routine_note(d.target, d.site, d.bits);
  if (outcome >= 0 && outcome <= 3) {
    const uint32_t flag = 1u << (outcome + 1);
    if (!(d.journal_flags & flag)) {
      d.journal_flags |= flag;
      tier2_journal_row(row);
    }
  }
  return row;
}

static void write_row_object(FILE* file, const Tier2Discovery& d) {
  fprintf(file,
          "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\","
          "\"emulation\":%u,\"site_kind\":\"%s\",\"fallback_reason\":\"%s\","
          "\"observed_hits\":%llu,\"completed_hits\":%llu,\"yielded_hits\":%llu,"
          "\"pending_hits\":%llu,\"bail_hits\":%llu,\"sequence\":%llu,\"first_frame\":%d,"
          "\"last_frame\":%d}",
          d.site, d.target, entry_mx_name(d.bits), (d.bits >> 2) & 1u, site_kind_name(d.kind),
          d.fallback_reason ? d.fallback_reason : "exact_entry_unavailable",
          static_cast<unsigned long long>(d.observed), static_cast<unsigned long long>(d.completed),
          static_cast<unsigned long long>(d.yielded), static_cast<unsigned long long>(d.pending),
          static_cast<unsigned long long>(d.bail), static_cast<unsigned long long>(d.sequence),
          d.first_frame, d.last_frame);
}

void tier2_journal_row(int row) {
  if (row < 0 || row >= g_tier2_cov_count) return;
  const char* title = tier2_capture_title();
  FILE* journal = tier2_capture_journal(title);
  if (!journal) {
    g_tier2_journal_failures++;
    return;
  }
  tier2_capture_write_header(journal, title, true);
  fputs("\"row\":", journal);
  write_row_object(journal, g_tier2_cov[row]);
  fputs("}\n", journal);
  if (ferror(journal)) g_tier2_journal_failures++;
}

// ---- RAM routines ----

constexpr uint32_t kSnapshotBytes = 512;

// The bytes the guest bus returns for banks $7E and $7F, offsets wrapping within the bank, read
// straight from WRAM: a capture only watches, so it leaves the open bus and the cartridge's
// last bus address as the guest left them.
static void read_snapshot(uint32_t entry, uint8_t* out) {
  const uint8_t* wram = g_cpu.wram ? g_cpu.wram : g_ram;
  const uint32_t bank_base = (entry >> 16 & 1) << 16;
  for (uint32_t i = 0; i < kSnapshotBytes; i++)
    out[i] = wram[bank_base + uint16_t(entry + i)];
}

static uint32_t fnv1a32(const uint8_t* bytes, size_t length) {
  uint32_t hash = 0x811C9DC5u;
  for (size_t i = 0; i < length; i++) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

void ram_routine_note(uint32_t entry, uint32_t caller, uint32_t bits) {
  entry &= 0xFFFFFF;
  const uint32_t bank = entry >> 16;
  if (bank != 0x7E && bank != 0x7F) return;
  const uint8_t b = uint8_t(bits);
  for (int i = 0; i < g_ram_routine_count; i++) {
    Tier2RamRoutine& r = g_ram_routines[i];
    if (r.entry != entry || r.bits != b) continue;
    if (!r.nondeterministic && (r.hits < 64 || r.hits % 256 == 0)) {
      uint8_t now[kSnapshotBytes];
      read_snapshot(entry, now);
      if (fnv1a32(now, sizeof now) != r.hash || r.terminated_length != 0) r.nondeterministic = 1;
    }
    r.hits++;
    return;
  }
  if (g_ram_routine_count >= kTier2RamRoutineMax) {
    g_ram_routine_overflow++;
    return;
  }
  Tier2RamRoutine& r = g_ram_routines[g_ram_routine_count++];
  memset(&r, 0, sizeof r);
  r.entry = entry;
  r.caller = caller & 0xFFFFFF;
  r.bits = b;
  r.first_frame = snes_frame_counter;
  read_snapshot(entry, r.snapshot);
  r.terminated_length = 0;
  r.hash = fnv1a32(r.snapshot, sizeof r.snapshot);
  r.hits = 1;
}

// ---- The manifest ----

static uint64_t journal_failures_total() {
  return g_tier2_journal_failures + static_cast<uint64_t>(tier2_capture_journal_failed());
}

static void write_manifest_document(FILE* file, const char* title) {
  tier2_capture_write_header(file, title, false);
  fprintf(file,
          "\"total_tier_hits\":%ld,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,"
          "\"journal_write_failures\":%llu,\"discoveries\":[",
          static_cast<long>(s_tier_hits), g_tier2_cov_count,
          static_cast<unsigned long long>(g_tier2_cov_overflow),
          static_cast<unsigned long long>(journal_failures_total()));
  for (int i = 0; i < g_tier2_cov_count; i++) {
    fputs(i == 0 ? "\n  " : ",\n  ", file);
    write_row_object(file, g_tier2_cov[i]);
  }
  fprintf(file, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[",
          static_cast<unsigned long long>(g_ram_routine_overflow));
  for (int i = 0; i < g_ram_routine_count; i++) {
    const Tier2RamRoutine& r = g_ram_routines[i];
    const unsigned likely_len = r.terminated_length ? r.terminated_length : kSnapshotBytes;
    fprintf(file,
            "%s%s{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,"
            "\"hash\":\"0x%08X\",\"hits\":%llu,\"first_frame\":%d,\"first_caller\":\"0x%06X\","
            "\"entry_mx\":\"%s\",\"emulation\":%u,\"nondeterministic\":%s,\"bytes\":\"",
            i == 0 ? "\n" : ",\n", "  ", r.entry, likely_len,
            r.terminated_length ? "true" : "false", r.hash,
            static_cast<unsigned long long>(r.hits), r.first_frame, r.caller,
            entry_mx_name(r.bits), (r.bits >> 2) & 1u, r.nondeterministic ? "true" : "false");
    for (unsigned j = 0; j < likely_len && j < kSnapshotBytes; j++)
      fprintf(file, "%02X", r.snapshot[j]);
    fputs("\"}", file);
  }
  fputs("],", file);
  tier2_capture_write_costs(file);
  fputs("\"checkpoint_complete\":true}\n", file);
}

void Tier2CoverageWriteManifest(const char* path, const char* title) {
  if (!g_tier2_capture_active || !path || !path[0]) return;
  if (strlen(path) + sizeof(".tmp") > 1100) return;
  Tier2ManifestWrite write;
  if (!tier2_capture_manifest_begin(&write, path)) {
    fprintf(stderr, "[coverage] cannot write checkpoint: %s.tmp\n", path);
    return;
  }
  tier2_capture_next_sequence();
  write_manifest_document(write.file, title);
  if (!tier2_capture_manifest_commit(&write))
    fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", path);
  tier2_capture_flush();
}

void Tier2CoverageWriteDefaultManifest(const char* title) {
  if (!g_tier2_capture_active || !tier2_capture_has_identity()) return;
  const char* path = tier2_capture_manifest_path(title);
  Tier2CoverageWriteManifest(path, title);
  if (verbose()) fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
}

// ---- The schedule ----

void tier2_periodic_housekeeping() {
  if (!g_tier2_capture_active) return;
  const long long now = now_seconds();
  if (!s_schedule_started) {
    s_schedule_started = true;
    s_last_checkpoint = now;
  }
  if (now != s_last_flush) {
    tier2_capture_flush();
    s_last_flush = now;
  }
  if (now - s_last_checkpoint >= 5) {
    if (g_tier2_capture_active && tier2_capture_has_identity())
      Tier2CoverageWriteDefaultManifest(tier2_capture_title());
    s_last_checkpoint = now;
  }
}

void Tier2CoverageTick() { tier2_periodic_housekeeping(); }

void Tier2CoverageReset() {
  if (tier2_capture_has_identity() && g_tier2_capture_active)
    Tier2CoverageWriteDefaultManifest(tier2_capture_title());
  free(g_tier2_cov);
  g_tier2_cov = nullptr;
  free(g_tier2_lookup);
  g_tier2_lookup = nullptr;
  g_tier2_cov_count = 0;
  g_tier2_cov_capacity = 0;
  g_tier2_journal_failures = 0;
  g_tier2_cov_overflow = 0;
  g_ram_routine_count = 0;
  g_ram_routine_overflow = 0;
  s_tier_hits = 0;
}

// ---- Report fragment and statistics ----

void Tier2CoverageDumpJson(FILE* file) {
  if (!file) file = stderr;
  fprintf(file,
          "  \"tier2_coverage\": {\n    \"total_tier_hits\": %ld,\n    \"distinct_sites\": %d,\n"
          "    \"overflowed_tuples\": %llu,\n    \"journal_write_failures\": %llu,\n"
          "    \"discoveries\": [",
          static_cast<long>(s_tier_hits), g_tier2_cov_count,
          static_cast<unsigned long long>(g_tier2_cov_overflow),
          static_cast<unsigned long long>(journal_failures_total()));
  for (int i = 0; i < g_tier2_cov_count; i++) {
    fputs(i == 0 ? "\n      " : ",\n      ", file);
    write_row_object(file, g_tier2_cov[i]);
  }
  fputs("\n    ]\n  },\n", file);
}

void interp_tier2_stats(int* count, uint64_t* completed, uint64_t* bail) {
  uint64_t done = 0, bailed = 0;
  for (int i = 0; i < g_tier2_cov_count; i++) {
    done += g_tier2_cov[i].completed;
    bailed += g_tier2_cov[i].bail;
  }
  if (count) *count = g_tier2_cov_count;
  if (completed) *completed = done;
  if (bail) *bail = bailed;
}

uint32_t interp_tier_hit_count() { return s_tier_hits; }
