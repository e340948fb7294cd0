// host/launcher_handoff.h
//
// The host's side of the launcher: filling the launcher's settings and configuration records
// from config.ini and the game descriptor, writing the edited settings back, and the in-game
// launcher, which freezes the game, opens the launcher over it, and then either applies the
// changes live or restarts the program from a resume state for the changes a running game
// cannot take.
#pragma once
#include <string>

struct LauncherSettings;
struct VexlinLauncherCConfig;
struct Config;

// Fills both records (zeroing them first) for the launcher before the game (in_game 0) or the
// in-game launcher (1). The config path is kept as given (null means "config.ini").
void BuildLauncherConfig(LauncherSettings* settings, VexlinLauncherCConfig* config, const char* config_path,
                         int in_game);
// Copies the settings into g_config, applies the renderer choice, writes config.ini (the rows the
// launcher handed over and the host's own, in one write) and reloads its key and gamepad maps.
void ApplyLauncherSettings(const LauncherSettings* settings, const char* config_path);

// The mod runtime did not start: what the launcher's Mods view says instead of the packages. A
// build without a stock-ROM identity is told in words a player knows; else the runtime's reason
// (which names a package's manifest that does not read) and what to do about it.
void LauncherNoteModsUnavailable(bool has_identity, const char* reason);
void LauncherForgetModsUnavailableForTests();

// A launcher that ends without applying the mod choices (closed before the game, QUIT GAME, or
// closed in the game with choices the commit refused) still keeps them in state.toml, as it
// keeps the settings; the next PLAY checks them. A failure is said on the console.
void LauncherKeepModChoices();

// Runs the in-game launcher; *running becomes false with *exit_reason when the loop is to stop
// (the player quit, or a restart applies a setting).
void RunInGameLauncher(bool* running, const char** exit_reason);
// The settings a running game can take, given the configuration before the launcher.
void ApplyLiveSettings(const Config* before);

// The reason a resume after the in-game launcher needs a restart, or null: a different ROM
// (other bytes under another path), audio output, the renderer, the audio rate, the mods.
const char* LauncherRestartReason(const Config* before, const Config* after, const char* current_rom,
                                  const char* returned_rom, bool mods_changed);

// The mod state file when the in-game launcher opened: the mod choices changed when it
// differs afterwards in presence, size or bytes. An empty or null path reads as absent.
struct LauncherModState {
  bool present;
  std::string bytes;
};
LauncherModState LauncherModStateRead(const char* path);
bool LauncherModStateChanged(const LauncherModState& before, const char* path);

// True when the text equals "snes", letter case ignored.
bool lps_streq_ci(const char* text);

// Whether the in-game launcher asked for a relaunch, and with what.
struct LauncherRelaunch {
  bool requested;
  bool resume_saved;
  char rom[1024];
  char resume_path[1024];
};
extern LauncherRelaunch g_launcher_relaunch;

// The launcher's GL context is gone when it closes; the host's context (if it had one current)
// is made current again with its swap interval.
struct HostGlBinding {
  void* window;   // SDL_Window*
  void* context;  // SDL_GLContext
  int swap_interval;
};
HostGlBinding HostGlSave();
void HostGlRestore(const HostGlBinding& binding);
