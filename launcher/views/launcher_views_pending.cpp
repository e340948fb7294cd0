// launcher/views/launcher_views_pending.cpp
//
// The stand-ins of launcher_views_pending.h. Panels and pages draw nothing; services answer that
// there is nothing there. The mod commit on PLAY runs the provider's commit on the UI thread
// (this build's provider never asks for the asynchronous form).
#include "launcher/views/launcher_views_pending.h"

#include <cstdio>

#include "launcher/launcher_model.h"
#include "launcher/launcher_rom.h"


void draw_netplay(LauncherModel*, const LauncherTheme*) {}
void draw_mods_page(LauncherModel*, const LauncherTheme*) {}
void draw_lobby(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_mode_page(LauncherModel*, const LauncherTheme*) {}
void draw_sign_in_page(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_modals(LauncherModel*, const LauncherTheme*) {}
void draw_lobby_header_label(LauncherModel*, const LauncherTheme*) {}
void draw_player_name_button(LauncherModel*, const LauncherTheme*) {}
void draw_lobby_footer(LauncherModel*, const LauncherTheme*) {}
void draw_browser_footer(LauncherModel*, const LauncherTheme*) {}
void lobby_auto_switch(LauncherModel*) {}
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

int vexlin_emoji_scan(const char*, size_t, size_t*, size_t*) { return 0; }
int vexlin_emoji_render(const char*, size_t, int, unsigned char** pixels, int*, int*) {
  if (pixels) *pixels = nullptr;
  return 0;
}
const char* vexlin_emoji_backend_name() { return "none"; }
int vexlin_emoji_flags_load(const char*) { return 0; }
int vexlin_emoji_flags_available() { return 0; }
void vexlin_moderation_load(const char*) {}

