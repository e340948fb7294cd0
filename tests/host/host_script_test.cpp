// Test scripts: the timing of presses and waits, button name lists, hex bytes within WRAM,
// until with its timeout, pokes, and the lines that are refused (among them dump names that
// would leave the dump folder).
#include "host/host_script.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "host/util.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// The script player keeps its state in globals, and so does the emulated WRAM. Each test therefore
// starts with zeroed WRAM, which the until tests rely on to begin with a condition that does not
// hold, and ends with a reset so that its entries and flags do not reach the next test.
class Script : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override { memset(g_ram, 0, sizeof(g_ram)); }
  void TearDown() override { ScriptReset(); }

  // Loads the script text; returns what loading printed.
  std::string load(const std::string& text) {
    // Every load in a test writes the same file name, so a second load replaces the first script's
    // text, and messages that quote the path can be compared with dir.file("test.script").
    std::string path = dir.write("test.script", text);
    testing::internal::CaptureStderr();
    LoadTestScript(path.c_str());
    return testing::internal::GetCapturedStderr();
  }
  std::vector<int> ticks(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; i++) out.push_back(TickScript());
    return out;
  }
};

}  // namespace

TEST_F(Script, PressHoldsForItsFramesThenOneFrameToMoveOn) {
  load("press a 3\npress b\n");
  // Ticks 1 to 3 hold A, tick 4 is the released frame that ends the entry, tick 5 presses B for
  // the default single frame, and tick 6 releases it.
  EXPECT_EQ(ticks(6), (std::vector<int>{0x100, 0x100, 0x100, 0, 0x001, 0}));
}

TEST_F(Script, WaitDelaysTheNextEntry) {
  load("wait 10\npress start\n");
  // Unlike a press, a wait costs no extra frame: ten ticks give 0 and the next entry acts on the
  // eleventh, not the twelfth.
  std::vector<int> t = ticks(12);
  for (int i = 0; i < 10; i++) EXPECT_EQ(t[i], 0) << "tick " << i + 1;
  EXPECT_EQ(t[10], 0x008) << "the eleventh tick presses Start";
  EXPECT_EQ(t[11], 0);
}

TEST_F(Script, ButtonNameLists) {
  struct Case {
    const char* names;
    int mask;
  };
  // Player 2's buttons lie 12 bits above player 1's: A is 0x100 and becomes 0x100000, B is 0x001
  // and becomes 0x1000. Comma, bar and plus all separate parts, so Start, Select and Up give 0x008
  // + 0x004 + 0x010 = 0x01C.
  const Case cases[] = {
      {"a", 0x100},
      {"start,select|up", 0x01C},
      {"p1:r", 0x800},
      {"p2:a+p2:b", 0x101000},  // bits 20 and 12
      {"p2:a+b", 0x100001},     // the prefix belongs to one part only
      {"a++b", 0},              // an empty part spoils the whole
      {"a+", 0x100},            // a separator at the very end is allowed
      {"l+0123456789012345678901234567890123", 0},  // a part longer than 31 characters
  };
  for (const Case& c : cases) EXPECT_EQ(ParseButtonMask(c.names), c.mask) << c.names;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ParseButtonMask("A"), 0);  // names are lower case
  // An unknown name is reported and adds no bit, but the other parts still count. An empty or
  // overlong part differs: it turns the whole mask into 0.
  EXPECT_EQ(ParseButtonMask("a+jump"), 0x100);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "script: unknown button 'A'\nscript: unknown button 'jump'\n");
}

TEST_F(Script, OnlyThePlayersAScriptPressesCountAsConnected) {
  load("press p2:a+p2:b 2\n");
  // One bit per player, bit 0 for player 1 and bit 1 for player 2. It is already set by loading,
  // before any tick has run.
  EXPECT_EQ(g_script_controllers, 2);
  load("press x\npress p2:y\n");
  EXPECT_EQ(g_script_controllers, 3);
}

TEST_F(Script, HexBytesMustBeWholeAndFitInWram) {
  struct Case {
    uint32_t address;
    const char* text;
    bool ok;
  };
  // 0x1FFFF is the last byte of the 128 KiB, so one byte fits there and a second would fall
  // outside. An odd digit count, an empty text and a non-hex digit each give null.
  const Case cases[] = {{0x0100, "ABcd", true}, {0x1FFFF, "01", true},  {0x1FFFF, "0102", false},
                        {0x0100, "ABC", false},  {0x0100, "", false},    {0x0100, "0G", false}};
  for (const Case& c : cases) {
    int length = -1;
    uint8_t* bytes = ParseHexBytes(c.address, c.text, &length);
    EXPECT_EQ(bytes != nullptr, c.ok) << std::hex << c.address << " " << c.text;
    if (bytes && c.address == 0x0100) {
      EXPECT_EQ(length, 2);
      EXPECT_EQ(bytes[0], 0xAB);
      EXPECT_EQ(bytes[1], 0xCD);
    }
    // The caller owns the returned buffer. For the refused cases the pointer is null, which free
    // accepts.
    free(bytes);
  }
}

TEST_F(Script, UntilWaitsForTheByteAndMovesOnInTheSameTick) {
  std::string out = load("until 0100 == 1\npress a\n");
  EXPECT_NE(out.find("script: loaded 2 entries"), std::string::npos) << out;
  EXPECT_EQ(ticks(3), (std::vector<int>{0, 0, 0}));
  g_ram[0x100] = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(TickScript(), 0x100) << "the press after the until acts in the tick the until held";
  // The count covers only the ticks that waited, not the one in which the condition held.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("until 00100 ok after 3 frames"), std::string::npos);
}

TEST_F(Script, Until16AndNotEqual) {
  load("until16 0200 != 1234\nquit\n");
  // The word is read low byte first: 0x34 at 0x200 and 0x12 at 0x201 make 0x1234, so "!=" does not
  // hold yet. Changing only the high byte later shows that both bytes are compared.
  g_ram[0x200] = 0x34;
  g_ram[0x201] = 0x12;
  EXPECT_EQ(ticks(2), (std::vector<int>{0, 0}));
  EXPECT_FALSE(g_script_quit);
  g_ram[0x201] = 0x13;
  testing::internal::CaptureStderr();
  TickScript();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(g_script_quit);
  // A quit entry ends the run without marking it failed; a timeout sets both flags.
  EXPECT_FALSE(g_script_failed);
}

TEST_F(Script, UntilThatNeverHoldsFailsOnceItsTimeoutIsUsedUp) {
  // The last number is the timeout. Ticks 1 to 3 still wait, and the fourth gives up and counts
  // itself in the message.
  load("until 0100 == 1 3\npress a\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ticks(3), (std::vector<int>{0, 0, 0}));
  EXPECT_FALSE(g_script_quit);
  TickScript();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(g_script_quit);
  EXPECT_TRUE(g_script_failed);
  EXPECT_NE(err.find("until 00100 timed out after 4 frames"), std::string::npos) << err;
  EXPECT_EQ(TickScript(), 0) << "a failed script presses nothing more";
}

TEST_F(Script, MalformedLinesAreSkipped) {
  std::string out = load(
      "until 7E0100 == 1\n"    // beyond 128 KiB
      "until 0100 < 1\n"       // no such operator
      "until 0100 ==\n"        // too few values
      "poke 1FFFF 0102\n"      // would end beyond WRAM
      "poke 0100\n"            // no bytes
      "pokefor 0100 XY 2\n"    // bad hex
      "jump 3\n"
      "dump ../escape\n"
      "dump saves/mine\n"
      "dump c:\\x\n"
      "   # only a comment\n"
      "press a # trailing comment\n");
  EXPECT_NE(out.find("script: bad until line: until 7E0100 == 1"), std::string::npos) << out;
  EXPECT_NE(out.find("script: bad until line: until 0100 < 1"), std::string::npos);
  EXPECT_NE(out.find("script: bad until line: until 0100 =="), std::string::npos);
  EXPECT_NE(out.find("script: bad poke line: poke 1FFFF 0102"), std::string::npos);
  EXPECT_NE(out.find("script: bad poke line: poke 0100"), std::string::npos);
  EXPECT_NE(out.find("script: bad pokefor line: pokefor 0100 XY 2"), std::string::npos);
  EXPECT_NE(out.find("script: unknown command 'jump'"), std::string::npos);
  EXPECT_NE(out.find("dump name '../escape' must not contain"), std::string::npos);
  EXPECT_NE(out.find("dump name 'saves/mine' must not contain"), std::string::npos);
  EXPECT_NE(out.find("dump name 'c:\\x' must not contain"), std::string::npos);
  EXPECT_NE(out.find("script: loaded 1 entries"), std::string::npos) << "only the press is left";
  // Lines of these kinds cost only themselves, so the remaining press still runs.
  EXPECT_FALSE(g_script_failed);
  EXPECT_EQ(TickScript(), 0x100);
}

TEST_F(Script, BadTurboOrRendererLineFailsTheWholeScript) {
  for (const char* line : {"turbo maybe\n", "renderer flip\n"}) {
    SCOPED_TRACE(line);
    // The valid press stands before the bad line, so a 0 from the tick shows that even entries
    // already parsed are held back.
    std::string out = load(std::string("press a\n") + line);
    EXPECT_TRUE(g_script_failed);
    EXPECT_TRUE(g_script_quit);
    EXPECT_EQ(TickScript(), 0) << "nothing runs: the loop stops at the first tick";
  }
}

TEST_F(Script, PokesWriteOnceOrForTheirFramesAndForcePokesStay) {
  load("poke 0100 AA\npokefor 0101 BB 2\nforcepoke 0102 CC\n");
  TickScript();
  EXPECT_EQ(g_ram[0x100], 0xAA);
  TickScript();  // the poke's frame is over
  // Clearing the byte makes a repeated write visible: it must still be 0 at the end, whereas 0x101
  // is cleared and written again on the second pokefor frame.
  g_ram[0x100] = 0;
  TickScript();
  EXPECT_EQ(g_ram[0x101], 0xBB);
  g_ram[0x101] = 0;
  TickScript();
  EXPECT_EQ(g_ram[0x101], 0xBB) << "pokefor writes on each of its frames";
  g_ram[0x101] = 0;
  ticks(2);
  EXPECT_EQ(g_ram[0x101], 0) << "and only on those";
  EXPECT_EQ(g_ram[0x100], 0);
  ScriptApplyForcePokes();  // the force-poke is in the list now: after every frame
  EXPECT_EQ(g_ram[0x102], 0xCC);
  g_ram[0x102] = 0;
  TickScript();  // and before every tick
  EXPECT_EQ(g_ram[0x102], 0xCC);
  g_ram[0x102] = 0;
  ticks(5);  // the script is used up; the force-poke goes on
  EXPECT_EQ(g_ram[0x102], 0xCC);
}

TEST_F(Script, MissingFileRunsUnscripted) {
  testing::internal::CaptureStderr();
  LoadTestScript(dir.file("nope.script").c_str());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("script: cannot open '"), std::string::npos);
  EXPECT_EQ(TickScript(), 0);
  EXPECT_FALSE(g_script_failed);
}

TEST_F(Script, OnlyARegularFileOfBoundedSizeIsRead) {
  // A device or a pipe used to be read until its end, which /dev/zero never reaches: start-up
  // hung before the first frame. Each load runs in a child that an alarm ends after 5 s.
  std::string fifo = dir.file("pipe.script");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string folder = dir.file("folder.script");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // The first line is one long comment that alone fills the bound. The press after it would show
  // up in the child's buttons if the file were read after all.
  std::string large = dir.write("large.script", std::string(kTextFileMaxBytes, '#') + "\npress a\n");
  struct Case {
    const char* name;
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"endless device", "/dev/zero", "script: '/dev/zero' is not a regular file that can be read; not read\n"},
      {"pipe without a writer", fifo, "script: '" + fifo + "' is not a regular file that can be read; not read\n"},
      {"folder", folder, "script: '" + folder + "' is not a regular file that can be read; not read\n"},
      {"larger than the bound", large,
       "script: '" + large + "' is larger than " + std::to_string(kTextFileMaxBytes) + " bytes; not read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err_path = dir.file("stderr.txt");
    // Text still buffered here would be copied into the child by fork and could come out twice.
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      // The alarm's signal ends a hung child, so the WIFEXITED check fails instead of the whole
      // test run blocking.
      alarm(5);
      // Mode "w" empties the file for each case, so the comparison sees this child's message
      // alone.
      FILE* err = freopen(err_path.c_str(), "w", stderr);
      LoadTestScript(c.path.c_str());
      int buttons = TickScript();
      fflush(err);
      // _exit skips destructors and exit handlers, leaving the temporary folder and the test
      // framework to the parent. It does not flush streams either, hence the fflush before it.
      _exit(buttons == 0 && !g_script_failed ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file_text(err_path), c.message);
  }
}

TEST_F(Script, ALineWithAControlByteIsReportedAndSkipped) {
  std::string path = dir.file("test.script");
  // The length is given because a plain C string would end at the NUL: 8 + 10 + 9 + 12 = 39 bytes.
  // "press x" is seven characters, so the control byte is in column 8, counted from 1.
  std::string err = load(std::string("press a\npress x\0y\npress b\x1b\npress start\n", 39));
  EXPECT_EQ(err, "script: " + path + ":2: control byte 0x00 in column 8; line skipped\n" +
                     "script: " + path + ":3: control byte 0x1B in column 8; line skipped\n" +
                     "script: loaded 2 entries from '" + path + "'\n");
  // Start follows directly after A's release frame: the damaged lines leave no entry, not even for
  // the text before the control byte.
  EXPECT_EQ(ticks(4), (std::vector<int>{0x100, 0, 0x008, 0}));
}
