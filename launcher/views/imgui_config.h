// launcher/views/imgui_config.h
//
// Dear ImGui's compile-time configuration for this program (named by IMGUI_USER_CONFIG for every
// file). Debian's libimgui.a is built with the stock configuration, which sets nothing, and with
// its assertions live: a misuse it detects (a Begin without its End, an ID stack out of balance,
// a mismatched struct layout) aborts. The checks in the inline code of ImGui's headers compile
// into our own files, where NDEBUG would drop them; here they abort the same way, with the
// expression and the place on standard error. Nothing here may change a structure's layout.
#pragma once
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void qf_imgui_check_failed(const char* expression, const char* file, int line) {
  fprintf(stderr, "[imgui] check failed: %s (%s:%d)\n", expression, file, line);
  abort();
}

#define IM_ASSERT(_EXPR) ((_EXPR) ? (void)0 : qf_imgui_check_failed(#_EXPR, __FILE__, __LINE__))
