// host/tzk_config_keys.cpp
//
// The table of config.ini keys and the few ways a value is read and written. Most rows are a
// plain switch, number, word list or text; the rows with a rule of their own (WindowSize,
// AudioSamples, the old deadzone, the players' sources, VSync) name their own function beside
// the shared ones. Every value the reader changes or rejects gets its line (ConfigNoteValue),
// with the key as the table spells it.
//
// The table is constant-initialised: g_config takes its defaults from it while other files are
// still being initialised.
#include "host/tzk_config_keys.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/tzk_config.h"
#include "host/util.h"

// ---- Fields ----

static uint8_t* field_at(Config* c, const ConfigField& f) { return reinterpret_cast<uint8_t*>(c) + f.offset; }
static const uint8_t* field_at(const Config& c, const ConfigField& f) {
  return reinterpret_cast<const uint8_t*>(&c) + f.offset;
}

static long long field_number(const Config& c, const ConfigField& f) {
  const uint8_t* p = field_at(c, f);
  switch (f.type) {
    case kFieldByte: return *p;
    case kFieldShort: {
      uint16_t v;
      memcpy(&v, p, sizeof(v));
      return v;
    }
    case kFieldInt: {
      int32_t v;
      memcpy(&v, p, sizeof(v));
      return v;
    }
    default: return 0;
  }
}

static void set_field_number(Config* c, const ConfigField& f, long long n) {
  uint8_t* p = field_at(c, f);
  switch (f.type) {
    case kFieldByte: *p = uint8_t(n); break;
    case kFieldShort: {
      uint16_t v = uint16_t(n);
      memcpy(p, &v, sizeof(v));
      break;
    }
    case kFieldInt: {
      int32_t v = int32_t(n);
      memcpy(p, &v, sizeof(v));
      break;
    }
    default: break;
  }
}

static const char* field_text(const Config& c, const ConfigField& f) {
  if (f.type == kFieldText) return reinterpret_cast<const char*>(field_at(c, f));
  const char* p;
  memcpy(&p, field_at(c, f), sizeof(p));
  return p;
}

// ---- Reading ----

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

// A whole number, or a line saying that the field keeps its value.
static bool whole_number_or_note(const ConfigKey& k, const char* value, long long current, long long* out) {
  if (whole_number(value, out)) return true;
  char verdict[128];
  snprintf(verdict, sizeof(verdict), "is not a whole number; keeping %lld", current);
  ConfigNoteValue(k.key, value, verdict);
  return false;
}

// A number key: *out gets the value to store, or false when the field keeps its value.
static bool number_setting(const ConfigKey& k, const char* value, long long current, long long* out) {
  const ConfigRange& range = k.range;
  long long n = 0;
  if (!whole_number_or_note(k, value, current, &n)) return false;
  if (n < range.low || n > range.high) {
    char verdict[128];
    if (range.rule == kKeepCurrent) {
      snprintf(verdict, sizeof(verdict), "is outside %lld..%lld; keeping %lld", range.low, range.high, current);
      ConfigNoteValue(k.key, value, verdict);
      return false;
    }
    long long used = range.rule == kUseFallback ? range.fallback : n < range.low ? range.low : range.high;
    snprintf(verdict, sizeof(verdict), "is outside %lld..%lld; using %lld", range.low, range.high, used);
    ConfigNoteValue(k.key, value, verdict);
    n = used;
  }
  *out = n;
  return true;
}

static bool read_number(const ConfigKey& k, const char* value, Config* c) {
  long long n = 0;
  if (number_setting(k, value, field_number(*c, k.field), &n)) set_field_number(c, k.field, n);
  return true;
}

// Any number; every one but 0 switches on.
static bool read_nonzero(const ConfigKey& k, const char* value, Config* c) {
  long long n = 0;
  if (number_setting(k, value, field_number(*c, k.field), &n)) set_field_number(c, k.field, n != 0);
  return true;
}

// A device buffer length: a power of two within the range, else the fallback.
static bool read_power_of_two(const ConfigKey& k, const char* value, Config* c) {
  const ConfigRange& range = k.range;
  long long n = 0;
  if (!whole_number_or_note(k, value, field_number(*c, k.field), &n)) return true;
  if (n < range.low || n > range.high || (n & (n - 1)) != 0) {
    char verdict[128];
    snprintf(verdict, sizeof(verdict), "is not a power of two from %lld to %lld; using %lld", range.low, range.high,
             range.fallback);
    ConfigNoteValue(k.key, value, verdict);
    n = range.fallback;
  }
  set_field_number(c, k.field, n);
  return true;
}

// The deadzone that used to be the default (30% of the stick's travel) swallowed gentle
// movements; a file that still has it gets today's default, in the file too.
static constexpr long long kOldDeadzoneDefault = 10000;

static bool read_deadzone(const ConfigKey& k, const char* value, Config* c) {
  long long n = 0;
  if (whole_number(value, &n) && n == kOldDeadzoneDefault) {
    char replacement[24];
    snprintf(replacement, sizeof(replacement), "%lld", k.default_value);
    set_field_number(c, k.field, k.default_value);
    ConfigNoteDeadzoneMigrated();
    ConfigNoteMigration(value, strlen(value), replacement);
    return true;
  }
  return read_number(k, value, c);
}

// A player's input source: a number outside the range is a line the reader cannot use.
static bool read_source(const ConfigKey& k, const char* value, Config* c) {
  long long n = 0;
  if (!whole_number(value, &n) || n < k.range.low || n > k.range.high) return false;
  set_field_number(c, k.field, n);
  ConfigNotePlayerSource(k.player - 1);
  return true;
}

static bool read_flag(const ConfigKey& k, const char* value, Config* c) {
  bool b;
  if (!ParseBool(value, &b)) return false;
  set_field_number(c, k.field, b ? 1 : 0);
  return true;
}

// A switch kept for old files: checked, and nothing acts on it.
static bool read_ignored_flag(const ConfigKey&, const char* value, Config*) {
  bool accepted;
  return ParseBool(value, &accepted);
}

static bool read_vsync(const ConfigKey& k, const char* value, Config* c) {
  if (StringEqualsNoCase(value, "adaptive") || strcmp(value, "2") == 0) {
    set_field_number(c, k.field, kVSyncAdaptive);
    return true;
  }
  bool on;
  if (!ParseBool(value, &on)) return false;
  set_field_number(c, k.field, on ? kVSyncOn : kVSyncOff);
  return true;
}

static bool read_word(const ConfigKey& k, const char* value, Config* c) {
  const ConfigWords& words = *k.words;
  for (int i = 0; i < words.count; i++) {
    if (StringEqualsNoCase(value, words.list[i].text)) {
      set_field_number(c, k.field, words.list[i].value);
      return true;
    }
  }
  if (!words.others_give_first) return false;
  set_field_number(c, k.field, words.list[0].value);
  return true;
}

static bool read_text(const ConfigKey& k, const char* value, Config* c) {
  if (k.field.type == kFieldFileText) {
    const char* p = value[0] ? value : nullptr;  // value lies in the kept text of its file
    memcpy(field_at(c, k.field), &p, sizeof(p));
  } else {
    snprintf(reinterpret_cast<char*>(field_at(c, k.field)), k.field.size, "%s", value);
  }
  return true;
}

// "Auto" or "<width>x<height>", each side within the range.
static bool read_window_size(const ConfigKey& k, const char* value, Config* c) {
  if (StringEqualsNoCase(value, "Auto")) {
    c->WindowWidth = c->WindowHeight = 0;
    return true;
  }
  const char* x = strchr(value, 'x');
  if (!x) {
    c->WindowWidth = atoi(value);  // a width alone is taken, and reported as unparsed
    return false;
  }
  std::string width(value, size_t(x - value));
  long long w = 0, h = 0;
  if (!whole_number(width.c_str(), &w) || !whole_number(x + 1, &h) || w < k.range.low || h < k.range.low ||
      w > k.range.high || h > k.range.high) {
    char verdict[96];
    snprintf(verdict, sizeof(verdict), "is not Auto or <width>x<height>; keeping %dx%d", c->WindowWidth,
             c->WindowHeight);
    ConfigNoteValue(k.key, value, verdict);
    return true;
  }
  c->WindowWidth = int32_t(w);
  c->WindowHeight = int32_t(h);
  return true;
}

// ---- Writing ----

static void write_number(const ConfigKey& k, const Config& c, char* out, size_t size) {
  snprintf(out, size, "%lld", field_number(c, k.field));
}

static void write_true_false(const ConfigKey& k, const Config& c, char* out, size_t size) {
  snprintf(out, size, "%s", field_number(c, k.field) ? "true" : "false");
}

// The scale a new file is given when the record has none (the default text's).
static constexpr int kWrittenScaleWhenUnset = 3;

static void write_scale(const ConfigKey& k, const Config& c, char* out, size_t size) {
  long long scale = field_number(c, k.field);
  snprintf(out, size, "%lld", scale ? scale : kWrittenScaleWhenUnset);
}

static void write_vsync(const ConfigKey& k, const Config& c, char* out, size_t size) {
  long long v = field_number(c, k.field);
  snprintf(out, size, "%s", v == kVSyncAdaptive ? "adaptive" : v != kVSyncOff ? "1" : "0");
}

// The first word that names the value; the list's first word for a value it does not name.
static void write_word(const ConfigKey& k, const Config& c, char* out, size_t size) {
  const ConfigWords& words = *k.words;
  long long v = field_number(c, k.field);
  const char* text = words.list[0].text;
  for (int i = 0; i < words.count; i++) {
    if (words.list[i].value == v) {
      text = words.list[i].text;
      break;
    }
  }
  snprintf(out, size, "%s", text);
}

static void write_text(const ConfigKey& k, const Config& c, char* out, size_t size) {
  const char* text = field_text(c, k.field);
  snprintf(out, size, "%s", text ? text : "");
}

// An empty renderer means the automatic choice, which the file spells "auto".
static void write_text_or_auto(const ConfigKey& k, const Config& c, char* out, size_t size) {
  const char* text = field_text(c, k.field);
  snprintf(out, size, "%s", text && text[0] ? text : "auto");
}

// What the VolumeUp/VolumeDown conversion binds them to (host/tzk_keymap.cpp).
static void write_keypad_plus(const ConfigKey&, const Config&, char* out, size_t size) {
  snprintf(out, size, "Keypad +");
}
static void write_keypad_minus(const ConfigKey&, const Config&, char* out, size_t size) {
  snprintf(out, size, "Keypad -");
}

// ---- The table ----

static constexpr ConfigRange kAnyNumber = {LLONG_MIN, LLONG_MAX, kClampToRange, 0};
static constexpr ConfigField kNoField = {kFieldNone, 0, 0};

static constexpr ConfigKey key_row(int section, const char* key, ConfigField field, long long default_value,
                                   ConfigRange range, const ConfigWords* words, ConfigKeyRead read,
                                   ConfigKeyFormat format) {
  return ConfigKey{section, key, field, default_value, range, words, read, format, kWrittenAlways, 0, false};
}
static constexpr ConfigKey flag(int section, const char* key, ConfigField field, long long default_value,
                                ConfigKeyFormat format = nullptr) {
  return key_row(section, key, field, default_value, kAnyNumber, nullptr, read_flag, format);
}
static constexpr ConfigKey number(int section, const char* key, ConfigField field, long long default_value,
                                  ConfigRange range, ConfigKeyFormat format = nullptr) {
  return key_row(section, key, field, default_value, range, nullptr, read_number, format);
}
static constexpr ConfigKey words(int section, const char* key, ConfigField field, const ConfigWords* words,
                                 ConfigKeyFormat format) {
  return key_row(section, key, field, 0, kAnyNumber, words, read_word, format);
}
static constexpr ConfigKey text(int section, const char* key, ConfigField field, ConfigKeyFormat format = nullptr) {
  return key_row(section, key, field, 0, kAnyNumber, nullptr, read_text, format);
}
static constexpr ConfigKey own_rule(int section, const char* key, ConfigField field, long long default_value,
                                    ConfigRange range, ConfigKeyRead read, ConfigKeyFormat format = nullptr) {
  return key_row(section, key, field, default_value, range, nullptr, read, format);
}
static constexpr ConfigKey gamepad_switch(const char* key, int player, long long default_value) {
  return flag(kSectionGamepadMap, key, CONFIG_ELEMENT(EnableGamepad, player - 1), default_value, write_true_false)
      .of_player(player, player > 2 ? kWrittenForSeat : kWrittenAlways);
}
static constexpr ConfigKey player_source(const char* key, int player, long long default_value) {
  return own_rule(kSectionController, key, CONFIG_ELEMENT(SourceP, player - 1), default_value,
                  {0, 2, kKeepCurrent, 0}, read_source, write_number)
      .of_player(player, player > 2 ? kWrittenForSeat : kWrittenAlways);
}
static constexpr ConfigKey keymap_conversion(const char* key, ConfigKeyFormat format) {
  return key_row(kSectionKeyMap, key, kNoField, 0, kAnyNumber, nullptr, nullptr, format)
      .written_when(kWrittenAfterKeyMapConversion);
}

static constexpr ConfigWord kAspectList[] = {
    {"4:3", 0}, {"CRT", 0},          {"0", 0},
    {"8:7", 1}, {"SquarePixels", 1}, {"1", 1},
    {"1:1", 2}, {"SquareFrame", 2},  {"2", 2},
};
static constexpr ConfigWords kAspectWords = {kAspectList, int(sizeof(kAspectList) / sizeof(kAspectList[0])), false};
static constexpr ConfigWord kOutputList[] = {{"SDL", 0}, {"SDL-Software", 1}, {"OpenGL", 2}};
static constexpr ConfigWords kOutputWords = {kOutputList, int(sizeof(kOutputList) / sizeof(kOutputList[0])), true};

// The ranges the program works within; start-up falls back to the same values for the audio
// device (44100 Hz, 2 channels, 2048 samples).
constexpr ConfigKey kConfigKeys[] = {
    // Written back, in the order the writer adds the ones a file lacks.
    number(kSectionGraphics, "WindowScale", CONFIG_FIELD(WindowScale), 0, {0, 10, kClampToRange, 0}, write_scale),
    number(kSectionGraphics, "Fullscreen", CONFIG_FIELD(Fullscreen), 0, {0, 2, kKeepCurrent, 0}, write_number),
    words(kSectionGraphics, "DisplayAspect", CONFIG_FIELD(DisplayAspect), &kAspectWords, write_word),
    words(kSectionGraphics, "OutputMethod", CONFIG_FIELD(OutputMethod), &kOutputWords, write_word),
    flag(kSectionGraphics, "LinearFiltering", CONFIG_FIELD(LinearFiltering), 0, write_number),
    text(kSectionGraphics, "Shader", CONFIG_FIELD(Shader), write_text),
    flag(kSectionGraphics, "Widescreen", CONFIG_FIELD(Widescreen), 0, write_number),
    flag(kSectionSound, "EnableAudio", CONFIG_FIELD(EnableAudio), 1, write_number),
    number(kSectionSound, "AudioFreq", CONFIG_FIELD(AudioFreq), 32040, {11025, 48000, kUseFallback, 44100},
           write_number),
    gamepad_switch("EnableGamepad1", 1, 1),
    gamepad_switch("EnableGamepad2", 2, 1),
    flag(kSectionGeneral, "SkipLauncher", CONFIG_FIELD(SkipLauncher), 0, write_number),
    own_rule(kSectionGamepadMap, "GamepadDeadzone", CONFIG_FIELD(GamepadDeadzone), 3277, {0, 32767, kClampToRange, 0},
             read_deadzone, write_number),
    text(kSectionNetplay, "PlayerName", CONFIG_FIELD(PlayerName), write_text),
    flag(kSectionGraphics, "FrameBlend", CONFIG_FIELD(FrameBlend), 0, write_number).also_in_compat(),
    own_rule(kSectionGraphics, "VSync", CONFIG_FIELD(VSync), kVSyncOn, kAnyNumber, read_vsync, write_vsync)
        .also_in_compat(),
    text(kSectionGraphics, "Renderer", CONFIG_FIELD(Renderer), write_text_or_auto).also_in_compat(),
    number(kSectionGeneral, "RunAhead", CONFIG_FIELD(RunAhead), 0, {0, 4, kClampToRange, 0}, write_number)
        .also_in_compat(),
    number(kSectionSound, "Volume", CONFIG_FIELD(Volume), 100, {0, 100, kClampToRange, 0}, write_number),
    player_source("SourceP1", 1, 1),
    player_source("SourceP2", 2, 0),
    gamepad_switch("EnableGamepad3", 3, 0),
    player_source("SourceP3", 3, 0),
    gamepad_switch("EnableGamepad4", 4, 0),
    player_source("SourceP4", 4, 0),
    gamepad_switch("EnableGamepad5", 5, 0),
    player_source("SourceP5", 5, 0),
    gamepad_switch("EnableGamepad6", 6, 0),
    player_source("SourceP6", 6, 0),
    gamepad_switch("EnableGamepad7", 7, 0),
    player_source("SourceP7", 7, 0),
    gamepad_switch("EnableGamepad8", 8, 0),
    player_source("SourceP8", 8, 0),
    flag(kSectionRewind, "Enabled", CONFIG_FIELD(RewindEnabled), 1, write_number)
        .written_when(kWrittenWithRewindKeys),
    number(kSectionRewind, "Depth", CONFIG_FIELD(RewindDepth), 60, {1, 600, kClampToRange, 0}, write_number)
        .written_when(kWrittenWithRewindKeys),
    number(kSectionRewind, "Interval", CONFIG_FIELD(RewindInterval), 6, {1, 60, kClampToRange, 0}, write_number)
        .written_when(kWrittenWithRewindKeys),
    keymap_conversion("VolumeUp", write_keypad_plus),
    keymap_conversion("VolumeDown", write_keypad_minus),

    // Read only.
    own_rule(kSectionGraphics, "WindowSize", kNoField, 0, {0, INT32_MAX, kKeepCurrent, 0}, read_window_size),
    flag(kSectionGraphics, "NewRenderer", CONFIG_FIELD(NewRenderer), 0),
    flag(kSectionGraphics, "IgnoreAspectRatio", CONFIG_FIELD(IgnoreAspectRatio), 0),
    flag(kSectionGraphics, "NoSpriteLimits", CONFIG_FIELD(NoSpriteLimits), 0),
    number(kSectionSound, "AudioChannels", CONFIG_FIELD(AudioChannels), 2, {1, 2, kUseFallback, 2}),
    own_rule(kSectionSound, "AudioSamples", CONFIG_FIELD(AudioSamples), 512, {1, 32768, kUseFallback, 2048},
             read_power_of_two),
    own_rule(kSectionGeneral, "Autosave", CONFIG_FIELD(Autosave), 0, kAnyNumber, read_nonzero),
    flag(kSectionGeneral, "DisplayPerfInTitle", CONFIG_FIELD(DisplayPerfInTitle), 0),
    flag(kSectionGeneral, "DisableFrameDelay", CONFIG_FIELD(DisableFrameDelay), 0),
    own_rule(kSectionGeneral, "EnableSnes9xOracle", kNoField, 0, kAnyNumber, read_ignored_flag),
    text(kSectionController, "RewindGesture", CONFIG_FIELD(RewindGesture)),
    text(kSectionController, "LauncherGesture", CONFIG_FIELD(LauncherGesture)),
    flag(kSectionCompat, "LinearFilter", CONFIG_FIELD(LinearFiltering), 0),
    flag(kSectionDiagnostics, "ExposeCoverageMod", CONFIG_FIELD(ExposeCoverageMod), 0),
    flag(kSectionDiagnostics, "CoverageCapture", CONFIG_FIELD(CoverageCapture), -1),
};
constexpr int kConfigKeyCount = int(sizeof(kConfigKeys) / sizeof(kConfigKeys[0]));

static constexpr int written_rows() {
  int n = 0;
  for (const ConfigKey& k : kConfigKeys) n += k.format != nullptr;
  return n;
}
static_assert(written_rows() == kConfigWrittenKeyCount, "the writer owns 38 keys");

const ConfigKey* ConfigKeyFind(int section, const char* key) {
  for (const ConfigKey& k : kConfigKeys) {
    if (!k.read || (k.section != section && !(section == kSectionCompat && k.in_compat))) continue;
    if (StringEqualsNoCase(k.key, key)) return &k;
  }
  return nullptr;
}

void ConfigKeyDefaults(Config* config) {
  memset(config, 0, sizeof(*config));
  for (const ConfigKey& k : kConfigKeys)
    if (k.default_value) set_field_number(config, k.field, k.default_value);
}

// ---- Sections ----

static constexpr struct {
  const char* name;
  int section;
} kSectionNames[] = {
    {"KeyMap", kSectionKeyMap},   {"Graphics", kSectionGraphics},       {"Sound", kSectionSound},
    {"General", kSectionGeneral}, {"Features", kSectionFeatures},       {"GamepadMap", kSectionGamepadMap},
    {"Netplay", kSectionNetplay}, {"Controller", kSectionController},   {"Video", kSectionCompat},
    {"Emulation", kSectionCompat}, {"Rewind", kSectionRewind},          {"Diagnostics", kSectionDiagnostics},
};

const char* ConfigSectionName(int section) {
  for (const auto& s : kSectionNames)
    if (s.section == section) return s.name;
  return nullptr;
}

int ConfigSectionOfHeader(const char* line) {
  if (line[0] != '[') return -1;
  for (const auto& s : kSectionNames) {
    const char* rest = StringStartsWithNoCase(line + 1, s.name);
    if (rest && strcmp(rest, "]") == 0) return s.section;
  }
  if (StringStartsWithNoCase(line, "[Controller.")) return kSectionControllerDevice;
  return -1;
}
