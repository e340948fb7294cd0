// launcher/binds/launcher_hotkeys.cpp
//
// [KeyMap] is the desktop host's section: it holds the save and load slot rows too, which are
// not hotkeys here, and any spelling the player typed by hand. The labels show a value naming one
// key in the one spelling the launcher writes ("Ctrl+Alt+Shift+" prefixes, SDL's key name, "None"
// for a cleared row), so "Ctrl+r" and "p" of a new config.ini read "Ctrl+R" and "P" beside the
// launcher's "Ctrl+L"; any other value shows exactly as written. A captured row is one edit of
// config.ini by the file's writer: the launcher at once, or the host at the end of the visit, the
// labels reading the kept row back until then.
#include "launcher/binds/launcher_hotkeys.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/config_ini.h"
#include "host/util.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/binds/launcher_binds_text.h"
#include "launcher/launcher_model.h"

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
  unsigned found = 0;
  const char* name = KeyTextModifiers(keys, &found);
  const int modifiers = ((found & kKeyTextCtrl) ? KMOD_CTRL : 0) | ((found & kKeyTextAlt) ? KMOD_ALT : 0) |
                        ((found & kKeyTextShift) ? KMOD_SHIFT : 0);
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
  if (model->descriptor.solar_offered) mask |= host_command_hotkey_mask(kOfferWithSolar);
  if (model->descriptor.in_game_supported) mask |= host_command_hotkey_mask(kOfferInGame);
  return mask;
}

static void set_row_label(LauncherModel* m, int row, const char* value) {
  if (!value[0] || strcasecmp(value, "None") == 0 || strcasecmp(value, "(unbound)") == 0)
    binds_set_label(m->hotkey_labels[row], kBindsUnbound);
  else {
    char spelled[64];
    binding_in_one_spelling(value, spelled, sizeof(spelled));
    binds_set_label(m->hotkey_labels[row], spelled[0] ? spelled : value);
  }
}

static const char kKeyMapSection[] = "KeyMap";

static int keymap_section(void*, const char* header) {
  return ConfigIniHeaderIs(header, kKeyMapSection) ? 0 : kConfigIniSkipSection;
}

static bool keymap_label(void* user, int, char* key, char* value, const ConfigIniPlace&) {
  LauncherModel* model = static_cast<LauncherModel*>(user);
  for (int row = 0; row < kHotkeyRows; row++)
    if (strcasecmp(key, kHotkeyKey[row]) == 0) set_row_label(model, row, value);
  return true;
}

void launcher_hotkeys_load_labels(LauncherModel* model, const char* config_path) {
  if (!model) return;
  for (int row = 0; row < kHotkeyRows; row++) set_row_label(model, row, launcher_hotkey_default(row));
  ConfigIniReading reading;
  (void)ConfigIniRead(config_path && config_path[0] ? config_path : "config.ini",
                      ConfigIniVisitor{model, keymap_section, keymap_label}, &reading);
  // A row set in this visit that the file does not hold yet (the host writes it at the end).
  for (int row = 0; row < kHotkeyRows; row++)
    if (const char* kept = binds_config_kept_value(kKeyMapSection, kHotkeyKey[row])) set_row_label(model, row, kept);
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
  binds_config_publish({{kKeyMapSection, kHotkeyKey[row], binding[0] ? binding : "None"}});
  binds_set_label(model->hotkey_labels[row], binding[0] ? binding : kBindsUnbound);
}
