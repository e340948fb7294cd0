// launcher/binds/launcher_binds.cpp
//
// One dispatch on the profile id per operation: each console keeps its bindings in its own
// runtime's files, and this module only forwards to that store and rebuilds the model's labels
// from it afterwards, so a label never shows what the file does not hold. The SNES profile (the
// one this build opens) keeps keyboard keys in keybinds.ini and gamepad rows in config.ini; any
// id without a branch, and a model without a profile, takes the SNES keyboard path with players
// 1-2 and no gamepad rows.
#include "launcher/binds/launcher_binds.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "host/util.h"
#include "launcher/binds/launcher_binds_consoles.h"
#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/binds/launcher_binds_keyfile.h"
#include "launcher/binds/launcher_binds_text.h"
#include "launcher/binds/launcher_pad_store.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_seam.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_sources.h"

// The caller's strings (the host's record outlives the launcher run); only the pointers are kept.
static const char* g_launcher_config_path = nullptr;
static bool g_launcher_host_writes_config = false;  // the descriptor's settings_by_host
static const char* g_launcher_keybinds_path = nullptr;
// Each store path has one buffer, rewritten on every call of its function below; a caller that
// needs the text for longer must copy it.
static char s_psx_store_path[1024];
static char s_n64_store_path[1024];

// For each SNES UI row (Up Down Left Right A B X Y L R Start Select) its keybinds.ini row, and
// the same for the GBA's ten rows (Up Down Left Right A B L R Start Select).
static const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Both tables point into the same file rows, so the GBA skips 2 and 3, the SNES X and Y. Its L is
// UI row 6 and maps to file row 4, as the SNES L does from UI row 8.
static const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// Null and "" both mean that no path was given; the bare file name then resolves against the
// working directory.
const char* binds_config_path() {
  return g_launcher_config_path && g_launcher_config_path[0] ? g_launcher_config_path : "config.ini";
}

// The open action of the player that sets several bindings (binds_action_begin): its config.ini
// edits and whether the launcher keybinds file took a key, written out once when it ends.
static int s_action_depth = 0;
static bool s_action_keyfile_changed = false;
// Kept in the order they were made; one key may occur more than once, and the later edit counts.
static std::vector<ConfigIniEdit> s_action_edits;

// Inside an action the edits only collect here; outside one they go straight to the settings
// stage, which is told whether the host writes config.ini.
void binds_config_publish(const std::vector<ConfigIniEdit>& edits) {
  if (s_action_depth > 0) {
    s_action_edits.insert(s_action_edits.end(), edits.begin(), edits.end());
    return;
  }
  launcher_settings_stage(g_launcher_host_writes_config, binds_config_path(), edits);
}

// Code that reads a config value back during an action must see the action's own edits, so these
// come first, newest to oldest, and then the staged ones. The pointer belongs to the stored edit
// and is good only until the list changes.
const char* binds_config_kept_value(const char* section, const char* key) {
  for (auto e = s_action_edits.rbegin(); e != s_action_edits.rend(); ++e)
    if (StringEqualsNoCase(e->section.c_str(), section) && StringEqualsNoCase(e->key.c_str(), key))
      return e->value.c_str();
  return launcher_settings_staged_value(section, key);
}

// Actions nest: only the outermost begin clears the collected state, so an inner one cannot drop
// edits already made. Each begin needs its own end, or later changes stay unwritten.
void binds_action_begin() {
  if (s_action_depth++ > 0) return;
  s_action_keyfile_changed = false;
  s_action_edits.clear();
}

void binds_action_end() {
  // An end without a begin is ignored. After two begins the first end takes the depth from 2 to 1
  // and returns; the second reaches 0 and writes.
  if (s_action_depth == 0 || --s_action_depth > 0) return;
  if (s_action_keyfile_changed) vexlinui_keybinds_save();
  std::vector<ConfigIniEdit> edits;
  // The depth is already 0 here, so binds_config_publish stages the edits instead of appending
  // them to the list again. Swapping leaves the shared list empty, so binds_config_kept_value
  // finds no leftovers of this action.
  edits.swap(s_action_edits);
  binds_config_publish(edits);
}

// The launcher keybinds file is written at once, or at the end of the action that changes it.
static void keyfile_save() {
  // Every change to the launcher keybinds file has to go through here: a direct save would break
  // the single write per action.
  if (s_action_depth > 0) s_action_keyfile_changed = true;
  else vexlinui_keybinds_save();
}

// One path serves every profile, and only the fallback name differs, so callers must pass the file
// name of their own console.
const char* binds_file_path(const char* fallback) {
  return g_launcher_keybinds_path && g_launcher_keybinds_path[0] ? g_launcher_keybinds_path : fallback;
}

// Derived afresh from the current binds path on each call, so it follows the path a later
// launcher_binds_load sets.
const char* binds_psx_store_path() {
  vlx_pad_binds_sibling_path(binds_file_path("keybinds.ini"), "input.ini", s_psx_store_path, sizeof(s_psx_store_path));
  return s_psx_store_path;
}

const char* binds_n64_store_path() {
  vlx_n64_pad_binds_path(binds_file_path("input.cfg"), s_n64_store_path, sizeof(s_n64_store_path));
  return s_n64_store_path;
}

// Null for a model without a profile. binds_profile_is is then false for every id, and the
// dispatchers below fall through to their last branch.
const char* binds_profile_id(const LauncherModel* model) {
  return model && model->profile && model->profile->id ? model->profile->id : nullptr;
}

bool binds_profile_is(const LauncherModel* model, const char* id) {
  const char* own = binds_profile_id(model);
  return own && strcmp(own, id) == 0;
}

// Both ids share one set of bindings and one file.
static bool is_gb(const LauncherModel* model) { return binds_profile_is(model, "gb") || binds_profile_is(model, "gbc"); }

// The NES branch, which does nothing while the host keeps the NES bindings itself.
static bool nes_files(const LauncherModel* model) {
  return binds_profile_is(model, "nes") && !model->descriptor.host_keeps_bindings;
}

// The buffer must hold kLauncherLabelChars, as the model's label arrays do; a smaller one would be
// overrun.
void binds_set_label(char* label, const char* text) { binds_copy(label, kLauncherLabelChars, text); }

// The bare word "Gamepad" says nothing about which pad it is, so it counts as having no name.
bool binds_usable_name(const char* name) { return name && name[0] && strcmp(name, "Gamepad") != 0; }

void launcher_binds_key_label(int code, char* out, size_t size) { binds_key_label(code, out, size); }

static void key_label(char* label, int code) { binds_key_label(code, label, kLauncherLabelChars); }

// Kind 1 is a button and kind 2 an axis with a direction; anything else shows as unbound. The left
// stick's horizontal axis with direction -1 reads "leftx-", and a direction of 0 or more gets "+".
static void genesis_pad_label(int kind, int code, int direction, char* label) {
  if (kind == 1) {
    const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(code));
    binds_set_label(label, name ? name : kBindsUnbound);
  } else if (kind == 2) {
    const char* name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(code));
    char text[kLauncherLabelChars];
    snprintf(text, sizeof(text), "%s%s", name ? name : "axis", direction < 0 ? "-" : "+");
    binds_set_label(label, text);
  } else {
    binds_set_label(label, kBindsUnbound);
  }
}

// An empty string stands for no pad, also for a player outside 1-8.
static const char* player_guid(const LauncherModel* m, int player) {
  return player >= 1 && player <= 8 ? m->settings.pad_guids[player - 1] : "";
}

// Rebuilds one player's labels by reading the store again, never from the value just set, so a
// change the store refused does not show. Players a profile has no rows for are left as they are.
void binds_reload_player_display(LauncherModel* m, int player) {
  if (!m || player < 1 || player > 8) return;
  int p = player - 1;
  char text[kLauncherLabelChars];
  if (binds_profile_is(m, "psx")) {
    const char* path = binds_file_path("keybinds.ini");
    // Each input has two keyboard slots, kept by player, and one pad binding, kept by the GUID of
    // the player's pad. Two players with the same GUID therefore show the same pad rows.
    for (int i = 0; i < kPsxInputs; i++) {
      key_label(m->key_labels[p][i], vlx_psx_binds_get_slot(path, p, i, 0));
      key_label(m->alt_key_labels[p][i], vlx_psx_binds_get_slot(path, p, i, 1));
      vlx_psx_pad_binds_label(binds_psx_store_path(), m->settings.pad_guids[p], i, text, sizeof(text));
      binds_set_label(m->pad_labels[p][i], text);
    }
  } else if (binds_profile_is(m, "nes")) {
    if (m->descriptor.host_keeps_bindings) return;
    for (int i = 0; i < kNesInputs; i++) key_label(m->key_labels[p][i], vlx_nes_binds_get(binds_file_path("keybinds.ini"), p, i));
  } else if (binds_profile_is(m, "genesis")) {
    const char* path = binds_file_path("settings.ini");
    for (int i = 0; i < kGenButtons; i++) {
      key_label(m->key_labels[p][i], vlx_genesis_binds_get_key(path, p, i));
      // Starts as kind 0, which genesis_pad_label shows as unbound.
      int kind = 0, index = 0, direction = 0;
      vlx_genesis_binds_get_pad(path, p, i, &kind, &index, &direction);
      genesis_pad_label(kind, index, direction, m->pad_labels[p][i]);
    }
  } else if (is_gb(m)) {
    if (player != 1) return;
    const char* path = binds_file_path("runtime_prefs.ini");
    for (int i = 0; i < kGbActions; i++) {
      key_label(m->key_labels[0][i], vlx_gb_binds_get_slot(path, i, 0));
      key_label(m->alt_key_labels[0][i], vlx_gb_binds_get_slot(path, i, 1));
    }
  } else if (binds_profile_is(m, "n64")) {
    const char* path = binds_file_path("input.cfg");
    for (int i = 0; i < kN64Inputs; i++) {
      int kind = 0, code = -1;
      // The first argument after the path is the device, here 0 for the keyboard, not the player.
      // Every player shows the same keys, which is why the N64 setters reload all players.
      vlx_n64_binds_get(path, 0, i, 0, &kind, &code);
      vlx_n64_binds_label(kind, code, text, sizeof(text));
      binds_set_label(m->key_labels[p][i], text);
      vlx_n64_pad_binds_source(binds_n64_store_path(), player_guid(m, player), i, text, sizeof(text));
      binds_set_label(m->pad_labels[p][i], text);
    }
  } else {
    // The launcher keybinds file has rows for players 1 and 2 only.
    if (player > 2) return;
    bool gba = binds_profile_is(m, "gba");
    int rows = gba ? 10 : 12;
    for (int r = 0; r < rows; r++)
      key_label(m->key_labels[p][r], vexlinui_keybinds_get_button(player, gba ? kGbaKbIndex[r] : kKbIndexSnes[r]));
    if (binds_profile_is(m, "snes")) {
      char entries[kSnesControls][kSnesEntryChars];
      // The entries arrive in config.ini order, which is not the order of the UI rows;
      // kSnesUiToGamepadConfig gives the entry that belongs to each row.
      snes_gamepad_read_config_order(p, entries);
      for (int r = 0; r < kSnesControls; r++) {
        snes_gamepad_label(entries[kSnesUiToGamepadConfig[r]], text, sizeof(text));
        binds_set_label(m->pad_labels[p][r], text);
      }
    }
  }
}

// Asks for all eight whatever the profile; the reload itself skips players the profile does not
// have.
void binds_reload_all_players(LauncherModel* m) {
  for (int player = 1; player <= 8; player++) binds_reload_player_display(m, player);
}

// The order matters: the paths are set first because every store call reads them, the stores are
// opened next, and the labels are read from them last.
void launcher_binds_load(LauncherModel* model, const char* config_path, const char* binds_path) {
  if (!model) return;
  g_launcher_config_path = config_path;
  g_launcher_host_writes_config = model->descriptor.settings_by_host != 0;
  g_launcher_keybinds_path = binds_path;
  if (binds_profile_is(model, "psx")) {
    vlx_psx_binds_init(binds_file_path("keybinds.ini"));
    vlx_psx_pad_binds_init(binds_psx_store_path());
    launcher_binds_hydrate_psx_pad_names(model);
  } else if (binds_profile_is(model, "n64")) {
    vlx_n64_binds_init(binds_file_path("input.cfg"));
    vlx_n64_pad_binds_init(binds_n64_store_path());
  } else if (binds_profile_is(model, "nes")) {
    if (model->descriptor.host_keeps_bindings) {
      model->zapper_mouse = model->settings.zapper_mouse >= 0;
      model->zapper_crosshair = model->settings.zapper_crosshair >= 0;
    } else {
      const char* path = binds_file_path("keybinds.ini");
      vlx_nes_binds_init(path);
      vlx_nes_zapper_get(path, &model->zapper_mouse, &model->zapper_crosshair);
    }
  } else if (binds_profile_is(model, "genesis")) {
    vlx_genesis_binds_init(binds_file_path("settings.ini"));
  } else if (is_gb(model)) {
    vlx_gb_binds_init(binds_file_path("runtime_prefs.ini"));
  } else {
    vexlinui_keybinds_init(nullptr);
  }
  binds_reload_all_players(model);
  launcher_binds_refresh_camera(model);
  launcher_hotkeys_load_labels(model, binds_config_path());
}

void launcher_binds_refresh(LauncherModel* model) {
  if (model) binds_reload_all_players(model);
}

// The launcher keybinds file takes one key of player 1-2.
static void keyfile_set(LauncherModel* m, int player, int file_row, int ui_row, int code) {
  // The label is taken from what the key table now holds, not from code. Inside an action it is
  // therefore up to date before the file is written.
  vexlinui_keybinds_set_button(player, file_row, code);
  keyfile_save();
  key_label(m->key_labels[player - 1][ui_row], vexlinui_keybinds_get_button(player, file_row));
}

// Players count from 1 here and from 0 in most stores. N64, PSX and NES take players up to 8; the
// check further down limits the others to 2. An invalid player or row changes nothing.
void launcher_binds_set_button(LauncherModel* model, int player, int row, int code) {
  if (!model || player < 1 || player > 8 || row < 0) return;
  if (binds_profile_is(model, "n64")) {
    if (row >= kN64Inputs) return;
    // Device 0, slot 0, kind 1: the first keyboard field, which all players share, so every
    // player's label has to be read again.
    vlx_n64_binds_set(binds_file_path("input.cfg"), 0, row, 0, 1, code);
    binds_reload_all_players(model);
    return;
  }
  if (binds_profile_is(model, "psx")) {
    launcher_binds_set_button_slot(model, player, row, 0, code);
    return;
  }
  if (binds_profile_is(model, "nes")) {
    if (model->descriptor.host_keeps_bindings || row >= kNesInputs) return;
    const char* path = binds_file_path("keybinds.ini");
    vlx_nes_binds_set(path, player - 1, row, code);
    key_label(model->key_labels[player - 1][row], vlx_nes_binds_get(path, player - 1, row));
    return;
  }
  if (player > 2) return;
  if (binds_profile_is(model, "genesis")) {
    if (row >= kGenButtons) return;
    const char* path = binds_file_path("settings.ini");
    vlx_genesis_binds_set_key(path, player - 1, row, code);
    key_label(model->key_labels[player - 1][row], vlx_genesis_binds_get_key(path, player - 1, row));
  } else if (is_gb(model)) {
    launcher_binds_set_button_slot(model, player, row, 0, code);
  } else if (binds_profile_is(model, "gba")) {
    // The row is checked before it indexes the table, which has ten entries for the GBA against
    // twelve for the SNES.
    if (row < 10) keyfile_set(model, player, kGbaKbIndex[row], row, code);
  } else if (row < 12) {
    keyfile_set(model, player, kKbIndexSnes[row], row, code);
  }
}

// Serves the two profiles with a second keyboard slot, where slot 0 fills key_labels and slot 1
// alt_key_labels. Other profiles ignore the call.
void launcher_binds_set_button_slot(LauncherModel* model, int player, int input, int slot, int code) {
  if (!model || input < 0) return;
  if (is_gb(model)) {
    if (player != 1 || input >= kGbActions || slot < 0 || slot > 1) return;
    vlx_gb_binds_set_slot(binds_file_path("runtime_prefs.ini"), input, slot, code);
    binds_reload_player_display(model, 1);
  } else if (binds_profile_is(model, "psx")) {
    if (player < 1 || player > 8 || input >= kPsxInputs) return;
    vlx_psx_binds_set_slot(binds_file_path("keybinds.ini"), player - 1, input, slot, code);
    binds_reload_player_display(model, player);
  }
}

void launcher_binds_set_field(LauncherModel* model, int player, int input, int slot, int kind, int code) {
  if (!model || !binds_profile_is(model, "n64") || player < 1 || player > 8 || input < 0 || input >= kN64Inputs ||
      slot < 0 || slot > 1)
    return;
  // A key, kind 1, belongs to the keyboard device, 0, whatever the player uses. Other kinds go to
  // the pad device, 1, when the player's source is 2, and otherwise to 0 as well.
  int device = kind == 1 ? 0 : (model->settings.sources[player - 1] == 2 ? 1 : 0);
  vlx_n64_binds_set(binds_file_path("input.cfg"), device, input, slot, kind, code);
  binds_reload_all_players(model);
}

void launcher_binds_set_pad_button(LauncherModel* model, int player, int row, int kind, int number, int direction) {
  if (!model || player < 1 || player > 8 || row < 0) return;
  int p = player - 1;
  const char* guid = model->settings.pad_guids[p];
  char text[kLauncherLabelChars];
  if (binds_profile_is(model, "psx")) {
    // Pad bindings are filed under the pad's GUID, so without one there is nowhere to store them
    // and the capture is dropped.
    if (row >= kPsxInputs || !guid[0]) return;
    const char* store = binds_psx_store_path();
    vlx_psx_pad_binds_set(store, guid, row, kind, number, direction);
    // Files the pad's name under the same GUID, next to the binding just stored.
    vlx_psx_pad_binds_remember(store, guid, model->pad_names[p], -1);
    vlx_psx_pad_binds_label(store, guid, row, text, sizeof(text));
    binds_set_label(model->pad_labels[p][row], text);
  } else if (binds_profile_is(model, "n64")) {
    if (row >= kN64Inputs || !guid[0]) return;
    const char* store = binds_n64_store_path();
    vlx_n64_pad_binds_set(store, guid, row, kind, number, direction);
    vlx_n64_pad_binds_remember(store, guid, model->pad_names[p], -1);
    int field_kind = 0, code = -1;
    // Translates the capture to the kinds of input.cfg: a button becomes 2, an axis 3 for the
    // positive and 4 for the negative direction. Axis 1 pushed to -1 gives kind 4, code 1. Any
    // other capture stays 0 and -1.
    if (kind == 1) field_kind = 2, code = number;
    else if (kind == 2) field_kind = direction < 0 ? 4 : 3, code = number;
    // The binding is kept twice: under the pad's GUID, where the label comes from, and in the
    // shared pad device of input.cfg. Both must be set, or the two disagree.
    vlx_n64_binds_set(binds_file_path("input.cfg"), 1, row, 0, field_kind, code);
    vlx_n64_pad_binds_source(store, guid, row, text, sizeof(text));
    binds_set_label(model->pad_labels[p][row], text);
  } else if (binds_profile_is(model, "snes")) {
    if (player <= 2) snes_gamepad_set_button(model, p, row, kind, number, direction);
  } else if (binds_profile_is(model, "genesis")) {
    if (player > 2 || row >= kGenButtons) return;
    const char* path = binds_file_path("settings.ini");
    vlx_genesis_binds_set_pad(path, p, row, kind, number, direction);
    int k = 0, index = 0, d = 0;
    // Read back so that the label shows what the file now holds.
    vlx_genesis_binds_get_pad(path, p, row, &k, &index, &d);
    genesis_pad_label(k, index, d, model->pad_labels[p][row]);
  }
}

// Goes through keyfile_save, so a reset within an action waits for its end like a single key does.
static void keyfile_reset(int player) {
  vexlinui_keybinds_reset_player(player);
  keyfile_save();
}

void launcher_binds_reset_player(LauncherModel* model, int player) {
  if (!model || player < 1 || player > 8) return;
  int p = player - 1;
  if (binds_profile_is(model, "n64")) {
    // Resets only the device the player uses. With source 2 and a known pad, that is the pad's own
    // bindings and device 1; a player on source 2 without a GUID gets the keyboard reset. Device
    // bindings are shared, so all players are reloaded.
    if (model->settings.sources[p] == 2 && model->settings.pad_guids[p][0]) {
      vlx_n64_pad_binds_reset(binds_n64_store_path(), model->settings.pad_guids[p]);
      vlx_n64_binds_reset_device(binds_file_path("input.cfg"), 1);
    } else {
      vlx_n64_binds_reset_device(binds_file_path("input.cfg"), 0);
    }
    binds_reload_all_players(model);
    return;
  }
  if (binds_profile_is(model, "psx")) {
    // A player with a pad GUID gets only that pad's bindings reset and keeps the keys; without one
    // the keys are reset.
    if (model->settings.pad_guids[p][0]) vlx_psx_pad_binds_reset(binds_psx_store_path(), model->settings.pad_guids[p]);
    else vlx_psx_binds_reset(binds_file_path("keybinds.ini"), p);
  } else if (binds_profile_is(model, "nes")) {
    if (model->descriptor.host_keeps_bindings) return;
    vlx_nes_binds_reset(binds_file_path("keybinds.ini"), p);
  } else {
    if (player > 2) return;
    if (binds_profile_is(model, "genesis")) {
      vlx_genesis_binds_reset(binds_file_path("settings.ini"), p);
    } else if (is_gb(model)) {
      if (player != 1) return;
      vlx_gb_binds_reset(binds_file_path("runtime_prefs.ini"));
    } else if (binds_profile_is(model, "snes")) {
      // The SNES resets both halves, keys and gamepad rows, since they live in different files.
      keyfile_reset(player);
      snes_gamepad_reset_player(p);
    } else {
      keyfile_reset(player);
    }
  }
  binds_reload_player_display(model, player);
}

// The camera keys exist only for the NES and belong to no player. When the host keeps the NES
// bindings, all three camera functions do nothing.
void launcher_binds_set_camera(LauncherModel* model, int action, int code) {
  if (!model || !nes_files(model) || action < 0 || action >= kNesCameraActions) return;
  const char* path = binds_file_path("keybinds.ini");
  vlx_nes_camera_bind_set(path, action, code);
  key_label(model->camera_labels[action], vlx_nes_camera_bind_get(path, action));
}

void launcher_binds_reset_camera(LauncherModel* model) {
  if (!model || !nes_files(model)) return;
  vlx_nes_camera_bind_reset(binds_file_path("keybinds.ini"));
  launcher_binds_refresh_camera(model);
}

void launcher_binds_refresh_camera(LauncherModel* model) {
  if (!model || !nes_files(model)) return;
  const char* path = binds_file_path("keybinds.ini");
  for (int a = 0; a < kNesCameraActions; a++) key_label(model->camera_labels[a], vlx_nes_camera_bind_get(path, a));
}

// Uses the path kept by launcher_binds_load, so the load must come first for the caller's file to
// be the one written.
void launcher_binds_set_zapper(int mouse_aim, int crosshair) {
  vlx_nes_zapper_set(binds_file_path("keybinds.ini"), mouse_aim, crosshair);
}

// Starts from a copy of the installed seam and replaces two entries, so what other modules
// registered before stays in place.
void launcher_binds_register() {
  LauncherSeam seam = *launcher_seam();
  seam.binds_load = launcher_binds_load;
  seam.binds_set_zapper = launcher_binds_set_zapper;
  launcher_seam_install(&seam);
}
