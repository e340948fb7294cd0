// runtime/diagnostics/host_report.cpp
//
// The fatal message of the run, kept for the post-mortem report. Die may run on the audio
// thread, so the message lives behind a lock of its own; it never takes the audio lock.
#include "runtime/diagnostics/host_report.h"

#include <cstdio>
#include <mutex>

static std::mutex s_lock;
static char g_fatal_msg[512];
static int g_has_fatal;

void host_report_fatal(const char* message) {
  std::lock_guard<std::mutex> hold(s_lock);
  snprintf(g_fatal_msg, sizeof(g_fatal_msg), "%s", message ? message : "(null)");
  g_has_fatal = 1;
}

int host_report_has_fatal() {
  std::lock_guard<std::mutex> hold(s_lock);
  return g_has_fatal;
}

int host_report_copy_fatal(char* out, size_t size) {
  std::lock_guard<std::mutex> hold(s_lock);
  if (out && size) snprintf(out, size, "%s", g_fatal_msg);
  return g_has_fatal;
}
