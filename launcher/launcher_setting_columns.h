// launcher/launcher_setting_columns.h
//
// The launcher column of every line of host/config_rows.h, expanded once for all who need it: the
// launcher's config.ini rows (kSettings), the host's hand-off and the settings page look a
// setting's field of LauncherSettings and the descriptor's offer of it up here.
#pragma once
#include <cstddef>

#include "host/config_rows.h"
#include "host/config_schema.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"

struct LauncherColumn {
  const ConfigSetting* setting;
  bool field;                         // the launcher's record holds the value
  bool keyed;                         // the launcher reads and writes the key too (a kSettings row)
  int offset, size;                   // of the field (of the element) in LauncherSettings
  int VexlinLauncherCConfig::*offer;  // null: always offered
};

namespace launcher_columns {
#define QF_LS_SPAN(field) int(offsetof(LauncherSettings, field)), int(sizeof(LauncherSettings::field))
#define QF_LS_AT(member, i)                                                         \
  int(offsetof(LauncherSettings, member) + (i) * sizeof(LauncherSettings::member[0])), \
      int(sizeof(LauncherSettings::member[0]))
#define LAUNCHER_KEY(field) true, true, QF_LS_SPAN(field), nullptr
#define LAUNCHER_KEY_IF(field, offer) true, true, QF_LS_SPAN(field), &VexlinLauncherCConfig::offer
#define LAUNCHER_KEY_AT(member, i) true, true, QF_LS_AT(member, i), nullptr
#define LAUNCHER_FIELD(field) true, false, QF_LS_SPAN(field), nullptr
#define LAUNCHER_FIELD_AT(member, i) true, false, QF_LS_AT(member, i), nullptr
#define NO_LAUNCHER false, false, 0, 0, nullptr
#define QF_LAUNCHER_COLUMN(name, schema, host, launcher, handoff, apply, page) \
  LauncherColumn{&config_schema::name, launcher},
inline constexpr LauncherColumn kEvery[] = {QF_CONFIG_ROWS(QF_LAUNCHER_COLUMN)};
#undef QF_LAUNCHER_COLUMN
#include "host/config_rows_end.h"
#undef QF_LS_SPAN
#undef QF_LS_AT
}  // namespace launcher_columns

// The launcher column of a setting of host/config_rows.h.
constexpr const LauncherColumn& LauncherColumnOf(const ConfigSetting& setting) {
  return ConfigRowColumn(launcher_columns::kEvery, setting);
}

// The int of a field (of player `i`'s element of an int array field).
inline int* LauncherColumnInt(LauncherSettings* s, const LauncherColumn& c, int i = 0) {
  return reinterpret_cast<int*>(reinterpret_cast<char*>(s) + c.offset) + i;
}
inline int LauncherColumnInt(const LauncherSettings* s, const LauncherColumn& c, int i = 0) {
  return reinterpret_cast<const int*>(reinterpret_cast<const char*>(s) + c.offset)[i];
}
inline bool LauncherColumnOffered(const LauncherColumn& c, const VexlinLauncherCConfig& offers) {
  return !c.offer || offers.*c.offer != 0;
}
