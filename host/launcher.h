// host/launcher.h
//
// Finding the ROM when the launcher window does not run or hands the choice back: the ROM on
// the command line, else the one remembered in rom.cfg, else the player's pick in the open-file
// dialog, each checked against the build's identity before it is taken. The accepted path is
// remembered in rom.cfg.
#pragma once
#include <limits.h>

#include <cstddef>
#include <cstdint>

// The longest ROM path the host takes, with its NUL: the system's own limit. A longer one is
// refused as too long, never cut (a cut path names another file).
constexpr size_t kRomPathCapacity = PATH_MAX;

struct SnesRomRevision;

// What a candidate is checked against. An empty expected SHA-256 means no check.
struct RomIdentityRequest {
  const char* expected_sha256;
  const SnesRomRevision* catalog;
  int catalog_count;
  const char* game_name;
  const char* requirement;
};

// argv: a program label, then optionally the ROM from the command line. On success rom_out
// holds the path ("[Launcher] ROM: %s\n" on standard output), remembered in rom.cfg when it can
// be loaded. False when the player cancelled the dialog ("[Launcher] No ROM selected -
// exiting.\n"), when the command line's ROM path does not fit rom_out ("[Launcher] the ROM path
// is too long (%zu bytes; at most %zu): %s\n"), or rom_out is null or empty-sized. A null
// request accepts every candidate.
bool ostraveil_launcher_resolve_rom_identity(int argc, char** argv, char* rom_out, size_t rom_size,
                                             const RomIdentityRequest* request);

// Checks one candidate and reports a mismatch. A command-line ROM (allow_unverified) is taken
// after a warning; a remembered or picked one is refused, with a warning box for the player.
bool validate_identity(const char* path, bool allow_unverified, const RomIdentityRequest* request);

// The file opens for reading (a regular file; pipes and folders do not count).
bool ostraveil_rom_is_readable(const char* path);

// Writes path to rom.cfg when the file can be loaded as a ROM (ostraveil_rom_loadable); a file
// the console would refuse leaves rom.cfg as it is. True when it was written.
bool ostraveil_rom_remember(const char* path);

// The same resolution with simpler checks (no caller in this program).
bool ostraveil_launcher_resolve_rom(int argc, char** argv, char* rom_out, size_t rom_size, uint32_t expected_crc32);
bool ostraveil_launcher_resolve_rom_sha256(int argc, char** argv, char* rom_out, size_t rom_size,
                                           const uint8_t* expected_sha256);
bool ostraveil_launcher_resolve_rom_sha256_multi(int argc, char** argv, char* rom_out, size_t rom_size,
                                                 const uint8_t (*values)[32], int count);

// What decides, before the game, whether the launcher window opens. The caller gathers the
// switches and the environment; rom.cfg's path matters only with SkipLauncher set.
struct LauncherDecisionInput {
  bool script;               // --script
  bool framedump;            // --framedump
  bool paused;               // --paused
  bool no_launcher;          // --no-launcher
  bool launcher;             // --launcher
  const char* video_driver;  // SDL_VIDEODRIVER; null when unset
  const char* no_launcher_env;  // OSTRAVEIL_NO_LAUNCHER; null when unset
  bool command_line_rom;     // a ROM was named on the command line
  bool skip_launcher;        // SkipLauncher in config.ini
  const char* cached_rom;    // the path rom.cfg names; null or empty when none
};

enum LauncherDecision {
  kLauncherResolveDirectly,  // no window: the command line, rom.cfg or the dialog, checked
  kLauncherOpen,             // the launcher window before the game
  kLauncherTakeCachedRom,    // SkipLauncher with a readable rom.cfg path: taken as it is
};

// A window cannot open under the dummy video driver or a test run (script, frame dump, paused
// start), and --no-launcher or OSTRAVEIL_NO_LAUNCHER keeps it shut; these win over --launcher.
// Then --launcher opens it, a command-line ROM goes straight in, and SkipLauncher takes the
// remembered ROM while it still opens; otherwise the launcher opens.
LauncherDecision ostraveil_launcher_decide(const LauncherDecisionInput& input);
