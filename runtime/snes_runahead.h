// runtime/snes_runahead.h
//
// Run-ahead: speculative frames ahead of the presented one, rolled back every frame. (Interface
// seed: until run-ahead is built it is never active.)
#pragma once

// True while run-ahead runs frames ahead (frames > 0 and a machine exists).
bool snes_runahead_active();
