// launcher/views/launcher_views_pending.cpp
//
// The stand-ins of launcher_views_pending.h. Panels and pages draw nothing; services answer that
// there is nothing there. The mod commit on PLAY runs the provider's commit on the UI thread
// (this build's provider never asks for the asynchronous form).
#include "launcher/views/launcher_views_pending.h"

#include <cstdio>

#include "launcher/launcher_model.h"
#include "launcher/launcher_rom.h"

void panel_game_draw(LauncherModel*, const LauncherTheme*) {}
void panel_controller_draw(LauncherModel*, const LauncherTheme*) {}
void panel_identity_draw(LauncherModel*, const LauncherTheme*) {}
void panel_save_draw(LauncherModel*, const LauncherTheme*) {}
void panel_tpak_draw(LauncherModel*, const LauncherTheme*) {}
void panel_video_draw(LauncherModel*, const LauncherTheme*) {}
void panel_audio_draw(LauncherModel*, const LauncherTheme*) {}
void panel_input_draw(LauncherModel*, const LauncherTheme*) {}
void panel_system_draw(LauncherModel*, const LauncherTheme*) {}
void panel_solar_draw(LauncherModel*, const LauncherTheme*) {}
void panel_hotkeys_draw(LauncherModel*, const LauncherTheme*) {}
void panel_controller_config_draw(LauncherModel*, const LauncherTheme*) {}

bool avail_identity(const LauncherModel* model) { return model && model->identity_offered; }
bool avail_save(const LauncherModel* model) { return model && model->save_available; }
bool avail_tpak(const LauncherModel* model) { return model && model->tpak_offered; }
bool avail_input(const LauncherModel*) { return true; }
bool avail_system(const LauncherModel*) { return true; }
bool avail_solar(const LauncherModel* model) { return model && model->solar_offered; }

void draw_settings(LauncherModel*, const LauncherTheme*) {}
void draw_mods_page(LauncherModel*, const LauncherTheme*) {}
void draw_assist_tools(LauncherModel*, const LauncherTheme*) {}
void draw_setup_wizard_modal(LauncherModel*, const LauncherTheme*) {}
void draw_builtin_picker_host(LauncherModel*, const LauncherTheme*) {}
void mod_prepare_step(LauncherModel*) {}

static bool commit_mods(LauncherModel* model) {
  VexlinLauncherCModProvider* mods = model->mods;
  if (!mods || !mods->commit) return true;
  if (mods->commit(mods->user, launcher_model_effective_rom_path(model))) return true;
  const char* error = mods->error ? mods->error(mods->user) : nullptr;
  snprintf(model->mods_message, sizeof(model->mods_message), "%s",
           error && error[0] ? error : "The mod operation failed.");
  return false;
}

void mod_commit_on_play(LauncherModel* model) {
  if (!model) return;
  if (commit_mods(model)) {
    model->mods_message[0] = 0;
    model->action = kActionPlay;
  } else {
    launcher_model_set_view(model, kViewMods);
  }
}

int mod_commit_launch(LauncherModel* model) { return model && commit_mods(model) ? 1 : 0; }

