// game/module_v2.h
//
// This build's generated program module, "main".
#pragma once
#include <cstdint>

struct DispatchEntry;
struct RamRoutineGuard;
struct SnesProgramModule;

// The generated program's tables (dispatch_v2), registered as the dispatcher's built-in tables.
extern const DispatchEntry g_dispatch_table[];
extern const uint32_t g_dispatch_table_count;
extern const RamRoutineGuard g_ram_routine_guards[];
extern const uint32_t g_ram_routine_guard_count;

extern SnesProgramModule g_program_module;

// Fills g_program_module and registers it, and registers the tables as the dispatcher's built-in
// ones; runs during static construction, before main.
// Returns the registry's answer (1 added, 0 refused).
int snes_program_module_register_generated();
