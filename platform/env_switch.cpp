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
