// host/fatal.cpp
//
// Die. The order matters: the report hook first, so that the message survives even if the box
// or the exit hooks go wrong; the box before the console line, as the player sees it first. A
// second Die while the first is still exiting (an exit hook that fails, another thread) cannot
// run exit() again, which would be undefined, so it prints its line and leaves at once.
#include "host/fatal.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "host/host_main.h"
#include "platform/message_box.h"
#include "runtime/diagnostics/host_report.h"

static std::atomic<bool> s_dying{false};

void Die(const char* message) {
  const char* text = message ? message : "(null)";
  if (s_dying.exchange(true)) {
    fprintf(stderr, "Error: %s\n", text);
    fflush(stderr);
    _exit(1);
  }
  host_report_fatal(text);
  platform_show_error_box(g_window_title, text);
  fprintf(stderr, "Error: %s\n", text);
  fflush(stderr);
  exit(1);
}
