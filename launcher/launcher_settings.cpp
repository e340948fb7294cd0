// launcher/launcher_settings.cpp
//
// The rows are read from config.ini by the file's one reader (host/config_ini.h), the host's own,
// so that a comment, an include or an awkward value means to the launcher what it means to the
// game; they are written back only when the player changed them, through the file's rewriter,
// which keeps every other line of the file. Values are read and written by the settings schema's rules, the
// host's own, so that the launcher takes what the host takes and writes nothing the host would
// clamp or reject. A row whose value in the file is malformed or out of range leaves the host's
// value alone (the host has already read the same file by the same rule); a text too long for
// its field is ignored rather than cut, because a cut shader or folder path names something else.
#include "launcher/launcher_settings.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/config_ini.h"
#include "host/config_schema.h"
#include "host/util.h"
#include "launcher/launcher_ng_capi.h"

#define LS_FIELD(name) int(offsetof(LauncherSettings, name)), int(sizeof(LauncherSettings::name))
#define LS_ELEMENT(name, i) int(offsetof(LauncherSettings, name) + (i) * sizeof(LauncherSettings::name[0])), \
                            int(sizeof(LauncherSettings::name[0]))

namespace cs = config_schema;

// LauncherVSync of the schema's 0 off, 1 on, 2 adaptive.
static const int kVSyncNumbering[3] = {kLauncherVSyncOff, kLauncherVSyncOn, kLauncherVSyncAdaptive};

const LauncherSettingRow kSettings[kLauncherSettingRowCount] = {
    {&cs::kWindowScale, LS_FIELD(window_scale), nullptr, nullptr},
    {&cs::kFullscreen, LS_FIELD(fullscreen), nullptr, nullptr},
    {&cs::kIgnoreAspectRatio, LS_FIELD(ignore_aspect_ratio), nullptr, nullptr},
    {&cs::kLinearFiltering, LS_FIELD(linear_filtering), nullptr, nullptr},
    {&cs::kOutputMethod, LS_FIELD(output_method), nullptr, nullptr},
    {&cs::kShader, LS_FIELD(shader), &VexlinLauncherCConfig::shader_offered, nullptr},
    {&cs::kDisplayAspect, LS_FIELD(display_aspect), &VexlinLauncherCConfig::aspect_offered, nullptr},
    {&cs::kFrameBlend, LS_FIELD(frame_blend), &VexlinLauncherCConfig::frame_blend_offered, nullptr},
    {&cs::kVSync, LS_FIELD(vsync), &VexlinLauncherCConfig::vsync_offered, kVSyncNumbering},
    {&cs::kRenderer, LS_FIELD(renderer), &VexlinLauncherCConfig::renderer_offered, nullptr},
    {&cs::kEnableAudio, LS_FIELD(enable_audio), nullptr, nullptr},
    {&cs::kAudioFreq, LS_FIELD(audio_freq), nullptr, nullptr},
    {&cs::kVolume, LS_FIELD(volume), nullptr, nullptr},
    {&cs::kMsu1Enabled, LS_FIELD(msu1_enabled), &VexlinLauncherCConfig::msu1_offered, nullptr},
    {&cs::kMsu1Dir, LS_FIELD(msu1_dir), &VexlinLauncherCConfig::msu1_offered, nullptr},
    {&cs::kSkipLauncher, LS_FIELD(skip_launcher), nullptr, nullptr},
    {&cs::kRunAhead, LS_FIELD(run_ahead), &VexlinLauncherCConfig::run_ahead_offered, nullptr},
    {&cs::kRewindEnabled, LS_FIELD(rewind_enabled), &VexlinLauncherCConfig::rewind_offered, nullptr},
    {&cs::kRewindDepth, LS_FIELD(rewind_depth), &VexlinLauncherCConfig::rewind_offered, nullptr},
    {&cs::kRewindInterval, LS_FIELD(rewind_interval), &VexlinLauncherCConfig::rewind_offered, nullptr},
    {&cs::kSourceP[0], LS_ELEMENT(sources, 0), nullptr, nullptr},
    {&cs::kSourceP[1], LS_ELEMENT(sources, 1), nullptr, nullptr},
    {&cs::kDeadzone, LS_ELEMENT(deadzones, 0), nullptr, nullptr},
    {&cs::kDeadzoneP2, LS_ELEMENT(deadzones, 1), nullptr, nullptr},
    {&cs::kGuidP1, LS_ELEMENT(pad_guids, 0), nullptr, nullptr},
    {&cs::kGuidP2, LS_ELEMENT(pad_guids, 1), nullptr, nullptr},
};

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

static bool is_text(const LauncherSettingRow& row) { return row.setting->kind == kValueText; }

// The field's value of a schema value, and back; false for a value the field has no place for.
static bool field_value(const LauncherSettingRow& row, long long value, int* out) {
  if (!row.numbering) return *out = int(value), true;
  if (value < 0 || value > 2) return false;
  *out = row.numbering[value];
  return true;
}
static bool schema_value(const LauncherSettingRow& row, int field, long long* out) {
  if (!row.numbering) return *out = field, true;
  for (int v = 0; v < 3; v++)
    if (row.numbering[v] == field) return *out = v, true;
  return false;
}

// A value the host reads as it is: a flag, a word of the row, or a number within its range (the
// host's "not set" value counts as none here: the launcher keeps the working value it was given).
static bool parse_value(const LauncherSettingRow& row, const char* text, int* out) {
  long long value = 0;
  if (ConfigSettingParse(*row.setting, text, &value) != kParseOk) return false;
  if (row.setting->zero_is_unset && value == 0) return false;
  return field_value(row, value, out);
}

// Whether the host reads the field's value back as it is.
static bool writable_value(const LauncherSettingRow& row, int field, long long* value) {
  if (!schema_value(row, field, value)) return false;
  char text[32];
  ConfigSettingFormat(*row.setting, *value, text, sizeof(text));
  long long back = 0;
  return ConfigSettingParse(*row.setting, text, &back) == kParseOk && back == *value &&
         !(row.setting->zero_is_unset && back == 0);
}

// A reading of the rows: the section of a header is the index of the first row of that section.
struct RowReading {
  LauncherSettings* settings;
  const VexlinLauncherCConfig* cfg;
};

static int row_section(void*, const char* header) {
  for (int i = 0; i < kLauncherSettingRowCount; i++)
    if (ConfigIniHeaderIs(header, kSettings[i].setting->section)) return i;
  return kConfigIniSkipSection;
}

static bool apply_row(void* user, int section, char* key, char* value, const ConfigIniPlace&) {
  const RowReading& r = *static_cast<const RowReading*>(user);
  const char* section_name = kSettings[section].setting->section;
  for (const LauncherSettingRow& row : kSettings) {
    if (!equal(row.setting->section, section_name) || !equal(row.setting->key, key) || !row_active(row, r.cfg))
      continue;
    if (is_text(row)) {
      const size_t length = strlen(value);
      if (length < size_t(row.size)) memcpy(field_text(r.settings, row), value, length + 1);
    } else {
      int parsed;
      if (parse_value(row, value, &parsed)) *field_int(r.settings, row) = parsed;
    }
    break;
  }
  return true;
}

void launcher_settings_load(LauncherSettings* settings, const VexlinLauncherCConfig* cfg) {
  if (!settings || !launcher_settings_supported(cfg)) return;
  RowReading rows = {settings, cfg};
  ConfigIniReading reading;  // quiet: the host's reader reports the file's lines
  (void)ConfigIniRead(config_path(cfg), ConfigIniVisitor{&rows, row_section, apply_row}, &reading);
}

std::vector<ConfigIniEdit> launcher_settings_edits(const LauncherSettings* current, const LauncherSettings* baseline,
                                                   const VexlinLauncherCConfig* cfg) {
  std::vector<ConfigIniEdit> edits;
  if (!current || !baseline || !launcher_settings_supported(cfg)) return edits;
  for (const LauncherSettingRow& row : kSettings) {
    if (!row_active(row, cfg)) continue;
    if (is_text(row)) {
      const char* now = field_text(current, row);
      const char* before = field_text(baseline, row);
      if (!memchr(now, 0, size_t(row.size)) || !memchr(before, 0, size_t(row.size))) continue;
      if (strcmp(now, before) == 0 || strpbrk(now, "\r\n")) continue;
      edits.push_back({row.setting->section, row.setting->key, now});
      continue;
    }
    int now = field_int(current, row);
    long long value = 0;
    if (now == field_int(baseline, row) || !writable_value(row, now, &value)) continue;
    char text[32];
    ConfigSettingFormat(*row.setting, value, text, sizeof(text));
    edits.push_back({row.setting->section, row.setting->key, text});
  }
  for (int p = 0; p < 2; p++) {
    if (current->sources[p] == baseline->sources[p]) continue;
    const ConfigSetting& gamepad = cs::kEnableGamepad[p];
    char text[8];
    ConfigSettingFormat(gamepad, current->sources[p] == 2, text, sizeof(text));
    edits.push_back({gamepad.section, gamepad.key, text});
  }
  return edits;
}

// The edits of the last entry call whose host writes config.ini itself.
static std::vector<ConfigIniEdit> s_handed_over;

void launcher_settings_save(const LauncherSettings* current, const LauncherSettings* baseline,
                            const VexlinLauncherCConfig* cfg) {
  std::vector<ConfigIniEdit> edits = launcher_settings_edits(current, baseline, cfg);
  if (cfg && cfg->settings_by_host) {
    s_handed_over = std::move(edits);
    return;
  }
  if (edits.empty()) return;
  (void)ConfigIniRewrite(config_path(cfg), [&](ConfigIniText* text) { ConfigIniApply(text, edits); });
}

std::vector<ConfigIniEdit> launcher_settings_take_handed_over() {
  std::vector<ConfigIniEdit> edits = std::move(s_handed_over);
  s_handed_over.clear();
  return edits;
}
