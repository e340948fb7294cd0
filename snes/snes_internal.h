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

// Whether the timer IRQ's condition holds with the beam where it stands, past the first clock of
// the position (the beam itself fires at that clock): on the line VTIME when only the V-IRQ is
// enabled, within the 4-clock dot HTIME otherwise (snes_beam.cpp).
bool timer_condition_holds(const Snes* snes);
// The timer IRQ fires: TIMEUP and the statistics, as when the beam reaches the position.
void timer_irq_fire(Snes* snes);
