// host/tzk_config.cpp
//
// The file's syntax is host/config_ini.h's, the launcher's too; this module applies its key lines
// to the record. The reader keeps the text of every file it read for the life of the process,
// because Shader points into it instead of holding a copy. A file the syntax reader did not take
// whole (a line with a control byte, an include that is there but unreadable) is remembered, and
// such a file is never rewritten.
#include "host/tzk_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/config_ini.h"
#include "host/tzk_config_keys.h"
#include "host/tzk_keymap.h"
#include "host/util.h"

static Config builtin_defaults() {
  Config c;
  ConfigKeyDefaults(&c);
  return c;
}

// Holds the built-in defaults from the start, so that a reader before the first ParseConfigFile
// (a test, a tool) sees working values rather than zeros.
Config g_config = builtin_defaults();

static bool s_defaults_applied = false;
static bool s_player_src_seen[8];
static bool s_keymap_migrated = false;
static bool s_deadzone_migrated = false;
static bool s_state_menu_defaults = false;
static bool s_rewind_keys = false;
static int s_pad_seats = 2;
static std::vector<uint8_t*> s_kept_texts;


static void apply_builtin_defaults() { g_config = builtin_defaults(); }

// ---- Module switches ----

void ConfigSetPadSeats(int n) { s_pad_seats = n < 2 ? 2 : n > 8 ? 8 : n; }
int ConfigPadSeats() { return s_pad_seats; }
bool ConfigHasPlayerSource(int n) { return n >= 0 && n < 8 && s_player_src_seen[n]; }
void ConfigEnableRewindKeys() { s_rewind_keys = true; }
bool ConfigRewindKeysEnabled() { return s_rewind_keys; }
void ConfigUseStateMenuDefaults() {
  s_state_menu_defaults = true;
  KeyMapUseStateMenuDefaults();
}
void ConfigUseInGameLauncherDefaults() { KeyMapUseInGameLauncherDefaults(); }
bool ConfigStateMenuDefaultsOn() { return s_state_menu_defaults; }
bool ConfigKeyMapMigrated() { return s_keymap_migrated; }
bool ConfigDeadzoneMigrated() { return s_deadzone_migrated; }
void ConfigNoteKeyMapMigrated() { s_keymap_migrated = true; }
void ConfigNoteDeadzoneMigrated() { s_deadzone_migrated = true; }
void ConfigNotePlayerSource(int n) {
  if (n >= 0 && n < 8) s_player_src_seen[n] = true;
}

static void forget_reading_state();

void ConfigResetForTests() {
  forget_reading_state();
  s_defaults_applied = false;
  memset(s_player_src_seen, 0, sizeof(s_player_src_seen));
  s_keymap_migrated = s_deadzone_migrated = false;
  s_state_menu_defaults = s_rewind_keys = false;
  s_pad_seats = 2;
  KeyMapClear();
  GamepadMapClear();
  KeyMapRestoreDefaultTable();
  apply_builtin_defaults();
  for (uint8_t* text : s_kept_texts) free(text);
  s_kept_texts.clear();
}

bool HandleIniConfig(int section, const char* key, const char* value) {
  if (!key || !value) return false;
  if (const ConfigKey* row = ConfigKeyFind(section, key)) return row->read(*row, value, &g_config);
  // The keys no row names.
  switch (section) {
    case kSectionKeyMap: return KeyMapParseLine(key, value);
    case kSectionGamepadMap: return GamepadMapParseLine(key, value);
    case kSectionController:  // GuidP1, GuidP2 and the launcher's other keys: accepted, no effect here
    case kSectionControllerDevice:
    case kSectionCompat:
    case kSectionRewind: return true;
    default: return false;  // [Features] and anything unknown
  }
}

// ---- Reading ----

// Files whose settings were not all taken (a damaged line, an include that could not be read):
// writing the record back into them would put defaults over what the reader missed.
static std::vector<ConfigIniFile> s_incomplete;
static std::vector<std::string> s_incomplete_why;

// The line being applied, for the messages of the value checks and for the migrations; null
// outside a reading that reports (a quiet re-read).
static const ConfigIniPlace* s_line = nullptr;
static std::vector<ConfigMigration> s_migrations;
static std::vector<ConfigIniProblem> s_problems;

// Which written keys have their value from a file other than the main one (the first file read:
// an included file, config.local.ini), and the value as it then stood. Such a value stays where
// the player keeps it: writing it into the main file would put a copy in front of that line.
struct KeyOrigin {
  bool elsewhere = false;
  std::string value;
};
static std::vector<KeyOrigin> s_origins;
static bool s_have_main_file = false;
static ConfigIniFile s_main_file;
static std::string s_last_path;
static bool s_last_elsewhere = false;

static std::string written_value(const ConfigKey& key) {
  char text[600];
  key.format(key, g_config, text, sizeof(text));
  return text;
}

static void note_origin(int section, const char* key, const ConfigIniPlace& at) {
  const ConfigKey* row = ConfigKeyFind(section, key);
  if (!row || !row->format) return;
  s_origins.resize(size_t(kConfigKeyCount));
  KeyOrigin& origin = s_origins[size_t(row - kConfigKeys)];
  if (s_last_path != at.path) {  // a file's lines come together: one look at the file for them
    s_last_path = at.path;
    s_last_elsewhere = s_last_path != s_main_file.path && !ConfigIniSameFile(ConfigIniFileOf(at.path), s_main_file);
  }
  origin.elsewhere = s_last_elsewhere;
  origin.value = origin.elsewhere ? written_value(*row) : std::string();
}

bool ConfigKeyKeptElsewhere(const ConfigKey& key) {
  const size_t i = size_t(&key - kConfigKeys);
  return i < s_origins.size() && s_origins[i].elsewhere && key.format && s_origins[i].value == written_value(key);
}

static void forget_reading_state() {
  s_incomplete.clear();
  s_incomplete_why.clear();
  s_migrations.clear();
  s_origins.clear();
  s_have_main_file = false;
  s_last_path.clear();
  s_problems.clear();
  s_line = nullptr;
}

// The problems a reading printed itself; the values' checks add theirs as they print them.
static void take_problems(const ConfigIniReading& reading) {
  s_problems.insert(s_problems.end(), reading.problems.begin(), reading.problems.end());
}

static void note_incomplete(const ConfigIniReading& reading) {
  for (size_t i = 0; i < reading.incomplete.size(); i++) {
    bool known = false;
    for (const ConfigIniFile& f : s_incomplete) known |= ConfigIniSameFile(f, reading.incomplete[i]);
    if (known) continue;
    s_incomplete.push_back(reading.incomplete[i]);
    s_incomplete_why.push_back(reading.incomplete_why[i]);
  }
}

void ConfigNoteValue(const char* key, const char* read, const char* verdict) {
  if (!s_line) return;  // a quiet re-read
  fprintf(stderr, "%s:%d: %s = '%s' %s\n", s_line->path, s_line->line, key, read, verdict);
  s_problems.push_back(ConfigIniProblem{s_line->path, s_line->line, std::string(key) + " = '" + read + "' " + verdict});
}

int ConfigProblemCount() { return int(s_problems.size()); }
const ConfigIniProblem* ConfigProblemAt(int i) {
  return i >= 0 && i < int(s_problems.size()) ? &s_problems[size_t(i)] : nullptr;
}

void ConfigNoteMigration(const char* at, size_t length, const char* replacement) {
  if (!s_line || at < s_line->text || at + length > s_line->text + s_line->length) return;
  ConfigMigration m;
  m.path = s_line->path;
  m.offset = size_t(at - s_line->text);
  m.old_text.assign(at, length);
  m.new_text = replacement;
  s_migrations.push_back(m);
}

int ConfigMigrationCount() { return int(s_migrations.size()); }
const ConfigMigration* ConfigMigrationAt(int i) {
  return i >= 0 && i < int(s_migrations.size()) ? &s_migrations[size_t(i)] : nullptr;
}

const char* ConfigFileReadIncompletely(const char* path) {
  if (!path) path = "config.ini";
  ConfigIniFile f = ConfigIniFileOf(path);
  for (size_t i = 0; i < s_incomplete.size(); i++)
    if (ConfigIniSameFile(f, s_incomplete[i])) return s_incomplete_why[i].c_str();
  return nullptr;
}

// The reading of start-up: every section of the table, every line reported, the file texts kept
// (Shader points into them).
static int section_of_header(void*, const char* header) { return ConfigSectionOfHeader(header); }

static bool apply_entry(void*, int section, char* key, char* value, const ConfigIniPlace& at) {
  s_line = &at;
  const bool handled = HandleIniConfig(section, key, value);
  s_line = nullptr;
  if (handled) note_origin(section, key, at);
  return handled;
}

bool ParseOneConfigFile(const char* path, int depth) {
  ConfigIniReading reading;
  reading.report = true;
  reading.keep_texts = &s_kept_texts;
  const bool read = ConfigIniRead(path, ConfigIniVisitor{nullptr, section_of_header, apply_entry}, &reading, depth);
  note_incomplete(reading);
  take_problems(reading);
  return read;
}

bool ParseConfigText(const char* name, const char* text) {
  if (!s_defaults_applied) {
    apply_builtin_defaults();
    s_defaults_applied = true;
  }
  ConfigIniReading reading;
  reading.report = true;
  reading.keep_texts = &s_kept_texts;
  const bool read = text && ConfigIniReadText(name, text, strlen(text),
                                              ConfigIniVisitor{nullptr, section_of_header, apply_entry}, &reading);
  note_incomplete(reading);
  take_problems(reading);
  KeyMapAddDefaults();
  AddDefaultGamepadControls();
  return read;
}

void ParseConfigFile(const char* path) {
  if (!s_defaults_applied) {
    apply_builtin_defaults();
    s_defaults_applied = true;
  }
  const char* file = path ? path : "config.ini";
  if (!s_have_main_file) {
    s_main_file = ConfigIniFileOf(file);
    s_have_main_file = true;
  }
  if (!ParseOneConfigFile(file, 0)) {
    fprintf(stderr, "Warning: Unable to read config file %s\n", file);
    s_problems.push_back(ConfigIniProblem{file, 0, std::string("Warning: Unable to read config file ") + file});
  }
  KeyMapAddDefaults();
  AddDefaultGamepadControls();
}

// A quiet re-reading of one section: its header, and whether the keys the launcher hand-off has
// already set are left alone.
struct SectionReload {
  const char* header;
  int section;
  bool skip_pad_keys;
};

static int reloaded_section(void* user, const char* header) {
  const SectionReload& r = *static_cast<const SectionReload*>(user);
  return StringEqualsNoCase(header, r.header) ? r.section : kConfigIniSkipSection;
}

static bool reload_entry(void* user, int section, char* key, char* value, const ConfigIniPlace&) {
  const SectionReload& r = *static_cast<const SectionReload*>(user);
  if (r.skip_pad_keys && (StringEqualsNoCase(key, "EnableGamepad1") || StringEqualsNoCase(key, "EnableGamepad2") ||
                          StringEqualsNoCase(key, "GamepadDeadzone")))
    return true;
  (void)HandleIniConfig(section, key, value);
  return true;
}

void ReloadSection(const char* path, const char* header, int section, bool skip_pad_keys) {
  SectionReload reload = {header, section, skip_pad_keys};
  const ConfigIniVisitor visitor = {&reload, reloaded_section, reload_entry};
  for (const char* file : {path ? path : "config.ini", "config.local.ini"}) {
    ConfigIniReading reading;  // quiet; the first reading reported the lines
    (void)ConfigIniRead(file, visitor, &reading);
  }
}
