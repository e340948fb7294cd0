// launcher/views/launcher_netplay_pending.h
//
// Stand-ins for what the lobby calls in neighbouring views that are still being written: the
// game-file picker request and the mod resource and option editors, with those modules'
// declarations. Each does nothing until its module lands; then this file goes.
#pragma once
#include <functional>

struct LauncherModel;
struct VexlinLauncherCModFeature;
struct VexlinLauncherCModOption;
struct VexlinLauncherCModResource;

void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* label, bool inline_view);
using ModResourceDone = std::function<void(const char* path, bool ok)>;
void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const VexlinLauncherCModResource& resource, ModResourceDone done);
void prompt_missing_mod_resources(LauncherModel* model, const char* package_id, const char* feature_id,
                                  int start_index);
void draw_mod_feature_option(LauncherModel* model, const VexlinLauncherCModFeature& feature,
                             const VexlinLauncherCModOption& option);
