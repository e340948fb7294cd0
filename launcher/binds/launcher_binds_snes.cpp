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
#include <vector>

#include "host/config_ini.h"
#include "host/config_schema.h"
#include "host/gamepad_controls.h"
#include "host/util.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/binds/launcher_binds_text.h"
#include "launcher/launcher_gamepad.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_sources.h"

namespace cs = config_schema;

// Entries here are matched by position with the host's default commands and its Controls list, so
// both sides must have the same number of rows.
static_assert(kSnesControls == kGamepadControlsRows);

// The default Controls list, the host's (host/gamepad_controls.h), by name.
static const struct DefaultControls {
  // The names in the order of the Controls list, not in the order of the launcher's rows.
  const char* names[kSnesControls];
  DefaultControls() {
    for (int i = 0; i < kSnesControls; i++) names[i] = GamepadButtonName(kDefaultGamepadCmds[i]);
  }
} kSnesGamepadDefaultControls;

// From a row on the launcher's page to its place in the Controls list. Rows 0 to 3 agree; row 4 is
// place 6, and the last two rows, 10 and 11, are places 5 and 4. Indexing a list by the row itself
// would change the wrong button.
const int kSnesUiToGamepadConfig[kSnesControls] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// ---- Reading config.ini ----

// The value of one key in one section, as the file's reader sees it: the last line of the key
// holds, as it does for the game.
struct KeyLookup {
  // Both the question and the answer of one lookup. The section and key are borrowed pointers and
  // must stay valid until the read is over.
  const char* section;
  const char* key;
  std::string value;
  bool found = false;
};

// Lets the reader into the wanted section and has it skip the others.
static int lookup_section(void* user, const char* header) {
  return ConfigIniHeaderIs(header, static_cast<const KeyLookup*>(user)->section) ? 0 : kConfigIniSkipSection;
}

// Overwrites the value at each match and does not stop at the first one, which is what makes the
// last line win. The key matches in any case.
static bool lookup_entry(void* user, int, char* key, char* value, const ConfigIniPlace&) {
  KeyLookup& l = *static_cast<KeyLookup*>(user);
  if (strcasecmp(key, l.key) == 0) {
    l.value = value;
    l.found = true;
  }
  return true;
}

// False when config.ini does not set the key there (or cannot be read). A value this visit has
// set and that is still to be written (by the open action, or by the host) counts as the file's.
static bool config_value(const char* section, const char* key, std::string* value) {
  // Asked before the file, because a value waiting to be written is newer than the line on disk;
  // without this a change made a moment ago would seem to vanish until it is written.
  if (const char* staged = binds_config_kept_value(section, key)) {
    *value = staged;
    return true;
  }
  KeyLookup lookup{section, key, std::string(), false};
  ConfigIniReading reading;
  (void)ConfigIniRead(binds_config_path(), ConfigIniVisitor{&lookup, lookup_section, lookup_entry}, &reading);
  // The caller's string is left as it was when the key is not found.
  if (lookup.found) *value = lookup.value;
  return lookup.found;
}

static void default_entries(char entries[kSnesControls][kSnesEntryChars]) {
  for (int i = 0; i < kSnesControls; i++) binds_copy(entries[i], kSnesEntryChars, kSnesGamepadDefaultControls.names[i]);
}

// Fills all twelve places in config order. The defaults go in first, so a missing key gives the
// default list and a short list keeps the defaults behind its end: with two elements, places 2 to
// 11 stay default. An element that is empty gives an empty entry, meaning unbound, not the
// default.
void snes_gamepad_read_config_order(int player_index, char entries[kSnesControls][kSnesEntryChars]) {
  default_entries(entries);
  std::string list;
  if (!config_value("GamepadMap", player_index == 1 ? "ControlsP2" : "Controls", &list)) return;
  const std::vector<std::string> elements = GamepadControlsElements(list.c_str(), kSnesControls);
  for (size_t i = 0; i < elements.size(); i++) {
    const std::string& piece = elements[i];
    size_t n = piece.size();
    while (n > 0 && (piece[n - 1] == ' ' || piece[n - 1] == '\t' || piece[n - 1] == '\r')) n--;
    // A longer name is cut to leave room for the terminating zero.
    if (n > kSnesEntryChars - 1) n = kSnesEntryChars - 1;
    memcpy(entries[i], piece.data(), n);
    entries[i][n] = 0;
  }
}

// Unbound entries still get their separator, so the later ones keep their places: "A", "" and "B"
// become "A, , B".
static std::string join_entries(const char entries[kSnesControls][kSnesEntryChars]) {
  std::string value;
  for (int i = 0; i < kSnesControls; i++) {
    if (i) value += ", ";
    value += entries[i];
  }
  // With its terminating zero the text then fits the 768-byte buffer that applying a profile reads
  // it into.
  if (value.size() > 767) value.resize(767);
  return value;
}

// Index 1 is the second player and any other value the first, the rule used when the list is read.
static ConfigIniEdit controls_edit(int player_index, const std::string& list) {
  return {"GamepadMap", player_index == 1 ? "ControlsP2" : "Controls", list};
}

void snes_gamepad_write_config_order(int player_index, const char entries[kSnesControls][kSnesEntryChars]) {
  binds_config_publish({controls_edit(player_index, join_entries(entries))});
}

// Writes the default names out in full instead of removing the key, so the player's list in the
// file is explicit afterwards.
void snes_gamepad_reset_player(int player_index) {
  char entries[kSnesControls][kSnesEntryChars];
  default_entries(entries);
  snes_gamepad_write_config_order(player_index, entries);
}

// Makes the text shown for an entry. Names match in any case, and two spellings may share a label:
// "Lb" and "L1" both show as "L1". A name that is not in the table is shown as it stands, and an
// empty one as unbound.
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

// Binds one row of the page. Kind 0 clears it, kind 1 takes buttons 0 to 14, and kind 2 takes axes
// 4 and 5, the triggers, in the non-negative direction. Any other input returns before something
// is read or written, so moving a stick does not disturb the binding.
void snes_gamepad_set_button(LauncherModel* model, int player_index, int row, int kind, int number, int direction) {
  if (!model || player_index < 0 || player_index > 1 || row < 0 || row >= kSnesControls) return;
  const char* name;
  if (kind == 0) name = "";
  else if (kind == 1 && number >= 0 && number <= 14) name = GamepadButtonName(number);
  else if (kind == 2 && direction >= 0 && number == 4) name = "L2";
  else if (kind == 2 && direction >= 0 && number == 5) name = "R2";
  else return;
  char entries[kSnesControls][kSnesEntryChars];
  // The file holds one list per player, so a single change reads the current list, replaces one
  // entry and writes all twelve back.
  snes_gamepad_read_config_order(player_index, entries);
  // The list is indexed by config place, while the label below is indexed by row: row 10 changes
  // entry 5 but label 10.
  binds_copy(entries[kSnesUiToGamepadConfig[row]], kSnesEntryChars, name);
  snes_gamepad_write_config_order(player_index, entries);
  char label[kLauncherLabelChars];
  snes_gamepad_label(name, label, sizeof(label));
  binds_set_label(model->pad_labels[player_index][row], label);
}

// A pad's own profile, [Controller.<guid>].
static std::string profile_section(const char* guid) {
  // The setting's section serves as the prefix, and the pad's GUID completes it.
  return std::string(cs::kPadProfileDeadzone.section) + guid;
}

// An empty value counts as absent, which is how a deleted profile reads as gone although its keys
// are still in the file. The output is emptied first, so it holds no old text after a false
// result.
bool snes_profile_get(const char* guid, const char* key, char* out, size_t size) {
  if (out && size) out[0] = 0;
  if (!guid || !guid[0] || !key || !out || size == 0) return false;
  std::string value;
  if (!config_value(profile_section(guid).c_str(), key, &value)) return false;
  binds_copy(out, size, value.c_str());
  return out[0] != 0;
}

// ---- Profiles ----

// The player's index and pad GUID when an operation may run: "snes" profile, player 1-2, a GUID.
static bool snes_seat(const LauncherModel* model, int player, int* index) {
  // The index may be used only after a true result: it is not set when the first test fails.
  if (!model || !binds_profile_is(model, "snes") || player < 1 || player > 2) return false;
  *index = player - 1;
  return model->settings.pad_guids[*index][0] != 0;
}

bool launcher_binds_snes_profile_exists(const LauncherModel* model, int player) {
  int i;
  if (!snes_seat(model, player, &i)) return false;
  char value[64];
  const char* guid = model->settings.pad_guids[i];
  // Either key is enough. A profile that holds nothing but a deadzone does not count as existing.
  return snes_profile_get(guid, "Controls", value, sizeof(value)) || snes_profile_get(guid, "Name", value, sizeof(value));
}

void launcher_binds_save_snes_gamepad(LauncherModel* model, int player) {
  int i;
  if (!snes_seat(model, player, &i)) return;
  const std::string section = profile_section(model->settings.pad_guids[i]);
  char entries[kSnesControls][kSnesEntryChars];
  // The profile receives the player's current list from [GamepadMap], with the defaults filled in
  // where that list has none, so it does not depend on the defaults later.
  snes_gamepad_read_config_order(i, entries);
  const ConfigSetting& deadzone = cs::kPadProfileDeadzone;
  char number[16];
  ConfigSettingFormat(deadzone, ConfigSettingBounded(deadzone, model->settings.deadzones[i], deadzone.default_value),
                      number, sizeof(number));
  std::vector<ConfigIniEdit> profile = {{section, "Controls", join_entries(entries)}, {section, deadzone.key, number}};
  // Without a name in the model no Name edit is made, and a name already stored in the profile
  // stays.
  if (model->pad_names[i][0]) profile.push_back({section, "Name", model->pad_names[i]});
  binds_config_publish(profile);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name) {
  int i;
  if (!snes_seat(model, player, &i) || !name || !name[0]) return;
  const std::string section = profile_section(model->settings.pad_guids[i]);
  // NameCustom marks the name as chosen by the player; deleting the profile sets it back to 0.
  binds_config_publish({{section, "Name", name}, {section, "NameCustom", "1"}});
  binds_copy(model->pad_names[i], sizeof(model->pad_names[i]), name);
}

// Blanks the profile's values in one publish instead of removing the section. The player's own
// list in [GamepadMap] and the values in the model stay as they are, so the pad goes on working
// with its present buttons.
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player) {
  int i;
  if (!snes_seat(model, player, &i)) return;
  const std::string section = profile_section(model->settings.pad_guids[i]);
  binds_config_publish({{section, "Controls", ""},
                        {section, "Name", ""},
                        {section, "NameCustom", "0"},
                        {section, cs::kPadProfileDeadzone.key, ""}});
}

// Makes the pad's profile the player's current setup. The stored list is copied into [GamepadMap],
// where the player's buttons are read. A list or name the profile lacks leaves the present one in
// place.
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player) {
  int i;
  if (!snes_seat(model, player, &i)) return;
  const char* guid = model->settings.pad_guids[i];
  char controls[768];
  if (snes_profile_get(guid, "Controls", controls, sizeof(controls))) binds_config_publish({controls_edit(i, controls)});
  const ConfigSetting& row = cs::kPadProfileDeadzone;
  char deadzone[16];
  // Unlike the list and the name, the deadzone is replaced in either case: without a stored value
  // it becomes what ConfigLeadingNumber gives for a text without a number.
  model->settings.deadzones[i] =
      int(ConfigLeadingNumber(row, snes_profile_get(guid, row.key, deadzone, sizeof(deadzone)) ? deadzone : ""));
  char name[64];
  if (snes_profile_get(guid, "Name", name, sizeof(name))) binds_copy(model->pad_names[i], sizeof(model->pad_names[i]), name);
  // Comes last, so the display is rebuilt from the list published above.
  binds_reload_player_display(model, player);
}

static bool holds(const LauncherModel* m, int index, const char* guid) {
  return m->settings.sources[index] == 2 && strcmp(m->settings.pad_guids[index], guid) == 0;
}

// Works in two passes. The first gives a pad to a player who is set to use one but has no GUID
// yet; the second fills in names for the players who have one. The order lets a pad assigned in
// this call get its name in the same call.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepad* pads, int count) {
  if (!model || !binds_profile_is(model, "snes")) return;
  // Without a pad array both searches are skipped, but names stored in profiles are still shown.
  if (!pads) count = 0;
  if (count > 0) {
    for (int i = 0; i < 2; i++) {
      if (model->settings.sources[i] != 2 || model->settings.pad_guids[i][0]) continue;
      for (int k = 0; k < count; k++) {
        // Skips a pad the other player holds. With pads A and B and neither player assigned,
        // player 1 takes A, then player 2 passes over A and takes B. Pads are told apart by GUID,
        // so two that report the same one count as the same pad here.
        if (!pads[k].guid[0] || holds(model, 1 - i, pads[k].guid)) continue;
        launcher_model_set_source(model, i, 2, pads[k].instance_id, pads[k].name, pads[k].guid);
        // Done just where a pad is assigned, because applying a profile may write config.ini and
        // this function runs on each frame. The function takes the player's number, hence i + 1.
        launcher_binds_apply_snes_pad_profile(model, i + 1);
        break;
      }
    }
  }
  for (int i = 0; i < 2; i++) {
    if (model->settings.sources[i] != 2 || !model->settings.pad_guids[i][0]) continue;
    char name[64];
    // A name stored in the profile wins over the one the device reports.
    if (snes_profile_get(model->settings.pad_guids[i], "Name", name, sizeof(name))) {
      binds_copy(model->pad_names[i], sizeof(model->pad_names[i]), name);
      continue;
    }
    // The first connected pad with the player's GUID supplies the name and the instance id. When
    // none is connected, the model keeps what it had.
    for (int k = 0; k < count; k++) {
      if (strcmp(pads[k].guid, model->settings.pad_guids[i]) != 0) continue;
      binds_copy(model->pad_names[i], sizeof(model->pad_names[i]), pads[k].name);
      model->pad_instance_ids[i] = pads[k].instance_id;
      break;
    }
  }
}
