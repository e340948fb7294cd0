// snes/ppu_legacy.h
//
// The legacy line renderer: the per-pixel implementation the host selects when its renderer
// setting asks for it (render flags bit 0 clear). Sprites are evaluated into the sprite line
// before it runs; backgrounds, Mode 7, windows, colour math and brightness are resolved here
// column by column from the BG mode's priority list.
#pragma once
#include <cstdint>

struct Ppu;

// Draws line 1-224 into row line - 1 of the render target, columns -extraLeft..255 + extraRight
// at pixel x + extraMax.
void ppu_draw_whole_line_legacy(Ppu* ppu, int line);

// The front pixel of a screen (0 main, 1 sub) at column x of a line and its 5-bit channels.
// Returns its source: 0-3 a background, 4 a sprite with palette 4-7, 6 a sprite with palette
// 0-3, 5 the backdrop. The sprite line must hold the line's sprites (ppu_runLine fills it).
int ppu_resolve_pixel(Ppu* ppu, int x, int line, int screen, int* red, int* green, int* blue);

// Whether column x lies inside the combined window of a layer (0-3 BG1-BG4, 4 sprites, 5 the
// colour window), the screen's 256 columns only: no widescreen margins.
bool ppu_window_contains(const Ppu* ppu, int layer, int x);

// The BG3 tilemap entry that offset-per-tile reads for a tile column and a tile row (0 the
// horizontal offsets, 1 the vertical ones).
uint16_t ppu_read_offset(const Ppu* ppu, int column, int row);
