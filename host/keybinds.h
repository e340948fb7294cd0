// host/keybinds.h
//
// The keyboard keys of the twelve SNES pad buttons of each player, kept apart from the hotkeys
// in keybinds.ini beside the executable: sections [player1] to [player8], one "button = key"
// line per button with an SDL scancode name. The main loop turns the keyboard state into each
// keyboard player's pad word every frame. The file, its defaults and the bindings are the module
// host/keybinds_file.h, which the launcher edits too; this is the host's face on it: where the
// file lies, and players numbered 1 to 8.
#pragma once
#include <cstdint>

#include "host/keybinds_file.h"

constexpr int kKeybindsButtons = kKeybindsFilePadRows;  // the twelve the game reads
constexpr int kKeybindsPlayers = kKeybindsFilePlayers;

// Scancodes in "runner" order, the order of the file's lines: a b x y l r start select up down
// left right, then l2 r2 l3 r3, which the game does not read (the three orders of the pad
// buttons are told apart in host/host_commands.h).
using KeybindsPlayer = KeybindsFilePlayer;

// Chooses keybinds.ini beside the real executable (the program path only when the executable's
// own path is unknown), resets the bindings to the defaults and reads the file. When there is no
// file, the defaults are written; a file that exists but cannot be read is left alone and the
// defaults are used ("[Keybinds] Cannot read %s; using the default keys\n"). A line with a
// control byte (a NUL included; a tab and a carriage return at its end are fine) is reported with
// its line number and skipped, and the lines after it are read as usual.
void keybinds_init(const char* program_path);
// The same for an explicitly named file.
void keybinds_init_file(const char* ini_path);
// Writes the bindings to the chosen file ("keybinds.ini" in the working directory before any
// init) through the publish helper. True when written ("[Keybinds] Wrote %s\n"). A file the last
// init could not read whole (unreadable, too large, a skipped line) is never rewritten.
bool keybinds_save();
// The chosen file.
const char* keybinds_path();

// Pad word for player 1..8 (others mean 1) from SDL's key-state array (null gives 0), in console
// order: bit 0 b, 1 y, 2 select, 3 start, 4 up, 5 down, 6 left, 7 right, 8 a, 9 x, 10 l, 11 r.
uint16_t keybinds_read_player_runner(const uint8_t* keyboard_state, int player);
// The same buttons in the opposite bit order (bit 11 b ... bit 0 r: the joypad register's order
// shifted down by four).
uint16_t keybinds_read_player(const uint8_t* keyboard_state, int player);

const KeybindsPlayer* keybinds_get();
int keybinds_button_count();
const char* keybinds_button_name(int button);  // "?" for 12 and above
int32_t keybinds_get_button(int player, int button);
void keybinds_set_button(int player, int button, int32_t scancode);
void keybinds_reset_player(int player);
