// platform/window_size.h
//
// The size a window really has, asked of the window system itself rather than of SDL, which
// knows it only from the window system's notices. Where a notice never comes, as when no window
// manager acts on a fullscreen request on an X server, SDL's idea of the size and the window
// part ways. On X11 the question goes to the X server through the libX11 that SDL already
// loaded; other video drivers have no separate answer.
#pragma once

struct SDL_Window;

// The window's size in pixels as the window system has it; false when it cannot be asked
// (another video driver, no libX11 loaded, a window without an X window).
bool platform_window_system_size(SDL_Window* window, int* width, int* height);
