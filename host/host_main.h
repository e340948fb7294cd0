// host/host_main.h
//
// The desktop process around the game. (Grows as the host is built.) The audio lock and the
// fatal stop live in modules of their own; this header keeps them reachable for the modules
// that have always included it.
#pragma once

#include "host/audio_lock.h"
#include "host/fatal.h"

// Sets the window title (g_window_title, kept beside Die; cut to 127 characters); null or empty
// restores the default.
void HostSetWindowTitle(const char* title);
