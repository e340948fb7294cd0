// launcher/views/launcher_game_panel.h
//
// The dashboard's game panel: what file PLAY will start and whether it is the right one (the ROM
// headline with its verdict, or a disc console's verdict block and checklist), the browse
// buttons with the built-in browser as the fallback, the MSU-1 patch offer and the save row.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void panel_game_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_game_panel(LauncherModel* model, const LauncherTheme* theme, bool fill);
void draw_verdict_block(LauncherModel* model, const LauncherTheme* theme, float width);
// A check mark (ok, in good) or a cross (in warn), one text line square.
void state_mark(bool ok, const LauncherTheme* theme);

// Test seam: the screen rectangle (x, y, width, height) the built-in browse button had on the
// last frame it was drawn; all 0 before.
void game_panel_builtin_button_rect_for_tests(float out[4]);
