// runtime_menu/vexlin_runtime_settings.h
//
// The standard items of the in-game menu (display mode and scale, filters, audio, save states,
// reset, back to the launcher, quit), made from a capability mask: a host states which settings
// it supports and handles their keys ("display.fullscreen", "system.quit", ...) in its
// get_value, set_value and activate callbacks. The menu owns and frees the items it is given.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "runtime_menu/vexlin_runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

// Capability bits, one per standard setting (bit 19 brings two items).
enum VexlinRuntimeUiCapability {
  VEXLIN_RUNTIME_UI_CAP_FULLSCREEN = 0,
  VEXLIN_RUNTIME_UI_CAP_WINDOW_SCALE = 1,
  VEXLIN_RUNTIME_UI_CAP_VIEW_MODE = 2,
  VEXLIN_RUNTIME_UI_CAP_WIDESCREEN_HUD = 3,
  VEXLIN_RUNTIME_UI_CAP_INTEGER_SCALE = 4,
  VEXLIN_RUNTIME_UI_CAP_LINEAR_FILTER = 5,
  VEXLIN_RUNTIME_UI_CAP_TEXTURE_FILTER = 6,
  VEXLIN_RUNTIME_UI_CAP_RESOLUTION_SCALE = 7,
  VEXLIN_RUNTIME_UI_CAP_COLOR_CORRECTION = 8,
  VEXLIN_RUNTIME_UI_CAP_LCD_GHOSTING = 9,
  VEXLIN_RUNTIME_UI_CAP_AUDIO = 10,
  VEXLIN_RUNTIME_UI_CAP_VOLUME = 11,
  VEXLIN_RUNTIME_UI_CAP_RESUME = 12,
  VEXLIN_RUNTIME_UI_CAP_SAVE_STATE = 13,
  VEXLIN_RUNTIME_UI_CAP_LOAD_STATE = 14,
  VEXLIN_RUNTIME_UI_CAP_RESET = 15,
  VEXLIN_RUNTIME_UI_CAP_FMV_FILTER = 16,
  VEXLIN_RUNTIME_UI_CAP_RETURN_TO_LAUNCHER = 17,
  VEXLIN_RUNTIME_UI_CAP_QUIT = 18,
  VEXLIN_RUNTIME_UI_CAP_MENU_BACKDROP = 19,
  VEXLIN_RUNTIME_UI_CAP_PAUSE_IN_MENU = 20,
  VEXLIN_RUNTIME_UI_CAP_STATE_SLOT = 21,
};

// view_mode_flags bits: which widescreen modes exist besides native.
#define VEXLIN_RUNTIME_UI_VIEW_FIXED 2u
#define VEXLIN_RUNTIME_UI_VIEW_ADAPTIVE 4u

typedef struct VexlinRuntimeUiStandardDesc {
  VexlinRuntimeUiDesc base;  // title, callbacks, flags; its item fields are ignored
  uint64_t capabilities;     // one bit per standard setting
  uint32_t view_mode_flags;
  const char* view_native_label;    // null: "Native"
  const char* view_fixed_label;     // null: "16:9 fixed"
  const char* view_adaptive_label;  // null: "Adaptive"
  int max_window_scale;             // 0 or less: 8
  int max_resolution_scale;         // 0 or less: 8
  const VexlinRuntimeUiItem* extra_items;  // the host's own items, placed after the standard ones
  size_t extra_count;
  int max_state_slot;  // 0 or less: 10
} VexlinRuntimeUiStandardDesc;

// Null for a null description, when there is no item at all, or when memory runs out (whatever
// was made is freed).
VexlinRuntimeUi* vexlin_runtime_ui_create_standard(const VexlinRuntimeUiStandardDesc* desc);

#ifdef __cplusplus
}
#endif
