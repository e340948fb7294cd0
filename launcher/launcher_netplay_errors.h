// launcher/launcher_netplay_errors.h
//
// The netplay service reports failures as short codes through last_error. The lobby browser and
// the lobby call np_ingest_last_error once per frame, right after pump: two codes reopen the
// modal whose input was refused (the player name, the lobby name), every other code becomes the
// status line np_status that both views show in the warning colour.
#pragma once

struct LauncherModel;
struct VexlinLauncherCNetplayCallbacks;

// Shows the newest error code once (clear_error is called after it); nothing without a model, a
// table or its last_error slot, or when the service has no error.
void np_ingest_last_error(LauncherModel* model, VexlinLauncherCNetplayCallbacks* table);

