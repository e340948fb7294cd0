// The relaunch's command line: quoting that the usual splitting rules undo exactly, and the
// length limit that makes a relaunch fail before anything starts.
#include <gtest/gtest.h>

#include <string>

#include "host/host_paths.h"
#include "host/host_relaunch.h"

namespace {

// The usual command-line splitting rules (the ones AppendQuoted inverts): backslashes are
// literal unless they precede a quote; 2n backslashes and a quote give n backslashes and a
// delimiter, 2n + 1 give n backslashes and a literal quote.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') i++;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || line[i] != ' ')) {
      if (line[i] == '\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == '\\') {
          n++;
          i++;
        }
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg += '"';
            i++;
          }
        } else {
          arg.append(n, '\\');
        }
      } else if (line[i] == '"') {
        quoted = !quoted;
        i++;
      } else {
        arg += line[i++];
      }
    }
    out.push_back(arg);
  }
  return out;
}

}  // namespace

TEST(HostRelaunch, QuotingRoundTrips) {
  struct Case {
    const char* name;
    std::string argument;
    std::string quoted;
  };
  const Case cases[] = {
      {"plain", "--no-launcher", "\"--no-launcher\""},
      {"space and trailing backslash", "C:\\My Games\\", "\"C:\\My Games\\\\\""},
      {"quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"backslashes before a quote", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"backslashes inside", "a\\b\\\\c", "\"a\\b\\\\c\""},
      {"empty", "", "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[256] = "";
    size_t length = 0;
    ASSERT_TRUE(AppendQuoted(buffer, &length, sizeof(buffer), c.argument.c_str()));
    EXPECT_EQ(std::string(buffer), c.quoted);
    EXPECT_EQ(length, c.quoted.size());
    EXPECT_EQ(split(buffer), std::vector<std::string>{c.argument});
  }
  // Several arguments separated by one blank each arrive as they were.
  char buffer[512] = "";
  size_t length = 0;
  std::vector<std::string> args = {"/opt/q field/game", "--rom", "C:\\roms\\", "", "x\"y"};
  for (const std::string& a : args) ASSERT_TRUE(AppendQuoted(buffer, &length, sizeof(buffer), a.c_str()));
  EXPECT_EQ(split(buffer), args);
}

TEST(HostRelaunch, LimitsAndMissingArguments) {
  char buffer[8] = "";
  size_t length = 0;
  ASSERT_TRUE(AppendQuoted(buffer, &length, sizeof(buffer), "abcde"));  // 7 characters and the NUL
  EXPECT_STREQ(buffer, "\"abcde\"");
  EXPECT_FALSE(AppendQuoted(buffer, &length, sizeof(buffer), "x"));  // the buffer stays as it was
  EXPECT_STREQ(buffer, "\"abcde\"");
  EXPECT_EQ(length, 7u);
  EXPECT_FALSE(AppendQuoted(buffer, &length, sizeof(buffer), nullptr));

  // A relaunch whose quoted line would pass 8,191 characters starts nothing.
  std::string long_arg(kRelaunchCommandLineMax, 'a');
  char* argv[] = {long_arg.data()};
  EXPECT_EQ(ostraveil_host_relaunch(1, argv), 0);
  char* with_null[] = {nullptr};
  EXPECT_EQ(ostraveil_host_relaunch(1, with_null), 0);

  ostraveil_paths_set_exe_path_for_tests("");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ostraveil_host_relaunch(0, nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[relaunch] cannot determine this executable's path\n");
  ostraveil_paths_set_exe_path_for_tests("/nonexistent/quarrelfield");
  testing::internal::CaptureStderr();
  char* one[] = {const_cast<char*>("--no-launcher")};
  EXPECT_EQ(ostraveil_host_relaunch(1, one), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[relaunch] CreateProcess failed (2): \"/nonexistent/quarrelfield\" \"--no-launcher\"\n");
  ostraveil_paths_set_exe_path_for_tests(nullptr);
}
