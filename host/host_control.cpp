// host/host_control.cpp
//
// The setters work on a live process: the window, the renderer and the blender may not exist yet
// (before start-up made them, or in a test), and each step that needs one is skipped then, so the
// configuration still ends up as asked.
#include "host/host_control.h"

#include <SDL.h>

#include <cstdio>

#include "host/config_schema.h"
#include "host/host_commands.h"
#include "host/host_frame.h"
#include "host/host_main.h"
#include "host/host_renderer.h"
#include "host/opengl.h"
#include "host/tzk_config.h"
#include "host/tzk_config_writer.h"
#include "runtime/snes_runahead.h"
#include "snes/ppu.h"

int ostraveil_desktop_frame_width() { return g_snes_width > 0 ? g_snes_width : 256; }
int ostraveil_desktop_frame_height() { return g_snes_height > 0 ? g_snes_height : 224; }

void ostraveil_desktop_request_clock_reset() { g_reset_clock = true; }

void ostraveil_desktop_set_widescreen(int on) {
  g_config.Widescreen = on != 0;
  WriteConfigFile(g_active_config_file);
}

static int sdl_set_fullscreen(SDL_Window* window, uint32_t flags) { return SDL_SetWindowFullscreen(window, flags); }
static int (*s_set_fullscreen)(SDL_Window*, uint32_t) = sdl_set_fullscreen;

void HostSetWindowFullscreenForTests(int (*set)(SDL_Window* window, uint32_t flags)) {
  s_set_fullscreen = set ? set : sdl_set_fullscreen;
}

bool HostSetWindowFullscreen(uint32_t flags) {
  if (g_window && (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN) RendererPrepareExclusiveMode(g_window);
  if (!g_window || s_set_fullscreen(g_window, flags) == 0) return true;
  fprintf(stderr, "[video] the window system refused %s: %s\n", flags ? "fullscreen" : "to leave fullscreen",
          SDL_GetError());
  return false;
}

void ostraveil_set_fullscreen(int n) {
  const uint8_t on = n > 0 ? 1 : 0;
  uint32_t flags = g_win_flags & ~uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP);
  if (on) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (!HostSetWindowFullscreen(flags & SDL_WINDOW_FULLSCREEN_DESKTOP)) return;
  const int previous = g_config.Fullscreen;
  g_config.Fullscreen = on;
  g_win_flags = flags;
  g_cursor = !on;
  if (g_window) SDL_ShowCursor(g_cursor ? SDL_ENABLE : SDL_DISABLE);
  g_config_dirty = true;
  HostFullscreenToggled(previous);
}

int ostraveil_get_fullscreen() { return g_config.Fullscreen; }

void ostraveil_set_vsync(int n) {
  g_config.VSync = n <= kVSyncOff ? kVSyncOff : n >= kVSyncAdaptive ? kVSyncAdaptive : kVSyncOn;
  // A back end that is handed the interval (OpenGL) applies it in its Reconfigure; the SDL back
  // end works it out from the configuration there.
  if (g_renderer_funcs.SetVSync) g_renderer_funcs.SetVSync(RendererSwapInterval());
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure();
  g_config_dirty = true;
}

int ostraveil_get_vsync() { return g_config.VSync; }

void ostraveil_set_frame_blend(int on) {
  g_config.FrameBlend = on != 0;
  FrameBlendConfigure();
  g_config_dirty = true;
}

int ostraveil_get_frame_blend() { return g_config.FrameBlend; }

void ostraveil_set_run_ahead(int n) {
  g_config.RunAhead = n < 0 ? 0 : n;
  snes_runahead_set_frames(g_config.RunAhead);
  g_config_dirty = true;
}

int ostraveil_get_run_ahead() { return g_config.RunAhead; }

void ostraveil_set_window_scale(int n) {
  if (g_window && (SDL_GetWindowFlags(g_window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP))) return;
  g_current_window_scale = uint8_t(ConfigOfferedWithin(config_schema::kWindowScale, n));
  ChangeWindowScale(0);  // does nothing while maximised or minimised, or without a window
  g_config.WindowScale = g_current_window_scale;
  g_config_dirty = true;
}

int ostraveil_get_window_scale() { return g_config.WindowScale; }

int ostraveil_desktop_new_renderer() { return g_ppu_render_flags & kPpuRenderLayered; }

void ostraveil_desktop_set_new_renderer(int on) {
  g_config.NewRenderer = on != 0;
  if (on) {
    g_ppu_render_flags |= kPpuRenderLayered;
    g_new_ppu = 1;
  } else {
    g_ppu_render_flags &= ~kPpuRenderLayered;
    g_new_ppu = g_ws_active ? 1 : 0;
  }
}
