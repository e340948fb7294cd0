// platform/sdl_start.h
//
// SDL_Init for the program's two windows (the launcher's and the game's). A local X server can
// turn a new connection away for a moment (the socket's connect answers EAGAIN while the server
// has not yet taken the clients queued before it), which SDL reports as "x11 not available".
// The launcher quits SDL when its window closes and the game starts it again straight after, so
// that moment is met on every PLAY; a few short retries get past it. A driver that is really
// missing fails every try and is reported as before.
#pragma once
#include <cstdint>

// SDL_Init(flags), tried up to kSdlStartTries times kSdlStartRetryMs apart; 0 on success, else
// SDL's error stays in SDL_GetError().
constexpr int kSdlStartTries = 5;
constexpr uint32_t kSdlStartRetryMs = 20;
int platform_sdl_init(uint32_t flags);
