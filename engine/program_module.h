// engine/program_module.h
//
// The registry of generated program modules: each with its dispatch table, its RAM-routine
// guards and the identity of the ROM it was generated from.
#pragma once
#include <cstdint>

struct DispatchEntry;
struct RamRoutineGuard;

struct SnesProgramModule {
  const char* id;  // non-empty
  const char* reserved_text;
  const DispatchEntry* dispatch;
  uint32_t dispatch_count;
  const RamRoutineGuard* guards;
  uint32_t guard_count;
  uint32_t expected_rom_size;  // 0 = any size
  uint8_t expected_rom_sha256[32];
  const char* program_digest;     // 64 lowercase hex characters
  const char* generation_digest;  // 64 lowercase hex characters
};

constexpr uint32_t kSnesProgramModuleMax = 16;

// 1 when added; 0, with a message, for a module without id, a duplicate id or a full registry.
int snes_program_module_register(const SnesProgramModule* module);
uint32_t snes_program_module_count();
const SnesProgramModule* snes_program_module_at(uint32_t index);
const SnesProgramModule* snes_program_module_find(const char* id);  // exact id; null when none
// 1 when the image is the one the module was generated from (size first, then SHA-256).
int snes_program_module_rom_matches(const SnesProgramModule* module, const uint8_t* rom,
                                    uint32_t size);
// Makes the module active and installs its tables; null returns the dispatcher to its built-in
// tables.
void snes_program_module_select(const SnesProgramModule* module);
const SnesProgramModule* snes_program_module_active();
// Forgets the modules registered after the first count (tests only).
void snes_program_module_truncate_for_tests(uint32_t count);
