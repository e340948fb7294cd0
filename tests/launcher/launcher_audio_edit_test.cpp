// Audio and system settings: the gated rows with their gate on and off, the cycles from values
// outside their tables, the labels of stored values, the deadzone shortcut and the cuts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "launcher/launcher_audio_edit.h"
#include "launcher/launcher_model.h"

namespace {

// Drives the model's audio, rewind, deadzone and language functions and reads the results from its
// settings or labels. make_model initialises a new model with three null arguments, so a test sets
// by hand just the gate, list or stored value it needs. Tables pair a starting value with the
// value expected after one call. Where a test keeps using one model, later checks depend on what
// the earlier steps left in it.
std::unique_ptr<LauncherModel> make_model() {
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  return m;
}

TEST(LauncherAudioEdit, GatedRowsActOnlyWhenOffered) {
  struct Row {
    const char* name;
    // Member pointers let a single loop flip a different descriptor flag and read a different
    // setting for each row.
    int VexlinLauncherCConfig::*gate;  // a flag of the model's descriptor
    int LauncherSettings::*field;
    int from;
    std::function<void(LauncherModel*)> op;
    int expected;
  };
  // Run-ahead requests are held to 0..4: asking for 7 gives 4 and asking for -2 gives 0. The two
  // rewind cycles wrap to their smallest choice when nothing larger is left, so depth 200 and
  // depth 600 both go to 50, and interval 30 and interval 60 both go to 1.
  const Row rows[] = {
      {"msu-1", &VexlinLauncherCConfig::msu1_offered, &LauncherSettings::msu1_enabled, 0, launcher_model_toggle_msu1,
       1},
      {"run-ahead 7", &VexlinLauncherCConfig::run_ahead_offered, &LauncherSettings::run_ahead, 1,
       [](LauncherModel* m) { launcher_model_set_run_ahead(m, 7); }, 4},
      {"run-ahead -2", &VexlinLauncherCConfig::run_ahead_offered, &LauncherSettings::run_ahead, 1,
       [](LauncherModel* m) { launcher_model_set_run_ahead(m, -2); }, 0},
      {"rewind switch", &VexlinLauncherCConfig::rewind_offered, &LauncherSettings::rewind_enabled, 0,
       launcher_model_toggle_rewind_enabled, 1},
      // A value off the list (the game's own 60 and 6) steps to the next choice above it.
      {"depth 60", &VexlinLauncherCConfig::rewind_offered, &LauncherSettings::rewind_depth, 60,
       launcher_model_cycle_rewind_depth, 100},
      {"depth 600", &VexlinLauncherCConfig::rewind_offered, &LauncherSettings::rewind_depth, 600,
       launcher_model_cycle_rewind_depth, 50},
      {"depth 200", &VexlinLauncherCConfig::rewind_offered, &LauncherSettings::rewind_depth, 200,
       launcher_model_cycle_rewind_depth, 50},
      {"interval 6", &VexlinLauncherCConfig::rewind_offered, &LauncherSettings::rewind_interval, 6,
       launcher_model_cycle_rewind_interval, 8},
      {"interval 60", &VexlinLauncherCConfig::rewind_offered, &LauncherSettings::rewind_interval, 60,
       launcher_model_cycle_rewind_interval, 1},
      {"interval 30", &VexlinLauncherCConfig::rewind_offered, &LauncherSettings::rewind_interval, 30,
       launcher_model_cycle_rewind_interval, 1},
      {"interval 12", &VexlinLauncherCConfig::rewind_offered, &LauncherSettings::rewind_interval, 12,
       launcher_model_cycle_rewind_interval, 15},
  };
  for (const Row& row : rows) {
    // With the gate off the setting must still hold its starting value, so the operation has to
    // check the gate itself.
    for (bool on : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (on ? " (offered)" : " (not offered)"));
      auto m = make_model();
      // The member pointer binds after -> and the plain dot, so this reads as
      // (m->descriptor).*(row.gate). The gate is set after init, so the operation must look at it
      // when it is called.
      m->descriptor.*row.gate = on;
      m->settings.*row.field = row.from;
      row.op(m.get());
      EXPECT_EQ(m->settings.*row.field, on ? row.expected : row.from);
    }
  }
}

TEST(LauncherAudioEdit, CyclesLabelsAndClamps) {
  auto m = make_model();
  // The cycle does not follow numeric order: 48000 is followed by 32040, and 32040 wraps to 32000,
  // which is also where 8000 lands.
  const int freqs[][2] = {{8000, 32000}, {32000, 44100}, {48000, 32040}, {32040, 32000}};
  for (const auto& f : freqs) {
    m->settings.audio_freq = f[0];
    launcher_model_cycle_freq(m.get());
    EXPECT_EQ(m->settings.audio_freq, f[1]) << f[0];
  }
  // The last table row left 32000 in the model, and the label is read from that.
  EXPECT_STREQ(launcher_model_freq_label(m.get()), "32000 Hz");
  m->settings.volume = 5;
  // 5 - 10 would be -5 and is stored as 0. The next call starts from that 0, and 250 is stored as
  // 100.
  launcher_model_volume_delta(m.get(), -10);
  EXPECT_EQ(m->settings.volume, 0);
  launcher_model_volume_delta(m.get(), 250);
  EXPECT_EQ(m->settings.volume, 100);

  // Labels read the stored value with the gate off, on the tables or off them (then marked as
  // not offered); without a model they show the game's defaults.
  m->settings.rewind_depth = 150;
  EXPECT_STREQ(launcher_model_rewind_depth_label(m.get()), "150");
  EXPECT_TRUE(launcher_model_rewind_depth_offered_value(m.get()));
  m->settings.rewind_depth = 600;
  EXPECT_STREQ(launcher_model_rewind_depth_label(m.get()), "600");
  EXPECT_FALSE(launcher_model_rewind_depth_offered_value(m.get()));
  m->settings.rewind_interval = 60;
  EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), "60");
  EXPECT_FALSE(launcher_model_rewind_interval_offered_value(m.get()));
  m->settings.rewind_interval = 4;
  EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), "4");
  EXPECT_TRUE(launcher_model_rewind_interval_offered_value(m.get()));
  EXPECT_STREQ(launcher_model_rewind_depth_label(nullptr), "60");
  EXPECT_STREQ(launcher_model_rewind_interval_label(nullptr), "6");

  std::string device(200, 'd');
  // A name that is too long is shortened, not refused: 127 of 200 characters stay. The directory
  // below is cut in the same way, to 511 of 600.
  launcher_model_set_audio_device(m.get(), device.c_str());
  EXPECT_EQ(strlen(m->settings.audio_device), 127u);
  // Null removes the name stored just above, so the label falls back to its default text.
  launcher_model_set_audio_device(m.get(), nullptr);
  EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
  std::string dir(600, 'm');
  launcher_model_set_msu1_dir(m.get(), dir.c_str());
  EXPECT_EQ(strlen(m->settings.msu1_dir), 511u);
}

TEST(LauncherAudioEdit, DeadzoneShortcutSetsBothPlayers) {
  auto m = make_model();
  // Off-step values go up to the next multiple of 5, as 7 goes to 10. From 50 upward the cycle
  // wraps to 0, and -3 gives 5, the same as a start from 0.
  const int cases[][2] = {{0, 5}, {7, 10}, {45, 50}, {50, 0}, {52, 0}, {-3, 5}};
  for (const auto& c : cases) {
    m->settings.deadzones[0] = c[0];
    // 99 is not a result in the table, so a second player left unchanged would show. The new value
    // is worked out from player index 0 and written to both.
    m->settings.deadzones[1] = 99;
    EXPECT_EQ(launcher_model_cycle_deadzone_pct(m.get()), c[1]) << c[0];
    EXPECT_EQ(m->settings.deadzones[0], c[1]);
    EXPECT_EQ(m->settings.deadzones[1], c[1]);
  }
  // The label stops at the top of the cycle, so a stored 80 reads as 50%.
  m->settings.deadzones[0] = 80;
  EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
}

TEST(LauncherAudioEdit, LanguageNeedsAList) {
  static const char* const kLanguages[] = {"English", nullptr, "Deutsch"};
  auto m = make_model();
  // Without a list the cycle leaves the index at 0, and the label is an empty string, not null.
  launcher_model_cycle_language(m.get());
  EXPECT_EQ(m->settings.language_index, 0);
  EXPECT_STREQ(launcher_model_language_label(m.get()), "");
  m->descriptor.languages = kLanguages;
  m->language_count = 3;
  // The three calls go through entries 1, 2 and back to 0. The null name takes its turn like the
  // others and shows as an empty label.
  launcher_model_cycle_language(m.get());
  EXPECT_STREQ(launcher_model_language_label(m.get()), "");  // a null name
  launcher_model_cycle_language(m.get());
  EXPECT_STREQ(launcher_model_language_label(m.get()), "Deutsch");
  launcher_model_cycle_language(m.get());
  EXPECT_STREQ(launcher_model_language_label(m.get()), "English");
  // The toggles return the new value, which is 1 for a flag that starts at 0.
  EXPECT_EQ(launcher_model_toggle_skip_fmv(m.get()), 1);
  EXPECT_EQ(launcher_model_toggle_turbo_loads(m.get()), 1);
}

}  // namespace
