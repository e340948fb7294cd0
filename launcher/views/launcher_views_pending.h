// launcher/views/launcher_views_pending.h
//
// The views, dialogs and neighbouring services that later work fills in, under their own names,
// in one place: the game, controller, save and accessory panels, the settings, controller,
// mods, assist and netplay pages, the setup wizard, the built-in file browser, the emoji back
// end and flag sheet, the moderation list, the mod commit on PLAY, and the gamepad polling and
// binding writes of the bindings layer. Each draws nothing (or answers "nothing there") until
// its module lands; launcher_views_pending.cpp is then trimmed.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// Panels.
void panel_game_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_video_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_input_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme);
bool avail_identity(const LauncherModel* model);
bool avail_save(const LauncherModel* model);
bool avail_tpak(const LauncherModel* model);
bool avail_input(const LauncherModel* model);
bool avail_system(const LauncherModel* model);
bool avail_solar(const LauncherModel* model);

// Pages and dialogs.
void draw_settings(LauncherModel* model, const LauncherTheme* theme);
void draw_mods_page(LauncherModel* model, const LauncherTheme* theme);
void draw_assist_tools(LauncherModel* model, const LauncherTheme* theme);
void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_builtin_picker_host(LauncherModel* model, const LauncherTheme* theme);
// The Mods view's background preparation before PLAY (the provider's prepare slot).
void mod_prepare_step(LauncherModel* model);
// PLAY's mod commit: sets action 1, or shows the failure in the Mods view.
void mod_commit_on_play(LauncherModel* model);
// The in-game launcher's close: commits the mod choices; the result is not used.
int mod_commit_launch(LauncherModel* model);
