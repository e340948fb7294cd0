// host/host_main.cpp
//
// The desktop process around the game. So far the window title and a placeholder entry
// live here; start-up, the main loop and shutdown join them.
#include "host/host_main.h"

#include <cstdio>

#include "host/game_host.h"
#include "mods/mod_runtime.h"
#include "runtime/diagnostics/host_report.h"

static const char kDefaultWindowTitle[] = "Quarrelfield";

void HostSetWindowTitle(const char* title) {
  snprintf(g_window_title, sizeof(g_window_title), "%s",
           title && title[0] ? title : kDefaultWindowTitle);
}

// The desktop process proper (start-up, main loop, shutdown) is not built yet: this entry only
// checks the descriptor the way the full host will and says so.
int ostraveil_desktop_main(const GameHostDescriptor* descriptor, int argc, char** argv) {
  // The layers below reach the crash report and the mods only through what is registered here.
  fatal_set_report_hook(host_report_fatal);
  snes_mod_runtime_install_hooks_c();
  (void)argc;
  (void)argv;
  if (!descriptor || !descriptor->display_name || !descriptor->game_info) {
    fprintf(stderr, "ostraveil_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  fprintf(stderr, "%s: the desktop host is not built yet\n", descriptor->display_name);
  return 1;
}
