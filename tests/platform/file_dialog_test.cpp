// The open-file dialog: cancelled at once where no one could answer it, and started as a helper
// program with an argument vector where someone can, so that a title or a path reaches it as it
// is.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/file_dialog.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

const PlatformFileFilter kFilters[] = {{"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"}, {"All Files (*.*)", "*.*"}};

// A stand-in for zenity in a folder of its own: it records its arguments, one per line, and
// answers with the contents of "answer" (exit 1 when there is none, as a cancel).
std::string make_fake_helper(const TempDir& dir, const char* name) {
  std::string script = "#!/bin/sh\n: > '" + dir.file("args") + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                       dir.file("args") + "'; done\n[ -f '" + dir.file("answer") + "' ] || exit 1\ncat '" +
                       dir.file("answer") + "'\n";
  std::string path = dir.write(name, script);
  chmod(path.c_str(), 0755);
  return path;
}

}  // namespace

TEST(FileDialog, CancelledAtOnceWhenHeadless) {
  char out[256] = "junk";
  {
    ScopedEnv video("SDL_VIDEODRIVER", "dummy");
    ScopedEnv display("DISPLAY", ":0");
    EXPECT_EQ(platform_file_dialog_helper(), nullptr);
    EXPECT_FALSE(platform_pick_open_file("Select SNES ROM", kFilters, 2, out, sizeof(out)));
    EXPECT_STREQ(out, "");
  }
  {
    ScopedEnv video("SDL_VIDEODRIVER", nullptr);
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_FALSE(platform_pick_open_file("Select SNES ROM", kFilters, 2, out, sizeof(out)));
  }
  {
    // A display but neither helper on PATH.
    TempDir empty;
    ScopedEnv video("SDL_VIDEODRIVER", nullptr);
    ScopedEnv display("DISPLAY", ":0");
    ScopedEnv path("PATH", empty.path().c_str());
    EXPECT_EQ(platform_file_dialog_helper(), nullptr);
    EXPECT_FALSE(platform_pick_open_file("Select SNES ROM", kFilters, 2, out, sizeof(out)));
  }
}

TEST(FileDialog, HelperGetsAnArgumentVector) {
  TempDir dir;
  make_fake_helper(dir, "zenity");
  ScopedEnv video("SDL_VIDEODRIVER", nullptr);
  ScopedEnv display("DISPLAY", ":0");
  ScopedEnv path("PATH", (dir.path() + ":/usr/bin:/bin").c_str());
  ASSERT_STREQ(platform_file_dialog_helper(), "zenity");

  const std::string rom = dir.write("my rom; $(x).sfc", "rom");
  write_text_file(dir.file("answer"), rom + "\n");
  char out[512];
  ASSERT_TRUE(platform_pick_open_file("Pick \"one\"; $(rm x)", kFilters, 2, out, sizeof(out)));
  EXPECT_EQ(std::string(out), rom);
  EXPECT_EQ(read_file_text(dir.file("args")),
            "--file-selection\n--title=Pick \"one\"; $(rm x)\n--file-filter=SNES ROMs | *.sfc *.smc\n"
            "--file-filter=All Files | *\n");

  // A cancel, an answer that names no file, and one that does not fit are all no choice.
  unlink(dir.file("answer").c_str());
  EXPECT_FALSE(platform_pick_open_file("t", kFilters, 2, out, sizeof(out)));
  write_text_file(dir.file("answer"), dir.file("gone.sfc") + "\n");
  EXPECT_FALSE(platform_pick_open_file("t", kFilters, 2, out, sizeof(out)));
  write_text_file(dir.file("answer"), rom + "\n");
  char small[8];
  EXPECT_FALSE(platform_pick_open_file("t", kFilters, 2, small, sizeof(small)));
}

TEST(FileDialog, KdialogWhenThereIsNoZenity) {
  TempDir dir;
  make_fake_helper(dir, "kdialog");
  ScopedEnv video("SDL_VIDEODRIVER", nullptr);
  ScopedEnv display("DISPLAY", ":0");
  ScopedEnv path("PATH", (dir.path() + ":/usr/bin:/bin").c_str());
  char probe[256];
  if (platform_find_program("zenity", probe, sizeof(probe))) GTEST_SKIP() << "a real zenity is installed";
  ASSERT_STREQ(platform_file_dialog_helper(), "kdialog");
  const std::string rom = dir.write("game.sfc", "rom");
  write_text_file(dir.file("answer"), rom + "\n");
  char out[512];
  ASSERT_TRUE(platform_pick_open_file("Select SNES ROM", kFilters, 2, out, sizeof(out)));
  EXPECT_EQ(std::string(out), rom);
  EXPECT_EQ(read_file_text(dir.file("args")),
            "--title\nSelect SNES ROM\n--getopenfilename\n.\nSNES ROMs (*.sfc *.smc)|All Files (*)\n");
}

TEST(PlatformProcess, FindRunAndWait) {
  char path[256];
  ASSERT_TRUE(platform_find_program("sh", path, sizeof(path)));
  EXPECT_EQ(path[0], '/');
  char other[256];
  EXPECT_FALSE(platform_find_program("no-such-program-qf", other, sizeof(other)));
  EXPECT_FALSE(platform_find_program("bin/sh", other, sizeof(other)));  // names only, no paths
  {
    // An empty PATH entry (the working directory) is never searched.
    TempDir dir;
    ScopedCwd here(dir.path());
    std::string fake = dir.write("qf-fake-tool", "#!/bin/sh\n");
    chmod(fake.c_str(), 0755);
    ScopedEnv p("PATH", ":/usr/bin");
    char found[256];
    EXPECT_FALSE(platform_find_program("qf-fake-tool", found, sizeof(found)));
  }
  char out[64];
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("printf 'a b'; exit 3"),
                  nullptr};
  EXPECT_EQ(platform_run_capture(path, argv, out, sizeof(out)), 3);
  EXPECT_STREQ(out, "a b");
  char* kill_argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("kill -9 $$"), nullptr};
  EXPECT_EQ(platform_run_capture(path, kill_argv, out, sizeof(out)), 128 + 9);
  EXPECT_EQ(platform_run_capture("/nonexistent/x", argv, out, sizeof(out)), -1);
  int pid = 0;
  char* true_argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("exit 0"), nullptr};
  ASSERT_EQ(platform_spawn(path, true_argv, &pid), 0);
  EXPECT_EQ(platform_wait(pid), 0);
  EXPECT_NE(platform_spawn("/nonexistent/x", true_argv, &pid), 0);
  char exe[1024];
  ASSERT_TRUE(platform_executable_path(exe, sizeof(exe)));
  EXPECT_NE(std::string(exe).find("qf_tests"), std::string::npos);
  EXPECT_FALSE(platform_executable_path(exe, 4));
}
