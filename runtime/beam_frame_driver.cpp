// runtime/beam_frame_driver.cpp
//
// Placeholder driver until it is built.
#include "runtime/beam_frame_driver.h"

void snes_beam_frame_driver_run_frame() {}
void snes_beam_frame_driver_draw_ppu_frame() {}
void snes_beam_frame_driver_reset() {}
void snes_beam_frame_driver_draw_ppu_frame_observed(void (*)(Ppu*, int, void*), void*) {}
