// tests/host/gl/gl_window.h
//
// A real X window with the OpenGL back end initialised in it, for the tests of the OpenGL
// renderer and the shader presets: Mesa's software rasteriser (LIBGL_ALWAYS_SOFTWARE=1) on the
// X display of XDisplay, so the pixels read back are the same on every machine. A test whose
// fixture found no display skips.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/x_display.h"

class GlWindow {
 public:
  // A window of width x height pixels; the renderer's Init is called when `init` is set.
  GlWindow(int width, int height, bool init = true);
  ~GlWindow();

  bool ready() const { return ready_; }
  bool has_display() const { return !display_.name().empty(); }
  SDL_Window* window() const { return window_; }

  // Presents a width x height frame (0x00RRGGBB words) through BeginDraw/EndDraw.
  void present(const std::vector<uint32_t>& frame, int width, int height);
  // The window's pixels as the last presentation drew them (before the swap), top row first,
  // 0x00RRGGBB.
  const std::vector<uint32_t>& drawn() const;
  int drawn_width() const;
  uint32_t drawn_at(int x, int y) const;  // x, y from the top left

 private:
  XDisplay display_;
  ScopedEnv software_{"LIBGL_ALWAYS_SOFTWARE", "1"};
  ScopedEnv driver_{"SDL_VIDEODRIVER", "x11"};
  std::optional<ScopedEnv> x_display_;
  SDL_Window* window_ = nullptr;
  bool ready_ = false;
};

// A frame of four quadrants: red top left, green top right, blue bottom left, white bottom right.
std::vector<uint32_t> quadrant_frame(int width, int height);
