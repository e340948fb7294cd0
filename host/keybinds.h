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

// Chooses keybinds.ini beside the real executable (the program path only when the executable's
// own path is unknown), resets the bindings to the defaults and reads the file
// (keybinds_file_load: a missing file gets the defaults, one that cannot be read is left alone).
void keybinds_init(const char* program_path);

// Pad word for player 1..8 (others mean 1) from SDL's key-state array (null gives 0), in console
// order: bit 0 b, 1 y, 2 select, 3 start, 4 up, 5 down, 6 left, 7 right, 8 a, 9 x, 10 l, 11 r.
uint16_t keybinds_read_player_runner(const uint8_t* keyboard_state, int player);
