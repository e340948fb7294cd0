// launcher/views/launcher_settings_page.h
//
// The settings page (view 1) and its video panel. The page lays out whatever panels the console
// profile lists for it in one or two columns; the video panel edits the picture rows the
// descriptor offers. Every row goes through the model's setters, so nothing here is saved: the
// model's commit writes the changed rows when the window closes.
#pragma once
#include <cstdint>

struct ConfigSetting;
struct LauncherColumn;
struct LauncherModel;
struct LauncherTheme;

// Where the page shows each setting of config.ini (the page column of host/config_rows.h).
enum SettingsPageShows : uint8_t {
  kPageTableCheck,  // a check box drawn from the table, at its slot of both row sets
  kPageOwnRow,      // a row of the full row set with code of its own
  kPageElsewhere,   // another panel or view
  kPageHidden,      // not shown
};
// The places in both row sets where the page draws its table's check boxes.
enum SettingsPageSlot : uint8_t {
  kPageSlotFilters,  // after the filter rows
};
struct SettingsPageRow {
  const ConfigSetting* setting;
  const LauncherColumn* launcher;
  SettingsPageShows shows;
  SettingsPageSlot slot;
  const char* id;     // the ImGui id of the row's control (a check box, an own row), in the panel
  const char* label;  // of a check box
  const char* tip;
};
extern const SettingsPageRow kSettingsPageRows[];
extern const int kSettingsPageRowCount;

// Whether the page had room for two columns (the last frame that drew it); the video and audio
// panels size their children by it.
extern bool g_settings_two_col;

void draw_settings(LauncherModel* model, const LauncherTheme* theme);
void panel_video_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);

// Rows both row sets share. A combo row hands a value to its setter only when the player picks
// one, so a stored value the setter would clamp survives a look at the page. The window scale
// and run-ahead rows offer every value of their config.ini row's range.
void row_window_scale(LauncherModel* model, const LauncherTheme& theme);
void row_fullscreen(LauncherModel* model, const LauncherTheme& theme);
void row_run_ahead(LauncherModel* model, const LauncherTheme& theme);
void draw_aspect_row(LauncherModel* model, const LauncherTheme& theme);

// The rewind rows' tooltips; they name every value the cycle offers.
const char* rewind_interval_tooltip();
const char* rewind_depth_tooltip();
// The preview of the lowest-resolution combo for a stored floor.
const char* settings_resolution_floor_label(int floor);
