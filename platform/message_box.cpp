// platform/message_box.cpp
//
// SDL's simple message box, guarded: the same check decides for every box, so that no error or
// warning can stop a headless run or a test waiting for a click that never comes.
#include "platform/message_box.h"
#include "platform/env_switch.h"
#include "platform/termination.h"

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

static bool show_box(Uint32 flags, const char* title, const char* text) {
  if (!platform_message_box_visible()) return false;
  // The box waits for a click and takes no quit request: an ending signal meanwhile ends the
  // program at once, with the box's text on standard error.
  platform_termination_blocking_begin(text ? text : "");
  const bool shown = SDL_ShowSimpleMessageBox(flags, title ? title : "", text ? text : "", nullptr) == 0;
  platform_termination_blocking_end();
  return shown;
}

bool platform_show_error_box(const char* title, const char* text) {
  return show_box(SDL_MESSAGEBOX_ERROR, title, text);
}

bool platform_show_warning_box(const char* title, const char* text) {
  return show_box(SDL_MESSAGEBOX_WARNING, title, text);
}
