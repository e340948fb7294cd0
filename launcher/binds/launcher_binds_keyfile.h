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
// Player 2 is the second player; every other value means the first. Rows 0-15.
int32_t vexlinui_keybinds_get_button(int player, int row);
void vexlinui_keybinds_set_button(int player, int row, int32_t scancode);
void vexlinui_keybinds_reset_player(int player);
