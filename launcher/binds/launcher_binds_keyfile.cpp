// launcher/binds/launcher_binds_keyfile.cpp
//
// The launcher's face on keybinds.ini (host/keybinds_file.h): the player rule.
// Everything else, the defaults and the file's format among them, is the shared module's, so
// that what the launcher writes is what the game reads.
#include "launcher/binds/launcher_binds_keyfile.h"

static int player_index(int player) { return player == 2 ? 1 : 0; }

bool vexlinui_keybinds_save() { return keybinds_file_save(); }

void vexlinui_keybinds_init(const char* path) {
  keybinds_file_set_path_beside(path);
  keybinds_file_load();
}

const KeybindsFilePlayer* vexlinui_keybinds_get() { return keybinds_file_players(); }

int vexlinui_keybinds_button_count() { return kKeybindsFileRows; }

const char* vexlinui_keybinds_button_name(int row) {
  return row >= 0 && row < kKeybindsFileRows ? kKeybindsFileRow[row].name : "?";
}

int32_t vexlinui_keybinds_get_button(int player, int row) { return keybinds_file_get(player_index(player), row); }

void vexlinui_keybinds_set_button(int player, int row, int32_t scancode) {
  keybinds_file_set(player_index(player), row, scancode);
}

void vexlinui_keybinds_reset_player(int player) { keybinds_file_reset_player(player_index(player)); }

uint16_t vexlinui_keybinds_read_player(const uint8_t* state, int player) {
  return keybinds_file_register_order(keybinds_file_pad_word(state, player_index(player)));
}
