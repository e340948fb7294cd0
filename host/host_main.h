// host/host_main.h
//
// The desktop process around the game. (Grows as the host is built.) The audio lock and the
// fatal stop live in modules of their own; this header keeps them reachable for the modules
// that have always included it.
#pragma once

#include "host/audio_lock.h"
#include "host/fatal.h"

// The window title; Die also titles its error box with it. "Quarrelfield" until start-up sets
// the game's own.
extern char g_window_title[128];

// Sets the window title (cut to 127 characters); null or empty restores the default.
void HostSetWindowTitle(const char* title);
