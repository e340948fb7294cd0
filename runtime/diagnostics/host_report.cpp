// runtime/diagnostics/host_report.cpp
//
// The fatal message and the breadcrumb ring, kept for the post-mortem report. Die and the audio
// callback may run on the audio thread, so both live behind a lock of their own that never takes
// the audio lock. The echo to standard error happens after the lock is released, with the
// entry's time and the locally formatted text, so a slow terminal never holds up another thread.
#include "runtime/diagnostics/host_report.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

static std::mutex s_lock;
char g_fatal_msg[512];
int g_has_fatal;

HostReportBreadcrumb g_bc_ring[kHostReportBreadcrumbs];
uint32_t g_bc_write_idx;
static uint64_t s_base_ms;
static bool s_has_base;
static uint64_t (*s_now_ms)() = nullptr;

static uint64_t performance_ms() {
  uint64_t per_ms = SDL_GetPerformanceFrequency() / 1000;
  return per_ms ? SDL_GetPerformanceCounter() / per_ms : 0;
}

void host_report_set_clock(uint64_t (*now_ms)()) {
  std::lock_guard<std::mutex> hold(s_lock);
  s_now_ms = now_ms;
  s_has_base = false;
}

int host_report_breadcrumb(const char* format, ...) {
  char text[kHostReportBreadcrumbText];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format ? format : "", args);
  va_end(args);

  uint32_t t_ms;
  {
    std::lock_guard<std::mutex> hold(s_lock);
    uint64_t now = s_now_ms ? s_now_ms() : performance_ms();
    if (!s_has_base) {
      s_base_ms = now;
      s_has_base = true;
    }
    t_ms = static_cast<uint32_t>(now - s_base_ms);
    HostReportBreadcrumb& entry = g_bc_ring[g_bc_write_idx % kHostReportBreadcrumbs];
    entry.t_ms = t_ms;
    snprintf(entry.msg, sizeof(entry.msg), "%s", text);
    ++g_bc_write_idx;
  }
  fprintf(stderr, "[host +%u.%03us] %s\n", t_ms / 1000, t_ms % 1000, text);
  fflush(stdout);
  fflush(stderr);
  return 0;
}

uint32_t host_report_breadcrumb_count() {
  std::lock_guard<std::mutex> hold(s_lock);
  return g_bc_write_idx;
}

uint32_t host_report_copy_breadcrumbs(HostReportBreadcrumb* out, uint32_t capacity) {
  std::lock_guard<std::mutex> hold(s_lock);
  uint32_t kept = g_bc_write_idx < kHostReportBreadcrumbs ? g_bc_write_idx : kHostReportBreadcrumbs;
  uint32_t n = out ? (kept < capacity ? kept : capacity) : 0;
  uint32_t first = g_bc_write_idx - kept;
  for (uint32_t i = 0; i < n; ++i) out[i] = g_bc_ring[(first + i) % kHostReportBreadcrumbs];
  return n;
}

void host_report_fatal(const char* message) {
  {
    std::lock_guard<std::mutex> hold(s_lock);
    snprintf(g_fatal_msg, sizeof(g_fatal_msg), "%s", message ? message : "(null)");
    g_has_fatal = 1;
  }
  host_report_breadcrumb("FATAL: %s", message ? message : "(null)");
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
