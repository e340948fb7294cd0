// host/keybinds.h
//
// The keyboard keys of the twelve SNES pad buttons of each player, kept apart from the hotkeys
// in keybinds.ini beside the executable: sections [player1] to [player8], one "button = key"
// line per button with an SDL scancode name. The main loop turns the keyboard state into each
// keyboard player's pad word every frame. The file, its defaults and the bindings are the module
// host/keybinds_file.h, which the launcher edits too (and tests use as it is); this is the
// host's face on it: where the file lies, and players numbered 1 to 8.
#pragma once
#include <cstdint>

#include "host/keybinds_file.h"

constexpr int kKeybindsButtons = kKeybindsFilePadRows;  // the twelve the game reads

// A player's keys: the twelve buttons first, in the order of the file's lines (a b x y l r start
// select up down left right), then the launcher's four deeper rows, which the game does not read.
using KeybindsPlayer = KeybindsFilePlayer;

// Chooses keybinds.ini beside the real executable (the program path only when the executable's
// own path is unknown), resets the bindings to the defaults and reads the file
// (keybinds_file_load: a missing file gets the defaults, one that cannot be read is left alone).
void keybinds_init(const char* program_path);

// Writes the bindings to the chosen file ("keybinds.ini" in the working directory before any
// init) as keybinds_file_save does: through the publish helper, never over a file the last init
// could not read whole. True when written ("[Keybinds] Wrote %s\n").
bool keybinds_save();

// Players are 1 to 8 below; any other number means player 1.

// Pad word from SDL's key-state array (null gives 0), in console order: bit 0 b, 1 y, 2 select,
// 3 start, 4 up, 5 down, 6 left, 7 right, 8 a, 9 x, 10 l, 11 r.
uint16_t keybinds_read_player_runner(const uint8_t* keyboard_state, int player);
// The same buttons in the opposite bit order: bit 11 b, 10 y, 9 select, 8 start, 7 up, 6 down,
// 5 left, 4 right, 3 a, 2 x, 1 l, 0 r (the joypad register's order shifted down by four).
uint16_t keybinds_read_player(const uint8_t* keyboard_state, int player);

// The eight players' keys.
const KeybindsPlayer* keybinds_get();
// The twelve buttons: 12, and each one's name in the file ("?" outside 0-11).
int keybinds_button_count();
const char* keybinds_button_name(int button);
// A button's scancode (0 outside 0-11); setting one outside 0-11 changes nothing. The file is
// written only by keybinds_save.
int32_t keybinds_get_button(int player, int button);
void keybinds_set_button(int player, int button, int32_t scancode);
// The player's twelve buttons back to their defaults (players 1 and 2 on the default keys, 3-8
// unbound); the launcher's deeper rows keep their keys.
void keybinds_reset_player(int player);
