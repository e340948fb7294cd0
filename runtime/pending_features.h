// runtime/pending_features.h
//
// Features the desktop host already calls but that are not built yet: the mod runtime's start-up
// entries. Each is declared here under its final name with the contract the host relies on;
// runtime/pending_features.cpp holds a stand-in body that does the least harmful thing. When a
// feature lands, its declaration moves to the feature's own header and its stand-in is deleted
// from pending_features.cpp (a leftover stand-in shows up at once as a duplicate definition).
#pragma once
#include <cstdint>

struct SnesRomRevision;

// ---- Mod runtime start-up ----
// The host's ROM revision catalog for the package checks (mods/mod_catalog).
void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision* rows, int count);
// 1 when the catalog under root was read, else 0 with the reason in the last error
// (mods/mod_catalog).
int snes_mod_runtime_initialize_c(const char* root, const char* slug, const char* rom_sha256);
// Commits the selected packages for the ROM; 1 on success. Stand-in: 1 (nothing selected).
int snes_mod_runtime_commit_c(const char* rom_path);
void snes_mod_runtime_activate_plugins_c();
const char* snes_mod_runtime_last_error_c();
