// host/host_command_table.h
//
// The host commands and their rows, written once: what the key map and the gamepad map
// (host/tzk_keymap.h) call each command in [KeyMap] and [GamepadMap], which keys the key map
// binds by default (and what the save-state-menu and in-game-launcher variants change), the
// [KeyMap] lines of a new config.ini (host/tzk_config_writer.h), and the launcher's hotkeys page
// (launcher/binds/launcher_hotkeys.h): its rows, their order and when each is offered. The table
// is plain data, so that a changed default or a new row is one line here.
#pragma once
#include <cstdint>

enum HostCommand : uint16_t {
  kCmdNull = 0,
  kCmdControlsFirst = 1,     // player 1: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R
  kCmdControlsP2First = 13,  // player 2, same order
  kCmdLoadFirst = 25,        // slots 0-19
  kCmdSaveFirst = 45,        // slots 0-19
  kCmdFullscreen = 65,
  kCmdReset = 66,
  kCmdPause = 67,
  kCmdPauseDimmed = 68,
  kCmdTurbo = 69,
  kCmdWindowBigger = 70,
  kCmdWindowSmaller = 71,
  kCmdDisplayPerf = 72,
  kCmdToggleRenderer = 73,
  kCmdToggleWidescreen = 74,
  kCmdVolumeUp = 75,
  kCmdVolumeDown = 76,
  kCmdSaveStateMenu = 77,
  kCmdRewind = 78,
  kCmdScreenshot = 79,
  kCmdOpenLauncher = 80,
  kCmdControlsP3First = 81,  // players 3-8, 12 each
  kCmdToggleVSync = 153,
  kCmdToggleFrameBlend = 154,
  kCmdToggleRunAhead = 155,
};
constexpr int kHostCommandCount = 156;  // ids 0..155

// Where a row's default keys count.
enum HostCommandKeys : uint8_t {
  kKeysBuiltIn = 1,    // the key map binds them when no file names the row
  kKeysInNewFile = 2,  // a line of [KeyMap] in a new config.ini
};

// When the launcher's hotkeys page offers a row.
enum HotkeyOffer : uint8_t {
  kOfferNotARow,     // not on the page
  kOfferAlways,      // on every console's page
  kOfferByProfile,   // where the console profile's feature mask names it
  kOfferWithSolar,   // where the solar sensor applies
  kOfferInGame,      // when the game can open the launcher while it runs
  kOfferNever,       // kept for other runtimes' pages; not offered here
};

struct HostCommandRow {
  const char* name;     // the [KeyMap]/[GamepadMap] key
  uint16_t first;       // the first command the row binds
  uint16_t count;       // commands from first (a list binds them in order); 0: the host has none
  // The default keys as config.ini spells them ("Ctrl+r", a comma list for a row of several
  // commands), null for none; the save-state-menu and the in-game-launcher variants' own (null:
  // the same as keys).
  const char* keys;
  const char* state_menu_keys;
  const char* in_game_launcher_keys;
  uint8_t where;        // HostCommandKeys
  int8_t hotkey_row;    // the launcher's row (0-17), -1 for none
  HotkeyOffer offer;
};

// The key map's rows first, in its order (the row index is what it remembers as named; rows 1-8
// are the players' Controls rows), then the launcher's rows the host has no command for.
inline constexpr HostCommandRow kHostCommandRows[] = {
    {"Null", kCmdNull, 65535, nullptr, nullptr, nullptr, 0, -1, kOfferNotARow},
    // The players' pad rows bind no key here: keybinds.ini holds the keyboard's pad keys.
    {"Controls", kCmdControlsFirst, 12, nullptr, nullptr, nullptr, 0, -1, kOfferNotARow},
    {"ControlsP2", kCmdControlsP2First, 12, nullptr, nullptr, nullptr, 0, -1, kOfferNotARow},
    {"ControlsP3", kCmdControlsP3First, 12, nullptr, nullptr, nullptr, 0, -1, kOfferNotARow},
    {"ControlsP4", kCmdControlsP3First + 12, 12, nullptr, nullptr, nullptr, 0, -1, kOfferNotARow},
    {"ControlsP5", kCmdControlsP3First + 24, 12, nullptr, nullptr, nullptr, 0, -1, kOfferNotARow},
    {"ControlsP6", kCmdControlsP3First + 36, 12, nullptr, nullptr, nullptr, 0, -1, kOfferNotARow},
    {"ControlsP7", kCmdControlsP3First + 48, 12, nullptr, nullptr, nullptr, 0, -1, kOfferNotARow},
    {"ControlsP8", kCmdControlsP3First + 60, 12, nullptr, nullptr, nullptr, 0, -1, kOfferNotARow},
    // The blanks line the slots up under Save's in a new file.
    {"Load", kCmdLoadFirst, 20, "     F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10",
     "F1,F2,F3,F4,F5,F6,F11,F12,F9,F10", nullptr, kKeysBuiltIn | kKeysInNewFile, -1, kOfferNotARow},
    {"Save", kCmdSaveFirst, 20, "Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10",
     nullptr, nullptr, kKeysBuiltIn | kKeysInNewFile, -1, kOfferNotARow},
    {"Fullscreen", kCmdFullscreen, 1, "Alt+Return", nullptr, nullptr, kKeysBuiltIn | kKeysInNewFile, 0, kOfferAlways},
    {"Reset", kCmdReset, 1, "Ctrl+r", nullptr, nullptr, kKeysBuiltIn | kKeysInNewFile, 1, kOfferAlways},
    {"Pause", kCmdPause, 1, "Shift+p", nullptr, nullptr, kKeysBuiltIn | kKeysInNewFile, 2, kOfferAlways},
    {"PauseDimmed", kCmdPauseDimmed, 1, "p", nullptr, nullptr, kKeysBuiltIn | kKeysInNewFile, 3, kOfferAlways},
    {"Turbo", kCmdTurbo, 1, "Tab", nullptr, nullptr, kKeysBuiltIn | kKeysInNewFile, 4, kOfferAlways},
    // A new file binds the window size; a file without the rows leaves them unbound.
    {"WindowBigger", kCmdWindowBigger, 1, "Ctrl+Up", nullptr, nullptr, kKeysInNewFile, 5, kOfferAlways},
    {"WindowSmaller", kCmdWindowSmaller, 1, "Ctrl+Down", nullptr, nullptr, kKeysInNewFile, 6, kOfferAlways},
    {"VolumeUp", kCmdVolumeUp, 1, "Keypad +", nullptr, nullptr, kKeysBuiltIn | kKeysInNewFile, 7, kOfferAlways},
    {"VolumeDown", kCmdVolumeDown, 1, "Keypad -", nullptr, nullptr, kKeysBuiltIn | kKeysInNewFile, 8, kOfferAlways},
    {"DisplayPerf", kCmdDisplayPerf, 1, "f", nullptr, nullptr, kKeysBuiltIn | kKeysInNewFile, 9, kOfferAlways},
    {"ToggleRenderer", kCmdToggleRenderer, 1, "r", nullptr, nullptr, kKeysBuiltIn | kKeysInNewFile, 10, kOfferAlways},
    {"ToggleWidescreen", kCmdToggleWidescreen, 1, "Alt+w", nullptr, nullptr, kKeysBuiltIn, -1, kOfferNotARow},
    {"SaveStateMenu", kCmdSaveStateMenu, 1, "F11", "F7", nullptr, kKeysBuiltIn | kKeysInNewFile, 15, kOfferByProfile},
    {"Rewind", kCmdRewind, 1, "F12", "F8", nullptr, kKeysBuiltIn | kKeysInNewFile, 14, kOfferByProfile},
    {"Screenshot", kCmdScreenshot, 1, nullptr, nullptr, nullptr, 0, -1, kOfferNotARow},
    {"OpenLauncher", kCmdOpenLauncher, 1, nullptr, nullptr, "Ctrl+l", kKeysBuiltIn, 16, kOfferInGame},
    {"ToggleVSync", kCmdToggleVSync, 1, nullptr, nullptr, nullptr, 0, -1, kOfferNotARow},
    {"ToggleFrameBlend", kCmdToggleFrameBlend, 1, nullptr, nullptr, nullptr, 0, -1, kOfferNotARow},
    {"ToggleRunAhead", kCmdToggleRunAhead, 1, nullptr, nullptr, nullptr, 0, -1, kOfferNotARow},
    // The launcher's alone: other runtimes' pages; this host reads none of them.
    {"SolarBrighter", kCmdNull, 0, nullptr, nullptr, nullptr, 0, 11, kOfferWithSolar},
    {"SolarDimmer", kCmdNull, 0, nullptr, nullptr, nullptr, 0, 12, kOfferWithSolar},
    {"SolarLive", kCmdNull, 0, nullptr, nullptr, nullptr, 0, 13, kOfferWithSolar},
    {"TurboToggle", kCmdNull, 0, nullptr, nullptr, nullptr, 0, 17, kOfferNever},
};
constexpr int kHostCommandRowCount = int(sizeof(kHostCommandRows) / sizeof(kHostCommandRows[0]));

// The rows the key map reads (count above 0, or the Null row): the first ones of the table.
constexpr int host_command_key_map_rows() {
  int n = 0;
  while (n < kHostCommandRowCount && (kHostCommandRows[n].count > 0 || n == 0)) n++;
  return n;
}
constexpr int kHostCommandKeyMapRows = host_command_key_map_rows();

// The launcher's hotkeys page: rows 0-17 in its order, each the index of its table row.
constexpr int host_command_hotkey_rows() {
  int n = 0;
  for (const HostCommandRow& r : kHostCommandRows)
    if (r.hotkey_row >= n) n = r.hotkey_row + 1;
  return n;
}
constexpr int kHotkeyPageRows = host_command_hotkey_rows();
struct HotkeyPage {
  int table_row[kHotkeyPageRows];
};
constexpr HotkeyPage host_command_hotkey_page() {
  HotkeyPage page{};
  for (int& r : page.table_row) r = -1;
  for (int i = 0; i < kHostCommandRowCount; i++)
    if (kHostCommandRows[i].hotkey_row >= 0) page.table_row[kHostCommandRows[i].hotkey_row] = i;
  return page;
}
inline constexpr HotkeyPage kHotkeyPage = host_command_hotkey_page();

// The page rows offered by one rule, as a mask of bit row.
constexpr unsigned host_command_hotkey_mask(HotkeyOffer offer) {
  unsigned mask = 0;
  for (const HostCommandRow& r : kHostCommandRows)
    if (r.hotkey_row >= 0 && r.offer == offer) mask |= 1u << r.hotkey_row;
  return mask;
}

// A row's default keys in a variant (null for none).
constexpr const char* host_command_keys(const HostCommandRow& row, bool state_menu, bool in_game_launcher) {
  if (state_menu && row.state_menu_keys) return row.state_menu_keys;
  if (in_game_launcher && row.in_game_launcher_keys) return row.in_game_launcher_keys;
  return row.keys;
}
