// host/host_main.h
//
// The desktop process around the game: ostraveil_desktop_main (declared with the game
// descriptor) runs start-up, the main loop and shutdown. This header holds the process-wide
// state that start-up creates and the other host modules read. The audio lock and the fatal stop
// live in modules of their own; this header keeps them reachable for the modules that have always
// included it.
#pragma once

#include "host/audio_lock.h"
#include "host/fatal.h"

struct GameHostDescriptor;
struct SDL_Window;

// The game descriptor of the run; null before start-up (the host modules then behave as for a
// descriptor without hooks).
extern const GameHostDescriptor* g_game;

extern char g_launcher_title[160];

// Sets the window title (g_window_title, kept beside Die; cut to 127 characters); null or empty
// restores the default.
void HostSetWindowTitle(const char* title);

extern double g_simulation_hz;  // guest frames per second
extern int g_snes_width;        // the current frame size (set again before every frame)
extern int g_snes_height;
extern int g_ws_extra;          // widescreen extra width per side (g_ws_active: non-zero)
extern char* g_program_path;    // argv[0] as given; null when there was none
extern const char* g_active_config_file;  // the --config path; null means "config.ini"
extern char* g_rom_path;        // the resolved ROM; "" before
extern SDL_Window* g_window;
extern int g_mods_ready;               // the mod runtime initialised
extern char g_mod_state_path[1100];    // the mod runtime's state.toml; "" without mods

// The descriptor's refresh-rate hook asked with 0.0 answers above 0: the game paces presentation
// itself, and v-sync is off.
bool HostRefreshHookActive();
