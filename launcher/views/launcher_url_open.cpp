// launcher/views/launcher_url_open.cpp
//
// xdg-open is started from an argument vector (never a shell), so nothing inside an address can
// change what runs; it is waited for on a detached thread so that no zombie is left behind and
// the frame is not held up by a slow desktop.
#include "launcher/views/launcher_url_open.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <thread>

#include "platform/process.h"

static bool (*s_recorder)(const char* url) = nullptr;

bool launcher_link_url_allowed(const char* url) {
  if (!url) return false;
  size_t skip = 0;
  if (strncasecmp(url, "http://", 7) == 0) skip = 7;
  else if (strncasecmp(url, "https://", 8) == 0) skip = 8;
  else return false;
  if (!url[skip]) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; p++)
    if (*p <= 0x20 || *p == 0x7F) return false;
  return true;
}

bool launcher_open_url(const char* url, char* error, size_t error_size) {
  if (error && error_size) error[0] = 0;
  if (!url || !url[0]) {
    if (error && error_size) snprintf(error, error_size, "%s", "No address to open.");
    return false;
  }
  if (s_recorder) {
    bool ok = s_recorder(url);
    if (!ok && error && error_size) snprintf(error, error_size, "%s", "The opener refused the address.");
    return ok;
  }
  char program[1024];
  if (!platform_find_program("xdg-open", program, sizeof(program))) {
    if (error && error_size) snprintf(error, error_size, "%s", "xdg-open is not installed.");
    return false;
  }
  char arg0[] = "xdg-open";
  char* argv[] = {arg0, const_cast<char*>(url), nullptr};
  int pid = 0;
  int err = platform_spawn(program, argv, &pid);
  if (err != 0) {
    if (error && error_size) snprintf(error, error_size, "%s", strerror(err));
    return false;
  }
  std::thread([pid] { platform_wait(pid); }).detach();
  return true;
}

void launcher_open_url_set_recorder_for_tests(bool (*recorder)(const char* url)) { s_recorder = recorder; }
