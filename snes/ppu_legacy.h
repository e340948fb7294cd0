// snes/ppu_legacy.h
//
// The legacy line renderer: the per-pixel implementation the host selects when its renderer
// setting asks for it (render flags bit 0 clear). Sprites are evaluated into the sprite line
// before it runs.
#pragma once

struct Ppu;

// Draws line 1-224 into row line - 1 of the render target.
void ppu_draw_whole_line_legacy(Ppu* ppu, int line);
