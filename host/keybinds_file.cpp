// host/keybinds_file.cpp
//
// The file is small and rewritten whole. A file that exists but cannot be read (or was read with
// damaged lines) is never replaced: it holds the player's own keys, which the bindings in memory
// then lack. Before every rewrite the file is read again for the sections this module does not
// know, which are kept verbatim after its own.
#include "host/keybinds_file.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config_ini.h"
#include "host/file_publish.h"
#include "host/util.h"

const char kKeybindsFileHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Read at start and at RESUME in the launcher.\n"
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

static KeybindsFilePlayer s_players[kKeybindsFilePlayers];
static char s_path[512] = "keybinds.ini";
static uint8_t s_named = 0;  // bit p for a player whose section the file has
// The chosen file exists but its bindings were not all read: saving would replace the player's
// keys the reader missed with defaults.
static bool s_not_read_whole = false;

static bool valid(int player, int row) {
  return player >= 0 && player < kKeybindsFilePlayers && row >= 0 && row < kKeybindsFileRows;
}

int32_t keybinds_file_default(int player, int row) {
  return valid(player, row) && player < 2 ? kKeybindsFileRow[row].default_scancode : 0;
}

static void reset_player(int p) {
  for (int row = 0; row < kKeybindsFileRows; row++) s_players[p].scancode[row] = keybinds_file_default(p, row);
}

void keybinds_file_set_path(const char* path) {
  snprintf(s_path, sizeof(s_path), "%s", path && path[0] ? path : "keybinds.ini");
}
const char* keybinds_file_path() { return s_path; }

bool keybinds_file_set_path_beside(const char* path) {
  const char* cut = nullptr;
  if (path)
    for (const char* p = path; *p; p++)
      if (*p == '/' || *p == '\\') cut = p;
  const size_t folder = cut ? size_t(cut - path + 1) : 0;
  if (!cut || folder > 498) {
    keybinds_file_set_path(nullptr);
    return false;
  }
  snprintf(s_path, sizeof(s_path), "%.*skeybinds.ini", int(folder), path);
  return true;
}

static std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

// The keys whose SDL name holds a '#', which starts a comment in the file: their own spellings.
static const struct {
  const char* name;
  int32_t code;
} kHashKeys[] = {{"Hash", SDL_SCANCODE_NONUSHASH}, {"Keypad Hash", SDL_SCANCODE_KP_HASH}};

int32_t keybinds_file_scancode_named(const char* name) {
  if (!name || !name[0]) return 0;
  SDL_Scancode code = SDL_GetScancodeFromName(name);
  if (code != SDL_SCANCODE_UNKNOWN) return int32_t(code);
  std::string lower = std::string(name).substr(0, 31);
  for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
  static const struct {
    const char* name;
    int32_t code;
  } kHandTyped[] = {{"enter", 40},  {"return", 40},    {"tab", 43},       {"space", 44},
                    {"lshift", 225}, {"rshift", 229},  {"lctrl", 224},    {"rctrl", 228},
                    {"backslash", 49}, {"escape", 41}, {"esc", 41},       {"backspace", 42}};
  for (const auto& e : kHandTyped)
    if (lower == e.name) return e.code;
  for (const auto& k : kHashKeys)
    if (StringEqualsNoCase(name, k.name)) return k.code;
  return 0;
}

const char* keybinds_file_key_name(int32_t code) {
  for (const auto& k : kHashKeys)
    if (code == k.code) return k.name;
  const char* name = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(code)) : nullptr;
  return name && name[0] ? name : "None";
}

// The player a section line names (0-7), -1 for another section, -2 for a line that is no
// section. Names are exact and lower case.
static int section_player(const std::string& line) {
  if (line.empty() || line[0] != '[') return -2;
  const std::string name = ConfigIniSectionName(line.c_str());
  for (int p = 0; p < kKeybindsFilePlayers; p++)
    if (name == "player" + std::to_string(p + 1)) return p;
  return -1;
}

static int player_section(void*, const char* header) {
  const int p = section_player(header);
  if (p < 0) return kConfigIniSkipSection;
  s_named |= uint8_t(1u << p);
  return p;
}

static bool player_key(void*, int player, char* key, char* value, const ConfigIniPlace& at) {
  for (int row = 0; row < kKeybindsFileRows; row++) {
    if (!StringEqualsNoCase(key, kKeybindsFileRow[row].name)) continue;
    int32_t& bound = s_players[player].scancode[row];
    const int32_t code = keybinds_file_scancode_named(value);
    if (code == 0 && value[0] && !StringEqualsNoCase(value, "None")) {
      // A misspelt key would leave the button without one.
      fprintf(stderr, "[Keybinds] %s:%d: %s = '%s' names no key; keeping %s\n", at.path, at.line,
              kKeybindsFileRow[row].name, value, keybinds_file_key_name(bound));
      continue;
    }
    bound = code;
  }
  return true;
}

// Reads the bindings through config.ini's reader; false when the file was not read whole (a line
// skipped for a control byte, reported with its line number), since it then holds keys the
// bindings lack.
static bool parse_file() {
  ConfigIniReading reading;
  reading.damage_tag = "[Keybinds] ";
  reading.follow_includes = false;  // the file is written whole from the bindings
  const bool read = ConfigIniRead(s_path, ConfigIniVisitor{nullptr, player_section, player_key}, &reading);
  return read && reading.incomplete.empty();
}

KeybindsFileLoad keybinds_file_load() {
  s_named = 0;
  for (int p = 0; p < kKeybindsFilePlayers; p++) reset_player(p);
  s_not_read_whole = false;
  uint8_t* data = nullptr;
  size_t length = 0;
  FileReadResult result = ReadFileIfPresent(s_path, &data, &length, kTextFileMaxBytes);
  if (result == kFileMissing) {
    keybinds_file_save();
    return kKeybindsFileCreated;
  }
  if (result != kFileRead) {
    s_not_read_whole = true;
    fprintf(stderr, "[Keybinds] Cannot read %s%s; using the default keys\n", s_path,
            result == kFileTooLarge ? " (too large for a keybinds file)" : "");
    return kKeybindsFileUnreadable;
  }
  free(data);
  s_not_read_whole = !parse_file();
  printf("[Keybinds] Loaded %s\n", s_path);
  return s_not_read_whole ? kKeybindsFileUnreadable : kKeybindsFileLoaded;
}

// The sections of the file this module does not know, verbatim, each line ended by LF; false
// when the file is there but cannot be read.
static bool foreign_sections(std::string* kept) {
  uint8_t* data = nullptr;
  size_t length = 0;
  FileReadResult result = ReadFileIfPresent(s_path, &data, &length, kTextFileMaxBytes);
  if (result == kFileMissing) return true;
  if (result != kFileRead) return false;
  bool keeping = false;
  TextLines lines;
  TextLinesBegin(&lines, reinterpret_cast<char*>(data), length);
  size_t line_length = 0;
  int control = 0;
  uint8_t control_byte = 0;
  while (char* line = TextLinesNext(&lines, &line_length, &control, &control_byte)) {
    std::string text(line, line_length);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    int section = section_player(trim(text));
    if (section != -2) keeping = section == -1;
    if (keeping) *kept += text + "\n";
  }
  free(data);
  return true;
}

// Whether player p has a key on one of the rows [first, end).
static bool any_bound(int p, int first, int end) {
  for (int row = first; row < end; row++)
    if (s_players[p].scancode[row] != 0) return true;
  return false;
}

static std::string render(const std::string& kept) {
  std::string out = kKeybindsFileHeader;
  char line[128];
  for (int p = 0; p < kKeybindsFilePlayers; p++) {
    // Players 3 to 8 have no use for the deeper rows, but a key the player gave one is kept.
    const bool deeper = any_bound(p, kKeybindsFilePadRows, kKeybindsFileRows);
    if (p >= 2 && !(s_named & (1u << p)) && !deeper && !any_bound(p, 0, kKeybindsFilePadRows)) continue;
    snprintf(line, sizeof(line), "[player%d]\n", p + 1);
    out += line;
    const int rows = p < 2 || deeper ? kKeybindsFileRows : kKeybindsFilePadRows;
    for (int row = 0; row < rows; row++) {
      snprintf(line, sizeof(line), "%-7s = %s\n", kKeybindsFileRow[row].name, keybinds_file_key_name(s_players[p].scancode[row]));
      out += line;
    }
    out += "\n";
  }
  return out + kept;
}

bool keybinds_file_save() {
  if (s_not_read_whole) {
    fprintf(stderr, "[Keybinds] %s was not read whole; not rewriting it\n", s_path);
    return false;
  }
  std::string kept;
  if (!foreign_sections(&kept)) {
    fprintf(stderr, "[Keybinds] Cannot read %s; not rewriting it\n", s_path);
    return false;
  }
  std::string text = render(kept);
  if (!FilePublishWhole(s_path, text.data(), text.size())) return false;
  printf("[Keybinds] Wrote %s\n", s_path);
  return true;
}

const KeybindsFilePlayer* keybinds_file_players() { return s_players; }

int32_t keybinds_file_get(int player, int row) { return valid(player, row) ? s_players[player].scancode[row] : 0; }

void keybinds_file_set(int player, int row, int32_t scancode) {
  if (valid(player, row)) s_players[player].scancode[row] = scancode;
}

void keybinds_file_reset_player(int player) {
  if (valid(player, 0)) reset_player(player);
}

uint16_t keybinds_file_pad_word(const uint8_t* state, int player) {
  if (!state || !valid(player, 0)) return 0;
  uint16_t word = 0;
  for (int row = 0; row < kKeybindsFilePadRows; row++) {
    int32_t code = s_players[player].scancode[row];
    if (code <= 0 || code >= SDL_NUM_SCANCODES || !state[code]) continue;
    const int bit = kKeybindsFileRow[row].pad_bit;
    word |= uint16_t(1u << bit);
  }
  return word;
}
