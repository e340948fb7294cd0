// host/host_env.cpp
//
// Names longer than the 96-byte buffer cannot name a switch; they read as unset instead of as a
// cut name that might be another switch.
#include "host/host_env.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/env_switch.h"

static const char* s_prefix = nullptr;

void HostEnvSetPrefix(const char* prefix) { s_prefix = prefix && prefix[0] ? prefix : nullptr; }

static const char* lookup(const char* head, const char* name) {
  char key[96];
  int n = snprintf(key, sizeof(key), "%s_%s", head, name);
  if (n < 0 || size_t(n) >= sizeof(key)) return nullptr;
  return env_nonempty_text(key);
}

const char* HostGetenv(const char* name) {
  if (!name) return nullptr;
  if (const char* value = lookup("OSTRAVEIL", name)) return value;
  return s_prefix ? lookup(s_prefix, name) : nullptr;
}

long HostGetenvLong(const char* name, long fallback) {
  const char* value = HostGetenv(name);
  return value ? strtol(value, nullptr, 0) : fallback;
}


void HostEnvClear(const char* name) {
  if (!name) return;
  setenv((std::string("OSTRAVEIL_") + name).c_str(), "", 1);
  if (s_prefix) setenv((std::string(s_prefix) + "_" + name).c_str(), "", 1);
}
