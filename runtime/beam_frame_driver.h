// runtime/beam_frame_driver.h
//
// The frame driver this game uses: frames run from one start of vertical blank to the next, the
// beam raises H/V IRQs, idle time is skipped line by line, and the picture is drawn afterwards by
// replaying the PPU writes recorded during the frame.
#pragma once
#include <cstdint>

struct Ppu;

// Called after a line of the picture is rendered.
typedef void (*FrameLineObserver)(Ppu* ppu, int line, void* user);

// Runs one frame of guest time: NMI at its start (when enabled), the main program on the
// interpreter bridge up to the start of the next vertical blank, IRQs as the beam raises them.
void snes_beam_frame_driver_run_frame();
// Draws the frame just run into the PPU's output surface.
void snes_beam_frame_driver_draw_ppu_frame();
// The same, calling observer after each line 1-224 is rendered (null draws plainly).
void snes_beam_frame_driver_draw_ppu_frame_observed(FrameLineObserver observer, void* user);
// Forgets where the guest was: the next frame starts at the reset vector.
void snes_beam_frame_driver_reset();

// Where interpreted execution continues (24-bit; 0 before the first frame), whether the CPU
// waits on WAI and whether an STP stopped it (until the next reset: no interrupt wakes it).
// Rollback snapshots and save states carry all three; restore puts them back (the address masked
// to 24 bits).
uint32_t snes_beam_frame_driver_resume_pc();
bool snes_beam_frame_driver_wai_halted();
bool snes_beam_frame_driver_stopped();
void snes_beam_frame_driver_restore(uint32_t resume_pc, bool wai_halted, bool stopped = false);
