// The key map and the gamepad map: positional and alternative lists, the pad rows the key map
// leaves to keybinds.ini, the taken-key rule with its save-state exception, the two conversions,
// the default keys of each variant, and chords ordered by how many buttons they need.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "host/tzk_config.h"
#include "host/tzk_keymap.h"
#include "support/temp_dir.h"

namespace {

class KeyMapTest : public testing::Test {
 protected:
  void SetUp() override { ConfigResetForTests(); }
  void TearDown() override { ConfigResetForTests(); }

  std::string parse(const std::string& text) {
    std::string path = dir.write("config.ini", text);
    testing::internal::CaptureStderr();
    ParseConfigFile(path.c_str());
    return testing::internal::GetCapturedStderr();
  }
  static int key(int32_t sym, uint16_t mods = 0) { return KeyMapLookup(KeyMapPack(sym, mods)); }

  TempDir dir;
};

constexpr int kLoad = 25, kSave = 45;

}  // namespace

TEST(KeyMapPacking, CodesAndLookupModifiers) {
  EXPECT_EQ(KeyMapPack(SDLK_UP, 0), 0x252);
  EXPECT_EQ(KeyMapPack('r', kKeyCtrl | kKeyShift), 0x1872);
  EXPECT_EQ(KeyMapPack(0x20AC, 0), 0);  // beyond nine bits: cannot be represented, never aliased
  EXPECT_EQ(KeyMapPack(0, kKeyShift), 0);
  ConfigResetForTests();
  ASSERT_TRUE(KeyMapHash_Add(KeyMapPack(SDLK_RSHIFT, 0), 5));
  ASSERT_TRUE(KeyMapHash_Add(KeyMapPack('r', kKeyCtrl), 66));
  // A modifier key on its own leaves out its own kind.
  EXPECT_EQ(FindCmdForSdlKey(SDLK_RSHIFT, KMOD_RSHIFT), 5);
  EXPECT_EQ(FindCmdForSdlKey('r', KMOD_LCTRL), 66);
  EXPECT_EQ(FindCmdForSdlKey('r', KMOD_RCTRL | KMOD_NUM | KMOD_CAPS | KMOD_GUI), 66);
  EXPECT_EQ(FindCmdForSdlKey('r', KMOD_CTRL | KMOD_SHIFT), 0);
  EXPECT_EQ(FindCmdForSdlKey(0x20AC | 0x72, KMOD_LCTRL), 0);
  EXPECT_FALSE(KeyMapHash_Add(0, 1));
  ConfigResetForTests();
}

TEST_F(KeyMapTest, PositionalAndAlternativeLists) {
  std::string err = parse("[KeyMap]\nLoad = F1,,F3,None,(unbound),F6\nFullscreen = F11, Alt+Return\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(key(SDLK_F1), kLoad + 0);
  EXPECT_EQ(key(SDLK_F2), 0);
  EXPECT_EQ(key(SDLK_F3), kLoad + 2);
  EXPECT_EQ(key(SDLK_F4), 0);  // "None" and "(unbound)" hold their places
  EXPECT_EQ(key(SDLK_F6), kLoad + 5);
  EXPECT_EQ(key(SDLK_F7), 0);  // the row was named: no defaults
  EXPECT_EQ(key(SDLK_F11), 65);
  EXPECT_EQ(key(SDLK_RETURN, kKeyAlt), 65);
  // A positional row takes at most its count.
  ConfigResetForTests();
  parse("[KeyMap]\nSave = a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u\n");
  EXPECT_EQ(key('t'), kSave + 19);
  EXPECT_EQ(key('u'), 0);
}

// The keyboard's pad keys live in keybinds.ini alone. A [KeyMap] row of pad buttons set pad bits
// from key events that the keyboard state overwrote on every pass, so it had no effect in the
// game: it is now named with its file and line and left out, and so are the default keys of
// those rows. The keys stay free for hotkeys.
TEST_F(KeyMapTest, PadRowsAreLeftOutWithAMessageNamingTheLine) {
  const std::string err = parse("[KeyMap]\n# the player's own rows\nControls = W, S, A, D\nPause = Return\n"
                                "controlsp3 = I\n");
  const std::string path = dir.file("config.ini");
  EXPECT_NE(err.find(path + ":3: Controls = 'W, S, A, D' is ignored: [KeyMap] holds the hotkeys; the keyboard's "
                            "pad keys are in keybinds.ini\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(path + ":5: controlsp3 = 'I' is ignored"), std::string::npos) << err;
  EXPECT_EQ(err.find("Can't parse"), std::string::npos) << err;
  EXPECT_EQ(key('w'), 0);
  EXPECT_EQ(key('i'), 0);
  EXPECT_EQ(key(SDLK_RETURN), 67) << "Return, Start's key in keybinds.ini, is free for a hotkey";
  const int32_t kDefaultPadKeys[] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, 'x', 'z'};
  for (int32_t sym : kDefaultPadKeys)
    EXPECT_EQ(key(sym), 0) << "no default pad key: " << sym;
  // A quiet re-read (after the launcher) says nothing again.
  ScopedCwd here(dir.path());
  testing::internal::CaptureStderr();
  ConfigReloadKeyMap(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(key('w'), 0);
}

TEST_F(KeyMapTest, MessagesForUnknownAndTakenKeys) {
  std::string err = parse("[KeyMap]\nReset = Shift+Nonsense\nPause = Ctrl+r\nTurbo = Tab\nPauseDimmed = Tab\n");
  EXPECT_NE(err.find("Unknown key: 'Nonsense'\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("Duplicate key: 'Nonsense'"), std::string::npos) << err;
  EXPECT_NE(err.find("Duplicate key: 'Tab'\n"), std::string::npos) << err;
  EXPECT_EQ(key(SDLK_TAB), 69);
  EXPECT_EQ(key('r', kKeyCtrl), 67);
  // No binding for an unknown name: Shift alone on an unnamed key stays free.
  EXPECT_EQ(KeyMapLookup(kKeyShift), 0);
}

TEST_F(KeyMapTest, TheOverlayDefaultsTakeTheirKeysBack) {
  // F11 on Load slot 10 is lost to the SaveStateMenu default, silently.
  std::string err = parse("[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,F11\nReset = F12\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(key(SDLK_F11), 77);
  // F12 stays on Reset: the Rewind default is refused without a message.
  EXPECT_EQ(key(SDLK_F12), 66);
  // The other way round: a slot cannot take a key from the browser, and that is not reported.
  EXPECT_TRUE(KeyMapHash_Add(KeyMapPack(SDLK_F11, 0), kSave + 3));
  EXPECT_EQ(key(SDLK_F11), 77);
}

TEST_F(KeyMapTest, NullRowTakesKeysAwayFromDefaults) {
  parse("[KeyMap]\nNull = P, Tab\n");
  EXPECT_EQ(key('p'), 0);
  EXPECT_EQ(key(SDLK_TAB), 0);
  EXPECT_EQ(key('p', kKeyShift), 67);  // Shift+P is another key
}

TEST_F(KeyMapTest, VolumeKeysMoveToTheKeypad) {
  parse("[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\n");
  EXPECT_TRUE(ConfigKeyMapMigrated());
  EXPECT_EQ(key(SDLK_KP_PLUS), 75);
  EXPECT_EQ(key(SDLK_KP_MINUS), 76);
  EXPECT_EQ(key(SDLK_EQUALS, kKeyShift), 0);

  ConfigResetForTests();
  parse("[KeyMap]\nVolumeUp = Ctrl+=\n");
  EXPECT_FALSE(ConfigKeyMapMigrated());
  EXPECT_EQ(key(SDLK_EQUALS, kKeyCtrl), 75);
}

TEST_F(KeyMapTest, DefaultKeysOfEachVariant) {
  struct Expect {
    int32_t sym;
    uint16_t mods;
    int command;
  };
  // No pad keys: those are keybinds.ini's (the same keys: the arrows, Right Shift, Return, X, Z, S,
  // A, C, V).
  const Expect standard[] = {
      {SDLK_UP, 0, 0},          {SDLK_DOWN, 0, 0},        {SDLK_LEFT, 0, 0},    {SDLK_RIGHT, 0, 0},
      {SDLK_RSHIFT, 0, 0},      {SDLK_RETURN, 0, 0},      {'x', 0, 0},          {'z', 0, 0},
      {'s', 0, 0},              {'a', 0, 0},              {'c', 0, 0},          {'v', 0, 0},
      {SDLK_F1, 0, 25},         {SDLK_F7, 0, 31},         {SDLK_F10, 0, 34},    {SDLK_F1, kKeyShift, 45},
      {SDLK_F10, kKeyShift, 54}, {SDLK_RETURN, kKeyAlt, 65}, {'r', kKeyCtrl, 66}, {'p', kKeyShift, 67},
      {'p', 0, 68},             {SDLK_TAB, 0, 69},        {'f', 0, 72},         {'r', 0, 73},
      {'w', kKeyAlt, 74},       {SDLK_KP_PLUS, 0, 75},    {SDLK_KP_MINUS, 0, 76}, {SDLK_F11, 0, 77},
      {SDLK_F12, 0, 78},        {'l', kKeyCtrl, 0},       {SDLK_UP, kKeyCtrl, 0},
  };
  parse("");
  for (const Expect& e : standard) EXPECT_EQ(key(e.sym, e.mods), e.command) << e.sym << "/" << e.mods;

  ConfigResetForTests();
  ConfigUseStateMenuDefaults();
  ConfigUseInGameLauncherDefaults();
  parse("");
  EXPECT_EQ(key(SDLK_F7), 77);
  EXPECT_EQ(key(SDLK_F8), 78);
  EXPECT_EQ(key(SDLK_F11), kLoad + 6);
  EXPECT_EQ(key(SDLK_F12), kLoad + 7);
  EXPECT_EQ(key(SDLK_F6), kLoad + 5);
  EXPECT_EQ(key('l', kKeyCtrl), 80);
}

TEST_F(KeyMapTest, StateMenuVariantMovesSlotsSixAndSeven) {
  ConfigUseStateMenuDefaults();
  parse("[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10\n");
  EXPECT_EQ(key(SDLK_F11), kLoad + 6);
  EXPECT_EQ(key(SDLK_F12), kLoad + 7);
  EXPECT_EQ(key(SDLK_F7), 77);
  EXPECT_EQ(key(SDLK_F8), 78);
}

TEST_F(KeyMapTest, LocalFileAddsKeysBesideTheDefaults) {
  std::string path = dir.write("config.ini", "[Sound]\nVolume = 50\n");
  std::string local = dir.write("config.local.ini", "[KeyMap]\nReset = F5\n");
  testing::internal::CaptureStderr();
  ParseConfigFile(path.c_str());
  ParseConfigFile(local.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Duplicate key: 'F5'"), std::string::npos);  // F5 is Load slot 4 by default
  EXPECT_EQ(key('r', kKeyCtrl), 66);

  // A reload starts over and reads both files before adding defaults, so F5 now goes to Reset.
  ScopedCwd here(dir.path());
  dir.write("config.local.ini", "[KeyMap]\nReset = F5\n");
  ConfigReloadKeyMap(path.c_str());
  EXPECT_EQ(key(SDLK_F5), 66);
  EXPECT_EQ(key('r', kKeyCtrl), 0);
}

TEST_F(KeyMapTest, GamepadChordsByModifierCount) {
  std::string err = parse("[GamepadMap]\nRewind = Back+Rb\nSaveStateMenu = Back+Start+Rb\n");
  EXPECT_EQ(err, "");
  const uint32_t rb = 1u << 10, back = 1u << 4, start = 1u << 6;
  EXPECT_EQ(FindCmdForGamepadButton(10, rb), 12);  // plain R (default Controls)
  EXPECT_EQ(FindCmdForGamepadButton(10, rb | back), 78);
  EXPECT_EQ(FindCmdForGamepadButton(10, rb | back | start), 77);
  EXPECT_EQ(FindCmdForGamepadButton(10, rb | start), 12);
  EXPECT_EQ(FindCmdForGamepadButton(-1, rb), 0);
  EXPECT_EQ(FindCmdForGamepadButton(8 * 17, rb), 0);
}

TEST_F(KeyMapTest, GamepadRowsAndMessages) {
  std::string err = parse(
      "[GamepadMap]\n"
      "Fullscreen = Back+Start, Guide\n"
      "Controls = DpadUp+Foo, dpaddown , , DPADRIGHT\n"
      "ControlsP2 =\n");
  EXPECT_EQ(err, "Unknown gamepad button: 'DpadUp+Foo'\n");
  const uint32_t back = 1u << 4, start = 1u << 6, guide = 1u << 5;
  EXPECT_EQ(FindCmdForGamepadButton(6, start | back), 65);
  EXPECT_EQ(FindCmdForGamepadButton(5, guide), 0);  // a hotkey row takes one element
  EXPECT_EQ(FindCmdForGamepadButton(11, 1u << 11), 0);   // Up was dropped
  EXPECT_EQ(FindCmdForGamepadButton(12, 1u << 12), 2);   // Down, with a trailing blank
  EXPECT_EQ(FindCmdForGamepadButton(13, 1u << 13), 0);   // the empty element used up Left
  EXPECT_EQ(FindCmdForGamepadButton(14, 1u << 14), 4);
  // The empty ControlsP2 line leaves seat 1 with nothing.
  for (int b = 0; b < 17; b++) EXPECT_EQ(FindCmdForGamepadButton(17 + b, 0x1FFFFu), 0) << b;
}

TEST_F(KeyMapTest, DefaultGamepadControlsPerSeat) {
  ConfigSetPadSeats(4);
  parse("");
  // SNES A on the controller's B (east), SNES B on its A (south).
  const int bases[4] = {1, 13, 81, 93};
  for (int seat = 0; seat < 4; seat++) {
    SCOPED_TRACE(seat);
    for (int k = 0; k < 12; k++) {
      int button = kDefaultGamepadCmds[k];
      EXPECT_EQ(FindCmdForGamepadButton(seat * 17 + button, 1u << button), bases[seat] + k);
    }
  }
  EXPECT_EQ(FindCmdForGamepadButton(4 * 17 + 11, 1u << 11), 0);
  EXPECT_EQ(FindCmdForGamepadButton(1, 1u << 1), 7);   // controller B: SNES A
  EXPECT_EQ(FindCmdForGamepadButton(0, 1u << 0), 8);   // controller A: SNES B
}

TEST_F(KeyMapTest, GamepadReloadKeepsThePadKeysTheLauncherSet) {
  ScopedCwd here(dir.path());
  std::string path = dir.write("config.ini", "[GamepadMap]\nEnableGamepad1 = false\nControls = A\n");
  testing::internal::CaptureStderr();
  ParseConfigFile(path.c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_config.EnableGamepad[0], 0);
  g_config.EnableGamepad[0] = 1;  // as the launcher hand-off sets it
  dir.write("config.ini", "[GamepadMap]\nEnableGamepad1 = false\nControls = B\n");
  ConfigReloadGamepadMap(path.c_str());
  EXPECT_EQ(g_config.EnableGamepad[0], 1);
  EXPECT_EQ(FindCmdForGamepadButton(1, 1u << 1), 1);
  EXPECT_EQ(FindCmdForGamepadButton(0, 1u << 0), 0);
}
