// host/keybinds.cpp
//
// The file is found beside the executable by the executable's real path, not by argv[0]: start-up
// moves the working directory before it reads the bindings, and a relative argv[0] would then
// point somewhere else. A file that exists but cannot be read is never replaced with defaults,
// since it holds the player's own keys; only a missing file gets the default one.
#include "host/keybinds.h"

#include <string>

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

static int player_index(int player) { return player >= 1 && player <= kKeybindsPlayers ? player - 1 : 0; }

bool keybinds_save() { return keybinds_file_save(); }

const char* keybinds_path() { return keybinds_file_path(); }

void keybinds_init_file(const char* ini_path) {
  keybinds_file_set_path(ini_path);
  keybinds_file_load();
}

// The folder part (with its separator) of path, when there is one that fits.
static bool folder_of(const char* path, std::string* folder) {
  if (!path) return false;
  const char* cut = nullptr;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') cut = p;
  if (!cut || size_t(cut - path + 1) > 498) return false;
  folder->assign(path, size_t(cut - path + 1));
  return true;
}

void keybinds_init(const char* program_path) {
  char exe[1024];
  std::string folder;
  bool known = ostraveil_exe_path(exe, sizeof(exe)) && folder_of(exe, &folder);
  if (!known) known = folder_of(program_path, &folder);
  keybinds_init_file(known ? (folder + "keybinds.ini").c_str() : "keybinds.ini");
}

uint16_t keybinds_read_player_runner(const uint8_t* state, int player) {
  return keybinds_file_pad_word(state, player_index(player), false);
}

uint16_t keybinds_read_player(const uint8_t* state, int player) {
  return keybinds_file_pad_word(state, player_index(player), true);
}

const KeybindsPlayer* keybinds_get() { return keybinds_file_players(); }
int keybinds_button_count() { return kKeybindsButtons; }
const char* keybinds_button_name(int button) {
  return button >= 0 && button < kKeybindsButtons ? kKeybindsFileRow[button].name : "?";
}
int32_t keybinds_get_button(int player, int button) {
  return button >= 0 && button < kKeybindsButtons ? keybinds_file_get(player_index(player), button) : 0;
}
void keybinds_set_button(int player, int button, int32_t scancode) {
  if (button >= 0 && button < kKeybindsButtons) keybinds_file_set(player_index(player), button, scancode);
}
void keybinds_reset_player(int player) { keybinds_file_reset_player(player_index(player)); }
