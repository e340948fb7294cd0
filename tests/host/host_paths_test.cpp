// Where the program is: absolute paths, the executable's folder, and the move of the working
// directory next to it with its write probe.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/host_paths.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// Checks how paths are made absolute, how the executable's folder and name are derived, and when
// the working directory moves to that folder. ExePathScope substitutes a made-up executable path,
// and temporary folders stand in for the install and starting directories. The working directory
// and the executable path are shared by the whole process, so each test sets them through scope
// objects. The messages on stderr are compared word for word, so rewording one means changing it
// here too.
std::string cwd() {
  char buffer[4096];
  return getcwd(buffer, sizeof(buffer)) ? buffer : "";
}

// The destructor passes null, not the path set before it, so when an inner scope ends the outer
// scope's path is not put back.
struct ExePathScope {
  explicit ExePathScope(const std::string& path) { ostraveil_paths_set_exe_path_for_tests(path.c_str()); }
  ~ExePathScope() { ostraveil_paths_set_exe_path_for_tests(nullptr); }
};

}  // namespace

TEST(HostPaths, AbsolutePaths) {
  TempDir dir;
  ScopedCwd here(dir.path());
  // Asks the system for the folder instead of using dir.path(), which may run through a symbolic
  // link that getcwd resolves.
  const std::string base = cwd();
  struct Case {
    const char* in;
    std::string out;
  };
  // The roms folder is not created here, so ".." has to be resolved on the text alone. Going above
  // the root stays at the root, and a trailing slash is kept.
  const Case cases[] = {
      {"game.sfc", base + "/game.sfc"},
      {"./roms/../game.sfc", base + "/game.sfc"},
      {"a//b/./c", base + "/a/b/c"},
      {"/x/y/../z", "/x/z"},
      {"/../..", "/"},
      {"dir/", base + "/dir/"},
  };
  char out[1024];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    ASSERT_EQ(ostraveil_abspath(c.in, out, sizeof(out)), 1);
    EXPECT_EQ(std::string(out), c.out);
  }
  EXPECT_EQ(ostraveil_abspath("", out, sizeof(out)), 0);
  EXPECT_EQ(ostraveil_abspath(nullptr, out, sizeof(out)), 0);
  EXPECT_EQ(ostraveil_abspath("x", nullptr, 10), 0);
  EXPECT_EQ(ostraveil_abspath("x", out, 0), 0);
  // Four characters need five bytes with the terminator, so a buffer of four is one short.
  EXPECT_EQ(ostraveil_abspath("/a/b", out, 4), 0);  // does not fit
  std::string huge(1100, 'a');
  EXPECT_EQ(ostraveil_abspath(huge.c_str(), out, sizeof(out)), 0);
}

TEST(HostPaths, ExecutableFolderAndName) {
  char out[1024];
  // The real executable: this test program.
  ASSERT_EQ(ostraveil_exe_path(out, sizeof(out)), 1);
  EXPECT_EQ(out[0], '/');
  ASSERT_EQ(ostraveil_exe_basename(out, sizeof(out)), 1);
  // This is the name the test program is built under; renaming the build target means changing it
  // here.
  EXPECT_STREQ(out, "qf_tests");

  // The capital extension shows that .exe is dropped whatever its case.
  ExePathScope exe("/opt/game/Quarrelfield.EXE");
  ASSERT_EQ(ostraveil_exe_dir_path("rom.cfg", out, sizeof(out)), 1);
  EXPECT_STREQ(out, "/opt/game/rom.cfg");
  // The full path has 17 characters and needs 18 bytes.
  EXPECT_EQ(ostraveil_exe_dir_path("rom.cfg", out, 12), 0);
  EXPECT_EQ(ostraveil_exe_dir_path(nullptr, out, sizeof(out)), 0);
  ASSERT_EQ(ostraveil_exe_basename(out, sizeof(out)), 1);
  EXPECT_STREQ(out, "Quarrelfield");
  {
    ExePathScope short_name("/opt/game/.exe");
    ASSERT_EQ(ostraveil_exe_basename(out, sizeof(out)), 1);
    EXPECT_STREQ(out, ".exe");  // not longer than four characters: kept
  }
  {
    ExePathScope no_folder("prog");
    // Returns 0 because the folder is unknown, yet still fills the buffer with a path relative to
    // the current directory.
    EXPECT_EQ(ostraveil_exe_dir_path("rom.cfg", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "./rom.cfg");
  }
}

TEST(HostPaths, AnchorMovesToAWritableFolder) {
  TempDir exe_dir, elsewhere;
  ScopedCwd here(elsewhere.path());
  ExePathScope exe(exe_dir.file("quarrelfield"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(ostraveil_anchor_to_exe_dir(), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[Launcher] Config/saves anchored to '" + exe_dir.path() + "/'.\n");
  char real[4096];
  // getcwd reports the folder with links resolved, so the expected path is resolved before
  // comparing.
  ASSERT_NE(realpath(exe_dir.path().c_str(), real), nullptr);
  EXPECT_EQ(cwd(), std::string(real));
  EXPECT_FALSE(file_exists(exe_dir.file(".ostraveil_write_probe")));
}

TEST(HostPaths, AnchorDeclinesAnUnwritableFolder) {
  TempDir elsewhere;
  ScopedCwd here(elsewhere.path());
  const std::string before = cwd();
  // A folder that does not exist cannot be written to by any user, whereas permission bits would
  // not stop a test run as root.
  ExePathScope exe("/nonexistent-folder-of-the-test/quarrelfield");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ostraveil_anchor_to_exe_dir(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] Executable directory '/nonexistent-folder-of-the-test/' is not writable; config and saves "
            "stay in the current directory.\n");
  EXPECT_EQ(cwd(), before);

  // Without a separator the folder is unknown: no message, nothing moves.
  ExePathScope bare("quarrelfield");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ostraveil_anchor_to_exe_dir(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(HostPaths, WriteProbeDoesNotFollowALinkPlantedUnderItsName) {
  TempDir exe_dir, victim_dir;
  const std::string victim = victim_dir.file("victim");
  // The link's target does not exist, so a probe that followed the link would create it.
  ASSERT_EQ(symlink(victim.c_str(), exe_dir.file(".ostraveil_write_probe").c_str()), 0);
  const std::string precious = victim_dir.write("precious", "keep me");
  TempDir other;
  // Here the target exists and has contents, so a probe that followed the link could empty or
  // overwrite it.
  ASSERT_EQ(symlink(precious.c_str(), other.file(".ostraveil_write_probe").c_str()), 0);

  ScopedCwd here(victim_dir.path());
  {
    ExePathScope exe(exe_dir.file("quarrelfield"));
    testing::internal::CaptureStderr();
    // The link must not make the folder count as unwritable: the move still happens.
    EXPECT_EQ(ostraveil_anchor_to_exe_dir(), 1);
    testing::internal::GetCapturedStderr();
  }
  EXPECT_FALSE(file_exists(victim));  // nothing was created through the link
  EXPECT_FALSE(file_exists(exe_dir.file(".ostraveil_write_probe")));
  {
    ExePathScope exe(other.file("quarrelfield"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(ostraveil_anchor_to_exe_dir(), 1);
    testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(read_file_text(precious), "keep me");
}
