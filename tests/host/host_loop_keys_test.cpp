// Hotkey chords and the pad keys of the default configuration (the config.ini this game writes
// and the default keybinds.ini): a key that pressed a hotkey does not reach the keybinds.ini pad
// (the one way from a key to a pad button) while it is held, also after its modifier was let go,
// and has its pad meaning again when pressed without the modifier. Every chord the default key
// map holds is in the table; the probe over every key the map can hold keeps the table complete.
// A key still held as a modal closes stands for nothing until its release.
#include <gtest/gtest.h>

#include <SDL.h>

#include <set>
#include <string>
#include <vector>

#include "default_input.h"
#include "host/host_loop_keys.h"
#include "host/keybinds.h"
#include "host/tzk_keymap.h"

namespace {

// Pad-word bits (bit 0 B, 1 Y, 2 Select, 3 Start, 4 Up, 5 Down, 6 Left, 7 Right, 8 A, 9 X, 10 L,
// 11 R) and the host commands the table names.
constexpr uint16_t kSelect = 0x004, kStart = 0x008, kUp = 0x010, kDown = 0x020;
constexpr int kLoad = 25, kSave = 45, kFullscreen = 65, kReset = 66, kPause = 67, kPauseDimmed = 68;
constexpr int kWindowBigger = 70, kWindowSmaller = 71, kToggleRenderer = 73, kToggleWidescreen = 74;
constexpr int kOpenLauncher = 80;

struct Modifier {
  const char* name;
  SDL_Scancode scancode;
  uint16_t mod;
};
const Modifier kLeftAlt = {"Left Alt", SDL_SCANCODE_LALT, KMOD_LALT};
const Modifier kRightAlt = {"Right Alt", SDL_SCANCODE_RALT, KMOD_RALT};
const Modifier kLeftCtrl = {"Left Ctrl", SDL_SCANCODE_LCTRL, KMOD_LCTRL};
const Modifier kRightCtrl = {"Right Ctrl", SDL_SCANCODE_RCTRL, KMOD_RCTRL};
const Modifier kLeftShift = {"Left Shift", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT};
const Modifier kRightShift = {"Right Shift", SDL_SCANCODE_RSHIFT, KMOD_RSHIFT};

struct Chord {
  const char* name;
  Modifier modifier;
  SDL_Scancode key;
  int command;            // of the chord
  uint16_t modifier_pad;  // what the modifier alone presses on the pad (Right Shift is Select)
  int alone_command;      // the key pressed without the modifier (0 for a pad key: the key map
                          // holds hotkeys only)
  uint16_t alone_pad;     // and what it presses on the pad then
};

std::vector<Chord> default_chords() {
  std::vector<Chord> chords = {
      {"Alt+Return: fullscreen, Return alone is Start", kLeftAlt, SDL_SCANCODE_RETURN, kFullscreen, 0, 0, kStart},
      {"Right Alt+Return", kRightAlt, SDL_SCANCODE_RETURN, kFullscreen, 0, 0, kStart},
      {"Ctrl+Up: window bigger, Up alone is Up", kLeftCtrl, SDL_SCANCODE_UP, kWindowBigger, 0, 0, kUp},
      {"Right Ctrl+Down: window smaller", kRightCtrl, SDL_SCANCODE_DOWN, kWindowSmaller, 0, 0, kDown},
      {"Ctrl+Down", kLeftCtrl, SDL_SCANCODE_DOWN, kWindowSmaller, 0, 0, kDown},
      {"Right Ctrl+Up", kRightCtrl, SDL_SCANCODE_UP, kWindowBigger, 0, 0, kUp},
      {"Ctrl+R: reset, R alone toggles the renderer", kLeftCtrl, SDL_SCANCODE_R, kReset, 0, kToggleRenderer, 0},
      {"Shift+P: pause, P alone pauses dimmed", kLeftShift, SDL_SCANCODE_P, kPause, 0, kPauseDimmed, 0},
      {"Right Shift+P: Right Shift alone is Select", kRightShift, SDL_SCANCODE_P, kPause, kSelect, kPauseDimmed, 0},
      {"Alt+W: the widescreen notice", kLeftAlt, SDL_SCANCODE_W, kToggleWidescreen, 0, 0, 0},
      {"Ctrl+L: the in-game launcher", kLeftCtrl, SDL_SCANCODE_L, kOpenLauncher, 0, 0, 0},
  };
  // Save slots 0-9 on Shift+F1 ... Shift+F10; the keys alone load (F7 and F8 open the overlays
  // in this game's variant, and slots 6 and 7 load from F11 and F12).
  for (int slot = 0; slot < 10; slot++) {
    const SDL_Scancode f = SDL_Scancode(SDL_SCANCODE_F1 + slot);
    const int alone = slot == 6 ? 77 : slot == 7 ? 78 : kLoad + slot;
    chords.push_back({"Shift+F<n>: save", kLeftShift, f, kSave + slot, 0, alone, 0});
    chords.push_back({"Right Shift+F<n>: save", kRightShift, f, kSave + slot, kSelect, alone, 0});
  }
  return chords;
}

class HotkeyChords : public DefaultInput {
 protected:
  // A key event as SDL reports it: the key state changes first, then the loop looks it up.
  int key(SDL_Scancode scancode, uint16_t mod, bool pressed, bool repeat = false) {
    state_[scancode] = pressed ? 1 : 0;
    return HostKeyEventCommand(scancode, SDL_GetKeyFromScancode(scancode), mod, pressed, repeat);
  }
  // Player 1's pad as the loop reads it from the keyboard state.
  uint16_t pad() { return keybinds_read_player_runner(HostKeysPadState(state_), 1); }
};

}  // namespace

TEST_F(HotkeyChords, AChordKeyReachesNoPadWhileHeldAndIsAPadKeyAgainAlone) {
  for (const Chord& c : default_chords()) {
    SCOPED_TRACE(std::string(c.name) + " (" + SDL_GetScancodeName(c.key) + ")");
    EXPECT_EQ(key(c.modifier.scancode, c.modifier.mod, true), 0) << "a modifier alone is no hotkey";
    EXPECT_EQ(pad(), c.modifier_pad);
    EXPECT_EQ(key(c.key, c.modifier.mod, true), c.command);
    EXPECT_EQ(pad(), c.modifier_pad) << "the chord's key presses nothing on the pad";
    // The modifier let go first: the key is still the hotkey's, in both paths.
    key(c.modifier.scancode, 0, false);
    EXPECT_EQ(pad(), 0);
    EXPECT_EQ(key(c.key, 0, true, /*repeat=*/true), c.command) << "a repeat stays the hotkey";
    EXPECT_EQ(pad(), 0);
    EXPECT_EQ(key(c.key, 0, false), c.command) << "the release ends what the press began";
    // Alone, the key has its own meaning again.
    EXPECT_EQ(key(c.key, 0, true), c.alone_command);
    EXPECT_EQ(pad(), c.alone_pad);
    key(c.key, 0, false);
    EXPECT_EQ(pad(), 0);
  }
}

TEST_F(HotkeyChords, TheTableHoldsEveryChordOfTheDefaultKeyMap) {
  std::set<std::pair<int, int>> in_table;  // (packed key with modifiers, command)
  for (const Chord& c : default_chords()) {
    uint16_t mods = (c.modifier.mod & KMOD_ALT) ? kKeyAlt : (c.modifier.mod & KMOD_CTRL) ? kKeyCtrl : kKeyShift;
    in_table.insert({KeyMapPack(SDL_GetKeyFromScancode(c.key), mods), c.command});
  }
  std::set<std::pair<int, int>> in_map;
  for (uint32_t flag : {0u, uint32_t(SDLK_SCANCODE_MASK)})
    for (uint32_t low = 1; low < 0x200; low++)
      for (uint16_t mods : {kKeyAlt, kKeyCtrl, kKeyShift, uint16_t(kKeyAlt | kKeyCtrl), uint16_t(kKeyCtrl | kKeyShift),
                            uint16_t(kKeyAlt | kKeyShift)}) {
        const uint16_t packed = KeyMapPack(int32_t(flag | low), mods);
        const int command = KeyMapLookup(packed);
        if (command != 0) in_map.insert({packed, command});
      }
  EXPECT_EQ(in_map, in_table);
}

TEST_F(HotkeyChords, APadKeyWithModifiersThatMakeNoChordKeepsItsPadMeaning) {
  const KeybindsFilePlayer& p1 = keybinds_file_players()[0];
  for (int b = 0; b < kKeybindsFilePadRows; b++) {
    const SDL_Scancode k = SDL_Scancode(p1.scancode[b]);
    const uint16_t alone = [&] {
      state_[k] = 1;
      uint16_t bits = keybinds_read_player_runner(state_, 1);
      state_[k] = 0;
      return bits;
    }();
    for (const Modifier& m : {kLeftAlt, kRightAlt, kLeftCtrl, kRightCtrl, kLeftShift, kRightShift}) {
      if (m.scancode == k) continue;
      SCOPED_TRACE(std::string(kKeybindsFileRow[b].name) + " with " + m.name);
      const uint16_t modifier_pad = m.scancode == SDL_SCANCODE_RSHIFT ? kSelect : 0;
      key(m.scancode, m.mod, true);
      const int command = key(k, m.mod, true);
      const bool chord = command != 0 && !HostCommandIsPadButton(command);
      EXPECT_EQ(pad(), chord ? modifier_pad : uint16_t(modifier_pad | alone));
      key(k, m.mod, false);
      key(m.scancode, 0, false);
      EXPECT_EQ(pad(), 0);
    }
  }
}

TEST_F(HotkeyChords, AKeyWhoseReleaseWentElsewhereIsForgotten) {
  key(SDL_SCANCODE_LALT, KMOD_LALT, true);
  EXPECT_EQ(key(SDL_SCANCODE_RETURN, KMOD_LALT, true), kFullscreen);
  // Both released while another window (the launcher's) had the events.
  state_[SDL_SCANCODE_LALT] = state_[SDL_SCANCODE_RETURN] = 0;
  EXPECT_EQ(pad(), 0);
  state_[SDL_SCANCODE_RETURN] = 1;  // pressed again; the state comes before its event
  EXPECT_EQ(pad(), kStart) << "the old press is forgotten once the state showed the key released";
  EXPECT_EQ(HostKeyEventCommand(SDL_SCANCODE_RETURN, SDLK_RETURN, 0, true, false), 0) << "Start is no hotkey";
}

// A key still held as a modal closes acts again only once released. Ctrl+L held past RESUME opened
// the in-game launcher again at once: its repeats, and the fresh press SDL reports when the game's
// window gets the keyboard back from the launcher's, looked like new presses.
TEST_F(HotkeyChords, AChordHeldAsAModalClosesActsAgainOnlyAfterItsRelease) {
  struct Case {
    const char* name;
    Modifier modifier;  // none when its scancode is SDL_SCANCODE_UNKNOWN
    SDL_Scancode key;
    int command;
  };
  const Modifier kNone = {"none", SDL_SCANCODE_UNKNOWN, 0};
  const Case cases[] = {
      {"Ctrl+L: the in-game launcher", kLeftCtrl, SDL_SCANCODE_L, kOpenLauncher},
      {"F7: the save-state browser", kNone, SDL_SCANCODE_F7, 77},
      {"F8: the rewind filmstrip", kNone, SDL_SCANCODE_F8, 78},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool chord = c.modifier.scancode != SDL_SCANCODE_UNKNOWN;
    if (chord) key(c.modifier.scancode, c.modifier.mod, true);
    ASSERT_EQ(key(c.key, c.modifier.mod, true), c.command);
    HostKeysHoldUntilReleased(state_);  // the modal closes with the chord down
    EXPECT_EQ(key(c.key, c.modifier.mod, true, /*repeat=*/true), 0) << "its repeat";
    EXPECT_EQ(key(c.key, c.modifier.mod, true), 0) << "the press SDL reports on getting the keyboard back";
    key(c.key, c.modifier.mod, false);
    EXPECT_EQ(key(c.key, c.modifier.mod, true), c.command) << "pressed again after its release";
    key(c.key, c.modifier.mod, false);
    if (chord) key(c.modifier.scancode, 0, false);
  }
  // A key up as the modal closes is not held back, and a held Turbo still ends with its release.
  HostKeysHoldUntilReleased(state_);
  EXPECT_EQ(key(SDL_SCANCODE_F7, 0, true), 77);
  key(SDL_SCANCODE_F7, 0, false);
  ASSERT_EQ(key(SDL_SCANCODE_TAB, 0, true), 69);
  HostKeysHoldUntilReleased(state_);
  EXPECT_EQ(key(SDL_SCANCODE_TAB, 0, false), 69) << "the release ends the turbo its press began";
}
