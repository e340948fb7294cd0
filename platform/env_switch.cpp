// platform/env_switch.cpp
//
// The environment reader's rules (see the header). getenv is called here and nowhere else.
#include "platform/env_switch.h"

#include <cstdlib>

const char* env_text(const char* name) { return getenv(name); }

const char* env_nonempty_text(const char* name) {
  const char* value = getenv(name);
  return value && value[0] ? value : nullptr;
}

bool env_present(const char* name) { return getenv(name) != nullptr; }

bool env_nonempty(const char* name) { return env_nonempty_text(name) != nullptr; }

bool env_on(const char* name) {
  const char* value = getenv(name);
  return value && value[0] && value[0] != '0';
}

#ifdef QF_SANITIZER_BUILD
// The checking build's defaults, which ASAN_OPTIONS still overrides: no leak check, since the
// program keeps its configuration and tables for its whole life and leaves their release to the
// exit; every other check stays on.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif
