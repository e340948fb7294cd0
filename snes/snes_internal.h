// snes/snes_internal.h
//
// What the machine record's source files share among themselves and no other module needs.
#pragma once
#include <cstdint>

struct Snes;

// The last line of the picture; the vblank starts on the next.
constexpr uint32_t kLastVisibleLine = 224;

// HVBJOY ($4212), which moves the beam while code outside the interpreter polls it
// (snes_beam.cpp).
uint8_t read_hvbjoy(Snes* snes);
