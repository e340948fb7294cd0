// runtime_menu/vexlin_runtime_ui_argb.h
//
// The software renderer of the in-game menu: draws the open menu and its notification toast
// straight into a 32-bit 0xAARRGGBB pixel buffer, for hosts that lay the menu over the game
// image without a GPU user interface. A built-in 5 x 7 font and a layout for 224-line images
// scaled by whole multiples; colours by console family.
#pragma once
#include <stdint.h>

#include "runtime_menu/vexlin_runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

// Call once per presented frame; each call also counts the status text's timer down by one.
// `stride` is the distance between rows in bytes. Does nothing without a menu or pixels, for an
// empty size, or when a row does not fit in the stride.
void vexlin_runtime_ui_render_argb8888(VexlinRuntimeUi* ui, uint32_t* pixels, int width,
                                       int height, int stride);

#ifdef __cplusplus
}
#endif
