// host/fatal.cpp
//
// Die. The order matters: the report hook first, so that the message survives even if the box
// or the exit hooks go wrong; the box before the console line, as the player sees it first. A
// second Die while the first is still exiting (an exit hook that fails, another thread) cannot
// run exit() again, which would be undefined, so it prints its line and leaves at once.
#include "host/fatal.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "host/host_main.h"
#include "platform/message_box.h"
#include "runtime/diagnostics/host_report.h"

static std::atomic<bool> s_dying{false};
static std::atomic<void (*)()> s_exit_report{nullptr};
static pthread_t s_main_thread = pthread_self();

void fatal_set_exit_report(void (*report)()) { s_exit_report.store(report); }

void fatal_set_main_thread() { s_main_thread = pthread_self(); }

void Die(const char* message) {
  const char* text = message ? message : "(null)";
  if (s_dying.exchange(true)) {
    fprintf(stderr, "Error: %s\n", text);
    fflush(stderr);
    _exit(1);
  }
  host_report_fatal(text);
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
