// The pickers' filter check and the argument vector the dialog helper receives: titles and
// patterns (which mod manifests may supply) each stay one argument and reach no shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "launcher/launcher_file_pickers.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

// Each row pairs a path with a pattern list. An extension matches in either letter case, but just
// at the end of the file name, so "game.sfc.bak" fails and so does a dot in a folder name
// ("/roms.sfc/game"). "*.*" also takes a name with no dot, and an empty list matches nothing.
TEST(LauncherPickers, PatternCheck) {
  const char* sfc[] = {"*.sfc"};
  const char* any[] = {"*.*"};
  // A pattern without "*.", a null entry and an empty string: none may match, and the null must be
  // stepped over.
  const char* bare[] = {"sfc", nullptr, ""};
  const char* two[] = {"*.smc", "*.SFC"};
  struct Case {
    const char* path;
    const char* const* patterns;
    int count;
    bool ok;
  } cases[] = {
      {"/roms/GAME.SFC", sfc, 1, true},      {"/roms/game.sfc.bak", sfc, 1, false},
      {"/roms/game", sfc, 1, false},         {"C:\\roms\\game.sfc", sfc, 1, true},
      {"/roms.sfc/game", sfc, 1, false},     {"/roms/anything", any, 1, true},
      {"/roms/game.sfc", bare, 3, false},    {"/roms/game.sfc", two, 2, true},
      {"/roms/game.sf", sfc, 1, false},      {"/roms/game.sfc", nullptr, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(launcher_pick_pattern_match(c.path, c.patterns, c.count), c.ok) << c.path;
}

TEST(LauncherPickers, NullBufferAndSelfTestSwitch) {
  // A null buffer, or below a capacity of 0, leaves no room for a path. The answer is -1 for
  // failure, not the 0 that stands for a cancelled dialog.
  EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, nullptr, 10), -1);
  char buf[4] = "x";
  EXPECT_EQ(launcher_try_pick_folder(nullptr, buf, 0), -1);
  // "false", "0" and an unset variable leave the self-test off. Other words may not: "no" switches
  // it on in SelfTestReportsRealAvailability.
  setenv("VEXLIN_UI_PICKER_SELFTEST", "false", 1);
  EXPECT_EQ(launcher_file_picker_selftest(), 0);
  setenv("VEXLIN_UI_PICKER_SELFTEST", "0", 1);
  EXPECT_EQ(launcher_file_picker_selftest(), 0);
  unsetenv("VEXLIN_UI_PICKER_SELFTEST");
  EXPECT_EQ(launcher_file_picker_selftest(), 0);
}

namespace {

// A fake zenity on PATH that records its arguments one per line and answers with a fixed path
// and exit code, with a display the helper check accepts.
class FakeZenity : public ::testing::Test {
 protected:
  void SetUp() override {
    // The values are copied into strings because setenv may invalidate the pointers getenv
    // returned.
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    const char* display = getenv("DISPLAY");
    saved_display_ = display ? display : "";
    // An empty saved string cannot tell an unset variable from an empty one, so this flag decides
    // between setenv and unsetenv in TearDown.
    had_display_ = display != nullptr;
    const char* video = getenv("SDL_VIDEODRIVER");
    saved_video_ = video ? video : "";
    had_video_ = video != nullptr;
    // The temp folder goes first, so the fake is found ahead of an installed zenity.
    setenv("PATH", (dir_.path() + ":" + saved_path_).c_str(), 1);
    setenv("DISPLAY", ":97", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    if (had_display_) setenv("DISPLAY", saved_display_.c_str(), 1);
    else unsetenv("DISPLAY");
    if (had_video_) setenv("SDL_VIDEODRIVER", saved_video_.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
  }
  // Can be called again within a test to change the next answer. The script truncates the argv
  // file on each run, so argv_text() shows the latest call alone. The path is pasted between
  // single quotes and so must not contain one.
  void answer(const std::string& path, int code) {
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir_.file("argv") +
                         "'\nprintf '%s\\n' '" + path + "'\nexit " + std::to_string(code) + "\n";
    std::string file = dir_.write("zenity", script);
    // Without the execute bit the PATH search would not run the script.
    chmod(file.c_str(), 0755);
  }
  std::string argv_text() { return read_file_text(dir_.file("argv")); }

  TempDir dir_;
  std::string saved_path_, saved_display_, saved_video_;
  bool had_display_ = false, had_video_ = false;
};

}  // namespace

TEST_F(FakeZenity, ArgumentsStayWholeAndNoShellRuns) {
  answer("/roms/game.sfc", 0);
  ASSERT_EQ(launcher_native_file_picker_available(), 1);
  // This file is the evidence: it appears if a shell ever expands the title or the pattern.
  const std::string marker = dir_.file("pwned");
  const std::string title = "Pick $(touch " + marker + "); `touch " + marker + "` 'x\" | y";
  const std::string pattern = "*.sfc;touch " + marker;
  const char* patterns[] = {"*.sfc", pattern.c_str()};
  char buf[256];
  EXPECT_EQ(launcher_try_pick_file(title.c_str(), patterns, 2, "SNES $(id)", buf, sizeof(buf)), 1);
  EXPECT_STREQ(buf, "/roms/game.sfc");
  // The whole filter is one argument, the name, " | ", then the patterns joined by spaces, so the
  // semicolon in the second pattern splits nothing.
  EXPECT_EQ(argv_text(), "--file-selection\n--title=" + title + "\n--file-filter=SNES $(id) | *.sfc " + pattern + "\n");
  struct stat st;
  EXPECT_NE(stat(marker.c_str(), &st), 0);

  EXPECT_EQ(launcher_try_pick_folder(nullptr, buf, sizeof(buf)), 1);
  EXPECT_EQ(argv_text(), "--file-selection\n--title=Select folder\n--directory\n");
  // With a count of 1 the hostile second pattern is left out, and the null filter name becomes
  // "Files".
  EXPECT_EQ(launcher_try_pick_save_file(nullptr, patterns, 1, nullptr, buf, sizeof(buf)), 1);
  EXPECT_EQ(argv_text(), "--file-selection\n--title=Save file\n--save\n--confirm-overwrite\n--file-filter=Files | *.sfc\n");
}

TEST_F(FakeZenity, CancelErrorFilterAndCut) {
  // Old text in the buffer shows that a cancel clears it.
  char buf[256] = "stale";
  // Exit code 1 is zenity's cancel and gives 0; the 5 further down is an error and gives -1.
  answer("", 1);
  EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "");
  answer("", 5);
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buf, sizeof(buf)), -1);
  testing::internal::GetCapturedStderr();
  // The script still exits with 5, but this variant folds the error into 0, so its callers see
  // just picked or not picked.
  EXPECT_EQ(launcher_pick_file(nullptr, nullptr, 0, nullptr, buf, sizeof(buf)), 0);
  // A typed name outside the filter is refused (the save dialog does not check).
  answer("/roms/notes.txt", 0);
  const char* sfc[] = {"*.sfc"};
  EXPECT_EQ(launcher_try_pick_file("Pick", sfc, 1, nullptr, buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(launcher_try_pick_save_file("Save", sfc, 1, nullptr, buf, sizeof(buf)), 1);
  // The path is cut to the buffer before the check: "/roms/x.sfc" cut to 9 characters fails it.
  answer("/roms/x.sfc", 0);
  char small[10];
  EXPECT_EQ(launcher_try_pick_file(nullptr, sfc, 1, nullptr, small, sizeof(small)), 0);
  // No patterns means no check here, although the matcher itself refuses an empty list. The cut
  // path is therefore returned as it is.
  EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, small, sizeof(small)), 1);
  EXPECT_STREQ(small, "/roms/x.s");
}

TEST_F(FakeZenity, SelfTestReportsRealAvailability) {
  answer("/roms/game.sfc", 0);
  setenv("VEXLIN_UI_PICKER_SELFTEST", "no", 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(launcher_file_picker_selftest(), 1);
  std::string out = testing::internal::GetCapturedStdout();
  // Cleared before the checks so that the switch does not leak into later tests.
  unsetenv("VEXLIN_UI_PICKER_SELFTEST");
  EXPECT_NE(out.find("[picker-selftest] native_available=1\n"), std::string::npos);
  EXPECT_NE(out.find("[picker-selftest] result=1 path=[/roms/game.sfc]\n"), std::string::npos);
  EXPECT_NE(out.find("[picker-selftest] builtin_fallback=no\n"), std::string::npos);
}
