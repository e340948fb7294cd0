// launcher/binds/launcher_binds_genesis.cpp
//
// The Genesis host keeps its players' keyboard and pad bindings in its own settings file, in
// sections [input.p1] to [input.p4]. A change rewrites only that player's 24 lines, each in place
// where the line already exists, so the host's other settings and comments survive.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds_consoles.h"
#include "launcher/binds/launcher_binds_text.h"

// Holds a key and a pad binding for twelve buttons of four players in two shared tables, filled
// with defaults and then overlaid from the settings file on first use. Getters read the tables;
// setters and the reset change one player's entries and pass that player to gen_write_player,
// which merges them into the text of the file as it is on disk at that moment. The button names
// here form the keys of the file in both directions, and their order is the button index.
static const char* const kGenKeyName[kGenButtons] = {"Up", "Down", "Left", "Right", "A", "B",
                                                     "C",  "Start", "X",   "Y",     "Z", "Mode"};
static const int kGenDefaultKeyP1[kGenButtons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
static const int kGenDefaultKeyP2[kGenButtons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
// SDL game-controller button numbers, the same for all four players, unlike the keys, which only
// the first two players have by default.
static const int kGenDefaultPad[kGenButtons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// One pad binding; the kind decides whether index is a button or an axis number.
struct GenPad {
  int kind;       // 0 none, 1 button, 2 axis
  int index;
  int direction;  // -1/+1 for an axis
};

static int s_keys[4][kGenButtons];
static GenPad s_pads[4][kGenButtons];
static bool s_initialised = false;

static const char* gen_path(const char* path) { return path && path[0] ? path : "settings.ini"; }

static void player_defaults(int p) {
  for (int b = 0; b < kGenButtons; b++) {
    s_keys[p][b] = p == 0 ? kGenDefaultKeyP1[b] : (p == 1 ? kGenDefaultKeyP2[b] : 0);
    s_pads[p][b] = {1, kGenDefaultPad[b], 0};
  }
}

static std::string strip(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) b--;
  return s.substr(a, b - a);
}

// Overlays the tables, so a button without a line keeps its default.
static void gen_load_ini(const char* path) {
  std::string text;
  if (binds_read_file(path, &text) != kBindsFileRead) return;
  int player = -1;
  for (const std::string& raw : binds_split_lines(text, 511)) {
    std::string line = strip(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    std::string name;
    if (binds_section_name(line, &name)) {
      // Any header ends the current player's section, so keys under the host's other sections are
      // skipped. "input.p3" selects player index 2.
      player = -1;
      if (name.size() == 8 && name.compare(0, 7, "input.p") == 0 && name[7] >= '1' && name[7] <= '4') player = name[7] - '1';
      continue;
    }
    size_t equals = line.find('=');
    if (player < 0 || equals == std::string::npos) continue;
    std::string key = strip(line.substr(0, equals)), value = strip(line.substr(equals + 1));
    for (int b = 0; b < kGenButtons; b++) {
      if (key == std::string("key.") + kGenKeyName[b]) {
        s_keys[player][b] = atoi(value.c_str());
      } else if (key == std::string("pad.") + kGenKeyName[b]) {
        // A value of neither form, "none" included, leaves the button unbound instead of at its
        // default.
        GenPad pad = {0, 0, 0};
        if (value.compare(0, 7, "button:") == 0) {
          pad = {1, atoi(value.c_str() + 7), 0};
        } else if (value.compare(0, 5, "axis:") == 0) {
          // The sign follows the last colon: "axis:2:-" gives axis 2, direction -1. In "axis:2"
          // the last colon is the one before the number, so the direction falls back to +1.
          size_t last = value.rfind(':');
          pad = {2, atoi(value.c_str() + 5), last + 1 < value.size() && value[last + 1] == '-' ? -1 : 1};
        }
        s_pads[player][b] = pad;
      }
    }
  }
}

void vlx_genesis_binds_init(const char* path) {
  for (int p = 0; p < 4; p++) player_defaults(p);
  gen_load_ini(gen_path(path));
  s_initialised = true;
}

// The path matters for loading only on the first call; later calls keep the tables in memory.
static void ensure(const char* path) {
  if (!s_initialised) vlx_genesis_binds_init(path);
}

// For a line of blanks this is the line's length, still a valid start for the compare calls that
// use it.
static size_t after_blanks(const std::string& s) {
  size_t a = 0;
  while (a < s.size() && (s[a] == ' ' || s[a] == '\t')) a++;
  return a;
}

// The line's key (after blanks) is key, followed by optional blanks and '='.
static bool is_key_line(const std::string& line, const std::string& key) {
  size_t a = after_blanks(line);
  if (line.compare(a, key.size(), key) != 0) return false;
  // The '=' must follow, so "key.Alt = 4" is not taken for "key.A".
  size_t e = a + key.size();
  while (e < line.size() && (line[e] == ' ' || line[e] == '\t')) e++;
  return e < line.size() && line[e] == '=';
}

// Builds the player's 24 lines from the tables, keys before pads, then replaces or inserts them
// one by one. The file is read anew on each write, so what the host changed in its other settings
// since the load is kept.
static void gen_write_player(const char* path, int p) {
  path = gen_path(path);
  std::string text;
  if (binds_read_file(path, &text) == kBindsFileUnreadable) return;
  std::vector<std::string> lines = binds_split_lines(text);
  std::vector<std::pair<std::string, std::string>> own;  // key, whole line
  char buffer[96];
  for (int b = 0; b < kGenButtons; b++) {
    snprintf(buffer, sizeof(buffer), "key.%s = %d", kGenKeyName[b], s_keys[p][b]);
    own.emplace_back(std::string("key.") + kGenKeyName[b], buffer);
  }
  for (int b = 0; b < kGenButtons; b++) {
    const GenPad& pad = s_pads[p][b];
    char binding[32];
    if (pad.kind == 1) snprintf(binding, sizeof(binding), "button:%d", pad.index);
    else if (pad.kind == 2) snprintf(binding, sizeof(binding), "axis:%d:%c", pad.index, pad.direction < 0 ? '-' : '+');
    else snprintf(binding, sizeof(binding), "none");
    snprintf(buffer, sizeof(buffer), "pad.%s = %s", kGenKeyName[b], binding);
    own.emplace_back(std::string("pad.") + kGenKeyName[b], buffer);
  }
  char header[24];
  snprintf(header, sizeof(header), "[input.p%d]", p + 1);
  // A value of lines.size() stands for a section not found; it is then appended whole, after a
  // blank line if the text does not already end in one.
  size_t open = lines.size();
  for (size_t i = 0; i < lines.size() && open == lines.size(); i++)
    if (lines[i].compare(after_blanks(lines[i]), strlen(header), header) == 0) open = i;
  if (open == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.push_back("");
    lines.push_back(header);
    for (const auto& entry : own) lines.push_back(entry.second);
  } else {
    for (const auto& entry : own) {
      // The end is searched again for every entry, because an insertion below makes the section
      // one line longer.
      size_t end = open + 1;
      while (end < lines.size() && lines[end].compare(after_blanks(lines[end]), 1, "[") != 0) end++;
      size_t found = end;
      for (size_t i = open + 1; i < end && found == end; i++)
        if (is_key_line(lines[i], entry.first)) found = i;
      if (found != end) {
        // The whole line is replaced, including any remark after the value.
        lines[found] = entry.second;
        continue;
      }
      // New lines go after the section's last non-blank line, which keeps the blank lines before
      // the next header in place. With the header at 10, keys at 11 to 13, a blank at 14 and the
      // next header at 15, the insertion point is 14.
      size_t insert = open + 1;
      for (size_t i = open + 1; i < end; i++)
        if (!strip(lines[i]).empty()) insert = i + 1;
      lines.insert(lines.begin() + long(insert), entry.second);
    }
  }
  binds_publish_lines(path, lines);
}

static bool in_range(int player, int button) { return player >= 0 && player < 4 && button >= 0 && button < kGenButtons; }

int vlx_genesis_binds_get_key(const char* path, int player, int button) {
  ensure(path);
  return in_range(player, button) ? s_keys[player][button] : 0;
}

// Each out pointer may be null; an out-of-range player or button gives kind 0.
int vlx_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* index, int* direction) {
  ensure(path);
  GenPad pad = in_range(player, button) ? s_pads[player][button] : GenPad{0, 0, 0};
  if (kind) *kind = pad.kind;
  if (index) *index = pad.index;
  if (direction) *direction = pad.direction;
  return pad.direction;
}

// The code is stored as given and the other buttons keep theirs, so one key may serve two buttons.
void vlx_genesis_binds_set_key(const char* path, int player, int button, int scancode) {
  ensure(path);
  if (!in_range(player, button)) return;
  s_keys[player][button] = scancode;
  gen_write_player(path, player);
}

void vlx_genesis_binds_set_pad(const char* path, int player, int button, int kind, int index, int direction) {
  ensure(path);
  if (!in_range(player, button)) return;
  // Brings the direction to the form the file can hold: 0 for a button, and for an axis -1 or +1,
  // with 0 counting as +1.
  s_pads[player][button] = {kind, index, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
  gen_write_player(path, player);
}

// Restores both keys and pad binds, so players 3 and 4 end without keys but with the default pad
// buttons.
void vlx_genesis_binds_reset(const char* path, int player) {
  ensure(path);
  if (player < 0 || player >= 4) return;
  player_defaults(player);
  gen_write_player(path, player);
}
