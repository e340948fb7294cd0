// launcher/views/ui_compat.h
//
// What the views need from Dear ImGui that the packaged 1.86 lacks, in one place: child regions
// that take the height of their content, text links that open only through the launcher's own
// opener, a marquee for an indeterminate progress bar, tooltips with a hover delay (also over
// disabled items), the navigation cursor kept visible, and named-key and gamepad polling through
// SDL's state. Views call these instead of the newer ImGui calls of the same purpose.
#pragma once
#include <imgui.h>

namespace ui_compat {

// A child whose height follows its content (measured on the previous frame; the first frame
// gets min_height). Always pair with end_auto_child.
bool begin_auto_child(const char* id, float width, bool border, ImGuiWindowFlags flags = 0, float min_height = 1.0f);
void end_auto_child();

// An indeterminate bar: a block sliding across the width, driven by the ImGui time.
void progress_marquee(float width, float height);

// Tooltip delays: normal (0.40 s of hover), none.
enum TooltipDelay { kDelayNormal, kDelayNone };
// Shows text as a tooltip over the last item when it has been hovered long enough; with
// also_disabled the tooltip also shows over a disabled item. True while shown.
bool item_tooltip(const char* text, TooltipDelay delay = kDelayNormal, bool also_disabled = false);
// The same test without drawing, for tooltips with richer content (call BeginTooltip after it).
bool item_tooltip_due(TooltipDelay delay, bool also_disabled);

// A clickable text in the link colour; true when clicked. Opening is the caller's, through the
// launcher's opener (launcher_open_url), never ImGui's.
bool text_link(const char* label);

// Keeps the keyboard/gamepad navigation cursor drawn even after mouse use.
void keep_nav_cursor_visible();

// A named key went down this frame (SDL scancode); ImGui's legacy key array is indexed by it.
bool key_pressed(int sdl_scancode);

}  // namespace ui_compat
