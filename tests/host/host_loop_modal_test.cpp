// The input of the save-state browser and the rewind filmstrip: A and B as the player has bound
// them, on the keyboard (keybinds.ini, also while player 1 plays on a controller, and the
// filmstrip's own keys) and on a controller (the gamepad map), and an input timeline pumped at
// 30, 45 and 60 frames per second in which a press shorter than 350 ms moves exactly one row or
// snapshot and a held one repeats 350 ms after the press and every 90 ms after that. The
// filmstrip runs over a real machine's snapshots.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "default_input.h"
#include "host/gamepad.h"
#include "host/host_loop_modal.h"
#include "runtime/rom_machine.h"
#include "runtime/save_slots.h"
#include "runtime/snes_rewind.h"
#include "runtime/snes_savestate_menu.h"

namespace {

constexpr int kSnapshots = 40;

SnesRewindStatus rewind_status() {
  SnesRewindStatus s;
  snes_rewind_get_status(&s);
  return s;
}

class ModalInputs : public DefaultInput {
 protected:
  void SetUp() override {
    DefaultInput::SetUp();
    GamepadMarkAllUnassigned();
    g_pad_buttons = 0;
    snes_savestate_menu_reset_for_tests();
    ASSERT_TRUE(RtlSetSaveRoot(dir_.path().c_str()));
    machine_ = std::make_unique<RomMachine>(read_test_rom("lorom_basic.sfc"));
    machine_->run(2);
    snes_rewind_shutdown();
    ScopedEnv depth("OSTRAVEIL_REWIND_DEPTH", "60");
    ScopedEnv interval("OSTRAVEIL_REWIND_INTERVAL", "1");
    ScopedEnv on("OSTRAVEIL_REWIND", nullptr);
    testing::internal::CaptureStderr();
    snes_rewind_configure();
    for (int i = 0; i < kSnapshots; i++) snes_rewind_note_frame();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(rewind_status().count, kSnapshots);
  }
  void TearDown() override {
    snes_rewind_close();
    snes_rewind_shutdown();
    snes_savestate_menu_reset_for_tests();
    RtlSetSaveRoot(nullptr);
    GamepadMarkAllUnassigned();
    g_pad_buttons = 0;
    machine_.reset();
    DefaultInput::TearDown();
  }

  void open_browser(uint32_t now_ms = 0) {
    snes_savestate_menu_poll_open(0);
    ASSERT_EQ(snes_savestate_menu_poll_open(0x804), 1);
    ModalInputBegin(&input_, kSavestateMenuTarget, false, state_, now_ms);
  }
  void open_filmstrip(uint32_t now_ms = 0) {
    ASSERT_EQ(snes_rewind_open(), 1);
    ModalInputBegin(&input_, kRewindTarget, true, state_, now_ms);
  }
  // A key event of the modal's loop at a time.
  void key(SDL_Scancode scancode, bool down, uint32_t ms) {
    SDL_KeyboardEvent e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.timestamp = ms;
    e.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.keysym.scancode = scancode;
    e.keysym.sym = SDL_GetKeyFromScancode(scancode);
    ModalInputKey(&input_, e);
  }
  void tap(SDL_Scancode scancode, uint32_t ms) {
    key(scancode, true, ms);
    key(scancode, false, ms + 50);
  }
  // A controller button of the seat-0 slot, through the gamepad map, at a time.
  void button(int b, bool down, uint32_t ms) {
    HandleGamepadInput(0, b, down);
    ModalInputChanged(&input_, ms);
  }

  std::unique_ptr<RomMachine> machine_;
  ModalInput input_;
};

// How each binding of A and B is pressed.
struct Binding {
  const char* name;
  const char* config_from;  // config.ini text replaced (empty: the default file)
  const char* config_to;
  const char* keybinds;     // keybinds.ini text (empty: the default file)
  SDL_Scancode key;         // the key pressed, or
  int controller_button;    // the controller button (when key is SDL_SCANCODE_UNKNOWN)
  bool is_a;                // A (commit, load); else B (close)
  bool filmstrip_only;      // one of the filmstrip's own keys
};

const char kDefaultPadMap[] = "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";
const char kSwappedPadMap[] = "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, Y, X, B, A, Lb, Rb\n";
const char kRebound[] = "[player1]\na = K\nb = J\n";
const char kOnAController[] = "[Controller]\nSourceP1 = 2\n[GamepadMap]";

const Binding kBindings[] = {
    {"keyboard: the default A key (X)", "", "", "", SDL_SCANCODE_X, 0, true, false},
    {"keyboard: the default B key (Z)", "", "", "", SDL_SCANCODE_Z, 0, false, false},
    {"keyboard: A rebound to K", "", "", kRebound, SDL_SCANCODE_K, 0, true, false},
    {"keyboard: B rebound to J", "", "", kRebound, SDL_SCANCODE_J, 0, false, false},
    {"keyboard, player 1 on a controller: A rebound to K", "[GamepadMap]", kOnAController, kRebound,
     SDL_SCANCODE_K, 0, true, false},
    {"keyboard, player 1 on a controller: the default B key (Z)", "[GamepadMap]", kOnAController, "",
     SDL_SCANCODE_Z, 0, false, false},
    {"keyboard: Return", "", "", "", SDL_SCANCODE_RETURN, 0, true, true},
    {"keyboard: Space", "", "", "", SDL_SCANCODE_SPACE, 0, true, true},
    {"keyboard: Escape", "", "", "", SDL_SCANCODE_ESCAPE, 0, false, true},
    {"controller: SNES A on the east button (default map)", "", "", "", SDL_SCANCODE_UNKNOWN,
     SDL_CONTROLLER_BUTTON_B, true, false},
    {"controller: SNES B on the south button (default map)", "", "", "", SDL_SCANCODE_UNKNOWN,
     SDL_CONTROLLER_BUTTON_A, false, false},
    {"controller: A rebound to the north button", kDefaultPadMap, kSwappedPadMap, "", SDL_SCANCODE_UNKNOWN,
     SDL_CONTROLLER_BUTTON_Y, true, false},
    {"controller: B rebound to the west button", kDefaultPadMap, kSwappedPadMap, "", SDL_SCANCODE_UNKNOWN,
     SDL_CONTROLLER_BUTTON_X, false, false},
};

}  // namespace

TEST_F(ModalInputs, FilmstripTakesAAndBAsBound) {
  for (const Binding& b : kBindings) {
    SCOPED_TRACE(b.name);
    load(b.config_from, b.config_to, b.keybinds);
    const int before = rewind_status().count;
    open_filmstrip(1000);
    tap(SDL_SCANCODE_LEFT, 1100);  // one older, so a commit is told from a close
    ASSERT_EQ(rewind_status().selected, 1);
    if (b.key != SDL_SCANCODE_UNKNOWN) {
      tap(b.key, 1300);
    } else {
      button(b.controller_button, true, 1300);
      button(b.controller_button, false, 1350);
    }
    EXPECT_FALSE(snes_rewind_is_open());
    EXPECT_EQ(rewind_status().count, b.is_a ? before - 1 : before) << (b.is_a ? "committed" : "closed");
    // Each commit drops a snapshot: top the ring up again.
    for (int i = rewind_status().count; i < kSnapshots; i++) snes_rewind_note_frame();
  }
}

TEST_F(ModalInputs, BrowserTakesAAndBAsBound) {
  for (const Binding& b : kBindings) {
    if (b.filmstrip_only) continue;
    SCOPED_TRACE(b.name);
    load(b.config_from, b.config_to, b.keybinds);
    open_browser(1000);
    if (b.key != SDL_SCANCODE_UNKNOWN) {
      tap(b.key, 1300);
    } else {
      button(b.controller_button, true, 1300);
      button(b.controller_button, false, 1350);
    }
    if (b.is_a) {
      EXPECT_STREQ(snes_savestate_menu_status_for_tests(), "SLOT 01 IS EMPTY") << "A loads the selected slot";
      EXPECT_TRUE(snes_savestate_menu_is_open());
      snes_savestate_menu_close();
    } else {
      EXPECT_FALSE(snes_savestate_menu_is_open()) << "B closes";
    }
  }
}

// ---- The timeline ----

struct Press {
  uint32_t at_ms;
  uint32_t held_ms;
  int moves;  // 1, plus one at 350 ms and every 90 ms after that while held
};
// Presses well apart, at times that fall anywhere between two pumps.
const Press kPresses[] = {
    {1007, 12, 1},  {2513, 20, 1},    {4021, 120, 1},    {5530, 200, 1}, {7044, 349, 1},
    {8555, 351, 2}, {10066, 700, 5},  {12089, 1000, 9},
};

struct Target {
  const char* name;
  bool filmstrip;
  SDL_Scancode key;  // the direction pressed
};
const Target kTargets[] = {{"browser, Down", false, SDL_SCANCODE_DOWN}, {"filmstrip, Left", true, SDL_SCANCODE_LEFT}};

TEST_F(ModalInputs, APressCountsFromItsTimeAtEveryPumpRate) {
  for (const Target& t : kTargets) {
    for (int fps : {30, 45, 60}) {
      SCOPED_TRACE(std::string(t.name) + " at " + std::to_string(fps) + " pumps a second");
      snes_savestate_menu_reset_for_tests();
      if (t.filmstrip) {
        for (int i = rewind_status().count; i < kSnapshots; i++) snes_rewind_note_frame();
        open_filmstrip(0);
      } else {
        open_browser(0);
      }
      auto position = [&] {
        return t.filmstrip ? rewind_status().selected : snes_savestate_menu_selected();
      };
      struct Event {
        uint32_t ms;
        bool down;
        size_t press;
      };
      std::vector<Event> events;
      for (size_t i = 0; i < std::size(kPresses); i++) {
        events.push_back({kPresses[i].at_ms, true, i});
        events.push_back({kPresses[i].at_ms + kPresses[i].held_ms, false, i});
      }
      std::vector<int> moves(std::size(kPresses), 0);
      size_t next = 0, current = 0;
      int last = position();
      auto count = [&] {
        const int now = position();
        const int moved = t.filmstrip ? now - last : (now - last + kSavestateMenuSlots) % kSavestateMenuSlots;
        moves[current] += moved;
        last = now;
      };
      const uint32_t end = 14000;
      for (int k = 0;; k++) {
        const uint32_t pump = uint32_t(k * 1000.0 / fps + 0.5);
        if (pump > end) break;
        // The events SDL queued since the last pump, with their own times, then the pump.
        for (; next < events.size() && events[next].ms <= pump; next++) {
          current = events[next].press;
          key(t.key, events[next].down, events[next].ms);
          count();
        }
        ModalInputPump(&input_, pump);
        count();
      }
      for (size_t i = 0; i < std::size(kPresses); i++)
        EXPECT_EQ(moves[i], kPresses[i].moves) << "a press of " << kPresses[i].held_ms << " ms";
      if (t.filmstrip) snes_rewind_close();
    }
  }
}
