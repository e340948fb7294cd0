// platform/sdl_start.cpp
//
// A failed SDL_Init undoes the subsystems it started in that call, so trying again needs no
// clean-up of its own.
#include "platform/sdl_start.h"

#include <SDL.h>
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/env_switch.h"

// Starts SDL with retries and turns a video start that landed on an invisible driver into a
// failure. The first start that asks for video settles the character type beforehand. The flag
// below is set on that failure and stays set for the rest of the process, even if a later start
// succeeds.
static bool s_found_no_display = false;

// SDL's drivers that open no window anyone can see.
static bool invisible_driver(const char* name) {
  return name && (strcmp(name, "offscreen") == 0 || strcmp(name, "dummy") == 0);
}

static bool utf8_code_set() {
  const char* code_set = nl_langinfo(CODESET);
  return code_set && strcmp(code_set, "UTF-8") == 0;
}

bool platform_sdl_use_utf8_text() {
  if (setlocale(LC_CTYPE, "") && utf8_code_set()) return true;
  if (setlocale(LC_CTYPE, "C.UTF-8") && utf8_code_set()) return true;
  // The tries above may have left a character type in force that is not UTF-8, so it goes back to
  // "C".
  setlocale(LC_CTYPE, "C");
  return false;
}

int platform_sdl_init(uint32_t flags) {
  static bool s_text_set = false;
  if (!s_text_set && (flags & SDL_INIT_VIDEO)) {
    s_text_set = true;
    if (!platform_sdl_use_utf8_text())
      fprintf(stderr,
              "[video] no UTF-8 character type (not even C.UTF-8); window titles may show wrong characters\n");
  }
  int result = -1;
  for (int attempt = 0; attempt < kSdlStartTries; attempt++) {
    if (attempt > 0) SDL_Delay(kSdlStartRetryMs);
    result = SDL_Init(flags);
    if (result == 0) break;
  }
  if (result != 0) return result;
  const char* driver = SDL_GetCurrentVideoDriver();
  if ((flags & SDL_INIT_VIDEO) && !env_nonempty("SDL_VIDEODRIVER") && invisible_driver(driver)) {
    // The name is copied because the driver it belongs to is shut down before the message is
    // built, and the error is set last so the shutdown cannot replace it.
    char name[32];
    snprintf(name, sizeof(name), "%s", driver);
    s_found_no_display = true;
    SDL_QuitSubSystem(flags);
    SDL_SetError("no display (SDL fell back to its \"%s\" video driver, which shows nothing)", name);
    return kSdlStartNoDisplay;
  }
  return 0;
}

bool platform_sdl_found_no_display() { return s_found_no_display; }
