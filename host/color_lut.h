// host/color_lut.h
//
// Colour correction that imitates a television screen: the console's 15-bit colours are taken
// through a display gamma, the primaries of a picture tube, a lifted black level and a reduced
// peak white, then encoded for an sRGB display. One table of 32,768 entries is built per chosen
// kind, so that mapping a picture costs one index and one table read per pixel.
#pragma once
#include <cstddef>
#include <cstdint>

enum SnesColorLutKind : unsigned {
  kSnesColorLutRaw = 0,
  kSnesColorLutCrt = 1,
  kSnesColorLutComposite = 2,
  kSnesColorLutTrinitron = 3,
};

// "raw", "crt", "composite", "trinitron" (exact); false, *kind untouched, for anything else.
bool snes_color_lut_kind_from_name(const char* name, int* kind);
// "Raw", "CRT", "Composite", "Trinitron"; kinds above 3 give "Raw".
const char* snes_color_lut_kind_name(unsigned kind);
// Correction off first; kind 0 returns 0, a kind above 3 returns -1; else builds the table and
// returns 1 with correction on, or -1 when it cannot be built.
int snes_color_lut_setup_kind(unsigned kind);
// The kind named by OSTRAVEIL_SCREEN: unset, empty, "raw" or an unknown name return 0 and change
// nothing; a known kind is built as by snes_color_lut_setup_kind and gives 1 (0 on failure).
int snes_color_lut_setup();
int snes_color_lut_active();
// Maps 0x??RRGGBB words through the table by the top five bits of each channel, keeping the top
// byte; with correction off, a plain copy (nothing when src and dst are the same buffer).
void snes_color_lut_map(const uint32_t* src, uint32_t* dst, size_t count);
