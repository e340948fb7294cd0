// launcher/views/launcher_views_pending.h
//
// The views, dialogs and neighbouring services that later work fills in, under their own names,
// in one place: the game, controller, save and accessory panels, the settings, controller,
// assist and netplay pages, the setup wizard, the built-in file browser, the emoji back
// end and flag sheet, the moderation list, and the gamepad polling and
// binding writes of the bindings layer. Each draws nothing (or answers "nothing there") until
// its module lands; launcher_views_pending.cpp is then trimmed.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// Panels.

// Pages and dialogs.
void draw_netplay(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme* theme);
void draw_sign_in_page(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_modals(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby_header_label(LauncherModel* model, const LauncherTheme* theme);
void draw_player_name_button(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby_footer(LauncherModel* model, const LauncherTheme* theme);
void draw_browser_footer(LauncherModel* model, const LauncherTheme* theme);
void lobby_auto_switch(LauncherModel* model);
