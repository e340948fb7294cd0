// Publishing a file: the destination holds either the old bytes or the new ones, never a part,
// and no .tmp file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/file_publish.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

struct PublishFolder {
  std::string dir;
  PublishFolder() {
    char name[] = "/tmp/qf_publish_XXXXXX";
    dir = mkdtemp(name);
  }
  ~PublishFolder() {
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
    FilePublishSetWriteLimitForTests(-1);
  }
  std::string file(const char* name) const { return dir + "/" + name; }
};

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(FilePublish, ReplacesTheOldFileAndLeavesNoTemporary) {
  PublishFolder folder;
  std::string path = folder.file("save.srm");
  ASSERT_TRUE(FilePublishWhole(path.c_str(), "old", 3));
  ASSERT_TRUE(FilePublishWhole(path.c_str(), "newer", 5));
  EXPECT_EQ(read_file_text(path), "newer");
  EXPECT_FALSE(exists(path + ".tmp"));
  ASSERT_TRUE(FilePublishWhole(path.c_str(), "", 0));
  EXPECT_EQ(read_file_text(path), "");
}

TEST(FilePublish, AFailedWriteKeepsTheOldFile) {
  struct Case { const char* name; long long limit; };
  const Case cases[] = {{"nothing written", 0}, {"part written", 4}, {"one byte short", 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublishFolder folder;
    std::string path = folder.file("slot1.sav");
    ASSERT_TRUE(FilePublishWhole(path.c_str(), "previous", 8));
    FilePublishSetWriteLimitForTests(c.limit);
    EXPECT_FALSE(FilePublishWhole(path.c_str(), "0123456789", 10));
    FilePublishSetWriteLimitForTests(-1);
    EXPECT_EQ(read_file_text(path), "previous");
    EXPECT_FALSE(exists(path + ".tmp"));
  }
}

TEST(FilePublish, StreamingWritesAndAbortLeaveTheDestinationAlone) {
  PublishFolder folder;
  std::string path = folder.file("config.ini");
  ASSERT_TRUE(FilePublishWhole(path.c_str(), "[General]\n", 10));
  FilePublish fp;
  ASSERT_TRUE(FilePublishBegin(&fp, path.c_str()));
  EXPECT_TRUE(FilePublishWrite(&fp, "[Graphics]", 10));
  EXPECT_TRUE(exists(path + ".tmp"));
  FilePublishAbort(&fp);
  EXPECT_FALSE(exists(path + ".tmp"));
  EXPECT_EQ(read_file_text(path), "[General]\n");
  FilePublishAbort(&fp);  // a second abort is harmless

  ASSERT_TRUE(FilePublishBegin(&fp, path.c_str()));
  EXPECT_TRUE(FilePublishWrite(&fp, "[Sound]", 7));
  EXPECT_TRUE(FilePublishWrite(&fp, "\n", 1));
  EXPECT_TRUE(FilePublishCommit(&fp));
  EXPECT_EQ(read_file_text(path), "[Sound]\n");
}

TEST(FilePublish, UnwritablePlacesFailWithoutTouchingAnything) {
  PublishFolder folder;
  EXPECT_FALSE(FilePublishWhole(folder.file("missing/sub/file").c_str(), "x", 1));
  EXPECT_FALSE(FilePublishWhole("", "x", 1));
  // A destination that is a folder: the rename fails and the .tmp goes away.
  std::string sub = folder.file("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  std::string inside = sub + "/keep";
  ASSERT_TRUE(FilePublishWhole(inside.c_str(), "k", 1));
  EXPECT_FALSE(FilePublishWhole(sub.c_str(), "x", 1));
  EXPECT_FALSE(exists(sub + ".tmp"));
  EXPECT_EQ(read_file_text(inside), "k");
}

// The fault this mends: the .tmp was opened with "wb", which writes through whatever sits at
// that name. A save pack or a shared folder could hold a link there (the player's file ended up
// holding the battery RAM, and the destination became a link to it) or a pipe (the start waited
// for ever). Whatever is at the temporary name is now removed and the name made new.
TEST(FilePublish, WhateverSitsAtTheTemporaryNameIsReplacedNeverWrittenThrough) {
  struct Case {
    const char* name;
    enum { kSymlink, kDanglingSymlink, kHardLink, kFifo, kStaleFile } kind;
  };
  const Case cases[] = {
      {"a link to the player's file", Case::kSymlink},
      {"a link to nothing", Case::kDanglingSymlink},
      {"a hard link to the player's file (O_NOFOLLOW alone would not stop it)", Case::kHardLink},
      {"a named pipe", Case::kFifo},
      {"a stale .tmp of an earlier run", Case::kStaleFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublishFolder folder;
    const std::string victim = folder.file("precious.txt"), path = folder.file("save.srm"), tmp = path + ".tmp";
    ASSERT_TRUE(write_text_file(victim, "PRECIOUS USER FILE\n"));
    ASSERT_TRUE(write_text_file(path, "old"));
    int pipe_reader = -1;
    switch (c.kind) {
      case Case::kSymlink: ASSERT_EQ(symlink(victim.c_str(), tmp.c_str()), 0); break;
      case Case::kDanglingSymlink: ASSERT_EQ(symlink(folder.file("nowhere").c_str(), tmp.c_str()), 0); break;
      case Case::kHardLink: ASSERT_EQ(link(victim.c_str(), tmp.c_str()), 0); break;
      case Case::kFifo:
        ASSERT_EQ(mkfifo(tmp.c_str(), 0600), 0);
        // A reader holds the pipe open, so that writing through it would not block this test but
        // show up as bytes in the pipe.
        pipe_reader = open(tmp.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(pipe_reader, 0);
        break;
      case Case::kStaleFile: ASSERT_TRUE(write_text_file(tmp, "half a save from a kill long ago")); break;
    }
    ASSERT_TRUE(FilePublishWhole(path.c_str(), "new bytes", 9));
    EXPECT_EQ(read_file_text(path), "new bytes");
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the destination is a file of its own, not a link";
    EXPECT_EQ(read_file_text(victim), "PRECIOUS USER FILE\n");
    EXPECT_FALSE(exists(folder.file("nowhere"))) << "a dangling link is not followed to make its target";
    EXPECT_NE(lstat(tmp.c_str(), &st), 0) << "nothing is left at the temporary name";
    if (pipe_reader >= 0) {
      char byte;
      EXPECT_LT(read(pipe_reader, &byte, 1), 1) << "nothing went into the pipe";
      close(pipe_reader);
    }
  }
}

// Publishing over a link replaces the link itself; the file it pointed at keeps its bytes.
TEST(FilePublish, ADestinationThatIsALinkIsReplacedAndItsTargetKept) {
  PublishFolder folder;
  const std::string victim = folder.file("precious.txt"), path = folder.file("config.ini");
  ASSERT_TRUE(write_text_file(victim, "PRECIOUS USER FILE\n"));
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  ASSERT_TRUE(FilePublishWhole(path.c_str(), "[General]\n", 10));
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file_text(path), "[General]\n");
  EXPECT_EQ(read_file_text(victim), "PRECIOUS USER FILE\n");
}

namespace {
std::string s_rival_tmp;
void rival_takes_the_name(const char*, FilePublishStep step) {
  if (step != kPublishSynced) return;
  unlink(s_rival_tmp.c_str());
  write_text_file(s_rival_tmp, "the rival's half-written file");
}
}  // namespace

// A folder at the temporary name cannot be removed: the publish fails and nothing changes. And
// when another program takes the temporary name while this one writes (two runs publishing the
// same file at once), its half-written file is not renamed over the destination by this one.
TEST(FilePublish, ATemporaryNameThatIsNotOursFailsAndChangesNothing) {
  PublishFolder folder;
  const std::string path = folder.file("keybinds.ini");
  ASSERT_TRUE(write_text_file(path, "old"));
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  ASSERT_TRUE(write_text_file(path + ".tmp/inside", "kept"));
  EXPECT_FALSE(FilePublishWhole(path.c_str(), "new", 3));
  EXPECT_EQ(read_file_text(path), "old");
  EXPECT_EQ(read_file_text(path + ".tmp/inside"), "kept");

  const std::string other = folder.file("rom.cfg");
  ASSERT_TRUE(write_text_file(other, "old"));
  s_rival_tmp = other + ".tmp";
  FilePublishSetStepHookForTests(rival_takes_the_name);
  errno = 0;
  EXPECT_FALSE(FilePublishWhole(other.c_str(), "new", 3));
  EXPECT_EQ(errno, EBUSY);
  FilePublishSetStepHookForTests(nullptr);
  EXPECT_EQ(read_file_text(other), "old");
  EXPECT_EQ(read_file_text(s_rival_tmp), "the rival's half-written file") << "the rival's file is its own";
}
