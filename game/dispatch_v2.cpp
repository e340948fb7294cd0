// game/dispatch_v2.cpp
//
// Placeholder tables until the generated program is in place: no rows.
#include "engine/cpu_state.h"

const DispatchEntry g_dispatch_table[1] = {};
const uint32_t g_dispatch_table_count = 0;
const RamRoutineGuard g_ram_routine_guards[1] = {{0xFFFFFFFFu, 0, 0}};
const uint32_t g_ram_routine_guard_count = 1;
