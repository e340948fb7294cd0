// The configuration reader: built-in defaults, config.ini then config.local.ini, every value
// form of the key table, includes to their depth limit, and the four line messages with their
// path and line number.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>

#include "host/tzk_config.h"
#include "host/tzk_keymap.h"
#include "host/util.h"
#include "support/temp_dir.h"

namespace {

// g_config and the key map are process-wide, so a value set by one test would be seen by the next.
// The reset before each test gives known defaults, and the reset after it keeps the values from
// tests that do not use this fixture.
class ConfigReader : public testing::Test {
 protected:
  void SetUp() override { ConfigResetForTests(); }
  void TearDown() override { ConfigResetForTests(); }

  // Parses text written as <name> in the temp folder; returns standard error.
  std::string parse(const std::string& text, const std::string& name = "config.ini") {
    // The path written here is the prefix of the reader's line messages, so tests build their
    // expected text from dir.file() with the same name. A second call with the same name replaces
    // the file, which the table tests rely on.
    std::string path = dir.write(name, text);
    // GoogleTest allows one stderr capture at a time, and GetCapturedStderr() ends it. parse()
    // must therefore not be called between a test's own CaptureStderr() and GetCapturedStderr().
    testing::internal::CaptureStderr();
    ParseConfigFile(path.c_str());
    return testing::internal::GetCapturedStderr();
  }

  // GoogleTest builds a new fixture object for each test, so files written by one test are not
  // there for another.
  TempDir dir;
};

}  // namespace

// Each field the file leaves out must hold its built-in value after a parse. The single binding
// also shows how the default key bindings are filled in around one that the file names.
TEST_F(ConfigReader, BuiltInDefaultsUnderAFileWithOnlyABinding) {
  std::string err = parse("[KeyMap]\nReset = Ctrl+t\n");
  EXPECT_EQ(err, "");
  const Config& c = g_config;
  EXPECT_EQ(c.WindowWidth, 0);
  EXPECT_EQ(c.WindowHeight, 0);
  EXPECT_EQ(c.NewRenderer, 0);
  EXPECT_EQ(c.EnableAudio, 1);
  // This is the value when no file names the key. It differs from the 44100 used when a file gives
  // a rate out of range; AudioSamples likewise starts at 512 but falls back to 2048.
  EXPECT_EQ(c.AudioFreq, 32040);
  EXPECT_EQ(c.AudioChannels, 2);
  EXPECT_EQ(c.AudioSamples, 512);
  // -1 is a third state beside off (0), so code can tell that no file has chosen. A value that
  // cannot be parsed leaves it at -1.
  EXPECT_EQ(c.CoverageCapture, -1);
  EXPECT_EQ(c.VSync, 1);
  EXPECT_EQ(c.RewindEnabled, 1);
  EXPECT_EQ(c.RewindDepth, 60);
  EXPECT_EQ(c.RewindInterval, 6);
  EXPECT_EQ(c.Volume, 100);
  EXPECT_EQ(c.Shader, nullptr);
  EXPECT_EQ(c.GamepadDeadzone, 3277);
  // The arrays count from 0 while the keys count from 1: EnableGamepad1 is index 0. Two pads start
  // enabled, but only the first player starts with a source.
  const uint8_t enable[8] = {1, 1, 0, 0, 0, 0, 0, 0};
  const int32_t source[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(c.EnableGamepad[i], enable[i]) << i;
    EXPECT_EQ(c.SourceP[i], source[i]) << i;
  }
  // 66 is the number of the Reset command, the same value as kCmdReset; a lookup of an unbound key
  // gives 0.
  EXPECT_EQ(KeyMapLookup(KeyMapPack('t', kKeyCtrl)), 66);
  EXPECT_EQ(KeyMapLookup(KeyMapPack('r', kKeyCtrl)), 0);  // the file named the row: no default
}

TEST_F(ConfigReader, LocalFileChangesOnlyTheKeysItNames) {
  // ParseConfigFile does not reset the record, so a second file is laid over the first. The local
  // file names its sections in the other order, to show that only section and key decide where a
  // value goes.
  parse("[Graphics]\nWindowSize = 512x448\nFullscreen = 1\n[Sound]\nVolume = 70\nAudioFreq = 48000\n");
  std::string local = dir.write("config.local.ini", "[Sound]\nVolume = 40\n[Graphics]\nWindowSize = 640x480\n");
  ParseConfigFile(local.c_str());
  EXPECT_EQ(g_config.Volume, 40);
  EXPECT_EQ(g_config.AudioFreq, 48000);
  EXPECT_EQ(g_config.Fullscreen, 1);
  EXPECT_EQ(g_config.WindowWidth, 640);
  EXPECT_EQ(g_config.WindowHeight, 480);
}

TEST_F(ConfigReader, ValueForms) {
  struct Case {
    const char* name;
    const char* text;
    // False means that a "Can't parse" message is expected. Other messages do not count: Volume =
    // 250 prints a range line and is stored as 100, yet it is a row that parses.
    bool parses;
    std::function<void()> check;
  };
  // A refused row can still leave a value behind: WindowSize = 640 is reported, yet the width is
  // 640 afterwards. The "vsync maybe" row first sets 0, because with the default of 1 a kept value
  // could not be told from a reset one. The long renderer name has 36 characters, of which 31
  // stay: the 26 letters and 01234.
  const Case cases[] = {
      {"window size auto", "[Graphics]\nWindowSize = aUtO\n", true,
       [] { EXPECT_EQ(g_config.WindowWidth + g_config.WindowHeight, 0); }},
      {"window size width only", "[Graphics]\nWindowSize = 640\n", false,
       [] { EXPECT_EQ(g_config.WindowWidth, 640); }},
      {"vsync adaptive", "[Graphics]\nVSync = Adaptive\n", true, [] { EXPECT_EQ(g_config.VSync, 2); }},
      {"vsync 2", "[Graphics]\nVSync = 2\n", true, [] { EXPECT_EQ(g_config.VSync, 2); }},
      {"vsync yes", "[Graphics]\nVSync = yes\n", true, [] { EXPECT_EQ(g_config.VSync, 1); }},
      {"vsync maybe", "[Graphics]\nVSync = 0\nVSync = maybe\n", false, [] { EXPECT_EQ(g_config.VSync, 0); }},
      {"volume high", "[Sound]\nVolume = 250\n", true, [] { EXPECT_EQ(g_config.Volume, 100); }},
      {"volume low", "[Sound]\nVolume = -3\n", true, [] { EXPECT_EQ(g_config.Volume, 0); }},
      {"aspect square pixels", "[Graphics]\nDisplayAspect = squarepixels\n", true,
       [] { EXPECT_EQ(g_config.DisplayAspect, 1); }},
      {"aspect 1:1", "[Graphics]\nDisplayAspect = 1:1\n", true, [] { EXPECT_EQ(g_config.DisplayAspect, 2); }},
      {"aspect 16:9", "[Graphics]\nDisplayAspect = 16:9\n", false, [] { EXPECT_EQ(g_config.DisplayAspect, 0); }},
      {"output vulkan", "[Graphics]\nOutputMethod = Vulkan\n", true, [] { EXPECT_EQ(g_config.OutputMethod, 0); }},
      {"output opengl", "[Graphics]\nOutputMethod = opengl\n", true, [] { EXPECT_EQ(g_config.OutputMethod, 2); }},
      {"output software", "[Graphics]\nOutputMethod = SDL-Software\n", true,
       [] { EXPECT_EQ(g_config.OutputMethod, 1); }},
      {"source 3 of player 3", "[Controller]\nSourceP3 = 3\n", false, [] { EXPECT_EQ(g_config.SourceP[2], 0); }},
      {"source word", "[Controller]\nSourceP2 = keyboard\n", false, [] { EXPECT_EQ(g_config.SourceP[1], 0); }},
      {"source 2 of player 2", "[Controller]\nSourceP2 = 2\n", true, [] {
         EXPECT_EQ(g_config.SourceP[1], 2);
         // The question is whether a file named the key, not whether the source is non-zero.
         // Player index 0 has the default source 1 and still answers false, since only SourceP2
         // was in the text.
         EXPECT_TRUE(ConfigHasPlayerSource(1));
         EXPECT_FALSE(ConfigHasPlayerSource(0));
         // Valid indexes are 0 to 7. An index one past the end must give false.
         EXPECT_FALSE(ConfigHasPlayerSource(8));
       }},
      {"source of player 9 and guid", "[Controller]\nSourceP9 = 1\nGuidP1 = 0300abcd\n", true,
       [] { EXPECT_FALSE(ConfigHasPlayerSource(8)); }},
      {"deadzone old default", "[GamepadMap]\nGamepadDeadzone = 10000\n", true, [] {
         // 10000 is taken as the former default and replaced by the present one, with a flag that
         // the change was made. Any other value in range, such as 5000 in the next row, is kept
         // and leaves the flag down.
         EXPECT_EQ(g_config.GamepadDeadzone, 3277);
         EXPECT_TRUE(ConfigDeadzoneMigrated());
       }},
      {"deadzone 5000", "[GamepadMap]\nGamepadDeadzone = 5000\n", true, [] {
         EXPECT_EQ(g_config.GamepadDeadzone, 5000);
         EXPECT_FALSE(ConfigDeadzoneMigrated());
       }},
      {"enable gamepad 5", "[GamepadMap]\nEnableGamepad5 = on\n", true, [] { EXPECT_EQ(g_config.EnableGamepad[4], 1); }},
      {"enable gamepad 9 is a command name", "[GamepadMap]\nEnableGamepad9 = on\n", false, [] {}},
      {"empty shader", "[Graphics]\nShader =\n", true, [] { EXPECT_EQ(g_config.Shader, nullptr); }},
      {"hash cuts a value", "[Graphics]\nShader = shaders/crt#1.glslp\n", true,
       [] { EXPECT_STREQ(g_config.Shader, "shaders/crt"); }},
      {"renderer cut to 31", "[Graphics]\nRenderer = abcdefghijklmnopqrstuvwxyz0123456789\n", true,
       [] { EXPECT_STREQ(g_config.Renderer, "abcdefghijklmnopqrstuvwxyz01234"); }},
      {"autosave any non-zero", "[General]\nAutosave = 7\n", true, [] { EXPECT_EQ(g_config.Autosave, 1); }},
      {"oracle accepted", "[General]\nEnableSnes9xOracle = off\n", true, [] {}},
      {"oracle bad", "[General]\nEnableSnes9xOracle = 3\n", false, [] {}},
      {"compat section", "[Video]\nVsync = 0\nLinearFilter = 1\nAnything = x\n[Emulation]\nRunAhead = 2\n", true, [] {
         // [Video] and [Emulation] reach the same fields as the regular sections, with key names
         // matched without regard to case. Unknown keys there, such as Anything, pass without a
         // "Can't parse" message, unlike an unknown key in [Sound].
         EXPECT_EQ(g_config.VSync, 0);
         EXPECT_EQ(g_config.LinearFiltering, 1);
         EXPECT_EQ(g_config.RunAhead, 2);
       }},
      {"rewind", "[Rewind]\nEnabled = false\nDepth = 30\nInterval = 3\nOther = 1\n", true, [] {
         EXPECT_EQ(g_config.RewindEnabled, 0);
         EXPECT_EQ(g_config.RewindDepth, 30);
         EXPECT_EQ(g_config.RewindInterval, 3);
       }},
      {"diagnostics", "[Diagnostics]\nExposeCoverageMod = yes\nCoverageCapture = off\n", true, [] {
         EXPECT_EQ(g_config.ExposeCoverageMod, 1);
         EXPECT_EQ(g_config.CoverageCapture, 0);
       }},
      {"diagnostics bad value", "[Diagnostics]\nCoverageCapture = sometimes\n", false,
       [] { EXPECT_EQ(g_config.CoverageCapture, -1); }},
      {"netplay name", "[Netplay]\nPlayerName = Ada\n", true, [] { EXPECT_STREQ(g_config.PlayerName, "Ada"); }},
      {"controller device section", "[Controller.03000000de280000]\nA = b0\n", true, [] {}},
      {"features", "[Features]\nAnything = 1\n", false, [] {}},
      {"launcher keys this reader does not know", "[Sound]\nMsu1Enabled = 1\n", false, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset a row could pass on a value left by the row before it, and the flags for
    // a named source or a migrated deadzone would stay set.
    ConfigResetForTests();
    std::string err = parse(c.text);
    bool cant_parse = err.find("Can't parse") != std::string::npos;
    EXPECT_EQ(!cant_parse, c.parses) << err;
    // The check also runs for refused rows, so the table fixes what the field holds after a
    // refusal as well.
    c.check();
  }
}

TEST_F(ConfigReader, LineMessagesCarryPathAndLine) {
  // The numbers beside the lines are those the messages must carry. Blank lines and comments
  // count, so a reader that numbered only the lines it used would fail here.
  const std::string text =
      "Volume = 50\n"          // 1: before any section
      "\n"                     // 2
      "[Sound]\n"              // 3
      "Volume 50\n"            // 4: no equals sign
      "# comment = x\n"        // 5
      "Bogus = 1\n"            // 6
      "[Nowhere]\n"            // 7
      "Key = 1\n"              // 8: dropped without a message
      "NoEquals\n"             // 9: still reported
      "!Include other.ini\n";  // 10: not an include, and no section... it is inside [Nowhere]
  std::string path = dir.file("config.ini");
  std::string err = parse(text);
  // An unknown section is reported once and its well-formed keys are dropped silently, but a line
  // without an equals sign is still reported. The text has no file other.ini, so an attempt to
  // include it would show as an "Unable to read" line instead.
  EXPECT_EQ(err, path + ":1: Expecting [section]\n" + path + ":4: Expecting 'key=value'\n" + path +
                     ":6: Can't parse 'Bogus'\n" + path + ":7: Invalid .ini section [Nowhere]\n" + path +
                     ":9: Expecting 'key=value'\n" + path + ":10: Expecting 'key=value'\n");

  ConfigResetForTests();
  err = parse("!Include other.ini\n");
  // The line has neither a section before it nor an equals sign. The missing section is checked
  // first, so only that message appears.
  EXPECT_EQ(err, path + ":1: Expecting [section]\n");
}

TEST_F(ConfigReader, MissingFileKeepsTheDefaults) {
  testing::internal::CaptureStderr();
  ParseConfigFile(dir.file("absent.ini").c_str());
  // The wording for a missing top file has "config file" in it; a missing include gives "Unable to
  // read" and the path alone.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Unable to read config file " + dir.file("absent.ini") + "\n");
  EXPECT_EQ(g_config.Volume, 100);
  // The default bindings are added at the end of a parse even when nothing was read, otherwise a
  // player without a file would have no keys.
  EXPECT_EQ(KeyMapLookup(KeyMapPack('r', kKeyCtrl)), 66);  // defaults added all the same
}

TEST_F(ConfigReader, IncludesResolveBesideTheIncludingFileUpToTheirDepth) {
  // Thirteen files, each including the next. PlayerName ends as the number of the deepest file
  // read; after each include its file goes on in its own [Sound] although the included file ended
  // in [Rewind].
  for (int i = 1; i <= 13; i++) {
    std::string n = std::to_string(i);
    std::string text = "[Netplay]\nPlayerName = " + n + "\n[Sound]\n";
    // The quotes are needed because the file name holds a space. The last file has no include, so
    // the chain ends there even without a limit.
    if (i < 13) text += "!include \"part " + std::to_string(i + 1) + ".ini\"\n";
    text += "Volume = " + n + "\n[Rewind]\nDepth = " + n + "\n";
    dir.write("part " + n + ".ini", text);
  }
  testing::internal::CaptureStderr();
  ParseConfigFile(dir.file("part 1.ini").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  // Part 13 exists on disk; it is refused because twelve files are already nested, and the warning
  // is the same as for a file that is missing.
  EXPECT_EQ(err, "Warning: Unable to read " + dir.file("part 13.ini") + "\n");
  // PlayerName stands before the include, so the deepest file read writes it last.
  EXPECT_STREQ(g_config.PlayerName, "12");
  // Volume and Depth stand after the include, so the files write them on the way back out: 12
  // first, then 11, and last the 1 of the outermost file.
  EXPECT_EQ(g_config.Volume, 1);
  EXPECT_EQ(g_config.RewindDepth, 1);

  ConfigResetForTests();
  dir.write("main.ini", "[Sound]\n!include missing.ini\nVolume = 5\n");
  testing::internal::CaptureStderr();
  ParseConfigFile(dir.file("main.ini").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Unable to read " + dir.file("missing.ini") + "\n");
  // A failed include costs only itself; the lines after it are still read, and still in [Sound].
  EXPECT_EQ(g_config.Volume, 5);
}

TEST_F(ConfigReader, ShaderPointsIntoTheKeptText) {
  // Shader is a plain pointer and not a copy in the record, so the text it points into must
  // outlive the parse that set it.
  parse("[Graphics]\nShader = assets/shaders/crt.glslp\n");
  ASSERT_NE(g_config.Shader, nullptr);
  EXPECT_STREQ(g_config.Shader, "assets/shaders/crt.glslp");
  parse("[Sound]\nVolume = 3\n", "second.ini");  // the first text stays alive
  EXPECT_STREQ(g_config.Shader, "assets/shaders/crt.glslp");
}

TEST_F(ConfigReader, PadSeatsClamp) {
  EXPECT_EQ(ConfigPadSeats(), 2);
  // The count is held to 2..8: 1 is raised to 2 and 12 is lowered to 8. The change to 4 at the end
  // shows that a clamped call does not fix the value for later ones.
  ConfigSetPadSeats(1);
  EXPECT_EQ(ConfigPadSeats(), 2);
  ConfigSetPadSeats(12);
  EXPECT_EQ(ConfigPadSeats(), 8);
  ConfigSetPadSeats(4);
  EXPECT_EQ(ConfigPadSeats(), 4);
}

TEST_F(ConfigReader, ReloadSectionIsQuietAndSkipsThePadKeys) {
  std::string path = dir.write("config.ini", "[GamepadMap]\nEnableGamepad1 = false\nEnableGamepad3 = true\nBogus = 1\n");
  ScopedCwd here(dir.path());  // config.local.ini is looked up in the working directory
  dir.write("config.local.ini", "[GamepadMap]\nEnableGamepad4 = true\n[Sound]\nVolume = 9\n");
  testing::internal::CaptureStderr();
  // The section is passed in lower case with its brackets and must still match [GamepadMap]. Bogus
  // would give a message in a normal parse but gives none here.
  ReloadSection(path.c_str(), "[gamepadmap]", kSectionGamepadMap, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The file says false, but with the last argument true this key is passed over and the default
  // stays. EnableGamepad3 is not passed over.
  EXPECT_EQ(g_config.EnableGamepad[0], 1);
  EXPECT_EQ(g_config.EnableGamepad[2], 1);
  // This value is only in config.local.ini, so it proves that the reload reads that file too.
  EXPECT_EQ(g_config.EnableGamepad[3], 1);
  // The local file sets Volume to 9 in [Sound]; a reload of one section must leave the others
  // alone.
  EXPECT_EQ(g_config.Volume, 100);
}

// The key map is rebuilt after the launcher ran: a binding the player keeps in an included file
// used to fall back to its default there, since the re-reading did not follow the include.
TEST_F(ConfigReader, TheKeyMapReadAgainKeepsItsIncludedBindings) {
  dir.write("keys.ini", "[KeyMap]\nReset = Ctrl+t\n");
  ScopedCwd here(dir.path());
  EXPECT_EQ(parse("[KeyMap]\n!include keys.ini\n"), "");
  const std::string path = dir.file("config.ini");
  // The binding has to be there before the reload, or the checks after it would say nothing about
  // what the reload keeps.
  ASSERT_EQ(KeyMapLookup(KeyMapPack('t', kKeyCtrl)), kCmdReset);
  ConfigReloadKeyMap(path.c_str());
  EXPECT_EQ(KeyMapLookup(KeyMapPack('t', kKeyCtrl)), kCmdReset);
  // Ctrl+r must stay unbound: the reload has to see that the included file names Reset, or it
  // would add the default key again.
  EXPECT_EQ(KeyMapLookup(KeyMapPack('r', kKeyCtrl)), 0);
}

TEST_F(ConfigReader, EveryLineIsReadAndADamagedOneIsSkippedWithItsNumber) {
  // A NUL used to end the file for the reader: the settings after it counted as absent, and the
  // next write of the file put defaults in their place (Volume = 40 became Volume = 100).
  const std::string nul(1, '\0');
  // The literal is split after \x01 because a hex escape takes every hex digit that follows; the
  // two zeros would otherwise become part of it.
  const std::string text = "[General]\nAutosave = 0" + nul + "junk\n[Sound]\nVolume = 40\nAudioFreq = 441\x01" +
                           "00\n[Graphics]\nFullscreen = 1\r\n";
  std::string path = dir.write("config.ini", text);
  std::string err = parse(text);
  // Columns count from 1. "Autosave = 0" has 12 characters, so the NUL is in column 13; "AudioFreq
  // = 441" has 15, so the 0x01 is in column 16.
  EXPECT_EQ(err, path + ":2: control byte 0x00 in column 13; line skipped\n" + path +
                     ":5: control byte 0x01 in column 16; line skipped\n");
  EXPECT_EQ(g_config.Volume, 40);
  EXPECT_EQ(g_config.AudioFreq, 32040);  // the damaged line is not half-read
  // The line ends in \r\n. The carriage return belongs to the line end and is not reported as a
  // control byte.
  EXPECT_EQ(g_config.Fullscreen, 1);
  ASSERT_NE(ConfigFileReadIncompletely(path.c_str()), nullptr);
  // The result is the reason as text, and null means that the file was read whole.
  EXPECT_STREQ(ConfigFileReadIncompletely(path.c_str()), "it holds a line with a control byte");
  // A file read whole is not marked.
  std::string other = dir.write("other.ini", "[Sound]\nVolume = 30\n");
  ParseConfigFile(other.c_str());
  EXPECT_EQ(ConfigFileReadIncompletely(other.c_str()), nullptr);
}

TEST_F(ConfigReader, AFileIncludedAgainWhileItIsReadIsSkippedOnce) {
  // Three self-includes used to read the file 797,161 times (the depth limit capped the nesting,
  // not the repeats); each is now skipped with one warning, and the file is read once.
  std::string path = dir.file("config.ini");
  std::string err = parse("[Sound]\n!include config.ini\n!include ./config.ini\nVolume = 40\n!include config.ini\n");
  const std::string skipped = " is already being read; include skipped\n";
  EXPECT_EQ(err, path + ":2: Warning: " + path + skipped + path + ":3: Warning: " + dir.file("./config.ini") +
                     skipped + path + ":5: Warning: " + path + skipped);
  EXPECT_EQ(g_config.Volume, 40);
  EXPECT_EQ(ConfigFileReadIncompletely(path.c_str()), nullptr);  // nothing of it was missed

  // A longer cycle is cut where it comes back; a file included twice side by side is read twice.
  ConfigResetForTests();
  dir.write("a.ini", "[Sound]\n!include b.ini\n");
  dir.write("b.ini", "[General]\n!include a.ini\n!include c.ini\n!include c.ini\n");
  dir.write("c.ini", "[Rewind]\nDepth = 7\n[Sound]\nVolume = 12\n");
  testing::internal::CaptureStderr();
  ParseConfigFile(dir.file("a.ini").c_str());
  // Only files still open further up the chain count as repeats. The first c.ini is finished when
  // the second include names it, so it brings no warning, while a.ini is still open when b.ini
  // names it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            dir.file("b.ini") + ":2: Warning: " + dir.file("a.ini") + skipped);
  EXPECT_EQ(g_config.Volume, 12);
  EXPECT_EQ(g_config.RewindDepth, 7);
}

TEST_F(ConfigReader, IncludesStopAtTheBoundOfFilesAndBytesInAll) {
  // Twelve levels of two includes each would read 4,095 files. Reading stops once the bound is
  // reached, with one warning, and the files whose includes went unread are not to be rewritten.
  for (int i = 0; i < 12; i++) {
    std::string next = "level" + std::to_string(i + 1) + ".ini";
    std::string text = "[Sound]\nVolume = " + std::to_string(i) + "\n";
    if (i < 11) text += "!include " + next + "\n!include " + next + "\n";
    dir.write("level" + std::to_string(i) + ".ini", text);
  }
  testing::internal::CaptureStderr();
  ParseConfigFile(dir.file("level0.ini").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  // Many includes are refused after the bound is met, but the warning must come once and not for
  // each of them.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(" not read: the configuration files would exceed 256 files or 4194304 bytes in all; "
                     "no further includes are read\n"),
            std::string::npos)
      << err;
  EXPECT_NE(ConfigFileReadIncompletely(dir.file("level0.ini").c_str()), nullptr);

  // Five files of 1,000,000 bytes each: the fifth would pass 4 MiB.
  ConfigResetForTests();
  // The two setting lines take 20 bytes, 8 and 12, and the rest is one long comment line, which
  // makes the file exactly 1,000,000 bytes.
  std::string big = "[Sound]\nVolume = 55\n" + std::string(1000000 - 20, '#');
  ASSERT_EQ(big.size(), 1000000u);
  dir.write("big.ini", big);
  dir.write("top.ini", "[General]\n!include big.ini\n!include big.ini\n!include big.ini\n!include big.ini\n");
  testing::internal::CaptureStderr();
  ParseConfigFile(dir.file("top.ini").c_str());
  // Four includes give 4,000,000 bytes plus the short top.ini, which is under 4,194,304, so
  // nothing is reported.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_config.Volume, 55);
  dir.write("top.ini", "[General]\n!include big.ini\n!include big.ini\n!include big.ini\n!include big.ini\n!include big.ini\n");
  testing::internal::CaptureStderr();
  ParseConfigFile(dir.file("top.ini").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: " + dir.file("big.ini") +
                " not read: the configuration files would exceed 256 files or 4194304 bytes in all; no further "
                "includes are read\n");
}

TEST_F(ConfigReader, AFileThatIsThereButCannotBeReadIsReportedAndMarksItsIncluders) {
  std::string folder = dir.file("folder.ini");
  // A folder with the name of a configuration file exists but is not a regular file, which sets it
  // apart from the missing include in the same text.
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // The setting lines come on top of kTextFileMaxBytes filler bytes, so the file is 19 bytes over
  // the limit.
  dir.write("huge.ini", "[Sound]\nVolume = 1\n" + std::string(kTextFileMaxBytes, '#'));
  std::string path = dir.file("config.ini");
  std::string err = parse("[Sound]\n!include folder.ini\n!include huge.ini\n!include missing.ini\nVolume = 66\n");
  // A file that exists but cannot be read gives two lines: first the cause, then the include that
  // failed. The missing file gives only the second kind.
  EXPECT_EQ(err, "Warning: " + folder + " cannot be read whole (not a regular file, or a read failed)\n" +
                     "Warning: Unable to read " + folder + "\n" + "Warning: " + dir.file("huge.ini") +
                     " is larger than " + std::to_string(kTextFileMaxBytes) + " bytes; not read\n" +
                     "Warning: Unable to read " + dir.file("huge.ini") + "\n" + "Warning: Unable to read " +
                     dir.file("missing.ini") + "\n");
  EXPECT_EQ(g_config.Volume, 66);
  EXPECT_STREQ(ConfigFileReadIncompletely(path.c_str()), "an included file could not be read");

  // A missing include misses nothing: the file stays writable.
  ConfigResetForTests();
  parse("[Sound]\n!include missing.ini\nVolume = 66\n");
  EXPECT_EQ(ConfigFileReadIncompletely(path.c_str()), nullptr);
}

TEST_F(ConfigReader, EveryValueChangedOrRejectedGetsItsLine) {
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
    // Returning long long lets one table compare fields of different integer types.
    std::function<long long()> field;
    long long expected;
    const char* verdict;  // null: no line
  };
  // "Using" names a new value and "keeping" means the field was not touched. Volume = 250 moves to
  // the nearest bound, 100; AudioFreq = 8000 goes to a fixed 44100 and not to the bound 11025;
  // Fullscreen = 7 is dropped. Numbers too long for 64 bits must count as out of range and not
  // wrap to a value that fits. Bounds are inclusive: 16384 is taken and 16385 is not.
  const Case cases[] = {
      {"window scale far too large", "Graphics", "WindowScale", "99999", [] { return g_config.WindowScale; }, 10,
       "is outside 0..10; using 10"},
      {"window scale in range", "Graphics", "WindowScale", "4", [] { return g_config.WindowScale; }, 4, nullptr},
      {"fullscreen mode that does not exist", "Graphics", "Fullscreen", "7", [] { return g_config.Fullscreen; }, 0,
       "is outside 0..2; keeping 0"},
      {"fullscreen word", "Graphics", "Fullscreen", "yes", [] { return g_config.Fullscreen; }, 0,
       "is not a whole number; keeping 0"},
      {"window size with a word", "Graphics", "WindowSize", "640xabc", [] { return g_config.WindowHeight; }, 0,
       "is not Auto or <width>x<height>; keeping 0x0"},
      {"window size negative", "Graphics", "WindowSize", "-640x480", [] { return g_config.WindowWidth; }, 0,
       "is not Auto or <width>x<height>; keeping 0x0"},
      {"window size", "Graphics", "WindowSize", "640x480", [] { return g_config.WindowHeight; }, 480, nullptr},
      {"largest window", "Graphics", "WindowSize", "16384x16384", [] { return g_config.WindowWidth; }, 16384, nullptr},
      {"window wider than a window can be", "Graphics", "WindowSize", "16385x480", [] { return g_config.WindowWidth; },
       0, "is outside 0..16384 a side; keeping 0x0"},
      {"window of 31-bit sides", "Graphics", "WindowSize", "2147483647x2147483647",
       [] { return g_config.WindowHeight; }, 0, "is outside 0..16384 a side; keeping 0x0"},
      {"window side beyond 64 bits", "Graphics", "WindowSize", "640x99999999999999999999",
       [] { return g_config.WindowHeight; }, 0, "is outside 0..16384 a side; keeping 0x0"},
      {"no audio samples", "Sound", "AudioSamples", "0", [] { return g_config.AudioSamples; }, 2048,
       "is not a power of two from 1 to 32768; using 2048"},
      {"audio samples beyond 16 bits", "Sound", "AudioSamples", "65536", [] { return g_config.AudioSamples; }, 2048,
       "is not a power of two from 1 to 32768; using 2048"},
      {"audio samples not a power of two", "Sound", "AudioSamples", "1000", [] { return g_config.AudioSamples; },
       2048, "is not a power of two from 1 to 32768; using 2048"},
      {"audio samples", "Sound", "AudioSamples", "4096", [] { return g_config.AudioSamples; }, 4096, nullptr},
      {"eighteen-digit rate", "Sound", "AudioFreq", "123456789012345678", [] { return g_config.AudioFreq; }, 44100,
       "is outside 11025..48000; using 44100"},
      {"rate beyond 64 bits", "Sound", "AudioFreq", "99999999999999999999999", [] { return g_config.AudioFreq; },
       44100, "is outside 11025..48000; using 44100"},
      {"rate too low", "Sound", "AudioFreq", "8000", [] { return g_config.AudioFreq; }, 44100,
       "is outside 11025..48000; using 44100"},
      {"rate", "Sound", "AudioFreq", "48000", [] { return g_config.AudioFreq; }, 48000, nullptr},
      {"six channels", "Sound", "AudioChannels", "6", [] { return g_config.AudioChannels; }, 2,
       "is outside 1..2; using 2"},
      {"loud", "Sound", "Volume", "loud", [] { return g_config.Volume; }, 100, "is not a whole number; keeping 100"},
      {"volume with a tail", "Sound", "Volume", "40abc", [] { return g_config.Volume; }, 100,
       "is not a whole number; keeping 100"},
      {"volume too high", "Sound", "Volume", "250", [] { return g_config.Volume; }, 100, "is outside 0..100; using 100"},
      {"volume below zero", "Sound", "Volume", "-3", [] { return g_config.Volume; }, 0, "is outside 0..100; using 0"},
      {"run-ahead beyond four frames", "General", "RunAhead", "9", [] { return g_config.RunAhead; }, 4,
       "is outside 0..4; using 4"},
      {"autosave word", "General", "Autosave", "yes", [] { return g_config.Autosave; }, 0,
       "is not a whole number; keeping 0"},
      {"deadzone below zero", "GamepadMap", "GamepadDeadzone", "-5", [] { return g_config.GamepadDeadzone; }, 0,
       "is outside 0..32767; using 0"},
      {"deadzone beyond the stick", "GamepadMap", "GamepadDeadzone", "40000", [] { return g_config.GamepadDeadzone; },
       32767, "is outside 0..32767; using 32767"},
      {"no rewind depth", "Rewind", "Depth", "0", [] { return g_config.RewindDepth; }, 1, "is outside 1..600; using 1"},
      {"rewind interval of minutes", "Rewind", "Interval", "1000", [] { return g_config.RewindInterval; }, 60,
       "is outside 1..60; using 60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigResetForTests();
    std::string err = parse(std::string("[") + c.section + "]\n" + c.key + " = " + c.value + "\n");
    EXPECT_EQ(c.field(), c.expected);
    std::string line = c.verdict ? dir.file("config.ini") + ":2: " + c.key + " = '" + c.value + "' " + c.verdict + "\n" : "";
    EXPECT_EQ(err, line);
  }
  // A quiet re-read applies the same ranges without a word.
  ConfigResetForTests();
  testing::internal::CaptureStderr();
  // A value moved into range counts as handled, so the result is true; the caller cannot tell from
  // it that 250 became 100.
  EXPECT_TRUE(HandleIniConfig(kSectionSound, "Volume", "250"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_config.Volume, 100);
}
