// host/config_schema.cpp
//
// The value rules both owners of config.ini share. Only the conversion between text and number
// lives here; what a side does with a value it cannot use is its own (see the header).
#include "host/config_schema.h"

#include <cstdio>
#include <cstdlib>

#include "host/util.h"

// Converts config.ini values between text and number, and applies the bounds and choice lists of a
// row. Each function works from the ConfigSetting or ConfigChoices it is handed and keeps no
// state, so the host and the launcher get the same answer for the same row. Parsing reports a
// status and leaves out-of-range numbers to the caller, while the bounding and choice functions
// always give back a usable value or index.
bool ConfigParseWholeNumber(const char* text, long long* out) {
  const char* p = text;
  if (*p == '+' || *p == '-') p++;
  // strtoll would itself skip leading blanks, so demanding a digit here is what rejects " 5", ""
  // and "+-5".
  if (*p < '0' || *p > '9') return false;
  char* end = nullptr;
  long long n = strtoll(text, &end, 10);
  if (*end) return false;
  *out = n;  // strtoll saturates on overflow
  return true;
}

ConfigParse ConfigSettingParse(const ConfigSetting& setting, const char* text, long long* out) {
  switch (setting.kind) {
    case kValueFlag: {
      bool on;
      if (!ParseBool(text, &on)) return kParseNotAValue;
      *out = on ? 1 : 0;
      return kParseOk;
    }
    case kValueNumber: {
      long long n = 0;
      if (!ConfigParseWholeNumber(text, &n)) return kParseNotAValue;
      *out = n;
      return n < setting.range.low || n > setting.range.high ? kParseOutOfRange : kParseOk;
    }
    case kValueWord:
      // others_give_first is not consulted here: an unlisted text is reported as kParseNotAValue
      // even on such a row, and the caller decides what follows.
      for (int i = 0; i < setting.words->count; i++) {
        if (StringEqualsNoCase(text, setting.words->list[i].text)) {
          *out = setting.words->list[i].value;
          return kParseOk;
        }
      }
      return kParseNotAValue;
    case kValueText:
    case kValueOwn:
      break;
  }
  return kParseNotAValue;
}

void ConfigSettingFormat(const ConfigSetting& setting, long long value, char* out, size_t size) {
  switch (setting.kind) {
    case kValueFlag:
      if (setting.flag_form == kFlagAsTrueFalse) {
        snprintf(out, size, "%s", value ? "true" : "false");
        return;
      }
      break;
    case kValueWord: {
      // A value without a word becomes the default first; the list's first word stands if the
      // default has none either, so the list must not be empty. List order picks the spelling:
      // VSync 2 is written "adaptive" because that entry precedes "2".
      const long long named = ConfigWordValue(setting, value);
      const char* text = setting.words->list[0].text;
      for (int i = 0; i < setting.words->count; i++) {
        if (setting.words->list[i].value == named) {
          text = setting.words->list[i].text;
          break;
        }
      }
      snprintf(out, size, "%s", text);
      return;
    }
    default:
      break;
  }
  snprintf(out, size, "%lld", value);
}

long long ConfigWordValue(const ConfigSetting& setting, long long value) {
  if (!setting.words) return value;
  for (int i = 0; i < setting.words->count; i++)
    if (setting.words->list[i].value == value) return value;
  return setting.default_value;
}

long long ConfigLeadingNumber(const ConfigSetting& setting, const char* text) {
  if (!text || !text[0]) return setting.default_value;
  long long value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; p++) {
    value = value * 10 + (*p - '0');
    // Stopping at the first excess also keeps long digit strings from overflowing. With a range of
    // 0 to 100, "250" goes 2, 25, 250 and returns 100.
    if (value > setting.range.high) return setting.range.high;
  }
  return value < setting.range.low ? setting.range.low : value;
}

int ConfigDeadzonePercent(long long axis_units) {
  // Adding half the divisor rounds to nearest for non-negative input: 10 percent becomes 3277
  // units, which comes back as 10.
  return int((axis_units * 100 + kConfigAxisMax / 2) / kConfigAxisMax);
}

int ConfigDeadzoneAxisUnits(long long percent) { return int((percent * kConfigAxisMax + 50) / 100); }

long long ConfigSettingBounded(const ConfigSetting& setting, long long value, long long current) {
  if (setting.zero_is_unset && value == 0) return setting.unset_use;
  const ConfigRange& range = setting.range;
  const bool within = value >= range.low && value <= range.high;
  // An in-range number failing the power-of-two test (48 & 47 is 32) drops to the rule below,
  // where kClampToRange would return it unchanged; such a row needs kUseFallback to replace it.
  if (within && (!setting.power_of_two || (value & (value - 1)) == 0)) return value;
  switch (range.rule) {
    case kClampToRange: return value < range.low ? range.low : value > range.high ? range.high : value;
    case kUseFallback: return range.fallback;
    case kKeepCurrent: return current;
  }
  return current;
}

long long ConfigOfferedLow(const ConfigSetting& setting) {
  return setting.zero_is_unset && setting.range.low == 0 ? 1 : setting.range.low;
}

long long ConfigOfferedHigh(const ConfigSetting& setting) { return setting.range.high; }

long long ConfigOfferedWithin(const ConfigSetting& setting, long long value) {
  const long long low = ConfigOfferedLow(setting), high = ConfigOfferedHigh(setting);
  return value < low ? low : value > high ? high : value;
}

int ConfigChoiceIndexOf(const ConfigChoices& choices, long long value) {
  for (int i = 0; i < choices.count; i++)
    if (choices.values[i] == value) return i;
  return -1;
}

int ConfigChoiceIndex(const ConfigChoices& choices, long long value) {
  const int i = ConfigChoiceIndexOf(choices, value);
  return i >= 0 ? i : choices.standing_for_others;
}

int ConfigChoiceIndexAtOrBelow(const ConfigChoices& choices, long long value) {
  int at = 0;
  for (int i = 0; i < choices.count; i++)
    if (choices.values[i] <= value) at = i;
  return at;
}

int ConfigChoiceAt(const ConfigChoices& choices, long long value) {
  return choices.values[ConfigChoiceIndex(choices, value)];
}

int ConfigChoiceAfter(const ConfigChoices& choices, long long value) {
  return choices.values[(ConfigChoiceIndex(choices, value) + 1) % choices.count];
}

