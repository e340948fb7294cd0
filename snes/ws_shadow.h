// snes/ws_shadow.h
//
// The widescreen shadow tilemap: a world-space copy of up to two background tilemaps (slot 0 =
// BG1, slot 1 = BG2) that the layer renderers consult for the margin columns a 256-column
// tilemap cannot hold. The game glue names the camera's world position every frame it wants a
// slot (WsShadowSetWorld or WsShadowSetPeriodicFold, then WsShadowFrame); tiles are learnt from
// VRAM writes, from the visible tilemap window each frame and from explicit prefill and force
// calls. A slot is off until then, and every lookup of an off slot hands back the VRAM entry it
// was given.
//
// All state is process-wide (one machine) and used from the emulation thread only. A slot index
// above 1 makes setters do nothing and queries answer 0 (or the entry handed in).
#pragma once
#include <cstdint>

struct Ppu;

// The world a slot covers, in tiles.
constexpr int kWsShadowColumns = 4096;
constexpr int kWsShadowRows = 512;

// s_marginStats counters, in order ("west": the screen column asked for is negative).
enum WsShadowCounter {
  kWsWestHits, kWsWestMisses, kWsEastHits, kWsEastMisses, kWsPrefills, kWsPrefillReplacements,
  kWsWestFolds, kWsEastFolds, kWsWestBlanks, kWsEastBlanks, kWsWestPassThroughs,
  kWsEastPassThroughs, kWsCounterCount
};

// Settings and the per-frame camera.
void WsShadowSetWorld(int slot, int x, int y);
void WsShadowSetScroll(int slot, int x, int y);
void WsShadowSetPeriodicFold(int slot);
void WsShadowSetBlankTile(int slot, unsigned tile);
void WsShadowSetRetainHistory(int slot, bool on);
void WsShadowSetCaptureCols(int slot, int cols);
void WsShadowSetWestKeep(int slot, int cols);
void WsShadowSetEastKeep(int slot, int cols);
void WsShadowSetRespectGameWrites(int slot, int frames);
void WsShadowSetRejectEastEcho(int slot, bool on);
// Forgets every stored tile of both slots and switches them off; settings and positions stay.
void WsShadowReset();

// One VRAM word write, offered by the PPU's data ports and the guest bus's word write.
void WsShadowOnVramWrite(unsigned address, uint16_t value);
// Whether WsShadowOnVramWrite would learn anything now (a slot is on and has its tile store);
// it changes only at a frame or a reset, never in the middle of a transfer.
bool WsShadowWatchesVram();
// The per-frame work of both slots, once per frame after the game set their positions.
void WsShadowFrame(const Ppu* ppu);

// Whether the renderers must ask WsShadowTile for this layer's entries on this line.
bool WsShadowLayerActive(int slot);
// The entry to draw for the tile whose first pixel is at screen column x.
uint16_t WsShadowTile(int slot, int x, unsigned line_plus_vofs, unsigned hofs, unsigned address,
                      uint16_t entry);

// Explicit tiles, in world tile columns and rows.
void WsShadowPrefillTile(int slot, unsigned col, unsigned row, uint16_t entry);
void WsShadowForceTile(int slot, unsigned col, unsigned row, uint16_t entry);
void WsShadowForceWestViewportTile(int slot, unsigned col, unsigned row, uint16_t entry);
void WsShadowPrefillWestViewportTile(int slot, unsigned col, unsigned row, uint16_t entry);
void WsShadowInvalidateTile(int slot, unsigned col, unsigned row);
bool WsShadowLookupWorldTile(int slot, unsigned col, unsigned row, uint16_t* entry);
// 0 not stored (or outside), 1 a game or forced tile, 2 a prefilled one; the entry when stored.
int WsShadowDebugCell(int slot, unsigned col, unsigned row, uint16_t* entry);
void WsShadowGetMarginStats(int slot, uint64_t out[kWsCounterCount]);

int WsShadowWorldX(int slot);
int WsShadowWorldY(int slot);
int WsShadowScrollX(int slot);
int WsShadowScrollY(int slot);
int WsShadowPresentWorldY(int slot);

// Kept for the game glue's interface; they do nothing.
void WsShadowExtendEdges();
void WsShadowExtendSolidEdges();
void WsShadowContinueSeam();

// How well a live viewport capture matches the previous one moved down by dy tile rows: -1
// when the two share fewer than 4 world columns or the comparison counts fewer than 16 tiles.
// Arrays are 32 entries per row.
int ScoreLiveViewportDy(const uint16_t* prev_entries, const uint8_t* prev_non_blank,
                        int prev_cols, int prev_rows, int prev_world_tile_x,
                        const uint16_t* live_entries, const uint8_t* live_non_blank,
                        int live_cols, int live_rows, int live_world_tile_x, int dy, int* count);
