// host/tzk_config.cpp
//
// The reader keeps the text of every file it read for the life of the process, because Shader
// points into it instead of holding a copy. Line numbers count every line of the file, empty and
// comment lines included, so that a message points at the line an editor shows.
//
// A file is taken by its whole length, not as a C string: a NUL byte must not hide the lines
// after it, since the writer would then put defaults in their place. A line with a control byte
// is skipped and marks the file (and the files that include it) as not read whole, and such a
// file is never rewritten. Includes are followed once per chain (a file that includes itself,
// directly or not, is read once) and within a budget of files and bytes for the whole reading,
// because the depth limit alone still let a few self-includes read a file millions of times.
#include "host/tzk_config.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

static constexpr int kMaxIncludeDepth = 11;
static constexpr int kSectionIgnored = -1;  // as ConfigSectionOfHeader says of an unknown one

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

static constexpr int kNoSectionYet = -2;

// A file of the chain being read: its name as the include line made it and its identity on
// disk, so that "config.ini" and "./config.ini" are the same file.
struct ChainFile {
  std::string path;
  bool have_id;
  dev_t device;
  ino_t inode;
};

static bool same_file(const ChainFile& a, const ChainFile& b) {
  if (a.have_id && b.have_id) return a.device == b.device && a.inode == b.inode;
  return a.path == b.path;
}

static ChainFile chain_file(const char* path) {
  ChainFile f{path, false, 0, 0};
  struct stat info;
  if (stat(path, &info) == 0) {
    f.have_id = true;
    f.device = info.st_dev;
    f.inode = info.st_ino;
  }
  return f;
}

// One ParseConfigFile: the chain of files being read (each is read at most once per chain), and
// what all of them have cost so far.
static std::vector<ChainFile> s_chain;
static size_t s_read_bytes = 0;
static int s_read_files = 0;
static bool s_budget_spent = false;  // then further includes are skipped without a word
// Files whose settings were not all taken (a damaged line, an include that could not be read):
// writing the record back into them would put defaults over what the reader missed.
static std::vector<ChainFile> s_incomplete;
static std::vector<std::string> s_incomplete_why;

// The line being applied, for the messages of the value checks and for the migrations.
struct LineContext {
  const char* path;
  int line;
  const char* text;  // the file's bytes, as read
  size_t length;
};
static LineContext s_line = {nullptr, 0, nullptr, 0};
static std::vector<ConfigMigration> s_migrations;

static void forget_reading_state() {
  s_chain.clear();
  s_read_bytes = 0;
  s_read_files = 0;
  s_budget_spent = false;
  s_incomplete.clear();
  s_incomplete_why.clear();
  s_migrations.clear();
  s_line = {nullptr, 0, nullptr, 0};
}

static void mark_chain_incomplete(const char* why) {
  for (const ChainFile& f : s_chain) {
    bool known = false;
    for (const ChainFile& g : s_incomplete) known |= same_file(f, g);
    if (known) continue;
    s_incomplete.push_back(f);
    s_incomplete_why.push_back(why);
  }
}

void ConfigNoteValue(const char* key, const char* read, const char* verdict) {
  if (!s_line.path) return;  // a quiet re-read
  fprintf(stderr, "%s:%d: %s = '%s' %s\n", s_line.path, s_line.line, key, read, verdict);
}

void ConfigNoteMigration(const char* at, size_t length, const char* replacement) {
  if (!s_line.text || at < s_line.text || at + length > s_line.text + s_line.length) return;
  ConfigMigration m;
  m.path = s_line.path;
  m.offset = size_t(at - s_line.text);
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
  ChainFile f = chain_file(path);
  for (size_t i = 0; i < s_incomplete.size(); i++)
    if (same_file(f, s_incomplete[i])) return s_incomplete_why[i].c_str();
  return nullptr;
}

// Reads the file for the chain; null (with the reason printed where the caller's own warning
// would not say it) when it is not read.
static uint8_t* read_config_text(const char* path, size_t* length) {
  uint8_t* data = nullptr;
  struct stat info;
  if (stat(path, &info) == 0 && S_ISREG(info.st_mode) &&
      (s_read_files >= kConfigReadMaxFiles || s_read_bytes + size_t(info.st_size) > kConfigReadMaxBytes)) {
    fprintf(stderr,
            "Warning: %s not read: the configuration files would exceed %d files or %zu bytes in all; "
            "no further includes are read\n",
            path, kConfigReadMaxFiles, kConfigReadMaxBytes);
    s_budget_spent = true;
    mark_chain_incomplete("the configuration files exceed the size they may have in all");
    return nullptr;
  }
  FileReadResult result = ReadFileIfPresent(path, &data, length, kTextFileMaxBytes);
  if (result == kFileTooLarge) {
    fprintf(stderr, "Warning: %s is larger than %zu bytes; not read\n", path, kTextFileMaxBytes);
  } else if (result == kFileUnreadable) {
    fprintf(stderr, "Warning: %s cannot be read whole (not a regular file, or a read failed)\n", path);
  }
  if (result != kFileRead) {
    // A file that is there but was not read holds settings the record lacks.
    if (result != kFileMissing) mark_chain_incomplete("an included file could not be read");
    return nullptr;
  }
  s_read_bytes += *length;
  s_read_files++;
  return data;
}

static bool parse_one_file(const char* path, int depth);

static void follow_include(const char* path, int line_number, char* rest, int depth) {
  char* token = NextPossiblyQuotedString(&rest);
  char* included = ReplaceFilenameWithNewPath(path, token ? token : "");
  ChainFile target = chain_file(included);
  bool in_chain = false;
  for (const ChainFile& f : s_chain) in_chain |= same_file(f, target);
  if (s_budget_spent) {
    mark_chain_incomplete("the configuration files exceed the size they may have in all");  // said once
  } else if (in_chain) {
    fprintf(stderr, "%s:%d: Warning: %s is already being read; include skipped\n", path, line_number, included);
  } else if ((depth >= kMaxIncludeDepth || !parse_one_file(included, depth + 1)) && !s_budget_spent) {
    fprintf(stderr, "Warning: Unable to read %s\n", included);
  }
  free(included);
}

static bool parse_one_file(const char* path, int depth) {
  if (!path) return false;
  s_chain.push_back(chain_file(path));
  size_t length = 0;
  uint8_t* data = read_config_text(path, &length);
  if (!data) {
    s_chain.pop_back();
    return false;
  }
  s_kept_texts.push_back(data);
  const LineContext outer = s_line;
  TextLines lines;
  TextLinesBegin(&lines, reinterpret_cast<char*>(data), length);
  int section = kNoSectionYet;
  int skipped = 0;
  while (char* raw = TextLinesNextWhole(&lines, "", path, &skipped)) {
    const int line_number = lines.number;
    char* cursor = raw;
    char* line = NextLineStripComments(&cursor);
    if (!line || !line[0]) continue;
    if (line[0] == '[') {
      section = ConfigSectionOfHeader(line);
      if (section == kSectionIgnored) fprintf(stderr, "%s:%d: Invalid .ini section %s\n", path, line_number, line);
      continue;
    }
    if (strncmp(line, "!include ", 9) == 0) {
      follow_include(path, line_number, line + 9, depth);
      continue;
    }
    if (section == kNoSectionYet) {
      fprintf(stderr, "%s:%d: Expecting [section]\n", path, line_number);
      continue;
    }
    char* value = SplitKeyValue(line);
    if (!value) {
      fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, line_number);
      continue;
    }
    if (section == kSectionIgnored) continue;
    // The parser cuts lines only after their values and between lines, so a span of a value
    // still holds the file's bytes at the file's offset: a migration can name where it was read.
    s_line = {path, line_number, reinterpret_cast<const char*>(data), length};
    bool handled = HandleIniConfig(section, line, value);
    s_line = outer;
    if (!handled) fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, line_number, line);
  }
  if (skipped) mark_chain_incomplete("it holds a line with a control byte");
  s_chain.pop_back();
  return true;
}

bool ParseOneConfigFile(const char* path, int depth) {
  const bool outermost = s_chain.empty();
  if (outermost) {
    s_read_bytes = 0;
    s_read_files = 0;
    s_budget_spent = false;
  }
  return parse_one_file(path, depth);
}

void ParseConfigFile(const char* path) {
  if (!s_defaults_applied) {
    apply_builtin_defaults();
    s_defaults_applied = true;
  }
  const char* file = path ? path : "config.ini";
  if (!ParseOneConfigFile(file, 0)) fprintf(stderr, "Warning: Unable to read config file %s\n", file);
  KeyMapAddDefaults();
  AddDefaultGamepadControls();
}

void ReloadSection(const char* path, const char* header, int section, bool skip_pad_keys) {
  const char* files[2] = {path ? path : "config.ini", "config.local.ini"};
  for (const char* file : files) {
    uint8_t* data = nullptr;
    size_t length = 0;
    if (ReadFileIfPresent(file, &data, &length, kTextFileMaxBytes) != kFileRead) continue;
    TextLines lines;
    TextLinesBegin(&lines, reinterpret_cast<char*>(data), length);
    bool inside = false;
    while (char* raw = TextLinesNextWhole(&lines, nullptr, nullptr, nullptr)) {  // the first reading reported them
      char* cursor = raw;
      char* line = NextLineStripComments(&cursor);
      if (line[0] == '[') {
        inside = StringEqualsNoCase(line, header);
        continue;
      }
      if (!inside) continue;
      char* value = SplitKeyValue(line);
      if (!value) continue;
      if (skip_pad_keys && (StringEqualsNoCase(line, "EnableGamepad1") ||
                            StringEqualsNoCase(line, "EnableGamepad2") ||
                            StringEqualsNoCase(line, "GamepadDeadzone")))
        continue;
      (void)HandleIniConfig(section, line, value);
    }
    free(data);
  }
}
