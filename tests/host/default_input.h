// tests/host/default_input.h
//
// The input configuration a player starts with: this game's start-up switches (the save-state
// and in-game launcher defaults), the config.ini it writes when there is none, optionally
// changed, and keybinds.ini (the default file, or the given text). SDL's video subsystem runs
// (the dummy driver under the test suite) for its key names and keymap.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "host/host_loop_keys.h"
#include "host/keybinds.h"
#include "host/tzk_config.h"
#include "host/tzk_config_writer.h"
#include "support/temp_dir.h"

class DefaultInput : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    load();
    memset(state_, 0, sizeof(state_));
  }
  void TearDown() override {
    HostKeysReset();
    ConfigResetForTests();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // The configuration again: config.ini with `from` replaced by `to` (nothing replaced when
  // from is empty) and keybinds.ini with the given text (empty: the default file).
  void load(const std::string& from = "", const std::string& to = "", const std::string& keybinds = "") {
    ConfigResetForTests();
    HostKeysReset();
    ConfigUseStateMenuDefaults();
    ConfigUseInGameLauncherDefaults();
    std::string text = ConfigDefaultText(nullptr, true);
    if (!from.empty()) {
      const size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    }
    const std::string config = dir_.write("config.ini", text);
    const std::string binds = dir_.file("keybinds.ini");
    remove(binds.c_str());
    if (!keybinds.empty()) dir_.write("keybinds.ini", keybinds);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ParseConfigFile(config.c_str());
    keybinds_file_set_path(binds.c_str());
    keybinds_file_load();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
  }

  TempDir dir_;
  uint8_t state_[SDL_NUM_SCANCODES];
};
