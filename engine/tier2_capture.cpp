// engine/tier2_capture.cpp
//
// Coverage capture, off for now: the inputs of the setting and the hooks are kept so that
// callers can already hand them over, but the setting always resolves to off, so no paths are
// made, no journal is opened and no instruction is counted. With capture off every writer
// reports success without writing, as it would when switched off at run time.
#include "engine/tier2_capture.h"

int g_tier2_capture_active = 0;

static int s_exposed;
static void (*s_checkpoint_hook)();
static const char* (*s_entry_probe)(uint32_t, uint32_t);
static uint64_t s_sequence;

void tier2_capture_configure(int exposed, int, int) { s_exposed = exposed != 0; }
void tier2_capture_set_selection(int) {}
void tier2_capture_set_default_enabled(int) {}
int tier2_capture_exposed() { return s_exposed; }
int tier2_capture_enabled() { return g_tier2_capture_active; }
const char* tier2_capture_setting_source() { return "default"; }
void tier2_capture_set_checkpoint_hook(void (*hook)()) { s_checkpoint_hook = hook; }
void tier2_capture_set_entry_probe(const char* (*probe)(uint32_t, uint32_t)) {
  s_entry_probe = probe;
}
const char* tier2_capture_entry_reason(uint32_t target, uint32_t bits) {
  return s_entry_probe ? s_entry_probe(target, bits % 256) : "exact_entry_unavailable";
}

void tier2_capture_set_identity(const char*, const char*, const char*, const char*) {}
void tier2_capture_set_build_digest(const char*) {}
bool tier2_capture_has_identity() { return false; }
uint64_t tier2_capture_next_sequence() { return ++s_sequence; }

const char* tier2_capture_manifest_path(const char*) { return ""; }
const char* tier2_capture_journal_path(const char*) { return ""; }
FILE* tier2_capture_journal(const char*) { return nullptr; }
void tier2_capture_flush() {}
void tier2_capture_close() {}
bool tier2_capture_replace(const char*, const char*) { return false; }
int tier2_capture_journal_failed() { return 0; }
void tier2_capture_write_header(FILE*, const char*, bool) {}

void tier2_capture_cpu_instruction(int, uint32_t, uint8_t, uint8_t, uint32_t) {}
void tier2_capture_instruction(uint32_t, uint8_t, uint8_t, uint32_t) {}
void tier2_capture_write_costs(FILE* file) {
  if (file) fprintf(file, "\"dropped_cost_samples\":0,\"costs\":[],");
}
uint64_t tier2_capture_dropped_costs() { return 0; }
bool tier2_capture_write_cost_checkpoint(const char*) { return true; }
bool tier2_capture_append_discovery(const char*, uint32_t, uint32_t, const char*, const char*, int,
                                    int) {
  return true;
}
