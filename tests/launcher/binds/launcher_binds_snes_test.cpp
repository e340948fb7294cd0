// The SNES gamepad rows of config.ini: the Controls lists and their labels, binding single
// buttons from a capture, the [Controller.<guid>] profiles (save, rename, delete, apply), each
// action's one rewrite of each file it changes (hotkey captures and key-conflict swaps too), and
// the host's gamepad map reading the lists the launcher writes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "host/config_ini.h"
#include "host/file_publish.h"
#include "host/tzk_config.h"
#include "host/tzk_keymap.h"
#include "launcher/binds/launcher_bind_conflicts.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/launcher_gamepad.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_sources.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

class SnesRows : public testing::Test {
 protected:
  void SetUp() override {
    cwd_.reset(new ScopedCwd(dir_.path()));
    model_.reset(new LauncherModel());
    model_->profile = &kSystemProfileSnes;
    config_ = dir_.file("config.ini");
  }
  void load() {
    testing::internal::CaptureStdout();
    launcher_binds_load(model_.get(), config_.c_str(), nullptr);
    testing::internal::GetCapturedStdout();
  }
  void gamepad_seat(int index, const char* guid, const char* name = "Pad") {
    launcher_model_set_source(model_.get(), index, 2, 7, name, guid);
  }
  std::string config_text() { return read_file_text(config_); }

  TempDir dir_;
  std::unique_ptr<ScopedCwd> cwd_;
  std::unique_ptr<LauncherModel> model_;
  std::string config_;
};

const char kGuid[] = "03000000de280000ff11000001000000";

}  // namespace

TEST_F(SnesRows, NoGamepadMapShowsTheDefaultsAndTheFirstBindAppendsIt) {
  dir_.write("config.ini", "[General]\nVolume = 80");
  load();
  EXPECT_STREQ(model_->pad_labels[0][4], "B");      // SNES A on the pad's B
  EXPECT_STREQ(model_->pad_labels[1][11], "Back");  // Select
  EXPECT_STREQ(model_->pad_labels[0][0], "D-Pad Up");
  EXPECT_STREQ(model_->pad_labels[0][8], "L1");
  launcher_binds_set_pad_button(model_.get(), 2, 9, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1);  // R row
  EXPECT_EQ(config_text(),
            "[General]\nVolume = 80\n\n[GamepadMap]\n"
            "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, R2\n");
  EXPECT_STREQ(model_->pad_labels[1][9], "R2");
}

TEST_F(SnesRows, ListsAndLabels) {
  dir_.write("config.ini",
             "[GamepadMap]\n"
             "# Controls = A, A\n"
             "Controls = A\n"  // the later line holds, as it does for the game
             "ControlsP2 = X, Y   # hand edit\n"
             "Controls = dpadup, , DpadLeft, DpadRight, guide, Start, lb, Turbo, Y, X, L2, r3\n");
  load();
  char entries[kSnesControls][kSnesEntryChars];
  snes_gamepad_read_config_order(1, entries);
  EXPECT_STREQ(entries[0], "X");
  EXPECT_STREQ(entries[1], "Y");
  EXPECT_STREQ(entries[2], "DpadLeft");  // the rest keep their defaults
  EXPECT_STREQ(entries[11], "Rb");
  const char* const p1[12] = {"D-Pad Up", "(unbound)", "D-Pad Left", "D-Pad Right", "L1", "Turbo",
                              "Y",        "X",         "L2",         "R3",          "Start", "Guide"};
  for (int row = 0; row < 12; row++) EXPECT_STREQ(model_->pad_labels[0][row], p1[row]) << row;
}

TEST_F(SnesRows, CapturesThatCannotBeBoundChangeNothing) {
  dir_.write("config.ini", "[GamepadMap]\nControls = A\n");
  load();
  std::string before = config_text();
  launcher_binds_set_pad_button(model_.get(), 1, 4, 2, SDL_CONTROLLER_AXIS_LEFTX, 1);
  launcher_binds_set_pad_button(model_.get(), 1, 4, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -1);
  launcher_binds_set_pad_button(model_.get(), 1, 4, 1, 15, 0);
  launcher_binds_set_pad_button(model_.get(), 3, 4, 1, 0, 0);   // player 3 under "snes"
  launcher_binds_set_pad_button(model_.get(), 1, 12, 1, 0, 0);  // no such row
  EXPECT_EQ(config_text(), before);
  launcher_binds_set_pad_button(model_.get(), 1, 4, 0, 0, 0);  // kind 0 unbinds
  EXPECT_STREQ(model_->pad_labels[0][4], "(unbound)");
  launcher_binds_set_pad_button(model_.get(), 1, 5, 1, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0);
  EXPECT_STREQ(model_->pad_labels[0][5], "D-Pad Right");
  EXPECT_NE(config_text().find("Controls = A, DpadDown, DpadLeft, DpadRight, Back, Start, , DpadRight,"), std::string::npos);
}

TEST_F(SnesRows, ProfileDeadzones) {
  struct Case {
    const char* line;
    int want;
  } cases[] = {{"", 10}, {"Deadzone =\n", 10}, {"Deadzone = abc\n", 0}, {"Deadzone = 150\n", 100},
               {"Deadzone = -5\n", 0}, {"Deadzone = 35\n", 35}, {"deadzone = 99999999999999\n", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    dir_.write("config.ini", std::string("[controller.") + kGuid + "]\nName = Mine\n" + c.line);
    load();
    gamepad_seat(0, kGuid);
    model_->settings.deadzones[0] = 55;
    launcher_binds_apply_snes_pad_profile(model_.get(), 1);
    EXPECT_EQ(model_->settings.deadzones[0], c.want);
    EXPECT_STREQ(model_->pad_names[0], "Mine");
  }
}

TEST_F(SnesRows, SaveRenameDeleteApply) {
  dir_.write("config.ini", "[GamepadMap]\nControls = Y, X\n");
  load();
  gamepad_seat(0, kGuid, "Pad One");
  EXPECT_FALSE(launcher_binds_snes_profile_exists(model_.get(), 1));
  model_->settings.deadzones[0] = 130;
  launcher_binds_save_snes_gamepad(model_.get(), 1);
  std::string section = std::string("[Controller.") + kGuid + "]\n";
  EXPECT_NE(config_text().find(section +
                               "Controls = Y, X, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
                               "Deadzone = 100\nName = Pad One\n"),
            std::string::npos);
  EXPECT_TRUE(launcher_binds_snes_profile_exists(model_.get(), 1));

  launcher_binds_rename_snes_gamepad(model_.get(), 1, "Arcade stick");
  EXPECT_STREQ(model_->pad_names[0], "Arcade stick");
  EXPECT_NE(config_text().find("Name = Arcade stick\nNameCustom = 1\n"), std::string::npos);

  // Applied to player 2: the profile's list becomes ControlsP2.
  gamepad_seat(1, kGuid);
  launcher_binds_apply_snes_pad_profile(model_.get(), 2);
  EXPECT_NE(config_text().find("ControlsP2 = Y, X, DpadLeft"), std::string::npos);
  EXPECT_EQ(model_->settings.deadzones[1], 100);
  EXPECT_STREQ(model_->pad_labels[1][0], "Y");

  launcher_binds_delete_snes_gamepad(model_.get(), 1);
  EXPECT_NE(config_text().find(section + "Controls = \nDeadzone = \nName = \nNameCustom = 0\n"), std::string::npos);
  EXPECT_FALSE(launcher_binds_snes_profile_exists(model_.get(), 1));
  std::string before = config_text();
  model_->settings.deadzones[0] = 40;
  launcher_binds_apply_snes_pad_profile(model_.get(), 1);
  EXPECT_EQ(config_text(), before);  // an empty profile list leaves [GamepadMap] alone
  EXPECT_EQ(model_->settings.deadzones[0], 10);
  EXPECT_STREQ(model_->pad_names[0], "Arcade stick");

  // No GUID, another profile or player 3: nothing.
  launcher_model_set_source(model_.get(), 0, 1, 0, nullptr, nullptr);
  launcher_binds_save_snes_gamepad(model_.get(), 1);
  model_->profile = &kSystemProfilePsx;
  launcher_binds_save_snes_gamepad(model_.get(), 2);
  EXPECT_EQ(config_text(), before);
}

namespace {

// Whole-file rewrites of config.ini and of keybinds.ini.
int s_config_publishes = 0, s_keybinds_publishes = 0;
void count_publish(const char* path, FilePublishStep step) {
  if (step != kPublishRenamed) return;
  const std::string name(path);
  s_config_publishes += name.find("config.ini") != std::string::npos;
  s_keybinds_publishes += name.find("keybinds.ini") != std::string::npos;
}

}  // namespace

// Each action of the player is one rewrite of each file it changes (a profile deleted used to be
// four, a Swap one per key it moved), config.ini by whoever writes it: the launcher at once, or,
// when the host writes config.ini, the host at the end of the visit, with the launcher reading
// what it has set in the meantime. keybinds.ini is the launcher's either way. Both give the same
// files.
TEST_F(SnesRows, EachActionIsOneRewriteByTheFilesWriter) {
  const std::string start = "[GamepadMap]\nControls = Y, X\n";
  constexpr int kRowA = 4, kRowB = 5;
  constexpr int kFullscreen = 0, kDisplayPerf = 9, kToggleRenderer = 10;
  LauncherModel* m = model_.get();
  struct Action {
    const char* name;
    std::function<void()> run;
    int config, keybinds;  // rewrites of each, config.ini's when the launcher writes it
  };
  // A Swap is offered on a key that another binding holds: the conflict opens, the swap moves
  // the keys. Player 1 is on a pad, player 2 on the keyboard, both on the default keys.
  auto swap = [m](const std::function<bool()>& offer) {
    EXPECT_FALSE(offer());
    EXPECT_TRUE(m->bind_conflict_open);
    launcher_binds_conflict_swap(m);
  };
  const Action actions[] = {
      {"profile saved",
       [&] {
         launcher_binds_save_snes_gamepad(m, 1);
         EXPECT_TRUE(launcher_binds_snes_profile_exists(m, 1));  // read back either way
       },
       1, 0},
      {"profile renamed", [&] { launcher_binds_rename_snes_gamepad(m, 1, "Stick"); }, 1, 0},
      {"pad button", [&] { launcher_binds_set_pad_button(m, 1, 0, 1, SDL_CONTROLLER_BUTTON_GUIDE, 0); }, 1, 0},
      {"profile deleted", [&] { launcher_binds_delete_snes_gamepad(m, 1); }, 1, 0},
      {"player reset", [&] { launcher_binds_reset_player(m, 2); }, 1, 1},
      {"hotkey captured", [&] { EXPECT_TRUE(launcher_binds_offer_hotkey(m, kDisplayPerf, SDLK_F2, 0)); }, 1, 0},
      {"swap of two hotkeys",  // FPS readout takes Alt+Return, Fullscreen its F2
       [&] { swap([&] { return launcher_binds_offer_hotkey(m, kDisplayPerf, SDLK_RETURN, KMOD_LALT); }); }, 1, 0},
      {"swap of two keys",  // player 1's A takes Z, B its X
       [&] { swap([&] { return launcher_binds_offer_button(m, 1, kRowA, SDL_SCANCODE_Z); }); }, 0, 1},
      {"swap of a hotkey and a key",  // the renderer hotkey takes player 2's X, player 2's A its R
       [&] { swap([&] { return launcher_binds_offer_hotkey(m, kToggleRenderer, SDLK_x, 0); }); }, 1, 1},
  };
  std::string written_by_launcher, keybinds_by_launcher;
  for (bool host_writes : {false, true}) {
    SCOPED_TRACE(host_writes ? "the host writes" : "the launcher writes");
    dir_.write("config.ini", start);
    std::remove(dir_.file("keybinds.ini").c_str());  // made anew from the defaults by the load
    launcher_settings_forget_staged();
    model_->descriptor.settings_by_host = host_writes;
    load();
    gamepad_seat(0, kGuid, "Pad One");
    model_->settings.sources[1] = 1;
    FilePublishSetStepHookForTests(count_publish);
    for (const Action& a : actions) {
      SCOPED_TRACE(a.name);
      s_config_publishes = s_keybinds_publishes = 0;
      a.run();
      EXPECT_EQ(s_config_publishes, host_writes ? 0 : a.config);
      EXPECT_EQ(s_keybinds_publishes, a.keybinds);
    }
    FilePublishSetStepHookForTests(nullptr);
    // The labels show every move, the hotkeys' read back from what is still to be written too.
    launcher_hotkeys_load_labels(m, config_.c_str());
    const struct {
      const char* label;
      const char* want;
    } labels[] = {{m->pad_labels[0][0], "Guide"},         {m->hotkey_labels[kDisplayPerf], "Alt+Return"},
                  {m->hotkey_labels[kFullscreen], "F2"},   {m->hotkey_labels[kToggleRenderer], "X"},
                  {m->key_labels[0][kRowA], "Z"},          {m->key_labels[0][kRowB], "X"},
                  {m->key_labels[1][kRowA], "R"}};
    for (const auto& l : labels) EXPECT_STREQ(l.label, l.want);
    if (!host_writes) {
      written_by_launcher = config_text();
      keybinds_by_launcher = read_file_text(dir_.file("keybinds.ini"));
      continue;
    }
    EXPECT_EQ(read_file_text(dir_.file("keybinds.ini")), keybinds_by_launcher);
    EXPECT_EQ(config_text(), start);
    VexlinLauncherCConfig cfg{};
    cfg.settings_by_host = 1;
    launcher_settings_save(&model_->settings, &model_->settings, &cfg);
    const LauncherHandOver handed = launcher_settings_take_handed_over();
    ASSERT_EQ(ConfigIniRewrite(config_.c_str(), [&](ConfigIniText* text) { ConfigIniApply(text, handed.edits); }),
              kConfigIniWritten);
    EXPECT_EQ(config_text(), written_by_launcher);
    EXPECT_EQ(launcher_settings_staged_value("GamepadMap", "Controls"), nullptr);  // handed over
    EXPECT_EQ(launcher_settings_staged_value("KeyMap", "DisplayPerf"), nullptr);
  }
  EXPECT_NE(written_by_launcher.find("[KeyMap]\nDisplayPerf = Alt+Return\nFullscreen = F2\nToggleRenderer = X\n"),
            std::string::npos)
      << written_by_launcher;
}

TEST_F(SnesRows, HydrationGivesSeatsTheFirstFreePads) {
  dir_.write("config.ini", std::string("[Controller.") + kGuid + "]\nName = Named in the file\n");
  load();
  LauncherGamepad pads[2] = {};
  pads[0] = {11, "First", "00000000000000000000000000000001", 0, 0};
  pads[1] = {12, "Second", "00000000000000000000000000000002", 0, 0};
  launcher_model_set_source(model_.get(), 0, 2, 0, nullptr, "");
  launcher_model_set_source(model_.get(), 1, 2, 0, nullptr, "");
  launcher_binds_hydrate_snes_pad_names(model_.get(), pads, 1);
  EXPECT_STREQ(model_->settings.pad_guids[0], pads[0].guid);
  EXPECT_STREQ(model_->settings.pad_guids[1], "");  // one pad: only player 1 gets it
  launcher_binds_hydrate_snes_pad_names(model_.get(), pads, 2);
  EXPECT_STREQ(model_->settings.pad_guids[1], pads[1].guid);
  EXPECT_EQ(model_->pad_instance_ids[1], 12);
  EXPECT_STREQ(model_->pad_names[1], "Second");

  // A profile name wins over the pad's own; a polled pad's name and id otherwise.
  std::strcpy(pads[1].guid, kGuid);
  launcher_model_set_source(model_.get(), 1, 2, 0, "", kGuid);
  std::strcpy(pads[0].name, "Renamed by SDL");
  pads[0].instance_id = 21;
  launcher_binds_hydrate_snes_pad_names(model_.get(), pads, 2);
  EXPECT_STREQ(model_->pad_names[1], "Named in the file");
  EXPECT_STREQ(model_->pad_names[0], "Renamed by SDL");
  EXPECT_EQ(model_->pad_instance_ids[0], 21);
}

TEST_F(SnesRows, TheHostsGamepadMapBindsTheSameButtons) {
  load();
  launcher_binds_set_pad_button(model_.get(), 1, 4, 1, SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0);      // A row on R3
  launcher_binds_set_pad_button(model_.get(), 2, 9, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1);      // P2 R on RT
  launcher_binds_set_pad_button(model_.get(), 2, 11, 1, SDL_CONTROLLER_BUTTON_LEFTSTICK, 0);     // P2 Select
  ConfigResetForTests();
  testing::internal::CaptureStderr();
  ParseConfigFile(config_.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Controls commands: 1 up .. 4 right, 5 select, 6 start, 7 a, 8 b, 9 x, 10 y, 11 l, 12 r;
  // ControlsP2 from 13. Buckets: seat * 17 + button (15, 16 the triggers).
  EXPECT_EQ(FindCmdForGamepadButton(SDL_CONTROLLER_BUTTON_RIGHTSTICK, 1u << SDL_CONTROLLER_BUTTON_RIGHTSTICK), 7);
  EXPECT_EQ(FindCmdForGamepadButton(SDL_CONTROLLER_BUTTON_A, 1u << SDL_CONTROLLER_BUTTON_A), 8);
  EXPECT_EQ(FindCmdForGamepadButton(17 + 16, 1u << 16), 13 + 11);
  EXPECT_EQ(FindCmdForGamepadButton(17 + SDL_CONTROLLER_BUTTON_LEFTSTICK, 1u << SDL_CONTROLLER_BUTTON_LEFTSTICK), 13 + 4);
  EXPECT_EQ(FindCmdForGamepadButton(17 + SDL_CONTROLLER_BUTTON_DPAD_UP, 1u << SDL_CONTROLLER_BUTTON_DPAD_UP), 13);
  ConfigResetForTests();
}
