// launcher/binds/launcher_binds_snes.cpp
//
// The SNES gamepad rows live in config.ini, where the desktop host's gamepad map reads them:
// [GamepadMap] Controls / ControlsP2 and one [Controller.<guid>] profile per physical pad. Nothing
// is cached: the frame loop calls the hydration every frame, and a hand edit of config.ini made
// while the launcher is open must show on the next frame, so every read parses the file again.
// The reads scan the file's bytes in place without building line lists, which keeps a frame's
// few passes over a large config.ini cheap.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/util.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/binds/launcher_binds_text.h"
#include "launcher/launcher_gamepad.h"
#include "launcher/launcher_ini_kv.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_sources.h"

static const char* const kSnesGamepadDefaultControls[kSnesControls] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};

const int kSnesUiToGamepadConfig[kSnesControls] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

static const char* const kSnesButtonNames[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",
                                                 "L3", "R3", "Lb", "Rb",     "DpadUp",   "DpadDown", "DpadLeft",
                                                 "DpadRight"};

// ---- Reading config.ini in place ----

struct Span {
  const char* p;
  size_t n;
};

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

static Span strip(const char* p, const char* end, bool cr) {
  while (p < end && is_blank(*p)) p++;
  while (end > p && (is_blank(end[-1]) || (cr && end[-1] == '\r'))) end--;
  return {p, size_t(end - p)};
}

static bool span_is(Span s, const char* text) {
  size_t n = strlen(text);
  return s.n == n && strncasecmp(s.p, text, n) == 0;
}

// Walks the lines of a config file the way the host's reader sees them (split at LF, leading
// blanks skipped, trailing blanks and CR stripped, empty lines and comments skipped) and calls
// visit(in_section, line) for each; visit returns false to stop. A header starts the section when
// its name equals section ignoring case, any other header stops it.
template <typename Visit>
static void scan_config(const char* text, size_t length, const char* section, bool semicolon_comments,
                        Visit visit) {
  const char* p = text;
  const char* end = text + length;
  bool in_section = false;
  while (p < end) {
    const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
    const char* line_end = nl ? nl : end;
    Span line = strip(p, line_end, true);
    p = nl ? nl + 1 : end;
    if (line.n == 0 || line.p[0] == '#' || (semicolon_comments && line.p[0] == ';')) continue;
    if (line.p[0] == '[') {
      const char* name = line.p + 1;
      const char* close = static_cast<const char*>(memchr(name, ']', line.n - 1));
      Span header = {name, size_t((close ? close : line.p + line.n) - name)};
      in_section = span_is(header, section);
      continue;
    }
    if (!in_section) continue;
    if (!visit(line)) return;
  }
}

// Reads config.ini whole; false when it is missing or unreadable.
static bool read_config(uint8_t** data, size_t* length) {
  *data = nullptr;
  if (ReadFileIfPresent(binds_config_path(), data, length) == kFileRead) return true;
  free(*data);
  *data = nullptr;
  return false;
}

void snes_gamepad_read_config_order(int player_index, char entries[kSnesControls][kSnesEntryChars]) {
  for (int i = 0; i < kSnesControls; i++) binds_copy(entries[i], kSnesEntryChars, kSnesGamepadDefaultControls[i]);
  uint8_t* data;
  size_t length;
  if (!read_config(&data, &length)) return;
  const char* key = player_index == 1 ? "ControlsP2" : "Controls";
  scan_config(reinterpret_cast<const char*>(data), length, "GamepadMap", false, [&](Span line) {
    const char* equals = static_cast<const char*>(memchr(line.p, '=', line.n));
    if (!equals) return true;
    if (!span_is(strip(line.p, equals, false), key)) return true;
    const char* v = equals + 1;
    const char* v_end = line.p + line.n;
    const char* hash = static_cast<const char*>(memchr(v, '#', size_t(v_end - v)));
    if (hash) v_end = hash;
    for (int i = 0; i < kSnesControls && v <= v_end; i++) {
      const char* comma = static_cast<const char*>(memchr(v, ',', size_t(v_end - v)));
      const char* piece_end = comma ? comma : v_end;
      Span piece = strip(v, piece_end, true);
      size_t n = piece.n < kSnesEntryChars - 1 ? piece.n : kSnesEntryChars - 1;
      memcpy(entries[i], piece.p, n);
      entries[i][n] = 0;
      if (!comma) break;
      v = comma + 1;
    }
    return false;
  });
  free(data);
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
  launcher_ini_kv_write(binds_config_path(), "GamepadMap", player_index == 1 ? "ControlsP2" : "Controls",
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
  uint8_t* data;
  size_t length;
  if (!read_config(&data, &length)) return false;
  scan_config(reinterpret_cast<const char*>(data), length, section, true, [&](Span line) {
    const char* equals = static_cast<const char*>(memchr(line.p, '=', line.n));
    if (!equals || !span_is(strip(line.p, equals, false), key)) return true;
    Span value = strip(equals + 1, line.p + line.n, false);
    size_t n = value.n < size - 1 ? value.n : size - 1;
    memcpy(out, value.p, n);
    out[n] = 0;
    return false;
  });
  free(data);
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
  launcher_ini_kv_write(config, section.c_str(), "Controls", join_entries(entries).c_str());
  int deadzone = model->settings.deadzones[i];
  char number[16];
  snprintf(number, sizeof(number), "%d", deadzone < 0 ? 0 : (deadzone > 100 ? 100 : deadzone));
  launcher_ini_kv_write(config, section.c_str(), "Deadzone", number);
  if (model->pad_names[i][0]) launcher_ini_kv_write(config, section.c_str(), "Name", model->pad_names[i]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name) {
  int i;
  if (!snes_seat(model, player, &i) || !name || !name[0]) return;
  std::string section = profile_section(model->settings.pad_guids[i]);
  launcher_ini_kv_write(binds_config_path(), section.c_str(), "Name", name);
  launcher_ini_kv_write(binds_config_path(), section.c_str(), "NameCustom", "1");
  binds_copy(model->pad_names[i], sizeof(model->pad_names[i]), name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player) {
  int i;
  if (!snes_seat(model, player, &i)) return;
  std::string section = profile_section(model->settings.pad_guids[i]);
  const char* config = binds_config_path();
  launcher_ini_kv_write(config, section.c_str(), "Controls", "");
  launcher_ini_kv_write(config, section.c_str(), "Name", "");
  launcher_ini_kv_write(config, section.c_str(), "NameCustom", "0");
  launcher_ini_kv_write(config, section.c_str(), "Deadzone", "");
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
    launcher_ini_kv_write(binds_config_path(), "GamepadMap", i == 1 ? "ControlsP2" : "Controls", controls);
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
