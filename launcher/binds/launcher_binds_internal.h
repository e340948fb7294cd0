// launcher/binds/launcher_binds_internal.h
//
// What the bindings core shares with its console files (hotkeys, SNES rows, PlayStation, N64):
// the paths kept by the load, the profile test, label writing and the per-player reload. Not for
// the views: they use launcher/binds/launcher_binds.h.
#pragma once
#include <cstddef>
#include <vector>

#include "host/config_ini.h"

struct LauncherModel;

// The config.ini path of the load, "config.ini" when none was given.
const char* binds_config_path();
// One action's change of config.ini, in one rewrite by whoever writes the file: the launcher at
// once, or the host at the end of the visit when its descriptor says it writes config.ini
// (launcher_settings_stage).
void binds_config_publish(const std::vector<ConfigIniEdit>& edits);
// The value the launcher has set for [section] key (any letter case) that config.ini does not
// hold yet: an edit of the open action, else one kept for the host's write; null for none.
const char* binds_config_kept_value(const char* section, const char* key);
// One action of the player that sets several bindings (a key conflict's Swap) rewrites each file
// it changes once: between begin and end the launcher keybinds file keeps its keys in memory and
// config.ini edits are collected; end saves the one and publishes the other, each only when the
// action changed it. Begin and end pair up; an inner pair joins the outer action.
void binds_action_begin();
void binds_action_end();
// The binds path of the load, or the console's default file name when none was given.
const char* binds_file_path(const char* fallback);

// The model's profile id, or null without a profile or id.
const char* binds_profile_id(const LauncherModel* model);
bool binds_profile_is(const LauncherModel* model, const char* id);

// Writes a label (cut to 31 characters).
void binds_set_label(char* label, const char* text);

// Rebuilds the labels of one player (1-8).
void binds_reload_player_display(LauncherModel* model, int player);
void binds_reload_all_players(LauncherModel* model);

// A pad name worth keeping: non-empty and not "Gamepad".
bool binds_usable_name(const char* name);

// SNES rows of config.ini (launcher_binds_snes.cpp).
constexpr int kSnesControls = 12;
constexpr int kSnesEntryChars = 48;
extern const int kSnesUiToGamepadConfig[kSnesControls];
void snes_gamepad_read_config_order(int player_index, char entries[kSnesControls][kSnesEntryChars]);
void snes_gamepad_write_config_order(int player_index, const char entries[kSnesControls][kSnesEntryChars]);
void snes_gamepad_reset_player(int player_index);
void snes_gamepad_set_button(LauncherModel* model, int player_index, int row, int kind, int number, int direction);
bool snes_profile_get(const char* guid, const char* key, char* out, size_t size);
// The SNES gamepad label rule for one list entry.
void snes_gamepad_label(const char* entry, char* out, size_t size);

// PlayStation and N64 pad stores, the paths derived anew from the binds path.
const char* binds_psx_store_path();
const char* binds_n64_store_path();
