// engine/execution_mode.h
//
// Whether optimized replacements of guest routines may run, or everything runs on the faithful
// floor (the interpreter and the generated bodies as generated). The build supplies a default;
// OSTRAVEIL_EXECUTION_MODE and OSTRAVEIL_FORCE_FLOOR override it once per process. The module also
// keeps the registry of optimizations a build offers and a count of fallbacks to the floor.
#pragma once
#include <cstdint>

// Execution modes.
constexpr uint32_t kExecutionModeOff = 0;
constexpr uint32_t kExecutionModeOn = 1;
constexpr uint32_t kExecutionModeForce = 2;
constexpr uint32_t kExecutionModeVerify = 3;
constexpr uint32_t kExecutionModeAuto = 4;

// Resolves the mode on the first call and returns it; later calls ignore their argument.
uint32_t ostraveil_execution_mode(uint32_t build_default);
const char* ostraveil_execution_mode_name(uint32_t mode);
bool ostraveil_execution_optimized_allowed(uint32_t mode);
// Under off and verify the floor's results are the ones published.
bool ostraveil_execution_publishes_floor(uint32_t mode);
// Under force, falling back to the floor is a failure.
bool ostraveil_execution_fallback_is_failure(uint32_t mode);

// name must live as long as the process; null and empty names are ignored.
void ostraveil_execution_register_optimization(const char* name);
uint32_t ostraveil_execution_optimization_count();
// Counts a fallback and returns the new count.
uint32_t ostraveil_execution_note_fallback(const char* what);
uint32_t ostraveil_execution_fallback_count();

// For tests: forget the resolution, the registry and the fallback count.
void ostraveil_execution_mode_reset_for_tests();
