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

int32_t vexlinui_keybinds_get_button(int player, int row) { return keybinds_file_get(player_index(player), row); }

void vexlinui_keybinds_set_button(int player, int row, int32_t scancode) {
  keybinds_file_set(player_index(player), row, scancode);
}

void vexlinui_keybinds_reset_player(int player) { keybinds_file_reset_player(player_index(player)); }
