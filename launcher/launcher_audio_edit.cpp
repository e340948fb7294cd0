// launcher/launcher_audio_edit.cpp
//
// Audio and system settings. Values loaded from config.ini may lie outside the cycles; a label
// then shows the row's default and the next cycle puts the value back on its table.
#include "launcher/launcher_audio_edit.h"

#include <cstdio>

#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"

const int kRewindIntervals[6] = {1, 4, 8, 12, 15, 30};
static const int kFrequencies[4] = {32000, 44100, 48000, 32040};
static const int kRewindDepths[4] = {50, 100, 150, 200};

template <typename T>
static T clamp(T value, T low, T high) {
  return value < low ? low : (value > high ? high : value);
}

static int index_of(int value, const int* table, int count) {
  for (int i = 0; i < count; i++)
    if (table[i] == value) return i;
  return -1;
}

void launcher_model_cycle_freq(LauncherModel* model) {
  if (!model) return;
  int i = index_of(model->settings.audio_freq, kFrequencies, 4);
  model->settings.audio_freq = i < 0 ? kFrequencies[0] : kFrequencies[(i + 1) % 4];
}

const char* launcher_model_freq_label(const LauncherModel* model) {
  static char s_label[16];
  snprintf(s_label, sizeof(s_label), "%d Hz", model ? model->settings.audio_freq : 0);
  return s_label;
}

void launcher_model_volume_delta(LauncherModel* model, int delta) {
  if (!model) return;
  long long volume = (long long)model->settings.volume + delta;
  model->settings.volume = int(clamp(volume, 0LL, 100LL));
}

void launcher_model_set_audio_device(LauncherModel* model, const char* name) {
  if (model) safe_copy(model->settings.audio_device, sizeof(model->settings.audio_device), name);
}

const char* launcher_model_audio_device_label(const LauncherModel* model) {
  if (!model || !model->settings.audio_device[0]) return "(system default)";
  return model->settings.audio_device;
}

void launcher_model_toggle_msu1(LauncherModel* model) {
  if (model && model->msu1_offered) model->settings.msu1_enabled = !model->settings.msu1_enabled;
}

void launcher_model_set_msu1_dir(LauncherModel* model, const char* dir) {
  if (model) safe_copy(model->settings.msu1_dir, sizeof(model->settings.msu1_dir), dir);
}

void launcher_model_set_run_ahead(LauncherModel* model, int frames) {
  if (model && model->run_ahead_offered) model->settings.run_ahead = clamp(frames, 0, 4);
}

void launcher_model_toggle_rewind_enabled(LauncherModel* model) {
  if (model && model->rewind_offered) model->settings.rewind_enabled = !model->settings.rewind_enabled;
}

void launcher_model_cycle_rewind_depth(LauncherModel* model) {
  if (!model || !model->rewind_offered) return;
  int i = index_of(model->settings.rewind_depth, kRewindDepths, 4);
  model->settings.rewind_depth = i < 0 ? 100 : kRewindDepths[(i + 1) % 4];
}

const char* launcher_model_rewind_depth_label(const LauncherModel* model) {
  static char s_label[16];
  int depth = model ? model->settings.rewind_depth : 50;
  snprintf(s_label, sizeof(s_label), "%d", index_of(depth, kRewindDepths, 4) < 0 ? 50 : depth);
  return s_label;
}

void launcher_model_cycle_rewind_interval(LauncherModel* model) {
  if (!model || !model->rewind_offered) return;
  int i = index_of(model->settings.rewind_interval, kRewindIntervals, 6);
  model->settings.rewind_interval = i < 0 ? 30 : kRewindIntervals[(i + 1) % 6];
}

const char* launcher_model_rewind_interval_label(const LauncherModel* model) {
  static char s_label[16];
  int interval = model ? model->settings.rewind_interval : 15;
  snprintf(s_label, sizeof(s_label), "%d", index_of(interval, kRewindIntervals, 6) < 0 ? 15 : interval);
  return s_label;
}

int launcher_model_cycle_deadzone_pct(LauncherModel* model) {
  if (!model) return 0;
  int value = clamp(model->settings.deadzones[0], 0, 50);
  value -= value % 5;
  value += 5;
  if (value > 50) value = 0;
  model->settings.deadzones[0] = model->settings.deadzones[1] = value;
  return value;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* model) {
  static char s_label[8];
  snprintf(s_label, sizeof(s_label), "%d%%", clamp(model ? model->settings.deadzones[0] : 0, 0, 50));
  return s_label;
}

void launcher_model_toggle_spu_hq(LauncherModel* model) {
  if (model) model->settings.spu_hq = !model->settings.spu_hq;
}

int launcher_model_toggle_skip_fmv(LauncherModel* model) {
  if (!model) return 0;
  model->settings.skip_fmv = !model->settings.skip_fmv;
  return model->settings.skip_fmv;
}

int launcher_model_toggle_turbo_loads(LauncherModel* model) {
  if (!model) return 0;
  model->settings.turbo_loads = !model->settings.turbo_loads;
  return model->settings.turbo_loads;
}

void launcher_model_cycle_language(LauncherModel* model) {
  if (!model || !model->descriptor.languages || model->language_count <= 0) return;
  int index = model->settings.language_index < 0 ? 0 : model->settings.language_index;
  model->settings.language_index = (index + 1) % model->language_count;
}

const char* launcher_model_language_label(const LauncherModel* model) {
  if (!model || !model->descriptor.languages || model->language_count <= 0) return "";
  const char* name = model->descriptor.languages[clamp(model->settings.language_index, 0, model->language_count - 1)];
  return name ? name : "";
}
