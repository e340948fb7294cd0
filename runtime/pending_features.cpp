// runtime/pending_features.cpp
//
// Stand-ins for the runtime features of runtime/pending_features.h. Each does nothing that could
// lose data: no overlay ever opens, netplay is never running.
#include "runtime/pending_features.h"

bool snes_rewind_is_open() { return false; }
void snes_rewind_step(int) {}
void snes_rewind_commit() {}
void snes_rewind_close() {}

bool snes_netplay_active() { return false; }
bool snes_netplay_is_host() { return false; }
bool snes_netplay_menu_ready() { return false; }
bool snes_netplay_menu_open() { return false; }
bool snes_netplay_menu_paused() { return false; }
bool snes_netplay_menu_close() { return false; }
void snes_netplay_menu_cursor(int) {}
bool snes_netplay_menu_save(int) { return false; }
bool snes_netplay_menu_load(int) { return false; }
