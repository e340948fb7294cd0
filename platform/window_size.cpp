// platform/window_size.cpp
//
// SDL opens libX11 itself at run time, so the program does not link it: XGetGeometry is looked
// up in the library SDL has loaded (RTLD_NOLOAD never loads one of its own). Without SDL's X11
// driver there is nothing to look up and the answer is "cannot say".
#include "platform/window_size.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstring>

bool platform_window_system_size(SDL_Window* window, int* width, int* height) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!window) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.window) return false;
  using GetGeometry = decltype(&XGetGeometry);
  static GetGeometry get_geometry = [] {
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return x11 ? reinterpret_cast<GetGeometry>(dlsym(x11, "XGetGeometry")) : nullptr;
  }();
  if (!get_geometry) return false;
  Window root;
  int x, y;
  unsigned int w, h, border, depth;
  if (!get_geometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border, &depth)) return false;
  *width = int(w);
  *height = int(h);
  return w > 0 && h > 0;
#else
  (void)window;
  (void)width;
  (void)height;
  return false;
#endif
}
