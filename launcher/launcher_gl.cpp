// launcher/launcher_gl.cpp
//
// Loaded once: the launcher's contexts are all OpenGL 3.3 core contexts of one driver, so the
// entry points found for the first stay valid for the next.
#include "launcher/launcher_gl.h"

#include <SDL.h>

namespace launcher_gl {

namespace {

// Resolves the OpenGL entry points through SDL once and hands out one shared table. The three that
// make, delete and fill textures are swapped for wrappers that raise a counter and then call the
// driver's function, so a caller using the table moves the count without any step of its own. The
// wrappers reach the driver through static pointers, which are set before the table is handed out.
uint32_t s_texture_changes = 0;
void (*s_gen_textures)(int, uint32_t*) = nullptr;
void (*s_delete_textures)(int, const uint32_t*) = nullptr;
void (*s_tex_image_2d)(uint32_t, int, int, int, int, int, uint32_t, uint32_t, const void*) = nullptr;

void gen_textures(int count, uint32_t* names) {
  s_texture_changes++;
  s_gen_textures(count, names);
}

void delete_textures(int count, const uint32_t* names) {
  s_texture_changes++;
  s_delete_textures(count, names);
}

void tex_image_2d(uint32_t target, int level, int internal_format, int width, int height, int border,
                  uint32_t format, uint32_t type, const void* pixels) {
  s_texture_changes++;
  s_tex_image_2d(target, level, internal_format, width, height, border, format, type, pixels);
}

}  // namespace

uint32_t texture_changes() { return s_texture_changes; }
void note_texture_change() { s_texture_changes++; }

template <typename F>
static bool load(F* slot, const char* name) {
  *slot = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  return *slot != nullptr;
}

const Functions* get() {
  static Functions s_functions;
  static bool s_loaded = false;
  if (s_loaded) return &s_functions;
  // Asked only until a load succeeds; after that the table is returned even with no context
  // current.
  if (!SDL_GL_GetCurrentContext()) return nullptr;
  Functions f = {};
  // The chain stops at the first name not found. Because f is a local, a partial set never reaches
  // s_functions, and the next call starts afresh.
  bool ok = load(&f.Viewport, "glViewport") && load(&f.ClearColor, "glClearColor") && load(&f.Clear, "glClear") &&
            load(&f.GenTextures, "glGenTextures") && load(&f.DeleteTextures, "glDeleteTextures") &&
            load(&f.BindTexture, "glBindTexture") && load(&f.PixelStorei, "glPixelStorei") &&
            load(&f.TexParameteri, "glTexParameteri") && load(&f.TexImage2D, "glTexImage2D") &&
            load(&f.ReadPixels, "glReadPixels") && load(&f.Finish, "glFinish") &&
            load(&f.Disable, "glDisable") && load(&f.CopyTexSubImage2D, "glCopyTexSubImage2D");
  if (!ok) return nullptr;
  // The driver's pointer is saved before the wrapper takes its place; in the other order the
  // wrapper would call itself.
  s_gen_textures = f.GenTextures, f.GenTextures = gen_textures;
  s_delete_textures = f.DeleteTextures, f.DeleteTextures = delete_textures;
  s_tex_image_2d = f.TexImage2D, f.TexImage2D = tex_image_2d;
  s_functions = f;
  s_loaded = true;
  return &s_functions;
}

}  // namespace launcher_gl
