// runtime/pending_features.cpp
//
// Stand-ins for the runtime features of runtime/pending_features.h. Each does nothing that could
// lose data. None is left.
#include "runtime/pending_features.h"
