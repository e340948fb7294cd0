// game/module_v2.h
//
// This build's generated program module, "main".
#pragma once

struct SnesProgramModule;

extern SnesProgramModule g_program_module;

// Fills g_program_module and registers it; runs during static construction, before main.
// Returns the registry's answer (1 added, 0 refused).
int snes_program_module_register_generated();
