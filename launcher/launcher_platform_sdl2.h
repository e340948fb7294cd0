// launcher/launcher_platform_sdl2.h
//
// The launcher window: an SDL2 window with an OpenGL 3.3 core context, its logical size (what
// the layout uses and launcher-window.ini stores), its drawable size in pixels and the UI scale
// between the two. The entry point opens it with a title and a logical size, the frame loop
// reads its metrics every frame, and the entry point closes it. The window layer itself comes
// with its own module; until then the entry point reaches it through the seam
// (launcher_seam.h), whose default cannot open a window.
#pragma once

struct SDL_Window;

struct LauncherPlatform {
  SDL_Window* window;
  void* gl_context;        // SDL_GLContext
  int logical_width, logical_height;
  int drawable_width, drawable_height;
  float ui_scale;          // pixels per logical unit
  float window_to_logical; // window-coordinate units per logical unit
  bool close_requested;    // set by the frame loop when the window is to close
};
