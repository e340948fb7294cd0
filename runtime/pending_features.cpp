// runtime/pending_features.cpp
//
// Stand-ins for the features of runtime/pending_features.h. Each does nothing that could lose
// data: no mod package is read or touched.
#include "runtime/pending_features.h"

void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision*, int) {}
int snes_mod_runtime_initialize_c(const char*, const char*, const char*) { return 0; }
int snes_mod_runtime_commit_c(const char*) { return 1; }
void snes_mod_runtime_activate_plugins_c() {}
const char* snes_mod_runtime_last_error_c() { return "mod packages are not built yet"; }
