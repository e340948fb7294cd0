// host/tzk_config_keys.h
//
// The keys of config.ini that fill the settings record, one row each: the key's row of the
// settings schema (host/config_schema.h: section, key, range, default, words, text form, shared
// with the launcher), the field of Config, how the value is read and how it is written back. The
// reader (host/tzk_config.cpp), the built-in defaults and the writer (host/tzk_config_writer.cpp)
// all walk this one table, so that a key accepts the texts it is written as, and a range or a
// default is written once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/config_schema.h"
#include "host/tzk_config.h"

struct Config;

// What a row's field holds; taken from the member's type, so that it cannot disagree with it.
enum ConfigFieldType : uint8_t {
  kFieldNone,      // the row fills no field (or fills fields of its own, as WindowSize does)
  kFieldByte,      // uint8_t
  kFieldShort,     // uint16_t
  kFieldInt,       // int32_t
  kFieldText,      // char[n], cut to the array
  kFieldFileText,  // const char* into the kept text of the file that set it
};

struct ConfigField {
  ConfigFieldType type;
  uint16_t offset;  // in Config
  uint16_t size;    // in bytes
};

template <typename T>
constexpr ConfigFieldType ConfigFieldTypeOf() {
  if constexpr (std::is_enum_v<T>) return ConfigFieldTypeOf<std::underlying_type_t<T>>();
  else if constexpr (std::is_same_v<T, uint8_t>) return kFieldByte;
  else if constexpr (std::is_same_v<T, uint16_t>) return kFieldShort;
  else if constexpr (std::is_same_v<T, int32_t>) return kFieldInt;
  else if constexpr (std::is_same_v<T, const char*>) return kFieldFileText;
  else {
    static_assert(std::is_same_v<T, char[sizeof(T)]>, "a configuration field is a number, a text or a pointer");
    return kFieldText;
  }
}

#define CONFIG_FIELD(member) \
  ConfigField{ConfigFieldTypeOf<decltype(Config::member)>(), uint16_t(offsetof(Config, member)), \
              uint16_t(sizeof(Config::member))}
#define CONFIG_ELEMENT(member, i)                                                                       \
  ConfigField{ConfigFieldTypeOf<std::remove_extent_t<decltype(Config::member)>>(),                      \
              uint16_t(offsetof(Config, member) + (i) * sizeof(Config::member[0])),                     \
              uint16_t(sizeof(Config::member[0]))}

// When the writer leaves out one of its rows.
enum ConfigWriteGate : uint8_t {
  kWrittenAlways,
  kWrittenForSeat,                // only while the player's seat is below ConfigPadSeats()
  kWrittenWithRewindKeys,         // only after ConfigEnableRewindKeys
  kWrittenAfterKeyMapConversion,  // only for a VolumeUp/VolumeDown conversion not yet written back
};

// What the host does with a key (the `use` of a row's host column, host/config_rows.h): read it
// only, or also own it in the writer, always or under one of the writer's gates; a key may also be
// read in the compatibility sections [Video] and [Emulation].
enum ConfigHostUse : uint8_t {
  kHostRead = 0,
  kHostWritten = 1,
  kHostWrittenForSeat = 2,
  kHostWrittenWithRewindKeys = 3,
  kHostWrittenAfterKeyMapConversion = 4,
  kHostAlsoInCompat = 0x10,
};

struct ConfigKey;
// Reads value into the row's field; false means "Can't parse".
using ConfigKeyRead = bool (*)(const ConfigKey& key, const char* value, Config* config);
// The text the writer puts after "key = " (cut to size).
using ConfigKeyFormat = void (*)(const ConfigKey& key, const Config& config, char* out, size_t size);

struct ConfigKey {
  const ConfigSetting* setting;  // the key's schema row; the next four are copied from it
  int section;                   // ConfigSection (host/tzk_config.h)
  const char* key;
  long long default_value;       // of a number field; texts start empty
  ConfigRange range;             // of a number
  ConfigField field;
  ConfigKeyRead read;       // null: the section's own reader takes the key ([KeyMap] bindings)
  ConfigKeyFormat format;   // null: not written
  ConfigWriteGate gate;
  uint8_t player;           // 1..8 for a player's key, else 0
  bool in_compat;           // also read in [Video] and [Emulation]

};

// A row for every line of host/config_rows.h, in its order (the writer adds the keys a file lacks
// in this order); a key the host does not read has a row without a reader.
extern const ConfigKey kConfigKeys[];
extern const int kConfigKeyCount;
// The host column of a line of host/config_rows.h: whether the host reads the key, the field of
// Config it fills (none for a key of its own reading), the player of an element (1..8, else 0)
// and what the writer does with it.
struct ConfigHostColumn {
  const ConfigSetting* setting;
  bool reads;
  ConfigField field;
  int player;
  int use;  // ConfigHostUse
};
namespace config_host_columns {
#define HOST(field, use) true, CONFIG_FIELD(field), 0, use
#define HOST_AT(member, i, use) true, CONFIG_ELEMENT(member, i), (i) + 1, use
#define HOST_READS(field, use, read) HOST(field, use)
#define HOST_AT_READS(member, i, use, read) HOST_AT(member, i, use)
#define HOST_OWN(use, read, format) true, ConfigField{kFieldNone, 0, 0}, 0, use
#define NO_HOST false, ConfigField{kFieldNone, 0, 0}, 0, kHostRead
#define QF_HOST_COLUMN(name, schema, host, launcher, handoff, apply, page) \
  ConfigHostColumn{&config_schema::name, host},
inline constexpr ConfigHostColumn kEvery[] = {QF_CONFIG_ROWS(QF_HOST_COLUMN)};
#undef QF_HOST_COLUMN
#include "host/config_rows_end.h"
}  // namespace config_host_columns

constexpr const ConfigHostColumn& ConfigHostColumnOf(const ConfigSetting& setting) {
  return ConfigRowColumn(config_host_columns::kEvery, setting);
}
constexpr bool ConfigHostWrites(const ConfigHostColumn& c) { return (c.use & 0x0F) != kHostRead; }

// The keys the writer owns: the lines whose host column writes the key.
constexpr int kConfigWrittenKeyCount = [] {
  int n = 0;
  for (const ConfigHostColumn& c : config_host_columns::kEvery) n += ConfigHostWrites(c);
  return n;
}();

// The row the reader applies for key in section (any letter case), or null.
const ConfigKey* ConfigKeyFind(int section, const char* key);

// The number a row's field holds in config (0 for a text or a row without a field).
long long ConfigKeyValue(const ConfigKey& key, const Config& config);

// A field of the record: its number (0 for a text or no field), stored number (cut to the
// field's type), text (null for none) and stored text (an array's cut to it; a file text pointed
// at, so `text` must outlive the record's use of it).
long long ConfigFieldNumber(const Config& config, const ConfigField& field);
void ConfigSetFieldNumber(Config* config, const ConfigField& field, long long value);
const char* ConfigFieldText(const Config& config, const ConfigField& field);
void ConfigSetFieldText(Config* config, const ConfigField& field, const char* text);

// Every field at its built-in default: zero, empty or null unless its row says otherwise.
void ConfigKeyDefaults(Config* config);

// A section's name as the writer writes it between brackets ("Graphics"); null for one without.
const char* ConfigSectionName(int section);
// The section a bracketed line names (whole line, any letter case), or -1 for none the reader
// knows.
int ConfigSectionOfHeader(const char* line);
