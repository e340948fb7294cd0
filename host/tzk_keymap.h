// host/tzk_keymap.h
//
// The key map and the gamepad map: keyboard keys (with Shift, Ctrl, Alt) and controller buttons
// (with an optional chord of other buttons held) give host commands (host/host_commands.h). Both
// are filled by the configuration reader from [KeyMap] and [GamepadMap], completed with built-in
// defaults for every command row the files leave out, and rebuilt when the launcher has written
// new settings. Lookups run on every key and button event: a 255-bucket hash for keys and a
// bucket per seat and button for controllers, a short chain walk without allocation.
#pragma once
#include <cstdint>

#include "host/gamepad_controls.h"
#include "host/host_command_table.h"

// A command row: the [KeyMap]/[GamepadMap] key and the commands it covers, the key map's rows of
// the host command table (host/host_command_table.h), in its order.
struct KeyNameId {
  const char* name;
  uint16_t first;
  uint16_t count;
};
constexpr int kKeyNameIdCount = kHostCommandKeyMapRows;
static_assert(kKeyNameIdCount == 30, "the key map knows 30 rows");
struct KeyNameIdTable {
  KeyNameId row[kKeyNameIdCount];
  constexpr const KeyNameId& operator[](int i) const { return row[i]; }
  constexpr const KeyNameId* begin() const { return row; }
  constexpr const KeyNameId* end() const { return row + kKeyNameIdCount; }
};
extern const KeyNameIdTable kKeyNameId;

// Packed key code: low nine bits of the SDL keycode, 0x200 for keycodes with the scancode flag
// (bit 30), and the modifiers.
constexpr uint16_t kKeyScancodeFlag = 0x200;
constexpr uint16_t kKeyAlt = 0x400;
constexpr uint16_t kKeyShift = 0x800;
constexpr uint16_t kKeyCtrl = 0x1000;
// 0 for a keycode that cannot be represented (anything outside 0x1FF and bit 30).
uint16_t KeyMapPack(int32_t sdl_keycode, uint16_t modifiers);

// The per-seat button count of the gamepad map.
constexpr int kGamepadButtons = 17;  // 0-14 controller buttons, 15 left trigger, 16 right trigger
constexpr int kGamepadSeats = 8;

// ---- Key map ----

// Adds one binding; false when the key is taken (a SaveStateMenu or Rewind binding takes a key
// from a Load or Save slot instead). A key code of 0 is never added.
bool KeyMapHash_Add(uint16_t key, uint16_t command);
// The command of an SDL key press with the SDL modifier state, 0 when unbound.
int FindCmdForSdlKey(int32_t sdl_keycode, uint16_t sdl_modifiers);
// The command bound to a packed key code, 0 when none.
int KeyMapLookup(uint16_t key);
// A [KeyMap] line; false when the name is not a command row.
bool KeyMapParseLine(const char* name, const char* value);
// Adds the default keys of every row no [KeyMap] line has named.
void KeyMapAddDefaults();
// Empties the key map and forgets which rows were named.
void KeyMapClear();
// Empties the map and re-reads [KeyMap] from path (null: "config.ini") and config.local.ini.
void ConfigReloadKeyMap(const char* path);

// The default key of each command (0: none). The two switches change it before parsing.
uint16_t KeyMapDefaultKey(int command);
void KeyMapUseStateMenuDefaults();
void KeyMapUseInGameLauncherDefaults();
void KeyMapRestoreDefaultTable();

// ---- Gamepad map ----

// A [GamepadMap] line with a row name; false when the name is not a command row.
bool GamepadMapParseLine(const char* name, const char* value);
// The command of the first binding of bucket (seat * 17 + button) whose chord lies wholly
// inside held (the pressed button included); 0 when none. Chords with more buttons come first.
int FindCmdForGamepadButton(int bucket, uint32_t held);
// Adds the default controls of every seat below ConfigPadSeats() that no line has assigned.
void AddDefaultGamepadControls();
void GamepadMapClear();
// Empties the map and re-reads [GamepadMap] (without the keys the launcher already set).
void ConfigReloadGamepadMap(const char* path);

// The controller button names and the default Controls list: host/gamepad_controls.h.
