// snes/ws_shadow.cpp
//
// The shadow's query side with every slot off: nothing in this program enables a slot yet, so
// VRAM writes are not captured and lookups pass the VRAM entry through unchanged.
#include "snes/ws_shadow.h"

void WsShadowOnVramWrite(unsigned, uint16_t) {}
bool WsShadowLayerActive(int) { return false; }
uint16_t WsShadowTile(int, int, unsigned, unsigned, unsigned, uint16_t entry) { return entry; }
int WsShadowWorldX(int) { return 0; }
int WsShadowWorldY(int) { return 0; }
int WsShadowScrollX(int) { return 0; }
int WsShadowScrollY(int) { return 0; }
int WsShadowPresentWorldY(int) { return 0; }
