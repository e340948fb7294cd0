// launcher/launcher_profiles.h
//
// The consoles the launcher can serve. One constant row per console says what the views show
// and how the bindings behave: the button names, the player limit, the medium, the panels of
// each page, the file-picker filter. The host names its console in its record; this build's
// host always names "SUPER NINTENDO".
#pragma once
#include <cstdint>

#include "launcher/launcher_ng_capi.h"

struct LauncherPadButton {
  const char* name;
  int code;
};

struct LauncherPadMode {
  int id;
  const char* label;
  int button_count;  // buttons a seat in this mode binds
};

struct LauncherSystemProfile {
  const char* id;            // short id the bindings key their files on: "snes", "psx", ...
  const char* console_name;
  const char* media_word;
  const LauncherPadButton* pad_buttons;
  int pad_button_count;
  const char* pad_image;
  const char* pad_image_analog;
  const char* pad_image_digital;
  int max_players;
  int key_slots;             // keyboard keys per button in the binding views; 0 counts as 1
  const LauncherPadMode* pad_modes;
  int pad_mode_count;
  int pads_in_key_table;     // game-controller bindings are edited in the key table
  const int* bind_order;
  int bind_grid_columns, bind_grid_rows;  // 0 for a plain list
  int pak_ports;
  int save_kind;             // 1 battery save, 2 memory cards
  int save_slots;
  int memcard_blocks;
  int ws_cells;              // widescreen cells offered
  int disc_media;            // the medium is a disc image
  VexlinLauncherCDiscIdentifyFn disc_identify;
  uint32_t feature_mask;     // which hotkeys and features exist
  const char* const* dashboard_panels;   // null-terminated panel ids
  const char* const* settings_panels;
  const char* const* controller_panels;
  const char* const* screen_kind_names;
  int screen_kind_count;
  const char* const* file_patterns;
  int file_pattern_count;
  const char* file_label;
  const char* const* renderer_labels;
  int fixed_sample_rate;     // hides the audio sample-rate choice
  const char* brand_image;
  const char* wordmark_image;
};

extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfile_smsgg;
extern const LauncherSystemProfile kSystemProfile_vb;

// The profile for the descriptor's console name (letter case ignored). An empty or unknown name
// picks PlayStation when the descriptor offers what only that host offers (pad modes, window
// sizes, a renderer choice, a BIOS, internal resolution), else SNES; no descriptor picks SNES.
const LauncherSystemProfile* launcher_profile_for(const VexlinLauncherCConfig* cfg);
