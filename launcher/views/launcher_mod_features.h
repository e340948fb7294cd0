// launcher/views/launcher_mod_features.h
//
// The Features page of the Mods view: every feature of the installed packages' selected versions,
// grouped, searched and sorted, with one feature's description, files, validation results and
// options beside the list; and "Disable all", which undoes its own changes when the provider
// refuses one of them.
#pragma once
#include <cstddef>

#include "launcher/launcher_ng_capi.h"

struct LauncherModel;
struct LauncherTheme;

// One list row: the index the provider's feature get was called with and the record it filled.
struct ModFeatureListItem {
  int index;
  VexlinLauncherCModFeature feature;
};

void draw_mod_features(LauncherModel* model, const LauncherTheme* theme);
bool mod_feature_text_matches(const char* query, const VexlinLauncherCModFeature& feature);
// Group, then title, then package id, then feature id, bytewise ascending.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
// The feature's checkbox: switches it through the provider; switching it on asks for its missing
// files, and says which other features the provider switched off with it.
void mod_switch_feature(LauncherModel* model, const VexlinLauncherCModFeature& feature, bool on);
// The line under a validation message that says what the problem is about, by the code in the
// record's resource field ("target:", "plugin:" or "resource:" and a name); false when it is empty.
bool mod_diagnostic_subject(const VexlinLauncherCModDiagnostic& diagnostic, char* out, size_t size);
// "Disable all": switches every listed, enabled feature off; on a refusal re-enables, in reverse
// order, what it switched off and shows the provider's text.
void mod_disable_all_features(LauncherModel* model);
// One row of a feature list (checkbox, attention mark, badge, selectable); also drawn by the
// lobby's mod list. True when the row's selectable was clicked.
bool draw_mod_feature_row(LauncherModel* model, const LauncherTheme* theme, const ModFeatureListItem& item,
                          bool selected);
// Terminates every text field of a filled feature record.
void mod_feature_terminate(VexlinLauncherCModFeature* feature);
