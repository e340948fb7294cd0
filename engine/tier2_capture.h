// engine/tier2_capture.h
//
// Coverage capture: whether it is on, the identity every capture file is stamped with, the
// capture's journal and manifest files, and the table of interpreted-instruction costs.
// Capture stays off in this program for now: the setters keep what they are given, the queries
// answer as they do with capture off, and nothing is written.
#pragma once
#include <cstdint>
#include <cstdio>

// Capture is on; read directly by the bridge on every step.
extern int g_tier2_capture_active;

// ---- Settings ----
void tier2_capture_configure(int exposed, int config, int launch);
void tier2_capture_set_selection(int selected);
void tier2_capture_set_default_enabled(int enabled);
int tier2_capture_exposed();
int tier2_capture_enabled();
const char* tier2_capture_setting_source();
void tier2_capture_set_checkpoint_hook(void (*hook)());
void tier2_capture_set_entry_probe(const char* (*probe)(uint32_t target, uint32_t bits));
const char* tier2_capture_entry_reason(uint32_t target, uint32_t bits);

// ---- Identity ----
void tier2_capture_set_identity(const char* rom_sha256_hex, const char* module,
                                const char* program_digest, const char* mapper);
void tier2_capture_set_build_digest(const char* generation_digest);
bool tier2_capture_has_identity();
uint64_t tier2_capture_next_sequence();

// ---- Files ----
const char* tier2_capture_manifest_path(const char* title);
const char* tier2_capture_journal_path(const char* title);
FILE* tier2_capture_journal(const char* title);
void tier2_capture_flush();
void tier2_capture_close();
bool tier2_capture_replace(const char* from, const char* to);
int tier2_capture_journal_failed();
void tier2_capture_write_header(FILE* file, const char* title, bool discovery);

// ---- Instruction costs ----
void tier2_capture_cpu_instruction(int processor, uint32_t pc24, uint8_t mx, uint8_t e,
                                   uint32_t cycles);
void tier2_capture_instruction(uint32_t pc24, uint8_t mx, uint8_t e, uint32_t cycles);
void tier2_capture_write_costs(FILE* file);
uint64_t tier2_capture_dropped_costs();
bool tier2_capture_write_cost_checkpoint(const char* title);
bool tier2_capture_append_discovery(const char* title, uint32_t site, uint32_t target,
                                    const char* entry_mx, const char* site_kind, int outcome,
                                    int first_frame);
