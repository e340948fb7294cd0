// launcher/launcher_gl.cpp
//
// Loaded once: the launcher's contexts are all OpenGL 3.3 core contexts of one driver, so the
// entry points found for the first stay valid for the next.
#include "launcher/launcher_gl.h"

#include <SDL.h>

namespace launcher_gl {

template <typename F>
static bool load(F* slot, const char* name) {
  *slot = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  return *slot != nullptr;
}

const Functions* get() {
  static Functions s_functions;
  static bool s_loaded = false;
  if (s_loaded) return &s_functions;
  if (!SDL_GL_GetCurrentContext()) return nullptr;
  Functions f = {};
  bool ok = load(&f.Viewport, "glViewport") && load(&f.ClearColor, "glClearColor") && load(&f.Clear, "glClear") &&
            load(&f.GenTextures, "glGenTextures") && load(&f.DeleteTextures, "glDeleteTextures") &&
            load(&f.BindTexture, "glBindTexture") && load(&f.PixelStorei, "glPixelStorei") &&
            load(&f.TexParameteri, "glTexParameteri") && load(&f.TexImage2D, "glTexImage2D") &&
            load(&f.ReadPixels, "glReadPixels") && load(&f.Finish, "glFinish") &&
            load(&f.Disable, "glDisable");
  if (!ok) return nullptr;
  s_functions = f;
  s_loaded = true;
  return &s_functions;
}

}  // namespace launcher_gl
