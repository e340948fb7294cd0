// mods/mod_catalog.h
//
// The catalog's life: the host hands over its ROM revision table and the target (the game's id
// and the stock ROM's SHA-256); initialisation scans the installed packages, adds the
// engine-owned coverage package, reads the saved selection, checks it and declares the packages'
// content variants to the runtime library.
#pragma once
#include <string>

#include "mods/mod_model.h"

// Borrows the host's ROM revision rows (kept alive by the host for the whole run); a count of 0
// or less, or no rows, clears them. Every call moves the catalog generation on.
void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision* rows, int count);
// 1 when the catalog is ready; else 0 and the reason in snes_mod_runtime_last_error_c. A null
// root is "mods", a null id or digest the empty text.
int snes_mod_runtime_initialize_c(const char* root, const char* game_id, const char* rom_sha256);

namespace Ostraveil {

inline constexpr const char* kCoverageFeatureId = "capture";

bool mod_runtime_initialize(const Path& root, const std::string& game_id, const std::string& rom_sha256,
                            std::string* error);
// Rebuilds `packages` from root/packages; the selection is left alone. One bad package fails the
// whole scan.
bool scan(Runtime& runtime, std::string* error);
// Declares every variant of every selected package version to the content-variant registry,
// after dropping the ones declared before.
void publish_variants(Runtime& runtime);

}  // namespace Ostraveil
