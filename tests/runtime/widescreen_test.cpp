// Presenting a frame into the host's surface, and the developers' BMP frame capture: the file's
// exact layout, the single-file modes, and the folder mode's due frames when presentation lags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/common_rtl.h"
#include "runtime/widescreen.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// Each test fills a picture with known pixels, presents it under chosen frame numbers and compares
// the destination surface or the files left in a temporary folder. Four OSTRAVEIL tests drive the
// capture through present_at, which sets the global frame counter before presenting, while the
// header test calls the BMP writer directly. Switches must be set after the fixture's reset and
// before the first present. Reading bytes from the highest offset down makes the value
// little-endian whatever the machine: 36 80 03 00 gives 0x00038036, or 229430.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b[offset + i];
  return v;
}

// The multiplier is odd, so pixels differ from each other in any picture below 2^24 pixels, and a
// shifted row or column shows. Pixel 1 is 0x010203: blue 3, green 2, red 1. The mask keeps the top
// byte 0.
std::vector<uint32_t> picture(int width, int height) {
  std::vector<uint32_t> p(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint32_t>(i * 0x010203u) & 0xFFFFFF;
  return p;
}

// Each test sets the switches it wants; the capture reads them at its first call after a reset.
class Present : public testing::Test {
 protected:
  void SetUp() override {
    // Runs before the test body creates its ScopedEnv objects, so the first present in the body
    // reads that test's switches and not an earlier test's.
    rtl_widescreen_capture_reset();
    saved_counter_ = snes_frame_counter;
  }
  void TearDown() override {
    rtl_widescreen_capture_reset();
    snes_frame_counter = saved_counter_;
  }
  void present_at(int frame) {
    snes_frame_counter = frame;
    RtlWidescreenPresent(surface_.data(), 16 * 4, source_.data(), 16, 4);
  }
  // Lists every file in the folder, so a leftover temporary file would fail the comparisons too.
  // Directory order is unspecified, hence the sort; six-digit zero padding makes name order match
  // frame order.
  std::vector<std::string> bmp_files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir_;
  std::vector<uint32_t> surface_ = std::vector<uint32_t>(16 * 4);
  std::vector<uint32_t> source_ = picture(16, 4);
  int saved_counter_ = 0;
};

TEST_F(Present, CopiesRowsAtTheDestinationPitch) {
  ScopedEnv none("OSTRAVEIL_FRAME_BMP", nullptr);
  ScopedEnv no_dir("OSTRAVEIL_FRAME_BMP_DIR", nullptr);
  const std::vector<uint32_t> src = picture(10, 3);
  std::vector<uint32_t> dst(16 * 3 + 4, 0xDEADBEEF);  // pitch 16 pixels, guard at the end
  RtlWidescreenPresent(dst.data(), 16 * 4, src.data(), 10, 3);
  // Source rows are 10 pixels apart and destination rows 16, so pixel (0,1) moves from index 10 to
  // index 16. Columns 10 to 15 must keep the filler.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(dst[y * 16 + x], x < 10 ? src[y * 10 + x] : 0xDEADBEEF) << x << "," << y;
  for (int i = 48; i < 52; ++i) EXPECT_EQ(dst[i], 0xDEADBEEFu);

  const std::vector<uint32_t> before = dst;
  // A null surface, a null source, a zero width and a negative height must each leave the
  // destination untouched.
  RtlWidescreenPresent(nullptr, 64, src.data(), 10, 3);
  RtlWidescreenPresent(dst.data(), 64, nullptr, 10, 3);
  RtlWidescreenPresent(dst.data(), 64, src.data(), 0, 3);
  RtlWidescreenPresent(dst.data(), 64, src.data(), 10, -1);
  EXPECT_EQ(dst, before);
}

// 256 x 224: 229,376 pixel bytes after a 54-byte header, rows top-down, each pixel blue, green,
// red, 0.
TEST_F(Present, BmpOfAFramePicture) {
  const std::string path = dir_.file("shot.bmp");
  const std::vector<uint32_t> src = picture(256, 224);
  ASSERT_TRUE(rtl_write_frame_bmp(path.c_str(), src.data(), 256, 224));
  const std::vector<uint8_t> b = read_file_bytes(path);
  ASSERT_EQ(b.size(), 229430u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(u32_at(b, 2), 229430u);
  EXPECT_EQ(u32_at(b, 6), 0u);
  EXPECT_EQ(u32_at(b, 10), 54u);
  EXPECT_EQ(u32_at(b, 14), 40u);
  EXPECT_EQ(static_cast<int32_t>(u32_at(b, 18)), 256);
  // A negative height is how a BMP declares its rows top-down; a positive one would show the
  // picture upside down.
  EXPECT_EQ(static_cast<int32_t>(u32_at(b, 22)), -224);
  EXPECT_EQ(b[26] | b[27] << 8, 1);
  EXPECT_EQ(b[28] | b[29] << 8, 32);
  EXPECT_EQ(u32_at(b, 30), 0u);
  EXPECT_EQ(u32_at(b, 34), 229376u);
  for (int i = 38; i < 54; ++i) EXPECT_EQ(b[i], 0) << i;
  // First two pixels, the end of row 0, the start of row 1 and the very last pixel: a wrong row
  // length or row order shows at one of them.
  const size_t probe[] = {0, 1, 255, 256, 256 * 223 + 255};
  for (size_t i : probe) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b[54 + 4 * i + 0], src[i] & 0xFF);
    EXPECT_EQ(b[54 + 4 * i + 1], (src[i] >> 8) & 0xFF);
    EXPECT_EQ(b[54 + 4 * i + 2], (src[i] >> 16) & 0xFF);
    EXPECT_EQ(b[54 + 4 * i + 3], 0);
  }
  EXPECT_FALSE(file_exists(path + ".tmp"));
  // The folder "missing" does not exist, so the writer must report failure.
  EXPECT_FALSE(rtl_write_frame_bmp(dir_.file("missing/shot.bmp").c_str(), src.data(), 256, 224));
}

// Start 0, step 60: frame_000000, frame_000060, ... each once; a presentation that lags gives
// every due number it passed the same picture.
TEST_F(Present, FolderReceivesEachDueFrameOnce) {
  ScopedEnv file("OSTRAVEIL_FRAME_BMP", nullptr);
  ScopedEnv folder("OSTRAVEIL_FRAME_BMP_DIR", dir_.path().c_str());
  ScopedEnv start("OSTRAVEIL_FRAME_BMP_START", nullptr);
  ScopedEnv end("OSTRAVEIL_FRAME_BMP_END", nullptr);
  ScopedEnv step("OSTRAVEIL_FRAME_BMP_STEP", nullptr);
  present_at(0);
  EXPECT_EQ(bmp_files(), std::vector<std::string>{"frame_000000.bmp"});
  // Deleting the file makes a second write visible: frame 0 again, and frame 59 just short of the
  // next due number, must not bring it back.
  std::filesystem::remove(dir_.file("frame_000000.bmp"));
  present_at(0);
  present_at(59);
  EXPECT_TRUE(bmp_files().empty());
  present_at(60);
  present_at(61);
  EXPECT_EQ(bmp_files(), std::vector<std::string>{"frame_000060.bmp"});
  // The last file was 60, so 185 has passed 120 and 180; the next due number would be 240.
  present_at(185);
  EXPECT_EQ(bmp_files(), (std::vector<std::string>{"frame_000060.bmp", "frame_000120.bmp",
                                                    "frame_000180.bmp"}));
  EXPECT_EQ(read_file_bytes(dir_.file("frame_000120.bmp")),
            read_file_bytes(dir_.file("frame_000180.bmp")));
  EXPECT_EQ(read_file_bytes(dir_.file("frame_000120.bmp")).size(), 54u + 16 * 4 * 4);
}

TEST_F(Present, FolderRangeAndStepBelowOne) {
  ScopedEnv file("OSTRAVEIL_FRAME_BMP", nullptr);
  ScopedEnv folder("OSTRAVEIL_FRAME_BMP_DIR", dir_.path().c_str());
  ScopedEnv start("OSTRAVEIL_FRAME_BMP_START", "100");
  ScopedEnv end("OSTRAVEIL_FRAME_BMP_END", "200");
  ScopedEnv step("OSTRAVEIL_FRAME_BMP_STEP", "0");
  present_at(99);
  EXPECT_TRUE(bmp_files().empty());
  // A step of 0 acts as 60: 100 and 160 are due, and 220 lies past the end of 200. A step of 1
  // would have left 101 files.
  present_at(1000);
  EXPECT_EQ(bmp_files(), (std::vector<std::string>{"frame_000100.bmp", "frame_000160.bmp"}));
}

// The due number never wraps around into the negative range: a start near the top of the range
// writes once and stops.
TEST_F(Present, FolderStopsAtTheTopOfTheRange) {
  ScopedEnv file("OSTRAVEIL_FRAME_BMP", nullptr);
  ScopedEnv folder("OSTRAVEIL_FRAME_BMP_DIR", dir_.path().c_str());
  ScopedEnv start("OSTRAVEIL_FRAME_BMP_START", "2147483600");
  ScopedEnv end("OSTRAVEIL_FRAME_BMP_END", nullptr);
  ScopedEnv step("OSTRAVEIL_FRAME_BMP_STEP", nullptr);
  // The next due number would be 2147483660, 13 above the largest 32-bit int. Wrapped to a
  // negative number it would count as long overdue and add files with other names.
  present_at(2147483647);
  present_at(2147483647);
  EXPECT_EQ(bmp_files(), std::vector<std::string>{"frame_2147483600.bmp"});
}

TEST_F(Present, FileAtOneFrameNumber) {
  const std::string path = dir_.file("one.bmp");
  ScopedEnv file("OSTRAVEIL_FRAME_BMP", path.c_str());
  ScopedEnv frame("OSTRAVEIL_FRAME_BMP_FRAME", "5");
  ScopedEnv folder("OSTRAVEIL_FRAME_BMP_DIR", nullptr);
  present_at(3);
  EXPECT_FALSE(file_exists(path));
  present_at(7);  // the first call at or past frame 5
  EXPECT_TRUE(file_exists(path));
  std::filesystem::remove(path);
  // The single file is written once; later frames past 5 must not recreate it after its removal.
  present_at(8);
  EXPECT_FALSE(file_exists(path));
}

TEST_F(Present, FileEverySixtiethCall) {
  const std::string path = dir_.file("live.bmp");
  ScopedEnv file("OSTRAVEIL_FRAME_BMP", path.c_str());
  ScopedEnv frame("OSTRAVEIL_FRAME_BMP_FRAME", nullptr);
  ScopedEnv folder("OSTRAVEIL_FRAME_BMP_DIR", nullptr);
  // The frame counter stays at 0 throughout, so only the number of calls can make a write due.
  // Removing the file after calls 60 and 120 lets calls 61 and 121 prove that nothing is written
  // in between.
  for (int call = 1; call <= 121; ++call) {
    present_at(0);
    const bool due = call == 60 || call == 120;
    EXPECT_EQ(file_exists(path), due) << call;
    if (due) std::filesystem::remove(path);
  }
}

}  // namespace
