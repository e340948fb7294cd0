// The bindings core: which store each profile id reaches and for which players, the keyboard
// label rule, the 31-character cut, the NES camera gate, and the seam registration.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_keyfile.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_seam.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// Fixture that gives each test a fresh model and a temporary working folder. The launcher is
// loaded with null paths, so config.ini, keybinds.ini and runtime_prefs.ini are looked for by
// relative name in that folder. Call load() before bind(): it sets the profile whose id decides
// which store a binding reaches.
class BindsCore : public testing::Test {
 protected:
  void SetUp() override {
    cwd_.reset(new ScopedCwd(dir_.path()));
    model_.reset(new LauncherModel());
  }
  // Takes the SNES profile and swaps only its id, so any difference between two loads comes from
  // the id and not from another profile field. A null id leaves the model without a profile.
  void load(const char* id) {
    profile_ = kSystemProfileSnes;
    profile_.id = id;
    // The model keeps a pointer, so the altered copy is a fixture member and not a local of this
    // function.
    model_->profile = id ? &profile_ : nullptr;
    testing::internal::CaptureStdout();
    launcher_binds_load(model_.get(), nullptr, nullptr);
    testing::internal::GetCapturedStdout();
  }
  void bind(int player, int row, int code) {
    testing::internal::CaptureStdout();
    launcher_binds_set_button(model_.get(), player, row, code);
    testing::internal::GetCapturedStdout();
  }

  // Declared before cwd_: members are destroyed in reverse order, so the folder outlives the
  // object that made it current.
  TempDir dir_;
  std::unique_ptr<ScopedCwd> cwd_;
  std::unique_ptr<LauncherModel> model_;
  LauncherSystemProfile profile_;
};

}  // namespace

TEST_F(BindsCore, GbcTakesTheGameBoyBranch) {
  for (const char* id : {"gb", "gbc"}) {
    SCOPED_TRACE(id);
    // A folder for each id, so the second pass does not read the keys that the first one saved.
    TempDir dir;
    ScopedCwd cwd(dir.path());
    load(id);
    EXPECT_STREQ(model_->key_labels[0][0], "Up");
    EXPECT_STREQ(model_->alt_key_labels[0][0], "W");
    bind(1, 6, SDL_SCANCODE_P);
    EXPECT_STREQ(model_->key_labels[0][6], "P");
    // SDL_SCANCODE_P is 19, hence key:19. The 0 in the name is the first key slot; the slot call
    // below passes 1 and changes the alternate label instead.
    EXPECT_NE(read_file_text(dir.file("runtime_prefs.ini")).find("keyboard.start.0=key:19\n"), std::string::npos);
    launcher_binds_set_button_slot(model_.get(), 1, 6, 1, SDL_SCANCODE_O);
    EXPECT_STREQ(model_->alt_key_labels[0][6], "O");
    bind(2, 0, SDL_SCANCODE_P);  // the Game Boy has one player
    EXPECT_STREQ(model_->key_labels[1][0], "");
    EXPECT_FALSE(file_exists(dir.file("keybinds.ini")));
  }
}

TEST_F(BindsCore, UnknownIdsAndNoProfileTakeTheSnesKeyboardPath) {
  for (const char* id : {"xyz", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(id ? id : "no profile");
    TempDir dir;
    ScopedCwd cwd(dir.path());
    // These bindings belong to the module and outlast a model, so they go back to the defaults
    // before the load; otherwise the K bound in the first pass could still be there in the second.
    vexlinui_keybinds_reset_player(1);
    vexlinui_keybinds_reset_player(2);
    load(id);
    EXPECT_STREQ(model_->key_labels[0][4], "X");  // A row: keybinds row "a"
    EXPECT_STREQ(model_->pad_labels[0][4], "");   // no gamepad rows
    bind(2, 4, SDL_SCANCODE_K);
    // The model's rows and the file's rows are numbered differently: row 4 of the model, A, is row
    // 0 here.
    EXPECT_EQ(vexlinui_keybinds_get_button(2, 0), SDL_SCANCODE_K);
    EXPECT_NE(read_file_text(dir.file("keybinds.ini")).find("[player2]\na       = K\n"), std::string::npos);
    EXPECT_STREQ(model_->key_labels[1][4], "K");
    bind(3, 4, SDL_SCANCODE_J);
    EXPECT_STREQ(model_->key_labels[2][4], "");
    launcher_binds_reset_player(model_.get(), 2);
    EXPECT_STREQ(model_->key_labels[1][4], "X");
    // Binding and resetting under these ids touch the keyboard file only, whereas a reset under
    // "snes" rewrites config.ini as well.
    EXPECT_FALSE(file_exists(dir.file("config.ini")));
  }
}

TEST_F(BindsCore, PlayerLimitsByProfile) {
  load("snes");
  // The load has already created the file, so an unchanged text afterwards shows that none of the
  // three player 3 calls altered it.
  std::string keys = read_file_text(dir_.file("keybinds.ini"));
  bind(3, 0, SDL_SCANCODE_J);
  launcher_binds_reset_player(model_.get(), 3);
  launcher_binds_set_pad_button(model_.get(), 3, 0, 1, 0, 0);
  EXPECT_EQ(read_file_text(dir_.file("keybinds.ini")), keys);
  EXPECT_FALSE(file_exists(dir_.file("config.ini")));
  EXPECT_STREQ(model_->key_labels[2][0], "");

  // Each profile in a folder of its own: the PlayStation and NES files share the name keybinds.ini.
  {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    load("psx");
    bind(3, 6, SDL_SCANCODE_J);
    EXPECT_STREQ(model_->key_labels[2][6], "J");
  }
  {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    load("n64");
    bind(3, 0, SDL_SCANCODE_J);  // the shared keyboard device: every player shows it
    EXPECT_STREQ(model_->key_labels[2][0], "J");
    // Index 7 is player 8, who shows the key that was bound through player 3.
    EXPECT_STREQ(model_->key_labels[7][0], "J");
  }
  {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    load("nes");
    bind(3, 4, SDL_SCANCODE_J);
    EXPECT_STREQ(model_->key_labels[2][4], "J");
    // The NES file writes "a = J" without the column padding that the SNES file has in "a       =
    // K".
    EXPECT_NE(read_file_text(dir.file("keybinds.ini")).find("[player3]\na = J\n"), std::string::npos);
  }
}

TEST_F(BindsCore, KeyboardLabelRule) {
  // Mouse buttons are 512 plus their number, so 513 to 517 give Mouse1 to Mouse5 and 518 is
  // already outside. 400 lies within SDL's scancode range but has no name, so it reads as unbound,
  // like 0 and negative codes.
  struct Case {
    int code;
    const char* label;
  } cases[] = {{0, "(unbound)"}, {513, "Mouse1"}, {517, "Mouse5"}, {518, "(unbound)"},
               {400, "(unbound)"}, {SDL_SCANCODE_RSHIFT, "Right Shift"}, {-3, "(unbound)"}};
  for (const Case& c : cases) {
    char label[32];
    launcher_binds_key_label(c.code, label, sizeof(label));
    EXPECT_STREQ(label, c.label) << c.code;
  }
}

TEST_F(BindsCore, LabelsAreCutTo31Characters) {
  std::string long_value(40, 'k');
  // The value names no real key: the label repeats the file's text as it stands, and 31 characters
  // plus the terminator fill 32 bytes.
  dir_.write("config.ini", "[KeyMap]\nReset = " + long_value + "\n");
  load("snes");
  EXPECT_EQ(std::string(model_->hotkey_labels[1]), long_value.substr(0, 31));
}

TEST_F(BindsCore, GenesisLabelsFollowThePadRule) {
  load("genesis");
  EXPECT_STREQ(model_->key_labels[0][0], "Up");
  EXPECT_STREQ(model_->pad_labels[0][0], "dpup");
  // An axis label is SDL's axis name with the direction's sign. The trigger below is captured with
  // direction 0 and still gets a plus.
  launcher_binds_set_pad_button(model_.get(), 1, 4, 2, SDL_CONTROLLER_AXIS_LEFTX, -1);
  EXPECT_STREQ(model_->pad_labels[0][4], "leftx-");
  launcher_binds_set_pad_button(model_.get(), 2, 4, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
  EXPECT_STREQ(model_->pad_labels[1][4], "righttrigger+");
  launcher_binds_set_pad_button(model_.get(), 2, 5, 0, 0, 0);
  EXPECT_STREQ(model_->pad_labels[1][5], "(unbound)");
  launcher_binds_set_pad_button(model_.get(), 3, 5, 1, 3, 0);  // Genesis edits players 1-2
  EXPECT_STREQ(model_->pad_labels[2][5], "a");
}

TEST_F(BindsCore, NesCameraOnlyWhileTheLauncherKeepsTheBindings) {
  load("nes");
  EXPECT_STREQ(model_->camera_labels[0], "Keypad 8");
  launcher_binds_set_camera(model_.get(), 0, SDL_SCANCODE_I);
  EXPECT_STREQ(model_->camera_labels[0], "I");
  model_->descriptor.host_keeps_bindings = true;
  // Taken while the file holds I, so a stray write of U or a return to the default would both show
  // up in the comparison.
  std::string before = read_file_text(dir_.file("keybinds.ini"));
  launcher_binds_set_camera(model_.get(), 0, SDL_SCANCODE_U);
  launcher_binds_reset_camera(model_.get());
  launcher_binds_set_camera(model_.get(), 12, SDL_SCANCODE_U);
  EXPECT_STREQ(model_->camera_labels[0], "I");
  EXPECT_EQ(read_file_text(dir_.file("keybinds.ini")), before);
  model_->descriptor.host_keeps_bindings = false;
  launcher_binds_reset_camera(model_.get());
  EXPECT_STREQ(model_->camera_labels[0], "Keypad 8");

  // The host keeps the bindings: the Zapper switches come from the settings.
  model_->descriptor.host_keeps_bindings = true;
  // Set before the load, because it is the load that turns them into the model's switches: -1 ends
  // up false and 1 true.
  model_->settings.zapper_mouse = -1;
  model_->settings.zapper_crosshair = 1;
  load("nes");
  EXPECT_FALSE(model_->zapper_mouse);
  EXPECT_TRUE(model_->zapper_crosshair);
}

TEST_F(BindsCore, RegisterFillsTheSeamSlots) {
  load("snes");
  // A copy by value, since the seam is shared by the whole process and registering overwrites it.
  // It is put back at the end for the tests that follow.
  LauncherSeam saved = *launcher_seam();
  launcher_seam_install(nullptr);
  launcher_binds_register();
  EXPECT_EQ(launcher_seam()->binds_load, &launcher_binds_load);
  EXPECT_EQ(launcher_seam()->binds_set_zapper, &launcher_binds_set_zapper);
  // Called through the slot to show that it reaches the real function: 0 and 1 become mouse =
  // false and crosshair = true, even with the SNES profile loaded.
  launcher_seam()->binds_set_zapper(0, 1);
  EXPECT_NE(read_file_text(dir_.file("keybinds.ini")).find("[zapper]\nmouse = false\ncrosshair = true\n"), std::string::npos);
  launcher_seam_install(&saved);
}
