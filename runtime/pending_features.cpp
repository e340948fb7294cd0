// runtime/pending_features.cpp
//
// Stand-ins for the runtime features of runtime/pending_features.h. Each does nothing that could
// lose data: no overlay ever opens, no report is written.
#include "runtime/pending_features.h"

bool snes_rewind_is_open() { return false; }
void snes_rewind_step(int) {}
void snes_rewind_commit() {}
void snes_rewind_close() {}

bool snes_savestate_menu_is_open() { return false; }
void snes_savestate_menu_close() {}

void vexlin_post_mortem_dump(const char*, const void*) {}
