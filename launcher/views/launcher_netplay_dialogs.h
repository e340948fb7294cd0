// launcher/views/launcher_netplay_dialogs.h
//
// Two netplay modals that belong to the netplay services rather than to a view: "Network
// Settings" (the lobby server URL) and "Ignored & Blocked" (the moderation list). The window's
// netplay modal pass draws both every frame, in its order; each shows while its model flag is
// set (np_network_settings_open, np_moderation_open) and clears the flag when it closes.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void np_draw_network_settings_modal(LauncherModel* model, const LauncherTheme* theme);
void np_draw_moderation_modal(LauncherModel* model, const LauncherTheme* theme);
