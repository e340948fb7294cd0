// The controller configuration and hotkeys in a real launcher window, driven by the script
// driver: keyboard and pad captures written into keybinds.ini and config.ini, the SNES pad
// profile buttons on a seated SDL virtual controller, the auto-map walk waiting for that
// controller to be released, and a hotkey capture writing its [KeyMap] row.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/launcher_bind_conflicts.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_sources.h"
#include "launcher/views/launcher_controls.h"
#include "launcher_window_harness.h"

namespace {

// keybinds.ini's line for a button of player 1, "" when the file or the line is missing.
std::string player1_line(const std::string& text, const char* button) {
  size_t section = text.find("[player1]");
  if (section == std::string::npos) return "";
  size_t end = text.find("[player2]", section);
  std::string body = text.substr(section, end == std::string::npos ? std::string::npos : end - section);
  size_t at = body.find(std::string("\n") + button + " ");
  if (at == std::string::npos) return "";
  size_t eol = body.find('\n', at + 1);
  return body.substr(at + 1, eol - at - 1);
}

std::string center(const char* label) {
  float x0, y0, x1, y1;
  if (!controls_item_rect_for_tests(label, &x0, &y0, &x1, &y1)) return "";
  return std::to_string(int((x0 + x1) / 2)) + "," + std::to_string(int((y0 + y1) / 2));
}

bool drawn(const std::string& label) {
  float a, b, c, d;
  return controls_item_rect_for_tests(label.c_str(), &a, &b, &c, &d);
}

class ControlsWindow : public LauncherWindow {
 protected:
  void TearDown() override {
    controller_config_set_frame_hook_for_tests(nullptr);
    controller_automap_reset();
    LauncherWindow::TearDown();
  }
  int go(const std::string& script) {
    char out[1024] = "";
    controls_forget_items_for_tests();
    launcher_debug_reset_for_tests();
    return run(script.c_str(), out, sizeof(out));
  }
  std::string config() { return read_file_text(config_path_); }
};

// A virtual SDL game controller, attached before each launcher run (the launcher's SDL_Quit at
// the end of a run takes it away); the same vendor and product give it the same GUID each time.
struct VirtualPad {
  SDL_Joystick* handle = nullptr;
  std::string guid;
  void attach() {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 15;
    d.vendor_id = 0x1209;
    d.product_id = 0x0042;
    d.name = "Test Pad";
    int device = SDL_JoystickAttachVirtualEx(&d);
    ASSERT_GE(device, 0) << SDL_GetError();
    char text[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), text, sizeof(text));
    guid = text;
    std::string mapping = guid +
                          ",Test Pad,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,"
                          "leftshoulder:b9,rightshoulder:b10,dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,leftx:a0,"
                          "lefty:a1,rightx:a2,righty:a3,lefttrigger:a4,righttrigger:a5,";
    SDL_GameControllerAddMapping(mapping.c_str());
    handle = SDL_JoystickOpen(device);
  }
};

VirtualPad s_pad;

}  // namespace

TEST_F(ControlsWindow, KeyboardSeatBindsUnbindsAndCancels) {
  // Row 4 of the SNES table is A, the keyboard file's row 0.
  ASSERT_EQ(go("view:controller;wait:2;capbtn:4;wait:1;key:Z;wait:3;quit"), 1);
  const std::string binds = read_file_text(dir_.file("keybinds.ini"));
  EXPECT_EQ(player1_line(binds, "a"), "a       = Z") << binds;
  EXPECT_TRUE(drawn("bind1:Z"));  // the A cell, second in the grid's first row

  ASSERT_EQ(go("view:controller;wait:2;capbtn:4;wait:1;key:escape;wait:3;quit"), 1);
  EXPECT_EQ(read_file_text(dir_.file("keybinds.ini")), binds);  // Escape cancels: nothing written
  EXPECT_TRUE(drawn("bind1:Z"));

  ASSERT_EQ(go("view:controller;wait:2;capbtn:4;wait:1;key:backspace;wait:3;quit"), 1);
  EXPECT_EQ(player1_line(read_file_text(dir_.file("keybinds.ini")), "a"), "a       = None");
  EXPECT_TRUE(drawn("bind1:(unbound)"));
}

TEST_F(ControlsWindow, GamepadSeatWritesTheControlsListInGridOrder) {
  dir_.write("config.ini", "[General]\nSkipLauncher = 0\n[Controller]\nSourceP1 = 2\n");
  // The script's pad counts for a seat without a pad of its own: button 2 (x) onto A.
  ASSERT_EQ(go("view:controller;wait:2;cappad:4;wait:1;padbutton:2;wait:3;quit"), 1);
  const std::string text = config();
  const size_t at = text.find("Controls = ");
  ASSERT_NE(at, std::string::npos) << text;
  // A is the file's seventh entry (after the d-pad, Back and Start).
  EXPECT_EQ(text.substr(at, text.find('\n', at) - at),
            "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, X, A, Y, X, Lb, Rb");
  EXPECT_TRUE(drawn("bind1:X"));  // the pad texts, in the same 3 x 4 cells
  EXPECT_TRUE(drawn("bind0:D-Pad Up"));
  EXPECT_TRUE(drawn("bind2:L1"));
}

TEST_F(ControlsWindow, SnesPadProfileSaveRenameDelete) {
  dir_.write("config.ini", "[General]\nSkipLauncher = 0\n[Controller]\nSourceP1 = 2\n");
  s_pad.attach();
  ASSERT_EQ(go("view:controller;wait:4;quit"), 1);
  const std::string save = center("Save Profile"), rename = center("Rename"), del = center("Delete Profile");
  ASSERT_FALSE(save.empty());
  const std::string section = "[Controller." + s_pad.guid + "]";

  s_pad.attach();
  ASSERT_EQ(go("view:controller;wait:4;click:" + save + ";wait:3;quit"), 1);
  std::string text = config();
  size_t at = text.find(section);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find("Controls = ", at), std::string::npos);

  // The dialog's OK sits where the first run with the dialog open drew it.
  s_pad.attach();
  ASSERT_EQ(go("view:controller;wait:4;click:" + rename + ";wait:4;quit"), 1);
  const std::string ok = center("rename:OK");
  ASSERT_FALSE(ok.empty());
  s_pad.attach();
  ASSERT_EQ(go("view:controller;wait:4;click:" + rename + ";wait:4;text:Blue;wait:2;click:" + ok + ";wait:3;quit"), 1);
  text = config();
  at = text.find(section);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(text.find("Name = Blue", at), std::string::npos) << text;  // the field opens with its text selected

  s_pad.attach();
  ASSERT_EQ(go("view:controller;wait:4;click:" + del + ";wait:3;quit"), 1);
  text = config();
  at = text.find(section);
  if (at != std::string::npos) {
    size_t next = text.find("\n[", at + 1);
    std::string body = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    EXPECT_EQ(body.find("Name = Blue"), std::string::npos) << body;
    EXPECT_EQ(body.find("Controls = Dpad"), std::string::npos) << body;
  }
}

namespace {

struct WalkFrame {
  int step;
  bool capture, release_shown;
  int slot;
};
std::vector<WalkFrame> s_walk;
int s_walk_frame = 0;

// Frame by frame: hold A and start the walk, release, press Y for the first step and hold it,
// release again.
void walk_hook(LauncherModel* model) {
  const int f = s_walk_frame++;
  s_walk.push_back({controller_automap_step(), model->capture_active, drawn("automap:release"), model->capture_slot});
  controls_forget_items_for_tests();
  if (f == 2) SDL_JoystickSetVirtualButton(s_pad.handle, 0, 1);
  if (f == 4) controller_automap_begin(model, 0);
  if (f == 10) SDL_JoystickSetVirtualButton(s_pad.handle, 0, 0);
  if (f == 16) SDL_JoystickSetVirtualButton(s_pad.handle, 3, 1);
  if (f == 24) SDL_JoystickSetVirtualButton(s_pad.handle, 3, 0);
}

}  // namespace

// The process's first pad: SDL gives it instance id 0, which the walk must still wait for.
TEST_F(ControlsWindow, AutoMapWaitsForTheControllerAtRestAndEscapeStopsIt) {
  dir_.write("config.ini", "[General]\nSkipLauncher = 0\n[Controller]\nSourceP1 = 2\n");
  s_pad.attach();
  s_walk.clear();
  s_walk_frame = 0;
  controller_config_set_frame_hook_for_tests(walk_hook);
  ASSERT_EQ(go("view:controller;wait:36;key:escape;wait:4;quit"), 1);
  ASSERT_GT(s_walk.size(), 34u);
  // While A is held no step starts and the view asks for a release.
  bool asked = false;
  for (int f = 5; f <= 10; f++) {
    EXPECT_FALSE(s_walk[size_t(f)].capture) << f;
    EXPECT_EQ(s_walk[size_t(f)].step, 0) << f;
    asked = asked || s_walk[size_t(f)].release_shown;
  }
  EXPECT_TRUE(asked);
  // Released: the first step (Up) waits for a pad button.
  EXPECT_TRUE(s_walk[15].capture);
  EXPECT_EQ(s_walk[15].slot, 0);
  EXPECT_EQ(s_walk[15].step, 1);
  // D-pad up bound it; held, the second step waits; released, it starts (Down).
  EXPECT_FALSE(s_walk[22].capture);
  EXPECT_EQ(s_walk[22].step, 1);
  EXPECT_TRUE(s_walk[30].capture);
  EXPECT_EQ(s_walk[30].slot, 1);
  EXPECT_EQ(s_walk[30].step, 2);
  // Escape ended the capture and the walk.
  EXPECT_EQ(controller_automap_seat(), -1);
  EXPECT_FALSE(s_walk.back().capture);
  const std::string text = config();
  const size_t at = text.find("Controls = ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.compare(at, 23, "Controls = Y, DpadDown,"), 0) << text.substr(at, 60);
}

TEST_F(ControlsWindow, HotkeyCaptureWritesTheKeyMapRowAndIgnoresALoneModifier) {
  ASSERT_EQ(go("wait:2;caphk:0;wait:1;key:Left Ctrl;wait:1;key:F5;wait:3;quit"), 1);
  const std::string text = config();
  EXPECT_NE(text.find("[KeyMap]\nFullscreen = F5\n"), std::string::npos) << text;
}

namespace {

std::vector<bool> s_capturing;
int s_capture_frame = 0;

// Frame by frame: the player picks the virtual pad (instance 0) as player 1's source, a pad
// capture of the Cross button (input 4 of the PlayStation table) starts, then the pad's A is
// pressed and released.
void cross_capture_hook(LauncherModel* model) {
  const int f = s_capture_frame++;
  if (f == 1) launcher_model_set_source(model, 0, 2, 0, "Test Pad", s_pad.guid.c_str());
  if (f == 2) launcher_model_begin_pad_capture(model, 4);
  if (f == 5) SDL_JoystickSetVirtualButton(s_pad.handle, 0, 1);
  if (f == 8) SDL_JoystickSetVirtualButton(s_pad.handle, 0, 0);
  s_capturing.push_back(model->capture_active);
}

}  // namespace

// The PlayStation profile only hears the seat's own pad. The process's first pad has instance id
// 0, which is still that pad and not "no pad at all": the capture must take its button.
TEST_F(ControlsWindow, PlayStationPadCaptureHearsThePadWithInstanceIdZero) {
  cfg_.console_name = kSystemProfilePsx.console_name;
  dir_.write("config.ini", "[General]\nSkipLauncher = 0\n[Controller]\nSourceP1 = 2\n");
  s_pad.attach();
  s_capturing.clear();
  s_capture_frame = 0;
  controller_config_set_frame_hook_for_tests(cross_capture_hook);
  ASSERT_EQ(go("view:controller;wait:16;quit"), 1);
  ASSERT_GT(s_capturing.size(), 12u);
  EXPECT_TRUE(s_capturing[4]);    // waiting for a button
  EXPECT_FALSE(s_capturing[12]);  // the press ended the capture
}

namespace {

std::string s_conflict_text;

void keep_conflict_text(LauncherModel* model) {
  char text[800];
  if (launcher_binds_conflict_text(model, text, sizeof(text)) > 0) s_conflict_text = text;
}

// A line of [KeyMap] in config.ini, "" when missing.
std::string keymap_line(const std::string& text, const char* key) {
  const size_t at = text.find(std::string("\n") + key + " = ");
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

}  // namespace

// A key another binding holds is not taken silently, on either page: the dialog names the holder
// and what each choice does; Escape (or Keep) leaves both files alone, Swap trades the keys, and
// what the game will do is what the pages then show.
TEST_F(ControlsWindow, AKeyAnotherBindingHoldsAsksToKeepOrSwapOnBothPages) {
  launcher_binds_register();  // the labels the pages show come from the loaded files
  dir_.write("config.ini", "[General]\nSkipLauncher = 0\n[Controller]\nSourceP1 = 1\n");
  controller_config_set_frame_hook_for_tests(keep_conflict_text);
  // Player 1's A (row 4, X by default) captures P, the "Pause (dimmed)" hotkey's key.
  const std::string capture_p = "view:controller;wait:2;capbtn:4;wait:1;key:P;wait:3;";
  ASSERT_EQ(go(capture_p + "quit"), 1);
  EXPECT_EQ(s_conflict_text,
            "P is already bound to the Pause (dimmed) hotkey.\n"
            "Swap: Player 1 A takes P, and the Pause (dimmed) hotkey takes X.\n"
            "Keep: nothing changes; Player 1 A stays X.");
  const std::string swap = center("conflict:Swap");
  ASSERT_FALSE(swap.empty());
  EXPECT_EQ(player1_line(read_file_text(dir_.file("keybinds.ini")), "a"), "a       = X");  // nothing taken yet
  EXPECT_EQ(keymap_line(config(), "PauseDimmed"), "");

  ASSERT_EQ(go(capture_p + "key:escape;wait:3;quit"), 1);
  EXPECT_EQ(player1_line(read_file_text(dir_.file("keybinds.ini")), "a"), "a       = X");
  EXPECT_EQ(keymap_line(config(), "PauseDimmed"), "");
  EXPECT_TRUE(drawn("bind1:X"));

  ASSERT_EQ(go(capture_p + "click:" + swap + ";wait:3;quit"), 1);
  EXPECT_EQ(player1_line(read_file_text(dir_.file("keybinds.ini")), "a"), "a       = P");
  EXPECT_EQ(keymap_line(config(), "PauseDimmed"), "PauseDimmed = X");
  EXPECT_TRUE(drawn("bind1:P"));

  // The HOTKEYS panel: the FPS readout (row 9, F) captures Z, player 1's B.
  s_conflict_text.clear();
  const std::string capture_z = "view:controller;wait:2;caphk:9;wait:1;key:Z;wait:3;";
  ASSERT_EQ(go(capture_z + "quit"), 1);
  EXPECT_EQ(s_conflict_text,
            "Z is already bound to Player 1 B.\n"
            "Swap: the FPS readout hotkey takes Z, and Player 1 B takes F.\n"
            "Keep: nothing changes; the FPS readout hotkey stays F.");
  ASSERT_EQ(go(capture_z + "click:" + center("conflict:Swap") + ";wait:3;quit"), 1);
  EXPECT_EQ(keymap_line(config(), "DisplayPerf"), "DisplayPerf = Z");
  EXPECT_EQ(player1_line(read_file_text(dir_.file("keybinds.ini")), "b"), "b       = F");
  EXPECT_TRUE(drawn("bind4:F"));  // B, first in the grid's second row
}

// A key shared by hand in config.ini: the Controls page marks the button whose key the hotkey
// takes in game, and the HOTKEYS panel marks the hotkey.
TEST_F(ControlsWindow, AKeySharedByHandIsMarkedOnBothPages) {
  launcher_binds_register();
  dir_.write("config.ini", "[General]\nSkipLauncher = 0\n[Controller]\nSourceP1 = 1\n[KeyMap]\nDisplayPerf = X\n");
  ASSERT_EQ(go("view:controller;wait:3;view:settings;wait:3;quit"), 1);
  EXPECT_TRUE(drawn("bind1:X [taken]"));
  EXPECT_TRUE(drawn("bind4:Z"));
  EXPECT_TRUE(drawn("hk9:X [shared]"));
  EXPECT_TRUE(drawn("hk10:R"));
}
