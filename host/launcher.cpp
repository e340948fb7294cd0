// host/launcher.cpp
//
// A ROM named on the command line is always taken, with a warning when it is not the expected
// one: the player asked for it explicitly. Only a ROM that can be loaded is remembered in rom.cfg:
// a missing, unreadable or headerless file is refused when the console is built, and remembering
// it would make the next start fail the same way. A remembered or picked ROM must pass, since the player
// may not have noticed which file the dialog or an old rom.cfg pointed at. A remembered path that
// no longer names a readable file is passed over quietly, also when the build has no identity to
// check, so that a stale rom.cfg leads to the dialog instead of a failed start.
#include "host/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/hex_text.h"
#include "host/host_paths.h"
#include "host/launcher_cache.h"
#include "host/launcher_picker.h"
#include "host/rom_identity.h"
#include "host/rom_image_verify.h"
#include "platform/message_box.h"

bool ostraveil_rom_is_readable(const char* path) {
  if (!path || !path[0]) return false;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return ok;
}

bool validate_identity(const char* path, bool allow_unverified, const RomIdentityRequest* request) {
  static const RomIdentityRequest kNone = {nullptr, nullptr, 0, nullptr, nullptr};
  const RomIdentityRequest& r = request ? *request : kNone;
  const char* game = r.game_name && r.game_name[0] ? r.game_name : "This game";
  char message[1536];
  SnesRomIdentity identity;
  int verdict = snes_rom_identity_check_file(path, r.catalog, r.catalog_count, r.expected_sha256, game,
                                             r.requirement, &identity, message, sizeof(message));
  if (verdict == kRomIdentityExpected) return true;
  static const char* const kHeadlines[] = {"", "Wrong ROM", "ROM not recognized", "Archive, not a ROM",
                                           "ROM unreadable"};
  const char* headline = verdict >= 1 && verdict <= 4 ? kHeadlines[verdict] : "ROM unreadable";
  fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", headline, path ? path : "", message);
  if (allow_unverified) {
    fprintf(stderr, "[Launcher] Warning: continuing anyway with an unverified ROM\n");
    return true;
  }
  if (verdict == kRomIdentityUnreadable && !ostraveil_rom_is_readable(path)) return false;
  char text[1600];
  snprintf(text, sizeof(text), "%s\n\nPlease select the correct ROM file.", message);
  platform_show_warning_box(headline, text);
  return false;
}

bool ostraveil_rom_remember(const char* path) {
  return ostraveil_rom_loadable(path) && ostraveil_rom_cache_write(path);
}

static bool accept(const char* path, char* rom_out, size_t rom_size) {
  const size_t length = strlen(path);
  if (length >= rom_size) {
    fprintf(stderr, "[Launcher] the ROM path is too long (%zu bytes; at most %zu): %s\n", length, rom_size - 1, path);
    rom_out[0] = 0;
    return false;
  }
  memcpy(rom_out, path, length + 1);
  ostraveil_rom_remember(rom_out);
  printf("[Launcher] ROM: %s\n", rom_out);
  return true;
}

enum CommandLineRom { kNoCommandLineRom, kCommandLineRom, kCommandLineRomTooLong };

// The first argument after the label that is not empty and not an option, made absolute. A path
// that does not fit the system's limit is refused: cut, it would name another file.
static CommandLineRom command_line_rom(int argc, char** argv, char* out, size_t size) {
  for (int i = 1; argv && i < argc; i++) {
    const char* a = argv[i];
    if (!a || !a[0] || a[0] == '-') continue;
    if (ostraveil_abspath(a, out, size)) return kCommandLineRom;
    const size_t length = strlen(a);
    if (length < size) {
      memcpy(out, a, length + 1);
      return kCommandLineRom;
    }
    fprintf(stderr, "[Launcher] the ROM path is too long (%zu bytes; at most %zu): %s\n", length, size - 1, a);
    return kCommandLineRomTooLong;
  }
  return kNoCommandLineRom;
}

// The resolution shared by every variant: the command line with `command_line_ok`, rom.cfg and
// the dialog with `candidate_ok`, which also refuses a path that is not a readable file.
static bool resolve(int argc, char** argv, char* rom_out, size_t rom_size,
                    bool (*command_line_ok)(const char*, const void*), bool (*candidate_ok)(const char*, const void*),
                    const void* context) {
  if (!rom_out || rom_size == 0) return false;
  rom_out[0] = 0;
  char path[kRomPathCapacity];
  const CommandLineRom named = command_line_rom(argc, argv, path, sizeof(path) < rom_size ? sizeof(path) : rom_size);
  if (named == kCommandLineRomTooLong) return false;  // the player named a ROM: no other one instead
  if (named == kCommandLineRom && command_line_ok(path, context)) return accept(path, rom_out, rom_size);
  char why[256] = "";
  if (ostraveil_rom_cache_read(path, sizeof(path))) {
    // A remembered file that has gone is passed over quietly (rom.cfg went stale). One that is
    // there but cannot start is named with the reason: otherwise the dialog, or the end, that
    // follows would leave the player guessing. The identity check speaks for itself first.
    const bool loads = ostraveil_rom_would_load(path, why, sizeof(why));
    const bool readable = ostraveil_rom_is_readable(path);
    if (loads && candidate_ok(path, context)) return accept(path, rom_out, rom_size);
    if (!loads && (readable ? candidate_ok(path, context) : strcmp(why, "missing") != 0)) {
      char cache[1100];
      ostraveil_rom_cache_path(cache, sizeof(cache));
      fprintf(stderr, "[Launcher] %s names '%s', which cannot be loaded: %s; passing over it\n", cache, path, why);
    }
  }
  for (;;) {
    if (!ostraveil_pick_rom_file(path, sizeof(path))) {
      fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
      rom_out[0] = 0;
      return false;
    }
    if (!candidate_ok(path, context)) continue;
    if (!ostraveil_rom_would_load(path, why, sizeof(why))) {
      // Picked in the dialog: the player is there, so the box says it and the dialog opens again.
      char text[600];
      snprintf(text, sizeof(text), "This file cannot be loaded: %s.\n\nPlease select the correct ROM file.", why);
      fprintf(stderr, "[Launcher] ROM cannot be loaded: '%s'\n[Launcher] %s\n", path, why);
      platform_show_warning_box("ROM cannot be loaded", text);
      continue;
    }
    return accept(path, rom_out, rom_size);
  }
}

static bool identity_command_line(const char* path, const void* request) {
  return validate_identity(path, true, static_cast<const RomIdentityRequest*>(request));
}
static bool identity_candidate(const char* path, const void* request) {
  return ostraveil_rom_is_readable(path) && validate_identity(path, false, static_cast<const RomIdentityRequest*>(request));
}

bool ostraveil_launcher_resolve_rom_identity(int argc, char** argv, char* rom_out, size_t rom_size,
                                             const RomIdentityRequest* request) {
  return resolve(argc, argv, rom_out, rom_size, identity_command_line, identity_candidate, request);
}

static bool crc_command_line(const char* path, const void* expected) {
  if (!ostraveil_rom_verify_crc32(path, *static_cast<const uint32_t*>(expected)))
    fprintf(stderr, "[Launcher] Warning: CRC mismatch for '%s' - continuing anyway\n", path);
  return true;
}
static bool crc_candidate(const char* path, const void* expected) {
  return ostraveil_rom_is_readable(path) && ostraveil_rom_verify_crc32(path, *static_cast<const uint32_t*>(expected));
}

bool ostraveil_launcher_resolve_rom(int argc, char** argv, char* rom_out, size_t rom_size, uint32_t expected_crc32) {
  return resolve(argc, argv, rom_out, rom_size, crc_command_line, crc_candidate, &expected_crc32);
}

bool ostraveil_launcher_resolve_rom_sha256(int argc, char** argv, char* rom_out, size_t rom_size,
                                           const uint8_t* expected_sha256) {
  char hex[65] = "";
  if (expected_sha256) hex_from_bytes(expected_sha256, 32, hex);
  RomIdentityRequest request = {hex, nullptr, 0, nullptr, nullptr};
  return ostraveil_launcher_resolve_rom_identity(argc, argv, rom_out, rom_size, &request);
}

struct MultiList {
  const uint8_t (*values)[32];
  int count;
};

static bool multi_command_line(const char* path, const void* list) {
  const MultiList* l = static_cast<const MultiList*>(list);
  if (l->values && l->count > 0 && ostraveil_rom_match_sha256(path, l->values, l->count) < 0)
    fprintf(stderr,
            "[Launcher] Warning: '%s' is not a recognized ROM for this build - loading anyway; the game may misbehave.\n",
            path);
  return true;
}
static bool multi_candidate(const char* path, const void* list) {
  if (!ostraveil_rom_is_readable(path)) {
    fprintf(stderr, "[Launcher] '%s' is not readable - pick again.\n", path);
    return false;
  }
  return multi_command_line(path, list);
}

bool ostraveil_launcher_resolve_rom_sha256_multi(int argc, char** argv, char* rom_out, size_t rom_size,
                                                 const uint8_t (*values)[32], int count) {
  MultiList list = {values, count};
  return resolve(argc, argv, rom_out, rom_size, multi_command_line, multi_candidate, &list);
}

LauncherDecision ostraveil_launcher_decide(const LauncherDecisionInput& in) {
  const bool dummy_video = in.video_driver && strcmp(in.video_driver, "dummy") == 0;
  const bool env_off = in.no_launcher_env && in.no_launcher_env[0];
  if (in.script || in.framedump || in.paused || dummy_video || in.no_launcher || env_off)
    return kLauncherResolveDirectly;
  if (in.launcher) return kLauncherOpen;
  if (in.command_line_rom) return kLauncherResolveDirectly;
  if (in.skip_launcher && in.cached_rom && in.cached_rom[0] && ostraveil_rom_loadable(in.cached_rom))
    return kLauncherTakeCachedRom;
  return kLauncherOpen;
}
