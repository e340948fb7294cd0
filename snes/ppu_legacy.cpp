// snes/ppu_legacy.cpp
//
// The per-pixel renderer is not built yet; until it is, a line asked of it is drawn by the layer
// renderer, so either setting of the host shows the same picture.
//
// When the per-pixel renderer replaces this, it must agree with the layer renderer where the two
// read the same hardware rule:
// - offset-per-tile: a vertical entry with the layer's bit makes the layer row entry + line (no
//   extra + 1), taken from BG3's second row one tile column to the left;
// - vertical mosaic: blocks are counted from the first visible line, so line y shows line
//   y - (y - 1) mod n whether or not MOSAIC was written during the frame;
// - horizontal mosaic: a block shows the pixel of its first column (a multiple of n), also when
//   a window edge falls inside the block;
// - hires modes 5 and 6: the main screen shows layer pixel 2x + 1, the sub screen 2x, with the
//   horizontal scroll counted in pairs of hires pixels (layer x = 2 (x + HOFS) + 1 on the main
//   screen).
#include "snes/ppu_legacy.h"

#include "snes/ppu.h"
#include "snes/ppu_internal.h"

void ppu_draw_whole_line_legacy(Ppu* ppu, int line) { ppu_composeLayeredLine(ppu, line); }
