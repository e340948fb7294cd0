// The replay writer: a whole replay's files and their exact text, the optional copies, the
// digests (FNV-1a test vectors), removal in order with the other commands, each argument limit
// refused with its error, a command without an open replay, and a full queue with the worker held
// up on a FIFO, drained before destroy returns.
#include "runtime/diagnostics/replay_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_files.h"

// The files are read after Destroy, not before: the calls hand commands to a worker, and Destroy
// returns once the queue is drained. Its null result says that no command failed on the way.
TEST(ReplayWriter, WritesAReplayWithItsSnapshotsAndCopies) {
  TempDir dir;
  const std::string replay = dir.file("run.replay");
  const std::string config = dir.write("config.ini", "[General]\nX=1\n");
  const std::string doomed = dir.write("doomed.tmp", "x");
  SnesReplayWriter* w = SnesReplayWriterCreate();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(SnesReplayWriterBegin(w, replay.c_str(), "REPLAY 1\n", config.c_str(),
                                    dir.file("no-mods.toml").c_str(), "mods: none\n"));
  ASSERT_TRUE(SnesReplayWriterSnapshot(w, "a", 1));
  ASSERT_TRUE(SnesReplayWriterLine(w, "P 1 0x0080\n"));
  // A null buffer of size 0 counts as empty input and gets the digest 811c9dc5, the FNV-1a
  // starting value. A null buffer with a size above 0 is refused, as the next test shows.
  ASSERT_TRUE(SnesReplayWriterFrame(w, 7, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
  ASSERT_TRUE(SnesReplayWriterFrame(w, 8, "a", 1, "foobar", 6, "", 0, "a", 1));
  ASSERT_TRUE(SnesReplayWriterSnapshot(w, "foobar", 6));
  ASSERT_TRUE(SnesReplayWriterSnapshot(w, nullptr, 0));
  ASSERT_TRUE(SnesReplayWriterRemove(w, doomed.c_str()));
  // Removing a file that does not exist is not a failure, or Destroy below would return an error.
  ASSERT_TRUE(SnesReplayWriterRemove(w, dir.file("never-there").c_str()));
  ASSERT_TRUE(SnesReplayWriterEnd(w));
  EXPECT_EQ(SnesReplayWriterDestroy(w), nullptr);

  // An S row holds the snapshot's offset in the .sav file, its size and its digest. The offset is
  // the sum of the sizes before it: 0 for "a", 1 for "foobar" and 7 for the empty snapshot, which
  // still gets a row.
  EXPECT_EQ(read_file_text(replay),
            "REPLAY 1\n"
            "S 0 1 e40c292c\n"
            "P 1 0x0080\n"
            "H 7 811c9dc5 811c9dc5 811c9dc5 811c9dc5\n"
            "H 8 e40c292c bf9cf968 811c9dc5 e40c292c\n"
            "S 1 6 bf9cf968\n"
            "S 7 0 811c9dc5\n");
  EXPECT_EQ(read_file_text(replay + ".sav"), "afoobar");
  EXPECT_EQ(read_file_text(replay + ".config.ini"), "[General]\nX=1\n");
  EXPECT_FALSE(file_exists(replay + ".mods.toml")) << "a missing mod-set file is not copied";
  EXPECT_EQ(read_file_text(replay + ".mods.txt"), "mods: none\n");
  EXPECT_FALSE(file_exists(doomed));
}

TEST(ReplayWriter, ArgumentsOutsideTheLimitsAreRefused) {
  const std::string ok = "x";
  // The lengths leave out the terminator: 1280 characters take 1281 bytes.
  const std::string path_1280(1280, 'p');
  const std::string header_512(512, 'h');
  const std::string modtext_16384(16384, 'm');
  const std::string remove_1400(1400, 'r');
  // One byte more than the ring of 16 MiB - 1 can hold. The frame case reaches the same total with
  // two buffers of 8,388,608 bytes each, so there the sum is over the limit and not a single
  // buffer.
  const std::vector<std::uint8_t> huge(16u * 1024 * 1024);
  struct Case {
    const char* name;
    std::function<bool(SnesReplayWriter*)> call;
  } cases[] = {
      {"begin without a path", [&](SnesReplayWriter* w) { return SnesReplayWriterBegin(w, nullptr, "", "", "", ""); }},
      {"begin path of 1280", [&](SnesReplayWriter* w) { return SnesReplayWriterBegin(w, path_1280.c_str(), "", "", "", ""); }},
      {"begin header of 512", [&](SnesReplayWriter* w) { return SnesReplayWriterBegin(w, "r", header_512.c_str(), "", "", ""); }},
      {"begin mod text of 16384", [&](SnesReplayWriter* w) { return SnesReplayWriterBegin(w, "r", "", "", "", modtext_16384.c_str()); }},
      {"snapshot of null bytes", [&](SnesReplayWriter* w) { return SnesReplayWriterSnapshot(w, nullptr, 4); }},
      {"snapshot of 16 MiB", [&](SnesReplayWriter* w) { return SnesReplayWriterSnapshot(w, huge.data(), huge.size()); }},
      {"line of null", [&](SnesReplayWriter* w) { return SnesReplayWriterLine(w, nullptr); }},
      {"frame with a null buffer", [&](SnesReplayWriter* w) { return SnesReplayWriterFrame(w, 1, "a", 1, nullptr, 2, nullptr, 0, nullptr, 0); }},
      {"frame above the command limit", [&](SnesReplayWriter* w) { return SnesReplayWriterFrame(w, 1, huge.data(), 8388608, huge.data(), 8388608, nullptr, 0, nullptr, 0); }},
      {"remove of 1400", [&](SnesReplayWriter* w) { return SnesReplayWriterRemove(w, remove_1400.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new writer because the error sticks: a shared one would still hold the
    // message of the case before, and the checks would prove nothing.
    SnesReplayWriter* w = SnesReplayWriterCreate();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(c.call(w));
    EXPECT_STREQ(SnesReplayWriterError(w), "invalid or oversized replay write");
    EXPECT_FALSE(SnesReplayWriterEnd(w)) << "the error sticks";
    // The message is compared after the writer is gone, so its text must outlive the writer.
    EXPECT_STREQ(SnesReplayWriterDestroy(w), "invalid or oversized replay write");
  }
  EXPECT_FALSE(SnesReplayWriterLine(nullptr, ok.c_str()));
  EXPECT_EQ(SnesReplayWriterDestroy(nullptr), nullptr);
}

TEST(ReplayWriter, ALineWithoutAReplayIsAWriteFailure) {
  SnesReplayWriter* w = SnesReplayWriterCreate();
  ASSERT_NE(w, nullptr);
  // The call succeeds because it only queues the line; the failure comes up when the worker tries
  // to write it. The message is therefore checked on Destroy, which waits for the worker.
  EXPECT_TRUE(SnesReplayWriterLine(w, "orphan\n"));
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "replay file write failed");
}

TEST(ReplayWriter, AFullQueueIsAnErrorAndTheQueueIsStillDrained) {
  TempDir dir;
  const std::string replay = dir.file("held.replay");
  // The replay file is a FIFO nobody reads yet: the worker waits in its open.
  ASSERT_EQ(mkfifo(replay.c_str(), 0600), 0);
  SnesReplayWriter* w = SnesReplayWriterCreate();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(SnesReplayWriterBegin(w, replay.c_str(), "H\n", "", "", ""));
  // Four of these can never fit, even with the Begin already gone: 4 * (28 + 4,194,304) =
  // 16,777,328 bytes against a ring of 16,777,215. The count of three thus does not depend on when
  // the worker frees the Begin.
  const std::vector<uint8_t> snapshot(4u * 1024 * 1024, 0x5A);
  int accepted = 0;
  while (SnesReplayWriterSnapshot(w, snapshot.data(), snapshot.size())) accepted++;
  // 16 MiB - 1 of ring: the Begin (28 + 20,576) and three snapshots of 28 + 4 MiB.
  EXPECT_EQ(accepted, 3);
  EXPECT_STREQ(SnesReplayWriterError(w), "replay disk writer fell behind; bounded queue full");
  std::string text;
  // Opening the read end lets the worker's open return. This needs its own thread: Destroy blocks
  // until the queue is drained, so a read placed after it would never be reached. The loop ends
  // when the writer closes the FIFO and read returns 0.
  std::thread reader([&] {
    int fd = open(replay.c_str(), O_RDONLY);
    char block[4096];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, block, sizeof(block))) > 0) text.append(block, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
  });
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "replay disk writer fell behind; bounded queue full");
  // The thread appends to text without a lock, so text may be looked at only after the join.
  reader.join();
  const std::string hash = [&] {
    char h[16];
    snprintf(h, sizeof(h), "%08x", replay_fnv1a(snapshot.data(), snapshot.size()));
    return std::string(h);
  }();
  // The refused fourth snapshot leaves no row, while the three accepted before the error are
  // written in full.
  EXPECT_EQ(text, "H\nS 0 4194304 " + hash + "\nS 4194304 4194304 " + hash + "\nS 8388608 4194304 " + hash + "\n");
  EXPECT_EQ(read_file_bytes(replay + ".sav").size(), 3u * 4194304u);
}
