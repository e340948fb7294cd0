// platform/message_box.h
//
// Message boxes: the last words of the program and the warnings of the ROM check. A box waits
// for a click, so it is only shown when a person can see it: never under the dummy or offscreen
// video drivers and never without a display server.
#pragma once

// True when a message box could be seen: SDL_VIDEODRIVER is not "dummy" or "offscreen", an
// already running SDL video subsystem does not use one of those, and DISPLAY or WAYLAND_DISPLAY
// is set.
bool platform_message_box_visible();

// Shows a modal error box with the title and the text, without a parent window, when
// platform_message_box_visible(). Returns true when a box was shown. While it is open, SIGTERM
// and SIGINT end the program at once (platform/termination.h).
bool platform_show_error_box(const char* title, const char* text);

// The same with the warning icon.
bool platform_show_warning_box(const char* title, const char* text);
