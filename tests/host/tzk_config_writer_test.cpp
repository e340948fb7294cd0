// The configuration writer merges the record into the player's file (golden files written by
// hand from its rules), never replaces a file it could not read, survives a full disk, and the
// default configuration text is the one the game ships.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include <functional>
#include <string>

#include "host/file_publish.h"
#include "host/tzk_config.h"
#include "host/tzk_config_writer.h"
#include "host/tzk_keymap.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// QF_SOURCE_DIR comes from the build, so the golden files are found in the source tree whatever
// folder the test runs in, even under ScopedCwd.
std::string golden(const char* name) {
  return read_file_text(std::string(QF_SOURCE_DIR) + "/tests/host/config_golden/" + name);
}

// The settings record, the key map and the notes on conversions are process-wide, so they are
// reset on both sides of a test. TearDown runs even when an ASSERT leaves the body early, which is
// why clean-up lives here and not at the end of the tests.
class ConfigWriter : public testing::Test {
 protected:
  void SetUp() override { ConfigResetForTests(); }
  void TearDown() override {
    ConfigResetForTests();
    // Lifts the limit the full-disk test sets. Left in place, it would make later writes in the
    // same process fail.
    FilePublishSetWriteLimitForTests(-1);
  }
  TempDir dir;
};

// The start-up's two readings, config.ini then config.local.ini, in the current folder; what
// they printed.
std::string read_main_then_local() {
  // The caller must already stand in the test's folder through ScopedCwd: both names are relative,
  // and the null path means config.ini there. The order matters, because a key in the later file
  // overrides the same key in the earlier one.
  testing::internal::CaptureStderr();
  ParseConfigFile(nullptr);
  ParseConfigFile("config.local.ini");
  return testing::internal::GetCapturedStderr();
}

int count_lines(const std::string& text) {
  int n = 0;
  // The comparison adds 1 for a newline and 0 otherwise, so a last line without its newline is not
  // counted.
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace

TEST_F(ConfigWriter, MergesIntoAPlayersFile) {
  std::string path = dir.write("config.ini", golden("merge_input.ini"));
  // The file is not parsed first. The values go straight into the record, so the merge has to take
  // the player's lines from the file itself and the values from here.
  g_config.WindowScale = 0;
  g_config.Fullscreen = 1;
  g_config.VSync = 2;
  g_config.Volume = 80;
  snprintf(g_config.PlayerName, sizeof(g_config.PlayerName), "Ada");
  ASSERT_TRUE(WriteConfigFile(path.c_str()));
  EXPECT_EQ(read_file_text(path), golden("merge_expected.ini"));
  // The new text is prepared under this name beside the target; a finished write must not leave it
  // behind.
  EXPECT_FALSE(file_exists(path + ".tmp"));
}

TEST_F(ConfigWriter, WritesANewFileWithEverySection) {
  // These three calls switch on optional output. The next test makes none of them and checks that
  // neither [Rewind] nor EnableGamepad4 appears.
  ConfigSetPadSeats(4);
  ConfigEnableRewindKeys();
  ConfigNoteKeyMapMigrated();
  std::string path = dir.file("config.ini");
  ASSERT_TRUE(WriteConfigFile(path.c_str()));
  EXPECT_EQ(read_file_text(path), golden("new_expected.ini"));
}

TEST_F(ConfigWriter, KeepsWhatItDoesNotOwn) {
  // Each line is a trap for the key matching: a repeated key, a commented-out key, a longer key
  // that begins with a known one (WindowScaleX), a known key in a foreign section, keys of a third
  // seat, and a header with blanks around it.
  std::string path = dir.write("config.ini",
                               "; before any section\n"
                               "[Graphics]\n"
                               "VSync = 0\n"
                               "VSync = 0\n"
                               "  # Shader = old.glslp\n"
                               "WindowScaleX = 9\n"
                               "[Video]\n"
                               "Vsync = 0\n"
                               "[GamepadMap]\n"
                               "EnableGamepad3 = true\n"
                               "[Controller]\n"
                               "SourceP3 = 2\n"
                               "  [Sound]  \n"
                               "Msu1Dir=x\n");
  g_config.VSync = 1;
  g_config.Shader = "crt.glslp";
  ASSERT_TRUE(WriteConfigFile(path.c_str()));
  const std::string text = read_file_text(path);
  // The commented Shader line is turned into the live one where it stands, while WindowScale and
  // Fullscreen, which the section lacks, go after its last line. WindowScaleX must not pass for
  // WindowScale.
  const std::string graphics =
      // The later VSync line is the one the reader takes, so it is the one written.
      "; before any section\n[Graphics]\nVSync = 0\nVSync = 1\nShader = crt.glslp\nWindowScaleX = 9\n"
      "WindowScale = 3\nFullscreen = 0\n";
  // Just the start of the file is compared, since other missing keys may follow Fullscreen in the
  // section.
  EXPECT_EQ(text.substr(0, graphics.size()), graphics);
  EXPECT_NE(text.find("[Video]\nVsync = 0\n"), std::string::npos);           // not rewritten there
  EXPECT_NE(text.find("EnableGamepad3 = true\n"), std::string::npos);         // two seats: untouched
  // With two seats the SourceP3 line is left as it is, and the two missing keys are added below
  // it, inside the section.
  EXPECT_NE(text.find("[Controller]\nSourceP3 = 2\nSourceP1 = 1\nSourceP2 = 0\n"), std::string::npos);
  EXPECT_NE(text.find("  [Sound]  \nEnableAudio = 1\n"), std::string::npos);  // Msu1Dir dropped
  EXPECT_EQ(text.find("Msu1Dir"), std::string::npos);
  EXPECT_EQ(text.find("[Rewind]"), std::string::npos);
  EXPECT_EQ(text.find("EnableGamepad4"), std::string::npos);
}

TEST_F(ConfigWriter, LongLinesSurviveWhole) {
  // Long enough to overrun a typical fixed line buffer. A reader working in pieces could cut the
  // comment or break it in two, and the second piece would no longer start with the comment sign.
  std::string comment = "# " + std::string(5000, 'x') + "\n";
  std::string path = dir.write("config.ini", "[Custom]\n" + comment);
  ASSERT_TRUE(WriteConfigFile(path.c_str()));
  EXPECT_NE(read_file_text(path).find(comment), std::string::npos);
}

TEST_F(ConfigWriter, PlayerNameCannotStartALineOfItsOwn) {
  std::string path = dir.file("config.ini");
  // Written as it stands, this name would add a section header and a key binding that the next
  // start would obey. The writer puts a blank in place of each newline, so the name stays on one
  // line.
  snprintf(g_config.PlayerName, sizeof(g_config.PlayerName), "Eve\n[KeyMap]\nReset = F1");
  ASSERT_TRUE(WriteConfigFile(path.c_str()));
  std::string text = read_file_text(path);
  EXPECT_NE(text.find("PlayerName = Eve [KeyMap] Reset = F1\n"), std::string::npos) << text;
  // The search starts with a newline because "[KeyMap]" is still in the file, harmlessly, in the
  // middle of the PlayerName line.
  EXPECT_EQ(text.find("\n[KeyMap]"), std::string::npos);
}

TEST_F(ConfigWriter, NeverReplacesAFileItCannotRead) {
  // Something that is not a regular file stands under the name: nothing is written.
  std::string fifo = dir.file("fifo.ini");
  // Opening a FIFO for reading normally blocks until a writer appears, so a writer that simply
  // opened the path would hang here instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteConfigFile(fifo.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: unable to read config file " + fifo + "; not rewriting it\n");
  // lstat looks at the name itself. Had the file been published over it, a regular file would now
  // stand there.
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  // A folder is the second kind of thing that is not a regular file. Here the refusal is what
  // counts; the message is captured to keep the output quiet and is not compared.
  std::string folder = dir.file("folder.ini");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteConfigFile(folder.c_str()));
  testing::internal::GetCapturedStderr();
}

TEST_F(ConfigWriter, NeverRewritesAFileTheReaderDidNotTakeWhole) {
  // The reader skipped the damaged line, so the record holds the default Volume: writing it back
  // used to replace the player's 40 with 100.
  const std::string text = std::string("[General]\nAutosave = 0\0\n[Sound]\nVolume = 40\n", 37);
  const std::string damaged = dir.write("config.ini", text);
  // The including file has no control byte of its own. It is refused as well, because the reading
  // that passed through it did not get everything.
  const std::string includer = dir.write("main.ini", "[Graphics]\n!include config.ini\nFullscreen = 1\n");
  testing::internal::CaptureStderr();
  ParseConfigFile(includer.c_str());
  testing::internal::GetCapturedStderr();
  g_config.Volume = 100;
  for (const std::string& path : {damaged, includer}) {
    SCOPED_TRACE(path);
    const std::string before = read_file_text(path);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteConfigFile(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: config file " + path + " was not read whole (it holds a line with a control byte); not "
              "rewriting it\n");
    // Compared with the bytes taken just before the call, so a refusal that had already touched
    // the file would show.
    EXPECT_EQ(read_file_text(path), before);
    EXPECT_FALSE(file_exists(path + ".tmp"));
  }
}

TEST_F(ConfigWriter, AConversionRewritesOnlyWhatItConverted) {
  // The rewrite after a conversion used to write the whole record before start-up had settled
  // it: "Renderer = auto" then outweighed OutputMethod = SDL-Software at the next start, and that
  // start failed. Now only the converted bytes change.
  std::string path = dir.write("config.ini", golden("migrate_input.ini"));
  testing::internal::CaptureStderr();
  ParseConfigFile(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ":7: Can't parse 'Msu1Enabled'\n");
  ASSERT_TRUE(ConfigKeyMapMigrated());
  ASSERT_TRUE(ConfigDeadzoneMigrated());
  // The count is of single conversions, not of kinds: three here, although just two kinds are
  // flagged above.
  ASSERT_EQ(ConfigMigrationCount(), 3);
  ASSERT_TRUE(WriteConfigMigrations());
  EXPECT_EQ(read_file_text(path), golden("migrate_expected.ini"));
  EXPECT_FALSE(file_exists(path + ".tmp"));

  // The next start reads the converted file as it stands: nothing left to convert, and the
  // output method is still the player's.
  ConfigResetForTests();
  testing::internal::CaptureStderr();
  ParseConfigFile(path.c_str());
  testing::internal::GetCapturedStderr();
  // The reset before this second reading matters: without it the count, the record and the key map
  // would still hold the first reading's results, and these checks would say nothing about the
  // file.
  EXPECT_EQ(ConfigMigrationCount(), 0);
  EXPECT_FALSE(ConfigKeyMapMigrated());
  EXPECT_EQ(g_config.OutputMethod, 1);
  EXPECT_STREQ(g_config.Renderer, "");
  EXPECT_EQ(g_config.GamepadDeadzone, 3277);
  // Both keys lead to command 75, volume up. The first is the converted one, the second stood
  // beside it on the same line and must come through the conversion.
  EXPECT_EQ(KeyMapLookup(KeyMapPack(SDLK_KP_PLUS, 0)), 75);
  EXPECT_EQ(KeyMapLookup(KeyMapPack('u', kKeyCtrl)), 75);
}

TEST_F(ConfigWriter, AfterTheConversionTheFullWriteKeepsTheConvertedLine) {
  // At exit a changed record is written whole; the converted [KeyMap] line already stands as it
  // should, with its second key, which the row would have cut away.
  std::string path = dir.write("config.ini", golden("migrate_input.ini"));
  testing::internal::CaptureStderr();
  ParseConfigFile(path.c_str());
  testing::internal::GetCapturedStderr();
  // Same order as in the game: the conversions go back first, then the full write meets a file
  // that already holds them.
  ASSERT_TRUE(WriteConfigMigrations());
  g_config.Volume = 55;
  ASSERT_TRUE(WriteConfigFile(path.c_str()));
  std::string text = read_file_text(path);
  EXPECT_NE(text.find("\nVolumeUp = Keypad +, Ctrl+U\r\n"), std::string::npos) << text;
  // The input uses CRLF line ends, and a line whose value changes has to keep them, or the file
  // would end up with mixed endings.
  EXPECT_NE(text.find("\nVolume = 55\r\n"), std::string::npos) << text;
}

TEST_F(ConfigWriter, AConversionGoesBackToTheFileItWasReadFrom) {
  // The start-up reads config.ini and config.local.ini from the current folder, and the include is
  // named without a folder too.
  ScopedCwd here(dir.path());
  const std::string main_text = "[Graphics]\nOutputMethod = SDL-Software\n";
  dir.write("config.ini", main_text);
  // There are no blanks around the equals sign on purpose: the result below is
  // "GamepadDeadzone=3277", so the value alone is replaced and the player's spacing stays.
  dir.write("part.ini", "[GamepadMap]\nGamepadDeadzone=10000\n");
  dir.write("config.local.ini", "[Sound]\nVolume = 40\n!include part.ini\n[KeyMap]\nVolumeDown = Shift+-\n");
  read_main_then_local();  // VolumeDown's Keypad - is taken by its default: a message
  ASSERT_TRUE(WriteConfigMigrations());
  // Nothing in this file was converted, so it must stay byte for byte the same. A full write would
  // have added the missing keys to it.
  EXPECT_EQ(read_file_text(dir.file("config.ini")), main_text);
  EXPECT_EQ(read_file_text(dir.file("part.ini")), "[GamepadMap]\nGamepadDeadzone=3277\n");
  EXPECT_EQ(read_file_text(dir.file("config.local.ini")),
            "[Sound]\nVolume = 40\n!include part.ini\n[KeyMap]\nVolumeDown = Keypad -\n");
}

TEST_F(ConfigWriter, AConversionInTheLocalFileLeavesTheMainFilesBindingsAlone) {
  // VolumeUp = Shift+= was converted in config.local.ini and written back there. The full write
  // of config.ini at exit used to put "VolumeUp = Keypad +" over config.ini's own binding.
  ScopedCwd here(dir.path());
  dir.write("config.ini", "[KeyMap]\nVolumeUp = Ctrl+U\n");
  dir.write("config.local.ini", "[KeyMap]\nVolumeUp = Shift+=\n");
  read_main_then_local();
  ASSERT_TRUE(WriteConfigMigrations());
  // The null path again means config.ini in the current folder. This write follows the
  // conversions, as it does at exit, and must not carry over a binding that came from the local
  // file.
  ASSERT_TRUE(WriteConfigFile(nullptr));
  std::string text = read_file_text(dir.file("config.ini"));
  EXPECT_NE(text.find("[KeyMap]\nVolumeUp = Ctrl+U\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Keypad"), std::string::npos) << text;
  EXPECT_EQ(read_file_text(dir.file("config.local.ini")), "[KeyMap]\nVolumeUp = Keypad +\n");
}

TEST_F(ConfigWriter, AConversionLeavesAloneAFileNotReadWholeOrChangedSince) {
  // The deadzone below the damaged line is one that would be converted in a whole file, so there
  // is something to write back and the refusal is put to the test.
  const std::string damaged_text = std::string("[Sound]\nVolume = 40\x01\n[GamepadMap]\nGamepadDeadzone = 10000\n");
  std::string damaged = dir.write("damaged.ini", damaged_text);
  testing::internal::CaptureStderr();
  ParseConfigFile(damaged.c_str());
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteConfigMigrations());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: config file " + damaged +
                " was not read whole (it holds a line with a control byte); not rewriting it\n");
  EXPECT_EQ(read_file_text(damaged), damaged_text);

  ConfigResetForTests();
  std::string edited = dir.write("edited.ini", "[GamepadMap]\nGamepadDeadzone = 10000\n");
  ParseConfigFile(edited.c_str());
  // The note pushes the value from the second line to the third. A replacement made at the
  // remembered place would now land in the player's note.
  write_text_file(edited, "[GamepadMap]\n# the player's note\nGamepadDeadzone = 10000\n");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteConfigMigrations());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: config file " + edited + " is no longer as it was read; not rewriting it\n");
  EXPECT_EQ(read_file_text(edited), "[GamepadMap]\n# the player's note\nGamepadDeadzone = 10000\n");
}

// A value an included file or config.local.ini holds stays there: the write of config.ini used
// to copy every key of an include at its top into config.ini's own sections, after the include,
// so that later edits of the included file stopped counting. A value changed since is written to
// config.ini, where the next start reads it last.
TEST_F(ConfigWriter, KeysKeptInAnotherFileStayThere) {
  ScopedCwd here(dir.path());
  const std::string sub = "[Graphics]\nWindowScale = 4\nFrameBlend = 1\n[Sound]\nVolume = 30\n";
  dir.write("sub.ini", sub);
  dir.write("config.ini", "!include sub.ini\n[Sound]\nEnableAudio = 1\n");
  dir.write("config.local.ini", "[General]\nRunAhead = 2\n");
  EXPECT_EQ(read_main_then_local(), "");
  // These two show that the values really came from the include and the local file. Otherwise
  // their absence from config.ini below would prove nothing.
  ASSERT_EQ(g_config.WindowScale, 4);
  ASSERT_EQ(g_config.RunAhead, 2);
  ASSERT_TRUE(WriteConfigFile(nullptr));
  std::string text = read_file_text(dir.file("config.ini"));
  // The newline in front and the " = " behind make this match a whole key at the start of a line,
  // so the !include line or a longer key cannot set it off.
  for (const char* kept : {"WindowScale", "FrameBlend", "Volume", "RunAhead"})
    EXPECT_EQ(text.find(std::string("\n") + kept + " = "), std::string::npos) << kept << " copied:\n" << text;
  EXPECT_NE(text.find("\nVSync = 1\n"), std::string::npos) << text;  // the keys no file held are added

  // Both values now differ from what was read: FrameBlend was 1 in sub.ini and RunAhead 2 in
  // config.local.ini. That difference alone makes the writer put them in config.ini; WindowScale
  // is unchanged and stays out.
  g_config.FrameBlend = 0;
  g_config.RunAhead = 3;
  ASSERT_TRUE(WriteConfigFile(nullptr));
  text = read_file_text(dir.file("config.ini"));
  EXPECT_NE(text.find("\nFrameBlend = 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nRunAhead = 3\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("WindowScale = "), std::string::npos) << text;
  EXPECT_EQ(read_file_text(dir.file("sub.ini")), sub);
  EXPECT_EQ(read_file_text(dir.file("config.local.ini")), "[General]\nRunAhead = 2\n");
  ConfigResetForTests();
  testing::internal::CaptureStderr();
  // Just config.ini is read here. The include at its top gives FrameBlend = 1, then the file's own
  // later line sets 0, while WindowScale still comes from the include as 4.
  ParseConfigFile(nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_config.FrameBlend, 0);
  EXPECT_EQ(g_config.WindowScale, 4);
}

TEST_F(ConfigWriter, AFullDiskLeavesTheOldFileIntact) {
  const std::string old_text = "[Sound]\nVolume = 10\n# the player's notes\n";
  std::string path = dir.write("config.ini", old_text);
  g_config.Volume = 90;
  // The old text alone is 41 bytes and the merge keeps the player's lines, so a limit of 16 makes
  // the write fail before the new file is complete.
  FilePublishSetWriteLimitForTests(16);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteConfigFile(path.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: unable to write config file " + path + "\n");
  // The old file must survive because the new text is finished under another name first; the
  // half-written one is removed, as the next check shows.
  EXPECT_EQ(read_file_text(path), old_text);
  EXPECT_FALSE(file_exists(path + ".tmp"));
}

TEST_F(ConfigWriter, ValueFormats) {
  // The name labels a failure, set changes the record, and line is the complete line expected,
  // newline included, so "VSync = 1" cannot match a longer value.
  struct Case {
    const char* name;
    std::function<void()> set;
    const char* line;
  };
  // Values outside the known range still have to give a line the reader understands: VSync 7 is
  // written as 1, and DisplayAspect 9 falls back to 4:3.
  const Case cases[] = {
      {"vsync adaptive", [] { g_config.VSync = 2; }, "VSync = adaptive\n"},
      {"vsync other non-zero", [] { g_config.VSync = 7; }, "VSync = 1\n"},
      {"vsync off", [] { g_config.VSync = 0; }, "VSync = 0\n"},
      {"renderer auto", [] { g_config.Renderer[0] = 0; }, "Renderer = auto\n"},
      {"renderer named", [] { snprintf(g_config.Renderer, sizeof(g_config.Renderer), "opengl"); }, "Renderer = opengl\n"},
      {"aspect out of range", [] { g_config.DisplayAspect = 9; }, "DisplayAspect = 4:3\n"},
      {"aspect 1:1", [] { g_config.DisplayAspect = 2; }, "DisplayAspect = 1:1\n"},
      {"output opengl", [] { g_config.OutputMethod = kOutputOpenGL; }, "OutputMethod = OpenGL\n"},
      {"output software", [] { g_config.OutputMethod = kOutputSdlSoftware; }, "OutputMethod = SDL-Software\n"},
      {"scale kept", [] { g_config.WindowScale = 5; }, "WindowScale = 5\n"},
      {"gamepad off", [] { g_config.EnableGamepad[1] = 0; }, "EnableGamepad2 = false\n"},
      {"empty shader", [] { g_config.Shader = nullptr; }, "Shader = \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigResetForTests();
    c.set();
    std::string path = dir.file("values.ini");
    // The writer merges into a file that exists, so one left by the case before would carry its
    // lines into this case. The reset above does the same for the record.
    unlink(path.c_str());
    ASSERT_TRUE(WriteConfigFile(path.c_str()));
    EXPECT_NE(read_file_text(path).find(std::string("\n") + c.line), std::string::npos);
  }
}

TEST(DefaultConfigText, SizesAndLines) {
  const std::string text = kDefaultConfigIniContent;
  EXPECT_EQ(text.size(), 1983u);
  EXPECT_EQ(count_lines(text), 67);
  // The offset is pinned because the state-menu text is cut at this very place: the check below
  // takes the first 1164 bytes unchanged.
  EXPECT_EQ(text.find("SaveStateMenu = F11\n"), 1164u);
  EXPECT_NE(text.find("\nLoad =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"), std::string::npos);
  EXPECT_NE(text.find("\nControls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"),
            std::string::npos);
  // The last row is 84 bytes with its newline, so this also proves that the text ends in a
  // complete line.
  EXPECT_EQ(text.substr(text.size() - 84),
            "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n");

  const std::string menu = ConfigDefaultText(nullptr, true);
  // Three rows change and the rest is shared. F7 and F8 go to the menu and the rewind, so the
  // seventh and eighth Load slots move to F11 and F12. Three lines replace three, and the count
  // stays 67.
  EXPECT_EQ(menu, text.substr(0, 1164) +
                      "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n" +
                      text.substr(text.find("Save = Shift+F1")));
  EXPECT_EQ(count_lines(menu), 67);
  EXPECT_STREQ(ConfigDefaultText(nullptr, false), kDefaultConfigIniContent);
  // A text passed in is returned as it is, even with the state-menu flag set; the flag matters for
  // the built-in text.
  EXPECT_STREQ(ConfigDefaultText("[Sound]\n", true), "[Sound]\n");
  EXPECT_STREQ(ConfigDefaultText("", false), kDefaultConfigIniContent);
}

TEST(DefaultConfigText, ReadsWithoutAMessage) {
  ConfigResetForTests();
  // Must agree with the true passed below: the text and the default keys added after reading have
  // to be of the same variant, or they would compete for F7, F8, F11 and F12.
  ConfigUseStateMenuDefaults();
  TempDir dir;
  std::string path = dir.write("config.ini", ConfigDefaultText(nullptr, true));
  testing::internal::CaptureStderr();
  ParseConfigFile(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_config.WindowScale, 3);
  EXPECT_EQ(g_config.NewRenderer, 1);
  EXPECT_EQ(g_config.AudioFreq, 32000);
  EXPECT_EQ(KeyMapLookup(KeyMapPack(SDLK_F7, 0)), 77);
  // Load starts at command 25, so its seventh slot is 25 + 6 = 31.
  EXPECT_EQ(KeyMapLookup(KeyMapPack(SDLK_F11, 0)), 31);
  EXPECT_EQ(KeyMapLookup(KeyMapPack(SDLK_UP, kKeyCtrl)), 70);
  ConfigResetForTests();
}

TEST(DefaultConfigText, WrittenOnlyWhereNoneExists) {
  TempDir dir;
  std::string path = dir.file("config.ini");
  EXPECT_EQ(ConfigWriteDefaultIfMissing(path.c_str(), "[Sound]\n"), kConfigDefaultCreated);
  EXPECT_EQ(read_file_text(path), "[Sound]\n");
  // The second call passes a different text, so the check after it can tell an untouched file from
  // one written again.
  EXPECT_EQ(ConfigWriteDefaultIfMissing(path.c_str(), "[Other]\n"), kConfigDefaultExists);
  EXPECT_EQ(read_file_text(path), "[Sound]\n");

  std::string fifo = dir.file("pipe.ini");
  // A name that is taken but cannot be read is its own result, neither created nor existing: the
  // game goes on with built-in settings and must leave the thing in place.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ConfigWriteDefaultIfMissing(fifo.c_str(), "[Sound]\n"), kConfigDefaultUnreadable);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: " + fifo + " exists but cannot be read; using the built-in settings without rewriting it\n");
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  // Missing parent folders are not created; the call reports the failure instead.
  EXPECT_EQ(ConfigWriteDefaultIfMissing(dir.file("no/such/folder/config.ini").c_str(), "x"), kConfigDefaultFailed);
}
