// launcher/launcher_sources.cpp
//
// Seats, captures and name tables. The capture fields live in the model only; what a delivered
// code means (a key, a mouse button, a pad button or a chord) is the bindings layer's business,
// so these operations only check that the target slot exists before storing the code.
#include "launcher/launcher_sources.h"

#include <cstring>

#include "host/config_schema.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"

// Edits the launcher's in-memory settings for seats, pads and mouse, and runs the button captures.
// A capture has two halves: a starter records the slot and the kind of device awaited, and later
// launcher_model_set_captured_key or launcher_model_set_captured_pad writes the delivered code,
// for a button into the binds of the seat in config_player. Storing a code doesn't end the
// capture: launcher_model_map_all_advance moves a walk on to its next slot, and
// launcher_model_cancel_capture stops waiting. Changing a seat's source can also change its pad
// mode, through follow_source_mode.
const int kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4,
                                      20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

static const char* const kViewNames[] = {"Dashboard", "Settings", "Controller", "Netplay",
                                         "Mods", "Assist Tools", "Credits", "Lobby"};
// The 18 entries are indexed by hotkey number. launcher_hotkey_name and
// launcher_model_begin_hk_capture repeat that size as literal bounds, so a new entry means
// changing both.
static const char* const kHotkeyNames[] = {"Fullscreen", "Reset", "Pause", "Pause (dimmed)", "Fast-forward",
                                           "Window bigger", "Window smaller", "Volume up", "Volume down",
                                           "FPS readout", "Toggle renderer", "Solar level up",
                                           "Solar level down", "Resume live solar", "Rewind",
                                           "Save states menu", "Open launcher", "Fast-forward toggle"};
static const char* const kButtonNames[] = {"Up", "Down", "Left", "Right", "A", "B",
                                           "X", "Y", "L", "R", "Start", "Select"};

template <typename T>
static T clamp(T value, T low, T high) {
  return value < low ? low : (value > high ? high : value);
}

// Seats out of range are moved to the nearest end, not refused: seat 12 edits seat 7 and seat -1
// edits seat 0.
static int clamp_seat(int seat) { return clamp(seat, 0, 7); }

static bool has_mode_table(const LauncherModel* m) {
  return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

// A keyboard seat plays in D-Pad mode and a gamepad seat in Analog mode, where the host lets the
// player choose per seat from the two built-in modes.
static void follow_source_mode(LauncherModel* m, int seat) {
  // A profile with its own mode table has its own ids, so the built-in values 1 and 2 must not be
  // written over them.
  if (!m->descriptor.pad_mode_offered || !m->descriptor.pad_mode_split_offered || has_mode_table(m)) return;
  // Source 1 is the keyboard and 2 a gamepad. Source 0 matches neither branch, so an emptied seat
  // keeps its last mode.
  int source = m->settings.sources[seat];
  if (source == 1) m->settings.pad_modes[seat] = 2;
  else if (source == 2) m->settings.pad_modes[seat] = 1;
}

// Forgets which gamepad the seat had. Slot 0 stands for no pad because launcher_model_set_source
// stores instance + 1; the instance id alone can't tell, since 0 is also what instance 0 leaves
// there.
static void clear_identity(LauncherModel* m, int seat) {
  m->pad_instance_ids[seat] = 0;
  m->settings.pad_slots[seat] = 0;
  m->pad_names[seat][0] = 0;
  m->settings.pad_guids[seat][0] = 0;
}

void launcher_model_set_source(LauncherModel* model, int seat, int source, int instance, const char* name,
                               const char* guid) {
  if (!model) return;
  seat = clamp_seat(seat);
  if (source < 0) {
    model->settings.sources[seat] = 0;
    clear_identity(model, seat);
    return;
  }
  if (source > 2) source = 2;
  model->settings.sources[seat] = source;
  if (source == 2) {
    model->pad_instance_ids[seat] = instance;
    // Shifted by one to keep 0 free for "no pad": instance 0 becomes slot 1.
    model->settings.pad_slots[seat] = instance + 1;
    safe_copy(model->pad_names[seat], sizeof(model->pad_names[seat]), name ? name : "Gamepad");
    safe_copy(model->settings.pad_guids[seat], sizeof(model->settings.pad_guids[seat]), guid);
  } else {
    clear_identity(model, seat);
  }
  follow_source_mode(model, seat);
}

// Steps none, keyboard, gamepad and back to none; a negative stored source counts as none and so
// becomes keyboard. The pad's name and guid are left in place, so a seat that comes round to
// gamepad again shows the same label as before.
int launcher_model_cycle_player_src(LauncherModel* model, int seat) {
  if (!model) return 0;
  seat = clamp_seat(seat);
  int source = model->settings.sources[seat];
  source = ((source < 0 ? 0 : source) + 1) % 3;
  model->settings.sources[seat] = source;
  follow_source_mode(model, seat);
  return source;
}

void launcher_model_set_mouse_source(LauncherModel* model, int on) {
  if (!model || !model->descriptor.mouse_offered) return;
  // The mouse belongs to seat 0 together with the keyboard, so the seat becomes a keyboard seat
  // whether the mouse is being switched on or off.
  model->settings.sources[0] = 1;
  clear_identity(model, 0);
  follow_source_mode(model, 0);
  model->settings.mouse_with_keyboard = on != 0;
}

// The result may point into the model's own name or guid buffer, so it follows later changes to
// that seat and must not outlive the model.
const char* launcher_model_player_src_label(const LauncherModel* model, int seat) {
  if (!model) return "None";
  bool first = seat <= 0;
  seat = clamp_seat(seat);
  int source = model->settings.sources[seat];
  if (source <= 0) return "None";
  if (source >= 2) {
    const char* name = model->pad_names[seat];
    // "Gamepad" is the filler launcher_model_set_source stores for a pad without a name, so it is
    // passed over in favour of the guid, which at least tells two pads apart.
    if (name[0] && strcmp(name, "Gamepad") != 0) return name;
    if (model->settings.pad_guids[seat][0]) return model->settings.pad_guids[seat];
    return "Gamepad";
  }
  if (first && model->descriptor.mouse_offered && model->settings.mouse_with_keyboard) return "Keyboard + Mouse";
  return "Keyboard";
}

int launcher_model_visible_player_count(const LauncherModel* model) {
  if (!model) return 1;
  int count = clamp(model->max_players, 1, 8);
  // Without a multitap a PlayStation host shows two seats: max_players 5 gives 2, and 5 once
  // multitap is set. Other profiles show their full count, up to 8.
  if (model->max_players > 2 && model->profile && strcmp(model->profile->id, "psx") == 0 &&
      !model->settings.multitap)
    count = 2;
  return count;
}

int launcher_model_netplay_room_max_players(const LauncherModel* model, int flag) {
  if (!model) return 2;
  // With netplay disabled the host's callback is not asked, and the answer comes from the seat
  // count below.
  const VexlinLauncherCNetplayCallbacks* np = model->netplay_enabled ? model->descriptor.netplay : nullptr;
  if (np && np->room_max_players_for) {
    int room = np->room_max_players_for(np->user, flag ? 1 : 0);
    // An answer below 2 is no usable room size and falls through to the seat count; one above 8 is
    // cut to 8. With no usable answer, max_players 1 still gives a room of 2.
    if (room >= 2) return room > 8 ? 8 : room;
  }
  int seats = model->max_players > 8 ? 8 : model->max_players;
  return seats <= 1 ? 2 : seats;
}

// What is accepted depends on the seat: with a mode table, only an id found in it; on a keyboard
// seat, only 2; otherwise the value is forced into 1..2, so 0 gives 1 and 5 gives 2. Only two pad
// modes are edited here, so a seat above 1 changes seat 1's.
void launcher_model_set_pad_mode(LauncherModel* model, int seat, int mode) {
  if (!model || !model->descriptor.pad_mode_offered || !model->descriptor.pad_mode_split_offered) return;
  seat = clamp(seat, 0, 1);
  if (has_mode_table(model)) {
    for (int i = 0; i < model->profile->pad_mode_count; i++) {
      if (model->profile->pad_modes[i].id == mode) {
        model->settings.pad_modes[seat] = mode;
        return;
      }
    }
    return;
  }
  if (model->settings.sources[seat] == 1) {
    if (mode == 2) model->settings.pad_modes[seat] = 2;
    return;
  }
  model->settings.pad_modes[seat] = mode < 0 ? 1 : clamp(mode, 1, 2);
}

int launcher_model_active_button_count(const LauncherModel* model, int seat) {
  if (!model || !model->profile) return 12;
  const LauncherSystemProfile* p = model->profile;
  int count = p->pad_button_count;
  if (has_mode_table(model)) {
    // Seats from 1 upwards share the mode of seat 1, matching the two entries
    // launcher_model_set_pad_mode writes. An id that isn't in the table leaves the profile's
    // general button count in force.
    int mode = model->settings.pad_modes[seat <= 0 ? 0 : 1];
    for (int i = 0; i < p->pad_mode_count; i++)
      if (p->pad_modes[i].id == mode) count = p->pad_modes[i].button_count;
  }
  // 24 is the width of a seat's row of binds, so the result can serve as a bound for indexing it.
  return clamp(count, 0, 24);
}

// The starters' simpler limit, independent of the seat's pad mode.
static int capture_limit(const LauncherModel* m) {
  if (!m->profile) return 12;
  int count = m->profile->pad_button_count;
  return count > 24 ? 24 : count;
}

void launcher_model_deadzone_delta(LauncherModel* model, int seat, int delta) {
  if (!model) return;
  int& value = model->settings.deadzones[clamp_seat(seat)];
  // The sum is formed in long long, so a large delta can't overflow int before ConfigOfferedWithin
  // gets the value.
  value = int(ConfigOfferedWithin(config_schema::kDeadzone, (long long)value + delta));
}

void launcher_model_set_deadzone(LauncherModel* model, int seat, int value) {
  if (model) model->settings.deadzones[clamp_seat(seat)] = int(ConfigOfferedWithin(config_schema::kDeadzone, value));
}

void launcher_model_set_mouse_sensitivity(LauncherModel* model, float s) {
  // Held within 0.01 to 0.5, so 0.75 is stored as 0.5.
  if (model) model->settings.mouse_sensitivity = s < 0.01f ? 0.01f : (s > 0.5f ? 0.5f : s);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* model) {
  if (model) model->settings.mouse_invert_x = !model->settings.mouse_invert_x;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* model) {
  if (model) model->settings.mouse_invert_y = !model->settings.mouse_invert_y;
}

void launcher_model_set_mouse_bind(LauncherModel* model, int i, int v) {
  // Every negative value is stored as -1, so readers have a single negative value to test for.
  if (model && i >= 0 && i < 3) model->settings.mouse_binds[i] = v < 0 ? -1 : v;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* model, float s) {
  if (model && model->descriptor.gyro_offered)
    model->settings.gyro_sensitivity = s < 0.25f ? 0.25f : (s > 4.0f ? 4.0f : s);
}

void launcher_model_request_skip_toggle(LauncherModel* model) {
  if (!model) return;
  // Switching the skip off takes effect at once. Switching it on only raises the question;
  // skip_launcher stays 0 until launcher_model_skip_confirm.
  if (model->settings.skip_launcher) model->settings.skip_launcher = 0;
  else model->skip_launcher_confirm = true;
}

void launcher_model_skip_confirm(LauncherModel* model) {
  if (!model) return;
  model->settings.skip_launcher = 1;
  model->skip_launcher_confirm = false;
}

void launcher_model_skip_cancel(LauncherModel* model) {
  if (model) model->skip_launcher_confirm = false;
}

// Any value of which other than 1 selects the primary binding. The map-all fields are left
// untouched because the walk starts its own slots through here.
int launcher_model_begin_capture_slot(LauncherModel* model, int slot, int which) {
  if (!model) return 0;
  int limit = capture_limit(model);
  if (slot < 0 || slot >= limit) return limit;
  model->capture_active = true;
  model->capture_slot = slot;
  model->capture_secondary = which == 1 ? 1 : 0;
  model->capture_accepts_mouse = true;
  // Starts out as a key capture; launcher_model_begin_pad_capture depends on this and raises the
  // flag after the call.
  model->capture_pad = 0;
  model->assist_capture = false;
  model->hotkey_capture_active = false;
  model->camera_capture_active = false;
  return 1;
}

int launcher_model_begin_capture(LauncherModel* model, int slot) {
  return launcher_model_begin_capture_slot(model, slot, 0);
}

int launcher_model_begin_pad_capture(LauncherModel* model, int slot) {
  if (!model) return 0;
  int limit = capture_limit(model);
  if (slot < 0 || slot >= limit) {
    // The slot is refused, but a capture already waiting stays on its old slot and now takes pad
    // codes instead of keys.
    if (model->capture_active) model->capture_pad = 1;
    return limit;
  }
  launcher_model_begin_capture_slot(model, slot, 0);
  // Must follow the call above, which resets the flag to 0.
  model->capture_pad = 1;
  return 1;
}

// The walk listens to the pad only if the configured seat is a gamepad seat with a known guid;
// otherwise it asks for keys.
static bool pad_walk(const LauncherModel* m) {
  int seat = clamp_seat(m->config_player);
  return m->settings.sources[seat] == 2 && m->settings.pad_guids[seat][0];
}

void launcher_model_begin_map_all(LauncherModel* model) {
  if (!model || !model->profile || strcmp(model->profile->id, "psx") != 0) return;
  // Step 0 is slot 0, the first entry of kPsxGamepadBindOrder, which is why the starters below can
  // pass 0 directly.
  model->map_all_step = 0;
  model->map_all_active = true;
  model->map_all_pad = 0;
  if (pad_walk(model)) {
    launcher_model_begin_pad_capture(model, 0);
  } else if (capture_limit(model) > 0) {
    launcher_model_begin_capture(model, 0);
  }
}

void launcher_model_map_all_advance(LauncherModel* model) {
  if (!model || !model->map_all_active) return;
  model->map_all_step++;
  // 23 is the last index of the order table. Going past it ends the walk and the capture together,
  // before the table is read.
  if (model->map_all_step > 23) {
    model->map_all_active = false;
    model->map_all_pad = 0;
    model->capture_active = false;
    model->capture_pad = 0;
    model->map_all_step = 0;
    return;
  }
  // The step counts positions in the walk, not slots: step 4 asks for slot 16 and step 8 for slot
  // 6.
  int slot = kPsxGamepadBindOrder[model->map_all_step];
  if (pad_walk(model)) {
    model->map_all_pad = 1;
    launcher_model_begin_pad_capture(model, slot);
  } else {
    model->map_all_pad = 0;
    if (slot < capture_limit(model)) launcher_model_begin_capture(model, slot);
  }
}

void launcher_model_begin_assist_capture(LauncherModel* model, int index, int pad) {
  if (!model || index < 0 || index >= model->assist_count) return;
  model->capture_active = true;
  // Makes store_captured treat capture_slot as an assist index instead of a button slot.
  // launcher_model_begin_capture_slot clears it again.
  model->assist_capture = true;
  model->capture_slot = index;
  model->capture_secondary = 0;
  model->capture_pad = pad ? 1 : 0;
  model->hotkey_capture_active = false;
}

// binds points to rows of 24 codes, one row per seat. The seat is read from config_player on
// delivery, not when the capture began, so changing it in between redirects the code.
static void store_captured(LauncherModel* m, int code, int* assist, int (*binds)[24]) {
  if (m->assist_capture) {
    if (m->capture_slot >= 0 && m->capture_slot < m->assist_count) assist[m->capture_slot] = code;
    return;
  }
  int seat = clamp_seat(m->config_player);
  // This limit follows the seat's pad mode while the starters' does not. If the profile has 24
  // buttons and the current mode 14, a capture of slot 16 starts but its code is dropped here.
  if (m->capture_slot >= 0 && m->capture_slot < launcher_model_active_button_count(m, seat))
    binds[seat][m->capture_slot] = code;
}

void launcher_model_set_captured_key(LauncherModel* model, int code) {
  // capture_pad decides which setter may store, so a key pressed during a pad capture leaves the
  // binding alone, and the reverse holds in launcher_model_set_captured_pad.
  if (!model || !model->capture_active || model->capture_pad) return;
  store_captured(model, code, model->settings.assist_keys, model->settings.key_binds);
}

void launcher_model_set_captured_pad(LauncherModel* model, int code) {
  if (!model || !model->capture_active || !model->capture_pad) return;
  store_captured(model, code, model->settings.assist_pads, model->settings.pad_binds);
}

int launcher_model_assist_pad_button_capture_binding(const LauncherModel* model, int index, int button) {
  if (!model || button < 0 || button >= 32) return 0;
  if (index != model->assist_pad_seat) return button + 1;
  // The shift is done in 64 bits so that button 31 can be checked. Button 3 gives 1008 and button
  // 30 gives 1073742824; button 31 would give 2147484648, one thousand and one above the int
  // limit, and yields 0.
  int64_t mask = 1000 + (int64_t(1) << button);
  return mask > INT32_MAX ? 0 : int(mask);
}

// Stops a map-all walk as well, since the walk can't go on without its capture. Hotkey and camera
// captures have their own cancels.
void launcher_model_cancel_capture(LauncherModel* model) {
  if (!model) return;
  model->capture_active = false;
  model->assist_capture = false;
  model->capture_pad = 0;
  model->map_all_active = false;
  model->map_all_pad = 0;
  model->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* model, int index) {
  if (!model || index < 0 || index > 17) return;
  model->hotkey_capture_active = true;
  model->hotkey_capture_index = index;
  model->capture_active = false;
  model->camera_capture_active = false;
}

void launcher_model_cancel_hk_capture(LauncherModel* model) {
  if (model) model->hotkey_capture_active = false;
}

void launcher_model_begin_camera_capture(LauncherModel* model, int index) {
  if (!model || index < 0 || index > 11) return;
  model->camera_capture_active = true;
  model->camera_capture_index = index;
  model->capture_active = false;
  model->capture_pad = 0;
  model->hotkey_capture_active = false;
}

void launcher_model_cancel_camera_capture(LauncherModel* model) {
  if (model) model->camera_capture_active = false;
}

void launcher_model_reset_player_bindings(LauncherModel* model, int seat) {
  // Without has_default_settings there is nothing valid to copy from, so the current binds are
  // kept.
  if (!model || !model->descriptor.host_keeps_bindings || !model->has_default_settings) return;
  seat = clamp_seat(seat);
  memcpy(model->settings.key_binds[seat], model->default_settings.key_binds[seat], sizeof(model->settings.key_binds[seat]));
  memcpy(model->settings.pad_binds[seat], model->default_settings.pad_binds[seat], sizeof(model->settings.pad_binds[seat]));
}

void launcher_model_reset_assist_bindings(LauncherModel* model) {
  if (!model) return;
  // The whole arrays are copied, including entries beyond assist_count.
  memcpy(model->settings.assist_keys, model->assist_key_defaults, sizeof(model->settings.assist_keys));
  memcpy(model->settings.assist_pads, model->assist_pad_defaults, sizeof(model->settings.assist_pads));
}

const char* launcher_view_name(int i) { return i >= 0 && i < 8 ? kViewNames[i] : "?"; }
const char* launcher_hotkey_name(int i) { return i >= 0 && i < 18 ? kHotkeyNames[i] : "?"; }
const char* launcher_button_name(int i) { return i >= 0 && i < 12 ? kButtonNames[i] : "?"; }

// flag matters only for "relay_unavailable", where it picks between two explanations. The texts
// are string literals, so the caller must not free them.
const char* launcher_model_relay_error_text(const char* code, int flag) {
  if (!code || !code[0]) return nullptr;
  if (strcmp(code, "ice_not_connected") == 0)
    return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
           "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the host.";
  if (strcmp(code, "host_relay_unproven") == 0)
    return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to "
           "show connected, then press Play again.";
  if (strcmp(code, "host_relay_spectators") == 0)
    return "A match carried by the host can't include spectators. Remove them and press Play again.";
  if (strcmp(code, "relay_unavailable") == 0)
    return flag ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to "
                  "show connected and remove any spectators."
                : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
                  "found. Check port forwarding/UPnP and remove any spectators.";
  return nullptr;
}
