// launcher/binds/launcher_hotkeys.cpp
//
// [KeyMap] is the desktop host's section: it holds the save and load slot rows too, which are
// not hotkeys here, and any spelling the player typed by hand. The labels show a value naming one
// key in the one spelling the launcher writes ("Ctrl+Alt+Shift+" prefixes, SDL's key name, "None"
// for a cleared row), so "Ctrl+r" and "p" of a new config.ini read "Ctrl+R" and "P" beside the
// launcher's "Ctrl+L"; any other value shows exactly as written.
#include "launcher/binds/launcher_hotkeys.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/binds/launcher_binds_text.h"
#include "launcher/launcher_ini_kv.h"
#include "launcher/launcher_model.h"

static_assert(kHotkeyRows == kHotkeyPageRows, "the page has a label per row");

static constexpr bool every_row_filled() {
  for (int t : kHotkeyPage.table_row)
    if (t < 0) return false;
  return true;
}
static_assert(every_row_filled(), "each of the page's rows is a row of the host command table");

static constexpr const HostCommandRow& page_row(int row) { return kHostCommandRows[kHotkeyPage.table_row[row]]; }

static constexpr HotkeyKeys page_keys() {
  HotkeyKeys keys{};
  for (int row = 0; row < kHotkeyRows; row++) keys.key[row] = page_row(row).name;
  return keys;
}
constexpr HotkeyKeys kHotkeyKey = page_keys();

// The launcher's spelling of keys, a binding such as "ctrl+r" of one key; "" when keys names no
// single key.
static void binding_in_one_spelling(const char* keys, char* out, size_t size) {
  int modifiers = 0;
  const char* name = keys;
  for (;;) {
    if (strncasecmp(name, "Ctrl+", 5) == 0) modifiers |= KMOD_CTRL, name += 5;
    else if (strncasecmp(name, "Alt+", 4) == 0) modifiers |= KMOD_ALT, name += 4;
    else if (strncasecmp(name, "Shift+", 6) == 0) modifiers |= KMOD_SHIFT, name += 6;
    else break;
  }
  launcher_hotkey_binding_text(int(SDL_GetKeyFromName(name)), modifiers, out, size);
}

// The key the game binds when [KeyMap] does not name the row, as the launcher writes a binding
// ("Ctrl+r" of the table shows "Ctrl+R"); "" for none. The page shows the keys of a game with the
// save-state menu and the in-game launcher, as this one is (the launcher row of OpenLauncher is
// offered only then).
static void default_binding(int row, char* out, size_t size) {
  out[0] = 0;
  const HostCommandRow& r = page_row(row);
  const char* keys = host_command_keys(r, true, true);
  if (!(r.where & kKeysBuiltIn) || !keys) return;
  binding_in_one_spelling(keys, out, size);
}

const char* launcher_hotkey_default(int row) {
  static char s_defaults[kHotkeyRows][64];
  static bool s_built = false;
  if (!s_built) {
    for (int r = 0; r < kHotkeyRows; r++) default_binding(r, s_defaults[r], sizeof(s_defaults[r]));
    s_built = true;
  }
  return row >= 0 && row < kHotkeyRows ? s_defaults[row] : "";
}

unsigned launcher_hotkeys_offered_mask(const LauncherModel* model) {
  constexpr unsigned kAlways = host_command_hotkey_mask(kOfferAlways);
  if (!model) return kAlways;
  unsigned mask = model->profile ? model->profile->feature_mask : kAlways;
  if (model->solar_offered) mask |= host_command_hotkey_mask(kOfferWithSolar);
  if (model->in_game_supported) mask |= host_command_hotkey_mask(kOfferInGame);
  return mask;
}

static void set_row_label(LauncherModel* m, int row, const std::string& value) {
  if (value.empty() || strcasecmp(value.c_str(), "None") == 0 || strcasecmp(value.c_str(), "(unbound)") == 0)
    binds_set_label(m->hotkey_labels[row], kBindsUnbound);
  else {
    char spelled[64];
    binding_in_one_spelling(value.c_str(), spelled, sizeof(spelled));
    binds_set_label(m->hotkey_labels[row], spelled[0] ? spelled : value.c_str());
  }
}

static std::string strip_blanks_right(const std::string& s) {
  size_t b = s.size();
  while (b > 0 && (s[b - 1] == ' ' || s[b - 1] == '\t')) b--;
  return s.substr(0, b);
}

void launcher_hotkeys_load_labels(LauncherModel* model, const char* config_path) {
  if (!model) return;
  for (int row = 0; row < kHotkeyRows; row++) set_row_label(model, row, launcher_hotkey_default(row));
  std::string text;
  if (binds_read_file(config_path && config_path[0] ? config_path : "config.ini", &text) != kBindsFileRead) return;
  bool in_keymap = false;
  for (const std::string& raw : binds_split_lines(text)) {
    size_t a = 0;
    while (a < raw.size() && (raw[a] == ' ' || raw[a] == '\t')) a++;
    std::string line = raw.substr(a);
    size_t b = line.size();
    while (b > 0 && (line[b - 1] == ' ' || line[b - 1] == '\t' || line[b - 1] == '\r')) b--;
    line.resize(b);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      in_keymap = strcasecmp(name.c_str(), "KeyMap") == 0;
      continue;
    }
    if (!in_keymap) continue;
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = strip_blanks_right(line.substr(0, equals));
    std::string value = line.substr(equals + 1);
    size_t v = 0;
    while (v < value.size() && (value[v] == ' ' || value[v] == '\t')) v++;
    value = value.substr(v);
    size_t hash = value.find('#');
    if (hash != std::string::npos) value.resize(hash);
    value = strip_blanks_right(value);
    for (int row = 0; row < kHotkeyRows; row++)
      if (strcasecmp(key.c_str(), kHotkeyKey[row]) == 0) set_row_label(model, row, value);
  }
}

void launcher_hotkey_binding_text(int keycode, int modifiers, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (keycode == 0) return;
  const char* name = SDL_GetKeyName(SDL_Keycode(keycode));
  if (!name || !name[0]) return;
  snprintf(out, size < 64 ? size : 64, "%s%s%s%s", (modifiers & KMOD_CTRL) ? "Ctrl+" : "",
           (modifiers & KMOD_ALT) ? "Alt+" : "", (modifiers & KMOD_SHIFT) ? "Shift+" : "", name);
}

void launcher_binds_set_hotkey(LauncherModel* model, int row, int keycode, int modifiers) {
  if (!model || row < 0 || row >= kHotkeyRows) return;
  char binding[64];
  launcher_hotkey_binding_text(keycode, modifiers, binding, sizeof(binding));
  launcher_ini_kv_write(binds_config_path(), "KeyMap", kHotkeyKey[row], binding[0] ? binding : "None");
  binds_set_label(model->hotkey_labels[row], binding[0] ? binding : kBindsUnbound);
}
