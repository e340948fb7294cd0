// launcher/binds/launcher_binds.h
//
// The one module the launcher's views and frame loop talk to about input bindings. For the
// console profile of the model it knows which store holds each player's keyboard, gamepad and
// camera bindings: it loads the stores once when the launcher starts, keeps the model's labels
// (key_labels, alt_key_labels, pad_labels, camera_labels, hotkey_labels) in step with them,
// applies captured keys and pad buttons, and resets players. Every change is on disk at once,
// one rewrite of each file an action changes, except config.ini's when the host writes that file
// (the descriptor's settings_by_host): its rows are then kept for the host's one write at the end
// of the visit and read back meanwhile.
//
// Players are numbered 1-8 and rows, inputs and actions from 0 unless a comment says otherwise.
// Keyboard codes are SDL scancodes, 0 for unbound and 513-517 for mouse buttons 1-5; pad binds
// give a kind (0 none, 1 button, 2 axis), an SDL game-controller button or axis number and an
// axis direction (negative for the negative side). Every operation tolerates a null model and
// out-of-range arguments, and then changes nothing. UI thread only.
//
// This layer sits above the launcher core: launcher_binds_register puts launcher_binds_load and
// launcher_binds_set_zapper into the launcher's seam, and the program calls it once at start-up,
// before the launcher first opens.
#pragma once
#include <cstddef>

#include "launcher/binds/launcher_hotkeys.h"

struct LauncherModel;
struct LauncherGamepad;

// Registers the bindings' slots in the launcher seam (copying the table in force).
void launcher_binds_register();

// ---- Core ----

// Keeps both paths (the pointers; the strings must outlive the launcher run), loads the stores
// of the model's console and fills every label. Null or empty config path: "config.ini"; null or
// empty binds path: the console's own default file.
void launcher_binds_load(LauncherModel* model, const char* config_path, const char* binds_path);
// Rebuilds the labels of players 1-8 (after a source change, say).
void launcher_binds_refresh(LauncherModel* model);
// One keyboard input from a captured code.
void launcher_binds_set_button(LauncherModel* model, int player, int row, int code);
// Primary (slot 0) or alternate (slot 1) key: PlayStation and Game Boy.
void launcher_binds_set_button_slot(LauncherModel* model, int player, int input, int slot, int code);
// N64 only: one field of the N64 input file (kind 1 key, 2 button, 3 axis+, 4 axis-...).
void launcher_binds_set_field(LauncherModel* model, int player, int input, int slot, int kind, int code);
// One gamepad input from a captured button or axis.
void launcher_binds_set_pad_button(LauncherModel* model, int player, int row, int kind, int number,
                                   int direction);
// The player's default bindings.
void launcher_binds_reset_player(LauncherModel* model, int player);
// NES 3D camera keys (actions 0-11), while the host does not keep the bindings itself.
void launcher_binds_set_camera(LauncherModel* model, int action, int code);
void launcher_binds_reset_camera(LauncherModel* model);
void launcher_binds_refresh_camera(LauncherModel* model);
// The two Zapper switches, written into the NES bindings file whatever the profile.
void launcher_binds_set_zapper(int mouse_aim, int crosshair);
// A hotkey row (0-17) from a captured SDL key code and SDL modifier state; key 0 clears the row.
void launcher_binds_set_hotkey(LauncherModel* model, int row, int keycode, int modifiers);

// The keyboard label of a code: "(unbound)" for 0 and for a code SDL cannot name, "Mouse1" to
// "Mouse5" for 513-517, else SDL's scancode name; cut to size - 1.
void launcher_binds_key_label(int code, char* out, size_t size);

// ---- SNES controller rows of config.ini (players 1-2, "snes" profile only) ----

// True when the player's pad has a [Controller.<guid>] profile with a Controls list or a name.
bool launcher_binds_snes_profile_exists(const LauncherModel* model, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player);
// Every frame: gives gamepad seats without a pad the first free polled pad, refreshes names.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepad* pads, int count);

// ---- PlayStation ("psx" profile; players 1-8) ----

// Every frame: gives gamepad seats a pad and settles their names.
void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherGamepad* pads, int count);
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
// Player index 0-7 (clamped).
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player_index);
void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_save_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_save_psx_keyboard(LauncherModel* model, int player);
void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player);
// Once when the launcher ends with play or relaunch.
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherGamepad* pads, int count);
int launcher_binds_psx_known_count();
bool launcher_binds_psx_known_at(int index, char* guid, size_t guid_size, char* name, size_t name_size);
int launcher_binds_psx_name_is_custom(const char* guid);

// ---- N64 ("n64" profile; players 1-8) ----

void launcher_binds_save_n64_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player);
