// runtime/pending_features.cpp
//
// Stand-ins for the runtime features of runtime/pending_features.h. Each does nothing that could
// lose data: no report is written.
#include "runtime/pending_features.h"

void vexlin_post_mortem_dump(const char*, const void*) {}
