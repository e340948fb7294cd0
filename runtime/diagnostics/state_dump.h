// runtime/diagnostics/state_dump.h
//
// One complete snapshot of the machine on demand (the test script's dump command), for comparing
// a moment of a run with another emulator: the picture, the memories, the PPU and DMA registers as
// JSON, the PPU write log and the DMA events of the frame, Super FX jobs, APU port events and a
// summary.
#pragma once
#include <cstdint>

// Writes the files "<dir>/<name><extension>" (just "<name><extension>" when dir is null or
// empty): ".fb.bgrx" and ".fb.bmp" (when pixels is not null and height > 0: 256 pixels a row from
// first_column, rows pitch bytes apart), ".wram.bin", ".vram.bin", ".cgram.bin", ".oam.bin",
// ".sram.bin" (with battery RAM), ".regs.json", ".ppuw.tsv", ".dma.tsv", ".gsu.tsv" (Super FX
// cartridges), ".apu.tsv" and ".info.json". Goes on after every failure; a file that cannot be
// created is named on standard error ("state_dump: cannot open '%s'"). Returns 0 when every memory
// and picture image was written completely, -1 otherwise.
int snes_state_dump(const char* dir, const char* name, const uint32_t* pixels, int pitch,
                    int first_column, int height, uint32_t frame);
