// engine/tier2_capture.h
//
// Coverage capture: whether it is on, the identity every capture file is stamped with, the
// capture's journal and manifest files, and the table of interpreted-instruction costs. The
// discovery rows and the manifest document that use all of this live beside the bridge
// (interp_bridge_coverage.cpp). Everything here belongs to the emulation thread.
#pragma once
#include <cstdint>
#include <cstdio>

#include "host/file_publish.h"

// Capture is on; read directly by the bridge on every step and by the SA-1.
extern int g_tier2_capture_active;

// ---- Settings ----
// The host's inputs: expose the engine-owned "Coverage Capture" mod package; config.ini's
// CoverageCapture and the command line's --coverage-capture, each -1 (not given), 0 or 1.
void tier2_capture_configure(int exposed, int config, int launch);
void tier2_capture_set_selection(int selected);
void tier2_capture_set_default_enabled(int enabled);
int tier2_capture_exposed();
int tier2_capture_enabled();
// The word of the input that decided: "default", "mod", "config", "environment",
// "journal environment" or "launch".
const char* tier2_capture_setting_source();
void tier2_capture_set_checkpoint_hook(void (*hook)());
void tier2_capture_set_entry_probe(const char* (*probe)(uint32_t target, uint32_t bits));
const char* tier2_capture_entry_reason(uint32_t target, uint32_t bits);
// The game title the engine's own writers (journal rows, periodic manifests) file the capture
// under; the runtime installs it when it builds the machine. "unknown" without a source.
void tier2_capture_set_title_source(const char* (*title)());
const char* tier2_capture_title();

// ---- Identity ----
// Starts a new capture: closes the journal, archives an explicit manifest of the previous
// capture, forgets the paths and the costs, and keeps the sanitised identity texts.
void tier2_capture_set_identity(const char* rom_sha256_hex, const char* module,
                                const char* program_digest, const char* mapper);
void tier2_capture_set_build_digest(const char* generation_digest);
bool tier2_capture_has_identity();
uint64_t tier2_capture_next_sequence();

// ---- Files ----
// The capture's paths, resolved on the first request of a capture (folders are created only
// while capture is on). Empty when they could not be made.
const char* tier2_capture_manifest_path(const char* title);
const char* tier2_capture_journal_path(const char* title);
// The capture id ("<slug>_<seconds>_p<pid>_s<n>"), empty until the paths are resolved.
const char* tier2_capture_id();
FILE* tier2_capture_journal(const char* title);
void tier2_capture_flush();
void tier2_capture_close();
// Moves from over to (replacing it) and syncs the folder, so the move survives a power cut.
bool tier2_capture_replace(const char* from, const char* to);
int tier2_capture_journal_failed();
// The opening of a journal line (discovery) or a manifest, ending in a comma: the caller
// continues the same object.
void tier2_capture_write_header(FILE* file, const char* title, bool discovery);

// A manifest being written to "<path>.tmp" through the publish helper: a reader never sees half
// a manifest, and any failure leaves the previous one exactly as it was.
struct Tier2ManifestWrite {
  FilePublish publish;
  FILE* file;  // where the document goes; its writes go through the publish helper
};
// False when the temporary file cannot be opened (errno as the open left it).
bool tier2_capture_manifest_begin(Tier2ManifestWrite* write, const char* path);
// Finishes the temporary file and replaces the manifest with it. False when a write, the close
// or the replace failed; the temporary file is then gone and the old manifest kept.
bool tier2_capture_manifest_commit(Tier2ManifestWrite* write);

// ---- Instruction costs ----
// One interpreted instruction of the main CPU (processor 0) or the SA-1 (processor 1); mx is
// M * 2 + X. Nothing while capture is off.
void tier2_capture_cpu_instruction(int processor, uint32_t pc24, uint8_t mx, uint8_t e,
                                   uint32_t cycles);
void tier2_capture_instruction(uint32_t pc24, uint8_t mx, uint8_t e, uint32_t cycles);
void tier2_capture_write_costs(FILE* file);
uint64_t tier2_capture_dropped_costs();
bool tier2_capture_write_cost_checkpoint(const char* title);
bool tier2_capture_append_discovery(const char* title, uint32_t site, uint32_t target,
                                    const char* entry_mx, const char* site_kind, int outcome,
                                    int first_frame);

// ---- Tests ----
// Back to the state of a fresh process (capture off and unresolved, no hooks, no identity, no
// journal, no costs); the sequence and the capture counter keep running, as in one process.
void tier2_capture_reset_for_tests();
