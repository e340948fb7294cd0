// runtime_menu/runtime_ui_imgui.h
//
// The in-game menu drawn with Dear ImGui inside a host's own ImGui frame, in the launcher's look
// (the launcher theme of the menu's console name). Unlike the software renderer it takes the
// mouse and touch: rows and sections react to hovering and clicking, range items get "-" and "+"
// buttons and text items are edited in place. The description's touch style flag picks a layout
// with larger, screen-relative sizes.
#pragma once

#include "runtime_menu/vexlin_runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

// Call between ImGui's new frame and its render. Does nothing without a menu or without a
// current ImGui context. A closed menu draws only its toast, when one is set.
void vexlin_runtime_ui_render_imgui(VexlinRuntimeUi* ui);

#ifdef __cplusplus
}
#endif
