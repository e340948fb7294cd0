// mods/mod_commit.h
//
// The commit turns the current selection into the plan one run of the game uses: the ROM must be
// the catalog's target, the selection must validate, its MSU-1 pack (when one is chosen) must
// pass its check; then state.toml is saved, the MSU-1 device learns where the pack lives
// (OSTRAVEIL_MSU1, read when the game is registered), the validation result becomes the committed
// one whose plugins activation runs, and the packages' content variants are declared again.
#pragma once
#include <string>

#include "mods/mod_model.h"

// 1 on success (also when the catalog never initialised: nothing to do); else 0 and the reason in
// snes_mod_runtime_last_error_c. A null ROM path skips the ROM check.
int snes_mod_runtime_commit_c(const char* rom_path);
// 1 when the last successful commit was made for this ROM path with the choices now in force (so
// committing again would plan the same run), or the catalog never initialised; else 0.
int snes_mod_runtime_committed_c(const char* rom_path);

namespace Ostraveil {

// The resource id of an MSU-1 pack.
inline constexpr const char* kMsu1PackResourceId = "snes.msu1.pack";

// On failure the message is in last_error and, when given, in *error.
bool mod_runtime_commit(const Path& rom_path, std::string* error);
bool mod_runtime_committed(const Path& rom_path);

}  // namespace Ostraveil
