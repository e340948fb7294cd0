// platform/sdl_start.cpp
//
// A failed SDL_Init undoes the subsystems it started in that call, so trying again needs no
// clean-up of its own.
#include "platform/sdl_start.h"

#include <SDL.h>

int platform_sdl_init(uint32_t flags) {
  int result = -1;
  for (int attempt = 0; attempt < kSdlStartTries; attempt++) {
    if (attempt > 0) SDL_Delay(kSdlStartRetryMs);
    result = SDL_Init(flags);
    if (result == 0) return 0;
  }
  return result;
}
