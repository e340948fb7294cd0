// The developer self-tests as the main loop reaches them, through their hook record: a self-test
// acts at the frame its switch names and nowhere else, and the ones that act once stay done when
// a pass that ran no frame (a modal, the in-game launcher) asks again at the same frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "host/host_commands.h"
#include "host/host_script.h"
#include "host/tzk_config.h"

namespace {

class Selftests : public testing::Test {
 protected:
  void SetUp() override {
    ConfigResetForTests();
    HostCommandResetForTests();
  }
  void TearDown() override {
    for (const char* name : {"OSTRAVEIL_VOLUME_DEMO", "OSTRAVEIL_INGAME_LAUNCHER_SELFTEST"}) unsetenv(name);
    HostCommandResetForTests();
    ConfigResetForTests();
  }
};

}  // namespace

TEST_F(Selftests, ActOnceAtTheirFrame) {
  struct Case {
    const char* name;
    const char* switch_name;
    std::function<bool(const ScriptSelftestHooks*, long)> acts;  // runs the hook at the frame
  };
  const Case cases[] = {
      {"the volume step", "OSTRAVEIL_VOLUME_DEMO",
       [](const ScriptSelftestHooks* hooks, long frame) {
         const int before = g_config.Volume;
         hooks->after_events(frame);
         return g_config.Volume != before;
       }},
      {"the in-game launcher", "OSTRAVEIL_INGAME_LAUNCHER_SELFTEST",
       [](const ScriptSelftestHooks* hooks, long frame) { return hooks->opens_launcher(frame); }},
  };
  const std::vector<long> frames = {1, 6, 7, 7, 8, 7};
  const std::vector<bool> at_seven = {false, false, true, false, false, false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_config.Volume = 50;
    unsetenv(c.switch_name);
    const ScriptSelftestHooks* hooks = ScriptSelftestsConfigure();
    ASSERT_NE(hooks, nullptr);
    for (long frame : frames) EXPECT_FALSE(c.acts(hooks, frame)) << "unset, frame " << frame;

    setenv(c.switch_name, "7", 1);
    hooks = ScriptSelftestsConfigure();
    testing::internal::CaptureStderr();
    std::vector<bool> acted;
    for (long frame : frames) acted.push_back(c.acts(hooks, frame));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(acted, at_seven);
    unsetenv(c.switch_name);
  }
}
