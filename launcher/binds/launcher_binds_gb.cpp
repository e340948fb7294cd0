// launcher/binds/launcher_binds_gb.cpp
//
// The Game Boy host's runtime preferences file holds the single player's keys as
// "keyboard.<action>.<slot>" lines among the host's own settings. A key bound twice (by a hand
// edit, or by an older launcher) would fire two actions, so loading keeps each key on one slot:
// a slot the player changed from its default wins over one that holds its default, slot 0 over
// slot 1, then the earlier action.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds_consoles.h"
#include "launcher/binds/launcher_binds_text.h"

// Keeps two key slots for each of eight actions in one shared table, s_slots, which starts from
// the defaults and is then overlaid with the lines of the preferences file. Getters and setters go
// through ensure first, so the file is read on first use. A change updates the table and then
// writes all of it back among the file's other lines. The names here serve both reading and
// writing, and their order is the action index.
static const char* const kGbActionName[kGbActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Primary and alternate scancode of each action; 0 means no key, as for the alternate of start. No
// key occurs twice, so a reset needs no duplicate pass.
static const int kGbDefaults[kGbActions][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

static int s_slots[kGbActions][2];
static bool s_initialised = false;

static std::string line_name(int action, int slot) {
  char name[32];
  snprintf(name, sizeof(name), "keyboard.%s.%d", kGbActionName[action], slot);
  return name;
}

// The defaults must be in place first: an action without a line, or with a value of neither form,
// keeps what it had. When a name occurs twice, the later line wins.
static void gb_load_prefs(const char* path) {
  std::string text;
  if (binds_read_file(path, &text) != kBindsFileRead) return;
  for (const std::string& raw : binds_split_lines(text, 255)) {
    size_t a = 0;
    while (a < raw.size() && (raw[a] == ' ' || raw[a] == '\t')) a++;
    std::string line = raw.substr(a);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = binds_trim_right(line.substr(0, equals));
    std::string value = binds_trim(line.substr(equals + 1));
    for (int act = 0; act < kGbActions; act++)
      for (int s = 0; s < 2; s++) {
        if (name != line_name(act, s)) continue;
        if (value.compare(0, 4, "key:") == 0 && value.size() > 4) s_slots[act][s] = atoi(value.c_str() + 4);
        else if (value == "none") s_slots[act][s] = 0;
      }
  }
}

// Ranks a slot holding its key: custom beats default, slot 0 beats slot 1, earlier action wins.
static bool better(int a1, int s1, int a2, int s2) {
  bool custom1 = s_slots[a1][s1] != kGbDefaults[a1][s1], custom2 = s_slots[a2][s2] != kGbDefaults[a2][s2];
  if (custom1 != custom2) return custom1;
  if (s1 != s2) return s1 < s2;
  return a1 < a2;
}

// Clears each key from all but its best-ranked slot. If the file gives a.0 key 82 while up.0 still
// holds its default 82, a.0 wins as the changed one and up.0 ends unbound.
static void remove_duplicates() {
  for (int act = 0; act < kGbActions; act++)
    for (int s = 0; s < 2; s++) {
      int key = s_slots[act][s];
      if (!key) continue;
      int keep_a = act, keep_s = s;
      for (int a = 0; a < kGbActions; a++)
        for (int t = 0; t < 2; t++)
          if (s_slots[a][t] == key && better(a, t, keep_a, keep_s)) keep_a = a, keep_s = t;
      for (int a = 0; a < kGbActions; a++)
        for (int t = 0; t < 2; t++)
          if (s_slots[a][t] == key && (a != keep_a || t != keep_s)) s_slots[a][t] = 0;
    }
}

static void gb_write_prefs(const char* path) {
  if (!path) return;
  std::string text;
  if (binds_read_file(path, &text) == kBindsFileUnreadable) return;
  std::vector<std::string> lines = binds_split_lines(text);
  for (int act = 0; act < kGbActions; act++)
    for (int s = 0; s < 2; s++) {
      std::string name = line_name(act, s);
      char entry[64];
      if (s_slots[act][s]) snprintf(entry, sizeof(entry), "%s=key:%d", name.c_str(), s_slots[act][s]);
      else snprintf(entry, sizeof(entry), "%s=none", name.c_str());
      bool replaced = false;
      for (std::string& line : lines) {
        size_t a = 0;
        while (a < line.size() && (line[a] == ' ' || line[a] == '\t')) a++;
        if (line.compare(a, name.size(), name) != 0) continue;
        size_t e = a + name.size();
        while (e < line.size() && (line[e] == ' ' || line[e] == '\t')) e++;
        // Without this test a longer name that merely starts with this one, such as keyboard.a.01,
        // would be overwritten.
        if (e >= line.size() || line[e] != '=') continue;
        line = entry;
        replaced = true;
        break;
      }
      if (!replaced) lines.push_back(entry);
    }
  binds_publish_lines(path, lines);
}

// Duplicates are dropped in memory alone; the file gets the result with the next change.
void vlx_gb_binds_init(const char* path) {
  memcpy(s_slots, kGbDefaults, sizeof(s_slots));
  if (path) gb_load_prefs(path);
  remove_duplicates();
  s_initialised = true;
}

static void ensure(const char* path) {
  if (!s_initialised) vlx_gb_binds_init(path);
}

int vlx_gb_binds_get_slot(const char* path, int action, int slot) {
  ensure(path);
  return action >= 0 && action < kGbActions && slot >= 0 && slot < 2 ? s_slots[action][slot] : 0;
}

int vlx_gb_binds_get(const char* path, int action) { return vlx_gb_binds_get_slot(path, action, 0); }

// Takes the key from any other slot first, so the table stays free of duplicates: giving b.0 the
// code 29 unbinds a.0 if that still has its default. Code 0 skips this, since several slots may be
// unbound. Codes from 512 up, and so the mouse codes, are refused.
void vlx_gb_binds_set_slot(const char* path, int action, int slot, int scancode) {
  ensure(path);
  if (action < 0 || action >= kGbActions || slot < 0 || slot > 1 || scancode < 0 || scancode >= 512) return;
  if (scancode)
    for (int a = 0; a < kGbActions; a++)
      for (int s = 0; s < 2; s++)
        if ((a != action || s != slot) && s_slots[a][s] == scancode) s_slots[a][s] = 0;
  s_slots[action][slot] = scancode;
  gb_write_prefs(path);
}

void vlx_gb_binds_set(const char* path, int action, int scancode) { vlx_gb_binds_set_slot(path, action, 0, scancode); }

void vlx_gb_binds_reset(const char* path) {
  ensure(path);
  memcpy(s_slots, kGbDefaults, sizeof(s_slots));
  gb_write_prefs(path);
}
