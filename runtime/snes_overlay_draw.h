// runtime/snes_overlay_draw.h
//
// Software drawing for the in-game overlays (save-state browser, rewind filmstrip, on-screen
// display): clipped primitives into a feature's own 32-bit buffer, the two scalers the host uses
// to put an overlay or the frozen game frame into its presentation buffer, and the 8x8 fonts.
//
// Pixels are 0xAARRGGBB. A drawing buffer is row-major with a row stride equal to its width;
// every primitive takes the buffer, its width and its height first and writes only pixels with
// 0 <= x < width and 0 <= y < height, so a shape may lie partly or wholly outside. The host
// buffers of the scalers are addressed with a row pitch in bytes instead. Colours are written
// as they are, without blending, except by the panel blit. Nothing here keeps state.
//
// An overlay image is handed out through three out-parameters (pixels, width, height) and a
// true result, or null, 0, 0 and false when there is nothing to show; any out-parameter may be
// null. The pixels belong to the feature and stay valid until its next call.
#pragma once
#include <cstdint>

// The menu and filmstrip font: glyphs for 0x20 (space) to 0x5A ("Z"), then one blank cell; 8
// bytes a glyph, top row first, bit 0 the leftmost pixel. The OSD font has the same layout for
// 0x20 to 0x7E, lower case included. Both are the public-domain 8x8 PC BIOS shapes.
constexpr int kFont8Glyphs = 59;
constexpr int kFont8x8Glyphs = 95;
extern const uint8_t FONT8[(kFont8Glyphs + 1) * 8];
extern const uint8_t FONT8X8[kFont8x8Glyphs * 8];

// The w x h rectangle with its top-left corner at (x, y); nothing for w <= 0 or h <= 0.
void snes_ovl_fill_rect(uint32_t* pixels, int width, int height, int x, int y, int w, int h,
                        uint32_t colour);
// A one-pixel outline of that rectangle; nothing for w <= 0 or h <= 0.
void snes_ovl_stroke_rect(uint32_t* pixels, int width, int height, int x, int y, int w, int h,
                          uint32_t colour);
// Every pixel (cx+dx, cy+dy) with dx*dx + dy*dy <= r*r; nothing for r < 0.
void snes_ovl_fill_disc(uint32_t* pixels, int width, int height, int cx, int cy, int r,
                        uint32_t colour);
// One FONT8 glyph at (x, y), each set bit a scale x scale block, clear bits untouched. "a" to "z"
// draw "A" to "Z", 0x20..0x5A their own glyph, every other byte "?". Nothing for scale <= 0.
void snes_ovl_draw_char(uint32_t* pixels, int width, int height, int x, int y, uint8_t ch,
                        uint32_t colour, int scale);
// The bytes of a NUL-terminated text, 8 * scale pixels apart; no wrapping; null draws nothing.
void snes_ovl_draw_text(uint32_t* pixels, int width, int height, int x, int y, const char* text,
                        uint32_t colour, int scale);
// A pad-button badge in the 19 x 19 box at (x, y): a one-pixel ring in the colour around a dark
// face, and the letter in the colour.
void snes_ovl_draw_button(uint32_t* pixels, int width, int height, int x, int y, uint8_t letter,
                          uint32_t colour);
// The whole of src scaled by nearest neighbour into the w x h rectangle at (x, y), every pixel
// written with alpha 0xFF: the thumbnails (frame to thumbnail, thumbnail to picture box).
// Destination pixel (x+i, y+j) takes source ((i * src_width) / w, (j * src_height) / h).
void snes_ovl_draw_scaled_opaque(uint32_t* pixels, int width, int height, int x, int y, int w,
                                 int h, const uint32_t* src, int src_width, int src_height);

// Host buffers (pitches in bytes). Nearest-neighbour copy of a whole picture: destination (x, y)
// takes source ((x * src_width) / dst_width, (y * src_height) / dst_height), value unchanged.
void snes_ovl_upscale_frame(uint32_t* dst, int dst_pitch, int dst_width, int dst_height,
                            const uint32_t* src, int src_pitch, int src_width, int src_height);
// An overlay image (row stride = src_width) scaled into the out_width x out_height rectangle at
// (x, y), with per-pixel alpha: 0 keeps the destination, 255 copies the source pixel, anything
// between blends each channel and gives alpha 0xFF.
void snes_ovl_blit_panel_rect(uint32_t* dst, int dst_pitch, int dst_width, int dst_height,
                              const uint32_t* src, int src_width, int src_height, int x, int y,
                              int out_width, int out_height);
// The whole image fitted into the destination keeping its aspect ratio, centred.
void snes_ovl_blit_panel(uint32_t* dst, int dst_pitch, int dst_width, int dst_height,
                         const uint32_t* src, int src_width, int src_height);

// Stores an overlay image into the out-parameters (each may be null) and returns 1; with a null
// pixels pointer it stores null, 0, 0 and returns 0.
int snes_ovl_hand_out(const uint32_t* pixels, int width, int height, const uint32_t** out_pixels,
                      int* out_width, int* out_height);
