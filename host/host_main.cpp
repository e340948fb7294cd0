// host/host_main.cpp
//
// The desktop process around the game. So far only the window title lives here; start-up,
// the main loop and shutdown join it.
#include "host/host_main.h"

#include <cstdio>

static const char kDefaultWindowTitle[] = "Quarrelfield";

char g_window_title[128] = "Quarrelfield";

void HostSetWindowTitle(const char* title) {
  snprintf(g_window_title, sizeof(g_window_title), "%s",
           title && title[0] ? title : kDefaultWindowTitle);
}
