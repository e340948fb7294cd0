// launcher/views/launcher_netplay_pending.cpp
//
// The stand-ins of launcher_netplay_pending.h: nothing is picked and no option is drawn.
#include "launcher/views/launcher_netplay_pending.h"

void request_rom_picker(LauncherModel*, const char*, const char* const*, int, const char*, bool) {}
void pick_mod_feature_resource(LauncherModel*, const char*, const char*, const VexlinLauncherCModResource&,
                               ModResourceDone) {}
void prompt_missing_mod_resources(LauncherModel*, const char*, const char*, int) {}
void draw_mod_feature_option(LauncherModel*, const VexlinLauncherCModFeature&, const VexlinLauncherCModOption&) {}
