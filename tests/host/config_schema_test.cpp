// The settings schema and the host command table as their two users meet them: every value the
// launcher writes into config.ini is read back by the host's reader as that value, a rate or
// scale the host would replace is none the launcher writes, and the launcher's hotkeys page shows
// as its default keys exactly the keys the host's key map binds when [KeyMap] lacks the row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/config_schema.h"
#include "host/host_command_table.h"
#include "host/tzk_config.h"
#include "host/tzk_config_keys.h"
#include "host/tzk_keymap.h"
#include "launcher/binds/launcher_hotkeys.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

int section_of(const char* name) {
  std::string header = std::string("[") + name + "]";
  return ConfigSectionOfHeader(header.c_str());
}

// The schema values a launcher row can hold: both ends of a number's range and one inside (a
// "not set" 0 is the host's alone), both flag values, every word's value.
std::vector<long long> sample_values(const ConfigSetting& s) {
  switch (s.kind) {
    case kValueFlag: return {0, 1};
    case kValueNumber: {
      const long long low = ConfigOfferedLow(s);
      return {low, (low + s.range.high) / 2, s.range.high};
    }
    case kValueWord: {
      std::vector<long long> values;
      for (int i = 0; i < s.words->count; i++) values.push_back(s.words->list[i].value);
      return values;
    }
    default: return {};
  }
}

}  // namespace

TEST(ConfigSchema, WhatTheLauncherWritesTheHostReadsAsWritten) {
  VexlinLauncherCConfig cfg{};
  cfg.console_name = "SUPER NINTENDO";
  cfg.shader_offered = cfg.aspect_offered = cfg.frame_blend_offered = cfg.vsync_offered = 1;
  cfg.renderer_offered = cfg.msu1_offered = cfg.run_ahead_offered = cfg.rewind_offered = 1;
  const int kLauncherVSync[3] = {kLauncherVSyncOff, kLauncherVSyncOn, kLauncherVSyncAdaptive};
  int checked = 0;
  for (const LauncherSettingRow& row : kSettings) {
    const ConfigSetting& s = *row.setting;
    const ConfigKey* host = ConfigKeyFind(section_of(s.section), s.key);
    if (!host) continue;  // a key the host does not read (Msu1, Deadzone, Guid)
    SCOPED_TRACE(s.key);
    EXPECT_EQ(host->setting, row.setting) << "the two sides read the key by different rules";
    if (s.kind == kValueText) continue;
    for (long long value : sample_values(s)) {
      SCOPED_TRACE(value);
      TempDir dir;
      const std::string path = dir.file("config.ini");
      cfg.config_path = path.c_str();
      LauncherSettings baseline{}, current{};
      int field = int(value);
      ASSERT_TRUE(LauncherFieldOfSchemaValue(s, value, &field));
      if (s.launcher_numbering) {
        EXPECT_EQ(field, kLauncherVSync[value]);
      }
      memset(reinterpret_cast<char*>(&baseline) + row.offset, 0x7F, size_t(row.size));
      memcpy(reinterpret_cast<char*>(&current) + row.offset, &field, sizeof(field));
      launcher_settings_save(&current, &baseline, &cfg);
      ConfigResetForTests();
      testing::internal::CaptureStderr();
      ASSERT_TRUE(ParseOneConfigFile(path.c_str(), 0));
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << read_file_text(path);
      EXPECT_EQ(ConfigKeyValue(*host, g_config), value) << read_file_text(path);
      checked++;
    }
  }
  ConfigResetForTests();
  EXPECT_GT(checked, 40);
}

TEST(ConfigSchema, ValuesTheHostWouldReplaceAreNotWrittenByTheLauncher) {
  VexlinLauncherCConfig cfg{};
  cfg.console_name = "SUPER NINTENDO";
  TempDir dir;
  const std::string path = dir.file("config.ini");
  cfg.config_path = path.c_str();
  LauncherSettings baseline{}, current{};
  baseline.audio_freq = 48000;
  current.audio_freq = 96000;  // beyond the device's rates and the host's 16 bits
  baseline.window_scale = 2;
  current.window_scale = 0;  // the host's "not set"
  launcher_settings_save(&current, &baseline, &cfg);
  EXPECT_FALSE(file_exists(path));
}

// The value start-up works with, by each rule a row can have.
TEST(ConfigSchema, ValuesAreBoundedByTheirRow) {
  namespace cs = config_schema;
  struct Case {
    const char* name;
    const ConfigSetting& setting;
    long long value, current, expected;
  };
  const Case cases[] = {
      {"unset scale", cs::kWindowScale, 0, 7, 2},
      {"scale", cs::kWindowScale, 7, 0, 7},
      {"scale too large", cs::kWindowScale, 11, 0, 10},
      {"rate too low", cs::kAudioFreq, 8000, 0, 44100},
      {"rate", cs::kAudioFreq, 32000, 0, 32000},
      {"six channels", cs::kAudioChannels, 6, 0, 2},
      {"no samples", cs::kAudioSamples, 0, 0, 2048},
      {"samples not a power of two", cs::kAudioSamples, 1000, 0, 2048},
      {"samples", cs::kAudioSamples, 4096, 0, 4096},
      {"volume below zero", cs::kVolume, -3, 50, 0},
      {"volume too high", cs::kVolume, 130, 50, 100},
      {"fullscreen mode that does not exist", cs::kFullscreen, 7, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConfigSettingBounded(c.setting, c.value, c.current), c.expected);
  }
  EXPECT_EQ(ConfigOfferedWithin(cs::kWindowScale, 0), 1);
  EXPECT_EQ(ConfigOfferedWithin(cs::kWindowScale, 12), 10);
  EXPECT_EQ(ConfigOfferedWithin(cs::kRunAhead, 9), 4);
}

// What the launcher offers of a row lies within what the host takes, and a value off the list
// steps to the choice after the one it counts as.
TEST(ConfigSchema, OfferedChoicesLieInTheirRowsRange) {
  namespace cs = config_schema;
  const ConfigSetting* rows[] = {&cs::kAudioFreq, &cs::kRewindDepth, &cs::kRewindInterval, &cs::kDeadzone,
                                 &cs::kDeadzoneP2};
  for (const ConfigSetting* row : rows) {
    SCOPED_TRACE(row->key);
    ASSERT_NE(row->offered, nullptr);
    const ConfigChoices& choices = *row->offered;
    ASSERT_GT(choices.count, 0);
    ASSERT_LT(choices.standing_for_others, choices.count);
    for (int i = 0; i < choices.count; i++) {
      EXPECT_GE(choices.values[i], row->range.low);
      EXPECT_LE(choices.values[i], row->range.high);
      EXPECT_EQ(ConfigChoiceAt(choices, choices.values[i]), choices.values[i]);
      EXPECT_EQ(ConfigChoiceAfter(choices, choices.values[i]), choices.values[(i + 1) % choices.count]);
    }
  }
  EXPECT_EQ(ConfigChoiceAfter(cs::kAudioFreqChoices, 22050), 32000);
  EXPECT_EQ(ConfigChoiceAt(cs::kRewindDepthChoices, 60), 50);  // the row's default is off the list
  EXPECT_EQ(ConfigChoiceAfter(cs::kRewindDepthChoices, 60), 100);
  EXPECT_EQ(ConfigChoiceAt(cs::kRewindIntervalChoices, 6), 15);
  EXPECT_EQ(ConfigChoiceAfter(cs::kRewindIntervalChoices, 6), 30);
}

TEST(HostCommandTable, TheHotkeysPageShowsTheKeysTheGameBinds) {
  // This game's variant: the save-state menu's keys and the in-game launcher.
  ConfigResetForTests();
  KeyMapUseStateMenuDefaults();
  KeyMapUseInGameLauncherDefaults();
  for (int row = 0; row < kHotkeyRows; row++) {
    const HostCommandRow& r = kHostCommandRows[kHotkeyPage.table_row[row]];
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(kHotkeyKey[row], r.name);
    const uint16_t host_key = r.count == 1 ? KeyMapDefaultKey(r.first) : 0;
    const char* label = launcher_hotkey_default(row);
    if (host_key == 0) {
      EXPECT_STREQ(label, "");
      continue;
    }
    // The label, read as a [KeyMap] line, binds the host's default key to the row's command.
    KeyMapClear();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(KeyMapParseLine(r.name, label));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(KeyMapLookup(host_key), r.first) << label;
  }
  KeyMapClear();
  ConfigResetForTests();
}

TEST(HostCommandTable, RowsTheHostDoesNotReadAreRefusedByItsKeyMap) {
  for (const HostCommandRow& r : kHostCommandRows) {
    SCOPED_TRACE(r.name);
    const bool host_row = r.count > 0 || r.first != kCmdNull || std::string(r.name) == "Null";
    testing::internal::CaptureStderr();
    EXPECT_EQ(KeyMapParseLine(r.name, ""), host_row);
    testing::internal::GetCapturedStderr();
  }
  KeyMapClear();
}
