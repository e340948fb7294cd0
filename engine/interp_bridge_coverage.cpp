// engine/interp_bridge_coverage.cpp
//
// Coverage discovery beside the bridge: the table of places where guest code had to be
// interpreted, the RAM-routine snapshots and the manifest. Capture is never on in this program
// yet, so every entry point answers as it does with capture off: nothing is recorded, nothing is
// written, and tier2_discover reports that no row exists.
#include "engine/interp_bridge_internal.h"
#include "engine/tier2_capture.h"

int tier2_discover(uint32_t, uint32_t, uint32_t, int, int) { return -1; }
int tier2_record(uint32_t, uint32_t, uint32_t, int, int) { return -1; }
void tier2_journal_row(int) {}
void ram_routine_note(uint32_t, uint32_t, uint32_t) {}
void Tier2CoverageWriteManifest(const char*, const char*) {}
void Tier2CoverageWriteDefaultManifest(const char*) {}
void Tier2CoverageTick() {}
void tier2_periodic_housekeeping() {}

void Tier2CoverageReset() { s_tier_hits = 0; }

void Tier2CoverageDumpJson(FILE* file) {
  fprintf(file ? file : stderr,
          "  \"tier2_coverage\": {\n    \"total_tier_hits\": %ld,\n    \"distinct_sites\": %d,\n"
          "    \"overflowed_tuples\": %llu,\n    \"journal_write_failures\": %llu,\n"
          "    \"discoveries\": [\n    ]\n  },\n",
          long(s_tier_hits), 0, 0ull, 0ull);
}

void interp_tier2_stats(int* count, uint64_t* completed, uint64_t* bail) {
  if (count) *count = 0;
  if (completed) *completed = 0;
  if (bail) *bail = 0;
}

uint32_t interp_tier_hit_count() { return s_tier_hits; }
