// launcher/launcher_audio_edit.cpp
//
// Audio and system settings. Values loaded from config.ini may lie outside the cycles; a label
// then shows the value as it is, and only the player's next step puts it on the table.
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

// A rewind depth or interval steps to the next offered choice above it (from the last, and from a
// value above them all, to the first); its label is the value as it stands, on the list or not,
// so a value the game uses is never shown as another.
static int next_choice_above(const ConfigChoices& choices, int value) {
  for (int i = 0; i < choices.count; i++)
    if (choices.values[i] > value) return choices.values[i];
  return choices.values[0];
}

static const char* count_label(char* out, size_t size, int value) {
  snprintf(out, size, "%d", value);
  return out;
}

void launcher_model_cycle_rewind_depth(LauncherModel* model) {
  if (!model || !model->descriptor.rewind_offered) return;
  model->settings.rewind_depth = next_choice_above(cs::kRewindDepthChoices, model->settings.rewind_depth);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* model) {
  static char s_label[16];
  return count_label(s_label, sizeof(s_label), model ? model->settings.rewind_depth : int(cs::kRewindDepth.default_value));
}

void launcher_model_cycle_rewind_interval(LauncherModel* model) {
  if (!model || !model->descriptor.rewind_offered) return;
  model->settings.rewind_interval = next_choice_above(cs::kRewindIntervalChoices, model->settings.rewind_interval);
}

const char* launcher_model_rewind_interval_label(const LauncherModel* model) {
  static char s_label[16];
  return count_label(s_label, sizeof(s_label),
                     model ? model->settings.rewind_interval : int(cs::kRewindInterval.default_value));
}

bool launcher_model_rewind_depth_offered_value(const LauncherModel* model) {
  return model && ConfigChoiceIndexOf(cs::kRewindDepthChoices, model->settings.rewind_depth) >= 0;
}

bool launcher_model_rewind_interval_offered_value(const LauncherModel* model) {
  return model && ConfigChoiceIndexOf(cs::kRewindIntervalChoices, model->settings.rewind_interval) >= 0;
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
