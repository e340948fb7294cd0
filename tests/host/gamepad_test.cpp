// Controllers through SDL's virtual joystick under the dummy video driver: seats by player index,
// a controller left without a seat, unplugging that releases what was held; the stick sectors,
// the trigger hysteresis and the gesture texts.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "host/gamepad.h"
#include "host/host_commands.h"
#include "host/tzk_config.h"
#include "host/tzk_keymap.h"
#include "support/temp_dir.h"

namespace {

// Fixture for tests that drive the host's controller code with virtual SDL devices. A test parses
// a config, attaches devices, seats them with open_all, then changes the virtual state and calls
// pump to pass the resulting events to the host. The seats, pad bits and commands are globals, so
// they are reset around every test.
class Gamepads : public testing::Test {
 protected:
  void SetUp() override {
    ConfigResetForTests();
    HostCommandResetForTests();
    GamepadMarkAllUnassigned();
    g_pad_buttons = 0;
    memset(g_seat_pad, 0, sizeof(g_seat_pad));
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void TearDown() override {
    if (g_selftest_pad) {
      SDL_JoystickClose(g_selftest_pad);
      g_selftest_pad = nullptr;
    }
    // Handles are closed before their devices are detached. Device indices shift down after each
    // detach, so index 0 is detached until none is left.
    for (SDL_Joystick* j : opened) SDL_JoystickClose(j);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    // Throws away the removal events just queued, so that they do not reach the host in a later
    // test.
    drain();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    ConfigResetForTests();
    HostCommandResetForTests();
    GamepadMarkAllUnassigned();
  }

  // Goes through a real file so that the parser itself sets the seats and chords; its messages are
  // captured to keep them out of the test output.
  void config(const std::string& text) {
    std::string path = dir.write("config.ini", text);
    testing::internal::CaptureStderr();
    ParseConfigFile(path.c_str());
    testing::internal::GetCapturedStderr();
  }

  // Attaches a virtual controller; with player >= 0 it is given that SDL player index.
  int attach(int player = -1, SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
    // Six axes and fifteen buttons cover SDL's controller axes and its buttons from A to the
    // D-pad, so tests can use the SDL_CONTROLLER constants as joystick indices.
    int device = SDL_JoystickAttachVirtual(type, 6, 15, 0);
    EXPECT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(device);
    EXPECT_NE(j, nullptr);
    if (player >= 0) SDL_JoystickSetPlayerIndex(j, player);
    opened.push_back(j);
    // Drops the device-added event, so that seating happens in open_all and not in the next pump.
    drain();
    return device;
  }
  // The index is the order of attach calls since opened was last cleared, not the SDL device index
  // that attach returns.
  SDL_Joystick* joystick(int index) { return opened[size_t(index)]; }

  // Hands every pending event to the host, as the main loop does first.
  void pump() {
    // Setting a virtual button or axis only stores its state; the update compares it with the last
    // one and queues the events polled below.
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    SDL_Event e;
    while (SDL_PollEvent(&e)) EXPECT_TRUE(HandleDeviceEvent(&e)) << std::hex << e.type;
  }
  static void drain() {
    SDL_Event e;
    SDL_PumpEvents();
    while (SDL_PollEvent(&e)) {
    }
  }
  std::string open_all() {
    testing::internal::CaptureStdout();
    OpenAllGamepads();
    return testing::internal::GetCapturedStdout();
  }

  TempDir dir;
  std::vector<SDL_Joystick*> opened;
};

}  // namespace

TEST_F(Gamepads, NoControllers) {
  config("");
  EXPECT_EQ(open_all(),
            "[Gamepad] SDL reports 0 joystick(s). enable_gamepad=[1,1,0,0,0]\n"
            "[Gamepad] No joysticks detected; a controller plugged in while the game runs is taken when it "
            "connects.\n");
}

TEST_F(Gamepads, SeatsByPlayerIndex) {
  config("");
  attach(1);
  std::string out = open_all();
  EXPECT_NE(out.find("[Gamepad] SDL reports 1 joystick(s). enable_gamepad=[1,1,0,0,0]\n"), std::string::npos);
  EXPECT_NE(out.find("[Gamepad]   #0 name=Virtual Controller is_game_controller=1\n"), std::string::npos);
  EXPECT_NE(out.find("Found controller 'Virtual Controller' assigning to player 2\n"), std::string::npos) << out;
  // A negative instance_id marks an empty seat. Player index 1 is counted from zero, so it gives
  // seat 1, printed as player 2, and seat 0 stays free.
  EXPECT_LT(g_gamepad[0].instance_id, 0);
  EXPECT_EQ(g_gamepad[1].instance_id, SDL_JoystickInstanceID(joystick(0)));
  EXPECT_EQ(g_gamepad[1].seat, 1);
}

TEST_F(Gamepads, ASecondControllerWithItsSeatDisabledStaysUnseated) {
  config("[GamepadMap]\nEnableGamepad2 = false\n");
  attach(0);
  attach(1);
  std::string out = open_all();
  EXPECT_NE(out.find("assigning to player 1\n"), std::string::npos) << out;
  // Player 0 in this message means no seat: the printed number is the seat plus one, and the
  // second controller's seat is disabled.
  EXPECT_NE(out.find("assigning to player 0\n"), std::string::npos) << out;
  EXPECT_EQ(g_gamepad[0].instance_id, SDL_JoystickInstanceID(joystick(0)));
  for (int s = 1; s < 8; s++) EXPECT_LT(g_gamepad[s].instance_id, 0) << s;
  // Its buttons reach nobody.
  SDL_JoystickSetVirtualButton(joystick(1), SDL_CONTROLLER_BUTTON_B, 1);
  pump();
  EXPECT_EQ(g_pad_buttons, 0u);
}

TEST_F(Gamepads, ButtonsBecomePadBitsAndCommands) {
  ConfigSetPadSeats(4);
  config("[GamepadMap]\nTurbo = Back+A\n");
  attach(0);
  open_all();
  SDL_Joystick* j = joystick(0);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_B, 1);  // SNES A
  pump();
  EXPECT_EQ(g_pad_buttons, 1u << 8);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_BACK, 1);  // Select
  // Back gets its own pump before A is pressed. With both set before one update, SDL would decide
  // their order and the chord might not form.
  pump();
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);  // with Back held: Turbo
  pump();
  EXPECT_TRUE(g_turbo);
  // Back still counts as Select (bit 2) beside the held SNES A (bit 8), but the A that completed
  // the chord adds no pad bit.
  EXPECT_EQ(g_pad_buttons, (1u << 8) | (1u << 2));
  // Letting go of the chord's modifier first still ends Turbo when A is released.
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_BACK, 0);
  pump();
  EXPECT_TRUE(g_turbo);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 0);
  pump();
  EXPECT_FALSE(g_turbo);
  // While an overlay runs its own loop, hotkey commands from the pad are dropped.
  g_overlay_modal = 1;
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_BACK, 1);
  pump();
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  pump();
  EXPECT_FALSE(g_turbo);
}

TEST_F(Gamepads, UnpluggingReleasesWhatWasHeldAndPluggingBackSeatsAgain) {
  config("[GamepadMap]\nTurbo = Back+A\n");
  attach(0);
  open_all();
  SDL_Joystick* j = joystick(0);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_BACK, 1);
  pump();
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 20000);
  pump();
  ASSERT_TRUE(g_turbo);
  // Select is bit 2 and Up is bit 4. The stick's Right (0x80) is kept in the seat's own stick
  // field and does not show in g_pad_buttons.
  ASSERT_EQ(g_pad_buttons, (1u << 2) | (1u << 4));
  ASSERT_EQ(g_gamepad[0].stick, 0x80);
  SDL_JoystickClose(j);
  // The handle was closed just above, so it must leave the list or TearDown would close it again.
  opened.clear();
  SDL_JoystickDetachVirtual(0);
  pump();
  // The test lets go of no button and never centres the stick, so Turbo, the pad bits and the
  // seat's state must all be cleared by the unplugging.
  EXPECT_FALSE(g_turbo);
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_LT(g_gamepad[0].instance_id, 0);
  EXPECT_EQ(g_gamepad[0].stick, 0);
  EXPECT_EQ(g_gamepad[0].held, 0u);

  // Plugged back in: the device-added event seats it by the same rule.
  int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  ASSERT_GE(device, 0);
  // attach() would have drained the device-added event this part needs, so the device was attached
  // directly and pump now delivers that event.
  testing::internal::CaptureStdout();
  pump();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("assigning to player 1\n"), std::string::npos) << out;
  EXPECT_GE(g_gamepad[0].instance_id, 0);
}

TEST_F(Gamepads, WithTheSelftestPadAnotherControllerIsClosedAtOnce) {
  config("");
  ASSERT_TRUE(GamepadSelftestAttach());
  drain();
  // Asks for player index 0, the seat the self-test pad has to keep; the checks below also see
  // that it is not moved to another one.
  attach(0);
  std::string out = open_all();
  EXPECT_EQ(g_gamepad[0].instance_id, SDL_JoystickInstanceID(g_selftest_pad));
  for (int s = 1; s < 8; s++) EXPECT_LT(g_gamepad[s].instance_id, 0) << s;
  EXPECT_EQ(out.find("assigning to player 2"), std::string::npos) << out;
}

TEST(GamepadStick, Sectors) {
  struct Case {
    int x, y;
    uint8_t bits;
  };
  // Bits are Right 0x80, Left 0x40, Down 0x20 and Up 0x10, with y growing downwards, so (14000,
  // 14000) is Right+Down, 0xA0. The case (2000, 2000) has length 2828, inside the dead zone of
  // 3277, and gives nothing.
  const Case cases[] = {
      {20000, 0, 0x80},          {0, -20000, 0x10},        {0, 20000, 0x20},        {-20000, 0, 0x40},
      {14000, 14000, 0xA0},      {-14000, -14000, 0x50},   {14000, -14000, 0x90},   {-14000, 14000, 0x60},
      {2000, 2000, 0},           {-32768, -32768, 0x50},   {32767, 0, 0x80},        {0, -32768, 0x10},
      // Within a degree of 22.5: 20 degrees from the x axis is still Right, 25 is Right+Down.
      {18794, 6840, 0x80},       {18126, 8452, 0xA0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(GamepadStickDirections(c.x, c.y, 3277), c.bits);
  }
  // The dead zone compares squares in 64 bits: the largest values neither overflow nor wrap.
  EXPECT_EQ(GamepadStickDirections(-32768, -32768, 46341), 0);
  // The squared length is 2 * 32768^2 = 2147483648, one more than a signed 32-bit int holds. It
  // lies between 46340^2 = 2147395600 and 46341^2 = 2147488281, so the two dead zones give
  // opposite answers.
  EXPECT_EQ(GamepadStickDirections(-32768, -32768, 46340), 0x50);
  EXPECT_EQ(GamepadStickDirections(3276, 0, 3277), 0);
  // A length equal to the dead zone already counts as outside it.
  EXPECT_EQ(GamepadStickDirections(3277, 0, 3277), 0x80);
}

TEST(GamepadStick, TriggerHysteresis) {
  ConfigResetForTests();
  HostCommandResetForTests();
  GamepadMarkAllUnassigned();
  TempDir dir;
  std::string path = dir.write("config.ini", "[GamepadMap]\nTurbo = L2\n");
  ParseConfigFile(path.c_str());
  // No SDL device is opened here: a non-negative id makes the seat look taken, and the axis
  // handler is called directly.
  g_gamepad[0].instance_id = 7;
  struct Step {
    int value;
    bool turbo;
  };
  // The trigger goes on at 16000 and off only below 12000; in between it keeps its state. That is
  // why 13000 is off at first but on after 16000, and 15999 does not switch it on again.
  const Step steps[] = {{13000, false}, {16000, true}, {13000, true}, {12000, true}, {11999, false}, {15999, false},
                        {32767, true}};
  for (const Step& s : steps) {
    HandleGamepadAxisInput(0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, s.value);
    EXPECT_EQ(g_turbo, s.turbo) << s.value;
  }
  HandleGamepadAxisInput(0, SDL_CONTROLLER_AXIS_RIGHTX, 30000);  // the right stick is ignored
  EXPECT_EQ(g_gamepad[0].stick, 0);
  ConfigResetForTests();
  HostCommandResetForTests();
}

TEST(PadGestures, ParseAndConfigure) {
  uint16_t pad;
  uint32_t ctl;
  // The result is the number of buttons named, or -1 for an unknown name. SNES buttons go into
  // pad, while the stick clicks go into ctl by SDL button number: l3 is 1 << 7, r3 is 1 << 8.
  EXPECT_EQ(PadGestureParse("select+r3", &pad, &ctl, "rewind", "RewindGesture"), 2);
  EXPECT_EQ(pad, 0x4);
  EXPECT_EQ(ctl, 0x100u);
  EXPECT_EQ(PadGestureParse("back + l3 + a", &pad, &ctl, "t", "k"), 3);
  EXPECT_EQ(pad, 0x104);
  EXPECT_EQ(ctl, 0x80u);
  EXPECT_EQ(PadGestureParse("l r x", &pad, &ctl, "t", "k"), 1);  // after a blank, the rest to '+' is skipped
  testing::internal::CaptureStderr();
  EXPECT_EQ(PadGestureParse("select+Start", &pad, &ctl, "t", "k"), -1);  // names are lower case here
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[t] unknown button \"Start\" in [Controller] k\n");

  struct Case {
    const char* configured;
    uint16_t pad;
    uint32_t ctl;
    bool enabled;
    const char* message;
  };
  // Configuring lowers the case before parsing, so "Select+R3" works and the messages show "foo".
  // An empty text takes the default silently; an unknown name or a single button takes it with a
  // message. Only none disables the gesture, leaving both masks zero.
  const Case cases[] = {
      {"Select+R3", 0x4, 0x100, true, ""},
      {"", 0x4, 0x100, true, ""},
      {"SELECT+L+R", 0xC04, 0, true, ""},
      {"Select + R3 + Foo", 0x4, 0x100, true,
       "[rewind] unknown button \"foo\" in [Controller] RewindGesture\n"
       "[rewind] \"select + r3 + foo\" is not a usable gesture; using Select+R3\n"},
      {"start", 0x4, 0x100, true, "[rewind] \"start\" is not a usable gesture; using Select+R3\n"},
      {"None", 0, 0, false, "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    PadGesture g;
    testing::internal::CaptureStderr();
    PadGestureConfigure(&g, c.configured, "Select+R3", "rewind", "RewindGesture");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(g.pad_mask, c.pad);
    EXPECT_EQ(g.controller_mask, c.ctl);
    EXPECT_EQ(g.enabled, c.enabled);
  }
}

TEST(PadGestures, FireOncePerHold) {
  PadGesture g;
  PadGestureConfigure(&g, "select+r3", "Select+R3", "rewind", "RewindGesture");
  EXPECT_FALSE(PadGestureFires(&g, 0x4, 0));
  // Other buttons may be down as well: the extra 0x10 does not stop the gesture. It fires on the
  // call that first sees every named button held.
  EXPECT_TRUE(PadGestureFires(&g, 0x4 | 0x10, 0x100));
  EXPECT_FALSE(PadGestureFires(&g, 0x4, 0x100));
  EXPECT_FALSE(PadGestureFires(&g, 0x4, 0));  // released: armed again
  EXPECT_TRUE(PadGestureFires(&g, 0x4, 0x100));
  PadGesture off;
  testing::internal::CaptureStderr();
  PadGestureConfigure(&off, "none", "Select+R3", "rewind", "RewindGesture");
  testing::internal::GetCapturedStderr();
  // With both masks zero any input would contain the gesture, so this shows that the enabled flag
  // is what holds it back.
  EXPECT_FALSE(PadGestureFires(&off, 0xFFFF, 0xFFFFFFFF));
}

TEST_F(Gamepads, PlainJoysticksTakeTheFirstFreeSeat) {
  config("[GamepadMap]\nEnableGamepad1 = false\n");
  attach(-1, SDL_JOYSTICK_TYPE_UNKNOWN);
  std::string out = open_all();
  EXPECT_NE(out.find("is_game_controller=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Found unmapped raw joystick 'Virtual Joystick' assigning to player 2\n"), std::string::npos)
      << out;
  ASSERT_EQ(g_gamepad[1].raw, 1);
  // Joystick button 1 is controller button 1 (B): SNES A of player 2.
  SDL_JoystickSetVirtualButton(joystick(0), 1, 1);
  pump();
  // Each seat takes 12 bits of g_pad_buttons, so SNES A (bit 8) of the second seat is bit 12 + 8 =
  // 20.
  EXPECT_EQ(g_pad_buttons, 1u << 20);
  SDL_JoystickClose(joystick(0));
  opened.clear();
  SDL_JoystickDetachVirtual(0);
  pump();
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_LT(g_gamepad[1].instance_id, 0);

  // With no enabled seat left a plain joystick is closed without a word.
  ConfigResetForTests();
  config("[GamepadMap]\nEnableGamepad1 = false\nEnableGamepad2 = false\n");
  attach(-1, SDL_JOYSTICK_TYPE_UNKNOWN);
  out = open_all();
  // Both seating messages begin with "Found", so its absence covers mapped and raw devices alike.
  EXPECT_EQ(out.find("Found"), std::string::npos) << out;
}
