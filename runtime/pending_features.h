// runtime/pending_features.h
//
// Features the desktop host already calls but that are not built yet: committing and activating
// the selected mod packages. Each is declared here under its final name with the contract the
// host relies on; runtime/pending_features.cpp holds a stand-in body that does the least harmful
// thing. When a feature lands, its declaration moves to the feature's own header and its
// stand-in is deleted from pending_features.cpp (a leftover stand-in shows up at once as a
// duplicate definition).
#pragma once

// Commits the selected packages for the ROM; 1 on success. Stand-in: 1 (nothing selected).
int snes_mod_runtime_commit_c(const char* rom_path);
void snes_mod_runtime_activate_plugins_c();
