// Seats and captures: the source setter's clamps and defaults, the pad-mode rules, the capture
// state machine as a table of (state, operation, flags), where captured codes land, the map-all
// walk over the PlayStation order, the assist button mask including the 32-bit edge, and the
// name and relay-text tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_sources.h"

namespace {

// Exercises the launcher model through its free functions: a test builds a fresh model here, calls
// setters or capture functions on it, then reads the public fields back. Nothing is shared between
// tests, and each model is freed when its pointer leaves scope. Features are switched on through
// the config passed to init, so a test fills in the offered flags, counts or console name before
// building the model. Capture tests follow a fixed order: begin a capture, deliver a code, then
// advance, replace or cancel it. Some tests write model fields directly to reach a state without
// going through the calls that lead there.
std::unique_ptr<LauncherModel> make_model(const VexlinLauncherCConfig* cfg = nullptr) {
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  launcher_model_init(m.get(), nullptr, cfg, nullptr);
  return m;
}

// The console name is what gives a model 24 binding slots to walk and a seat count that depends on
// the multitap. Both the map-all test and the visible-player checks rely on it; all other fields
// stay zero.
VexlinLauncherCConfig psx_config() {
  VexlinLauncherCConfig cfg{};
  cfg.console_name = "PLAYSTATION";
  cfg.players = 8;
  return cfg;
}

TEST(LauncherSources, SetSourceClampsTheSeatAndFillsThePadIdentity) {
  auto m = make_model();
  // Seat 9 lands on 7, the last of eight. The instance id is kept as given, while the settings
  // store it plus one (5 becomes 6), which leaves 0 free to mean that no pad is assigned.
  launcher_model_set_source(m.get(), 9, 2, 5, nullptr, nullptr);
  EXPECT_EQ(m->settings.sources[7], 2);
  EXPECT_EQ(m->pad_instance_ids[7], 5);
  EXPECT_EQ(m->settings.pad_slots[7], 6);
  EXPECT_STREQ(m->pad_names[7], "Gamepad");
  EXPECT_STREQ(m->settings.pad_guids[7], "");
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 7), "Gamepad");

  std::string long_name(100, 'n'), long_guid(60, 'g');
  // Source 7 is cut to 2, the highest source. The texts are shortened rather than refused: 100
  // letters become 63 and 60 become 39, still terminated, so strlen can measure them.
  launcher_model_set_source(m.get(), 0, 7, 1, long_name.c_str(), long_guid.c_str());
  EXPECT_EQ(m->settings.sources[0], 2);
  EXPECT_EQ(strlen(m->pad_names[0]), 63u);
  EXPECT_EQ(strlen(m->settings.pad_guids[0]), 39u);
  // A pad with a name of its own is labelled by that name even though it also has a GUID.
  // Comparing with a std::string makes this a check of the text, not of the pointers.
  EXPECT_EQ(launcher_model_player_src_label(m.get(), 0), std::string(m->pad_names[0]));

  // Cycling from gamepad gives none and keeps the identity; a negative source clears it.
  EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 0), 0);
  EXPECT_EQ(strlen(m->pad_names[0]), 63u);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "None");
  // The name, GUID and instance id passed along with a negative source are dropped, not stored:
  // the slot goes to 0 and both texts become empty.
  launcher_model_set_source(m.get(), 0, -1, 3, "Pad", "guid");
  EXPECT_EQ(m->settings.pad_slots[0], 0);
  EXPECT_STREQ(m->pad_names[0], "");
  EXPECT_STREQ(m->settings.pad_guids[0], "");
}

TEST(LauncherSources, KeyboardLabelAndMouseSource) {
  VexlinLauncherCConfig cfg{};
  cfg.mouse_offered = 1;
  auto m = make_model(&cfg);
  launcher_model_set_source(m.get(), 0, 2, 4, "Pad", "abc");
  // Turning the mouse on moves seat 0 from gamepad to keyboard and gives up its pad slot, since
  // the mouse goes together with the keyboard source.
  launcher_model_set_mouse_source(m.get(), 1);
  EXPECT_EQ(m->settings.sources[0], 1);
  EXPECT_EQ(m->settings.pad_slots[0], 0);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard + Mouse");
  // A negative seat is read as seat 0, so -3 gives the same label as the line above.
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), -3), "Keyboard + Mouse");
  // The mouse belongs to seat 0 alone here: seat 1 has the same keyboard source, yet its label
  // does not mention a mouse.
  launcher_model_set_source(m.get(), 1, 1, 0, nullptr, nullptr);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "Keyboard");
  // A gamepad named "Gamepad" shows its GUID when it has one.
  launcher_model_set_source(m.get(), 2, 2, 0, "Gamepad", "0300abcd");
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 2), "0300abcd");
}

TEST(LauncherSources, PadModesFollowTheSourceAndRefuseAnalogOnKeyboard) {
  VexlinLauncherCConfig cfg{};
  cfg.pad_mode_offered = 1;
  cfg.pad_mode_split_offered = 1;
  auto m = make_model(&cfg);
  // With both pad-mode flags offered, choosing a source also sets the mode: 1 for a gamepad, 2 for
  // a keyboard. The mode a seat had before does not survive the change.
  launcher_model_set_source(m.get(), 0, 2, 0, nullptr, nullptr);
  EXPECT_EQ(m->settings.pad_modes[0], 1);
  launcher_model_set_source(m.get(), 0, 1, 0, nullptr, nullptr);
  EXPECT_EQ(m->settings.pad_modes[0], 2);
  // A keyboard seat refuses mode 1 and stays at 2, whereas the gamepad seat below accepts both
  // ends of the range.
  launcher_model_set_pad_mode(m.get(), 0, 1);
  EXPECT_EQ(m->settings.pad_modes[0], 2);
  launcher_model_set_pad_mode(m.get(), 0, 2);
  EXPECT_EQ(m->settings.pad_modes[0], 2);
  // Seats above 1 act on seat 1; a gamepad seat clamps.
  launcher_model_set_source(m.get(), 1, 2, 0, nullptr, nullptr);
  // Both arguments are out of range: seat 6 becomes seat 1 and mode 9 becomes 2. The next call
  // brings -4 up to 1, so the modes run from 1 to 2.
  launcher_model_set_pad_mode(m.get(), 6, 9);
  EXPECT_EQ(m->settings.pad_modes[1], 2);
  launcher_model_set_pad_mode(m.get(), 1, -4);
  EXPECT_EQ(m->settings.pad_modes[1], 1);

  VexlinLauncherCConfig off{};
  off.pad_mode_offered = 1;  // one flag alone is no choice
  auto n = make_model(&off);
  // The starting mode is read instead of assumed, because the point is that the call changes
  // nothing, whatever init chose.
  int before = n->settings.pad_modes[0];
  launcher_model_set_pad_mode(n.get(), 0, 1);
  EXPECT_EQ(n->settings.pad_modes[0], before);
}

TEST(LauncherSources, ClampsOfTheSeatOptions) {
  VexlinLauncherCConfig cfg{};
  cfg.gyro_offered = 1;
  auto m = make_model(&cfg);
  // Dead zones run from 0 to 100. 140 is stored as 100, and the delta below starts from that
  // stored value: 100 - 250 = -150, which is raised to 0.
  launcher_model_set_deadzone(m.get(), 3, 140);
  EXPECT_EQ(m->settings.deadzones[3], 100);
  launcher_model_deadzone_delta(m.get(), 3, -250);
  EXPECT_EQ(m->settings.deadzones[3], 0);
  // Mouse sensitivity is held between 0.01 and 0.5, so a request for zero still leaves the mouse
  // moving slightly.
  launcher_model_set_mouse_sensitivity(m.get(), 2.0f);
  EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.5f);
  launcher_model_set_mouse_sensitivity(m.get(), 0.0f);
  EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.01f);
  launcher_model_set_gyro_sensitivity(m.get(), 9.0f);
  EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 4.0f);
  // Negative binds collapse to -1, so -7 and -1 are stored alike.
  launcher_model_set_mouse_bind(m.get(), 2, -7);
  EXPECT_EQ(m->settings.mouse_binds[2], -1);
  launcher_model_set_mouse_bind(m.get(), 3, 5);  // out of range: nothing
  // Both counts accept a null model and answer with a usable number instead of failing.
  EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
  EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, 0), 2);
  // A room has from 2 to 8 seats whatever the model says: 1 is raised to 2 and 12 is lowered to 8.
  m->max_players = 1;
  EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 0), 2);
  m->max_players = 12;
  EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 0), 8);

  VexlinLauncherCConfig psx = psx_config();
  auto p = make_model(&psx);
  EXPECT_EQ(launcher_model_visible_player_count(p.get()), 2);
  // The config allows 8 players, but two seats are shown until the multitap setting is on.
  p->settings.multitap = 1;
  EXPECT_EQ(launcher_model_visible_player_count(p.get()), 8);
}

// The capture flags as one row of booleans, for the state table.
struct Flags {
  // The rows below and flags_of fill these by position, so reordering the fields silently changes
  // what every row means.
  bool active, pad, assist, hotkey, camera, map_all;
  // A flag added to the struct must be compared here too; otherwise the table would pass without
  // checking it.
  bool operator==(const Flags& o) const {
    return active == o.active && pad == o.pad && assist == o.assist && hotkey == o.hotkey && camera == o.camera &&
           map_all == o.map_all;
  }
};

Flags flags_of(const LauncherModel& m) {
  return {m.capture_active, m.capture_pad != 0, m.assist_capture, m.hotkey_capture_active, m.camera_capture_active,
          m.map_all_active};
}

TEST(LauncherSources, CaptureStateTable) {
  struct Row {
    const char* name;
    Flags before;
    std::function<void(LauncherModel*)> op;
    Flags after;
  };
  const Flags all = {true, true, true, true, true, true};
  const Flags none = {};
  // The pad flag says what kind of input a capture waits for, not that one is running. A hotkey
  // capture clears the active flag but leaves the pad flag set, while a camera capture clears
  // both, so the pad flag has to be read together with the active one.
  const Row rows[] = {
      {"key capture ends the others, keeps map-all", all, [](LauncherModel* m) { launcher_model_begin_capture(m, 3); },
       {true, false, false, false, false, true}},
      {"pad capture", none, [](LauncherModel* m) { launcher_model_begin_pad_capture(m, 2); },
       {true, true, false, false, false, false}},
      {"pad capture out of range turns a waiting key capture into a pad capture",
       {true, false, false, false, false, false}, [](LauncherModel* m) { launcher_model_begin_pad_capture(m, 40); },
       {true, true, false, false, false, false}},
      {"pad capture out of range without a capture starts nothing", none,
       [](LauncherModel* m) { launcher_model_begin_pad_capture(m, 12); }, none},
      {"key capture past the SNES buttons starts nothing", none,
       [](LauncherModel* m) { launcher_model_begin_capture(m, 12); }, none},
      {"assist capture ends a hotkey capture, leaves the camera",
       {false, false, false, true, true, false}, [](LauncherModel* m) { launcher_model_begin_assist_capture(m, 1, 1); },
       {true, true, true, false, true, false}},
      {"assist index out of range", none, [](LauncherModel* m) { launcher_model_begin_assist_capture(m, 2, 0); }, none},
      {"hotkey capture ends key and camera captures", {true, true, false, false, true, true},
       [](LauncherModel* m) { launcher_model_begin_hk_capture(m, 17); }, {false, true, false, true, false, true}},
      {"hotkey index 18 is out of range", none, [](LauncherModel* m) { launcher_model_begin_hk_capture(m, 18); }, none},
      {"camera capture ends key, pad and hotkey captures", {true, true, false, true, false, false},
       [](LauncherModel* m) { launcher_model_begin_camera_capture(m, 11); }, {false, false, false, false, true, false}},
      {"cancel leaves hotkey and camera captures waiting", all, [](LauncherModel* m) { launcher_model_cancel_capture(m); },
       {false, false, false, true, true, false}},
      {"cancel hotkey capture", all, [](LauncherModel* m) { launcher_model_cancel_hk_capture(m); },
       {true, true, true, false, true, true}},
      {"cancel camera capture", all, [](LauncherModel* m) { launcher_model_cancel_camera_capture(m); },
       {true, true, true, true, false, true}},
  };
  VexlinLauncherCConfig cfg{};
  // Two assists make index 1 the last valid one and index 2 the first to be refused, as the rows
  // expect.
  cfg.assist_count = 2;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto m = make_model(&cfg);
    // The flags are written directly because the begin functions end one another's captures, so a
    // state such as all six set could not be built by calling them in turn.
    m->capture_active = row.before.active;
    m->capture_pad = row.before.pad;
    m->assist_capture = row.before.assist;
    m->hotkey_capture_active = row.before.hotkey;
    m->camera_capture_active = row.before.camera;
    m->map_all_active = row.before.map_all;
    row.op(m.get());
    EXPECT_TRUE(flags_of(*m) == row.after);
  }
  auto m = make_model(&cfg);
  // The call that starts nothing in the table still returns 12, so the result does not tell a
  // caller that the capture was refused.
  EXPECT_EQ(launcher_model_begin_capture(m.get(), 12), 12);
  EXPECT_EQ(launcher_model_begin_capture_slot(m.get(), 4, 1), 1);
  EXPECT_EQ(m->capture_secondary, 1);
  EXPECT_TRUE(m->capture_accepts_mouse);
}

TEST(LauncherSources, CapturedCodesLandInTheirSlotOnly) {
  VexlinLauncherCConfig cfg{};
  cfg.assist_count = 3;
  auto m = make_model(&cfg);
  // Captured codes go to the seat being configured, which is why the binds below are read from row
  // 1.
  m->config_player = 1;
  launcher_model_begin_capture(m.get(), 5);
  launcher_model_set_captured_pad(m.get(), 77);  // a key capture ignores pad codes
  launcher_model_set_captured_key(m.get(), 44);
  EXPECT_EQ(m->settings.key_binds[1][5], 44);
  EXPECT_EQ(m->settings.pad_binds[1][5], 0);
  EXPECT_TRUE(m->capture_active);  // delivering does not end the capture

  launcher_model_begin_pad_capture(m.get(), 6);
  launcher_model_set_captured_key(m.get(), 9);  // ignored while the capture waits for a pad
  launcher_model_set_captured_pad(m.get(), 13);
  EXPECT_EQ(m->settings.key_binds[1][6], 0);
  EXPECT_EQ(m->settings.pad_binds[1][6], 13);

  // The last argument 0 asks for a key, where 1 in the state table asked for a pad. It replaces
  // the pad capture still waiting from above; otherwise the key would be ignored.
  launcher_model_begin_assist_capture(m.get(), 2, 0);
  launcher_model_set_captured_key(m.get(), 30);
  EXPECT_EQ(m->settings.assist_keys[2], 30);
  launcher_model_cancel_capture(m.get());
  // With no capture waiting, a late code is dropped: the assist keeps 30 and does not take 31.
  launcher_model_set_captured_key(m.get(), 31);
  EXPECT_EQ(m->settings.assist_keys[2], 30);
}

TEST(LauncherSources, MapAllWalksThePsxOrder) {
  VexlinLauncherCConfig cfg = psx_config();
  auto m = make_model(&cfg);
  // The seat's source decides which kind of code the walk waits for, so it has to be set before
  // the walk begins.
  launcher_model_set_source(m.get(), 0, 2, 0, "Pad", "03000000");
  launcher_model_begin_map_all(m.get());
  ASSERT_TRUE(m->map_all_active);
  EXPECT_TRUE(m->capture_pad);
  EXPECT_EQ(m->capture_slot, 0);
  for (int step = 1; step < 24; step++) {
    // The code is delivered before the advance, so it binds the slot of the previous step: 102
    // arrives in the second pass, while the walk still stands at step 1, and lands in the order's
    // entry 1.
    launcher_model_set_captured_pad(m.get(), 100 + step);
    launcher_model_map_all_advance(m.get());
    ASSERT_TRUE(m->map_all_active);
    EXPECT_EQ(m->map_all_pad, 1);
    EXPECT_EQ(m->map_all_step, step);
    EXPECT_EQ(m->capture_slot, kPsxGamepadBindOrder[step]);
  }
  // The 24th advance runs past the last entry, ends the walk and resets the step. No code was
  // delivered for that last slot, so advancing does not depend on one.
  launcher_model_map_all_advance(m.get());
  EXPECT_FALSE(m->map_all_active);
  EXPECT_FALSE(m->capture_active);
  EXPECT_EQ(m->map_all_step, 0);
  // Step 1 bound slot 1 (the order's second entry) with the code delivered at step 1.
  EXPECT_EQ(m->settings.pad_binds[0][kPsxGamepadBindOrder[1]], 102);

  // A keyboard seat walks with key captures; another profile does not walk at all.
  launcher_model_set_source(m.get(), 0, 1, 0, nullptr, nullptr);
  launcher_model_begin_map_all(m.get());
  EXPECT_TRUE(m->capture_active);
  EXPECT_FALSE(m->capture_pad);
  auto snes = make_model();
  launcher_model_begin_map_all(snes.get());
  EXPECT_FALSE(snes->map_all_active);
}

TEST(LauncherSources, AssistPadButtonBindingFitsAnInt) {
  VexlinLauncherCConfig cfg{};
  cfg.assist_count = 4;
  cfg.assist_pad_seat = 2;  // one-based: assist index 1 takes a mask
  auto m = make_model(&cfg);
  ASSERT_EQ(m->assist_pad_seat, 1);
  struct Case {
    int index, button, expected;
  };
  // Index 1 gives 1000 plus the button's bit: button 3 gives 1000 + 8 = 1008, and button 30 gives
  // 1073742824, which still fits. Bit 31 would exceed the int range, so it gives 0, as do 32 and
  // -1. Index 0 has no mask and gives button + 1, so button 31 is fine there and yields 32.
  const Case cases[] = {{1, 3, 1008}, {0, 3, 4}, {1, 0, 1001}, {1, 30, 1000 + (1 << 30)},
                        {1, 31, 0},   {0, 31, 32}, {1, 32, 0}, {1, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), c.index, c.button), c.expected);
  }
}

TEST(LauncherSources, ResetsAndSkipQuestion) {
  LauncherSettings defaults{};
  defaults.key_binds[2][0] = 41;
  defaults.pad_binds[2][23] = 9;
  VexlinLauncherCConfig cfg{};
  cfg.defaults = &defaults;
  auto m = make_model(&cfg);
  // Moves the key away from its default of 41, so that a reset that works can be told from one
  // that does nothing.
  m->settings.key_binds[2][0] = 5;
  launcher_model_reset_player_bindings(m.get(), 2);
  EXPECT_EQ(m->settings.key_binds[2][0], 5);  // the host does not keep the bindings
  // This flag is all that differs between the two identical reset calls, so it alone decides
  // whether the second one takes effect.
  m->descriptor.host_keeps_bindings = true;
  launcher_model_reset_player_bindings(m.get(), 2);
  EXPECT_EQ(m->settings.key_binds[2][0], 41);
  EXPECT_EQ(m->settings.pad_binds[2][23], 9);

  // Switching the skip on takes two steps, a request that raises the question and a confirmation
  // that stores 1. Switching it off again is immediate and asks nothing.
  launcher_model_request_skip_toggle(m.get());
  EXPECT_TRUE(m->skip_launcher_confirm);
  launcher_model_skip_confirm(m.get());
  EXPECT_EQ(m->settings.skip_launcher, 1);
  EXPECT_FALSE(m->skip_launcher_confirm);
  launcher_model_request_skip_toggle(m.get());
  EXPECT_EQ(m->settings.skip_launcher, 0);
  EXPECT_FALSE(m->skip_launcher_confirm);
}

TEST(LauncherSources, NameTablesAndRelayTexts) {
  EXPECT_STREQ(launcher_view_name(0), "Dashboard");
  // Views run from 0 to 7, and an index on either side gives a question mark rather than a null
  // pointer, so the result can be printed as it is.
  EXPECT_STREQ(launcher_view_name(7), "Lobby");
  EXPECT_STREQ(launcher_view_name(8), "?");
  EXPECT_STREQ(launcher_view_name(-1), "?");
  EXPECT_STREQ(launcher_hotkey_name(3), "Pause (dimmed)");
  // The last hotkey is 17 and the last button 11, the same limits at which the capture functions
  // stop accepting an index.
  EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
  EXPECT_STREQ(launcher_hotkey_name(18), "?");
  EXPECT_STREQ(launcher_button_name(11), "Select");
  EXPECT_STREQ(launcher_button_name(12), "?");
  // The second argument selects between two wordings for the same code: 0 gives the port advice, 1
  // the text about starting through the host.
  EXPECT_NE(std::string(launcher_model_relay_error_text("relay_unavailable", 0)).find("Check port forwarding/UPnP"), std::string::npos);
  EXPECT_STREQ(launcher_model_relay_error_text("relay_unavailable", 1),
               "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show "
               "connected and remove any spectators.");
  EXPECT_STREQ(launcher_model_relay_error_text("host_relay_spectators", 0),
               "A match carried by the host can't include spectators. Remove them and press Play again.");
  EXPECT_NE(launcher_model_relay_error_text("ice_not_connected", 0), nullptr);
  EXPECT_NE(launcher_model_relay_error_text("host_relay_unproven", 1), nullptr);
  // Unlike the name tables, an unknown, empty or null code gives a null pointer, so a caller has
  // to check the result before using it as text.
  EXPECT_EQ(launcher_model_relay_error_text("nope", 0), nullptr);
  EXPECT_EQ(launcher_model_relay_error_text("", 0), nullptr);
  EXPECT_EQ(launcher_model_relay_error_text(nullptr, 0), nullptr);
}

}  // namespace
