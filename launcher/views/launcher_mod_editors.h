// launcher/views/launcher_mod_editors.h
//
// The editors of one mod option (boolean, choice, integer, text), the picker that asks for a
// feature's file or folder and stores it through the provider, and the chain of prompts for the
// required files still missing when a feature is switched on. The Features page, the Installed
// packages page and the lobby's mod list draw options through these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_ng_capi.h"

struct LauncherModel;

// Terminates every text field of a record a provider filled (a provider may overrun a field).
void mod_option_terminate(VexlinLauncherCModOption* option);
void mod_resource_terminate(VexlinLauncherCModResource* resource);

// The choice editor shared by package and feature options: label, then the combo at x 260.
// get(index, choice) fills a zeroed choice record. True with value set when a choice was clicked.
bool mod_choice_combo(const VexlinLauncherCModOption& option, char* value, size_t value_size,
                      const std::function<bool(int index, VexlinLauncherCModChoice* choice)>& get);

// One option of a feature, committed through the provider's feature set-option slot.
void draw_mod_feature_option(LauncherModel* model, const VexlinLauncherCModFeature& feature,
                             const VexlinLauncherCModOption& option);
// True when the user committed a new value; it is then in out_value (128 bytes).
bool draw_mod_text_option(const VexlinLauncherCModOption& option, char* out_value);
bool draw_mod_integer_option(const VexlinLauncherCModOption& option, char* out_value);

// The integer editor's rule: v clamped to [min, max] (max first, then min), then snapped down
// onto the grid of step (1 when not positive) that starts at min. Exact for every 64-bit input.
int64_t mod_integer_snap(int64_t v, int64_t min, int64_t max, int64_t step);
// The text of an integer option parsed as base-10 signed 64-bit; anything else gives fallback.
int64_t mod_integer_parse(const char* text, int64_t fallback);

// A resource's comma-separated patterns; empty pieces dropped, pieces not trimmed.
std::vector<std::string> mod_split_patterns(const char* patterns);
// "directory" and "folder" resources ask for a folder.
bool mod_resource_is_folder(const VexlinLauncherCModResource& resource);

using ModResourceDone = std::function<void(const char* path, bool ok)>;
void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const VexlinLauncherCModResource& resource, ModResourceDone done);
void prompt_missing_mod_resources(LauncherModel* model, const char* package_id, const char* feature_id,
                                  int start_index);
