// The report writer's escaping (the JSON stays valid whatever bytes a message holds, and a cut
// never splits an escape or a UTF-8 sequence), its hand-made UTC stamps, and its publish rule (a
// committed file replaces the old one, an abandoned one leaves it alone, nothing .tmp remains).
#include "runtime/diagnostics/report_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

struct EscapeCase {
  const char* name;
  std::string input;
  size_t size;
  std::string expected;
};

const EscapeCase kEscapeCases[] = {
    {"quote, backslash, tab, byte 1", "a\"b\\c\td\x01", 64, "a\\\"b\\\\c\\td\\u0001"},
    {"newline, return, 0x1f", "x\ny\rz\x1f", 64, "x\\ny\\rz\\u001f"},
    {"empty", "", 64, ""},
    {"valid two, three and four byte sequences", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 64,
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"stray continuation and bad leads", "\x80" "a\xc0\xaf" "b\xff", 64, "\\u0080a\\u00c0\\u00afb\\u00ff"},
    {"cut lead at the end", "ok\xe2\x82", 64, "ok\\u00e2\\u0082"},
    {"surrogate and above U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80", 64,
     "\\u00ed\\u00a0\\u0080\\u00f4\\u0090\\u0080\\u0080"},
    {"overlong three-byte form", "\xe0\x80\xaf", 64, "\\u00e0\\u0080\\u00af"},
    // position + 6 >= size stops copying: with 10 bytes, characters start at positions 0 to 3.
    {"cut by the buffer", "abcdefgh", 10, "abcd"},
    {"an escape that fits", "ab\x01", 9, "ab\\u0001"},
    {"cut before an escape, never inside", "ab\x01", 8, "ab"},
    {"a sequence that fits", "a\xf0\x9f\x98\x80" "b", 8, "a\xf0\x9f\x98\x80"},
    {"a sequence is never split", "a\xf0\x9f\x98\x80" "b", 7, "a"},
    {"a buffer of 6 holds nothing", "abc", 6, ""},
};

}  // namespace

TEST(ReportWriter, EscapesEveryByteIntoValidJson) {
  for (const EscapeCase& c : kEscapeCases) {
    SCOPED_TRACE(c.name);
    char out[64];
    memset(out, '#', sizeof(out));
    const size_t n = report_json_escape(out, c.size, c.input.data(), c.input.size());
    EXPECT_EQ(std::string(out), c.expected);
    EXPECT_EQ(n, c.expected.size());
    // A strict parser takes the result as a JSON string.
    EXPECT_NO_THROW({
      const auto parsed = nlohmann::json::parse("\"" + std::string(out) + "\"");
      (void)parsed;
    });
  }
  char small[1] = {'#'};
  EXPECT_EQ(report_json_escape(small, 1, "abc"), 0u);
  EXPECT_EQ(small[0], '\0');
  char null_in[8];
  EXPECT_EQ(report_json_escape(null_in, sizeof(null_in), nullptr), 0u);
  EXPECT_STREQ(null_in, "");
}

TEST(ReportWriter, UtcStampsFromEpochSeconds) {
  struct {
    int64_t seconds;
    const char* iso;
    const char* compact;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z", "19700101_000000"},
      {951825600, "2000-02-29T12:00:00Z", "20000229_120000"},  // a leap day of a century year
      {1735689599, "2024-12-31T23:59:59Z", "20241231_235959"},
      {4102444800, "2100-01-01T00:00:00Z", "21000101_000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iso);
    char out[32];
    ASSERT_TRUE(report_utc_text_at(c.seconds, out, sizeof(out), true));
    EXPECT_STREQ(out, c.iso);
    ASSERT_TRUE(report_utc_text_at(c.seconds, out, sizeof(out), false));
    EXPECT_STREQ(out, c.compact);
  }
  char tiny[20];
  EXPECT_FALSE(report_utc_text_at(0, tiny, sizeof(tiny), true)) << "21 bytes are needed";
  EXPECT_STREQ(tiny, "");
}

TEST(ReportWriter, PublishesWholeFilesOnly) {
  TempDir dir;
  const std::string path = dir.file("report.json");
  write_text_file(path, "old");

  static ReportFile file;
  ASSERT_TRUE(report_file_begin(&file, path.c_str()));
  report_put(&file.out, "half");
  report_file_abort(&file);
  EXPECT_EQ(read_file_text(path), "old");
  EXPECT_FALSE(file_exists(path + ".tmp"));

  // More than one buffer's worth, to go through the flushes on the way.
  ASSERT_TRUE(report_file_begin(&file, path.c_str()));
  std::string expected;
  for (int i = 0; i < 3000; i++) {
    report_put(&file.out, "row ");
    report_put_i64(&file.out, i - 1500);
    report_put_u64(&file.out, UINT64_MAX);
    report_put(&file.out, "\n");
    expected += "row " + std::to_string(i - 1500) + std::to_string(UINT64_MAX) + "\n";
  }
  ASSERT_TRUE(report_file_commit(&file));
  EXPECT_EQ(read_file_text(path), expected);
  EXPECT_FALSE(file_exists(path + ".tmp"));

  EXPECT_FALSE(report_file_begin(&file, (dir.file("no such folder") + "/x.json").c_str()));
  EXPECT_TRUE(report_copy_file(path.c_str(), dir.file("copy.json").c_str()));
  EXPECT_EQ(read_file_text(dir.file("copy.json")), expected);
  EXPECT_FALSE(report_copy_file(dir.file("missing").c_str(), dir.file("copy2.json").c_str()));
  EXPECT_FALSE(file_exists(dir.file("copy2.json")));
}

// The report is written at every run beside the program: a link left at its temporary name is
// replaced, never written through (the crash path cannot use the publish helper, so it does the
// same by itself).
TEST(ReportWriter, ALinkAtTheTemporaryNameIsNotWrittenThrough) {
  TempDir dir;
  const std::string path = dir.file("last_run_report.json"), victim = dir.write("precious.txt", "PRECIOUS\n");
  ASSERT_EQ(symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
  static ReportFile file;
  ASSERT_TRUE(report_file_begin(&file, path.c_str()));
  report_put(&file.out, "{}\n");
  ASSERT_TRUE(report_file_commit(&file));
  EXPECT_EQ(read_file_text(path), "{}\n");
  EXPECT_EQ(read_file_text(victim), "PRECIOUS\n");
}
