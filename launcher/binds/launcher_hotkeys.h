// launcher/binds/launcher_hotkeys.h
//
// The game's system shortcuts (fullscreen, reset, pause, fast-forward...) as the launcher shows
// and rebinds them: eighteen rows of [KeyMap] in config.ini, which the desktop host's key map
// reads when the game runs. A binding is written as the host reads it: "Ctrl+", "Alt+" and
// "Shift+" in that order, then SDL's key name ("Ctrl+Shift+R", "Keypad +"), or "None".
#pragma once
#include <cstddef>

struct LauncherModel;

constexpr int kHotkeyRows = 18;
// The [KeyMap] key and the default binding text of each row ("" for an unbound default).
extern const char* const kHotkeyKey[kHotkeyRows];
extern const char* const kHotkeyDef[kHotkeyRows];

// Rows a hotkeys page offers: the profile's feature mask (0x7ff without a profile), rows 11-13
// with the solar sensor, row 16 when the game can open the launcher while it runs.
unsigned launcher_hotkeys_offered_mask(const LauncherModel* model);

// The eighteen labels from [KeyMap] of config.ini (null or empty path: "config.ini"); the
// defaults stand for rows the file does not name and for a file that cannot be read.
void launcher_hotkeys_load_labels(LauncherModel* model, const char* config_path);

// The binding text of an SDL key with SDL's modifier state; empty for key 0 or a key SDL cannot
// name.
void launcher_hotkey_binding_text(int keycode, int modifiers, char* out, size_t size);
