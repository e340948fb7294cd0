// launcher/launcher_seam.h
//
// The steps of a launcher run that live in other modules: the picker self-test, the boot-timing
// marks, the window, the bindings, the theme and the frame loop. The entry point calls each one
// by its module's name through this one table, so that the entry's order of calls is fixed here
// once and each module plugs in without touching it. The window, the picker self-test, the boot
// timing and the theme are launcher-core modules and fill their slots in the table's initial
// value; the bindings (launcher/binds/: binds_load, binds_set_zapper) and the views
// (launcher/views/: backend_run) sit above the core, which may not call them by name, and
// register their slots when the program starts (launcher_binds_register, launcher_views_install),
// as upper layers do elsewhere. An empty slot does what a missing module means: no self-test ran,
// no mark is printed, no window opens (the entry returns kLauncherResultNoWindow), nothing is
// loaded, the theme stays zeroed, and the frame loop hands back whatever action the model
// already holds.
//
// The core's own slots are here for the tests: they replace the table to run a whole launcher
// run without a window.
#pragma once

struct LauncherModel;
struct LauncherPlatform;
struct LauncherTheme;

struct LauncherSeam {
  // launcher_file_picker_selftest: 1 when the self-test ran (the entry then returns 2).
  int (*file_picker_selftest)();
  // launcher_boot_timing_mark
  void (*boot_timing_mark)(const char* label);
  // launcher_platform_open (1 opened, 0 failed), launcher_platform_set_icon,
  // launcher_platform_close, launcher_platform_set_quit_sdl
  int (*platform_open)(LauncherPlatform* platform, const char* title, int width, int height);
  void (*platform_set_icon)(LauncherPlatform* platform, const char* image_path);
  void (*platform_close)(LauncherPlatform* platform);
  void (*platform_set_quit_sdl)(int quit);
  // launcher_binds_load
  void (*binds_load)(LauncherModel* model, const char* config_path, const char* binds_path);
  // launcher_theme_by_name
  LauncherTheme* (*theme_by_name)(LauncherTheme* out, const char* code);
  // launcher_backend_run: the model's exit action
  int (*backend_run)(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
  // launcher_binds_set_zapper: stores the two Zapper switches (mouse aiming, crosshair) in the
  // bindings file. Empty until the bindings layer registers it; the model's toggles then change
  // only the model.
  void (*binds_set_zapper)(int mouse_aim, int crosshair);
};

// The table in force.
const LauncherSeam* launcher_seam();

// Replaces the table; null puts the initial one back (the launcher core's own modules only).
// An upper layer registers its slots by copying the table in force, setting its slots and
// installing the copy; a test saves the table in force and installs it again afterwards.
void launcher_seam_install(const LauncherSeam* seam);
