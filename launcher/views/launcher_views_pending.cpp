// launcher/views/launcher_views_pending.cpp
//
// The stand-ins of launcher_views_pending.h. Panels and pages draw nothing; services answer that
// there is nothing there.
#include "launcher/views/launcher_views_pending.h"

#include "launcher/launcher_model.h"

void panel_controller_draw(LauncherModel*, const LauncherTheme*) {}
void panel_video_draw(LauncherModel*, const LauncherTheme*) {}
void panel_audio_draw(LauncherModel*, const LauncherTheme*) {}
void panel_input_draw(LauncherModel*, const LauncherTheme*) {}
void panel_system_draw(LauncherModel*, const LauncherTheme*) {}
void panel_hotkeys_draw(LauncherModel*, const LauncherTheme*) {}
void panel_controller_config_draw(LauncherModel*, const LauncherTheme*) {}

bool avail_input(const LauncherModel*) { return true; }
bool avail_system(const LauncherModel*) { return true; }

void draw_settings(LauncherModel*, const LauncherTheme*) {}
void draw_netplay(LauncherModel*, const LauncherTheme*) {}
void draw_assist_tools(LauncherModel*, const LauncherTheme*) {}
void draw_lobby(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_mode_page(LauncherModel*, const LauncherTheme*) {}
void draw_sign_in_page(LauncherModel*, const LauncherTheme*) {}
void draw_setup_wizard_modal(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_modals(LauncherModel*, const LauncherTheme*) {}
void draw_lobby_header_label(LauncherModel*, const LauncherTheme*) {}
void draw_player_name_button(LauncherModel*, const LauncherTheme*) {}
void draw_lobby_footer(LauncherModel*, const LauncherTheme*) {}
void draw_browser_footer(LauncherModel*, const LauncherTheme*) {}
void lobby_auto_switch(LauncherModel*) {}
int vexlin_emoji_scan(const char*, size_t, size_t*, size_t*) { return 0; }
int vexlin_emoji_render(const char*, size_t, int, unsigned char** pixels, int*, int*) {
  if (pixels) *pixels = nullptr;
  return 0;
}
const char* vexlin_emoji_backend_name() { return "none"; }
int vexlin_emoji_flags_load(const char*) { return 0; }
int vexlin_emoji_flags_available() { return 0; }
void vexlin_moderation_load(const char*) {}

