// Publishing a file: the destination holds either the old bytes or the new ones, never a part,
// and no .tmp file is left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/file_publish.h"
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
