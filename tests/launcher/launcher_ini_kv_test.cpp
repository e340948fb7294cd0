// The INI key writer against before/after files written by hand from its rules (one pair per
// rule, under ini_kv_golden/), then the two ways a write must leave the old file alone: a write
// that fails part-way and a target that cannot be read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "host/file_publish.h"
#include "launcher/launcher_ini_kv.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

struct KvCase {
  const char* name;  // ini_kv_golden/<name>.before and .after
  const char* section;
  const char* key;
  const char* value;
};

const KvCase kKvCases[] = {
    {"section_missing", "Graphics", "VSync", "1"},
    {"section_missing_after_blank", "Graphics", "VSync", "1"},
    {"section_missing_after_spaces", "Graphics", "VSync", "1"},
    {"no_lines", "Graphics", "VSync", "1"},
    {"commented_key", "Graphics", "VSync", "1"},
    {"other_case", "Graphics", "VSync", "1"},
    {"controls_not_p2", "GamepadMap", "Controls", "1"},
    {"controlsp2_appends", "GamepadMap", "ControlsP2", "1"},
    {"blank_tail", "Graphics", "VSync", "1"},
    {"crlf", "Graphics", "VSync", "1"},
    {"second_header", "Graphics", "VSync", "1"},
    {"empty_body", "Graphics", "VSync", "1"},
    {"empty_body_at_end", "Graphics", "VSync", "1"},
    {"blank_body", "Graphics", "VSync", "1"},
    {"indented_header", "Graphics", "VSync", "1"},
};

std::string golden(const std::string& name) {
  return read_file_text(std::string(QF_SOURCE_DIR) + "/tests/launcher/ini_kv_golden/" + name);
}

TEST(LauncherIniKv, EditsMatchTheHandWrittenAfterFiles) {
  for (const KvCase& c : kKvCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.write("config.ini", golden(std::string(c.name) + ".before"));
    launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value);
    EXPECT_EQ(read_file_text(path), golden(std::string(c.name) + ".after"));
  }
}

TEST(LauncherIniKv, MissingFileIsCreatedAndAbsentValueIsEmpty) {
  TempDir dir;
  std::string path = dir.file("config.ini");
  launcher_ini_kv_write(path.c_str(), "KeyMap", "Pause", nullptr);
  EXPECT_EQ(read_file_text(path), "[KeyMap]\nPause = \n");
  EXPECT_FALSE(file_exists(path + ".tmp"));
}

TEST(LauncherIniKv, LongLinesAreCutToTheirLimits) {
  TempDir dir;
  std::string path = dir.file("config.ini");
  std::string section(200, 's'), value(1000, 'v');
  launcher_ini_kv_write(path.c_str(), section.c_str(), "Key", value.c_str());
  std::string expected = "[" + std::string(94, 's') + "\n" + ("Key = " + value).substr(0, 767) + "\n";
  EXPECT_EQ(read_file_text(path), expected);
}

TEST(LauncherIniKv, FailedWriteLeavesTheOldBytes) {
  TempDir dir;
  const std::string old_text = "[Graphics]\r\nVSync = 0\r\n; keep me\r\n";
  std::string path = dir.write("config.ini", old_text);
  FilePublishSetWriteLimitForTests(5);
  launcher_ini_kv_write(path.c_str(), "Graphics", "VSync", "1");
  FilePublishSetWriteLimitForTests(-1);
  EXPECT_EQ(read_file_text(path), old_text);
  EXPECT_FALSE(file_exists(path + ".tmp"));
}

TEST(LauncherIniKv, UnreadableTargetIsLeftAlone) {
  TempDir dir;
  // A pipe under the file's name: reading it would block, replacing it would lose it.
  std::string path = dir.file("config.ini");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  launcher_ini_kv_write(path.c_str(), "Graphics", "VSync", "1");
  struct stat info;
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_FALSE(file_exists(path + ".tmp"));
}

}  // namespace
