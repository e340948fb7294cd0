// mods/mod_commit.h
//
// The commit turns the current selection into the plan one run of the game uses: the ROM must be
// the catalog's target, the selection must validate, its MSU-1 pack (when one is chosen) must
// pass its check; then state.toml is saved, the MSU-1 device learns where the pack lives
// (OSTRAVEIL_MSU1, read when the game is registered), the validation result becomes the committed
// one whose plugins activation runs, and the packages' content variants are declared again.
#pragma once
#include <cstddef>
#include <string>

#include "mods/mod_model.h"

// 1 on success (also when the catalog never initialised: nothing to do); else 0 and the reason in
// snes_mod_runtime_last_error_c. A null ROM path skips the ROM check.
int snes_mod_runtime_commit_c(const char* rom_path);
// 1 when the last successful commit was made for this ROM path with the choices now in force (so
// committing again would plan the same run), or the catalog never initialised; else 0.
int snes_mod_runtime_committed_c(const char* rom_path);

// After a commit refused because the selection does not validate: the index-th problem as one
// line naming the feature, its package, the reason and what it is about, cut to size - 1 bytes.
// 1 while index names a problem; 0 past the last, and after any other outcome of the last commit.
int snes_mod_runtime_rejection_problem_c(int index, char* buffer, size_t size);

// Saves the current selection to state.toml when the launcher changed it since the catalog was
// read or last saved, whether it validates or not: a launcher closed without PLAY keeps the
// player's choices, as it keeps the settings; the commit at the next PLAY still checks them.
// 1 when saved or nothing to save; 0 and the reason in snes_mod_runtime_last_error_c.
int snes_mod_runtime_keep_selection_c();

namespace Ostraveil {

// The resource id of an MSU-1 pack.
inline constexpr const char* kMsu1PackResourceId = "snes.msu1.pack";

// On failure the message is in last_error and, when given, in *error.
bool mod_runtime_commit(const Path& rom_path, std::string* error);
bool mod_runtime_committed(const Path& rom_path);

// The selection was changed by the launcher's provider since it was last read or saved.
void note_selection_changed();
// A fresh catalog: nothing changed since it was read, and no commit refused yet.
void forget_commit_notes();

// "feature "F" of package "P": <message>", and what a plugin or a resource problem is about.
std::string describe_diagnostic(const Diagnostic& diagnostic);

}  // namespace Ostraveil
