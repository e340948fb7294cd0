// The trace writer: the arguments it refuses, segment rotation with its names and bounds, the row
// bounds and the sticky error, a full queue (the writer thread held up on a FIFO), a write failure,
// and everything queued written out before close returns.
#include "runtime/diagnostics/trace_writer.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

std::string row_text(int i) {
  char text[16];
  snprintf(text, sizeof(text), "row-%05d\n", i);  // 10 bytes
  return text;
}

// Reads a FIFO to its end on a thread of its own.
struct FifoReader {
  std::string bytes;
  std::thread thread;
  explicit FifoReader(const std::string& path)
      : thread([this, path] {
          int fd = open(path.c_str(), O_RDONLY);
          char block[65536];
          ssize_t n;
          while (fd >= 0 && (n = read(fd, block, sizeof(block))) > 0) bytes.append(block, static_cast<size_t>(n));
          if (fd >= 0) close(fd);
        }) {}
  void join() { thread.join(); }
};

}  // namespace

TEST(TraceWriter, RefusesMissingOrOversizedArguments) {
  TempDir dir;
  const std::string base = dir.file("t");
  EXPECT_EQ(SnesTraceWriterOpen(nullptr, "h\n", 100, 3), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen(base.c_str(), nullptr, 100, 3), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen(base.c_str(), "h\n", 0, 3), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen(base.c_str(), "h\n", 100, 0), nullptr);
  const std::string too_long = dir.path() + "/" + std::string(2047 - dir.path().size(), 'x');
  ASSERT_EQ(too_long.size(), 2048u);
  EXPECT_EQ(SnesTraceWriterOpen(too_long.c_str(), "h\n", 100, 3), nullptr);
  EXPECT_FALSE(SnesTraceWriterWrite(nullptr, "x", 1));
  EXPECT_EQ(SnesTraceWriterError(nullptr), nullptr);
  EXPECT_EQ(SnesTraceWriterClose(nullptr), nullptr);
}

TEST(TraceWriter, RotatesSegmentsKeepingTheNewest) {
  TempDir dir;
  const std::string base = dir.file("logs/trace");  // the folder is made by the writer
  SnesTraceWriter* w = SnesTraceWriterOpen(base.c_str(), "h\n", 100, 3);
  ASSERT_NE(w, nullptr);
  // A 2-byte header and 10-byte rows: a segment takes rows until it holds 102 bytes, so 40 rows
  // make 4 segments, and keeping 3 deletes the first.
  for (int i = 0; i < 40; i++) {
    const std::string row = row_text(i);
    ASSERT_TRUE(SnesTraceWriterWrite(w, row.data(), row.size()));
  }
  EXPECT_EQ(SnesTraceWriterError(w), nullptr);
  EXPECT_EQ(SnesTraceWriterClose(w), nullptr);
  EXPECT_FALSE(file_exists(base + "-001.csv"));
  EXPECT_FALSE(file_exists(base + "-005.csv"));
  for (int segment = 2; segment <= 4; segment++) {
    SCOPED_TRACE(segment);
    std::string expected = "h\n";
    for (int i = (segment - 1) * 10; i < segment * 10; i++) expected += row_text(i);
    char name[16];
    snprintf(name, sizeof(name), "-%03d.csv", segment);
    EXPECT_EQ(read_file_text(base + name), expected);
  }
}

TEST(TraceWriter, RowBoundsSetAStickyError) {
  TempDir dir;
  const struct {
    const char* name;
    size_t length;
  } bad_rows[] = {{"empty", 0}, {"one byte over", kTraceRowMax + 1}};
  for (const auto& bad_row : bad_rows) {
    SCOPED_TRACE(bad_row.name);
    const size_t bad = bad_row.length;
    const std::string base = dir.file(bad ? "over" : "empty");
    SnesTraceWriter* w = SnesTraceWriterOpen(base.c_str(), "h\n", 1 << 20, 2);
    ASSERT_NE(w, nullptr);
    const std::string biggest(kTraceRowMax, 'b');
    const std::string too_big(kTraceRowMax + 1, 'c');
    EXPECT_TRUE(SnesTraceWriterWrite(w, biggest.data(), biggest.size()));
    EXPECT_FALSE(SnesTraceWriterWrite(w, too_big.data(), bad));
    EXPECT_STREQ(SnesTraceWriterError(w), "diagnostic row exceeds its bounded buffer");
    EXPECT_FALSE(SnesTraceWriterWrite(w, "ok\n", 3)) << "every later row is refused";
    EXPECT_STREQ(SnesTraceWriterClose(w), "diagnostic row exceeds its bounded buffer");
    std::string expected = "h\n";
    expected += biggest;
    EXPECT_EQ(read_file_text(base + "-001.csv"), expected) << "what was queued is still written";
  }
}

TEST(TraceWriter, AFullQueueIsAnErrorNotAWait) {
  TempDir dir;
  const std::string base = dir.file("slow");
  // The first segment is a FIFO nobody reads yet: the writer thread waits in its open, so every
  // row stays queued.
  ASSERT_EQ(mkfifo((base + "-001.csv").c_str(), 0600), 0);
  SnesTraceWriter* w = SnesTraceWriterOpen(base.c_str(), "h\n", 1ull << 40, 2);
  ASSERT_NE(w, nullptr);
  const std::string row(kTraceRowMax, 'q');
  int accepted = 0;
  while (SnesTraceWriterWrite(w, row.data(), row.size())) accepted++;
  // (4 MiB - 1) of ring in records of 4 + 8,192 bytes.
  EXPECT_EQ(accepted, 511);
  EXPECT_STREQ(SnesTraceWriterError(w), "disk writer fell behind; bounded queue full");
  FifoReader reader(base + "-001.csv");
  EXPECT_STREQ(SnesTraceWriterClose(w), "disk writer fell behind; bounded queue full");
  reader.join();
  EXPECT_EQ(reader.bytes.size(), 2 + 511 * kTraceRowMax) << "the queued rows were drained";
}

TEST(TraceWriter, AnUnwritableSegmentStopsTheWriter) {
  TempDir dir;
  write_text_file(dir.file("plain"), "a file, not a folder");
  const std::string base = dir.file("plain/trace");
  SnesTraceWriter* w = SnesTraceWriterOpen(base.c_str(), "h\n", 100, 2);
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 500 && !SnesTraceWriterError(w); i++) SDL_Delay(2);
  EXPECT_STREQ(SnesTraceWriterError(w), "cannot write diagnostic file");
  EXPECT_FALSE(SnesTraceWriterWrite(w, "x\n", 2));
  EXPECT_STREQ(SnesTraceWriterClose(w), "cannot write diagnostic file");
}
