// snes/ws_shadow.h
//
// The widescreen shadow tilemap: a world-space copy of up to two background tilemaps (slot 0 =
// BG1, slot 1 = BG2) that the layer renderers consult for the margin columns a 256-column
// tilemap cannot hold. Slots stay off until the game glue enables them; while off, every lookup
// hands back the VRAM entry it was given.
#pragma once
#include <cstdint>

// One VRAM word write, offered by the PPU's data ports and the guest bus's word write.
void WsShadowOnVramWrite(unsigned address, uint16_t value);
// Whether the renderers must ask WsShadowTile for this layer's entries on this line.
bool WsShadowLayerActive(int slot);
// The entry to draw for the tile whose first pixel is at screen column x.
uint16_t WsShadowTile(int slot, int x, unsigned line_plus_vofs, unsigned hofs, unsigned address,
                      uint16_t entry);
int WsShadowWorldX(int slot);
int WsShadowWorldY(int slot);
int WsShadowScrollX(int slot);
int WsShadowScrollY(int slot);
int WsShadowPresentWorldY(int slot);
