// Die: the report keeps the message, standard error gets "Error: %s", the exit code is 1 and
// the exit hooks run. The dummy video driver keeps the error box from appearing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/host_main.h"
#include "runtime/diagnostics/host_report.h"

namespace {

// Runs from atexit, so its line on standard error shows both that Die leaves through exit() and
// that the report already holds the message by then.
void print_report_at_exit() {
  char message[64];
  int has = host_report_copy_fatal(message, sizeof(message));
  fprintf(stderr, "[test] exit hook: has_fatal=%d message=%s\n", has, message);
}

[[noreturn]] void die_with_hook(const char* message) {
  fatal_set_report_hook(host_report_fatal);  // as the host's start-up registers it
  atexit(print_report_at_exit);
  Die(message);
}

// The second Die runs while exit() is already working through its hooks, where calling exit()
// again is undefined; the process must still end with code 1 and print both messages.
[[noreturn]] void die_then_die_again_in_exit_hook() {
  atexit([] { Die("second failure while exiting"); });
  Die("first failure");
}

}  // namespace

TEST(FatalDeathTest, DieReportsPrintsAndExitsWithOneRunningExitHooks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  EXPECT_EXIT(die_with_hook("unable to load rom"), testing::ExitedWithCode(1),
              "Error: unable to load rom\n.*exit hook: has_fatal=1 message=unable to load rom");
  // The expected text is a regular expression, hence the escaped parentheses; a null message is
  // printed as (null).
  EXPECT_EXIT(Die(nullptr), testing::ExitedWithCode(1), "Error: \\(null\\)");
}

TEST(FatalDeathTest, DieFromAnExitHookLeavesAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  EXPECT_EXIT(die_then_die_again_in_exit_hook(), testing::ExitedWithCode(1),
              "Error: first failure\n.*Error: second failure while exiting");
}

TEST(HostReport, KeepsTheLatestFatalMessageCut) {
  char out[600];
  host_report_fatal(nullptr);
  EXPECT_EQ(host_report_copy_fatal(out, sizeof(out)), 1);
  EXPECT_STREQ(out, "(null)");

  // The report keeps 511 characters; out has room for 600, so the cut comes from the store and not
  // from the copy.
  std::string long_message(700, 'x');
  host_report_fatal(long_message.c_str());
  host_report_copy_fatal(out, sizeof(out));
  EXPECT_EQ(std::string(out), std::string(511, 'x'));

  // Filled with non-zero bytes so that a missing terminator would show: 4 bytes hold three x and
  // the NUL.
  char small[4] = {'?', '?', '?', '?'};
  host_report_copy_fatal(small, sizeof(small));
  EXPECT_STREQ(small, "xxx");
  EXPECT_EQ(host_report_copy_fatal(nullptr, 0), 1);
  EXPECT_EQ(host_report_has_fatal(), 1);
}

TEST(WindowTitle, DefaultsSetsAndCuts) {
  EXPECT_STREQ(g_window_title, "Quarrelfield");
  HostSetWindowTitle("Quarrelfield (Recompiled)");
  EXPECT_STREQ(g_window_title, "Quarrelfield (Recompiled)");
  // 200 characters are cut to 127, and an empty or null title brings the default back.
  HostSetWindowTitle(std::string(200, 't').c_str());
  EXPECT_EQ(std::string(g_window_title), std::string(127, 't'));
  HostSetWindowTitle("");
  EXPECT_STREQ(g_window_title, "Quarrelfield");
  HostSetWindowTitle(nullptr);
  EXPECT_STREQ(g_window_title, "Quarrelfield");
}
