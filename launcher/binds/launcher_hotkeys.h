// launcher/binds/launcher_hotkeys.h
//
// The game's system shortcuts (fullscreen, reset, pause, fast-forward...) as the launcher shows
// and rebinds them: eighteen rows of [KeyMap] in config.ini, which the desktop host's key map
// reads when the game runs. A binding is written as the host reads it: "Ctrl+", "Alt+" and
// "Shift+" in that order, then SDL's key name ("Ctrl+Shift+R", "Keypad +"), or "None".
//
// The rows, their [KeyMap] keys, their default keys and when each is offered are the host command
// table's (host/host_command_table.h), so that the page shows the keys the game binds.
#pragma once
#include <cstddef>

#include "host/host_command_table.h"

struct LauncherModel;

constexpr int kHotkeyRows = kHotkeyPageRows;
// The [KeyMap] key of each row.
struct HotkeyKeys {
  const char* key[kHotkeyRows];
  constexpr const char* operator[](int row) const { return key[row]; }
};
extern const HotkeyKeys kHotkeyKey;
// The default binding text of each row as the launcher writes a binding ("" for an unbound
// default, and for a row above 17).
const char* launcher_hotkey_default(int row);

// Rows a hotkeys page offers: the profile's feature mask (the rows every page has without a
// profile: 0-10), rows 11-13 with the solar sensor, row 16 when the game can open the launcher
// while it runs.
unsigned launcher_hotkeys_offered_mask(const LauncherModel* model);

// The eighteen labels from [KeyMap] of config.ini (null or empty path: "config.ini"); the
// defaults stand for rows the file does not name and for a file that cannot be read.
void launcher_hotkeys_load_labels(LauncherModel* model, const char* config_path);

// The binding text of an SDL key with SDL's modifier state; empty for key 0 or a key SDL cannot
// name.
void launcher_hotkey_binding_text(int keycode, int modifiers, char* out, size_t size);
