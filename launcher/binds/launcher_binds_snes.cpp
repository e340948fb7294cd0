// launcher/binds/launcher_binds_snes.cpp
//
// The SNES gamepad rows live in config.ini, where the desktop host's gamepad map reads them:
// [GamepadMap] Controls / ControlsP2 and one [Controller.<guid>] profile per physical pad. They
// are read by the file's one reader (host/config_ini.h), so a comment or an include means here
// what it means to the game. Nothing is cached: the frame loop calls the hydration every frame,
// and a hand edit of config.ini made while the launcher is open must show on the next frame, so
// every read parses the file again (in place, without line lists, which keeps a frame's few
// passes over a large config.ini cheap).
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config_ini.h"
#include "host/util.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/binds/launcher_binds_text.h"
#include "launcher/launcher_gamepad.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_sources.h"

static const char* const kSnesGamepadDefaultControls[kSnesControls] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};

const int kSnesUiToGamepadConfig[kSnesControls] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

static const char* const kSnesButtonNames[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",
                                                 "L3", "R3", "Lb", "Rb",     "DpadUp",   "DpadDown", "DpadLeft",
                                                 "DpadRight"};

// ---- Reading config.ini ----

// The value of one key in one section, as the file's reader sees it: the last line of the key
// holds, as it does for the game.
struct KeyLookup {
  const char* section;
  const char* key;
  std::string value;
  bool found = false;
};

static int lookup_section(void* user, const char* header) {
  return ConfigIniHeaderIs(header, static_cast<const KeyLookup*>(user)->section) ? 0 : kConfigIniSkipSection;
}

static bool lookup_entry(void* user, int, char* key, char* value, const ConfigIniPlace&) {
  KeyLookup& l = *static_cast<KeyLookup*>(user);
  if (strcasecmp(key, l.key) == 0) {
    l.value = value;
    l.found = true;
  }
  return true;
}

// False when config.ini does not set the key there (or cannot be read).
static bool config_value(const char* section, const char* key, std::string* value) {
  KeyLookup lookup{section, key, std::string(), false};
  ConfigIniReading reading;
  (void)ConfigIniRead(binds_config_path(), ConfigIniVisitor{&lookup, lookup_section, lookup_entry}, &reading);
  if (lookup.found) *value = lookup.value;
  return lookup.found;
}

void snes_gamepad_read_config_order(int player_index, char entries[kSnesControls][kSnesEntryChars]) {
  for (int i = 0; i < kSnesControls; i++) binds_copy(entries[i], kSnesEntryChars, kSnesGamepadDefaultControls[i]);
  std::string list;
  if (!config_value("GamepadMap", player_index == 1 ? "ControlsP2" : "Controls", &list)) return;
  char* cursor = list.data();
  for (int i = 0; i < kSnesControls; i++) {
    char* piece = NextDelim(&cursor, ',');
    if (!piece) break;
    size_t n = strlen(piece);
    while (n > 0 && (piece[n - 1] == ' ' || piece[n - 1] == '\t' || piece[n - 1] == '\r')) n--;
    if (n > kSnesEntryChars - 1) n = kSnesEntryChars - 1;
    memcpy(entries[i], piece, n);
    entries[i][n] = 0;
  }
}

static std::string join_entries(const char entries[kSnesControls][kSnesEntryChars]) {
  std::string value;
  for (int i = 0; i < kSnesControls; i++) {
    if (i) value += ", ";
    value += entries[i];
  }
  if (value.size() > 767) value.resize(767);
  return value;
}

void snes_gamepad_write_config_order(int player_index, const char entries[kSnesControls][kSnesEntryChars]) {
  ConfigIniWriteKey(binds_config_path(), "GamepadMap", player_index == 1 ? "ControlsP2" : "Controls",
                        join_entries(entries).c_str());
}

void snes_gamepad_reset_player(int player_index) {
  char entries[kSnesControls][kSnesEntryChars];
  for (int i = 0; i < kSnesControls; i++) binds_copy(entries[i], kSnesEntryChars, kSnesGamepadDefaultControls[i]);
  snes_gamepad_write_config_order(player_index, entries);
}

void snes_gamepad_label(const char* entry, char* out, size_t size) {
  if (!entry || !entry[0]) {
    binds_copy(out, size, kBindsUnbound);
    return;
  }
  static const struct {
    const char* name;
    const char* label;
  } kRule[] = {{"L1", "L1"},       {"Lb", "L1"},        {"R1", "R1"},        {"Rb", "R1"},
               {"L2", "L2"},       {"R2", "R2"},        {"L3", "L3"},        {"R3", "R3"},
               {"Back", "Back"},   {"Guide", "Guide"},  {"Start", "Start"},  {"DpadUp", "D-Pad Up"},
               {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"}};
  for (const auto& r : kRule)
    if (strcasecmp(entry, r.name) == 0) {
      binds_copy(out, size, r.label);
      return;
    }
  binds_copy(out, size, entry);
}

void snes_gamepad_set_button(LauncherModel* model, int player_index, int row, int kind, int number, int direction) {
  if (!model || player_index < 0 || player_index > 1 || row < 0 || row >= kSnesControls) return;
  const char* name;
  if (kind == 0) name = "";
  else if (kind == 1 && number >= 0 && number <= 14) name = kSnesButtonNames[number];
  else if (kind == 2 && direction >= 0 && number == 4) name = "L2";
  else if (kind == 2 && direction >= 0 && number == 5) name = "R2";
  else return;
  char entries[kSnesControls][kSnesEntryChars];
  snes_gamepad_read_config_order(player_index, entries);
  binds_copy(entries[kSnesUiToGamepadConfig[row]], kSnesEntryChars, name);
  snes_gamepad_write_config_order(player_index, entries);
  char label[kLauncherLabelChars];
  snes_gamepad_label(name, label, sizeof(label));
  binds_set_label(model->pad_labels[player_index][row], label);
}

bool snes_profile_get(const char* guid, const char* key, char* out, size_t size) {
  if (out && size) out[0] = 0;
  if (!guid || !guid[0] || !key || !out || size == 0) return false;
  char section[96];
  snprintf(section, sizeof(section), "Controller.%s", guid);
  std::string value;
  if (!config_value(section, key, &value)) return false;
  binds_copy(out, size, value.c_str());
  return out[0] != 0;
}

// ---- Profiles ----

// The player's index and pad GUID when an operation may run: "snes" profile, player 1-2, a GUID.
static bool snes_seat(const LauncherModel* model, int player, int* index) {
  if (!model || !binds_profile_is(model, "snes") || player < 1 || player > 2) return false;
  *index = player - 1;
  return model->settings.pad_guids[*index][0] != 0;
}

static std::string profile_section(const char* guid) {
  char section[96];
  snprintf(section, sizeof(section), "Controller.%s", guid);
  return section;
}

bool launcher_binds_snes_profile_exists(const LauncherModel* model, int player) {
  int i;
  if (!snes_seat(model, player, &i)) return false;
  char value[64];
  const char* guid = model->settings.pad_guids[i];
  return snes_profile_get(guid, "Controls", value, sizeof(value)) || snes_profile_get(guid, "Name", value, sizeof(value));
}

void launcher_binds_save_snes_gamepad(LauncherModel* model, int player) {
  int i;
  if (!snes_seat(model, player, &i)) return;
  std::string section = profile_section(model->settings.pad_guids[i]);
  char entries[kSnesControls][kSnesEntryChars];
  snes_gamepad_read_config_order(i, entries);
  const char* config = binds_config_path();
  ConfigIniWriteKey(config, section.c_str(), "Controls", join_entries(entries).c_str());
  int deadzone = model->settings.deadzones[i];
  char number[16];
  snprintf(number, sizeof(number), "%d", deadzone < 0 ? 0 : (deadzone > 100 ? 100 : deadzone));
  ConfigIniWriteKey(config, section.c_str(), "Deadzone", number);
  if (model->pad_names[i][0]) ConfigIniWriteKey(config, section.c_str(), "Name", model->pad_names[i]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name) {
  int i;
  if (!snes_seat(model, player, &i) || !name || !name[0]) return;
  std::string section = profile_section(model->settings.pad_guids[i]);
  ConfigIniWriteKey(binds_config_path(), section.c_str(), "Name", name);
  ConfigIniWriteKey(binds_config_path(), section.c_str(), "NameCustom", "1");
  binds_copy(model->pad_names[i], sizeof(model->pad_names[i]), name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player) {
  int i;
  if (!snes_seat(model, player, &i)) return;
  std::string section = profile_section(model->settings.pad_guids[i]);
  const char* config = binds_config_path();
  ConfigIniWriteKey(config, section.c_str(), "Controls", "");
  ConfigIniWriteKey(config, section.c_str(), "Name", "");
  ConfigIniWriteKey(config, section.c_str(), "NameCustom", "0");
  ConfigIniWriteKey(config, section.c_str(), "Deadzone", "");
}

// Leading decimal digits (none: 0), saturating, clamped to 0..100.
static int parse_deadzone(const char* text) {
  long value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; p++) {
    value = value * 10 + (*p - '0');
    if (value > 100) return 100;
  }
  return int(value);
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player) {
  int i;
  if (!snes_seat(model, player, &i)) return;
  const char* guid = model->settings.pad_guids[i];
  char controls[768];
  if (snes_profile_get(guid, "Controls", controls, sizeof(controls)))
    ConfigIniWriteKey(binds_config_path(), "GamepadMap", i == 1 ? "ControlsP2" : "Controls", controls);
  char deadzone[16];
  model->settings.deadzones[i] = snes_profile_get(guid, "Deadzone", deadzone, sizeof(deadzone)) ? parse_deadzone(deadzone) : 10;
  char name[64];
  if (snes_profile_get(guid, "Name", name, sizeof(name))) binds_copy(model->pad_names[i], sizeof(model->pad_names[i]), name);
  binds_reload_player_display(model, player);
}

static bool holds(const LauncherModel* m, int index, const char* guid) {
  return m->settings.sources[index] == 2 && strcmp(m->settings.pad_guids[index], guid) == 0;
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepad* pads, int count) {
  if (!model || !binds_profile_is(model, "snes")) return;
  if (!pads) count = 0;
  if (count > 0) {
    for (int i = 0; i < 2; i++) {
      if (model->settings.sources[i] != 2 || model->settings.pad_guids[i][0]) continue;
      for (int k = 0; k < count; k++) {
        if (!pads[k].guid[0] || holds(model, 1 - i, pads[k].guid)) continue;
        launcher_model_set_source(model, i, 2, pads[k].instance_id, pads[k].name, pads[k].guid);
        launcher_binds_apply_snes_pad_profile(model, i + 1);
        break;
      }
    }
  }
  for (int i = 0; i < 2; i++) {
    if (model->settings.sources[i] != 2 || !model->settings.pad_guids[i][0]) continue;
    char name[64];
    if (snes_profile_get(model->settings.pad_guids[i], "Name", name, sizeof(name))) {
      binds_copy(model->pad_names[i], sizeof(model->pad_names[i]), name);
      continue;
    }
    for (int k = 0; k < count; k++) {
      if (strcmp(pads[k].guid, model->settings.pad_guids[i]) != 0) continue;
      binds_copy(model->pad_names[i], sizeof(model->pad_names[i]), pads[k].name);
      model->pad_instance_ids[i] = pads[k].instance_id;
      break;
    }
  }
}
