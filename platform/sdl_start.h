// platform/sdl_start.h
//
// SDL_Init for the program's two windows (the launcher's and the game's). A local X server can
// turn a new connection away for a moment (the socket's connect answers EAGAIN while the server
// has not yet taken the clients queued before it), which SDL reports as "x11 not available".
// The launcher quits SDL when its window closes and the game starts it again straight after, so
// that moment is met on every PLAY; a few short retries get past it. A driver that is really
// missing fails every try and is reported as before.
//
// Where there is no display at all (no DISPLAY or WAYLAND_DISPLAY, as over a plain SSH login),
// SDL falls back by itself to a video driver that shows nothing ("offscreen"), and a window
// opened there waits unseen for ever. Unless SDL_VIDEODRIVER asked for such a driver (the
// headless runs set "dummy"), that counts as no display: the start fails with
// kSdlStartNoDisplay.
//
// SDL passes a window's title to X through the C library's character type: in the "C" locale a
// program starts in, the UTF-8 title was neither given as _NET_WM_NAME nor converted, and a
// window manager showed its em dash as a lone a-circumflex, cutting the rest. Before the first
// start the character type becomes the player's own where that is UTF-8, else "C.UTF-8"; the
// other categories (number formats above all) stay "C".
#pragma once
#include <cstdint>

// SDL_Init(flags), tried up to kSdlStartTries times kSdlStartRetryMs apart; 0 on success, else
// SDL's error stays in SDL_GetError(). kSdlStartNoDisplay when the video subsystem came up on an
// invisible driver nobody asked for; the subsystems started are quit again.
constexpr int kSdlStartTries = 5;
constexpr uint32_t kSdlStartRetryMs = 20;
constexpr int kSdlStartNoDisplay = -2;
int platform_sdl_init(uint32_t flags);
// The character type platform_sdl_init sets before starting SDL: true when it is UTF-8.
bool platform_sdl_use_utf8_text();
// Whether a platform_sdl_init of this process found no display.
bool platform_sdl_found_no_display();
