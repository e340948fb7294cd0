// engine/program_module.cpp
//
// Placeholder registry: holds nothing until it is built.
#include "engine/program_module.h"

int snes_program_module_register(const SnesProgramModule*) { return 0; }
uint32_t snes_program_module_count() { return 0; }
const SnesProgramModule* snes_program_module_at(uint32_t) { return nullptr; }
const SnesProgramModule* snes_program_module_find(const char*) { return nullptr; }
int snes_program_module_rom_matches(const SnesProgramModule*, const uint8_t*, uint32_t) { return 0; }
void snes_program_module_select(const SnesProgramModule*) {}
const SnesProgramModule* snes_program_module_active() { return nullptr; }
