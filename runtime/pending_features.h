// runtime/pending_features.h
//
// Runtime features the desktop host already calls but that are not built yet: the on-screen
// display, the rewind filmstrip and the save-state browser. Each is declared here under its
// final name with the contract the host relies on; runtime/pending_features.cpp holds a stand-in
// body that does the least harmful thing. When a feature lands, its declaration moves to the
// feature's own header and its stand-in is deleted from pending_features.cpp (a leftover stand-in
// shows up at once as a duplicate definition).
#pragma once

// ---- On-screen display ----
// Toggles the frame-rate display. Stand-in: nothing.
void snes_osd_toggle_fps();
// Shows the volume bar for the given percent (clamped to 0..100). Stand-in: nothing.
void snes_osd_note_volume(int percent);

// ---- Rewind filmstrip ----
bool snes_rewind_is_open();
// +1 towards newer snapshots, -1 towards older ones; only while the filmstrip is open.
void snes_rewind_step(int direction);
// Closes the filmstrip and loads the selected snapshot.
void snes_rewind_commit();
// Closes the filmstrip without loading.
void snes_rewind_close();

// ---- Save-state browser ----
bool snes_savestate_menu_is_open();
void snes_savestate_menu_close();
