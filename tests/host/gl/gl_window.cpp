// tests/host/gl/gl_window.cpp
#include "host/gl/gl_window.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/opengl.h"
#include "host/tzk_config.h"
#include "platform/gl_loader.h"

namespace {

// Pixel copy shared by the capture hook and the accessors: present() hands a frame to the
// renderer, the hook refills this before the swap, and drawn() and drawn_at() read it. It sits at
// file scope because the hook is a plain function with no object, so every GlWindow shares the one
// copy.
std::vector<uint32_t> s_drawn;
int s_drawn_width = 0;

// Reads the back buffer just before the swap: what this presentation drew, flash included.
void capture(int width, int height) {
  std::vector<uint8_t> bgra(size_t(width) * height * 4);
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
  s_drawn.assign(size_t(width) * height, 0);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      // glReadPixels returns the bottom row first, so rows are flipped: with height 48, y = 0
      // reads GL row 47.
      const uint8_t* p = &bgra[(size_t(height - 1 - y) * width + x) * 4];
      s_drawn[size_t(y) * width + x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  s_drawn_width = width;
}

}  // namespace

GlWindow::GlWindow(int width, int height, bool init) {
  if (!has_display()) return;
  // DISPLAY has to be set before SDL starts its video subsystem, which connects to the server it
  // names.
  x_display_.emplace("DISPLAY", display_.name().c_str());
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    ADD_FAILURE() << "SDL video on " << display_.name() << ": " << SDL_GetError();
    return;
  }
  RendererFuncs funcs;
  OpenGLRenderer_Create(&funcs);
  window_ = SDL_CreateWindow("gl test", 0, 0, width, height, SDL_WINDOW_OPENGL);
  if (!window_) {
    ADD_FAILURE() << "window: " << SDL_GetError();
    return;
  }
  OpenGLRenderer_SetBeforeSwapForTests(capture);
  // Without init, ready_ is set although the renderer has not started; the test calls
  // OpenGLRenderer_Init itself.
  ready_ = !init || OpenGLRenderer_Init(window_);
  if (!ready_) ADD_FAILURE() << "the OpenGL back end did not start";
}

GlWindow::~GlWindow() {
  OpenGLRenderer_SetBeforeSwapForTests(nullptr);
  OpenGLRenderer_SetClockForTests(nullptr);
  // The renderer goes before the window its GL context draws to.
  OpenGLRenderer_ShutdownForTests();
  if (window_) SDL_DestroyWindow(window_);
  if (has_display()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  s_drawn.clear();
}

void GlWindow::present(const std::vector<uint32_t>& frame, int width, int height) {
  ASSERT_EQ(frame.size(), size_t(width) * size_t(height));
  uint8_t* pixels = nullptr;
  int pitch = 0;
  OpenGLRenderer_BeginDraw(width, height, &pixels, &pitch);
  ASSERT_NE(pixels, nullptr);
  // The single memcpy needs rows without padding.
  ASSERT_EQ(pitch, width * 4);
  memcpy(pixels, frame.data(), frame.size() * 4);
  OpenGLRenderer_EndDraw();
}

const std::vector<uint32_t>& GlWindow::drawn() const { return s_drawn; }
int GlWindow::drawn_width() const { return s_drawn_width; }
uint32_t GlWindow::drawn_at(int x, int y) const { return s_drawn.at(size_t(y) * s_drawn_width + x); }

std::vector<uint32_t> quadrant_frame(int width, int height) {
  std::vector<uint32_t> f(size_t(width) * height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      // Odd sizes give the extra column or row to the right or bottom: width 5 splits 2 and 3.
      bool right = x >= width / 2, bottom = y >= height / 2;
      f[size_t(y) * width + x] = bottom ? (right ? 0xFFFFFF : 0x0000FF) : (right ? 0x00FF00 : 0xFF0000);
    }
  return f;
}
