// engine/tier2_capture.h
//
// Coverage capture: whether it is on, the identity every capture file is stamped with, and the
// table of interpreted-instruction costs. (Interface seed: capture stays off until it is built.)
#pragma once
#include <cstdint>

// Capture is on; read directly by the bridge on every step.
extern int g_tier2_capture_active;

void tier2_capture_set_default_enabled(int enabled);
void tier2_capture_set_checkpoint_hook(void (*hook)());
void tier2_capture_set_entry_probe(const char* (*probe)(uint32_t target, uint32_t bits));
void tier2_capture_set_identity(const char* rom_sha256_hex, const char* module,
                                const char* program_digest, const char* mapper);
void tier2_capture_set_build_digest(const char* generation_digest);
void tier2_capture_instruction(uint32_t pc24, uint8_t mx, uint8_t e, uint32_t cycles);
