// runtime/beam_frame_driver.h
//
// The frame driver this game uses: frames run from one start of vertical blank to the next, the
// beam raises H/V IRQs, idle time is skipped line by line, and the picture is drawn afterwards by
// replaying the PPU writes recorded during the frame. (Interface seed.)
#pragma once

struct Ppu;

void snes_beam_frame_driver_run_frame();
void snes_beam_frame_driver_draw_ppu_frame();
void snes_beam_frame_driver_reset();
void snes_beam_frame_driver_draw_ppu_frame_observed(void (*observer)(Ppu* ppu, int line, void* user),
                                                    void* user);
