// launcher/launcher_platform_sdl2.cpp
//
// The window is sized in two passes: a first guess from the requested logical size and the
// usable area of the first display, then, once the window exists and its scale is known, a fit
// to the display it landed on. A window manager may still place it elsewhere; the metrics are
// read again every frame, so the layout follows whatever size the window really has.
#include "launcher/launcher_platform_sdl2.h"

#include <SDL.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_image.h"
#include "platform/env_switch.h"
#include "platform/sdl_start.h"

static bool s_quit_sdl = true;

// Mesa's software rasteriser keeps a frame's triangles in blocks of its own that it frees when
// the frame is drawn and allocates again for the next. glibc hands the top of its heap back to
// the kernel once more than 128 KiB of it lies free, so a page with a few hundred triangles more
// than the heap's slack paid for a fresh mapping of those blocks, a page fault for every 4 KiB,
// in every frame (the controller view's binding table: about 190 faults and 1.9 ms a frame).
// Up to 16 MiB of the heap's top may now stay free between frames. Setting a threshold also
// stops glibc from raising the mmap threshold as large blocks are freed, so that one is raised
// here instead: blocks below 8 MiB come from the heap, not from a mapping of their own. Both
// hold for the rest of the process, the game's frames included.
static void keep_heap_between_frames() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
#endif
}

void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

float launcher_platform_forced_scale() {
  const char* text = env_nonempty_text("VOR_FORCE_SCALE");
  if (!text) return 0;
  char* end = nullptr;
  double s = strtod(text, &end);
  if (end == text) return 0;
  return s > 1.0 && s <= 4.0 ? float(s) : 0;
}

// VOR_FORCE_USABLE_BOUNDS "WxH" with both positive.
static bool forced_usable_bounds(int* width, int* height) {
  const char* text = env_nonempty_text("VOR_FORCE_USABLE_BOUNDS");
  int w = 0, h = 0;
  if (!text || sscanf(text, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

void launcher_platform_initial_size(int width, int height, int area_width, int area_height, int* out_width,
                                    int* out_height) {
  *out_width = width;
  *out_height = height;
  if (area_width <= 0 || area_height <= 0) return;
  int avail_w = area_width - 64, avail_h = area_height - 64;
  if (width <= avail_w && height <= avail_h) return;
  float s = float(avail_w) / float(width);
  float sh = float(avail_h) / float(height);
  if (sh < s) s = sh;
  float scaled_w = float(width), scaled_h = float(height);
  if (s < 1.0f) {
    scaled_w = float(width) * s;
    scaled_h = float(height) * s;
  }
  int w = int(scaled_w), h = int(scaled_h);
  if (w < 820 && avail_w >= 820) w = 820;
  else if (avail_w < w) w = avail_w;
  if (avail_h >= 600 && h < 600) h = 600;
  else if (avail_h < h) h = avail_h;
  if (w > 0) *out_width = w;
  if (h > 0) *out_height = h;
}

LauncherMetrics launcher_platform_metrics_for(int w, int h, int dw, int dh, float dpi_scale, float forced) {
  float s = w > 0 && dw > 0 ? float(dw) / float(w) : 1.0f;
  if (s <= 1.001f && dpi_scale > s) s = dpi_scale;
  if (forced > 0) s = forced;
  LauncherMetrics m = {w, h, s, 1.0f};
  (void)dh;
  if (w > 0 && s > 1.0f && (w == dw || forced > 0)) {
    m.logical_width = int(float(dw) / s);
    m.logical_height = int(float(dh) / s);
    if (m.logical_width > 0) m.window_to_logical = float(w) / float(m.logical_width);
  }
  return m;
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
  if (!p || !p->window) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(p->window, &w, &h);
  SDL_GL_GetDrawableSize(p->window, &p->drawable_width, &p->drawable_height);
  float dpi_scale = 0;
  float ddpi = 0, hdpi = 0, vdpi = 0;
  int display = SDL_GetWindowDisplayIndex(p->window);
  if (display >= 0 && SDL_GetDisplayDPI(display, &ddpi, &hdpi, &vdpi) == 0 && hdpi > 0) dpi_scale = hdpi / 96.0f;
  LauncherMetrics m =
      launcher_platform_metrics_for(w, h, p->drawable_width, p->drawable_height, dpi_scale, launcher_platform_forced_scale());
  p->logical_width = m.logical_width;
  p->logical_height = m.logical_height;
  p->ui_scale = m.ui_scale;
  p->window_to_logical = m.window_to_logical;
}

static void fail_quit() {
  if (s_quit_sdl) SDL_Quit();
}

// Step two of the sizing: the window's own display, its borders and its scale.
static void fit_to_display(LauncherPlatform* p, int width, int height) {
  float r = p->window_to_logical > 0 ? p->window_to_logical : 1.0f;
  int target_w = int(float(width) * r), target_h = int(float(height) * r);
  SDL_Rect area;
  int display = SDL_GetWindowDisplayIndex(p->window);
  bool known = false;
  int fw = 0, fh = 0;
  if (forced_usable_bounds(&fw, &fh)) {
    area = {0, 0, fw, fh};
    known = true;
  } else if (display >= 0 && SDL_GetDisplayUsableBounds(display, &area) == 0 && area.w > 0 && area.h > 0) {
    known = true;
  }
  if (!known) {
    if (r != 1.0f) {
      SDL_SetWindowSize(p->window, target_w, target_h);
      SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      launcher_platform_refresh_metrics(p);
    }
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  int margin = 2 * int(16.0f * r);
  int room_w = area.w - left - right - margin, room_h = area.h - top - bottom - margin;
  bool maximise = false;
  if ((target_w <= room_w && target_h <= room_h) || room_w <= 0 || room_h <= 0) {
    SDL_SetWindowSize(p->window, target_w, target_h);
  } else {
    SDL_SetWindowSize(p->window, target_w < room_w ? target_w : room_w, target_h < room_h ? target_h : room_h);
    maximise = true;
  }
  int ww = 0, wh = 0;
  SDL_GetWindowSize(p->window, &ww, &wh);
  int x = area.x + left + (area.w - ww - left - right) / 2;
  int y = area.y + top + (area.h - wh - top - bottom) / 2;
  if (x < area.x + left) x = area.x + left;
  if (y < area.y + top) y = area.y + top;
  SDL_SetWindowPosition(p->window, x, y);
  if (maximise) SDL_MaximizeWindow(p->window);
  launcher_platform_refresh_metrics(p);
}

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
  if (!p) return 0;
  memset(p, 0, sizeof(*p));
  launcher_boot_timing_mark("vlx:platform_open:begin");
  SDL_SetMainReady();
  keep_heap_between_frames();
  SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
  SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "0");
  SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0", SDL_HINT_DEFAULT);
  if (platform_sdl_init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
    fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return 0;
  }
  SDL_version linked;
  SDL_GetVersion(&linked);
  fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", linked.major, linked.minor, linked.patch, SDL_GetRevision());

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

  int create_w = width, create_h = height;
  float forced = launcher_platform_forced_scale();
  if (width > 0 && height > 0) {
    if (forced > 0) {
      create_w = int(float(width) * forced);
      create_h = int(float(height) * forced);
    } else {
      int aw = 0, ah = 0;
      SDL_Rect bounds;
      if (!forced_usable_bounds(&aw, &ah) && SDL_GetDisplayUsableBounds(0, &bounds) == 0) {
        aw = bounds.w;
        ah = bounds.h;
      }
      launcher_platform_initial_size(width, height, aw, ah, &create_w, &create_h);
    }
  }
  if (create_w <= 0) create_w = 1100;
  if (create_h <= 0) create_h = 880;

  bool hidden = env_nonempty("VOR_SCRIPT") && env_nonempty("VOR_TEST_HIDDEN");
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | (hidden ? SDL_WINDOW_HIDDEN : 0);
  p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, create_w,
                               create_h, flags);
  if (!p->window) {
    fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    fail_quit();
    return 0;
  }
  p->gl_context = SDL_GL_CreateContext(p->window);
  if (!p->gl_context) {
    fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(p->window);
    p->window = nullptr;
    fail_quit();
    return 0;
  }
  SDL_GL_MakeCurrent(p->window, p->gl_context);
  SDL_GL_SetSwapInterval(1);
  if (!hidden) SDL_RaiseWindow(p->window);
  launcher_platform_refresh_metrics(p);
  if (width > 0 && height > 0) fit_to_display(p, width, height);
  launcher_boot_timing_mark("vlx:platform_open:window+gl_ready");
  return 1;
}

void launcher_platform_present(LauncherPlatform* p) {
  if (p && p->window) SDL_GL_SwapWindow(p->window);
}

// Taken before the window goes: SDL releases every key when the window with the keyboard does.
static unsigned char s_keys_held_at_close[SDL_NUM_SCANCODES];

const unsigned char* launcher_platform_keys_held_at_close() { return s_keys_held_at_close; }

void launcher_platform_close(LauncherPlatform* p) {
  if (!p) return;
  if (p->window) {
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    memset(s_keys_held_at_close, 0, sizeof(s_keys_held_at_close));
    if (keys) memcpy(s_keys_held_at_close, keys, size_t(count < SDL_NUM_SCANCODES ? count : SDL_NUM_SCANCODES));
  }
  if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
  if (p->window) SDL_DestroyWindow(p->window);
  p->gl_context = nullptr;
  p->window = nullptr;
  SDL_GL_ResetAttributes();
  if (s_quit_sdl) SDL_Quit();
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* image_path) {
  if (!p || !p->window || !image_path || !image_path[0]) return;
  int w = 0, h = 0;
  unsigned char* pixels = launcher_image_load_rgba(image_path, &w, &h);
  if (!pixels) return;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, w * 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u);
  if (surface) {
    SDL_SetWindowIcon(p->window, surface);
    SDL_FreeSurface(surface);
  }
  launcher_image_free(pixels);
}
