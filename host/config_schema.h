// host/config_schema.h
//
// The settings of config.ini as both of its owners see them: the desktop host's reader and
// writer (host/tzk_config_keys.h) and the launcher's rows (launcher/launcher_settings.h). One row
// per key: its section and name, the kind of value, the range a number must lie in, its built-in
// default, the words it accepts and the text it is written as, the value a new file is given and
// the choices the launcher offers. The rows are made from the list of settings,
// host/config_rows.h, whose line for a key also names the fields it fills on both sides, how it
// crosses the launcher hand-off, how a change applies and where the launcher shows it. What a
// side does with a value it cannot use is its own (the host reports it and clamps or keeps; the
// launcher leaves the value the host gave it). So a value one side writes is a value the other
// side reads the same way.
//
// The rows are constants in this header, so that the host's table is constant-initialised from
// them (g_config takes its defaults while other files are still being initialised).
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

#include "host/config_rows.h"

enum ConfigValueKind : uint8_t {
  kValueFlag,    // ParseBool's words (0 1 true false yes no on off, any letter case)
  kValueNumber,  // a whole decimal number within the range
  kValueWord,    // one of the row's words (any letter case)
  kValueText,    // the text as written
  kValueOwn,     // a form of its own, read by the host's reader for that key alone
};

// What the host's reader does with a whole number outside a key's range.
enum ConfigOutOfRange : uint8_t {
  kClampToRange,  // the nearer end of the range
  kUseFallback,   // the value start-up works with instead
  kKeepCurrent,   // rejected: the field keeps what it has
};

struct ConfigRange {
  long long low, high;
  ConfigOutOfRange rule;
  long long fallback;
};

// A value given as a word: the words a key accepts, in the order the writers look for the first
// that names the field's value.
struct ConfigWord {
  const char* text;
  uint8_t value;
};
struct ConfigWords {
  const ConfigWord* list;
  int count;
  bool others_give_first;  // the host reads any other text as the first word's value
};

// How a flag is written.
enum ConfigFlagForm : uint8_t {
  kFlagAsDigit,      // "0" / "1"
  kFlagAsTrueFalse,  // "false" / "true"
};

// The values the launcher offers for a number, in the order it steps through them, the one a
// value off the list counts as (an index into the list), and the words it shows them as (null:
// the numbers).
struct ConfigChoices {
  const int* values;
  int count;
  int standing_for_others;
  const char* const* labels;
};

struct ConfigSetting {
  const char* section;  // as written between the brackets
  const char* key;
  ConfigValueKind kind;
  ConfigRange range;        // of a number
  long long default_value;  // of a number or flag; texts start empty
  const ConfigWords* words; // of a word
  ConfigFlagForm flag_form;
  bool zero_is_unset;       // a number whose 0 means "not set": the host reads it, the launcher leaves it
  long long unset_use;      // with zero_is_unset: the value start-up works with while it is not set
  long long new_file_value; // the value a new config.ini is written with (the default unless told)
  bool power_of_two;        // a number that must also be a power of two (else the range's fallback)
  const ConfigChoices* offered;  // the launcher's choices; null: the whole range
  const char* empty_text;   // what an empty text is written as
  const int* launcher_numbering;  // for a word the launcher's field numbers otherwise: its number of
                                  // each of the row's values 0, 1, 2...; null: the same numbers
};

// ---- Reading and writing a value ----

enum ConfigParse : uint8_t {
  kParseOk,
  kParseNotAValue,    // not a number, flag or word of the row
  kParseOutOfRange,   // a whole number outside the range (*out holds it)
};

// A whole decimal number with an optional sign and nothing else. A number beyond 64 bits counts
// as one (saturated), so that it reads as out of range rather than as no number.
bool ConfigParseWholeNumber(const char* text, long long* out);

// A flag, number or word value of the row in *out. Text and own-form rows are not values here.
ConfigParse ConfigSettingParse(const ConfigSetting& setting, const char* text, long long* out);

// The text a flag, number or word value is written as (cut to size): a flag in its form, a number
// as "%lld", a word as the first one that names the value (the default's for a value it does not
// name).
void ConfigSettingFormat(const ConfigSetting& setting, long long value, char* out, size_t size);

// A word row's value as it stands when its words name it, else the row's default.
long long ConfigWordValue(const ConfigSetting& setting, long long value);

// A number read from the leading decimal digits of text (none: 0), within the row's range; the
// row's default for an empty text. For the hand-edited rows that have always been read so.
long long ConfigLeadingNumber(const ConfigSetting& setting, const char* text);

// A stick's deadzone in axis units (of +-kConfigAxisMax) as the launcher's percent, and back.
constexpr int kConfigAxisMax = 32767;
int ConfigDeadzonePercent(long long axis_units);
int ConfigDeadzoneAxisUnits(long long percent);

// ---- Bounds and choices ----

// The value start-up works with for a number of the row: an unset 0 gives the row's unset_use; a
// number within the range (and a power of two where the row asks for one) stays; one outside goes
// to the nearer end or to the fallback by the row's rule, and a rejected one (kKeepCurrent) to
// `current`.
long long ConfigSettingBounded(const ConfigSetting& setting, long long value, long long current);

// The lowest and highest value the launcher offers for a number row without a choice list: the
// range, from 1 where 0 means "not set".
long long ConfigOfferedLow(const ConfigSetting& setting);
long long ConfigOfferedHigh(const ConfigSetting& setting);
// The value clamped to those.
long long ConfigOfferedWithin(const ConfigSetting& setting, long long value);

// The index in the row's choice list of a value, or of the choice a value off the list counts as.
int ConfigChoiceIndex(const ConfigChoices& choices, long long value);
// The index of a value on the list, -1 for one off it.
int ConfigChoiceIndexOf(const ConfigChoices& choices, long long value);
// The index of the greatest choice not above the value (0 for one below them all), for a list in
// rising order.
int ConfigChoiceIndexAtOrBelow(const ConfigChoices& choices, long long value);
// The choice the value stands at: itself when on the list.
int ConfigChoiceAt(const ConfigChoices& choices, long long value);
// The choice after the one the value stands at, the first after the last.
int ConfigChoiceAfter(const ConfigChoices& choices, long long value);


// ---- The rows ----

// [Graphics] OutputMethod: the renderer back end (Config::OutputMethod and the launcher's
// output_method number them alike).
enum ConfigOutputMethod : uint8_t {
  kOutputSdl = 0,          // an SDL render driver ([Graphics] Renderer names which)
  kOutputSdlSoftware = 1,  // SDL's software renderer
  kOutputOpenGL = 2,       // the OpenGL 3.3 back end (shader presets, screenshots)
};

namespace config_schema {

constexpr ConfigRange kAnyNumber = {LLONG_MIN, LLONG_MAX, kClampToRange, 0};

constexpr ConfigSetting row(const char* section, const char* key, ConfigValueKind kind, ConfigRange range,
                            long long default_value, const ConfigWords* words, ConfigFlagForm form) {
  return {section, key, kind, range, default_value, words, form, false, 0, default_value, false, nullptr, "", nullptr};
}
constexpr ConfigSetting flag(const char* section, const char* key, long long default_value,
                             ConfigFlagForm form = kFlagAsDigit) {
  return row(section, key, kValueFlag, kAnyNumber, default_value, nullptr, form);
}
constexpr ConfigSetting number(const char* section, const char* key, long long default_value, ConfigRange range) {
  return row(section, key, kValueNumber, range, default_value, nullptr, kFlagAsDigit);
}
constexpr ConfigSetting words(const char* section, const char* key, long long default_value,
                              const ConfigWords* list) {
  return row(section, key, kValueWord, kAnyNumber, default_value, list, kFlagAsDigit);
}
constexpr ConfigSetting text(const char* section, const char* key) {
  return row(section, key, kValueText, kAnyNumber, 0, nullptr, kFlagAsDigit);
}
constexpr ConfigSetting own(const char* section, const char* key, long long default_value, ConfigRange range) {
  return row(section, key, kValueOwn, range, default_value, nullptr, kFlagAsDigit);
}
// A number whose 0 means "not set", with the value start-up then works with.
constexpr ConfigSetting unset_when_zero(ConfigSetting s, long long used) {
  s.zero_is_unset = true;
  s.unset_use = used;
  return s;
}
constexpr ConfigSetting in_new_file(ConfigSetting s, long long value) {
  s.new_file_value = value;
  return s;
}
constexpr ConfigSetting power_of_two(ConfigSetting s) {
  s.power_of_two = true;
  return s;
}
constexpr ConfigSetting offering(ConfigSetting s, const ConfigChoices* choices) {
  s.offered = choices;
  return s;
}
constexpr ConfigSetting empty_written_as(ConfigSetting s, const char* text) {
  s.empty_text = text;
  return s;
}
constexpr ConfigSetting numbered(ConfigSetting s, const int* launcher_numbers) {
  s.launcher_numbering = launcher_numbers;
  return s;
}

inline constexpr ConfigWord kAspectList[] = {
    {"4:3", 0}, {"CRT", 0},          {"0", 0},
    {"8:7", 1}, {"SquarePixels", 1}, {"1", 1},
    {"1:1", 2}, {"SquareFrame", 2},  {"2", 2},
};
inline constexpr ConfigWords kAspectWords = {kAspectList, int(sizeof(kAspectList) / sizeof(kAspectList[0])), false};
inline constexpr ConfigWord kOutputList[] = {
    {"SDL", kOutputSdl}, {"SDL-Software", kOutputSdlSoftware}, {"OpenGL", kOutputOpenGL}};
inline constexpr ConfigWords kOutputWords = {kOutputList, int(sizeof(kOutputList) / sizeof(kOutputList[0])), true};
// 0 off, 1 on, 2 adaptive: the flag words, and "adaptive" or "2" for the third choice. Written
// "0", "1" and "adaptive".
inline constexpr ConfigWord kVSyncList[] = {
    {"0", 0},     {"1", 1},    {"adaptive", 2}, {"2", 2},  {"false", 0}, {"true", 1},
    {"no", 0},    {"yes", 1},  {"off", 0},      {"on", 1},
};
inline constexpr ConfigWords kVSyncWords = {kVSyncList, int(sizeof(kVSyncList) / sizeof(kVSyncList[0])), false};

// The launcher offers four rates; one off its list counts as 32040, so that a step gives 32000.
inline constexpr int kAudioFreqValues[] = {32000, 44100, 48000, 32040};
inline constexpr ConfigChoices kAudioFreqChoices = {kAudioFreqValues, 4, 3, nullptr};
// 0 windowed, 1 desktop fullscreen ("borderless"), 2 fullscreen with a mode change ("exclusive").
inline constexpr int kFullscreenValues[] = {0, 1, 2};
inline constexpr const char* kFullscreenLabels[] = {"Off", "Borderless", "Exclusive"};
inline constexpr ConfigChoices kFullscreenChoices = {kFullscreenValues, 3, 0, kFullscreenLabels};
inline constexpr int kDeadzoneValues[] = {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50};
inline constexpr ConfigChoices kDeadzoneChoices = {kDeadzoneValues, 11, 0, nullptr};
// The launcher's rewind choices. A depth or interval off them (the game's own 60 and 6) stays as
// it is until the player steps the row.
inline constexpr int kRewindDepthValues[] = {50, 100, 150, 200};
inline constexpr ConfigChoices kRewindDepthChoices = {kRewindDepthValues, 4, 0, nullptr};
inline constexpr int kRewindIntervalValues[] = {1, 4, 8, 12, 15, 30};
inline constexpr ConfigChoices kRewindIntervalChoices = {kRewindIntervalValues, 6, 4, nullptr};
inline constexpr ConfigRange kSourceRange = {0, 2, kKeepCurrent, 0};
// The launcher's VSync field numbers the schema's 0 off, 1 on, 2 adaptive as 2, 1 and 3
// (LauncherVSync, launcher/launcher_settings.h).
inline constexpr int kLauncherVSyncNumbers[] = {2, 1, 3};

// Every row of host/config_rows.h.
#define QF_SCHEMA_ROW(name, schema, host, launcher, handoff, apply, page) inline constexpr ConfigSetting name = schema;
QF_CONFIG_ROWS(QF_SCHEMA_ROW)
#undef QF_SCHEMA_ROW

// The rows of the players' keys, by player.
inline constexpr const ConfigSetting* kEnableGamepad[8] = {&kEnableGamepad1, &kEnableGamepad2, &kEnableGamepad3,
                                                           &kEnableGamepad4, &kEnableGamepad5, &kEnableGamepad6,
                                                           &kEnableGamepad7, &kEnableGamepad8};
inline constexpr const ConfigSetting* kSourceP[8] = {&kSourceP1, &kSourceP2, &kSourceP3, &kSourceP4,
                                                     &kSourceP5, &kSourceP6, &kSourceP7, &kSourceP8};

// A pad's own deadzone in its [Controller.<guid>] profile, percent: read from its leading digits
// (none: 0), 10 when the profile has none.
inline constexpr ConfigSetting kPadProfileDeadzone = number("Controller.", "Deadzone", 10, {0, 100, kClampToRange, 0});

}  // namespace config_schema
