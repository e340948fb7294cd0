// runtime/pending_features.h
//
// Runtime features the desktop host and the save-state browser already call but that are not
// built yet: the rewind filmstrip and the netplay layer's menu queries. Each is declared here
// under its final name with the contract its callers rely on; runtime/pending_features.cpp holds
// a stand-in body that does the least harmful thing. When a feature lands, its declaration moves
// to the feature's own header and its stand-in is deleted from pending_features.cpp (a leftover
// stand-in shows up at once as a duplicate definition).
#pragma once

// ---- Rewind filmstrip ----
bool snes_rewind_is_open();
// +1 towards newer snapshots, -1 towards older ones; only while the filmstrip is open.
void snes_rewind_step(int direction);
// Closes the filmstrip and loads the selected snapshot.
void snes_rewind_commit();
// Closes the filmstrip without loading.
void snes_rewind_close();

// ---- Netplay layer: what the save-state browser asks ----
// Stand-ins answer as a runtime without netplay: never active, never the host, every shared
// menu operation refused, announcements dropped.
bool snes_netplay_active();
bool snes_netplay_is_host();
bool snes_netplay_menu_ready();
bool snes_netplay_menu_open();
bool snes_netplay_menu_paused();
bool snes_netplay_menu_close();
void snes_netplay_menu_cursor(int slot);
bool snes_netplay_menu_save(int slot);
bool snes_netplay_menu_load(int slot);
