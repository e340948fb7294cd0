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

static bool whole_number(const char* value, long long* out) { return ConfigParseWholeNumber(value, out); }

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
  if ((n < range.low || n > range.high) && !(k.setting->zero_is_unset && n == 0)) {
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

// A flag or a word: anything the row does not name is a line the reader cannot use, unless the
// row's words send every other text to the first.
static bool read_value(const ConfigKey& k, const char* value, Config* c) {
  long long v = 0;
  if (ConfigSettingParse(*k.setting, value, &v) != kParseOk) {
    if (!k.setting->words || !k.setting->words->others_give_first) return false;
    v = k.setting->words->list[0].value;
  }
  set_field_number(c, k.field, v);
  return true;
}

// A switch kept for old files: checked, and nothing acts on it.
static bool read_ignored_flag(const ConfigKey&, const char* value, Config*) {
  bool accepted;
  return ParseBool(value, &accepted);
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
    // A width alone is taken when it is within the range, and reported as unparsed.
    const long long w = strtoll(value, nullptr, 10);
    if (w >= k.range.low && w <= k.range.high) c->WindowWidth = int32_t(w);
    return false;
  }
  std::string width(value, size_t(x - value));
  long long w = 0, h = 0;
  char verdict[96];
  if (!whole_number(width.c_str(), &w) || !whole_number(x + 1, &h) || w < 0 || h < 0) {
    snprintf(verdict, sizeof(verdict), "is not Auto or <width>x<height>; keeping %dx%d", c->WindowWidth,
             c->WindowHeight);
    ConfigNoteValue(k.key, value, verdict);
    return true;
  }
  if (w < k.range.low || h < k.range.low || w > k.range.high || h > k.range.high) {
    snprintf(verdict, sizeof(verdict), "is outside %lld..%lld a side; keeping %dx%d", k.range.low, k.range.high,
             c->WindowWidth, c->WindowHeight);
    ConfigNoteValue(k.key, value, verdict);
    return true;
  }
  c->WindowWidth = int32_t(w);
  c->WindowHeight = int32_t(h);
  return true;
}

// ---- Writing ----

// The schema's text of the value: a number, a flag in its form, a word.
static void write_value(const ConfigKey& k, const Config& c, char* out, size_t size) {
  ConfigSettingFormat(*k.setting, field_number(c, k.field), out, size);
}

// An unset scale is written as a new file has it.
static void write_scale(const ConfigKey& k, const Config& c, char* out, size_t size) {
  long long scale = field_number(c, k.field);
  ConfigSettingFormat(*k.setting, scale ? scale : k.setting->new_file_value, out, size);
}

static void write_text(const ConfigKey& k, const Config& c, char* out, size_t size) {
  const char* text = field_text(c, k.field);
  snprintf(out, size, "%s", text ? text : "");
}

// Any v-sync value but off and adaptive is written as on.
static void write_vsync(const ConfigKey& k, const Config& c, char* out, size_t size) {
  long long v = field_number(c, k.field);
  ConfigSettingFormat(*k.setting, v == kVSyncOff || v == kVSyncAdaptive ? v : static_cast<long long>(kVSyncOn), out, size);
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

namespace cs = config_schema;

static constexpr ConfigField kNoField = {kFieldNone, 0, 0};

static constexpr bool same_name(const char* a, const char* b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}
// The section index of a schema row's section name.
static constexpr int section_index(const char* name) {
  constexpr struct {
    const char* name;
    int section;
  } kIndex[] = {{"Graphics", kSectionGraphics}, {"Sound", kSectionSound},           {"General", kSectionGeneral},
                {"GamepadMap", kSectionGamepadMap}, {"Netplay", kSectionNetplay}, {"Controller", kSectionController},
                {"Video", kSectionCompat},     {"Rewind", kSectionRewind},         {"Diagnostics", kSectionDiagnostics},
                {"KeyMap", kSectionKeyMap}};
  for (const auto& s : kIndex)
    if (same_name(s.name, name)) return s.section;
  return -1;
}

static constexpr ConfigKey key_row(const ConfigSetting& s, ConfigField field, ConfigKeyRead read,
                                   ConfigKeyFormat format = nullptr) {
  return ConfigKey{&s, section_index(s.section), s.key, s.default_value, s.range, field, read, format,
                   kWrittenAlways, 0, false};
}
static constexpr ConfigKey value(const ConfigSetting& s, ConfigField field, ConfigKeyFormat format = nullptr) {
  return key_row(s, field, s.kind == kValueNumber ? read_number : read_value, format);
}
static constexpr ConfigKey written(const ConfigSetting& s, ConfigField field) { return value(s, field, write_value); }
static constexpr ConfigKey text(const ConfigSetting& s, ConfigField field, ConfigKeyFormat format = nullptr) {
  return key_row(s, field, read_text, format);
}
static constexpr ConfigKey gamepad_switch(int player) {
  return written(cs::kEnableGamepad[player - 1], CONFIG_ELEMENT(EnableGamepad, player - 1))
      .of_player(player, player > 2 ? kWrittenForSeat : kWrittenAlways);
}
static constexpr ConfigKey player_source(int player) {
  return key_row(cs::kSourceP[player - 1], CONFIG_ELEMENT(SourceP, player - 1), read_source, write_value)
      .of_player(player, player > 2 ? kWrittenForSeat : kWrittenAlways);
}
// The [KeyMap] rows of the VolumeUp/VolumeDown conversion: the key map reads them.
static constexpr ConfigSetting kVolumeUpKey = cs::text("KeyMap", "VolumeUp");
static constexpr ConfigSetting kVolumeDownKey = cs::text("KeyMap", "VolumeDown");
static constexpr ConfigKey keymap_conversion(const ConfigSetting& s, ConfigKeyFormat format) {
  return key_row(s, kNoField, nullptr, format).written_when(kWrittenAfterKeyMapConversion);
}

constexpr ConfigKey kConfigKeys[] = {
    // Written back, in the order the writer adds the ones a file lacks.
    value(cs::kWindowScale, CONFIG_FIELD(WindowScale), write_scale),
    written(cs::kFullscreen, CONFIG_FIELD(Fullscreen)),
    written(cs::kDisplayAspect, CONFIG_FIELD(DisplayAspect)),
    written(cs::kOutputMethod, CONFIG_FIELD(OutputMethod)),
    written(cs::kLinearFiltering, CONFIG_FIELD(LinearFiltering)),
    text(cs::kShader, CONFIG_FIELD(Shader), write_text),
    written(cs::kWidescreen, CONFIG_FIELD(Widescreen)),
    written(cs::kEnableAudio, CONFIG_FIELD(EnableAudio)),
    written(cs::kAudioFreq, CONFIG_FIELD(AudioFreq)),
    gamepad_switch(1),
    gamepad_switch(2),
    written(cs::kSkipLauncher, CONFIG_FIELD(SkipLauncher)),
    key_row(cs::kGamepadDeadzone, CONFIG_FIELD(GamepadDeadzone), read_deadzone, write_value),
    text(cs::kPlayerName, CONFIG_FIELD(PlayerName), write_text),
    written(cs::kFrameBlend, CONFIG_FIELD(FrameBlend)).also_in_compat(),
    value(cs::kVSync, CONFIG_FIELD(VSync), write_vsync).also_in_compat(),
    text(cs::kRenderer, CONFIG_FIELD(Renderer), write_text_or_auto).also_in_compat(),
    written(cs::kRunAhead, CONFIG_FIELD(RunAhead)).also_in_compat(),
    written(cs::kVolume, CONFIG_FIELD(Volume)),
    player_source(1),
    player_source(2),
    gamepad_switch(3),
    player_source(3),
    gamepad_switch(4),
    player_source(4),
    gamepad_switch(5),
    player_source(5),
    gamepad_switch(6),
    player_source(6),
    gamepad_switch(7),
    player_source(7),
    gamepad_switch(8),
    player_source(8),
    written(cs::kRewindEnabled, CONFIG_FIELD(RewindEnabled)).written_when(kWrittenWithRewindKeys),
    written(cs::kRewindDepth, CONFIG_FIELD(RewindDepth)).written_when(kWrittenWithRewindKeys),
    written(cs::kRewindInterval, CONFIG_FIELD(RewindInterval)).written_when(kWrittenWithRewindKeys),
    keymap_conversion(kVolumeUpKey, write_keypad_plus),
    keymap_conversion(kVolumeDownKey, write_keypad_minus),

    // Read only.
    key_row(cs::kWindowSize, kNoField, read_window_size),
    value(cs::kNewRenderer, CONFIG_FIELD(NewRenderer)),
    value(cs::kIgnoreAspectRatio, CONFIG_FIELD(IgnoreAspectRatio)),
    value(cs::kNoSpriteLimits, CONFIG_FIELD(NoSpriteLimits)),
    value(cs::kAudioChannels, CONFIG_FIELD(AudioChannels)),
    key_row(cs::kAudioSamples, CONFIG_FIELD(AudioSamples), read_power_of_two),
    key_row(cs::kAutosave, CONFIG_FIELD(Autosave), read_nonzero),
    value(cs::kDisplayPerfInTitle, CONFIG_FIELD(DisplayPerfInTitle)),
    value(cs::kDisableFrameDelay, CONFIG_FIELD(DisableFrameDelay)),
    key_row(cs::kEnableSnes9xOracle, kNoField, read_ignored_flag),
    text(cs::kRewindGesture, CONFIG_FIELD(RewindGesture)),
    text(cs::kLauncherGesture, CONFIG_FIELD(LauncherGesture)),
    value(cs::kLinearFilterCompat, CONFIG_FIELD(LinearFiltering)),
    value(cs::kExposeCoverageMod, CONFIG_FIELD(ExposeCoverageMod)),
    value(cs::kCoverageCapture, CONFIG_FIELD(CoverageCapture)),
};
constexpr int kConfigKeyCount = int(sizeof(kConfigKeys) / sizeof(kConfigKeys[0]));

static constexpr int written_rows() {
  int n = 0;
  for (const ConfigKey& k : kConfigKeys) n += k.format != nullptr;
  return n;
}
static_assert(written_rows() == kConfigWrittenKeyCount, "the writer owns 38 keys");

long long ConfigKeyValue(const ConfigKey& key, const Config& config) { return field_number(config, key.field); }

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
