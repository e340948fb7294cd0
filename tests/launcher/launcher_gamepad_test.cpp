// The launcher's gamepad polling against SDL virtual controllers under the dummy video driver:
// which pads a poll reports and keeps open, the button mask and the rest test, the gyro
// bookkeeping (through the gyro seam: SDL cannot fake a sensor), and the two consoles' pad
// assignment fed from real polls.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_pad_store.h"
#include "launcher/launcher_gamepad.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_sources.h"
#include "support/temp_dir.h"

namespace {

// Tests go through the same steps: attach() adds a virtual pad and keeps its joystick handle, the
// handle sets buttons and axes, and poll() lets the launcher open and report the pads. The handle
// belongs to the fixture and is separate from the controller the launcher opens, so a pad the
// launcher has closed can still be driven.
class LauncherPads : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // The tests count pads and use handles_[i] for device i, so a pad that is already present
    // would shift every index.
    ASSERT_EQ(SDL_NumJoysticks(), 0);
  }
  void TearDown() override {
    // The launcher closes its pads first, while any fake gyro functions are still installed to
    // take the switch-off calls. The fixture's handles, the devices and the subsystem follow.
    launcher_input_shutdown();
    launcher_input_set_gyro_ops(nullptr);
    for (SDL_Joystick* j : handles_) SDL_JoystickClose(j);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  // A virtual controller with 6 axes and 21 buttons (button 20 the touchpad); each has its own
  // product id, so its own GUID. Returns the device index.
  int attach(const char* name) {
    // SDL refuses a descriptor whose version field is not set, and zeroing leaves the callbacks
    // empty.
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 21;
    d.vendor_id = 0x1234;
    // SDL looks up mappings by GUID and the launcher's seats store GUIDs, so two pads with one id
    // could not be told apart.
    d.product_id = uint16_t(++serial_);
    d.name = name;
    int device = SDL_JoystickAttachVirtualEx(&d);
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), guid, sizeof(guid));
    // The button numbers follow SDL's own controller button order, so virtual button n comes out
    // as bit n of the launcher's mask. The name is a comma-separated field and must not contain a
    // comma.
    std::string mapping = std::string(guid) + "," + name +
                          ",a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,"
                          "leftshoulder:b9,rightshoulder:b10,dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,misc1:b15,"
                          "paddle1:b16,paddle2:b17,paddle3:b18,paddle4:b19,touchpad:b20,leftx:a0,lefty:a1,rightx:a2,"
                          "righty:a3,lefttrigger:a4,righttrigger:a5,";
    // The GUID is known only once the device is attached, so the mapping is added here, before a
    // poll can open the pad.
    SDL_GameControllerAddMapping(mapping.c_str());
    // SDL needs an open joystick to set virtual buttons and axes.
    handles_.push_back(SDL_JoystickOpen(device));
    return device;
  }
  // Captures the launcher's stderr and appends it to opened_, so a test can search the log of its
  // polls so far.
  int poll(LauncherGamepad* pads, int count, int gyro = 0) {
    testing::internal::CaptureStderr();
    int n = launcher_input_poll(pads, count, gyro);
    opened_ += testing::internal::GetCapturedStderr();
    return n;
  }

  std::vector<SDL_Joystick*> handles_;
  int serial_ = 0;
  std::string opened_;
};

}  // namespace

TEST_F(LauncherPads, ReportsAndClosesInDeviceOrder) {
  LauncherGamepad pads[8];
  EXPECT_EQ(launcher_input_poll(nullptr, 4, 0), 0);
  EXPECT_EQ(launcher_input_poll(pads, 0, 0), 0);
  attach("Pad A");
  attach("Pad B");
  attach("Pad C");
  ASSERT_EQ(poll(pads, 8), 3);
  EXPECT_STREQ(pads[0].name, "Pad A");
  EXPECT_STREQ(pads[2].name, "Pad C");
  // 16 bytes written as hex digits.
  EXPECT_EQ(std::string(pads[0].guid).size(), 32u);
  // The search text stops after the opening quote of the mapping, whose content is left open.
  EXPECT_NE(opened_.find("[launcher] gamepad opened: id=" + std::to_string(pads[1].instance_id) + " name=\"Pad B\" guid=" +
                         pads[1].guid + " mapping=\""),
            std::string::npos);
  // Kept aside because the next poll overwrites the array. The instance id stays with a pad while
  // device indexes shift.
  int third = pads[2].instance_id;
  SDL_JoystickSetVirtualButton(handles_[2], 0, 1);
  // A virtual button set by the line above reaches the controller state at the next update, so
  // each change in these tests is followed by one.
  SDL_JoystickUpdate();
  EXPECT_EQ(launcher_input_gamepad_button_mask(third), 1u);
  // With count 2 only the first two are reported; the third is closed.
  ASSERT_EQ(poll(pads, 2), 2);
  EXPECT_STREQ(pads[1].name, "Pad B");
  // Button 0 is still held on the device, so a mask of 0 proves that the launcher closed the pad.
  // A pad that is not open counts as at rest.
  EXPECT_EQ(launcher_input_gamepad_button_mask(third), 0u);
  EXPECT_EQ(launcher_input_gamepad_at_rest(third), 1);
  // No pads left: the poll reports none and closes what was open.
  int first = pads[0].instance_id;
  SDL_JoystickSetVirtualButton(handles_[0], 3, 1);
  SDL_JoystickUpdate();
  EXPECT_EQ(launcher_input_gamepad_button_mask(first), 1u << 3);
  for (SDL_Joystick* j : handles_) SDL_JoystickClose(j);
  // Emptied so that TearDown does not close the same handles again.
  handles_.clear();
  while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
  EXPECT_EQ(poll(pads, 8), 0);
  EXPECT_EQ(launcher_input_gamepad_button_mask(first), 0u);
}

TEST_F(LauncherPads, ANinthPadIsNeverReported) {
  for (int i = 0; i < 9; i++) attach(("Pad " + std::to_string(i)).c_str());
  // The array has room for nine, so the limit of eight comes from the launcher and not from the
  // count passed in.
  LauncherGamepad pads[9];
  EXPECT_EQ(poll(pads, 9), 8);
  EXPECT_STREQ(pads[7].name, "Pad 7");
}

TEST_F(LauncherPads, ButtonTwentyAndTheRestThreshold) {
  attach("Pad A");
  LauncherGamepad pads[1];
  ASSERT_EQ(poll(pads, 1), 1);
  int id = pads[0].instance_id;
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
  SDL_JoystickSetVirtualButton(handles_[0], 20, 1);
  SDL_JoystickUpdate();
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 1u << 20);
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
  SDL_JoystickSetVirtualButton(handles_[0], 20, 0);
  // The rest limit lies between 7999 and 8000 and holds in both directions: 7999 is still rest,
  // while 8000 and -8000 are not.
  SDL_JoystickSetVirtualAxis(handles_[0], 1, 7999);
  SDL_JoystickUpdate();
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
  SDL_JoystickSetVirtualAxis(handles_[0], 1, 8000);
  SDL_JoystickUpdate();
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
  SDL_JoystickSetVirtualAxis(handles_[0], 1, -8000);
  SDL_JoystickUpdate();
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
  // An id that no open pad has reads as no buttons and at rest, not as an error.
  EXPECT_EQ(launcher_input_gamepad_button_mask(id + 100), 0u);
  EXPECT_EQ(launcher_input_gamepad_at_rest(id + 100), 1);
}

namespace {
// The gyro functions are plain pointers without a context argument, so the counts live in globals
// that the test resets.
int s_gyro_on_calls, s_gyro_off_calls;
int fake_has(_SDL_GameController*) { return 1; }
int fake_set(_SDL_GameController*, int on) {
  (on ? s_gyro_on_calls : s_gyro_off_calls)++;
  return 0;
}
int fake_read(_SDL_GameController*, float* xyz) {
  // Three different values, so the reported rate shows which axis was read: 0.75 is the third.
  xyz[0] = 1.0f;
  xyz[1] = 2.0f;
  xyz[2] = 0.75f;
  return 0;
}
}  // namespace

TEST_F(LauncherPads, GyroIsSwitchedOnWhileWantedAndOffOnce) {
  LauncherGyroOps ops = {fake_has, fake_set, fake_read};
  launcher_input_set_gyro_ops(&ops);
  s_gyro_on_calls = s_gyro_off_calls = 0;
  attach("Pad A");
  attach("Pad B");
  LauncherGamepad pads[2];
  ASSERT_EQ(poll(pads, 2, 1), 2);
  EXPECT_EQ(pads[1].gyro_valid, 1);
  EXPECT_FLOAT_EQ(pads[1].gyro_rate, 0.75f);
  // The gyros are already on, so the count stays at 2, one per pad. The second poll without gyro
  // likewise adds no switch-off. Switching on again and shutting down bring both counts to 4.
  poll(pads, 2, 1);
  EXPECT_EQ(s_gyro_on_calls, 2);
  poll(pads, 2, 0);
  EXPECT_EQ(pads[0].gyro_valid, 0);
  poll(pads, 2, 0);
  EXPECT_EQ(s_gyro_off_calls, 2);
  poll(pads, 2, 1);
  launcher_input_shutdown();  // gyro off first, then closed
  EXPECT_EQ(s_gyro_on_calls, 4);
  EXPECT_EQ(s_gyro_off_calls, 4);
}

TEST_F(LauncherPads, PlayStationSeatsFromAPoll) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  // The pad store is shared by the process and outlives the model, so it is emptied here and again
  // at the end.
  vlx_pad_binds_forget_all_for_tests();
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  m->profile = &kSystemProfilePsx;
  m->max_players = 2;
  launcher_binds_load(m.get(), nullptr, nullptr);
  attach("Solo Pad");
  LauncherGamepad pads[8];
  int n = poll(pads, 8);
  // Source 2 is a gamepad and 1 the keyboard.
  m->settings.sources[0] = m->settings.sources[1] = 2;
  launcher_binds_sync_psx_pad_sources(m.get(), pads, n);
  // One pad for two gamepad seats: no other qualifies, so the second takes it too.
  EXPECT_STREQ(m->settings.pad_guids[0], pads[0].guid);
  EXPECT_STREQ(m->settings.pad_guids[1], pads[0].guid);
  EXPECT_STREQ(m->pad_names[1], "Solo Pad");
  EXPECT_EQ(m->pad_instance_ids[1], pads[0].instance_id);

  // A GUID no pad reports: the default name, with a short GUID whole.
  launcher_model_set_source(m.get(), 1, 2, 0, "Gamepad", "abcd");
  launcher_binds_sync_psx_pad_sources(m.get(), pads, 0);
  EXPECT_STREQ(m->pad_names[1], "Controller abcd");
  EXPECT_EQ(m->pad_instance_ids[1], 0);

  // Forgetting a pad that players 1 and 3 hold puts both on the keyboard.
  m->max_players = 8;
  m->settings.multitap = 1;
  launcher_model_set_source(m.get(), 2, 2, pads[0].instance_id, "Solo Pad", pads[0].guid);
  launcher_binds_delete_psx_gamepad(m.get(), 1);
  EXPECT_EQ(m->settings.sources[0], 1);
  EXPECT_EQ(m->settings.sources[2], 1);
  // Player 2 holds "abcd" and keeps the gamepad source: forgetting goes by the pad's GUID, not by
  // seat.
  EXPECT_EQ(m->settings.sources[1], 2);
  EXPECT_EQ(launcher_binds_psx_known_count(), 0);

  // Launch: the polled pad's name is saved in its profile.
  launcher_model_set_source(m.get(), 0, 2, 0, nullptr, "");
  launcher_binds_prepare_psx_launch(m.get(), pads, n);
  EXPECT_STREQ(m->settings.pad_guids[0], pads[0].guid);
  EXPECT_EQ(launcher_binds_psx_known_count(), 2);
  vlx_pad_binds_forget_all_for_tests();
}

TEST_F(LauncherPads, SnesHydrationFromAPoll) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  m->profile = &kSystemProfileSnes;
  // Loading prints to stdout; the text is caught and dropped.
  testing::internal::CaptureStdout();
  launcher_binds_load(m.get(), nullptr, nullptr);
  testing::internal::GetCapturedStdout();
  m->settings.sources[0] = m->settings.sources[1] = 2;
  attach("Left Pad");
  LauncherGamepad pads[8];
  // The poll is an argument of the call, so it has filled the array before the hydration reads it.
  launcher_binds_hydrate_snes_pad_names(m.get(), pads, poll(pads, 8));
  EXPECT_STREQ(m->pad_names[0], "Left Pad");
  // Unlike the PlayStation seats, one pad is not shared: the second seat stays empty until another
  // pad is attached.
  EXPECT_STREQ(m->settings.pad_guids[1], "");
  attach("Right Pad");
  launcher_binds_hydrate_snes_pad_names(m.get(), pads, poll(pads, 8));
  EXPECT_STREQ(m->pad_names[1], "Right Pad");
  EXPECT_STREQ(m->settings.pad_guids[1], pads[1].guid);
  EXPECT_EQ(m->settings.deadzones[1], 10);  // the applied profile: none, so 10
}
