// launcher/binds/launcher_binds_keyfile.h
//
// The keyboard bindings of the SNES pad (and of every profile without a keyboard store of its
// own): keybinds.ini, one section per player, the same file and the same module the running game
// reads (host/keybinds_file.h). The launcher edits players 1 and 2 with sixteen keys each, reads
// the file once and rewrites it whole after each change; players 3 to 8 and sections the module
// does not know are carried through unchanged. This is the launcher's face on the module: the
// file beside a given path, and its player rule (2 is the second player, any other the first).
#pragma once
#include <cstdint>

#include "host/keybinds_file.h"

// Path: keybinds.ini in the folder of the given path, or in the working directory without one
// (keybinds_file_set_path_beside). Reads the file, or creates it from the defaults when it does
// not exist. A file that is there but cannot be read is left alone (and never rewritten by a
// later save).
void vexlinui_keybinds_init(const char* path);
// Rewrites the file; false when it could not be written, or was not rewritten because the
// existing file could not be read.
bool vexlinui_keybinds_save();
// The bindings of every player; the launcher's two are the first two.
const KeybindsFilePlayer* vexlinui_keybinds_get();
// The sixteen rows: 16, and each one's key in the file ("a" .. "r3"; "?" outside 0-15).
int vexlinui_keybinds_button_count();
const char* vexlinui_keybinds_button_name(int row);

// Player 2 is the second player; every other value means the first. Rows 0-15.
int32_t vexlinui_keybinds_get_button(int player, int row);
void vexlinui_keybinds_set_button(int player, int row, int32_t scancode);
void vexlinui_keybinds_reset_player(int player);
// The player's 12-bit SNES pad word from SDL's key-state array, in the joypad register's order
// (bit 11 b, 10 y, 9 select, 8 start, 7 up, 6 down, 5 left, 4 right, 3 a, 2 x, 1 l, 0 r); the
// deeper rows take no part. 0 for no array.
uint16_t vexlinui_keybinds_read_player(const uint8_t* keyboard_state, int player);
