// host/keybinds.cpp
//
// The file is found beside the executable by the executable's real path, not by argv[0]: start-up
// moves the working directory before it reads the bindings, and a relative argv[0] would then
// point somewhere else. A file that exists but cannot be read is never replaced with defaults,
// since it holds the player's own keys; only a missing file gets the default one.
#include "host/keybinds.h"

#include "host/host_commands.h"
#include "host/host_paths.h"

// The file's pad rows are the host's buttons in "runner" order, each with its console-order bit.
static constexpr PadButton kRunnerOrder[kKeybindsButtons] = {
    kPadButtonA,      kPadButtonB,  kPadButtonX,    kPadButtonY,    kPadButtonL,    kPadButtonR,
    kPadButtonStart, kPadButtonSelect, kPadButtonUp, kPadButtonDown, kPadButtonLeft, kPadButtonRight};
static constexpr bool rows_match_buttons() {
  for (int i = 0; i < kKeybindsButtons; i++) {
    if (kKeybindsFileRow[i].pad_bit != kRunnerOrder[i]) return false;
    const char* a = kKeybindsFileRow[i].name;
    const char* b = kPadButtonNames[kRunnerOrder[i]];
    while (*a && *a == *b) a++, b++;
    if (*a != *b) return false;
  }
  return true;
}
static_assert(rows_match_buttons(), "keybinds.ini's pad rows are the pad buttons, named and bit for bit");

static int player_index(int player) { return player >= 1 && player <= kKeybindsFilePlayers ? player - 1 : 0; }

void keybinds_init(const char* program_path) {
  char exe[1024];
  if (!(ostraveil_exe_path(exe, sizeof(exe)) && keybinds_file_set_path_beside(exe)))
    keybinds_file_set_path_beside(program_path);
  keybinds_file_load();
}

bool keybinds_save() { return keybinds_file_save(); }

uint16_t keybinds_read_player_runner(const uint8_t* state, int player) {
  return keybinds_file_pad_word(state, player_index(player));
}

uint16_t keybinds_read_player(const uint8_t* state, int player) {
  return keybinds_file_register_order(keybinds_file_pad_word(state, player_index(player)));
}

const KeybindsPlayer* keybinds_get() { return keybinds_file_players(); }

int keybinds_button_count() { return kKeybindsButtons; }

static bool is_button(int button) { return button >= 0 && button < kKeybindsButtons; }

const char* keybinds_button_name(int button) { return is_button(button) ? kKeybindsFileRow[button].name : "?"; }

int32_t keybinds_get_button(int player, int button) {
  return is_button(button) ? keybinds_file_get(player_index(player), button) : 0;
}

void keybinds_set_button(int player, int button, int32_t scancode) {
  if (is_button(button)) keybinds_file_set(player_index(player), button, scancode);
}

// Only the buttons this face knows: a reset here must not take back the keys the launcher gave
// players 1 and 2 on the deeper rows.
void keybinds_reset_player(int player) {
  const int p = player_index(player);
  for (int button = 0; button < kKeybindsButtons; button++)
    keybinds_file_set(p, button, keybinds_file_default(p, button));
}
