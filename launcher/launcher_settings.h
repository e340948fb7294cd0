// launcher/launcher_settings.h
//
// The record of user choices the launcher edits, and the table that ties 26 of its fields to
// config.ini keys. The host fills the record from its own configuration before the launcher
// opens; the launcher refreshes the rows it owns from config.ini, edits a working copy, and at
// the end copies it back and writes to config.ini only the rows the player changed (or hands
// them to the host, whose write of the file carries them), so a value the player never touched
// keeps the spelling (and the comment) it has in the file. Only the
// SNES console keeps these rows in config.ini; other consoles' hosts keep theirs elsewhere.
#pragma once
#include <cstdint>
#include <vector>

#include "host/config_ini.h"
#include "host/config_rows.h"

struct VexlinLauncherCConfig;

// The first bytes of the settled netplay match as the launcher reads them; the rest of the
// 248-byte block belongs to the netplay service.
struct LauncherNetplayMatchHead {
  int32_t settled;   // non-zero when a match is settled
  int32_t slot;      // the local seat
  uint32_t session;  // the session number
};

constexpr int kLauncherNetplayMatchBytes = 248;

// Copied whole by value between the host, the model's working and default copies and the entry
// point's baseline. Texts are NUL-terminated in their arrays; "bool" fields are ints used as 0/1.
// The config.ini key of a field, where it has one, is in brackets.
struct LauncherSettings {
  int output_method;        // [OutputMethod] 0 SDL, 1 SDL-Software, 2 OpenGL
  int window_scale;         // [WindowScale] 1..8 (the host uses 2 for 0)
  int fullscreen;           // [Fullscreen] 0 off, 1 borderless, 2 exclusive
  int ignore_aspect_ratio;  // [IgnoreAspectRatio]
  int linear_filtering;     // [LinearFiltering]
  int widescreen;           // fixed 16:9 view
  int enable_audio;         // [EnableAudio]
  int audio_freq;           // [AudioFreq] Hz
  int volume;               // [Volume] 0..100
  int sources[8];           // [SourceP1], [SourceP2]: 0 none, 1 keyboard, 2 gamepad
  int deadzones[8];         // [Deadzone], [DeadzoneP2]: percent 0..100
  int skip_launcher;        // [SkipLauncher]
  int msu1_enabled;         // [Msu1Enabled]
  char msu1_dir[512];       // [Msu1Dir]
  int pad_modes[8];         // controller mode per player
  int display_aspect;       // [DisplayAspect] 0 4:3, 1 8:7, 2 1:1
  int window_width;         // 960, 1280, 1600 or 1920
  int renderer_index;
  int supersampling, msaa, texture_filter, screen_kind, frame_interp, interp_fps, spu_hq, skip_fmv,
      turbo_loads, language_index;
  char bios_path[512];
  char memcard_paths[2][512];
  int memcard_enabled[2];
  char audio_device[128];   // "" = the system default
  char tpak_rom_paths[4][512];
  char tpak_save_paths[4][512];
  int tpak_enabled[4];
  int mouse_with_keyboard;
  float mouse_sensitivity;
  int mouse_invert_x, mouse_invert_y;
  int mouse_binds[3];
  int integer_scale, hdpack_enabled;
  char hdpack_dir[512];
  int ws_cells;             // widescreen cells 1..16, 0 means 8
  int adaptive_view;
  char netplay_name[64];
  alignas(4) uint8_t netplay_match[kLauncherNetplayMatchBytes];
  char pad_guids[8][40];    // [GuidP1], [GuidP2]
  float gyro_sensitivity;
  int sharp_scaling, affine_filter;
  char solar_zip[16];
  char solar_country[8];
  int solar_source, solar_manual_step, solar_full_sun;
  int display_layout, geometry_correction, perspective_texturing, multitap, multitap_analog;
  int assist_enabled;
  int key_binds[8][24];
  int pad_binds[8][24];
  int assist_value;
  int assist_keys[8], assist_pads[8];
  int rewind_depth;         // [Rewind] Depth: 50, 100, 150 or 200
  int rewind_interval;      // [Rewind] Interval: 1, 4, 8, 12, 15 or 30
  char identity[64];
  char shader[512];         // [Shader]
  int fmv_filter;           // 1..4
  int vsync;                // [VSync] LauncherVSync
  int rom_patch_enabled;
  char rom_patch_path[512];
  char rom_patch_source[512];
  char rom_patch_sha1[41];
  char rom_patch_crc32[9];
  int rewind_enabled;       // [Rewind] Enabled
  int disc_number;          // 1-based
  int virtual_stylus;       // -1 off, else on
  int frame_blend;          // [FrameBlend]
  int run_ahead;            // [RunAhead] 0..4 frames
  char renderer[64];        // [Renderer]
  int pad_slots[8];         // controller instance id + 1, 0 none
  int scanlines, scanline_strength;
  int display_view;
  int internal_resolution;
  int zapper_mouse, zapper_crosshair;
  int dynamic_resolution, dynamic_resolution_floor, render_pipeline, present_thread, smooth_motion;
  int quality_preset, quality_base;
};
static_assert(sizeof(LauncherNetplayMatchHead) <= kLauncherNetplayMatchBytes);

// LauncherSettings::vsync (a zeroed record holds none of them). The host's record numbers the
// same choices otherwise; the host's hand-off converts between the two.
enum LauncherVSync {
  kLauncherVSyncOn = 1,
  kLauncherVSyncOff = 2,
  kLauncherVSyncAdaptive = 3,
};

struct ConfigSetting;

// One config.ini row: the key's row of the settings schema (host/config_schema.h: section, key,
// kind of value, range, words, written form, the field's own numbering of a word), shared with
// the host's reader and writer, and the field it fills. Made from the lines of host/config_rows.h
// whose launcher column is a key. A gated row counts as absent, for reading and for writing, while
// the descriptor's int behind `gate` is 0.
struct LauncherSettingRow {
  const ConfigSetting* setting;
  int offset;                       // of the field in LauncherSettings
  int size;                         // of the field in bytes
  int VexlinLauncherCConfig::*gate; // null: always present
};

// One for each line of host/config_rows.h whose launcher column is a key.
#define LAUNCHER_KEY(field) +1
#define LAUNCHER_KEY_IF(field, offer) +1
#define LAUNCHER_KEY_AT(member, i) +1
#define LAUNCHER_FIELD(field)
#define LAUNCHER_FIELD_AT(member, i)
#define NO_LAUNCHER
#define QF_COUNT_KEYED(name, schema, host, launcher, handoff, apply, page) launcher
constexpr int kLauncherSettingRowCount = 0 QF_CONFIG_ROWS(QF_COUNT_KEYED);
#undef QF_COUNT_KEYED
#include "host/config_rows_end.h"
extern const LauncherSettingRow (&kSettings)[kLauncherSettingRowCount];

// A schema value as the launcher's field holds it, and back (the schema row's own numbering of a
// word, else the same number); false for a value the field has no place for.
bool LauncherFieldOfSchemaValue(const ConfigSetting& setting, long long value, int* field);
bool LauncherSchemaValueOfField(const ConfigSetting& setting, int field, long long* value);

// 1 when cfg is given and its console is "SUPER NINTENDO" (any letter case): the only console
// whose rows live in config.ini.
int launcher_settings_supported(const VexlinLauncherCConfig* cfg);

// Refreshes the table's fields of settings from config.ini (the descriptor's config_path, or
// "config.ini"). Unknown keys, gated rows, malformed and out-of-range values leave the field as
// it was; so does a missing or unreadable file.
void launcher_settings_load(LauncherSettings* settings, const VexlinLauncherCConfig* cfg);

// The lines for config.ini of every row whose value in current differs from baseline, then of
// the two [GamepadMap] EnableGamepad switches when a player's source changed.
std::vector<ConfigIniEdit> launcher_settings_edits(const LauncherSettings* current, const LauncherSettings* baseline,
                                                   const VexlinLauncherCConfig* cfg);

// Writes those lines to config.ini in one rewrite; when the descriptor says the host writes the
// file (settings_by_host), keeps them instead for launcher_settings_take_handed_over, with the
// baseline, so that the host's own write carries them, the file is written once, and the host
// takes back only what the player changed.
void launcher_settings_save(const LauncherSettings* current, const LauncherSettings* baseline,
                            const VexlinLauncherCConfig* cfg);

// What the last save kept for the host: the lines for config.ini (the rows the player changed,
// then the edits staged while the launcher ran, launcher_settings_stage) and the settings as they
// stood before the player changed anything. Taking it empties it.
struct LauncherHandOver {
  std::vector<ConfigIniEdit> edits;
  bool has_baseline = false;
  LauncherSettings baseline;
};
LauncherHandOver launcher_settings_take_handed_over();

// A change of config.ini made by one action of the player (a pad bound, a profile saved or
// deleted), in one rewrite of path: at once, or, when the host writes the file (host_writes, the
// descriptor's settings_by_host), kept for the host's write at the end (launcher_settings_save
// hands them over). The lines kept count as the file's until then
// (launcher_settings_staged_value), so the launcher reads what it has set.
void launcher_settings_stage(bool host_writes, const char* path, const std::vector<ConfigIniEdit>& edits);
// The value a kept edit gives [section] key (any letter case), or null.
const char* launcher_settings_staged_value(const char* section, const char* key);
// Drops the kept edits: a launcher visit starts without any.
void launcher_settings_forget_staged();
