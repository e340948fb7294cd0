// runtime/variant_selector.h
//
// The in-game variant selector: a bar at the top of an overlay through which the player browses
// the content variants of the active variant's group, picks a save profile and asks for a
// switch. It shows only while a WRAM byte that the active variant names holds a given value, and
// while it is in use it keeps the buttons it acts on from the game. The caller feeds it the pad
// bits and WRAM every frame, draws it, and prepares the variant that take_switch hands out.
// Main thread only.
#pragma once
#include <cstdint>

struct SnesVariant;

// Pad bits in the order the frame uses (B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R).
enum : uint32_t {
  kSelectorPadB = 0x001,
  kSelectorPadY = 0x002,
  kSelectorPadStart = 0x008,
  kSelectorPadUp = 0x010,
  kSelectorPadDown = 0x020,
  kSelectorPadLeft = 0x040,
  kSelectorPadRight = 0x080,
  kSelectorPadA = 0x100,
  kSelectorPadX = 0x200,
  // What the game does not see while the highlight rests on another variant than the active one.
  kSelectorBrowseMask = 0x3FB,
};

constexpr uint32_t kSelectorGroupMax = 32;

// Starts over from the registry: the highlight on the active variant with its profile, no switch
// pending, nothing withheld.
void snes_variant_selector_sync();
bool snes_variant_selector_visible();
int snes_variant_selector_highlight_index();
int snes_variant_selector_highlight_profile();
// One frame of input: returns the pad bits the game should see. WRAM is the 128 KiB array.
uint32_t snes_variant_selector_filter_input(uint32_t pad, const uint8_t* wram);
// Hands out a pending switch (and clears it); false when none is pending or its variant is gone.
bool snes_variant_selector_take_switch(const SnesVariant** entry, int* profile);
// Draws the bar into 32-bit pixels. Columns between width and the pitch are the buffer's own
// padding and may be drawn into; nothing is drawn outside the rows and the pitch.
void snes_variant_selector_draw(uint32_t* pixels, int pitch, int width, int height);
