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

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/tzk_keymap.h"
#include "host/util.h"

static Config builtin_defaults();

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
static constexpr int kSectionIgnored = -1;

static Config builtin_defaults() {
  Config c;
  memset(&c, 0, sizeof(c));
  c.EnableAudio = 1;
  c.AudioFreq = 32040;
  c.AudioChannels = 2;
  c.AudioSamples = 512;
  c.CoverageCapture = -1;
  c.VSync = 1;
  c.RewindEnabled = 1;
  c.RewindDepth = 60;
  c.RewindInterval = 6;
  c.Volume = 100;
  c.Shader = nullptr;
  c.EnableGamepad[0] = 1;
  c.EnableGamepad[1] = 1;
  c.SourceP[0] = 1;
  c.GamepadDeadzone = 3277;
  return c;
}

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

// ---- Values ----

static bool set_bool(uint8_t* field, const char* value) {
  bool b;
  if (!ParseBool(value, &b)) return false;
  *field = b ? 1 : 0;
  return true;
}

// A whole decimal number with an optional sign and nothing else. A number beyond 64 bits counts
// as one (clamped there), so that it is reported as out of range rather than as no number.
static bool whole_number(const char* value, long long* out) {
  const char* p = value;
  if (*p == '+' || *p == '-') p++;
  if (*p < '0' || *p > '9') return false;
  char* end = nullptr;
  long long n = strtoll(value, &end, 10);
  if (*end) return false;
  *out = n;  // strtoll saturates on overflow
  return true;
}

// What happens to a whole number outside the key's range.
enum OutOfRange {
  kClampToRange,  // the nearer end of the range
  kUseFallback,   // the value start-up works with instead
  kKeepCurrent,   // rejected: the field keeps what it has
};

struct IntRange {
  long long low, high;
  OutOfRange rule;
  long long fallback;
};

// An integer key: *out gets the value to store, or false when the field keeps its value. Every
// value changed or rejected gets its line (ConfigNoteValue).
static bool int_setting(const char* key, const char* value, const IntRange& range, long long current,
                        long long* out) {
  char verdict[128];
  long long n = 0;
  if (!whole_number(value, &n)) {
    snprintf(verdict, sizeof(verdict), "is not a whole number; keeping %lld", current);
    ConfigNoteValue(key, value, verdict);
    return false;
  }
  if (n < range.low || n > range.high) {
    if (range.rule == kKeepCurrent) {
      snprintf(verdict, sizeof(verdict), "is outside %lld..%lld; keeping %lld", range.low, range.high, current);
      ConfigNoteValue(key, value, verdict);
      return false;
    }
    long long used = range.rule == kUseFallback ? range.fallback : n < range.low ? range.low : range.high;
    snprintf(verdict, sizeof(verdict), "is outside %lld..%lld; using %lld", range.low, range.high, used);
    ConfigNoteValue(key, value, verdict);
    n = used;
  }
  *out = n;
  return true;
}

template <typename Field>
static void set_int(Field* field, const char* key, const char* value, const IntRange& range) {
  long long n = 0;
  if (int_setting(key, value, range, static_cast<long long>(*field), &n)) *field = static_cast<Field>(n);
}

// The ranges the program works within; start-up falls back to the same values for the audio
// device (44100 Hz, 2 channels, 2048 samples).
static constexpr IntRange kAnyNumber = {LLONG_MIN, LLONG_MAX, kClampToRange, 0};
static constexpr IntRange kWindowScaleRange = {0, 10, kClampToRange, 0};  // 0: not set
static constexpr IntRange kFullscreenRange = {0, 2, kKeepCurrent, 0};
static constexpr IntRange kVolumeRange = {0, 100, kClampToRange, 0};
static constexpr IntRange kAudioFreqRange = {11025, 48000, kUseFallback, 44100};
static constexpr IntRange kAudioChannelsRange = {1, 2, kUseFallback, 2};
static constexpr IntRange kRunAheadRange = {0, 4, kClampToRange, 0};
static constexpr IntRange kRewindDepthRange = {1, 600, kClampToRange, 0};
static constexpr IntRange kRewindIntervalRange = {1, 60, kClampToRange, 0};
static constexpr IntRange kDeadzoneRange = {0, 32767, kClampToRange, 0};
static constexpr IntRange kWindowSideRange = {0, INT32_MAX, kKeepCurrent, 0};

// A device buffer length: a power of two the 16-bit field holds.
static void set_audio_samples(const char* value) {
  long long n = 0;
  if (!int_setting("AudioSamples", value, kAnyNumber, g_config.AudioSamples, &n)) return;
  if (n < 1 || n > 32768 || (n & (n - 1)) != 0) {
    ConfigNoteValue("AudioSamples", value, "is not a power of two from 1 to 32768; using 2048");
    n = 2048;
  }
  g_config.AudioSamples = uint16_t(n);
}

static void set_text(char* field, size_t size, const char* value) {
  snprintf(field, size, "%s", value);
}

static bool set_vsync(const char* value) {
  if (StringEqualsNoCase(value, "adaptive") || strcmp(value, "2") == 0) {
    g_config.VSync = 2;
    return true;
  }
  return set_bool(&g_config.VSync, value);
}

static bool set_window_size(const char* value) {
  if (StringEqualsNoCase(value, "Auto")) {
    g_config.WindowWidth = g_config.WindowHeight = 0;
    return true;
  }
  const char* x = strchr(value, 'x');
  if (!x) {
    g_config.WindowWidth = atoi(value);  // a width alone is taken, and reported as unparsed
    return false;
  }
  std::string width(value, size_t(x - value));
  long long w = 0, h = 0;
  if (!whole_number(width.c_str(), &w) || !whole_number(x + 1, &h) || w < 0 || h < 0 || w > kWindowSideRange.high ||
      h > kWindowSideRange.high) {
    char verdict[96];
    snprintf(verdict, sizeof(verdict), "is not Auto or <width>x<height>; keeping %dx%d", g_config.WindowWidth,
             g_config.WindowHeight);
    ConfigNoteValue("WindowSize", value, verdict);
    return true;
  }
  g_config.WindowWidth = int32_t(w);
  g_config.WindowHeight = int32_t(h);
  return true;
}

static bool set_display_aspect(const char* value) {
  static const struct {
    const char* text;
    uint8_t aspect;
  } kAspects[] = {{"4:3", 0}, {"CRT", 0},          {"0", 0}, {"8:7", 1}, {"SquarePixels", 1},
                  {"1", 1},   {"1:1", 2},          {"SquareFrame", 2},   {"2", 2}};
  for (const auto& a : kAspects) {
    if (StringEqualsNoCase(value, a.text)) {
      g_config.DisplayAspect = a.aspect;
      return true;
    }
  }
  return false;
}

// The digit of "<prefix><d>" when d is 1..8 and ends the key; 0 otherwise.
static int trailing_seat_digit(const char* key, const char* prefix) {
  const char* rest = StringStartsWithNoCase(key, prefix);
  if (!rest || rest[0] < '1' || rest[0] > '8' || rest[1] != 0) return 0;
  return rest[0] - '0';
}

static bool handle_graphics(const char* key, const char* value) {
  Config& c = g_config;
  if (StringEqualsNoCase(key, "FrameBlend")) return set_bool(&c.FrameBlend, value);
  if (StringEqualsNoCase(key, "VSync")) return set_vsync(value);
  if (StringEqualsNoCase(key, "Renderer")) {
    set_text(c.Renderer, sizeof(c.Renderer), value);
    return true;
  }
  if (StringEqualsNoCase(key, "WindowSize")) return set_window_size(value);
  if (StringEqualsNoCase(key, "NewRenderer")) return set_bool(&c.NewRenderer, value);
  if (StringEqualsNoCase(key, "IgnoreAspectRatio")) return set_bool(&c.IgnoreAspectRatio, value);
  if (StringEqualsNoCase(key, "DisplayAspect")) return set_display_aspect(value);
  if (StringEqualsNoCase(key, "Fullscreen")) {
    set_int(&c.Fullscreen, "Fullscreen", value, kFullscreenRange);
    return true;
  }
  if (StringEqualsNoCase(key, "WindowScale")) {
    set_int(&c.WindowScale, "WindowScale", value, kWindowScaleRange);
    return true;
  }
  if (StringEqualsNoCase(key, "OutputMethod")) {
    c.OutputMethod = StringEqualsNoCase(value, "SDL-Software") ? 1
                     : StringEqualsNoCase(value, "OpenGL")     ? 2
                                                               : 0;
    return true;
  }
  if (StringEqualsNoCase(key, "LinearFiltering")) return set_bool(&c.LinearFiltering, value);
  if (StringEqualsNoCase(key, "NoSpriteLimits")) return set_bool(&c.NoSpriteLimits, value);
  if (StringEqualsNoCase(key, "Widescreen")) return set_bool(&c.Widescreen, value);
  if (StringEqualsNoCase(key, "Shader")) {
    c.Shader = value[0] ? value : nullptr;
    return true;
  }
  return false;
}

static bool handle_sound(const char* key, const char* value) {
  Config& c = g_config;
  if (StringEqualsNoCase(key, "Volume")) {
    set_int(&c.Volume, "Volume", value, kVolumeRange);
    return true;
  }
  if (StringEqualsNoCase(key, "EnableAudio")) return set_bool(&c.EnableAudio, value);
  if (StringEqualsNoCase(key, "AudioFreq")) {
    set_int(&c.AudioFreq, "AudioFreq", value, kAudioFreqRange);
    return true;
  }
  if (StringEqualsNoCase(key, "AudioChannels")) {
    set_int(&c.AudioChannels, "AudioChannels", value, kAudioChannelsRange);
    return true;
  }
  if (StringEqualsNoCase(key, "AudioSamples")) {
    set_audio_samples(value);
    return true;
  }
  return false;
}

static bool handle_general(const char* key, const char* value) {
  Config& c = g_config;
  if (StringEqualsNoCase(key, "RunAhead")) {
    set_int(&c.RunAhead, "RunAhead", value, kRunAheadRange);
    return true;
  }
  if (StringEqualsNoCase(key, "Autosave")) {
    long long n = 0;
    if (int_setting("Autosave", value, kAnyNumber, c.Autosave, &n)) c.Autosave = n != 0;
    return true;
  }
  if (StringEqualsNoCase(key, "DisplayPerfInTitle")) return set_bool(&c.DisplayPerfInTitle, value);
  if (StringEqualsNoCase(key, "DisableFrameDelay")) return set_bool(&c.DisableFrameDelay, value);
  if (StringEqualsNoCase(key, "EnableSnes9xOracle")) {
    bool accepted;  // kept for old files; nothing acts on it
    return ParseBool(value, &accepted);
  }
  if (StringEqualsNoCase(key, "SkipLauncher")) return set_bool(&c.SkipLauncher, value);
  return false;
}

static bool handle_gamepad_map(const char* key, const char* value) {
  Config& c = g_config;
  if (int seat = trailing_seat_digit(key, "EnableGamepad")) return set_bool(&c.EnableGamepad[seat - 1], value);
  if (StringEqualsNoCase(key, "GamepadDeadzone")) {
    long long v = 0;
    if (whole_number(value, &v) && v == 10000) {
      // The former default (30% of the stick's travel) swallowed gentle movements.
      c.GamepadDeadzone = 3277;
      s_deadzone_migrated = true;
      ConfigNoteMigration(value, strlen(value), "3277");
      return true;
    }
    set_int(&c.GamepadDeadzone, "GamepadDeadzone", value, kDeadzoneRange);
    return true;
  }
  return GamepadMapParseLine(key, value);
}

static bool handle_controller(const char* key, const char* value) {
  Config& c = g_config;
  if (StringEqualsNoCase(key, "RewindGesture")) {
    set_text(c.RewindGesture, sizeof(c.RewindGesture), value);
    return true;
  }
  if (StringEqualsNoCase(key, "LauncherGesture")) {
    set_text(c.LauncherGesture, sizeof(c.LauncherGesture), value);
    return true;
  }
  if (int player = trailing_seat_digit(key, "SourceP")) {
    long long source = 0;
    if (!whole_number(value, &source) || source < 0 || source > 2) return false;
    c.SourceP[player - 1] = int32_t(source);
    s_player_src_seen[player - 1] = true;
    return true;
  }
  return true;  // GuidP1, GuidP2 and the launcher's other keys: accepted, no effect here
}

static bool handle_compat(const char* key, const char* value) {
  if (StringEqualsNoCase(key, "FrameBlend") || StringEqualsNoCase(key, "Vsync") ||
      StringEqualsNoCase(key, "Renderer"))
    return handle_graphics(key, value);
  if (StringEqualsNoCase(key, "RunAhead")) return handle_general(key, value);
  if (StringEqualsNoCase(key, "LinearFilter")) return set_bool(&g_config.LinearFiltering, value);
  return true;
}

static bool handle_rewind(const char* key, const char* value) {
  Config& c = g_config;
  if (StringEqualsNoCase(key, "Enabled")) return set_bool(&c.RewindEnabled, value);
  if (StringEqualsNoCase(key, "Depth")) {
    set_int(&c.RewindDepth, "Depth", value, kRewindDepthRange);
    return true;
  }
  if (StringEqualsNoCase(key, "Interval")) {
    set_int(&c.RewindInterval, "Interval", value, kRewindIntervalRange);
    return true;
  }
  return true;
}

static bool handle_diagnostics(const char* key, const char* value) {
  Config& c = g_config;
  if (StringEqualsNoCase(key, "ExposeCoverageMod")) return set_bool(&c.ExposeCoverageMod, value);
  if (StringEqualsNoCase(key, "CoverageCapture")) {
    bool on;
    if (!ParseBool(value, &on)) return false;
    c.CoverageCapture = on ? 1 : 0;
    return true;
  }
  return false;
}

bool HandleIniConfig(int section, const char* key, const char* value) {
  if (!key || !value) return false;
  switch (section) {
    case kSectionKeyMap: return KeyMapParseLine(key, value);
    case kSectionGraphics: return handle_graphics(key, value);
    case kSectionSound: return handle_sound(key, value);
    case kSectionGeneral: return handle_general(key, value);
    case kSectionGamepadMap: return handle_gamepad_map(key, value);
    case kSectionNetplay:
      if (StringEqualsNoCase(key, "PlayerName")) {
        set_text(g_config.PlayerName, sizeof(g_config.PlayerName), value);
        return true;
      }
      return false;
    case kSectionController: return handle_controller(key, value);
    case kSectionControllerDevice: return true;
    case kSectionCompat: return handle_compat(key, value);
    case kSectionRewind: return handle_rewind(key, value);
    case kSectionDiagnostics: return handle_diagnostics(key, value);
    default: return false;  // [Features] and anything unknown
  }
}

// ---- Reading ----

// The section of a bracketed line, or kSectionIgnored.
static int section_of(const char* line) {
  static const struct {
    const char* header;
    int section;
  } kHeaders[] = {{"[KeyMap]", kSectionKeyMap},         {"[Graphics]", kSectionGraphics},
                  {"[Sound]", kSectionSound},           {"[General]", kSectionGeneral},
                  {"[Features]", kSectionFeatures},     {"[GamepadMap]", kSectionGamepadMap},
                  {"[Netplay]", kSectionNetplay},       {"[Controller]", kSectionController},
                  {"[Video]", kSectionCompat},          {"[Emulation]", kSectionCompat},
                  {"[Rewind]", kSectionRewind},         {"[Diagnostics]", kSectionDiagnostics}};
  for (const auto& h : kHeaders)
    if (StringEqualsNoCase(line, h.header)) return h.section;
  if (StringStartsWithNoCase(line, "[Controller.")) return kSectionControllerDevice;
  return kSectionIgnored;
}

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
      section = section_of(line);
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
