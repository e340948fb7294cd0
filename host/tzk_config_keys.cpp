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

#include "host/config_rows.h"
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

// A number that must also be a power of two (a device buffer length): within the range, else the
// fallback.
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

static bool read_number(const ConfigKey& k, const char* value, Config* c) {
  if (k.setting->power_of_two) return read_power_of_two(k, value, c);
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

// The schema's text of the value: a number, a flag in its form, a word (a value its words do not
// name as the default). A number whose 0 means "not set" is written as a new file has it.
static void write_value(const ConfigKey& k, const Config& c, char* out, size_t size) {
  long long v = field_number(c, k.field);
  if (k.setting->zero_is_unset && v == 0) v = k.setting->new_file_value;
  ConfigSettingFormat(*k.setting, v, out, size);
}

// An empty text is written as its row says ("auto" for the automatic renderer).
static void write_text(const ConfigKey& k, const Config& c, char* out, size_t size) {
  const char* text = field_text(c, k.field);
  snprintf(out, size, "%s", text && text[0] ? text : k.setting->empty_text);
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

// How a row's host column (host/config_rows.h) reads and writes the key.
struct HostRules {
  ConfigKeyRead read;       // null: the rule of the row's kind
  ConfigKeyFormat format;   // null: the rule of the row's kind
  bool own;                 // read and format as given, null meaning none
};

static constexpr ConfigKeyRead read_by_kind(const ConfigSetting& s) {
  switch (s.kind) {
    case kValueNumber: return read_number;
    case kValueText: return read_text;
    case kValueOwn: return nullptr;
    default: return read_value;
  }
}

static constexpr ConfigWriteGate gate_of(int use) {
  switch (use & 0x0F) {
    case kHostWrittenForSeat: return kWrittenForSeat;
    case kHostWrittenWithRewindKeys: return kWrittenWithRewindKeys;
    case kHostWrittenAfterKeyMapConversion: return kWrittenAfterKeyMapConversion;
    default: return kWrittenAlways;
  }
}

static constexpr ConfigKey key_of(const ConfigSetting& s, const HostRules& h) {
  const ConfigHostColumn& c = ConfigHostColumnOf(s);
  ConfigKey k{&s, section_index(s.section), s.key, s.default_value, s.range, c.field, nullptr, nullptr,
              gate_of(c.use), uint8_t(c.player), (c.use & kHostAlsoInCompat) != 0};
  if (!c.reads) return k;
  k.read = h.own || h.read ? h.read : read_by_kind(s);
  k.format = h.own ? h.format : !ConfigHostWrites(c) ? nullptr : s.kind == kValueText ? write_text : write_value;
  return k;
}

#define HOST(field, use) HostRules{nullptr, nullptr, false}
#define HOST_AT(member, i, use) HostRules{nullptr, nullptr, false}
#define HOST_READS(field, use, read) HostRules{read, nullptr, false}
#define HOST_AT_READS(member, i, use, read) HostRules{read, nullptr, false}
#define HOST_OWN(use, read, format) HostRules{read, format, true}
#define NO_HOST HostRules{nullptr, nullptr, false}
#define QF_KEY_ROW(name, schema, host, launcher, handoff, apply, page) key_of(cs::name, host),
constexpr ConfigKey kConfigKeys[] = {QF_CONFIG_ROWS(QF_KEY_ROW)};
#undef QF_KEY_ROW
#include "host/config_rows_end.h"
constexpr int kConfigKeyCount = int(sizeof(kConfigKeys) / sizeof(kConfigKeys[0]));

static constexpr int written_rows() {
  int n = 0;
  for (const ConfigKey& k : kConfigKeys) n += k.format != nullptr;
  return n;
}
static_assert(written_rows() == kConfigWrittenKeyCount, "every key the writer owns has a format");

long long ConfigKeyValue(const ConfigKey& key, const Config& config) { return field_number(config, key.field); }

long long ConfigFieldNumber(const Config& config, const ConfigField& field) { return field_number(config, field); }
void ConfigSetFieldNumber(Config* config, const ConfigField& field, long long value) {
  set_field_number(config, field, value);
}
const char* ConfigFieldText(const Config& config, const ConfigField& field) {
  return field.type == kFieldText || field.type == kFieldFileText ? field_text(config, field) : nullptr;
}
void ConfigSetFieldText(Config* config, const ConfigField& field, const char* text) {
  if (field.type == kFieldText) {
    snprintf(reinterpret_cast<char*>(field_at(config, field)), field.size, "%s", text ? text : "");
  } else if (field.type == kFieldFileText) {
    memcpy(field_at(config, field), &text, sizeof(text));
  }
}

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
