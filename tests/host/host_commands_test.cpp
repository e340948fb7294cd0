// The host commands: the numbering the key map uses, press-only and held commands, the volume
// steps with their clamp, the screenshot debounce and the run-ahead count that does not wrap.
#include <gtest/gtest.h>

#include <SDL.h>

#include <climits>
#include <string>

#include "host/gamepad.h"
#include "host/host_commands.h"
#include "host/host_script.h"
#include "host/keybinds.h"
#include "host/tzk_config.h"
#include "host/tzk_keymap.h"
#include "runtime/rtl_test_machine.h"
#include "runtime/save_fixture.h"
#include "runtime/save_slots.h"
#include "runtime/snes_osd.h"
#include "runtime/snes_runahead.h"

namespace {

struct Recorder {
  static inline int screenshots = 0;
  static inline int vsync_calls = 0;
  static inline int vsync_last = -1;
  static inline int blend_configures = 0;
  static inline int blend_resets = 0;
  static inline int after_loads = 0;
  static inline int scale_delta = 0;
  static inline uint32_t fullscreen_flags = 0;
  static inline bool refuse_fullscreen = false;
  static inline double now = 0.0;
  static void reset() {
    screenshots = vsync_calls = blend_configures = blend_resets = after_loads = scale_delta = 0;
    vsync_last = -1;
    fullscreen_flags = 0;
    refuse_fullscreen = false;
    now = 100.0;
  }
};

class HostCommands : public testing::Test {
 protected:
  void SetUp() override {
    ConfigResetForTests();
    HostCommandResetForTests();
    Recorder::reset();
    HostCommandHooks hooks{};
    hooks.change_window_scale = [](int d) { Recorder::scale_delta += d; };
    hooks.apply_fullscreen = [](uint32_t flags, bool) {
      Recorder::fullscreen_flags = flags;
      return !Recorder::refuse_fullscreen;
    };
    hooks.request_screenshot = [] { Recorder::screenshots++; };
    hooks.set_vsync = [](int mode) {
      Recorder::vsync_calls++;
      Recorder::vsync_last = mode;
      g_config.VSync = uint8_t(mode < 0 ? 0 : mode > 2 ? 2 : mode);
    };
    hooks.frame_blend_configure = [] { Recorder::blend_configures++; };
    hooks.frame_blend_reset = [] { Recorder::blend_resets++; };
    hooks.after_load = [] { Recorder::after_loads++; };
    HostCommandSetHooks(&hooks);
    HostCommandSetClock([] { return Recorder::now; });
  }
  void TearDown() override {
    HostCommandResetForTests();
    ConfigResetForTests();
  }
  static void press(int command) {
    HandleCommand(command, true);
    HandleCommand(command, false);
  }
};

}  // namespace

TEST(HostCommandNumbering, MatchesTheKeyMapRows) {
  struct Row {
    const char* name;
    int first;
    int count;
  };
  const Row rows[] = {{"Controls", kCmdControlsFirst, 12},   {"ControlsP2", kCmdControlsP2First, 12},
                      {"ControlsP3", kCmdControlsP3First, 12}, {"ControlsP8", kCmdControlsP3First + 60, 12},
                      {"Load", kCmdLoadFirst, 20},             {"Save", kCmdSaveFirst, 20},
                      {"Fullscreen", kCmdFullscreen, 1},       {"Reset", kCmdReset, 1},
                      {"Pause", kCmdPause, 1},                 {"PauseDimmed", kCmdPauseDimmed, 1},
                      {"Turbo", kCmdTurbo, 1},                 {"WindowBigger", kCmdWindowBigger, 1},
                      {"WindowSmaller", kCmdWindowSmaller, 1}, {"DisplayPerf", kCmdDisplayPerf, 1},
                      {"ToggleRenderer", kCmdToggleRenderer, 1}, {"ToggleWidescreen", kCmdToggleWidescreen, 1},
                      {"VolumeUp", kCmdVolumeUp, 1},           {"VolumeDown", kCmdVolumeDown, 1},
                      {"SaveStateMenu", kCmdSaveStateMenu, 1}, {"Rewind", kCmdRewind, 1},
                      {"Screenshot", kCmdScreenshot, 1},       {"OpenLauncher", kCmdOpenLauncher, 1},
                      {"ToggleVSync", kCmdToggleVSync, 1},     {"ToggleFrameBlend", kCmdToggleFrameBlend, 1},
                      {"ToggleRunAhead", kCmdToggleRunAhead, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    bool found = false;
    for (const KeyNameId& k : kKeyNameId) {
      if (std::string(k.name) != r.name) continue;
      found = true;
      EXPECT_EQ(k.first, r.first);
      EXPECT_EQ(k.count, r.count);
    }
    EXPECT_TRUE(found);
  }
  // Every command 1-155 belongs to exactly one row (Null aside).
  int owners[kHostCommandCount] = {};
  for (int row = 1; row < kKeyNameIdCount; row++)
    for (int i = 0; i < kKeyNameId[row].count; i++) owners[kKeyNameId[row].first + i]++;
  for (int c = 1; c < kHostCommandCount; c++) EXPECT_EQ(owners[c], 1) << c;
  const uint8_t remap[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};
  for (int i = 0; i < 12; i++) EXPECT_EQ(kKbdRemap[i], remap[i]);
}

// The ranges the callers test commands by, against the key map's own rows: every command of a
// player's row is that player's button, with the bit of its place in Controls order, and every
// command of the Load and Save rows a slot; no command is two things.
TEST(HostCommandNumbering, RangesFollowTheKeyMapRows) {
  const std::string players[8] = {"Controls",   "ControlsP2", "ControlsP3", "ControlsP4",
                                  "ControlsP5", "ControlsP6", "ControlsP7", "ControlsP8"};
  for (int command = 0; command < kHostCommandCount + 8; command++) {
    SCOPED_TRACE(command);
    std::string row = "(none)";
    int index = 0;
    for (int r = 1; r < kKeyNameIdCount; r++)
      if (command >= kKeyNameId[r].first && command < kKeyNameId[r].first + kKeyNameId[r].count) {
        row = kKeyNameId[r].name;
        index = command - kKeyNameId[r].first;
      }
    int seat = -1;
    for (int p = 0; p < 8; p++)
      if (row == players[p]) seat = p;
    EXPECT_EQ(HostCommandIsPlayer1Button(command), seat == 0);
    EXPECT_EQ(HostCommandIsPlayer2Button(command), seat == 1);
    EXPECT_EQ(HostCommandIsInputWordButton(command), seat == 0 || seat == 1);
    EXPECT_EQ(HostCommandIsSeatButton(command), seat >= 2);
    EXPECT_EQ(HostCommandIsPadButton(command), seat >= 0);
    EXPECT_EQ(HostCommandIsLoad(command), row == "Load");
    EXPECT_EQ(HostCommandIsSave(command), row == "Save");
    if (seat < 0) continue;
    EXPECT_EQ(HostCommandSeat(command), seat);
    EXPECT_EQ(HostCommandPadBit(command), 1u << kKbdRemap[index]);
    if (seat < 2) {
      EXPECT_EQ(HostCommandInputWordBit(command), (1u << kKbdRemap[index]) << (12 * seat));
    }
  }
}

// Each pad button through every way the host names it: its line in keybinds.ini, its command in a
// player's key-map row, a test script's button, a gesture's button. All must give the bit the
// guest reads for it (bit 0 B, 1 Y, 2 Select, 3 Start, 4 Up, 5 Down, 6 Left, 7 Right, 8 A, 9 X,
// 10 L, 11 R), and the register-order word of keybinds_read_player the mirror of it.
TEST(PadWord, EveryWayOfNamingAButtonGivesTheSameBit) {
  struct Button {
    const char* name;
    int controls_index;  // in the Controls row: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R
    uint16_t bit;
    uint16_t register_bit;  // keybinds_read_player's
  };
  const Button buttons[] = {{"b", 7, 0x001, 0x800},  {"y", 9, 0x002, 0x400},    {"select", 4, 0x004, 0x200},
                            {"start", 5, 0x008, 0x100}, {"up", 0, 0x010, 0x080}, {"down", 1, 0x020, 0x040},
                            {"left", 2, 0x040, 0x020}, {"right", 3, 0x080, 0x010}, {"a", 6, 0x100, 0x008},
                            {"x", 8, 0x200, 0x004},   {"l", 10, 0x400, 0x002},  {"r", 11, 0x800, 0x001}};
  uint8_t keys[SDL_NUM_SCANCODES] = {};
  const int32_t key = SDL_SCANCODE_F9;  // bound to no button by default
  keys[key] = 1;
  for (const Button& b : buttons) {
    SCOPED_TRACE(b.name);
    int line = -1;
    for (int i = 0; i < kKeybindsFilePadRows; i++)
      if (std::string(kKeybindsFileRow[i].name) == b.name) line = i;
    ASSERT_GE(line, 0) << "keybinds.ini has no line for it";
    const int32_t before = keybinds_file_get(0, line);
    keybinds_file_set(0, line, key);
    EXPECT_EQ(keybinds_read_player_runner(keys, 1), b.bit) << "keybinds.ini";
    EXPECT_EQ(keybinds_read_player(keys, 1), b.register_bit) << "keybinds.ini, register order";
    keybinds_file_set(0, line, before);
    EXPECT_EQ(1u << kKbdRemap[b.controls_index], b.bit) << "the key map's command";
    EXPECT_EQ(ParseButtonMask(b.name), b.bit) << "a script";
    EXPECT_EQ(ParseButtonMask((std::string("p2:") + b.name).c_str()), b.bit << 12) << "a script, player 2";
    uint16_t pad = 0;
    uint32_t controller = 0;
    EXPECT_EQ(PadGestureParse(b.name, &pad, &controller, "test", "Gesture"), 1);
    EXPECT_EQ(pad, b.bit) << "a gesture";
    EXPECT_EQ(controller, 0u);
  }
}

// A Fullscreen press the window system refused changes nothing: not the window flags the next
// press toggles from, not the cursor, not the setting config.ini gets at exit. One it took and
// then quietly ignored (no window manager) goes back to the setting it had once that is found
// out; a Fullscreen of config.ini's own stays.
TEST_F(HostCommands, AFullscreenTheWindowSystemRefusedIsNotKept) {
  Recorder::refuse_fullscreen = true;
  press(kCmdFullscreen);
  EXPECT_EQ(Recorder::fullscreen_flags, 0x1001u) << "asked for";
  EXPECT_EQ(g_win_flags & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
  EXPECT_TRUE(g_cursor);
  EXPECT_EQ(g_config.Fullscreen, 0);
  EXPECT_FALSE(g_config_dirty);
  EXPECT_FALSE(HostFullscreenRefused()) << "no toggle waits";

  Recorder::refuse_fullscreen = false;
  press(kCmdFullscreen);
  EXPECT_EQ(g_config.Fullscreen, 1);
  g_config_dirty = false;
  EXPECT_TRUE(HostFullscreenRefused());
  EXPECT_EQ(g_config.Fullscreen, 0);
  EXPECT_TRUE(g_config_dirty) << "written back at exit";

  g_config.Fullscreen = 1;  // as config.ini had it at start
  EXPECT_FALSE(HostFullscreenRefused());
  EXPECT_EQ(g_config.Fullscreen, 1);
}

// The hotkey leaves either kind of fullscreen for a window and goes back into the kind the
// player chose, and the setting stored at exit is what the window is: leaving exclusive
// fullscreen used to store desktop fullscreen, and the next press went exclusive while the
// setting said desktop.
TEST_F(HostCommands, FullscreenKeepsThePlayersKind) {
  struct Step {
    uint32_t asked;  // the window flags asked of the window system
    int stored;      // Fullscreen at exit
  };
  struct Case {
    const char* name;
    int at_start;  // Fullscreen of config.ini
    Step steps[3];
  };
  const Case cases[] = {
      {"desktop", 1, {{0u, 0}, {0x1001u, 1}, {0u, 0}}},
      {"exclusive", 2, {{0u, 0}, {0x1u, 2}, {0u, 0}}},
      {"a window, nothing chosen", 0, {{0x1001u, 1}, {0u, 0}, {0x1001u, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostCommandResetForTests();
    SetUp();
    g_config.Fullscreen = uint8_t(c.at_start);
    g_win_flags |= HostFullscreenFlags(c.at_start);  // as start-up sets them
    g_cursor = c.at_start == 0;
    HostFullscreenChoose(c.at_start);
    for (const Step& step : c.steps) {
      press(kCmdFullscreen);
      EXPECT_EQ(Recorder::fullscreen_flags, step.asked);
      EXPECT_EQ(g_win_flags & SDL_WINDOW_FULLSCREEN_DESKTOP, step.asked);
      EXPECT_EQ(g_config.Fullscreen, step.stored);
      EXPECT_EQ(g_cursor, step.stored == 0);
    }
  }
  // The launcher's choice of a window leaves the kind the hotkey goes into as it was.
  HostFullscreenChoose(2);
  HostFullscreenChoose(0);
  EXPECT_EQ(HostFullscreenChoice(), 2);
}

TEST_F(HostCommands, HeldCommandsFollowTheKey) {
  HandleCommand(kCmdTurbo, true);
  EXPECT_TRUE(g_turbo);
  HandleCommand(kCmdTurbo, false);
  EXPECT_FALSE(g_turbo);
}

TEST_F(HostCommands, PressOnlyCommands) {
  HandleCommand(kCmdPause, false);
  EXPECT_FALSE(g_paused);
  press(kCmdPause);
  EXPECT_TRUE(g_paused);
  EXPECT_FALSE(g_pause_dimmed);
  press(kCmdPauseDimmed);  // either key ends a pause
  EXPECT_FALSE(g_paused);
  EXPECT_FALSE(g_pause_dimmed);
  press(kCmdPauseDimmed);
  EXPECT_TRUE(g_paused);
  EXPECT_TRUE(g_pause_dimmed);
  press(kCmdPause);
  EXPECT_FALSE(g_paused);
  EXPECT_FALSE(g_pause_dimmed);

  press(kCmdSaveStateMenu);
  press(kCmdRewind);
  EXPECT_EQ(g_savestate_menu_hotkey, 1);
  EXPECT_EQ(g_rewind_hotkey, 1);
  press(kCmdOpenLauncher);
  EXPECT_EQ(g_open_launcher_hotkey, 0);  // the game does not offer it
  g_game_offers_in_game_launcher = true;
  press(kCmdOpenLauncher);
  EXPECT_EQ(g_open_launcher_hotkey, 1);

  press(kCmdWindowBigger);
  press(kCmdWindowBigger);
  press(kCmdWindowSmaller);
  EXPECT_EQ(Recorder::scale_delta, 1);

  press(kCmdFullscreen);
  EXPECT_EQ(Recorder::fullscreen_flags, 0x1001u);
  EXPECT_EQ(g_config.Fullscreen, 1);
  EXPECT_FALSE(g_cursor);
  EXPECT_TRUE(g_config_dirty);
  press(kCmdFullscreen);
  EXPECT_EQ(Recorder::fullscreen_flags, 0u);
  EXPECT_EQ(g_config.Fullscreen, 0);
  EXPECT_TRUE(g_cursor);

  testing::internal::CaptureStdout();
  press(kCmdToggleRenderer);
  EXPECT_EQ(g_ppu_render_flags & 1, 1);
  EXPECT_EQ(g_config.NewRenderer, 1);
  EXPECT_EQ(g_new_ppu, 1);
  press(kCmdToggleRenderer);
  g_ws_active = true;
  press(kCmdToggleRenderer);
  press(kCmdToggleRenderer);
  EXPECT_EQ(g_new_ppu, 1);  // widescreen keeps the optimised renderer
  press(kCmdToggleWidescreen);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "New renderer = 1\nNew renderer = 0\nNew renderer = 1\nNew renderer = 0\n"
            "Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");

  HandleCommand(0, true);
  HandleCommand(200, true);
  HandleCommand(-4, true);
}

TEST_F(HostCommands, LoadRunsTheAfterLoadStepsOnceSaveDoesNot) {
  testing::internal::CaptureStderr();
  HandleCommand(kCmdLoadFirst + 3, true);
  HandleCommand(kCmdLoadFirst + 3, false);
  EXPECT_EQ(Recorder::after_loads, 1);
  EXPECT_EQ(Recorder::blend_resets, 1);
  EXPECT_TRUE(g_reset_clock);
  g_reset_clock = false;
  press(kCmdSaveFirst + 19);
  EXPECT_EQ(Recorder::after_loads, 1);
  EXPECT_FALSE(g_reset_clock);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("load slot 3"), std::string::npos);
  EXPECT_NE(err.find("save slot 19"), std::string::npos);
}

// The Save and Load keys said nothing on screen (only "*** Saving slot 0: ..." on the console),
// where the browser's saves show their OSD line. They show the browser's lines now, numbered as
// the slot files are (the browser's "SLOT 01" is slot 0), the quick slot's own for slot 12.
TEST_F(HostCommands, SaveAndLoadKeysShowTheBrowsersOsdLines) {
  RtlTestMachine machine;
  ScratchDir dir;
  ASSERT_TRUE(RtlSetSaveRoot(dir.path.c_str()));
  snes_osd_reset_for_tests();
  struct Case {
    const char* name;
    int command;
    const char* osd;
  };
  const Case cases[] = {
      {"a save", kCmdSaveFirst + 0, "Slot 0 saved"},
      {"its load", kCmdLoadFirst + 0, "Slot 0 loaded"},
      {"a slot never saved", kCmdLoadFirst + 4, "Slot 4 empty"},
      {"the quick slot saved", kCmdSaveFirst + kQuickSlot, "Quick state saved"},
      {"the quick slot loaded", kCmdLoadFirst + kQuickSlot, "Quick state loaded"},
      {"a slot past the browser's", kCmdSaveFirst + 19, "Slot 19 saved"},
  };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    press(c.command);
    const char* shown = snes_osd_message_for_tests();
    EXPECT_STREQ(shown ? shown : "(none)", c.osd);
  }
  // A save root that cannot take files: the save fails, and says so.
  ASSERT_TRUE(write_bytes(dir / "file", {1}));
  ASSERT_TRUE(RtlSetSaveRoot((dir / "file/saves").c_str()));
  press(kCmdSaveFirst + 1);
  const char* shown = snes_osd_message_for_tests();
  EXPECT_STREQ(shown ? shown : "(none)", "Slot 1 not saved");
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  RtlSetSaveRoot(nullptr);
  snes_osd_reset_for_tests();
}

// Reset and the renderer switch sit on bare keys (Ctrl+R, R) and changed the game without a
// word on screen.
TEST_F(HostCommands, ResetAndTheRendererSwitchSayWhatTheyDid) {
  RtlTestMachine machine;
  snes_osd_reset_for_tests();
  struct Case {
    const char* name;
    int command;
    const char* osd;
  };
  const Case cases[] = {
      {"the renderer switched on", kCmdToggleRenderer, "Renderer: optimised (the same key switches back)"},
      {"and back", kCmdToggleRenderer, "Renderer: reference (the same key switches back)"},
      {"a reset", kCmdReset, "Console reset"},
  };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    press(c.command);
    const char* shown = snes_osd_message_for_tests();
    EXPECT_STREQ(shown ? shown : "(none)", c.osd);
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Recorder::after_loads, 1) << "the reset's after-load steps";
  snes_osd_reset_for_tests();
}

TEST_F(HostCommands, VolumeStepsAndClamps) {
  struct Case {
    int start;
    int command;
    int volume;
    int gain;
  };
  const Case cases[] = {{98, kCmdVolumeUp, 100, 128},  {100, kCmdVolumeUp, 100, 128},
                        {50, kCmdVolumeUp, 55, 70},     {3, kCmdVolumeDown, 0, 0},
                        {50, kCmdVolumeDown, 45, 58},   {1, kCmdVolumeUp, 6, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    g_config.Volume = c.start;
    g_config_dirty = false;
    press(c.command);
    EXPECT_EQ(g_config.Volume, c.volume);
    EXPECT_EQ(g_sdl_audio_mixer_volume.load(), c.gain);
    EXPECT_TRUE(g_config_dirty);
  }
  EXPECT_EQ(HostMixerVolumeFromPercent(100), 128);
  EXPECT_EQ(HostMixerVolumeFromPercent(-5), 0);
  EXPECT_EQ(HostMixerVolumeFromPercent(250), 128);
  EXPECT_TRUE(decltype(g_sdl_audio_mixer_volume)::is_always_lock_free);
}

TEST_F(HostCommands, ScreenshotDebounce) {
  g_config.OutputMethod = kOutputOpenGL;
  press(kCmdScreenshot);
  Recorder::now += 0.3;
  press(kCmdScreenshot);  // too soon: ignored
  EXPECT_EQ(Recorder::screenshots, 1);
  Recorder::now += 0.3;  // 0.6 s after the first: the ignored press did not move the mark
  press(kCmdScreenshot);
  EXPECT_EQ(Recorder::screenshots, 2);

  // With the SDL back end, which takes no screenshots (and installs no hook for them), the notice
  // is printed once for two quick presses, and shown on screen, where the press gave no sign
  // before.
  g_config.OutputMethod = kOutputSdl;
  HostCommandHooks sdl{};
  HostCommandSetHooks(&sdl);
  Recorder::now += 5;
  snes_osd_reset_for_tests();
  testing::internal::CaptureStderr();
  press(kCmdScreenshot);
  Recorder::now += 0.3;
  press(kCmdScreenshot);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
  EXPECT_EQ(Recorder::screenshots, 2);
  const char* shown = snes_osd_message_for_tests();
  EXPECT_STREQ(shown ? shown : "(none)", "Screenshots require OutputMethod = OpenGL in config.ini");

  // OpenGL asked for, but the SDL renderer took over at start: the same notice, not silence.
  g_config.OutputMethod = kOutputOpenGL;
  Recorder::now += 5;
  snes_osd_reset_for_tests();
  testing::internal::CaptureStderr();
  press(kCmdScreenshot);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Screenshots require OutputMethod = OpenGL"), std::string::npos);
  EXPECT_NE(snes_osd_message_for_tests(), nullptr);
  snes_osd_reset_for_tests();
}

TEST_F(HostCommands, ToggleVSyncAndFrameBlend) {
  g_config.VSync = 2;
  press(kCmdToggleVSync);
  EXPECT_EQ(Recorder::vsync_last, 0);  // adaptive and on both turn it off
  press(kCmdToggleVSync);
  EXPECT_EQ(Recorder::vsync_last, 1);
  EXPECT_EQ(g_config.VSync, 1);
  press(kCmdToggleVSync);
  EXPECT_EQ(g_config.VSync, 0);

  press(kCmdToggleFrameBlend);
  EXPECT_EQ(g_config.FrameBlend, 1);
  EXPECT_EQ(Recorder::blend_configures, 1);
  EXPECT_TRUE(g_config_dirty);
  press(kCmdToggleFrameBlend);
  EXPECT_EQ(g_config.FrameBlend, 0);
}

TEST_F(HostCommands, RunAheadCountsUpWithoutWrapping) {
  testing::internal::CaptureStderr();
  const int stored[] = {1, 2, 3, 4, 5, 6};
  const int effective[] = {1, 2, 3, 4, 4, 4};
  for (int i = 0; i < 6; i++) {
    press(kCmdToggleRunAhead);
    EXPECT_EQ(g_config.RunAhead, stored[i]);
    EXPECT_EQ(snes_runahead_frames(), effective[i]);
  }
  EXPECT_TRUE(g_config_dirty);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[runahead] 1 frame(s)\n[runahead] 2 frame(s)\n[runahead] 3 frame(s)\n[runahead] 4 frame(s)\n");
  g_config.RunAhead = -9;
  testing::internal::CaptureStderr();
  press(kCmdToggleRunAhead);
  EXPECT_EQ(g_config.RunAhead, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[runahead] 0 frame(s) (off)\n");
  g_config.RunAhead = INT_MAX;
  testing::internal::CaptureStderr();
  press(kCmdToggleRunAhead);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_config.RunAhead, INT_MAX);
}
