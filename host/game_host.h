// host/game_host.h
//
// The game descriptor that `main` hands to the desktop host: everything the host needs to know
// about this one game (names, the ROM it accepts, players, frame geometry, which options it
// offers) and the optional hooks through which a game could take part in start-up, the frame and
// presentation. Texts are NUL-terminated; a null text, list or hook means absent. Only
// `display_name` and `game_info` are required.
//
// The fields hold everything both the game glue and the host know about a game, in one order;
// the host reads each of them by name, never by position. The host owns the record's shape; the
// game (game/host_contract.h) fills one in.
#pragma once
#include <cstddef>
#include <cstdint>

struct RtlGameInfo;
struct SnesRomRevision;
struct VexlinLauncherCModProvider;
struct VexlinLauncherCConfig;
struct GameHostDescriptor;

// What the frame-statistics hook receives once per simulated frame.
struct GameHostFrameStats {
  uint32_t frame;
  double seconds_since_start;  // since the main loop began
  double frame_seconds;        // of this iteration's frame
  int output_rate;             // audio output rate in Hz
};

struct GameHostDescriptor {
  const char* display_name;
  const char* window_title;    // null or empty: built from the display name
  const char* launcher_title;  // null or empty: "%s — Launcher" of the display name
  const char* region;          // shown as "(%s)"
  const char* default_rom_name;
  // The one dump this build accepts: 64 and 8 lowercase hex digits. Empty: no identity to check,
  // every ROM is taken as it is.
  const char* expected_rom_sha256;
  const char* expected_rom_crc32;
  const char* slug;
  const char* version;     // null: "dev" in reports
  const char* env_prefix;  // also look up developer switches as "%s_%s"
  const void* launcher_extra;  // handed to the launcher when it runs before the game
  const char* save_file_path;  // the battery save the launcher shows
  const char* default_config_text;  // null: the host's built-in config.ini
  const RtlGameInfo* game_info;
  int32_t players;  // 2 to 8
  int32_t offers_widescreen;  // the two values the launcher configuration takes
  int32_t offers_msu1;
  double simulation_rate;  // Hz; 0 or less: 60.098811862
  int32_t frame_width;     // below 1: 256
  int32_t frame_height;    // below 1: 224
  int32_t widescreen;
  int32_t savestate_menu_defaults;  // the save-state menu's keys and config.ini text
  int32_t offers_aspect;
  int32_t offers_shader;

  // Optional hooks, in the order the host knows them.
  void* (*create_spc_player)();  // called once after the audio mutex exists
  const VexlinLauncherCModProvider* (*mod_provider)();
  void (*after_config)();
  void (*rom_loaded)(const uint8_t* rom, size_t size);  // just before RtlRegisterGame
  void (*after_load)();  // after a save-state load and after a console reset
  void (*before_frame)();
  void (*frame_stats)(const GameHostFrameStats* stats);
  int (*frame_paced)();  // non-zero: keep the schedule (catch-up allowed)
  void (*frame_size)(int drawable_width, int drawable_height, int* frame_width, int* frame_height);
  void (*post_frame)(uint32_t frame);  // surface prepared, before the game's draw hook
  void (*frame_dump)(const uint32_t* pixels, uint32_t frame);
  // Non-zero when it composed the picture itself.
  int (*present)(uint32_t* target, int pitch, const uint32_t* pixels, int width, int height,
                 double alpha);
  double (*refresh_rate)(double display_rate);  // above 0: the presentation rate
  int (*window_width)(int frame_width);         // absent: (frame width * 5 + 2) / 4
  int (*window_height)(const GameHostDescriptor* descriptor);  // absent: 240
  void (*viewport)(int frame_width, int frame_height, int output_width, int output_height,
                   int* rect);  // rect: x, y, width, height, may be rewritten

  const char* const* aspect_labels;
  int32_t aspect_label_count;
  const char* aspect_row_label;  // null: "Aspect ratio"
  const char* aspect_tooltip;
  const char* const* accepted_sha1;  // further accepted dumps, by their SHA-1 hex texts
  int32_t accepted_sha1_count;
  int32_t offers_rewind;
  int32_t offers_in_game_launcher;
  void (*launcher_config)(VexlinLauncherCConfig* config, int in_game);
  int32_t reserved_words[2];  // not read
  void (*shutdown)();
  const SnesRomRevision* rom_catalog;
  int32_t rom_catalog_count;
  const char* rom_requirement_text;  // null: the launcher's own sentence
};

// The whole desktop process for one game descriptor; returns the process exit code.
// The process's exit code, what ostraveil_desktop_main returns.
enum HostExitCode : int {
  kHostExitNormal = 0,                // a normal run, the player quit in the launcher, --help
  kHostExitFailed = 1,                // start-up failed, a usage error, a rejected mod plan, a failed relaunch
  kHostExitIncompleteDescriptor = 2,  // the descriptor lacks display_name or game_info
  kHostExitScriptFailed = 3,          // the test script failed
};
int ostraveil_desktop_main(const GameHostDescriptor* descriptor, int argc, char** argv);
