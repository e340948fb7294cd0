// launcher/views/launcher_save_panel.h
//
// The game's save beside the game: for cartridge consoles a save row (the battery save with
// Import and Clear, and a password line for titles that keep one), for the PlayStation two
// memory-card slots with a block map and Browse and New. Clearing a battery save asks first.
#pragma once

struct LauncherModel;
struct LauncherTheme;

bool avail_save(const LauncherModel* model);
void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_save_row(LauncherModel* model, const LauncherTheme* theme);
void draw_memcard_slot(LauncherModel* model, const LauncherTheme* theme, int index);
// The last path component (after the last '/' or '\'), "" for null.
const char* save_shown_name(const char* path);
// Whether the Clear confirmation is up (the dialog of the save row).
bool save_clear_confirm_open();
