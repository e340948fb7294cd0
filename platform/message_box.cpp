// platform/message_box.cpp
#include "platform/message_box.h"
#include "platform/env_switch.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

static bool is_headless_driver(const char* name) {
  return name && (SDL_strcasecmp(name, "dummy") == 0 || SDL_strcasecmp(name, "offscreen") == 0);
}

bool platform_message_box_visible() {
  if (is_headless_driver(env_text("SDL_VIDEODRIVER"))) return false;
  if (SDL_WasInit(SDL_INIT_VIDEO) && is_headless_driver(SDL_GetCurrentVideoDriver())) return false;
  return env_nonempty("DISPLAY") || env_nonempty("WAYLAND_DISPLAY");
}

bool platform_show_error_box(const char* title, const char* text) {
  if (!platform_message_box_visible()) return false;
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title ? title : "", text ? text : "",
                                  nullptr) == 0;
}
