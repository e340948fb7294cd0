// Which bindings hold a captured key and what a swap would do, on the SNES keyboard rows and
// the hotkeys as the pages label them: the holders that count (the same player's rows, a hotkey
// without modifiers, the keys of keyboard players only), a chord that cannot move to a pad key, a
// swap that would leave a new clash behind, and the pages' marks. The window tests drive the
// dialog itself; every case here ends in an open conflict, so no file is written.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/binds/launcher_bind_conflicts.h"
#include "launcher/binds/launcher_hotkeys.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_profiles.h"
#include "support/temp_dir.h"

namespace {

// Player 1 and 2 on the default keys, both from the keyboard unless a case says otherwise.
std::unique_ptr<LauncherModel> snes_model() {
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  VexlinLauncherCConfig cfg{};
  cfg.console_name = "SUPER NINTENDO";
  launcher_model_init(m.get(), nullptr, &cfg, nullptr);
  static const char* const kKeys[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "C", "V", "Return",
                                        "Right Shift"};
  static const char* const kHotkeys[18] = {"Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "(unbound)",
                                           "(unbound)", "Keypad +", "Keypad -", "F", "R", "(unbound)",
                                           "(unbound)", "(unbound)", "F8", "F7", "Ctrl+L", "F9"};
  for (int p = 0; p < 2; p++) {
    m->settings.sources[p] = 1;
    for (int row = 0; row < 12; row++) snprintf(m->key_labels[p][row], kLauncherLabelChars, "%s", kKeys[row]);
  }
  for (int row = 0; row < 18; row++) snprintf(m->hotkey_labels[row], kLauncherLabelChars, "%s", kHotkeys[row]);
  return m;
}

std::string conflict(const LauncherModel* m) {
  char text[800];
  launcher_binds_conflict_text(m, text, sizeof(text));
  return text;
}

constexpr int kRowA = 4, kRowB = 5;
constexpr int kReset = 1, kDisplayPerf = 9;

}  // namespace

TEST(LauncherBindConflicts, WhatHoldsAKeyAndWhatASwapWouldDo) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  struct Case {
    const char* name;
    bool player2_keyboard;
    bool hotkey;      // the capture is for a hotkey row (else for a pad key of player 1)
    int row;
    int code;         // scancode for a pad key, key code for a hotkey
    int modifiers;
    const char* text;  // null: no conflict
  };
  const Case cases[] = {
      {"a pad key on a hotkey's key", false, false, kRowA, SDL_SCANCODE_P, 0,
       "P is already bound to the Pause (dimmed) hotkey.\n"
       "Swap: Player 1 A takes P, and the Pause (dimmed) hotkey takes X.\n"
       "Keep: nothing changes; Player 1 A stays X."},
      {"a pad key on the same player's other row", true, false, kRowA, SDL_SCANCODE_Z, 0,
       "Z is already bound to Player 1 B.\nSwap: Player 1 A takes Z, and Player 1 B takes X.\n"
       "Keep: nothing changes; Player 1 A stays X."},
      {"player 2's keys are shared by default, not a clash", true, false, kRowA, SDL_SCANCODE_Q, 0, nullptr},
      {"a hotkey with Ctrl takes nothing from the pad", true, false, kRowA, SDL_SCANCODE_L, 0, nullptr},
      // Both keyboard players hold X; Ctrl+R cannot become a pad key.
      {"a chord onto both players' key", true, true, kReset, SDLK_x, 0,
       "X is already bound to Player 1 A and Player 2 A.\n"
       "Swap: the Reset hotkey takes X, and Player 1 A is left unbound, and Player 2 A is left unbound.\n"
       "Keep: nothing changes; the Reset hotkey stays Ctrl+R."},
      {"a gamepad player's keys are not read", false, true, kDisplayPerf, SDLK_x, 0,
       "X is already bound to Player 1 A.\nSwap: the FPS readout hotkey takes X, and Player 1 A takes F.\n"
       "Keep: nothing changes; the FPS readout hotkey stays F."},
      {"two hotkeys on one chord", true, true, kDisplayPerf, SDLK_RETURN, KMOD_LALT,
       "Alt+Return is already bound to the Fullscreen hotkey.\n"
       "Swap: the FPS readout hotkey takes Alt+Return, and the Fullscreen hotkey takes F.\n"
       "Keep: nothing changes; the FPS readout hotkey stays F."},
      {"the same key with Shift is another chord", true, true, kDisplayPerf, SDLK_x, KMOD_LSHIFT, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = snes_model();
    m->settings.sources[1] = c.player2_keyboard ? 1 : 2;
    // The free cases would write their key: they are checked through the holders alone.
    LauncherBinding found[4];
    const LauncherBinding target = c.hotkey ? LauncherBinding{kBindHotkey, 0, c.row} : LauncherBinding{kBindPadKey, 1, c.row};
    char chord[64];
    if (c.hotkey)
      launcher_hotkey_binding_text(c.code, c.modifiers, chord, sizeof(chord));
    else
      snprintf(chord, sizeof(chord), "%s", SDL_GetScancodeName(SDL_Scancode(c.code)));
    const int n = launcher_binds_key_holders(m.get(), target, chord, nullptr, found, 4);
    if (!c.text) {
      EXPECT_EQ(n, 0);
      continue;
    }
    const bool applied = c.hotkey ? launcher_binds_offer_hotkey(m.get(), c.row, c.code, c.modifiers)
                                  : launcher_binds_offer_button(m.get(), 1, c.row, c.code);
    EXPECT_FALSE(applied);
    ASSERT_TRUE(m->bind_conflict_open);
    EXPECT_EQ(conflict(m.get()), c.text);
    launcher_binds_conflict_keep(m.get());
    EXPECT_FALSE(m->bind_conflict_open);
    EXPECT_EQ(conflict(m.get()), "");
  }
}

// Player 1's B takes P from the Pause (dimmed) hotkey; the hotkey would get Z back, but player 2
// plays from the keyboard on Z too, so the swap leaves the hotkey unbound rather than dead.
TEST(LauncherBindConflicts, ASwapNeverLeavesANewClashBehind) {
  auto m = snes_model();
  ASSERT_FALSE(launcher_binds_offer_button(m.get(), 1, kRowB, SDL_SCANCODE_P));
  EXPECT_EQ(conflict(m.get()),
            "P is already bound to the Pause (dimmed) hotkey.\n"
            "Swap: Player 1 B takes P, and the Pause (dimmed) hotkey is left unbound.\n"
            "Keep: nothing changes; Player 1 B stays Z.");
}

TEST(LauncherBindConflicts, ThePagesMarkWhatTheGameDoesWithASharedKey) {
  auto m = snes_model();
  EXPECT_EQ(launcher_binds_pad_key_taken_by(m.get(), 1, kRowA), -1);
  snprintf(m->hotkey_labels[kDisplayPerf], kLauncherLabelChars, "x");  // hand-written, any case
  EXPECT_EQ(launcher_binds_pad_key_taken_by(m.get(), 1, kRowA), kDisplayPerf);
  EXPECT_EQ(launcher_binds_pad_key_taken_by(m.get(), 2, kRowA), kDisplayPerf);
  char shared[200];
  EXPECT_EQ(launcher_binds_hotkey_shared_with(m.get(), kDisplayPerf, shared, sizeof(shared)), 2);
  EXPECT_STREQ(shared, "Player 1 A, Player 2 A");
  EXPECT_EQ(launcher_binds_hotkey_shared_with(m.get(), kReset, shared, sizeof(shared)), 0);
  EXPECT_STREQ(shared, "");
}
