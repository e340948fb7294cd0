// engine/tier2_capture.cpp
//
// Placeholder capture: always off.
#include "engine/tier2_capture.h"

int g_tier2_capture_active = 0;

void tier2_capture_set_default_enabled(int) {}
void tier2_capture_set_checkpoint_hook(void (*)()) {}
void tier2_capture_set_entry_probe(const char* (*)(uint32_t, uint32_t)) {}
void tier2_capture_set_identity(const char*, const char*, const char*, const char*) {}
void tier2_capture_set_build_digest(const char*) {}
void tier2_capture_instruction(uint32_t, uint8_t, uint8_t, uint32_t) {}
