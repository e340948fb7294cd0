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

