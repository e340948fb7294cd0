// host/fatal.cpp
//
// Die. The crash report is the runtime's (runtime/diagnostics/host_report), above this layer: the
// host registers its recorder at start-up, before anything can fail. The order matters: the
// report hook first, so that the message survives even if the box
// or the exit hooks go wrong; the box before the console line, as the player sees it first. A
// second Die while the first is still exiting (an exit hook that fails, another thread) cannot
// run exit() again, which would be undefined, so it prints its line and leaves at once.
#include "host/fatal.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/message_box.h"

char g_window_title[128] = "Quarrelfield";

static std::atomic<bool> s_dying{false};
static std::atomic<void (*)(const char*)> s_report_hook{nullptr};
static std::atomic<void (*)()> s_exit_report{nullptr};
static pthread_t s_main_thread = pthread_self();

void fatal_set_report_hook(void (*report)(const char* message)) {
  s_report_hook.store(report, std::memory_order_relaxed);
}

void fatal_set_exit_report(void (*report)()) { s_exit_report.store(report); }

void fatal_set_main_thread() { s_main_thread = pthread_self(); }

void Die(const char* message) {
  const char* text = message ? message : "(null)";
  if (s_dying.exchange(true)) {
    fprintf(stderr, "Error: %s\n", text);
    fflush(stderr);
    _exit(1);
  }
  if (void (*report)(const char*) = s_report_hook.load(std::memory_order_relaxed)) report(text);
  if (!pthread_equal(pthread_self(), s_main_thread)) {
    fprintf(stderr, "Error: %s\n", text);
    fflush(stderr);
    if (void (*report)() = s_exit_report.load()) report();
    fflush(stdout);
    fflush(stderr);
    _exit(1);
  }
  platform_show_error_box(g_window_title, text);
  fprintf(stderr, "Error: %s\n", text);
  fflush(stderr);
  exit(1);
}
