// launcher/launcher_sources.h
//
// Who plays each seat and how a binding is captured. A seat's input comes from nothing, the
// keyboard or one gamepad; the controller pages pick it and its pad mode, deadzone and mouse and
// gyro options here, and rebind buttons by starting a capture that the frame loop completes with
// the next key, mouse button or pad button. At most one kind of capture waits at a time: a key,
// pad or assist capture, a hotkey capture, or a camera capture; each starter ends the others.
// Also here: the fixed name tables the views and hotkeys show, and the texts that explain why a
// netplay match carried by the host could not start.
#pragma once
#include <cstdint>

struct LauncherModel;

// The order in which the map-all walk visits the PlayStation pad's 24 inputs.
extern const int kPsxGamepadBindOrder[24];

// Seats and sources. The seat is clamped to 0..7; a negative source clears the seat.
void launcher_model_set_source(LauncherModel* model, int seat, int source, int instance, const char* name,
                               const char* guid);
int launcher_model_cycle_player_src(LauncherModel* model, int seat);
void launcher_model_set_mouse_source(LauncherModel* model, int on);
const char* launcher_model_player_src_label(const LauncherModel* model, int seat);
int launcher_model_visible_player_count(const LauncherModel* model);
int launcher_model_netplay_room_max_players(const LauncherModel* model, int flag);
void launcher_model_set_pad_mode(LauncherModel* model, int seat, int mode);
int launcher_model_active_button_count(const LauncherModel* model, int seat);
void launcher_model_deadzone_delta(LauncherModel* model, int seat, int delta);
void launcher_model_set_deadzone(LauncherModel* model, int seat, int value);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float s);
void launcher_model_toggle_mouse_invert_x(LauncherModel* model);
void launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_bind(LauncherModel* model, int i, int v);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float s);

// The "Skip the launcher on boot?" question.
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);

// Captures. The starters return 1 when the capture started, else the seat's capture limit.
int launcher_model_begin_capture(LauncherModel* model, int slot);
int launcher_model_begin_capture_slot(LauncherModel* model, int slot, int which);
int launcher_model_begin_pad_capture(LauncherModel* model, int slot);
void launcher_model_begin_map_all(LauncherModel* model);
void launcher_model_map_all_advance(LauncherModel* model);
void launcher_model_begin_assist_capture(LauncherModel* model, int index, int pad);
void launcher_model_set_captured_key(LauncherModel* model, int code);
void launcher_model_set_captured_pad(LauncherModel* model, int code);
// The code stored for pad button 0..31 captured for an assist binding: a button mask
// (1000 + 2^button) for the assist index that takes one, else button + 1; 0 when the button is
// out of range or the mask does not fit an int.
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* model, int index, int button);
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, int index);
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, int index);
void launcher_model_cancel_camera_capture(LauncherModel* model);

// Resets.
void launcher_model_reset_player_bindings(LauncherModel* model, int seat);
void launcher_model_reset_assist_bindings(LauncherModel* model);

// Names: "?" beyond each table.
const char* launcher_view_name(int i);
const char* launcher_hotkey_name(int i);
const char* launcher_button_name(int i);

// The explanation of a netplay relay error code, or null for a code without one.
const char* launcher_model_relay_error_text(const char* code, int flag);
