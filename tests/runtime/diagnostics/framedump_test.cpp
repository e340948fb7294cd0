// The frame dump: which files a frame gets under which switches, their exact names and sizes, the
// WRAM record's text with its CRC, the BMP layout byte for byte, the range switches with base
// detection, and the pictures it refuses.
#include "runtime/diagnostics/framedump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "snes/ppu.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// The tests set the switches, start the dump with FrameDump_Init, feed made-up memory or pictures
// to its entry points and compare the folder with the exact files expected. Directory order is not
// fixed, so the names go into a sorted set; comparing whole sets makes an extra file fail just as
// a missing one does. File contents are then checked separately as text or bytes.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The top byte is cast before the shift because a uint8_t promotes to int, where a byte of 0x80 or
// more shifted by 24 would reach the sign bit.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The switches for one test, cleared on both ends.
struct DumpSwitches {
  // A null value leaves the variable unset. The destructor's body runs before these members are
  // destroyed, so the dump shuts down while its variables are still in place. Tests declare the
  // TempDir first, so the folder also outlives the dump.
  ScopedEnv pixels, video, start, end;
  DumpSwitches(const char* p, const char* v, const char* s, const char* e)
      : pixels("OSTRAVEIL_FRAMEDUMP_PIXELS", p), video("OSTRAVEIL_FRAMEDUMP_VIDEO", v),
        start("OSTRAVEIL_FRAMEDUMP_START", s), end("OSTRAVEIL_FRAMEDUMP_END", e) {}
  ~DumpSwitches() { FrameDump_Shutdown(); }
};

}  // namespace

TEST(FrameDump, WithoutPicturesOnlyTheWramFilesAreWritten) {
  TempDir dir;
  const std::string folder = dir.file("frames");
  DumpSwitches sw("11", "1", nullptr, nullptr);  // "11" is not "1"
  testing::internal::CaptureStderr();
  EXPECT_TRUE(FrameDump_Init(folder.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "framedump: writing to '" + folder + "' frames 0..4294967295\n");
  ASSERT_EQ(g_framedump_callback, &framedump_callback);

  // Static storage starts as zeros, so the CRC in the expected record is that of 131072 zero
  // bytes, and the array stays off the stack.
  static uint8_t wram[0x20000];
  g_framedump_callback(7, wram);
  // A frame without memory must leave no files, not even a record; the name check below would show
  // frame 8.
  g_framedump_callback(8, nullptr);
  const uint32_t pixels[4] = {};
  // Both picture calls are made directly with valid input, so the switches alone keep their files
  // away. The video switch is on here, which shows that it does nothing without the pixel switch.
  FrameDump_Present(7, pixels, 8, 2, 2);
  Ppu ppu{};
  FrameDump_Ppu(7, &ppu);

  EXPECT_EQ(names_in(folder), (std::set<std::string>{"frame_000007.json", "frame_000007_wram.bin"}));
  EXPECT_EQ(read_file_text(folder + "/frame_000007.json"),
            "{\n  \"frame\": 7,\n  \"wram_size\": 131072,\n  \"crc32_wram\": \"0x7EE8CDCD\"\n}\n");
  EXPECT_EQ(read_file_bytes(folder + "/frame_000007_wram.bin").size(), 131072u);
}

// A folder that cannot be made is said at once, and nothing is set up to write into it: the
// start did say "writing to" and then wrote nothing.
TEST(FrameDump, AFolderThatCannotBeMadeIsSaidAndNothingIsWritten) {
  TempDir dir;
  const std::string file_in_the_way = dir.write("taken", "x");
  struct Case {
    const char* name;
    std::string folder;
    const char* reason;
  };
  // The dump creates the last folder of a path but not its parents, hence the first reason. A
  // plain file under the wanted name is an error too and must be left as it is.
  const Case cases[] = {
      {"a missing parent", dir.file("no/such/frames"), "No such file or directory"},
      {"a file in its place", file_in_the_way, "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both picture switches are on, so a zero in g_framedump_pixels can come only from the failed
    // start.
    DumpSwitches sw("1", "1", nullptr, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(FrameDump_Init(c.folder.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "framedump: cannot create '" + c.folder + "' (" + c.reason + "); no frames are written\n");
    EXPECT_EQ(g_framedump_callback, nullptr);
    EXPECT_EQ(g_framedump_pixels, 0) << "no picture is written either";
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"taken"}));
}

TEST(FrameDump, AnEmptyFolderIsTheWorkingDirectory) {
  TempDir dir;
  // Declared after the TempDir, so the working directory is put back before the folder is removed.
  ScopedCwd cwd(dir.path());
  DumpSwitches sw(nullptr, nullptr, nullptr, nullptr);
  testing::internal::CaptureStderr();
  FrameDump_Init("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "framedump: writing to '.' frames 0..4294967295\n");
  static uint8_t wram[0x20000];
  framedump_callback(1, wram);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"frame_000001.json", "frame_000001_wram.bin"}));
}

TEST(FrameDump, TheRangeTakesHexadecimalAndIsInclusive) {
  TempDir dir;
  // The two bounds are written in different bases on purpose: "0x10" is 16, while "20" without a
  // prefix is decimal 20, not 32.
  DumpSwitches sw(nullptr, nullptr, "0x10", "20");
  testing::internal::CaptureStderr();
  FrameDump_Init(dir.path().c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "framedump: writing to '" + dir.path() + "' frames 16..20\n");
  static uint8_t wram[0x20000];
  // Frames 10 to 15 and 21 to 29 fall outside the range. The 5 frames from 16 to 20 remain, with
  // two files each, so 10 names are expected.
  for (uint32_t f = 10; f < 30; f++) framedump_callback(f, wram);
  std::set<std::string> expected;
  for (uint32_t f = 16; f <= 20; f++) {
    char name[32];
    snprintf(name, sizeof(name), "frame_%06u.json", f);
    expected.insert(name);
    snprintf(name, sizeof(name), "frame_%06u_wram.bin", f);
    expected.insert(name);
  }
  EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(FrameDump, PicturesAreTopDown32BitBmps) {
  TempDir dir;
  DumpSwitches sw("1", nullptr, nullptr, nullptr);
  testing::internal::CaptureStderr();
  FrameDump_Init(dir.path().c_str());
  testing::internal::GetCapturedStderr();
  // 3 by 2 pixels in rows of 4 (a pitch of 16 bytes): the fourth column must not be written.
  const uint32_t pixels[8] = {0x00112233, 0x00445566, 0x00778899, 0xDEADBEEF,
                              0xFF000001, 0x00000002, 0x00000003, 0xDEADBEEF};
  FrameDump_Present(42, pixels, 16, 3, 2);
  const std::vector<uint8_t> bmp = read_file_bytes(dir.file("frame_000042.bmp"));
  // The headers take 14 + 40 = 54 bytes and the pixels 3 * 2 * 4 = 24. A row of 32-bit pixels is
  // always a multiple of 4 bytes, so no padding is added.
  ASSERT_EQ(bmp.size(), 54u + 24u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(le32(bmp, 2), 78u);
  EXPECT_EQ(le32(bmp, 6), 0u);
  EXPECT_EQ(le32(bmp, 10), 54u);
  EXPECT_EQ(le32(bmp, 14), 40u);
  EXPECT_EQ(le32(bmp, 18), 3u);
  // A negative height marks rows stored from the top down; the cast turns the stored 0xFFFFFFFE
  // back into -2.
  EXPECT_EQ(static_cast<int32_t>(le32(bmp, 22)), -2);
  EXPECT_EQ(bmp[26] | bmp[27] << 8, 1);
  EXPECT_EQ(bmp[28] | bmp[29] << 8, 32);
  EXPECT_EQ(le32(bmp, 30), 0u);
  EXPECT_EQ(le32(bmp, 34), 24u);
  for (size_t i = 38; i < 54; i++) EXPECT_EQ(bmp[i], 0) << i;
  const uint32_t expected[6] = {0x00112233, 0x00445566, 0x00778899, 0xFF000001, 0x00000002, 0x00000003};
  // The rows follow each other without the pitch gap, so 0xFF000001 comes right after 0x00778899.
  // The high byte is written as given, not cleared or forced.
  for (int i = 0; i < 6; i++) EXPECT_EQ(le32(bmp, 54 + 4 * i), expected[i]) << i;

  // Each case has its own frame number, so a picture written by mistake names its case. The
  // refusal must come before any pixel is read, since the height case claims 16385 rows over an
  // array of two. A pitch of 11 is one byte short of 3 * 4 = 12, and the width case has a pitch
  // wide enough that only the size limit can refuse it.
  struct Refused {
    const char* name;
    uint32_t frame;
    const uint32_t* px;
    int pitch, width, height;
  } refused[] = {
      {"null pixels", 1, nullptr, 16, 3, 2},   {"width 0", 2, pixels, 16, 0, 2},
      {"height 0", 3, pixels, 16, 3, 0},        {"width above 16384", 4, pixels, 1 << 20, 16385, 1},
      {"height above 16384", 5, pixels, 16, 3, 16385}, {"pitch short of a row", 6, pixels, 11, 3, 2},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    FrameDump_Present(r.frame, r.px, r.pitch, r.width, r.height);
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"frame_000042.bmp"}));
}

TEST(FrameDump, PpuFilesNeedTheVideoSwitch) {
  static Ppu ppu;
  memset(&ppu, 0, sizeof(ppu));
  PpuRegs& r = ppu.regs;
  r.bgmode = 1;
  // The two address registers are joined with bg34nba on top: 0x0321 is the 801 in the JSON.
  r.bg12nba = 0x21;
  r.bg34nba = 0x03;
  for (int i = 0; i < 4; i++) {
    r.bgsc[i] = static_cast<uint8_t>(0x10 + i);
    r.bghofs[i] = static_cast<uint16_t>(100 + i);
    r.bgvofs[i] = static_cast<uint16_t>(200 + i);
    r.wh[i] = static_cast<uint8_t>(i * 10);
  }
  r.tm = 0x13;
  r.ts = 0x04;
  r.tmw = 1;
  r.tsw = 2;
  r.cgadsub = 0x81;
  r.cgwsel = 0x02;
  r.fixed_color = 0x7FFF;
  // The four window bytes are packed lowest first as 0x04030201, which is 67305985. Their
  // different values would reveal a wrong order.
  r.w12sel = 0x01;
  r.w34sel = 0x02;
  r.wobjsel = 0x03;
  r.reserved = 0x04;
  ppu.vram[0] = 0xBEEF;
  // The last colour lands in bytes 510 and 511, low byte first, so it also checks that the whole
  // table is written.
  ppu.cgram[255] = 0x1234;

  for (const char* video : {static_cast<const char*>(nullptr), "1"}) {
    SCOPED_TRACE(video ? video : "(unset)");
    // A fresh folder for each round keeps the files of one switch setting out of the other's
    // check.
    TempDir dir;
    DumpSwitches sw("1", video, nullptr, nullptr);
    testing::internal::CaptureStderr();
    FrameDump_Init(dir.path().c_str());
    testing::internal::GetCapturedStderr();
    FrameDump_Ppu(9, &ppu);
    if (!video) {
      EXPECT_TRUE(names_in(dir.path()).empty());
      continue;
    }
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"frame_000009_vram.bin", "frame_000009_cgram.bin", "frame_000009_ppu.json"}));
    const std::vector<uint8_t> vram = read_file_bytes(dir.file("frame_000009_vram.bin"));
    ASSERT_EQ(vram.size(), 65536u);
    EXPECT_EQ(vram[0], 0xEF);
    EXPECT_EQ(vram[1], 0xBE);
    const std::vector<uint8_t> cgram = read_file_bytes(dir.file("frame_000009_cgram.bin"));
    ASSERT_EQ(cgram.size(), 512u);
    EXPECT_EQ(cgram[510], 0x34);
    EXPECT_EQ(read_file_text(dir.file("frame_000009_ppu.json")),
              "{\"frame\":9,\"bgmode\":1,\"bg_tile_address\":801,\"bg_maps\":[16,17,18,19],"
              "\"hscroll\":[100,101,102,103],\"vscroll\":[200,201,202,203],\"screen_enabled\":[19,4],"
              "\"screen_windowed\":[1,2],\"cgadsub\":129,\"cgwsel\":2,\"fixed_color\":32767,"
              "\"windowsel\":67305985,\"window_positions\":[0,10,20,30]}\n");
  }
}
