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
#include "launcher/launcher_setting_columns.h"

namespace cs = config_schema;

// The rows of host/config_rows.h whose key the launcher also reads and writes, in their order.
namespace {
struct Rows {
  LauncherSettingRow rows[kLauncherSettingRowCount];
};
constexpr Rows keyed() {
  Rows out{};
  int n = 0;
  for (const LauncherColumn& c : launcher_columns::kEvery)
    if (c.keyed) out.rows[n++] = {c.setting, c.offset, c.size, c.offer};
  return out;
}
constexpr Rows kKeyed = keyed();
}  // namespace

const LauncherSettingRow (&kSettings)[kLauncherSettingRowCount] = kKeyed.rows;

// The launcher's VSync numbers the schema's values its own way.
static_assert(cs::kLauncherVSyncNumbers[0] == kLauncherVSyncOff && cs::kLauncherVSyncNumbers[1] == kLauncherVSyncOn &&
              cs::kLauncherVSyncNumbers[2] == kLauncherVSyncAdaptive);

bool LauncherFieldOfSchemaValue(const ConfigSetting& setting, long long value, int* field) {
  if (!setting.launcher_numbering) return *field = int(value), true;
  if (!setting.words) return false;
  for (int i = 0; i < setting.words->count; i++) {
    if (setting.words->list[i].value != value) continue;
    *field = setting.launcher_numbering[value];
    return true;
  }
  return false;
}

bool LauncherSchemaValueOfField(const ConfigSetting& setting, int field, long long* value) {
  if (!setting.launcher_numbering) return *value = field, true;
  for (int i = 0; i < setting.words->count; i++) {
    const long long v = setting.words->list[i].value;
    if (setting.launcher_numbering[v] == field) return *value = v, true;
  }
  return false;
}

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
  return LauncherFieldOfSchemaValue(*row.setting, value, out);
}
static bool schema_value(const LauncherSettingRow& row, int field, long long* out) {
  return LauncherSchemaValueOfField(*row.setting, field, out);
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
    const ConfigSetting& gamepad = *cs::kEnableGamepad[p];
    char text[8];
    ConfigSettingFormat(gamepad, current->sources[p] == 2, text, sizeof(text));
    edits.push_back({gamepad.section, gamepad.key, text});
  }
  return edits;
}

// What the last entry call whose host writes config.ini itself kept for it, and the edits staged
// while the launcher runs.
static LauncherHandOver s_handed_over;
static std::vector<ConfigIniEdit> s_staged;

void launcher_settings_save(const LauncherSettings* current, const LauncherSettings* baseline,
                            const VexlinLauncherCConfig* cfg) {
  std::vector<ConfigIniEdit> edits = launcher_settings_edits(current, baseline, cfg);
  if (cfg && cfg->settings_by_host) {
    edits.insert(edits.end(), s_staged.begin(), s_staged.end());
    s_staged.clear();
    s_handed_over.edits = std::move(edits);
    s_handed_over.has_baseline = baseline != nullptr;
    if (baseline) s_handed_over.baseline = *baseline;
    return;
  }
  if (edits.empty()) return;
  (void)ConfigIniRewrite(config_path(cfg), [&](ConfigIniText* text) { ConfigIniApply(text, edits); });
}

LauncherHandOver launcher_settings_take_handed_over() {
  LauncherHandOver taken = std::move(s_handed_over);
  s_handed_over.edits.clear();
  s_handed_over.has_baseline = false;
  return taken;
}

static bool same_key(const ConfigIniEdit& e, const char* section, const char* key) {
  return StringEqualsNoCase(e.section.c_str(), section) && StringEqualsNoCase(e.key.c_str(), key);
}

void launcher_settings_stage(bool host_writes, const char* path, const std::vector<ConfigIniEdit>& edits) {
  if (edits.empty()) return;
  if (!host_writes) {
    (void)ConfigIniRewrite(path && path[0] ? path : "config.ini",
                           [&](ConfigIniText* text) { ConfigIniApply(text, edits); });
    return;
  }
  for (const ConfigIniEdit& e : edits) {
    bool replaced = false;
    for (ConfigIniEdit& kept : s_staged) {
      if (!same_key(kept, e.section.c_str(), e.key.c_str())) continue;
      kept.value = e.value;
      replaced = true;
    }
    if (!replaced) s_staged.push_back(e);
  }
}

const char* launcher_settings_staged_value(const char* section, const char* key) {
  if (!section || !key) return nullptr;
  for (const ConfigIniEdit& kept : s_staged)
    if (same_key(kept, section, key)) return kept.value.c_str();
  return nullptr;
}

void launcher_settings_forget_staged() { s_staged.clear(); }
