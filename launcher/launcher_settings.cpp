// launcher/launcher_settings.cpp
//
// The rows are read from config.ini with the same tolerance the host's own reader has (any
// letter case for sections, keys and value words; "#" and ";" comments after a number) and
// written back only when the player changed them, each through the INI key writer, which keeps
// every other line of the file. A row whose value in the file is malformed or out of range
// leaves the host's value alone; a text too long for its field is ignored rather than cut,
// because a cut shader or folder path names something else.
#include "launcher/launcher_settings.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/util.h"
#include "launcher/launcher_ini_kv.h"
#include "launcher/launcher_ng_capi.h"

#define LS_FIELD(name) int(offsetof(LauncherSettings, name)), int(sizeof(LauncherSettings::name))
#define LS_ELEMENT(name, i) int(offsetof(LauncherSettings, name) + (i) * sizeof(LauncherSettings::name[0])), \
                            int(sizeof(LauncherSettings::name[0]))

const LauncherSettingRow kSettings[kLauncherSettingRowCount] = {
    {"Graphics", "WindowScale", LS_FIELD(window_scale), nullptr, kSettingInteger, 1, 8},
    {"Graphics", "Fullscreen", LS_FIELD(fullscreen), nullptr, kSettingInteger, 0, 2},
    {"Graphics", "IgnoreAspectRatio", LS_FIELD(ignore_aspect_ratio), nullptr, kSettingBoolean, 0, 1},
    {"Graphics", "LinearFiltering", LS_FIELD(linear_filtering), nullptr, kSettingBoolean, 0, 1},
    {"Graphics", "OutputMethod", LS_FIELD(output_method), nullptr, kSettingOutputMethod, 0, 2},
    {"Graphics", "Shader", LS_FIELD(shader), &VexlinLauncherCConfig::shader_offered, kSettingString, 0, 0},
    {"Graphics", "DisplayAspect", LS_FIELD(display_aspect), &VexlinLauncherCConfig::aspect_offered,
     kSettingDisplayAspect, 0, 2},
    {"Graphics", "FrameBlend", LS_FIELD(frame_blend), &VexlinLauncherCConfig::frame_blend_offered, kSettingBoolean,
     0, 1},
    {"Graphics", "VSync", LS_FIELD(vsync), &VexlinLauncherCConfig::vsync_offered, kSettingVSync, kLauncherVSyncOn,
     kLauncherVSyncAdaptive},
    {"Graphics", "Renderer", LS_FIELD(renderer), &VexlinLauncherCConfig::renderer_offered, kSettingString, 0, 0},
    {"Sound", "EnableAudio", LS_FIELD(enable_audio), nullptr, kSettingBoolean, 0, 1},
    {"Sound", "AudioFreq", LS_FIELD(audio_freq), nullptr, kSettingInteger, 8000, 96000},
    {"Sound", "Volume", LS_FIELD(volume), nullptr, kSettingInteger, 0, 100},
    {"Sound", "Msu1Enabled", LS_FIELD(msu1_enabled), &VexlinLauncherCConfig::msu1_offered, kSettingBoolean, 0, 1},
    {"Sound", "Msu1Dir", LS_FIELD(msu1_dir), &VexlinLauncherCConfig::msu1_offered, kSettingString, 0, 0},
    {"General", "SkipLauncher", LS_FIELD(skip_launcher), nullptr, kSettingBoolean, 0, 1},
    {"General", "RunAhead", LS_FIELD(run_ahead), &VexlinLauncherCConfig::run_ahead_offered, kSettingInteger, 0, 4},
    {"Rewind", "Enabled", LS_FIELD(rewind_enabled), &VexlinLauncherCConfig::rewind_offered, kSettingBoolean, 0, 1},
    {"Rewind", "Depth", LS_FIELD(rewind_depth), &VexlinLauncherCConfig::rewind_offered, kSettingInteger, 1, 600},
    {"Rewind", "Interval", LS_FIELD(rewind_interval), &VexlinLauncherCConfig::rewind_offered, kSettingInteger, 1,
     60},
    {"Controller", "SourceP1", LS_ELEMENT(sources, 0), nullptr, kSettingInteger, 0, 2},
    {"Controller", "SourceP2", LS_ELEMENT(sources, 1), nullptr, kSettingInteger, 0, 2},
    {"GamepadMap", "Deadzone", LS_ELEMENT(deadzones, 0), nullptr, kSettingInteger, 0, 100},
    {"GamepadMap", "DeadzoneP2", LS_ELEMENT(deadzones, 1), nullptr, kSettingInteger, 0, 100},
    {"Controller", "GuidP1", LS_ELEMENT(pad_guids, 0), nullptr, kSettingString, 0, 0},
    {"Controller", "GuidP2", LS_ELEMENT(pad_guids, 1), nullptr, kSettingString, 0, 0},
};

// The longest line the reader takes; a longer one is skipped whole.
static constexpr size_t kLineBuffer = 2048;
static constexpr size_t kSectionMax = 63;

int launcher_settings_supported(const VexlinLauncherCConfig* cfg) {
  return cfg && equal(cfg->console_name, "SUPER NINTENDO") ? 1 : 0;
}

static const char* config_path(const VexlinLauncherCConfig* cfg) {
  return cfg->config_path && cfg->config_path[0] ? cfg->config_path : "config.ini";
}

static bool row_active(const LauncherSettingRow& row, const VexlinLauncherCConfig* cfg) {
  return !row.gate || cfg->*row.gate != 0;
}

static char* field_text(LauncherSettings* s, const LauncherSettingRow& row) {
  return reinterpret_cast<char*>(s) + row.offset;
}
static const char* field_text(const LauncherSettings* s, const LauncherSettingRow& row) {
  return reinterpret_cast<const char*>(s) + row.offset;
}
static int* field_int(LauncherSettings* s, const LauncherSettingRow& row) {
  return reinterpret_cast<int*>(reinterpret_cast<char*>(s) + row.offset);
}
static int field_int(const LauncherSettings* s, const LauncherSettingRow& row) {
  return *reinterpret_cast<const int*>(reinterpret_cast<const char*>(s) + row.offset);
}

static std::string trim(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && isspace(static_cast<unsigned char>(text[start]))) start++;
  while (end > start && isspace(static_cast<unsigned char>(text[end - 1]))) end--;
  return text.substr(start, end - start);
}

// A whole decimal number within the row's range.
static bool parse_number(const std::string& text, int min, int max, int* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long value = strtol(text.c_str(), &end, 10);
  if (errno == ERANGE || end == text.c_str() || *end) return false;
  bool digit = false;
  for (const char* p = text.c_str(); p < end; p++)
    if (isdigit(static_cast<unsigned char>(*p))) digit = true;
  if (!digit || value < min || value > max) return false;
  *out = int(value);
  return true;
}

static bool parse_value(const LauncherSettingRow& row, const std::string& text, int* out) {
  const char* t = text.c_str();
  switch (row.type) {
    case kSettingBoolean:
      if (equal(t, "true")) return *out = 1, true;
      if (equal(t, "false")) return *out = 0, true;
      return parse_number(text, row.min, row.max, out);
    case kSettingOutputMethod:
      if (equal(t, "SDL")) return *out = 0, true;
      if (equal(t, "SDL-Software")) return *out = 1, true;
      if (equal(t, "OpenGL")) return *out = 2, true;
      return false;
    case kSettingVSync:
      if (equal(t, "1") || equal(t, "true")) return *out = kLauncherVSyncOn, true;
      if (equal(t, "0") || equal(t, "false")) return *out = kLauncherVSyncOff, true;
      if (equal(t, "adaptive")) return *out = kLauncherVSyncAdaptive, true;
      return false;
    case kSettingDisplayAspect:
      if (equal(t, "4:3") || equal(t, "CRT") || equal(t, "0")) return *out = 0, true;
      if (equal(t, "8:7") || equal(t, "SquarePixels") || equal(t, "1")) return *out = 1, true;
      if (equal(t, "1:1") || equal(t, "SquareFrame") || equal(t, "2")) return *out = 2, true;
      return false;
    case kSettingInteger:
      return parse_number(text, row.min, row.max, out);
    case kSettingString:
      break;
  }
  return false;
}

static void apply_line(LauncherSettings* settings, const VexlinLauncherCConfig* cfg, const std::string& section,
                       const std::string& line) {
  size_t equals = line.find('=');
  if (section.empty() || equals == std::string::npos) return;
  std::string key = trim(line.substr(0, equals));
  std::string value = trim(line.substr(equals + 1));
  for (const LauncherSettingRow& row : kSettings) {
    if (!equal(row.section, section.c_str()) || !equal(row.key, key.c_str()) || !row_active(row, cfg)) continue;
    if (row.type == kSettingString) {
      if (value.size() < size_t(row.size) && value.find('\0') == std::string::npos)
        memcpy(field_text(settings, row), value.c_str(), value.size() + 1);
      return;
    }
    size_t comment = value.find_first_of("#;");
    std::string number = trim(comment == std::string::npos ? value : value.substr(0, comment));
    int parsed;
    if (parse_value(row, number, &parsed)) *field_int(settings, row) = parsed;
    return;
  }
}

void launcher_settings_load(LauncherSettings* settings, const VexlinLauncherCConfig* cfg) {
  if (!settings || !launcher_settings_supported(cfg)) return;
  uint8_t* data = nullptr;
  size_t length = 0;
  if (ReadFileIfPresent(config_path(cfg), &data, &length) != kFileRead) return;
  const char* text = reinterpret_cast<const char*>(data);
  std::string section;
  size_t start = 0;
  while (start < length) {
    const char* newline = static_cast<const char*>(memchr(text + start, '\n', length - start));
    size_t end = newline ? size_t(newline - text) : length;
    size_t line_length = end - start + (newline ? 1 : 0);
    std::string raw(text + start, end - start);
    start = end + 1;
    if (line_length > kLineBuffer - 1) continue;
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      section = close == std::string::npos ? std::string() : trim(line.substr(1, close - 1));
      if (section.size() > kSectionMax) section.resize(kSectionMax);
      continue;
    }
    apply_line(settings, cfg, section, line);
  }
  free(data);
}

static const char* value_word(const LauncherSettingRow& row, int value, char* number, size_t size) {
  switch (row.type) {
    case kSettingOutputMethod: {
      static const char* const kNames[] = {"SDL", "SDL-Software", "OpenGL"};
      return kNames[value];
    }
    case kSettingVSync:
      return value == kLauncherVSyncOff ? "0" : value == kLauncherVSyncAdaptive ? "adaptive" : "1";
    case kSettingDisplayAspect: {
      static const char* const kNames[] = {"4:3", "8:7", "1:1"};
      return kNames[value];
    }
    default:
      snprintf(number, size, "%d", value);
      return number;
  }
}

void launcher_settings_save(const LauncherSettings* current, const LauncherSettings* baseline,
                            const VexlinLauncherCConfig* cfg) {
  if (!current || !baseline || !launcher_settings_supported(cfg)) return;
  const char* path = config_path(cfg);
  for (const LauncherSettingRow& row : kSettings) {
    if (!row_active(row, cfg)) continue;
    if (row.type == kSettingString) {
      const char* now = field_text(current, row);
      const char* before = field_text(baseline, row);
      if (!memchr(now, 0, size_t(row.size)) || !memchr(before, 0, size_t(row.size))) continue;
      if (strcmp(now, before) == 0 || strpbrk(now, "\r\n")) continue;
      launcher_ini_kv_write(path, row.section, row.key, now);
      continue;
    }
    int now = field_int(current, row);
    if (now == field_int(baseline, row) || now < row.min || now > row.max) continue;
    char number[16];
    launcher_ini_kv_write(path, row.section, row.key, value_word(row, now, number, sizeof(number)));
  }
  if (current->sources[0] != baseline->sources[0])
    launcher_ini_kv_write(path, "GamepadMap", "EnableGamepad1", current->sources[0] == 2 ? "true" : "false");
  if (current->sources[1] != baseline->sources[1])
    launcher_ini_kv_write(path, "GamepadMap", "EnableGamepad2", current->sources[1] == 2 ? "true" : "false");
}
