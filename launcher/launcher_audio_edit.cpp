// launcher/launcher_audio_edit.cpp
//
// Audio and system settings. Values loaded from config.ini may lie outside the cycles; a label
// then shows the row's default and the next cycle puts the value back on its table.
#include "launcher/launcher_audio_edit.h"

#include <cstdio>

#include "host/config_schema.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"

namespace cs = config_schema;

template <typename T>
static T clamp(T value, T low, T high) {
  return value < low ? low : (value > high ? high : value);
}

void launcher_model_cycle_freq(LauncherModel* model) {
  if (!model) return;
  model->settings.audio_freq = ConfigChoiceAfter(cs::kAudioFreqChoices, model->settings.audio_freq);
}

const char* launcher_model_freq_label(const LauncherModel* model) {
  static char s_label[16];
  snprintf(s_label, sizeof(s_label), "%d Hz", model ? model->settings.audio_freq : 0);
  return s_label;
}

void launcher_model_volume_delta(LauncherModel* model, int delta) {
  if (!model) return;
  model->settings.volume = int(ConfigOfferedWithin(cs::kVolume, (long long)model->settings.volume + delta));
}

void launcher_model_set_audio_device(LauncherModel* model, const char* name) {
  if (model) safe_copy(model->settings.audio_device, sizeof(model->settings.audio_device), name);
}

const char* launcher_model_audio_device_label(const LauncherModel* model) {
  if (!model || !model->settings.audio_device[0]) return "(system default)";
  return model->settings.audio_device;
}

void launcher_model_toggle_msu1(LauncherModel* model) {
  if (model && model->descriptor.msu1_offered) model->settings.msu1_enabled = !model->settings.msu1_enabled;
}

void launcher_model_set_msu1_dir(LauncherModel* model, const char* dir) {
  if (model) safe_copy(model->settings.msu1_dir, sizeof(model->settings.msu1_dir), dir);
}

void launcher_model_set_run_ahead(LauncherModel* model, int frames) {
  if (model && model->descriptor.run_ahead_offered)
    model->settings.run_ahead = int(ConfigOfferedWithin(cs::kRunAhead, frames));
}

void launcher_model_toggle_rewind_enabled(LauncherModel* model) {
  if (model && model->descriptor.rewind_offered) model->settings.rewind_enabled = !model->settings.rewind_enabled;
}

void launcher_model_cycle_rewind_depth(LauncherModel* model) {
  if (!model || !model->descriptor.rewind_offered) return;
  model->settings.rewind_depth = ConfigChoiceAfter(cs::kRewindDepthChoices, model->settings.rewind_depth);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* model) {
  static char s_label[16];
  const ConfigChoices& depths = cs::kRewindDepthChoices;
  snprintf(s_label, sizeof(s_label), "%d", model ? ConfigChoiceAt(depths, model->settings.rewind_depth)
                                                 : depths.values[depths.standing_for_others]);
  return s_label;
}

void launcher_model_cycle_rewind_interval(LauncherModel* model) {
  if (!model || !model->descriptor.rewind_offered) return;
  model->settings.rewind_interval = ConfigChoiceAfter(cs::kRewindIntervalChoices, model->settings.rewind_interval);
}

const char* launcher_model_rewind_interval_label(const LauncherModel* model) {
  static char s_label[16];
  const ConfigChoices& intervals = cs::kRewindIntervalChoices;
  snprintf(s_label, sizeof(s_label), "%d", model ? ConfigChoiceAt(intervals, model->settings.rewind_interval)
                                                 : intervals.values[intervals.standing_for_others]);
  return s_label;
}

// The deadzone steps from the greatest offered choice not above it (the first below them all) to
// the next, the first after the last.
int launcher_model_cycle_deadzone_pct(LauncherModel* model) {
  if (!model) return 0;
  const ConfigChoices& zones = cs::kDeadzoneChoices;
  const int value = zones.values[(ConfigChoiceIndexAtOrBelow(zones, model->settings.deadzones[0]) + 1) % zones.count];
  model->settings.deadzones[0] = model->settings.deadzones[1] = value;
  return value;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* model) {
  static char s_label[8];
  const ConfigChoices& zones = cs::kDeadzoneChoices;
  snprintf(s_label, sizeof(s_label), "%d%%",
           clamp(model ? model->settings.deadzones[0] : 0, zones.values[0], zones.values[zones.count - 1]));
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
