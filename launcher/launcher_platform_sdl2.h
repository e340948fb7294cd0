// launcher/launcher_platform_sdl2.h
//
// The launcher window: an SDL2 window with an OpenGL 3.3 core context, its logical size (what
// the layout uses and launcher-window.ini stores), its drawable size in pixels and the UI scale
// between the two. The entry point opens it with a title and a logical size, the frame loop
// reads its metrics every frame and presents through it, and the entry point closes it. Closing
// also shuts SDL down unless the host asked to keep it (the in-game launcher returns into a
// program that still uses SDL).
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

// 1 opened, 0 failed (one "[launcher] ..." line on standard error). A null title is "Launcher";
// width and height are logical units.
int launcher_platform_open(LauncherPlatform* platform, const char* title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform* platform);
void launcher_platform_present(LauncherPlatform* platform);
void launcher_platform_close(LauncherPlatform* platform);
void launcher_platform_set_icon(LauncherPlatform* platform, const char* image_path);
void launcher_platform_set_quit_sdl(int quit);
// The keyboard as the last close found it, before its window went (SDL_NUM_SCANCODES entries,
// non-zero for a key held); all zero before any close.
const unsigned char* launcher_platform_keys_held_at_close();

// The size the window is first created with for a requested logical size, before the fit to
// the display: scaled down (never below 820 x 600 where the area allows) when it does not fit
// the usable area less 64 pixels. An unknown area (width or height 0) keeps the request.
void launcher_platform_initial_size(int width, int height, int area_width, int area_height, int* out_width,
                                    int* out_height);

// Metrics from the live sizes: window (w, h), drawable, the display's DPI scale (0 unknown) and
// a forced scale (0 none).
struct LauncherMetrics {
  int logical_width, logical_height;
  float ui_scale, window_to_logical;
};
LauncherMetrics launcher_platform_metrics_for(int window_width, int window_height, int drawable_width,
                                              int drawable_height, float dpi_scale, float forced_scale);

// VOR_FORCE_SCALE when it is a number s with 1 < s <= 4, else 0.
float launcher_platform_forced_scale();
