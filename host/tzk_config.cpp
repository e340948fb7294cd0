// host/tzk_config.cpp
//
// The reader keeps the text of every file it read for the life of the process, because Shader
// points into it instead of holding a copy. Line numbers count every line of the file, empty and
// comment lines included, so that a message points at the line an editor shows.
#include "host/tzk_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void ConfigResetForTests() {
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

static long to_int(const char* value) { return strtol(value, nullptr, 10); }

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
  g_config.WindowWidth = atoi(value);
  const char* x = strchr(value, 'x');
  if (!x) return false;
  g_config.WindowHeight = atoi(x + 1);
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

static bool is_whole_integer(const char* value, long* out) {
  if (!value || !value[0]) return false;
  char* end = nullptr;
  long n = strtol(value, &end, 10);
  if (*end != 0) return false;
  *out = n;
  return true;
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
    c.Fullscreen = uint8_t(to_int(value));
    return true;
  }
  if (StringEqualsNoCase(key, "WindowScale")) {
    c.WindowScale = uint8_t(to_int(value));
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
    long v = to_int(value);
    c.Volume = int32_t(v < 0 ? 0 : v > 100 ? 100 : v);
    return true;
  }
  if (StringEqualsNoCase(key, "EnableAudio")) return set_bool(&c.EnableAudio, value);
  if (StringEqualsNoCase(key, "AudioFreq")) {
    c.AudioFreq = uint16_t(to_int(value));
    return true;
  }
  if (StringEqualsNoCase(key, "AudioChannels")) {
    c.AudioChannels = uint8_t(to_int(value));
    return true;
  }
  if (StringEqualsNoCase(key, "AudioSamples")) {
    c.AudioSamples = uint16_t(to_int(value));
    return true;
  }
  return false;
}

static bool handle_general(const char* key, const char* value) {
  Config& c = g_config;
  if (StringEqualsNoCase(key, "RunAhead")) {
    c.RunAhead = int32_t(to_int(value));
    return true;
  }
  if (StringEqualsNoCase(key, "Autosave")) {
    c.Autosave = to_int(value) != 0;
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
    long v = to_int(value);
    if (v == 10000) {
      // The former default (30% of the stick's travel) swallowed gentle movements.
      v = 3277;
      s_deadzone_migrated = true;
    }
    c.GamepadDeadzone = int32_t(v);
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
    long source;
    if (!is_whole_integer(value, &source) || source < 0 || source > 2) return false;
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
    c.RewindDepth = int32_t(to_int(value));
    return true;
  }
  if (StringEqualsNoCase(key, "Interval")) {
    c.RewindInterval = int32_t(to_int(value));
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

bool ParseOneConfigFile(const char* path, int depth) {
  if (!path) return false;
  uint8_t* data = ReadWholeFile(path);
  if (!data) return false;
  s_kept_texts.push_back(data);
  char* cursor = reinterpret_cast<char*>(data);
  int section = kNoSectionYet;
  int line_number = 0;
  while (char* line = NextLineStripComments(&cursor)) {
    line_number++;
    if (!line[0]) continue;
    if (line[0] == '[') {
      section = section_of(line);
      if (section == kSectionIgnored) fprintf(stderr, "%s:%d: Invalid .ini section %s\n", path, line_number, line);
      continue;
    }
    if (strncmp(line, "!include ", 9) == 0) {
      char* rest = line + 9;
      char* token = NextPossiblyQuotedString(&rest);
      char* included = ReplaceFilenameWithNewPath(path, token ? token : "");
      if (depth < kMaxIncludeDepth) {
        if (!ParseOneConfigFile(included, depth + 1)) fprintf(stderr, "Warning: Unable to read %s\n", included);
      } else {
        fprintf(stderr, "Warning: Unable to read %s\n", included);
      }
      free(included);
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
    if (!HandleIniConfig(section, line, value)) fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, line_number, line);
  }
  return true;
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
    uint8_t* data = ReadWholeFile(file);
    if (!data) continue;
    char* cursor = reinterpret_cast<char*>(data);
    bool inside = false;
    while (char* line = NextLineStripComments(&cursor)) {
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
