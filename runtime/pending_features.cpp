// runtime/pending_features.cpp
//
// Stand-ins for the features of runtime/pending_features.h. Each does nothing that could lose
// data: no mod package is committed or activated.
#include "runtime/pending_features.h"

int snes_mod_runtime_commit_c(const char*) { return 1; }
void snes_mod_runtime_activate_plugins_c() {}
