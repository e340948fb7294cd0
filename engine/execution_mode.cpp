// engine/execution_mode.cpp
//
// The policy is resolved once and printed once, so a run's log says which floor it published.
// Nothing here is on a hot path; the fallback message is throttled because a broken replacement
// can fall back on every call.
#include "engine/execution_mode.h"
#include "platform/env_switch.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

struct ModeName {
  const char* word;
  uint32_t mode;
};

// Matching ignores case and stops at the first hit. "lle" and "hle" are aliases: "LLE" resolves to
// the same number as "off", so the policy line prints "off", because the name is looked up from
// the number and not from the word typed.
constexpr ModeName kModeNames[] = {
    {"off", kExecutionModeOff},       {"on", kExecutionModeOn},     {"force", kExecutionModeForce},
    {"verify", kExecutionModeVerify}, {"auto", kExecutionModeAuto}, {"lle", kExecutionModeOff},
    {"hle", kExecutionModeOn},
};

// Bounds the stored names only, not the count: with 40 registrations the count reads 40 and the
// first 32 names are kept.
constexpr uint32_t kRetainedOptimizations = 32;
constexpr uint32_t kLoudFallbacks = 8;
constexpr uint32_t kFallbackReportPeriod = 256;

}  // namespace

static uint32_t s_mode;
// A separate flag is needed because 0 is a valid resolved mode (off), so s_mode alone cannot show
// whether resolution has happened.
static bool s_mode_resolved;
static const char* s_optimizations[kRetainedOptimizations];
static uint32_t s_optimization_count;
static uint32_t s_fallback_count;

// Sources are applied from weakest to strongest: the build default, then a recognised mode word,
// then the force-floor switch. An unrecognised word is reported and leaves the default in place.
static uint32_t resolve_mode(uint32_t build_default) {
  uint32_t mode = build_default;
  const char* source = "build default";
  const char* requested = env_text("OSTRAVEIL_EXECUTION_MODE");
  if (requested && requested[0]) {
    bool matched = false;
    for (const ModeName& m : kModeNames) {
      if (strcasecmp(requested, m.word) == 0) {
        mode = m.mode;
        source = "OSTRAVEIL_EXECUTION_MODE";
        matched = true;
        break;
      }
    }
    if (!matched) {
      fprintf(stderr,
              "[execution_mode] ignoring OSTRAVEIL_EXECUTION_MODE='%s' (expected "
              "off|on|force|verify|auto)\n",
              requested);
    }
  }
  const char* force_floor = env_text("OSTRAVEIL_FORCE_FLOOR");
  // Only the first character is tested, so "0" and "01" leave the mode alone while "1" or "no"
  // force it off. Being tested last, it wins even over a mode word of "force".
  if (force_floor && force_floor[0] && force_floor[0] != '0') {
    mode = kExecutionModeOff;
    source = "OSTRAVEIL_FORCE_FLOOR";
  }
  fprintf(stderr,
          "[execution_mode] policy=%s (default %s, from %s) — optimized=%s publishes=%s "
          "registered=%u\n",
          ostraveil_execution_mode_name(mode), ostraveil_execution_mode_name(build_default),
          source, ostraveil_execution_optimized_allowed(mode) ? "allowed" : "blocked",
          ostraveil_execution_publishes_floor(mode) ? "floor" : "optimized",
          s_optimization_count);
  if (s_optimization_count > 0) {
    // The count can exceed the array, so the loop bound is clamped; without it, a 33rd
    // registration would make the loop read past the end.
    uint32_t retained = s_optimization_count < kRetainedOptimizations ? s_optimization_count
                                                                      : kRetainedOptimizations;
    for (uint32_t i = 0; i < retained; i++) {
      fprintf(stderr, "[execution_mode]   optimization[%u]=%s\n", i, s_optimizations[i]);
    }
  } else {
    fprintf(stderr,
            "[execution_mode] no optimized replacements are registered in this build — every "
            "policy runs the faithful floor.\n");
  }
  return mode;
}

uint32_t ostraveil_execution_mode(uint32_t build_default) {
  if (!s_mode_resolved) {
    s_mode = resolve_mode(build_default);
    s_mode_resolved = true;
  }
  return s_mode;
}

const char* ostraveil_execution_mode_name(uint32_t mode) {
  switch (mode) {
    case kExecutionModeOn: return "on";
    case kExecutionModeForce: return "force";
    case kExecutionModeVerify: return "verify";
    case kExecutionModeAuto: return "auto";
    default: return "off";
  }
}

bool ostraveil_execution_optimized_allowed(uint32_t mode) { return mode != kExecutionModeOff; }

// Verify is the mode where this and ostraveil_execution_optimized_allowed are both true:
// replacements may run, but the floor's results stand.
bool ostraveil_execution_publishes_floor(uint32_t mode) {
  return mode == kExecutionModeOff || mode == kExecutionModeVerify;
}

bool ostraveil_execution_fallback_is_failure(uint32_t mode) { return mode == kExecutionModeForce; }

void ostraveil_execution_register_optimization(const char* name) {
  if (!name || !name[0]) return;
  // Stores the pointer, not a copy. Names are not compared, so registering one twice counts it
  // twice.
  if (s_optimization_count < kRetainedOptimizations) s_optimizations[s_optimization_count] = name;
  s_optimization_count++;
  fprintf(stderr, "[execution_mode] registered optimization: %s\n", name);
}

uint32_t ostraveil_execution_optimization_count() { return s_optimization_count; }

uint32_t ostraveil_execution_note_fallback(const char* what) {
  uint32_t count = ++s_fallback_count;
  // Prints fallbacks 1 to 8, then each multiple of 256: 9 to 255 are silent, 256 and 512 print.
  // The count advances either way.
  if (count <= kLoudFallbacks || count % kFallbackReportPeriod == 0) {
    fprintf(stderr, "[execution_mode] FALLBACK to floor: %s (total %u)\n",
            what ? what : "(unnamed)", count);
  }
  return count;
}

uint32_t ostraveil_execution_fallback_count() { return s_fallback_count; }

// Clearing the resolved flag makes the next ostraveil_execution_mode call resolve again, using
// that call's build default.
void ostraveil_execution_mode_reset_for_tests() {
  s_mode = 0;
  s_mode_resolved = false;
  for (const char*& name : s_optimizations) name = nullptr;
  s_optimization_count = 0;
  s_fallback_count = 0;
}
