// game/dispatch_v2.cpp
//
// The generated program's tables: one dispatch row, the IRQ entry at $00:FD83 with its four
// variant bodies, and a guard table holding only the sentinel row (no body of this build comes
// from WRAM).
//
// The module's registration (and the tables' as the dispatcher's built-in ones) is started from
// here, during static construction; the game's glue is linked whole into every program, so it
// always runs.
#include "engine/cpu_state.h"
#include "game/bank00_v2.h"
#include "game/module_v2.h"

const DispatchEntry g_dispatch_table[1] = {
    {kIrqEntryAddress, {I_IRQ_M0X0, I_IRQ_M0X1, I_IRQ_M1X0, I_IRQ_M1X1}, 0},
};
const uint32_t g_dispatch_table_count = 1;
const RamRoutineGuard g_ram_routine_guards[1] = {{0xFFFFFFFFu, 0, 0}};
const uint32_t g_ram_routine_guard_count = 1;

[[maybe_unused]] static const int s_registered = snes_program_module_register_generated();
