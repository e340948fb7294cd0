// runtime/snes_overlay_draw.h
//
// Software drawing for the in-game overlays: clipped primitives on a 32-bit 0xAARRGGBB buffer
// whose row stride equals its width, and the 8x8 bitmap font. Every pixel write is clipped on
// its own, so a shape may lie partly or wholly outside the buffer. Nothing here keeps state.
#pragma once
#include <cstdint>

// Characters 0x20 (space) to 0x5A ("Z"), 8 bytes a glyph (top row first, bit 0 the leftmost
// pixel), then one blank cell.
extern const uint8_t FONT8[60 * 8];

// Fills w by h pixels with the top-left corner at (x, y); nothing for w <= 0 or h <= 0.
void snes_ovl_fill_rect(uint32_t* pixels, int width, int height, int x, int y, int w, int h,
                        uint32_t colour);
// One glyph at (x, y), each set bit a scale-by-scale block; clear bits leave the buffer alone.
// "a" to "z" draw "A" to "Z"; bytes outside 0x20..0x5A draw "?". Scale <= 0 draws nothing.
void snes_ovl_draw_char(uint32_t* pixels, int width, int height, int x, int y, unsigned char ch,
                        uint32_t colour, int scale);
// The bytes of the text one after another, 8 * scale pixels apart; no wrapping.
void snes_ovl_draw_text(uint32_t* pixels, int width, int height, int x, int y, const char* text,
                        uint32_t colour, int scale);
