// launcher/views/launcher_views_pending.cpp
//
// The stand-ins of launcher_views_pending.h. Panels and pages draw nothing; services answer that
// there is nothing there.
#include "launcher/views/launcher_views_pending.h"

#include "launcher/launcher_model.h"


void draw_netplay(LauncherModel*, const LauncherTheme*) {}
void draw_lobby(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_mode_page(LauncherModel*, const LauncherTheme*) {}
void draw_sign_in_page(LauncherModel*, const LauncherTheme*) {}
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

