// MSU-1 on temporary files: enabling and the base path, pack detection, the data port, track
// headers and loops, the status bits and the mixer.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "snes/msu1.h"
#include "support/child_deadline.h"

namespace fs = std::filesystem;

namespace {

// Frame k of every test track is (k + 1, -(k + 1)), so any frame says where it came from.
void write_track(const fs::path& path, int frames, bool header = false, uint32_t loop = 0) {
  std::ofstream f(path, std::ios::binary);
  if (header) {
    f.write("MSU1", 4);
    for (int i = 0; i < 4; i++) f.put(static_cast<char>(loop >> (8 * i)));
  }
  for (int k = 0; k < frames; k++) {
    const int16_t s[2] = {static_cast<int16_t>(k + 1), static_cast<int16_t>(-(k + 1))};
    f.write(reinterpret_cast<const char*>(s), sizeof(s));
  }
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Msu1Test : public ::testing::Test {
 protected:
  fs::path dir;
  std::string out;  // what msu1_init printed

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "msu1_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    msu1_forget_rom_path_for_tests();
  }
  void TearDown() override {
    unsetenv("OSTRAVEIL_MSU1");
    msu1_forget_rom_path_for_tests();
    msu1_init();  // closes the files
    fs::remove_all(dir);
  }

  bool enable(const std::string& value) {
    setenv("OSTRAVEIL_MSU1", value.c_str(), 1);
    testing::internal::CaptureStdout();
    const bool enabled = msu1_init();
    out = testing::internal::GetCapturedStdout();
    return enabled;
  }

  std::string base(const char* name = "game") { return (dir / name).string(); }

  static void play_track(uint16_t track, uint8_t control) {
    msu1_write(0x2004, track & 0xFF);
    msu1_write(0x2005, track >> 8);
    msu1_write(0x2007, control);
  }

  // Mixes `count` frames into silence at `rate`; returns the left samples.
  static std::vector<int> mix(int count, double rate = 44100.0) {
    std::vector<int16_t> block(2 * count, 0);
    msu1_mixAtRate(block.data(), count, rate);
    std::vector<int> left(count);
    for (int i = 0; i < count; i++) left[i] = block[2 * i];
    return left;
  }

  static std::vector<int> range(int first, int last) {  // first..last inclusive
    std::vector<int> v;
    for (int k = first; k <= last; k++) v.push_back(k);
    return v;
  }
};

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST_F(Msu1Test, IdentifiesItselfWithoutAnyFile) {
  ASSERT_TRUE(enable(base("nothing-here")));
  EXPECT_TRUE(msu1_enabled());
  EXPECT_EQ(out, "[MSU-1] enabled: base='" + base("nothing-here") + "'\n");
  std::string ident;
  for (uint16_t a = 0x2002; a <= 0x2007; a++) ident += static_cast<char>(msu1_read(a));
  EXPECT_EQ(ident, "S-MSU1");
  EXPECT_EQ(msu1_read(0x2001), 0);  // no data file
  EXPECT_EQ(msu1_read(0x2000), 0x01);
}

TEST_F(Msu1Test, SwitchValues) {
  struct SwitchCase {
    const char* value;  // null: unset
    bool enabled;
    bool awaiting_rom;
  };
  const SwitchCase cases[] = {
      {nullptr, false, false}, {"", false, false},   {"1", true, true},
      {"On", true, true},      {"TRUE", true, true}, {"auto", true, true},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      EXPECT_EQ(enable(c.value), c.enabled);
    } else {
      unsetenv("OSTRAVEIL_MSU1");
      EXPECT_FALSE(msu1_init());
    }
    EXPECT_FALSE(msu1_enabled());  // no base yet in either case
    EXPECT_EQ(msu1_read(0x2002), 0);  // unmapped
    if (c.awaiting_rom) {
      EXPECT_EQ(out, "[MSU-1] enabled: base='(awaiting ROM path)'\n");
    }
    out.clear();
  }
}

TEST_F(Msu1Test, BaseFromTheRomPath) {
  struct RomCase {
    const char* rom;    // inside the temporary folder
    const char* data;   // the data file the base must lead to
  };
  const RomCase cases[] = {
      {"game.us.sfc", "game.us.msu"},
      {"D:\\roms\\game.us.sfc", "D:\\roms\\game.us.msu"},  // one file name here on Linux
      {"roms.d\\game", "roms.d\\game.msu"},                // the dot is not in the last name
  };
  for (const RomCase& c : cases) {
    SCOPED_TRACE(c.rom);
    write_bytes(dir / c.data, {0x5A});
    msu1_forget_rom_path_for_tests();  // each case is a new run
    ASSERT_TRUE(enable("on"));
    msu1_set_rom_path((dir / c.rom).string().c_str());
    ASSERT_TRUE(msu1_enabled());
    EXPECT_EQ(msu1_read(0x2001), 0x5A);
    msu1_set_rom_path((dir / "other.sfc").string().c_str());  // the first base stays
    EXPECT_EQ(msu1_read(0x2001), 0x00);                        // at the end of the same file
  }

  // Not in automatic mode the ROM path is ignored.
  write_bytes(dir / "fixed.msu", {0x77});
  ASSERT_TRUE(enable(base("fixed")));
  msu1_set_rom_path((dir / "game.us.sfc").string().c_str());
  EXPECT_EQ(msu1_read(0x2001), 0x77);
}

// A content variant registers its game again, which initialises the device again: the base that
// came from the ROM path must survive, since the host gives the ROM path only once.
TEST_F(Msu1Test, ReinitialisingKeepsTheBaseFromTheRomPath) {
  write_bytes(dir / "game.msu", {0x42});
  ASSERT_TRUE(enable("auto"));
  msu1_set_rom_path((dir / "game.sfc").string().c_str());
  ASSERT_TRUE(msu1_enabled());

  ASSERT_TRUE(enable("auto"));
  EXPECT_EQ(out, "[MSU-1] enabled: base='" + base("game") + "'\n");
  ASSERT_TRUE(msu1_enabled());
  EXPECT_EQ(msu1_read(0x2001), 0x42);  // the data file was opened again from the start

  msu1_set_rom_path((dir / "other.sfc").string().c_str());  // the first base still stays
  ASSERT_TRUE(enable("auto"));
  EXPECT_EQ(out, "[MSU-1] enabled: base='" + base("game") + "'\n");

  // A ROM path given while MSU-1 was off is the one used once a mod pack switches it on.
  msu1_forget_rom_path_for_tests();
  unsetenv("OSTRAVEIL_MSU1");
  EXPECT_FALSE(msu1_init());
  msu1_set_rom_path((dir / "game.sfc").string().c_str());
  ASSERT_TRUE(enable("on"));
  EXPECT_TRUE(msu1_enabled());
}

TEST_F(Msu1Test, PackBaseInAFolder) {
  for (const char* name :
       {"a-1.pcm", "a-2.PCM", "b-7.pcm", "b.pcm", "c-.pcm", "-x1.pcm", "notes.txt"}) {
    write_track(dir / name, 1);
  }
  fs::create_directory(dir / "d-1.pcm");  // a folder, not a track
  fs::create_directory(dir / "d-2.pcm");
  fs::create_directory(dir / "d-3.pcm");
  ASSERT_TRUE(enable(dir.string() + "/"));
  EXPECT_EQ(out, "[MSU-1] pack base auto-detected: " + base("a") + " (2 tracks)\n" +
                     "[MSU-1] enabled: base='" + base("a") + "'\n");
  EXPECT_TRUE(msu1_enabled());
  play_track(1, 0);
  EXPECT_EQ(msu1_read(0x2000) & 0x08, 0);  // a-1.pcm opened
}

TEST_F(Msu1Test, PackTieGoesToTheFirstNameAndNoTrackKeepsTheFolder) {
  write_track(dir / "zeta-1.pcm", 1);
  write_track(dir / "alpha-4.pcm", 1);
  ASSERT_TRUE(enable(dir.string()));
  EXPECT_NE(out.find("auto-detected: " + base("alpha") + " (1 tracks)"), std::string::npos) << out;

  const fs::path empty = dir / "empty";
  fs::create_directory(empty);
  ASSERT_TRUE(enable(empty.string()));
  EXPECT_EQ(out, "[MSU-1] enabled: base='" + empty.string() + "'\n");
}

TEST_F(Msu1Test, DataPortSeekAndRead) {
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 7);
  write_bytes(dir / "game.msu", bytes);
  ASSERT_TRUE(enable(base()));
  EXPECT_EQ(msu1_read(0x2001), bytes[0]);
  EXPECT_EQ(msu1_read(0x2001), bytes[1]);

  struct SeekCase {
    uint32_t address;
    int expected;  // -1: past the end, reads 0
  };
  for (const SeekCase c : {SeekCase{0x12C - 1, bytes[299]}, SeekCase{0x101, bytes[0x101]},
                           SeekCase{300, -1}, SeekCase{0x80000000u, -1}, SeekCase{0, bytes[0]}}) {
    SCOPED_TRACE(c.address);
    for (int i = 0; i < 4; i++) msu1_write(static_cast<uint16_t>(0x2000 + i), c.address >> (8 * i));
    EXPECT_EQ(msu1_read(0x2001), c.expected < 0 ? 0 : c.expected);
  }
}

TEST_F(Msu1Test, StatusBits) {
  write_track(dir / "game-3.pcm", 10);
  ASSERT_TRUE(enable(base()));
  play_track(99, 0x01);  // no such file: missing, never plays
  EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x08);
  play_track(3, 0x00);
  EXPECT_EQ(msu1_read(0x2000), 0x01);
  msu1_write(0x2007, 0x03);
  EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x10 | 0x20);
  msu1_write(0x2007, 0x02);
  EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x20);
  msu1_write(0x2007, 0x01);
  mix(20);  // runs off the end without repeat
  EXPECT_EQ(msu1_read(0x2000), 0x01);
}

TEST_F(Msu1Test, TrackPlaysThenStopsOrLoops) {
  struct LoopCase {
    const char* name;
    bool header;
    uint32_t loop;
    uint8_t control;
    std::vector<int> expected;  // left samples of 16 output frames at 44.1 kHz
  };
  const LoopCase cases[] = {
      {"no header, no repeat: silence after the end", false, 0, 0x01,
       concat(range(1, 10), std::vector<int>(6, 0))},
      {"no header, repeat: back to frame 0", false, 0, 0x03, concat(range(1, 10), range(1, 6))},
      {"header, repeat: back to the loop point", true, 7, 0x03,
       concat(concat(range(1, 10), range(8, 10)), range(8, 10))},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_track(dir / "game-3.pcm", 10, c.header, c.loop);
    ASSERT_TRUE(enable(base()));
    play_track(3, c.control);
    std::vector<int> got;
    for (int call = 0; call < 4; call++) got = concat(got, mix(4));
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(Msu1Test, LoopPointBeyondTheTrackLoopsToItsStart) {
  // 4 x loop point used to be taken in 32 bits and never checked against the file: $40000001
  // wrapped to frame 1, and a point past the end seeked out of the file and stopped the track.
  for (uint32_t loop : {0x40000001u, 10u, 15u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(loop);
    write_track(dir / "game-1.pcm", 10, true, loop);
    ASSERT_TRUE(enable(base()));
    testing::internal::CaptureStderr();
    play_track(1, 0x03);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("loop point"), std::string::npos);
    std::vector<int> got;
    for (int call = 0; call < 5; call++) got = concat(got, mix(5));
    EXPECT_EQ(got, concat(concat(range(1, 10), range(1, 10)), range(1, 5)));
    EXPECT_EQ(msu1_read(0x2000) & 0x10, 0x10);  // still playing
  }
}

TEST_F(Msu1Test, VolumeZeroStillAdvances) {
  write_track(dir / "game-1.pcm", 100);
  ASSERT_TRUE(enable(base()));
  play_track(1, 0x01);
  msu1_write(0x2006, 0);
  EXPECT_EQ(mix(8), std::vector<int>(8, 0));
  msu1_write(0x2006, 255);
  EXPECT_EQ(mix(4), range(9, 12));
  msu1_write(0x2006, 128);
  EXPECT_EQ(mix(1), std::vector<int>{13 * 128 / 255});
}

TEST_F(Msu1Test, MixerStepAndSaturation) {
  write_track(dir / "game-1.pcm", 1000);
  ASSERT_TRUE(enable(base()));
  play_track(1, 0x01);
  // Half the track rate: every second source frame, block after block.
  std::vector<int> got = mix(5, 22050.0);
  got = concat(got, mix(5, 22050.0));
  std::vector<int> expected;
  for (int i = 0; i < 10; i++) expected.push_back(2 * i + 1);
  EXPECT_EQ(got, expected);

  std::vector<int16_t> block = {32760, -32760};
  msu1_mixAtRate(block.data(), 1, 44100.0);
  EXPECT_EQ(block[0], 32767);
  EXPECT_EQ(block[1], -32768);
}

namespace {

std::string s_resolved_path;
bool s_resolver_answer = true;

bool test_resolver(void* context, const char*, uint16_t track, char* out_path, size_t capacity) {
  *static_cast<int*>(context) = track;
  snprintf(out_path, capacity, "%s", s_resolved_path.c_str());
  return s_resolver_answer;
}

}  // namespace

TEST_F(Msu1Test, TrackResolverNamesTheFile) {
  write_track(dir / "elsewhere.pcm", 4);
  ASSERT_TRUE(enable(base()));
  int asked = -1;
  msu1_set_track_resolver(test_resolver, &asked);
  struct ResolverCase {
    std::string path;
    bool answer;
    bool missing;
  };
  for (const ResolverCase& c : {ResolverCase{(dir / "elsewhere.pcm").string(), true, false},
                                ResolverCase{(dir / "elsewhere.pcm").string(), false, true},
                                ResolverCase{"", true, true}}) {
    SCOPED_TRACE(c.path + (c.answer ? " yes" : " no"));
    s_resolved_path = c.path;
    s_resolver_answer = c.answer;
    play_track(0x0102, 0x01);
    EXPECT_EQ(asked, 0x0102);
    EXPECT_EQ((msu1_read(0x2000) & 0x08) != 0, c.missing);
  }
  msu1_set_track_resolver(nullptr, nullptr);
}

TEST_F(Msu1Test, OverlongBaseIsRefused) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(enable(std::string(2000, 'x')));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("longer than 1023"), std::string::npos);
  EXPECT_FALSE(msu1_enabled());

  ASSERT_TRUE(enable("auto"));
  testing::internal::CaptureStderr();
  msu1_set_rom_path(("/" + std::string(1100, 'r') + ".sfc").c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(msu1_enabled());
}

// The fault this mends: a data file or a track that was a named pipe was opened with fopen, and
// the emulation thread (holding the audio lock) waited for a writer for ever. It is now refused
// before it is opened, said with its name, and reads as a missing file does.
TEST_F(Msu1Test, APipeAsDataFileOrTrackIsRefusedAtOnceAndNamed) {
  ASSERT_EQ(mkfifo((dir / "game.msu").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "game-4.pcm").c_str(), 0600), 0);
  ASSERT_TRUE(enable(base()));
  const std::string said_data = "[MSU-1] data file " + base() + ".msu not opened: not a regular file (a named pipe)\n";
  const std::string said_track = "[MSU-1] track " + base() + "-4.pcm not opened: not a regular file (a named pipe)\n";
  const ChildOutcome outcome = run_in_child_within(
      [&] {
        testing::internal::CaptureStderr();
        const uint8_t data = msu1_read(0x2001);
        play_track(4, 0x01);
        const uint8_t status = msu1_read(0x2000);
        const std::string err = testing::internal::GetCapturedStderr();
        if (err != said_data + said_track) fprintf(stderr, "said instead: %s", err.c_str());
        return data == 0 && status == (0x01 | 0x08) && err == said_data + said_track;
      },
      10);
  EXPECT_TRUE(outcome.finished) << "still waiting after " << outcome.seconds << " s";
  EXPECT_TRUE(outcome.answered) << "reads 0, the track missing, both named";
  EXPECT_LT(outcome.seconds, 1.0);
}
