// platform/gl_loader.cpp
//
// SDL_GL_GetProcAddress gives the entry points of whatever GL library SDL opened for the window
// (Mesa's under Xvfb, a vendor's on a desktop), so the program runs with either without linking
// against one. A missing function fails the whole load: a half-filled table would crash at the
// first draw instead of at start-up with a message.
#include "platform/gl_loader.h"

#include <SDL.h>

#define QF_GL_DEFINE(type, name) type qf_##name = nullptr;
QF_GL_FUNCTIONS(QF_GL_DEFINE)
#undef QF_GL_DEFINE

bool gl_loader_load(const char** missing) {
  if (missing) *missing = nullptr;
  const char* first_missing = nullptr;
#define QF_GL_LOOKUP(type, name)                                                    \
  qf_##name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));                 \
  if (!qf_##name && !first_missing) first_missing = #name;
  QF_GL_FUNCTIONS(QF_GL_LOOKUP)
#undef QF_GL_LOOKUP
  if (missing) *missing = first_missing;
  return first_missing == nullptr;
}

int gl_loader_context_version() {
  if (!qf_glGetIntegerv) return 0;
  GLint major = 0, minor = 0;
  qf_glGetIntegerv(GL_MAJOR_VERSION, &major);
  qf_glGetIntegerv(GL_MINOR_VERSION, &minor);
  if (major <= 0) return 0;
  return major * 10 + minor;
}
