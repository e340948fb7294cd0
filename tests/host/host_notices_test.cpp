// The start-up lines shown on the OSD: config.ini's problems named by file and line as the
// console has them, cut to what a message holds, and shown one after another without pushing a
// message that is showing aside.
#include <gtest/gtest.h>

#include <string>

#include "host/config_ini.h"
#include "host/host_notices.h"
#include "host/tzk_config.h"
#include "runtime/snes_osd.h"
#include "support/temp_dir.h"

namespace {

uint32_t s_now_ms = 1000;
uint32_t now_ms() { return s_now_ms; }

class HostNotices : public testing::Test {
 protected:
  void SetUp() override {
    ConfigResetForTests();
    HostNoticesResetForTests();
    snes_osd_reset_for_tests();
    snes_osd_set_clocks_for_tests(now_ms, nullptr, nullptr);
  }
  void TearDown() override {
    HostNoticesResetForTests();
    snes_osd_set_clocks_for_tests(nullptr, nullptr, nullptr);
    snes_osd_reset_for_tests();
    ConfigResetForTests();
  }
  static std::string shown() {
    const char* m = snes_osd_message_for_tests();
    return m ? m : "(none)";
  }
  TempDir dir;
};

}  // namespace

TEST(HostNoticeFit, CutsAtAClauseOrABlank) {
  struct Case {
    const char* name;
    const char* text;
    const char* fitted;
  };
  const Case cases[] = {
      {"short enough", "config.ini:4: Expecting [section]", "config.ini:4: Expecting [section]"},
      {"the verdict's tail goes", "config.ini:17: WindowScale = 'three' is not a whole number; keeping 0",
       "config.ini:17: WindowScale = 'three' is not a whole number"},
      {"no clause: cut at a blank", "config.ini:9: Can't parse 'AVeryLongKeyNameThatNobodyWrites with more words after it'",
       "config.ini:9: Can't parse 'AVeryLongKeyNameThatNobodyWrites..."},
      {"no blank at all",
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[kHostNoticeColumns + 1];
    HostNoticeFit(c.text, out, sizeof(out));
    EXPECT_STREQ(out, c.fitted);
    EXPECT_LE(strlen(out), size_t(kHostNoticeColumns));
  }
}

// Each kind of problem the reader finds comes to the screen with its file's name (not its whole
// path) and its line: the syntax the reader skips, the values it refuses, a file it cannot read.
TEST_F(HostNotices, ConfigProblemsAreNamedByFileAndLine) {
  const std::string path = dir.write("config.ini",
                                     "[Graphics]\n"
                                     "WindowScale = three\n"
                                     "Volume 50\n"
                                     "[Nonsense]\n"
                                     "[Features]\n"
                                     "Anything = 1\n");
  testing::internal::CaptureStderr();
  ParseConfigFile(path.c_str());
  ParseConfigFile(dir.file("config.local.ini").c_str());  // not there
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(path + ":2: WindowScale = 'three' is not a whole number"), std::string::npos) << err;
  ASSERT_EQ(ConfigProblemCount(), 5) << err;

  HostNoticeQueueConfigProblems();
  ASSERT_EQ(HostNoticesPending(), 4);
  EXPECT_STREQ(HostNoticeAt(0), "config.ini:2: WindowScale = 'three' is not a whole number");
  EXPECT_STREQ(HostNoticeAt(1), "config.ini:3: Expecting 'key=value'");
  EXPECT_STREQ(HostNoticeAt(2), "config.ini:4: Invalid .ini section [Nonsense]");
  EXPECT_STREQ(HostNoticeAt(3), "config.ini: 2 more problems") << "the fourth and the missing file";
  EXPECT_EQ(std::string(ConfigProblemAt(4)->text), "Warning: Unable to read config file " + dir.file("config.local.ini"));
}

TEST_F(HostNotices, AFileThatCannotBeReadIsNamed) {
  testing::internal::CaptureStderr();
  ParseConfigFile(dir.file("gone.ini").c_str());
  testing::internal::GetCapturedStderr();
  HostNoticeQueueConfigProblems();
  ASSERT_EQ(HostNoticesPending(), 1);
  EXPECT_STREQ(HostNoticeAt(0), "Unable to read config file gone.ini");
}

TEST_F(HostNotices, AFileReadWellShowsNothing) {
  const std::string path = dir.write("config.ini", "[Graphics]\nWindowScale = 2\n");
  ParseConfigFile(path.c_str());
  HostNoticeQueueConfigProblems();
  EXPECT_EQ(HostNoticesPending(), 0);
  EXPECT_EQ(ConfigProblemCount(), 0);
}

// One line at a time, each after the message before it has gone, so that neither the ROM's nor
// the autosave's notice at start, nor a slot saved meanwhile, is pushed aside.
TEST_F(HostNotices, OneAfterAnotherWhileNothingElseShows) {
  snes_osd_push("Slot 0 loaded", 2000);
  HostNoticeQueue("first", 3000);
  HostNoticeQueue("second", 3000);
  HostNoticesTick();
  EXPECT_EQ(shown(), "Slot 0 loaded");
  s_now_ms += 2000;
  HostNoticesTick();
  EXPECT_EQ(shown(), "first");
  s_now_ms += 2999;
  HostNoticesTick();
  EXPECT_EQ(shown(), "first");
  s_now_ms += 1;
  HostNoticesTick();
  EXPECT_EQ(shown(), "second");
  EXPECT_EQ(HostNoticesPending(), 0);
  s_now_ms += 3000;
  HostNoticesTick();
  EXPECT_FALSE(snes_osd_message_showing()) << "the last one has gone";
}
