// host/keybinds_file.h
//
// keybinds.ini, the keyboard keys of the SNES pad buttons of each player, as one module for both
// of its users: the desktop host reads it at start-up and after the launcher ran, and the
// launcher edits players 1 and 2 in it (for its deeper profiles with four more keys each). This
// module holds the defaults, the bindings in memory, the file's format, its reading and its
// writing; the host (host/keybinds.h) and the launcher (launcher/binds/launcher_binds_keyfile.h)
// each keep only their own face on it: where the file lies and how they number players.
//
// File: sections [player1] to [player8], one "key = name" line per row with an SDL scancode name
// ("None" for unbound), read by config.ini's reader (host/config_ini.h: '#' starts a comment
// anywhere; section names exact and lower case). Players 1 and 2 are always written with all
// sixteen rows; players 3 to 8 with the twelve pad buttons, when the file named them or they have
// a key. Sections the module does not know are carried through a save unchanged, after its own.
#pragma once
#include <cstdint>

constexpr int kKeybindsFilePlayers = 8;
constexpr int kKeybindsFileRows = 16;
constexpr int kKeybindsFilePadRows = 12;  // rows 0-11, the SNES pad; 12-15 are l2 r2 l3 r3

// A row of a player's bindings: its key in the file, the default scancode of players 1 and 2
// (players 3-8 start unbound), and for the pad rows the button's bit in the console-order pad
// word (bit 0 B, 1 Y, 2 Select, 3 Start, 4 Up, 5 Down, 6 Left, 7 Right, 8 A, 9 X, 10 L, 11 R).
struct KeybindsFileRow {
  const char* name;
  int32_t default_scancode;
  uint8_t pad_bit;
};
// In the order of the file's lines ("runner" order for the pad rows): SNES A on X, B on Z, X on
// S, Y on A, L on C, R on V, Start on Return, Select on Right Shift, the arrows; l2 on Q, r2 on E.
inline constexpr KeybindsFileRow kKeybindsFileRow[kKeybindsFileRows] = {
    {"a", 27, 8},       {"b", 29, 0},     {"x", 22, 9},    {"y", 4, 1},      {"l", 6, 10},   {"r", 25, 11},
    {"start", 40, 3},   {"select", 229, 2}, {"up", 82, 4}, {"down", 81, 5},  {"left", 80, 6}, {"right", 79, 7},
    {"l2", 20, 0xFF},   {"r2", 8, 0xFF},  {"l3", 0, 0xFF}, {"r3", 0, 0xFF},
};

struct KeybindsFilePlayer {
  int32_t scancode[kKeybindsFileRows];  // 0: unbound
};

// The file header (638 bytes, its closing empty line included).
extern const char kKeybindsFileHeader[];

// A key name as the file and players write it: SDL's scancode name, else one of the spellings
// typed by hand ("enter", "return", "tab", "space", "lshift", "rshift", "lctrl", "rctrl",
// "backslash", "escape", "esc", "backspace"), else "Hash" or "Keypad Hash" (any letter case);
// 0 (unbound) for anything else, "None" included.
int32_t keybinds_file_scancode_named(const char* name);
// A key as the file writes it: SDL's scancode name, "None" for none; the two keys whose SDL name
// holds a '#' (a comment to the file's reader) as "Hash" and "Keypad Hash".
const char* keybinds_file_key_name(int32_t code);

// The file ("keybinds.ini" until set; cut to 511 characters).
void keybinds_file_set_path(const char* path);
const char* keybinds_file_path();
// The file beside another: keybinds.ini in the folder of path when path has one ('/' or '\\')
// of at most 498 characters, its separator included; else "keybinds.ini" in the working
// directory, and false.
bool keybinds_file_set_path_beside(const char* path);

enum KeybindsFileLoad {
  kKeybindsFileLoaded,      // "[Keybinds] Loaded %s\n"
  kKeybindsFileCreated,     // there was none: the defaults were written
  kKeybindsFileUnreadable,  // there, but not read whole: the defaults (or what was read) stand
};
// Resets every player to the defaults and reads the file; writes the defaults when there is none.
// A value that names no key ("right = Rigth"; "None" and an empty value unbind) is reported
// ("[Keybinds] <path>:<line>: right = 'Rigth' names no key; keeping Right\n") and keeps the key
// the button had.
// A file that exists but cannot be read is left alone ("[Keybinds] Cannot read %s; using the
// default keys\n"). A line with a control byte (a NUL included; a tab and a carriage return at
// its end are fine) is reported with its line number and skipped, and the lines after it are
// read as usual. Lines are read as their first 255 characters.
KeybindsFileLoad keybinds_file_load();
// Writes the bindings through the publish helper ("[Keybinds] Wrote %s\n"). False when it could
// not, or when the last load did not read the file whole (it would replace keys it missed).
bool keybinds_file_save();

// Players 0-7 and rows 0-15; anything else reads 0 and changes nothing.
const KeybindsFilePlayer* keybinds_file_players();
int32_t keybinds_file_get(int player, int row);
void keybinds_file_set(int player, int row, int32_t scancode);
// The key a row has before any file: the row's default for players 0 and 1, none for 2-7.
int32_t keybinds_file_default(int player, int row);
void keybinds_file_reset_player(int player);

// The pad word of player 0-7 from SDL's key-state array (null gives 0), in console order.
uint16_t keybinds_file_pad_word(const uint8_t* keyboard_state, int player);
// A console-order pad word in the opposite bit order: bit 11 B, 10 Y, 9 Select, 8 Start, 7 Up,
// 6 Down, 5 Left, 4 Right, 3 A, 2 X, 1 L, 0 R (the joypad register's order shifted down by four).
constexpr uint16_t keybinds_file_register_order(uint16_t console_word) {
  uint16_t word = 0;
  for (int bit = 0; bit < kKeybindsFilePadRows; bit++)
    if (console_word & (1u << bit)) word |= uint16_t(1u << (kKeybindsFilePadRows - 1 - bit));
  return word;
}
