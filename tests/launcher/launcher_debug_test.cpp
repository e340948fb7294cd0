// The script driver's parsing and its model commands, and the boot timer's switches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_model.h"

namespace {

// Tests a driver that runs semicolon-separated commands one step at a time, and a boot timer that
// prints marks to stderr. The loaded script lives outside the tests, so ScriptReset clears it in
// its destructor, which also runs when an ASSERT leaves the test early. launcher_debug_step works
// on a model, while launcher_debug_step_pending is the step for the time before one exists and
// returns 1 on quit. Messages are checked through gtest's stderr capture, opened before the call
// and collected after it.
struct ScriptReset {
  ~ScriptReset() { launcher_debug_reset_for_tests(); }
};

}  // namespace

TEST(LauncherScript, SplitsTrimsAndCapsCommands) {
  ScriptReset reset;
  testing::internal::CaptureStderr();
  // There are five pieces between the semicolons. The empty one from ";;" is dropped, which leaves
  // four, and the space before wait:3 is trimmed.
  launcher_debug_load_for_tests("view:settings; wait:3;;shot:a.png;quit");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[dbg] script: 4 commands"), std::string::npos);
  ASSERT_EQ(launcher_debug_command_count(), 4);
  EXPECT_STREQ(launcher_debug_command(1), "wait:3");
  EXPECT_TRUE(launcher_debug_active());

  std::string seventy;
  // 70 commands go over the limit of 64. The extra six are dropped, and the log gives the
  // shortened count.
  for (int i = 0; i < 70; i++) seventy += "wait:1;";
  testing::internal::CaptureStderr();
  launcher_debug_load_for_tests(seventy.c_str());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[dbg] script: 64 commands"), std::string::npos);
  EXPECT_EQ(launcher_debug_command_count(), 64);

  // Blank pieces leave no command, and this load replaces the 64 commands from before, so the
  // driver is inactive.
  launcher_debug_load_for_tests("  ; ;");
  EXPECT_FALSE(launcher_debug_active());
}

TEST(LauncherScript, ModelCommandsAndTheEnd) {
  ScriptReset reset;
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, nullptr, nullptr);
  // Each step below takes the next of these seven commands, so the calls have to stay in the order
  // of the string.
  launcher_debug_load_for_tests("view:mods;player:9;view:settings;key:nosuchkey;padbutton:40;padaxis:6,100;bogus");
  // "view:mods" has no script name; "player:9" clamps to 7.
  launcher_debug_step(nullptr, model.get());
  EXPECT_EQ(model->view, 0);
  launcher_debug_step(nullptr, model.get());
  EXPECT_EQ(model->config_player, 7);
  // Before a model exists the view command waits.
  EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);
  EXPECT_EQ(model->view, 0);
  // view:settings was not used up by the pending step, so it runs now.
  launcher_debug_step(nullptr, model.get());
  EXPECT_EQ(model->view, 1);
  testing::internal::CaptureStderr();
  launcher_debug_step(nullptr, model.get());  // unknown key
  launcher_debug_step(nullptr, model.get());  // button 40: nothing injected
  launcher_debug_step(nullptr, model.get());  // axis 6: nothing injected
  launcher_debug_step(nullptr, model.get());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dbg] unknown key: nosuchkey"), std::string::npos);
  EXPECT_NE(err.find("[dbg] unknown command: bogus"), std::string::npos);
  // Commands that fail are passed over and leave action at 0. It becomes 2 once the script has run
  // out, even though the text has no quit.
  EXPECT_EQ(model->action, 0);
  launcher_debug_step(nullptr, model.get());  // past the end: quit
  EXPECT_EQ(model->action, 2);
}

TEST(LauncherScript, WaitAndQuitWithoutModel) {
  ScriptReset reset;
  launcher_debug_load_for_tests("wait:2;quit");
  // wait:2 takes three calls that return 0: one that reads it and two that count it down. The
  // fourth call reaches quit.
  EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);  // runs wait:2
  EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);
  EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);
  EXPECT_EQ(launcher_debug_step_pending(nullptr), 1);  // quit
}

TEST(LauncherScript, ScreenshotNeedsAPositiveSize) {
  // One call has a zero width and the other a negative height, so both dimensions are checked
  // separately.
  EXPECT_EQ(launcher_capture_png("x.png", 0, 10), 0);
  EXPECT_EQ(launcher_capture_png("x.png", 10, -1), 0);
}

TEST(LauncherBootTiming, SwitchesAndLabels) {
  // The first variable decides when it is set and not empty, otherwise the second does: "0" with
  // "1" stays off, but "" with "1" is on.
  struct Case {
    const char* psx;
    const char* vor;
    bool on;
  } cases[] = {{nullptr, nullptr, false}, {nullptr, "0", false}, {nullptr, "1", true},
               {"1", "0", true},          {"0", "1", false},     {"", "1", true}};
  for (const Case& c : cases) {
    if (c.psx) setenv("PSX_LAUNCHER_BOOT_TIMING", c.psx, 1);
    else unsetenv("PSX_LAUNCHER_BOOT_TIMING");
    if (c.vor) setenv("VOR_BOOT_TIMING", c.vor, 1);
    else unsetenv("VOR_BOOT_TIMING");
    // The reset stands between the environment changes and the first mark, so the timer starts
    // afresh with this case's switches.
    launcher_boot_timing_reset_for_tests();
    testing::internal::CaptureStderr();
    launcher_boot_timing_mark("first");
    // A null label still prints a line, with ? in place of the text.
    launcher_boot_timing_mark(nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("[boot-timing] +") != std::string::npos, c.on) << (c.psx ? c.psx : "-") << (c.vor ? c.vor : "-");
    if (c.on) {
      EXPECT_NE(err.find("  first\n"), std::string::npos);
      EXPECT_NE(err.find("  ?\n"), std::string::npos);
    }
  }
  // The environment belongs to the whole process, so both variables are cleared for tests that run
  // later.
  unsetenv("PSX_LAUNCHER_BOOT_TIMING");
  unsetenv("VOR_BOOT_TIMING");
  launcher_boot_timing_reset_for_tests();
}
