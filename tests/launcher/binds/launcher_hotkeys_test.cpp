// The hotkey rows of [KeyMap]: the labels from the defaults and from a hand-edited file, the
// binding text of a capture, the first write creating the section, and the texts the launcher
// writes parsed by the desktop host's key map.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>

#include "host/tzk_config.h"
#include "host/tzk_keymap.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_hotkeys.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_profiles.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

std::unique_ptr<LauncherModel> snes_model() {
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  m->profile = &kSystemProfileSnes;
  return m;
}

void load(LauncherModel* m, const std::string& config) {
  testing::internal::CaptureStdout();
  launcher_binds_load(m, config.c_str(), nullptr);
  testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(LauncherHotkeys, DefaultsThenTheFirstChangeCreatesKeyMap) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  auto m = snes_model();
  std::string config = dir.file("config.ini");
  load(m.get(), config);
  // The keys the game binds without a [KeyMap] row: the window size has none (a new config.ini
  // binds it), nor do the solar rows and the fast-forward toggle, which this game has no command
  // for (F9 loads slot 8).
  const char* const kExpected[kHotkeyRows] = {
      "Alt+Return", "Ctrl+R",    "Shift+P",   "P",         "Tab",       "(unbound)",
      "(unbound)",  "Keypad +",  "Keypad -",  "F",         "R",         "(unbound)",
      "(unbound)",  "(unbound)", "F8",        "F7",        "Ctrl+L",    "(unbound)"};
  for (int row = 0; row < kHotkeyRows; row++) {
    SCOPED_TRACE(row);
    EXPECT_STREQ(m->hotkey_labels[row], kExpected[row]);
  }
  EXPECT_FALSE(file_exists(config));
  launcher_binds_set_hotkey(m.get(), 1, SDLK_r, KMOD_RCTRL | KMOD_LSHIFT | KMOD_NUM);
  EXPECT_EQ(read_file_text(config), "[KeyMap]\nReset = Ctrl+Shift+R\n");
  EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+Shift+R");
  launcher_binds_set_hotkey(m.get(), 2, 0, KMOD_CTRL);
  EXPECT_EQ(read_file_text(config), "[KeyMap]\nReset = Ctrl+Shift+R\nPause = None\n");
  EXPECT_STREQ(m->hotkey_labels[2], "(unbound)");
  launcher_binds_set_hotkey(m.get(), 18, SDLK_r, 0);  // no such row
  EXPECT_EQ(read_file_text(config), "[KeyMap]\nReset = Ctrl+Shift+R\nPause = None\n");
}

// A value naming one key shows in the launcher's spelling, as "Ctrl+L" of its own write does:
// the new config.ini's "Ctrl+r" and "Shift+p" read "Ctrl+R" and "Shift+P". Anything else shows as
// written.
TEST(LauncherHotkeys, LabelsShowTheFileInOneSpelling) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  std::string config = dir.write("config.ini",
                                 "[General]\nPause = F1\n"
                                 "[keymap]\r\n"
                                 "  pause = none\r\n"
                                 "Reset=Ctrl+r\n"
                                 "DisplayPerf = f   # the readout\n"
                                 "Load = F1,F2\n"
                                 "VolumeUp = (UNBOUND)\n"
                                 "Turbo = Tab\nTurbo = F2\n"
                                 "VolumeDown = shift+alt+p\n"
                                 "Fullscreen = Ctrl+Nonsense\n"
                                 "[Sound]\nRewind = F3\n");
  auto m = snes_model();
  load(m.get(), config);
  EXPECT_STREQ(m->hotkey_labels[2], "(unbound)");
  EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+R");
  EXPECT_STREQ(m->hotkey_labels[9], "F");
  EXPECT_STREQ(m->hotkey_labels[7], "(unbound)");
  EXPECT_STREQ(m->hotkey_labels[4], "F2");   // the later line
  EXPECT_STREQ(m->hotkey_labels[14], "F8");  // another section's row is not a hotkey
  EXPECT_STREQ(m->hotkey_labels[3], "P");
  EXPECT_STREQ(m->hotkey_labels[8], "Alt+Shift+P");
  EXPECT_STREQ(m->hotkey_labels[0], "Ctrl+Nonsense");
}

TEST(LauncherHotkeys, BindingTexts) {
  char text[64];
  launcher_hotkey_binding_text(SDLK_RETURN, KMOD_RALT, text, sizeof(text));
  EXPECT_STREQ(text, "Alt+Return");
  launcher_hotkey_binding_text(SDLK_KP_PLUS, KMOD_GUI | KMOD_CAPS, text, sizeof(text));
  EXPECT_STREQ(text, "Keypad +");
  launcher_hotkey_binding_text(SDLK_F8, KMOD_LSHIFT | KMOD_LALT | KMOD_LCTRL, text, sizeof(text));
  EXPECT_STREQ(text, "Ctrl+Alt+Shift+F8");
  launcher_hotkey_binding_text(0, KMOD_CTRL, text, sizeof(text));
  EXPECT_STREQ(text, "");
}

TEST(LauncherHotkeys, OfferedRows) {
  auto m = snes_model();
  EXPECT_EQ(launcher_hotkeys_offered_mask(m.get()), 0xc7ffu);
  m->descriptor.solar_offered = true;
  m->descriptor.in_game_supported = true;
  EXPECT_EQ(launcher_hotkeys_offered_mask(m.get()), 0x1ffffu);
  m->profile = nullptr;
  m->descriptor.solar_offered = m->descriptor.in_game_supported = false;
  EXPECT_EQ(launcher_hotkeys_offered_mask(m.get()), 0x7ffu);
}

TEST(LauncherHotkeys, TheHostsKeyMapParsesWhatTheLauncherWrites) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  auto m = snes_model();
  std::string config = dir.file("config.ini");
  load(m.get(), config);
  launcher_binds_set_hotkey(m.get(), 1, SDLK_r, KMOD_RCTRL | KMOD_LSHIFT);
  launcher_binds_set_hotkey(m.get(), 0, 0, 0);                  // Fullscreen = None
  launcher_binds_set_hotkey(m.get(), 7, SDLK_KP_PLUS, KMOD_LALT);  // VolumeUp
  ConfigResetForTests();
  testing::internal::CaptureStderr();
  ParseConfigFile(config.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const int kFullscreen = 65, kReset = 66;
  EXPECT_EQ(KeyMapLookup(KeyMapPack(SDLK_r, kKeyCtrl | kKeyShift)), kReset);
  EXPECT_NE(KeyMapLookup(KeyMapPack(SDLK_KP_PLUS, kKeyAlt)), 0);
  EXPECT_NE(KeyMapLookup(KeyMapPack(SDLK_RETURN, kKeyAlt)), kFullscreen);
  ConfigResetForTests();
}
