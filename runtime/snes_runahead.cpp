// runtime/snes_runahead.cpp
//
// Placeholder until run-ahead is built: no frames are ever run ahead.
#include "runtime/snes_runahead.h"

bool snes_runahead_active() { return false; }
