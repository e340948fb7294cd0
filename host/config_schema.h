// host/config_schema.h
//
// The settings of config.ini as both of its owners see them: the desktop host's reader and
// writer (host/tzk_config_keys.h) and the launcher's rows (launcher/launcher_settings.h). One row
// per key: its section and name, the kind of value, the range a number must lie in, its built-in
// default, the words it accepts and the text it is written as, the value a new file is given and
// the choices the launcher offers. Each owner keeps only what is its
// own beside the row: the field it fills, when it reads or writes the key, and what it does with
// a value it cannot use (the host reports it and clamps or keeps; the launcher leaves the value
// the host gave it). So a value one side writes is a value the other side reads the same way.
//
// The rows are constants in this header, so that the host's table is constant-initialised from
// them (g_config takes its defaults while other files are still being initialised).
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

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

// The values the launcher offers for a number, in the order it steps through them, and the one
// a value off the list counts as (an index into the list).
struct ConfigChoices {
  const int* values;
  int count;
  int standing_for_others;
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
// as "%lld", a word as the first one that names the value (the list's first for a value it does
// not name).
void ConfigSettingFormat(const ConfigSetting& setting, long long value, char* out, size_t size);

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
// The index of the greatest choice not above the value (0 for one below them all), for a list in
// rising order.
int ConfigChoiceIndexAtOrBelow(const ConfigChoices& choices, long long value);
// The choice the value stands at: itself when on the list.
int ConfigChoiceAt(const ConfigChoices& choices, long long value);
// The choice after the one the value stands at, the first after the last.
int ConfigChoiceAfter(const ConfigChoices& choices, long long value);

// ---- The rows ----

namespace config_schema {

constexpr ConfigRange kAnyNumber = {LLONG_MIN, LLONG_MAX, kClampToRange, 0};

constexpr ConfigSetting row(const char* section, const char* key, ConfigValueKind kind, ConfigRange range,
                            long long default_value, const ConfigWords* words, ConfigFlagForm form) {
  return {section, key, kind, range, default_value, words, form, false, 0, default_value, false, nullptr};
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

inline constexpr ConfigWord kAspectList[] = {
    {"4:3", 0}, {"CRT", 0},          {"0", 0},
    {"8:7", 1}, {"SquarePixels", 1}, {"1", 1},
    {"1:1", 2}, {"SquareFrame", 2},  {"2", 2},
};
inline constexpr ConfigWords kAspectWords = {kAspectList, int(sizeof(kAspectList) / sizeof(kAspectList[0])), false};
inline constexpr ConfigWord kOutputList[] = {{"SDL", 0}, {"SDL-Software", 1}, {"OpenGL", 2}};
inline constexpr ConfigWords kOutputWords = {kOutputList, int(sizeof(kOutputList) / sizeof(kOutputList[0])), true};
// 0 off, 1 on, 2 adaptive: the flag words, and "adaptive" or "2" for the third choice. Written
// "0", "1" and "adaptive".
inline constexpr ConfigWord kVSyncList[] = {
    {"0", 0},     {"1", 1},    {"adaptive", 2}, {"2", 2},  {"false", 0}, {"true", 1},
    {"no", 0},    {"yes", 1},  {"off", 0},      {"on", 1},
};
inline constexpr ConfigWords kVSyncWords = {kVSyncList, int(sizeof(kVSyncList) / sizeof(kVSyncList[0])), false};

// [Graphics]
// 0 is "not set" (start-up then uses 2, and a new file, or a file written while it is unset,
// gets 3): the host reads it, the launcher leaves its own value alone.
inline constexpr ConfigSetting kWindowScale =
    in_new_file(unset_when_zero(number("Graphics", "WindowScale", 0, {0, 10, kClampToRange, 0}), 2), 3);
inline constexpr ConfigSetting kFullscreen = number("Graphics", "Fullscreen", 0, {0, 2, kKeepCurrent, 0});
inline constexpr ConfigSetting kDisplayAspect = words("Graphics", "DisplayAspect", 0, &kAspectWords);
inline constexpr ConfigSetting kOutputMethod = words("Graphics", "OutputMethod", 0, &kOutputWords);
inline constexpr ConfigSetting kLinearFiltering = flag("Graphics", "LinearFiltering", 0);
inline constexpr ConfigSetting kShader = text("Graphics", "Shader");
inline constexpr ConfigSetting kWidescreen = flag("Graphics", "Widescreen", 0);
inline constexpr ConfigSetting kFrameBlend = flag("Graphics", "FrameBlend", 0);
inline constexpr ConfigSetting kVSync = words("Graphics", "VSync", 1, &kVSyncWords);
inline constexpr ConfigSetting kRenderer = text("Graphics", "Renderer");
// A window's width and height, each at most what SDL makes a window of (0: automatic).
inline constexpr ConfigSetting kWindowSize = own("Graphics", "WindowSize", 0, {0, 16384, kKeepCurrent, 0});
inline constexpr ConfigSetting kNewRenderer = in_new_file(flag("Graphics", "NewRenderer", 0), 1);
inline constexpr ConfigSetting kIgnoreAspectRatio = flag("Graphics", "IgnoreAspectRatio", 0);
inline constexpr ConfigSetting kNoSpriteLimits = in_new_file(flag("Graphics", "NoSpriteLimits", 0), 1);
// [Sound]. The rate is what the audio device is opened with: start-up falls back to 44100 outside
// the range, and the record holds it in 16 bits.
inline constexpr ConfigSetting kEnableAudio = flag("Sound", "EnableAudio", 1);
// The launcher offers four rates; one off its list counts as 32040, so that a step gives 32000.
inline constexpr int kAudioFreqValues[] = {32000, 44100, 48000, 32040};
inline constexpr ConfigChoices kAudioFreqChoices = {kAudioFreqValues, 4, 3};
inline constexpr ConfigSetting kAudioFreq = in_new_file(
    offering(number("Sound", "AudioFreq", 32040, {11025, 48000, kUseFallback, 44100}), &kAudioFreqChoices), 32000);
inline constexpr ConfigSetting kVolume = number("Sound", "Volume", 100, {0, 100, kClampToRange, 0});
inline constexpr ConfigSetting kAudioChannels = number("Sound", "AudioChannels", 2, {1, 2, kUseFallback, 2});
// A power of two within the range, else the fallback.
inline constexpr ConfigSetting kAudioSamples =
    power_of_two(own("Sound", "AudioSamples", 512, {1, 32768, kUseFallback, 2048}));
inline constexpr ConfigSetting kMsu1Enabled = flag("Sound", "Msu1Enabled", 0);
inline constexpr ConfigSetting kMsu1Dir = text("Sound", "Msu1Dir");
// [General]
inline constexpr ConfigSetting kSkipLauncher = flag("General", "SkipLauncher", 0);
inline constexpr ConfigSetting kRunAhead = number("General", "RunAhead", 0, {0, 4, kClampToRange, 0});
inline constexpr ConfigSetting kAutosave = number("General", "Autosave", 0, kAnyNumber);
inline constexpr ConfigSetting kDisplayPerfInTitle = flag("General", "DisplayPerfInTitle", 0);
inline constexpr ConfigSetting kDisableFrameDelay = flag("General", "DisableFrameDelay", 0);
inline constexpr ConfigSetting kEnableSnes9xOracle = flag("General", "EnableSnes9xOracle", 0);
// [GamepadMap]. GamepadDeadzone is in axis units; the launcher's Deadzone rows are percent.
inline constexpr ConfigSetting kGamepadDeadzone =
    own("GamepadMap", "GamepadDeadzone", 3277, {0, 32767, kClampToRange, 0});
inline constexpr ConfigSetting kEnableGamepad[8] = {
    flag("GamepadMap", "EnableGamepad1", 1, kFlagAsTrueFalse), flag("GamepadMap", "EnableGamepad2", 1, kFlagAsTrueFalse),
    flag("GamepadMap", "EnableGamepad3", 0, kFlagAsTrueFalse), flag("GamepadMap", "EnableGamepad4", 0, kFlagAsTrueFalse),
    flag("GamepadMap", "EnableGamepad5", 0, kFlagAsTrueFalse), flag("GamepadMap", "EnableGamepad6", 0, kFlagAsTrueFalse),
    flag("GamepadMap", "EnableGamepad7", 0, kFlagAsTrueFalse), flag("GamepadMap", "EnableGamepad8", 0, kFlagAsTrueFalse),
};
// The launcher offers 0 to 50 percent in steps of 5.
inline constexpr int kDeadzoneValues[] = {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50};
inline constexpr ConfigChoices kDeadzoneChoices = {kDeadzoneValues, 11, 0};
inline constexpr ConfigSetting kDeadzone =
    offering(number("GamepadMap", "Deadzone", 0, {0, 100, kKeepCurrent, 0}), &kDeadzoneChoices);
inline constexpr ConfigSetting kDeadzoneP2 =
    offering(number("GamepadMap", "DeadzoneP2", 0, {0, 100, kKeepCurrent, 0}), &kDeadzoneChoices);
// [Controller]: a player's input source, 0 none, 1 keyboard, 2 gamepad.
inline constexpr ConfigRange kSourceRange = {0, 2, kKeepCurrent, 0};
inline constexpr ConfigSetting kSourceP[8] = {
    number("Controller", "SourceP1", 1, kSourceRange), number("Controller", "SourceP2", 0, kSourceRange),
    number("Controller", "SourceP3", 0, kSourceRange), number("Controller", "SourceP4", 0, kSourceRange),
    number("Controller", "SourceP5", 0, kSourceRange), number("Controller", "SourceP6", 0, kSourceRange),
    number("Controller", "SourceP7", 0, kSourceRange), number("Controller", "SourceP8", 0, kSourceRange),
};
inline constexpr ConfigSetting kGuidP1 = text("Controller", "GuidP1");
inline constexpr ConfigSetting kGuidP2 = text("Controller", "GuidP2");
inline constexpr ConfigSetting kRewindGesture = text("Controller", "RewindGesture");
inline constexpr ConfigSetting kLauncherGesture = text("Controller", "LauncherGesture");
// [Netplay]
inline constexpr ConfigSetting kPlayerName = text("Netplay", "PlayerName");
// [Rewind]
inline constexpr ConfigSetting kRewindEnabled = flag("Rewind", "Enabled", 1);
// The launcher offers four depths and six intervals; one off its list counts as 50 and 15.
inline constexpr int kRewindDepthValues[] = {50, 100, 150, 200};
inline constexpr ConfigChoices kRewindDepthChoices = {kRewindDepthValues, 4, 0};
inline constexpr int kRewindIntervalValues[] = {1, 4, 8, 12, 15, 30};
inline constexpr ConfigChoices kRewindIntervalChoices = {kRewindIntervalValues, 6, 4};
inline constexpr ConfigSetting kRewindDepth =
    offering(number("Rewind", "Depth", 60, {1, 600, kClampToRange, 0}), &kRewindDepthChoices);
inline constexpr ConfigSetting kRewindInterval =
    offering(number("Rewind", "Interval", 6, {1, 60, kClampToRange, 0}), &kRewindIntervalChoices);
// [Video] and [Emulation]: the old name of LinearFiltering.
inline constexpr ConfigSetting kLinearFilterCompat = flag("Video", "LinearFilter", 0);
// [Diagnostics]; CoverageCapture -1 means not set.
inline constexpr ConfigSetting kExposeCoverageMod = flag("Diagnostics", "ExposeCoverageMod", 0);
inline constexpr ConfigSetting kCoverageCapture = flag("Diagnostics", "CoverageCapture", -1);

}  // namespace config_schema
