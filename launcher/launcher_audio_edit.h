// launcher/launcher_audio_edit.h
//
// The second half of the settings editing: audio rate, volume, output device and MSU-1, rewind,
// run-ahead, language, the one-button deadzone shortcut and a few other consoles' switches. The
// same rules hold as for the picture settings: the working settings change, a row the host did
// not offer is left alone, and labels format into a buffer of their own.
#pragma once

struct LauncherModel;

void launcher_model_cycle_freq(LauncherModel* model);
const char* launcher_model_freq_label(const LauncherModel* model);
void launcher_model_volume_delta(LauncherModel* model, int delta);
void launcher_model_set_audio_device(LauncherModel* model, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* model);
void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* dir);
void launcher_model_set_run_ahead(LauncherModel* model, int frames);
void launcher_model_toggle_rewind_enabled(LauncherModel* model);
void launcher_model_cycle_rewind_depth(LauncherModel* model);
const char* launcher_model_rewind_depth_label(const LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model);
const char* launcher_model_rewind_interval_label(const LauncherModel* model);
// Whether the depth and the interval are among the offered choices (a value set in config.ini may
// not be; it is kept until the player steps the row).
bool launcher_model_rewind_depth_offered_value(const LauncherModel* model);
bool launcher_model_rewind_interval_offered_value(const LauncherModel* model);
int launcher_model_cycle_deadzone_pct(LauncherModel* model);
const char* launcher_model_deadzone_pct_label(const LauncherModel* model);
void launcher_model_toggle_spu_hq(LauncherModel* model);
int launcher_model_toggle_skip_fmv(LauncherModel* model);
int launcher_model_toggle_turbo_loads(LauncherModel* model);
void launcher_model_cycle_language(LauncherModel* model);
const char* launcher_model_language_label(const LauncherModel* model);
