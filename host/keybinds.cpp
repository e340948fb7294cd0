// host/keybinds.cpp
//
// The file is found beside the executable by the executable's real path, not by argv[0]: start-up
// moves the working directory before it reads the bindings, and a relative argv[0] would then
// point somewhere else. A file that exists but cannot be read is never replaced with defaults,
// since it holds the player's own keys; only a missing file gets the default one.
#include "host/keybinds.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/file_publish.h"
#include "host/host_commands.h"
#include "host/host_paths.h"
#include "host/util.h"

// The buttons in "runner" order (host/host_commands.h), the order of the file's lines and of
// KeybindsPlayer; each one's name and pad-word bit come with the button.
static const PadButton s_buttons[kKeybindsButtons] = {kPadButtonA,     kPadButtonB,      kPadButtonX,  kPadButtonY,
                                                      kPadButtonL,     kPadButtonR,      kPadButtonStart,
                                                      kPadButtonSelect, kPadButtonUp,    kPadButtonDown,
                                                      kPadButtonLeft,  kPadButtonRight};

static const char* button_name(int b) { return kPadButtonNames[s_buttons[b]]; }

static const KeybindsPlayer s_default_binds = {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79}};

static KeybindsPlayer s_binds[kKeybindsPlayers];
static char s_ini_path[512] = "keybinds.ini";
static uint8_t s_extra_named = 0;  // bit p - 3 for players 3-8
// The chosen file exists but its bindings were not all read (unreadable, too large, a damaged
// line): saving would replace the player's keys the reader missed with defaults.
static bool s_not_read_whole = false;

const char kKeybindsHeader[] =
    "# SNES Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

static int player_index(int player) { return player >= 1 && player <= kKeybindsPlayers ? player - 1 : 0; }

static void reset_all() {
  s_extra_named = 0;
  memset(s_binds, 0, sizeof(s_binds));
  s_binds[0] = s_default_binds;
  s_binds[1] = s_default_binds;
}

static std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

static int32_t scancode_from_name(const std::string& value) {
  SDL_Scancode code = SDL_GetScancodeFromName(value.c_str());
  if (code != SDL_SCANCODE_UNKNOWN) return int32_t(code);
  std::string lower = value.substr(0, 31);
  for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
  static const struct {
    const char* name;
    int32_t code;
  } kExtraNames[] = {{"enter", 40},  {"return", 40},    {"tab", 43},       {"space", 44},
                     {"lshift", 225}, {"rshift", 229},  {"lctrl", 224},    {"rctrl", 228},
                     {"backslash", 49}, {"escape", 41}, {"esc", 41},       {"backspace", 42}};
  for (const auto& e : kExtraNames)
    if (lower == e.name) return e.code;
  return 0;
}

// Reads the bindings; false when a line was skipped for a control byte (reported with its line
// number), since the file then holds keys the bindings lack.
static bool parse_text(char* text, size_t text_length) {
  int skipped = 0;
  int current = -1;
  TextLines lines;
  TextLinesBegin(&lines, text, text_length);
  while (const char* raw = TextLinesNextWhole(&lines, "[Keybinds] ", s_ini_path, &skipped)) {
    // Lines longer than 255 characters are read as their first 255, as the format always did.
    std::string line = trim(std::string(raw, strnlen(raw, 255)));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      current = -1;
      for (int i = 1; i <= kKeybindsPlayers; i++) {
        if (name == "player" + std::to_string(i)) {
          current = i - 1;
          if (i >= 3) s_extra_named |= uint8_t(1u << (i - 3));
        }
      }
      continue;
    }
    if (current < 0) continue;
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = trim(line.substr(0, equals));
    for (char& c : key) c = char(tolower(static_cast<unsigned char>(c)));
    std::string value = trim(line.substr(equals + 1));
    for (int b = 0; b < kKeybindsButtons; b++) {
      if (key != button_name(b)) continue;
      s_binds[current].scancode[b] = value.empty() ? 0 : scancode_from_name(value);
    }
  }
  return skipped == 0;
}

static std::string render_file() {
  std::string out = kKeybindsHeader;
  char line[128];
  for (int p = 0; p < kKeybindsPlayers; p++) {
    bool bound = false;
    for (int b = 0; b < kKeybindsButtons; b++) bound |= s_binds[p].scancode[b] != 0;
    if (p >= 2 && !(s_extra_named & (1u << (p - 2))) && !bound) continue;
    snprintf(line, sizeof(line), "[player%d]\n", p + 1);
    out += line;
    for (int b = 0; b < kKeybindsButtons; b++) {
      int32_t code = s_binds[p].scancode[b];
      const char* name = code ? SDL_GetScancodeName(SDL_Scancode(code)) : "";
      snprintf(line, sizeof(line), "%-7s = %s\n", button_name(b), name && name[0] ? name : "None");
      out += line;
    }
    out += "\n";
  }
  return out;
}

bool keybinds_save() {
  if (s_not_read_whole) {
    fprintf(stderr, "[Keybinds] %s was not read whole; not rewriting it\n", s_ini_path);
    return false;
  }
  std::string text = render_file();
  if (!FilePublishWhole(s_ini_path, text.data(), text.size())) return false;
  printf("[Keybinds] Wrote %s\n", s_ini_path);
  return true;
}

const char* keybinds_path() { return s_ini_path; }

void keybinds_init_file(const char* ini_path) {
  snprintf(s_ini_path, sizeof(s_ini_path), "%s", ini_path && ini_path[0] ? ini_path : "keybinds.ini");
  reset_all();
  s_not_read_whole = false;
  uint8_t* data = nullptr;
  size_t length = 0;
  FileReadResult result = ReadFileIfPresent(s_ini_path, &data, &length, kTextFileMaxBytes);
  if (result == kFileMissing) {
    keybinds_save();
    return;
  }
  if (result != kFileRead) {
    s_not_read_whole = true;
    fprintf(stderr, "[Keybinds] Cannot read %s%s; using the default keys\n", s_ini_path,
            result == kFileTooLarge ? " (too large for a keybinds file)" : "");
    return;
  }
  s_not_read_whole = !parse_text(reinterpret_cast<char*>(data), length);
  free(data);
  printf("[Keybinds] Loaded %s\n", s_ini_path);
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
  if (!state) return 0;
  const KeybindsPlayer& p = s_binds[player_index(player)];
  uint16_t word = 0;
  for (int b = 0; b < kKeybindsButtons; b++)
    if (p.scancode[b] && p.scancode[b] < SDL_NUM_SCANCODES && state[p.scancode[b]]) word |= PadBit(s_buttons[b]);
  return word;
}

uint16_t keybinds_read_player(const uint8_t* state, int player) {
  uint16_t runner = keybinds_read_player_runner(state, player);
  uint16_t word = 0;
  for (int bit = 0; bit < kPadButtonCount; bit++)
    if (runner & (1u << bit)) word |= uint16_t(1u << (kPadButtonCount - 1 - bit));
  return word;
}

const KeybindsPlayer* keybinds_get() { return s_binds; }
int keybinds_button_count() { return kKeybindsButtons; }
const char* keybinds_button_name(int button) {
  return button >= 0 && button < kKeybindsButtons ? button_name(button) : "?";
}
int32_t keybinds_get_button(int player, int button) {
  return button >= 0 && button < kKeybindsButtons ? s_binds[player_index(player)].scancode[button] : 0;
}
void keybinds_set_button(int player, int button, int32_t scancode) {
  if (button >= 0 && button < kKeybindsButtons) s_binds[player_index(player)].scancode[button] = scancode;
}
void keybinds_reset_player(int player) {
  int p = player_index(player);
  if (p < 2) {
    s_binds[p] = s_default_binds;
  } else {
    memset(&s_binds[p], 0, sizeof(s_binds[p]));
  }
}
