// launcher/binds/launcher_binds_keyfile.cpp
//
// The file is small and rewritten whole; only its first two sections are the launcher's. Before
// every rewrite the file is read again and each section it does not own is kept verbatim after
// its own two, because the desktop host writes players 3 to 8 into the same file and the
// launcher must not lose them. A file that exists but cannot be read is never replaced: it
// holds the player's own keys, and the bindings then stay changed in memory only.
#include "launcher/binds/launcher_binds_keyfile.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/launcher_binds_text.h"

struct KeyRow {
  const char* name;
  int32_t fallback;
};

static const KeyRow s_buttons[kKeyfileButtons] = {
    {"a", 27},     {"b", 29},       {"x", 22},  {"y", 4},     {"l", 6},     {"r", 25},
    {"start", 40}, {"select", 229}, {"up", 82}, {"down", 81}, {"left", 80}, {"right", 79},
    {"l2", 20},    {"r2", 8},       {"l3", 0},  {"r3", 0}};

static VexlinKeybinds s_binds = {{{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
                                  {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}}};
static char s_path[512] = "keybinds.ini";

const char kKeyfileHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

static int player_index(int player) { return player == 2 ? 1 : 0; }

static void set_path(const char* path) {
  const char* cut = nullptr;
  if (path)
    for (const char* p = path; *p; p++)
      if (*p == '/' || *p == '\\') cut = p;
  if (cut) {
    size_t folder = size_t(cut - path + 1);
    if (folder + strlen("keybinds.ini") <= 511) {
      snprintf(s_path, sizeof(s_path), "%.*skeybinds.ini", int(folder), path);
      return;
    }
  }
  snprintf(s_path, sizeof(s_path), "keybinds.ini");
}

// The section name of a header line ("[name]" after blanks), or false for another line.
static void parse(const std::string& text) {
  int current = -1;
  for (const std::string& raw : binds_split_lines(text, 255)) {
    std::string line = binds_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    std::string name;
    if (binds_section_name(line, &name)) {
      current = name == "player1" ? 0 : (name == "player2" ? 1 : -1);
      continue;
    }
    std::string key, value;
    if (current < 0 || !binds_key_value(line, &key, &value)) continue;
    for (int row = 0; row < kKeyfileButtons; row++)
      if (key == s_buttons[row].name)
        s_binds.scancode[current][row] = value.empty() ? 0 : binds_key_from_name(value.c_str(), false);
  }
}

// The sections of the file the launcher does not own, verbatim, each line ended by LF.
static std::string kept_sections(const std::string& text) {
  std::string kept;
  bool keeping = false;
  for (const std::string& line : binds_split_lines(text)) {
    std::string name;
    if (binds_section_name(line, &name)) keeping = name != "player1" && name != "player2";
    if (!keeping) continue;
    kept += line;
    kept += '\n';
  }
  return kept;
}

static std::string render(const std::string& kept) {
  std::string out = kKeyfileHeader;
  char line[128];
  for (int p = 0; p < 2; p++) {
    snprintf(line, sizeof(line), "[%s]\n", p == 0 ? "player1" : "player2");
    out += line;
    for (int row = 0; row < kKeyfileButtons; row++) {
      std::string name = binds_key_file_name(s_binds.scancode[p][row], false);
      snprintf(line, sizeof(line), "%-7s = %s\n", s_buttons[row].name, name.c_str());
      out += line;
    }
    out += "\n";
  }
  return out + kept;
}

bool vexlinui_keybinds_save() {
  std::string existing;
  if (binds_read_file(s_path, &existing) == kBindsFileUnreadable) return false;
  if (!binds_publish(s_path, render(kept_sections(existing)))) return false;
  printf("[Keybinds] Wrote %s\n", s_path);
  return true;
}

void vexlinui_keybinds_init(const char* path) {
  set_path(path);
  std::string text;
  BindsFileState state = binds_read_file(s_path, &text);
  if (state == kBindsFileMissing) {
    vexlinui_keybinds_save();
    return;
  }
  if (state != kBindsFileRead) return;
  parse(text);
  printf("[Keybinds] Loaded %s\n", s_path);
}

const char* vexlinui_keybinds_path() { return s_path; }
const VexlinKeybinds* vexlinui_keybinds_get() { return &s_binds; }
int vexlinui_keybinds_button_count() { return kKeyfileButtons; }

const char* vexlinui_keybinds_button_name(int row) {
  return row >= 0 && row < kKeyfileButtons ? s_buttons[row].name : "?";
}

int32_t vexlinui_keybinds_get_button(int player, int row) {
  return row >= 0 && row < kKeyfileButtons ? s_binds.scancode[player_index(player)][row] : 0;
}

void vexlinui_keybinds_set_button(int player, int row, int32_t scancode) {
  if (row >= 0 && row < kKeyfileButtons) s_binds.scancode[player_index(player)][row] = scancode;
}

void vexlinui_keybinds_reset_player(int player) {
  int p = player_index(player);
  for (int row = 0; row < kKeyfileButtons; row++) s_binds.scancode[p][row] = s_buttons[row].fallback;
}

uint16_t vexlinui_keybinds_read_player(const uint8_t* state, int player) {
  if (!state) return 0;
  // Rows a b x y l r start select up down left right; l2..r3 take no part.
  static const int kBit[12] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4};
  const int32_t* keys = s_binds.scancode[player_index(player)];
  uint16_t word = 0;
  for (int row = 0; row < 12; row++)
    if (keys[row] > 0 && keys[row] < SDL_NUM_SCANCODES && state[keys[row]]) word |= uint16_t(1u << kBit[row]);
  return word;
}
