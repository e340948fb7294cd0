// host/host_renderer.cpp
//
// The SDL back end streams each frame into a texture of the frame's own size and lets the render
// driver scale it into the letterbox rectangle, so the picture keeps its pixel proportions at any
// window size; the texture is made again whenever the frame size changes (widescreen, the doubled
// frozen view of the overlays). The scale-quality hint is read by SDL when a texture is created,
// which is why it is set again after every re-creation.
//
// Without an accelerated renderer (SDL's dummy video driver has none) the back end falls back to
// SDL's software renderer and says so, rather than ending the start.
//
// The letterbox fills a margin of less than one scaled source pixel: a one-pixel black seam at a
// window edge looks like a fault, a picture stretched by under one pixel does not.
#include "host/host_renderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/config_schema.h"
#include "host/game_host.h"
#include "host/fatal.h"
#include "host/host_commands.h"
#include "host/host_env.h"
#include "host/host_main.h"
#include "host/tzk_config.h"
#include "platform/window_size.h"
#include "runtime/diagnostics/host_report.h"

RendererFuncs g_renderer_funcs;
SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_texture = nullptr;
SDL_Rect g_sdl_renderer_rect;
SDL_Rect g_sdl_present_rect;

const uint8_t kNumerators[3] = {7, 1, 7};
const uint8_t kDenominators[3] = {6, 1, 8};

int g_renderer_count = 0;
char g_renderer_id[kRendererMaxChoices][32];
char g_renderer_label[kRendererMaxChoices][32];
const char* g_renderer_label_ptr[kRendererMaxChoices];

uint8_t g_current_window_scale = 2;

static bool s_texture_locked = false;

// ---- Shared ----

void RendererLetterbox(int width, int height, int output_width, int output_height, int aspect,
                       bool ignore_aspect, int rect[4]) {
  rect[0] = 0;
  rect[1] = 0;
  rect[2] = output_width > 1 ? output_width : 1;
  rect[3] = output_height > 1 ? output_height : 1;
  if (width >= 1 && height >= 1 && output_width >= 1 && output_height >= 1 && !ignore_aspect) {
    if (aspect < 0 || aspect >= 3) aspect = 0;
    double display_width = double(kNumerators[aspect]) * width / kDenominators[aspect];
    double scale = std::fmin(output_width / display_width, double(output_height) / height);
    int w = int(display_width * scale + 0.5);
    int h = int(height * scale + 0.5);
    int margin_x = output_width - w;
    int margin_y = output_height - h;
    if (margin_x > 0 && margin_x <= (output_width + width - 1) / width) {
      rect[0] = 0;
      rect[2] = output_width;
    } else {
      rect[0] = margin_x / 2;
      rect[2] = w;
    }
    if (margin_y > 0 && margin_y <= (output_height + height - 1) / height) {
      rect[1] = 0;
      rect[3] = output_height;
    } else {
      rect[1] = margin_y / 2;
      rect[3] = h;
    }
  }
  if (g_game && g_game->viewport) g_game->viewport(width, height, output_width, output_height, rect);
}

int RendererSwapInterval() {
  if (HostRefreshHookActive() || g_config.DisableFrameDelay || g_config.VSync == kVSyncOff) return 0;
  return g_config.VSync == kVSyncAdaptive ? -1 : 1;
}

// ---- The SDL back end ----

static void set_scale_quality_hint() {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, g_config.LinearFiltering ? "best" : "nearest");
}

static double display_refresh_hz(SDL_Window* window) {
  SDL_DisplayMode mode;
  int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) return 60.0;
  return mode.refresh_rate;
}

bool SdlRenderer_Init(SDL_Window* window) {
  if (g_config.Shader && g_config.Shader[0])
    fprintf(stderr, "Warning: Shaders are supported only with the OpenGL backend\n");
  Uint32 flags;
  if (g_config.OutputMethod == kOutputSdlSoftware) {
    flags = SDL_RENDERER_SOFTWARE;
  } else {
    flags = SDL_RENDERER_ACCELERATED;
    if (g_config.VSync != kVSyncOff && !g_config.DisableFrameDelay && !HostRefreshHookActive())
      flags |= SDL_RENDERER_PRESENTVSYNC;
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, flags);
  if (!renderer && g_config.OutputMethod != kOutputSdlSoftware) {
    // SDL's dummy video driver, and a display without a GPU driver, have no accelerated
    // renderer; the software one draws everywhere, so the game still starts.
    fprintf(stderr, "[video] No accelerated renderer here (%s); drawing with the software renderer\n", SDL_GetError());
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!renderer) {
    printf("Failed to create renderer: %s\n", SDL_GetError());
    return false;
  }
  if (HostGetenv("HOST_PROFILE") || HostGetenv("FRAME_TIMING")) {
    SDL_RendererInfo info;
    const char* name = SDL_GetRendererInfo(renderer, &info) == 0 && info.name ? info.name : "(unknown)";
    SDL_RendererInfo again;
    int vsync = SDL_GetRendererInfo(renderer, &again) == 0 ? ((again.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0) : -2;
    printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", name, vsync,
           display_refresh_hz(window), g_simulation_hz);
  }
  g_renderer = renderer;
  g_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                g_snes_width, g_snes_height);
  if (!g_texture) {
    printf("Failed to create texture: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetTextureBlendMode(g_texture, SDL_BLENDMODE_NONE);
  set_scale_quality_hint();
  return true;
}

void SdlRenderer_Destroy() {
  if (g_texture) SDL_DestroyTexture(g_texture);
  if (g_renderer) SDL_DestroyRenderer(g_renderer);
  g_texture = nullptr;
  g_renderer = nullptr;
}

void SdlRenderer_GetOutputSize(int* width, int* height) {
  if (!g_renderer || SDL_GetRendererOutputSize(g_renderer, width, height) != 0) {
    *width = 0;
    *height = 0;
  }
}

void SdlRenderer_BeginDraw(int width, int height, uint8_t** pixels, int* pitch) {
  *pixels = nullptr;
  *pitch = 0;
  if (!g_renderer) return;
  int texture_width = 0, texture_height = 0;
  if (g_texture) SDL_QueryTexture(g_texture, nullptr, nullptr, &texture_width, &texture_height);
  if (!g_texture || texture_width != width || texture_height != height) {
    if (g_texture) SDL_DestroyTexture(g_texture);
    g_texture = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  width, height);
    if (!g_texture) Die("SDL texture allocation failed");
    set_scale_quality_hint();
  }
  SDL_SetTextureBlendMode(g_texture, SDL_BLENDMODE_NONE);
  int output_width = 0, output_height = 0;
  SdlRenderer_GetOutputSize(&output_width, &output_height);
  int rect[4];
  RendererLetterbox(width, height, output_width, output_height, g_config.DisplayAspect,
                    g_config.IgnoreAspectRatio != 0, rect);
  g_sdl_present_rect = SDL_Rect{rect[0], rect[1], rect[2], rect[3]};
  g_sdl_renderer_rect = SDL_Rect{0, 0, width, height};
  void* locked = nullptr;
  if (SDL_LockTexture(g_texture, &g_sdl_renderer_rect, &locked, pitch) != 0) {
    printf("Failed to lock texture: %s\n", SDL_GetError());
    *pitch = 0;
    return;
  }
  s_texture_locked = true;
  *pixels = static_cast<uint8_t*>(locked);
}

void SdlRenderer_EndDraw() {
  if (!g_renderer) return;
  // A texture that was never locked has nothing new to show; unlocking it would be an error.
  if (s_texture_locked) SDL_UnlockTexture(g_texture);
  s_texture_locked = false;
  SDL_RenderClear(g_renderer);
  if (g_texture) SDL_RenderCopy(g_renderer, g_texture, &g_sdl_renderer_rect, &g_sdl_present_rect);
  SDL_RenderPresent(g_renderer);
}

void SdlRenderer_Reconfigure() {
  if (!g_renderer) return;
  if (g_config.OutputMethod != kOutputSdlSoftware) {
    bool on = !HostRefreshHookActive() && !g_config.DisableFrameDelay && g_config.VSync != kVSyncOff;
    SDL_RenderSetVSync(g_renderer, on ? 1 : 0);
  }
  if (g_texture) set_scale_quality_hint();
}

void SdlRenderer_Fill(RendererFuncs* funcs) {
  funcs->Init = SdlRenderer_Init;
  funcs->Destroy = SdlRenderer_Destroy;
  funcs->GetOutputSize = SdlRenderer_GetOutputSize;
  funcs->BeginDraw = SdlRenderer_BeginDraw;
  funcs->EndDraw = SdlRenderer_EndDraw;
  funcs->Reconfigure = SdlRenderer_Reconfigure;
  funcs->RequestScreenshot = nullptr;  // only the OpenGL back end saves screenshots
  funcs->SetVSync = nullptr;           // Reconfigure works v-sync out from the configuration
}

// ---- Renderer choices ----

static void add_choice(const char* id, const char* label) {
  snprintf(g_renderer_id[g_renderer_count], sizeof(g_renderer_id[0]), "%s", id);
  snprintf(g_renderer_label[g_renderer_count], sizeof(g_renderer_label[0]), "%s", label);
  g_renderer_count++;
}

static const char* driver_label(const char* name) {
  static const struct {
    const char* name;
    const char* label;
  } kLabels[] = {{"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"},
                 {"vulkan", "Vulkan"},       {"metal", "Metal"},             {"gpu", "SDL3_GPU"},
                 {"software", "Software"}};
  for (const auto& l : kLabels)
    if (strcmp(name, l.name) == 0) return l.label;
  return name;
}

void RendererEnumerate() {
  if (g_renderer_count != 0) return;
  add_choice("auto", "Auto");
  add_choice("opengl", "OpenGL");
  int drivers = SDL_GetNumRenderDrivers();
  for (int i = 0; i < drivers && g_renderer_count < kRendererMaxChoices; i++) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) != 0 || !info.name || !info.name[0]) continue;
    if (strcmp(info.name, "opengl") == 0 || strcmp(info.name, "opengles2") == 0 ||
        strcmp(info.name, "opengles") == 0)
      continue;
    add_choice(info.name, driver_label(info.name));
  }
  for (int i = 0; i < g_renderer_count; i++) g_renderer_label_ptr[i] = g_renderer_label[i];
}

void RendererForgetChoicesForTests() {
  g_renderer_count = 0;
  memset(g_renderer_label_ptr, 0, sizeof(g_renderer_label_ptr));
}

// OutputMethod decides the back end; Renderer only names the SDL render driver of OutputMethod
// SDL, and a Renderer that would pick another back end is not used, with a word about it.
static const char* renderer_request() {
  const char* named = g_config.Renderer;
  const bool other_back_end = strcmp(named, "opengl") == 0 || strcmp(named, "software") == 0;
  const char* request = g_config.OutputMethod == kOutputOpenGL        ? "opengl"
                        : g_config.OutputMethod == kOutputSdlSoftware ? "software"
                        : named[0] && !other_back_end                 ? named
                                                                      : "auto";
  if (named[0] && strcmp(named, "auto") != 0 && strcmp(named, request) != 0) {
    char method[16];
    ConfigSettingFormat(config_schema::kOutputMethod, g_config.OutputMethod, method, sizeof(method));
    fprintf(stderr, "[video] Renderer '%s' is not used: OutputMethod = %s decides the back end\n", named, method);
  }
  return request;
}

int RendererChoice() {
  RendererEnumerate();
  const char* request = renderer_request();
  for (int i = 0; i < g_renderer_count; i++)
    if (strcmp(g_renderer_id[i], request) == 0) return i;
  if (strcmp(request, "auto") != 0)
    fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n", request);
  return 0;
}

void RendererApply(int index) {
  RendererEnumerate();
  if (index < 0 || index >= g_renderer_count) index = 0;
  const char* id = g_renderer_id[index];
  snprintf(g_config.Renderer, sizeof(g_config.Renderer), "%.31s", id);
  if (strcmp(id, "opengl") == 0) {
    g_config.OutputMethod = kOutputOpenGL;
  } else if (strcmp(id, "software") == 0) {
    g_config.OutputMethod = kOutputSdlSoftware;
  } else {
    g_config.OutputMethod = kOutputSdl;
    if (strcmp(id, "auto") != 0) {
      SDL_SetHint(SDL_HINT_RENDER_DRIVER, id);
      host_report_breadcrumb("renderer request: %s ([Graphics] Renderer)", id);
    }
  }
}

// ---- The window ----

static bool window_fixed(SDL_Window* window) {
  Uint32 flags = SDL_GetWindowFlags(window);
  return (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_MAXIMIZED |
                   SDL_WINDOW_MINIMIZED)) != 0;
}

void RendererBaseWindowSize(int* width, int* height) {
  *width = g_game && g_game->window_width ? g_game->window_width(g_snes_width) : (5 * g_snes_width + 2) / 4;
  *height = g_game && g_game->window_height ? g_game->window_height(g_game) : 240;
}

void ChangeWindowScale(int delta) {
  SDL_Window* window = g_window;
  if (!window || window_fixed(window)) return;
  int base_width, base_height;
  RendererBaseWindowSize(&base_width, &base_height);
  if (base_width < 1) base_width = 1;
  if (base_height < 1) base_height = 1;
  int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0) display = 0;
  SDL_Rect bounds;
  bool have_bounds = SDL_GetDisplayUsableBounds(display, &bounds) == 0;
  int top = 31, left = 1, bottom = 1, right = 1;
  int largest = 10;
  if (have_bounds) {
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) {
      top = 31;
      left = bottom = right = 1;
    }
    int by_width = (bounds.w - left - right + base_width / 4) / base_width;
    int by_height = (bounds.h - top - bottom + base_height / 4) / base_height;
    largest = by_width < by_height ? by_width : by_height;
  }
  int scale = g_current_window_scale + delta;
  if (scale > largest) scale = largest;
  if (scale < 1) scale = 1;
  g_current_window_scale = uint8_t(scale);
  // The window grows and shrinks about its own centre, wherever the pointer is: centred on the
  // pointer, a window resized from the keyboard jumped across the screen.
  int old_x = 0, old_y = 0, old_width = 0, old_height = 0;
  SDL_GetWindowPosition(window, &old_x, &old_y);
  SDL_GetWindowSize(window, &old_width, &old_height);
  const int centre_x = old_x + old_width / 2, centre_y = old_y + old_height / 2;
  int width = base_width * scale, height = base_height * scale;
  SDL_SetWindowSize(window, width, height);
  if (!have_bounds) {
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    return;
  }
  int x = centre_x - width / 2;
  int x_limit = bounds.x + bounds.w - left - right - width;
  if (x > x_limit) x = x_limit;
  if (x < bounds.x + left) x = bounds.x + left;
  int y = centre_y - height / 2;
  int y_limit = bounds.y + bounds.h - top - bottom - height;
  if (y > y_limit) y = y_limit;
  if (y < bounds.y + top) y = bounds.y + top;
  SDL_SetWindowPosition(window, x, y);
}

// ---- Exclusive fullscreen ----

int RendererExclusiveModeIndex(const SDL_DisplayMode* modes, int count, const SDL_DisplayMode& desktop, int width,
                               int height) {
  if (!modes || desktop.w <= 0 || desktop.h <= 0) return -1;
  int best = -1;
  for (int i = 0; i < count; i++) {
    const SDL_DisplayMode& m = modes[i];
    if (m.w < width || m.h < height) continue;
    if (int64_t(m.w) * desktop.h != int64_t(m.h) * desktop.w) continue;  // another shape
    if (best < 0) {
      best = i;
      continue;
    }
    const SDL_DisplayMode& b = modes[best];
    const int64_t area = int64_t(m.w) * m.h, best_area = int64_t(b.w) * b.h;
    const bool rate = m.refresh_rate == desktop.refresh_rate, best_rate = b.refresh_rate == desktop.refresh_rate;
    if (area < best_area || (area == best_area && rate && !best_rate)) best = i;
  }
  return best;
}

void RendererPrepareExclusiveMode(SDL_Window* window) {
  if (!window) return;
  int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0) display = 0;
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) return;
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  SDL_DisplayMode modes[64];
  int count = SDL_GetNumDisplayModes(display);
  if (count > 64) count = 64;
  int kept = 0;
  for (int i = 0; i < count; i++)
    if (SDL_GetDisplayMode(display, i, &modes[kept]) == 0) kept++;
  const int chosen = RendererExclusiveModeIndex(modes, kept, desktop, width, height);
  const SDL_DisplayMode& mode = chosen >= 0 ? modes[chosen] : desktop;
  if (SDL_SetWindowDisplayMode(window, &mode) == 0)
    host_report_breadcrumb("window: exclusive fullscreen at %dx%d %d Hz (the desktop's shape, %dx%d)", mode.w, mode.h,
                           mode.refresh_rate, desktop.w, desktop.h);
}

// ---- The window's real size ----
//
// SDL takes the display's size for a window it makes fullscreen and relies on the window
// system's notices for everything after. Where no window manager acts on the request (an X
// server without one) the window never changes, no notice comes, and SDL keeps the display's
// size, also after leaving fullscreen: every picture is then laid out for a window that does not
// exist, off-centre and cut off. The window system's own size is therefore compared with SDL's
// from time to time. A difference is given time to settle, since a window manager resizes a
// little after the request (and may animate); one that lasts is put right: a fullscreen that did
// not happen is left, and SDL is told the size the window has, which it then reports to both
// renderers like any other size change. A fullscreen toggled while running goes back to the
// setting it had (neither the launcher nor the next start should take it); a Fullscreen set in
// config.ini stays what the player chose.

namespace {

constexpr double kWindowCheckSeconds = 0.25;
constexpr int kWindowChecksToSettle = 4;

struct WindowSizeWatch {
  double next_check;
  int width, height;  // the window system's size while it differs from SDL's
  int checks;         // consecutive checks that found that same difference
};
WindowSizeWatch s_window_watch;
bool (*s_window_system_size)(SDL_Window*, int*, int*) = platform_window_system_size;

void adopt_window_size(SDL_Window* window, int width, int height) {
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) {
    host_report_breadcrumb("window: the window system kept the window at %dx%d instead of making it fullscreen; it stays a window",
                           width, height);
    SDL_SetWindowFullscreen(window, 0);
    g_win_flags &= ~uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP);
    g_cursor = true;
    SDL_ShowCursor(SDL_ENABLE);
    HostFullscreenRefused();
  } else {
    host_report_breadcrumb("window: the window is %dx%d; SDL had another size", width, height);
  }
  SDL_SetWindowSize(window, width, height);
}

}  // namespace

void RendererWatchWindowSize(double now_seconds) {
  SDL_Window* window = g_window;
  if (!window || now_seconds < s_window_watch.next_check) return;
  s_window_watch.next_check = now_seconds + kWindowCheckSeconds;
  int width = 0, height = 0, sdl_width = 0, sdl_height = 0;
  if (!s_window_system_size(window, &width, &height)) return;
  SDL_GetWindowSize(window, &sdl_width, &sdl_height);
  if (width == sdl_width && height == sdl_height) {
    s_window_watch.checks = 0;
    return;
  }
  if (s_window_watch.checks == 0 || width != s_window_watch.width || height != s_window_watch.height) {
    s_window_watch.width = width;
    s_window_watch.height = height;
    s_window_watch.checks = 1;
    return;
  }
  if (++s_window_watch.checks < kWindowChecksToSettle) return;
  s_window_watch.checks = 0;
  adopt_window_size(window, width, height);
}

void RendererSetWindowSystemSizeForTests(bool (*size)(SDL_Window*, int*, int*)) {
  s_window_system_size = size ? size : platform_window_system_size;
  s_window_watch = WindowSizeWatch{};
}

SDL_HitTestResult RendererHitTestEdges(int width, int height, int x, int y) {
  constexpr int kBorder = 20;
  if (y < kBorder)
    return x < kBorder ? SDL_HITTEST_RESIZE_TOPLEFT
           : x < width - kBorder ? SDL_HITTEST_RESIZE_TOP
                                 : SDL_HITTEST_RESIZE_TOPRIGHT;
  if (y >= height - kBorder)
    return x < kBorder ? SDL_HITTEST_RESIZE_BOTTOMLEFT
           : x < width - kBorder ? SDL_HITTEST_RESIZE_BOTTOM
                                 : SDL_HITTEST_RESIZE_BOTTOMRIGHT;
  if (x < kBorder) return SDL_HITTEST_RESIZE_LEFT;
  if (x >= width - kBorder) return SDL_HITTEST_RESIZE_RIGHT;
  return SDL_HITTEST_NORMAL;
}

SDL_HitTestResult HitTestCallback(SDL_Window* window, const SDL_Point* point, void*) {
  if (SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP))
    return SDL_HITTEST_NORMAL;
  if (SDL_GetModState() & KMOD_CTRL) return SDL_HITTEST_DRAGGABLE;
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  return RendererHitTestEdges(width, height, point->x, point->y);
}
