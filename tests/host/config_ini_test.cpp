// config.ini's syntax, read and rewritten in one place: the reader's rules over a table of lines,
// the rewriter's rules over a table of before/after texts, one awkward file read by the desktop
// host and by the launcher, which must come to the same settings, and the launcher's one-key
// writes against hand-written before/after files (config_ini_golden/).
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "host/config_ini.h"
#include "host/file_publish.h"
#include "host/game_host.h"
#include "host/host_main.h"
#include "host/launcher_handoff.h"
#include "host/tzk_config.h"
#include "host/tzk_keymap.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/binds/launcher_hotkeys.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_settings.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// Every key line a reading hands over, as "<section header> <key>=<value>".
struct Recorder {
  std::vector<std::string> headers;
  std::vector<std::string> entries;
};

int record_section(void* user, const char* header) {
  auto* r = static_cast<Recorder*>(user);
  if (std::string(header) == "[Skip]") return kConfigIniSkipSection;
  r->headers.push_back(header);
  return int(r->headers.size()) - 1;
}

bool record_entry(void* user, int section, char* key, char* value, const ConfigIniPlace&) {
  auto* r = static_cast<Recorder*>(user);
  r->entries.push_back(r->headers[size_t(section)] + " " + key + "=" + value);
  return std::string(key) != "refused";
}

std::string read_all(const std::string& path, ConfigIniReading* reading, Recorder* r) {
  testing::internal::CaptureStderr();
  ConfigIniRead(path.c_str(), ConfigIniVisitor{r, record_section, record_entry}, reading);
  std::string err = testing::internal::GetCapturedStderr();
  std::string all;
  for (const std::string& e : r->entries) all += e + "\n";
  return all + err;
}

}  // namespace

TEST(ConfigIniReader, OneRuleForEveryLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string read;  // the entries, then what a reporting reading printed
  };
  const Case cases[] = {
      {"a # anywhere starts a comment", "[A]\nk = a#b\n#x = 1\n", "[A] k=a\n"},
      {"a ; is text", "[A]\nk = a;b\n;x = 1\n", "[A] k=a;b\n[A] ;x=1\n"},
      {"a byte order mark before the first header", "\xEF\xBB\xBF[A]\r\nk = 1\r\n", "[A] k=1\n"},
      {"a byte order mark inside is text", "[A]\n\xEF\xBB\xBFk = 1\n", "[A] \xEF\xBB\xBFk=1\n"},
      {"blanks, CR LF and key case", "  [A]  \r\n\tKey\t=\t v w \r\n", "[A] Key=v w\n"},
      {"the first = splits", "[A]\na = b = c\n= x\n", "[A] a=b = c\n[A] =x\n"},
      {"a header with a comment", "[A] # the first\nk = 1\n", "[A] k=1\n"},
      {"the later line sets a key again", "[A]\nk = 1\nk = 2\n", "[A] k=1\n[A] k=2\n"},
      {"a section skipped", "[Skip]\nk = 1\n", "<p>:1: Invalid .ini section [Skip]\n"},
      {"before any section", "k = 1\n", "<p>:1: Expecting [section]\n"},
      {"no equals sign", "[A]\nk 1\n", "<p>:2: Expecting 'key=value'\n"},
      {"an entry the visitor refuses", "[A]\nrefused = 1\n", "[A] refused=1\n<p>:2: Can't parse 'refused'\n"},
      {"!Include is an ordinary line", "[A]\n!Include b.ini\n", "<p>:2: Expecting 'key=value'\n"},
      {"a control byte skips its line", std::string("[A]\nk = 1\x01\nj = 2\n"),
       "[A] j=2\n<p>:2: control byte 0x01 in column 6; line skipped\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.write("config.ini", c.text);
    ConfigIniReading reading;
    reading.report = true;
    Recorder r;
    std::string want = c.read;
    for (size_t at; (at = want.find("<p>")) != std::string::npos;) want.replace(at, 3, path);
    EXPECT_EQ(read_all(path, &reading, &r), want);
    EXPECT_EQ(reading.incomplete.empty(), c.text.find('\x01') == std::string::npos);
  }
}

TEST(ConfigIniReader, IncludesReadInPlaceAndQuietReadingsPrintNothing) {
  TempDir dir;
  dir.write("more settings.ini", "k = outside\n[B]\nk = 2\n!include config.ini\n");
  const std::string path = dir.write("config.ini", "[A]\nk = 1\n!include \"more settings.ini\"\nj = 3\n");
  ConfigIniReading loud;
  loud.report = true;
  Recorder r;
  EXPECT_EQ(read_all(path, &loud, &r),
            "[A] k=1\n[B] k=2\n[A] j=3\n" + dir.file("more settings.ini") + ":1: Expecting [section]\n" +
                dir.file("more settings.ini") + ":4: Warning: " + dir.path() + "/config.ini is already being read; " +
                "include skipped\n");
  ConfigIniReading quiet;
  Recorder q;
  EXPECT_EQ(read_all(path, &quiet, &q), "[A] k=1\n[B] k=2\n[A] j=3\n");
}

namespace {

struct RewriteCase {
  const char* name;
  const char* before;
  const char* after;
};

}  // namespace

TEST(ConfigIniRewriter, SetsTheLineTheReaderTakes) {
  const RewriteCase cases[] = {
      {"the last live line of the key", "[G]\nVSync = 0\nA = 1\nvsync=2 # old\n", "[G]\nVSync = 0\nA = 1\nVSync = 1\n"},
      {"a commented-out line comes back", "[G]\nA = 1\n#  VSync = 0\n# VSync = 2\n", "[G]\nA = 1\nVSync = 1\n# VSync = 2\n"},
      {"a live line before a commented one", "[G]\n# VSync = 0\nVSync = 2\n", "[G]\n# VSync = 0\nVSync = 1\n"},
      {"a second block of the section", "[G]\nA = 1\n[S]\n[g]\nVSync = 0\n", "[G]\nA = 1\n[S]\n[g]\nVSync = 1\n"},
      {"a new key after the last line with text", "[G]\nA = 1\n\n\n[S]\n", "[G]\nA = 1\nVSync = 1\n\n\n[S]\n"},
      {"a new key in a blank section", "[G]\n  \n[S]\n", "[G]\nVSync = 1\n  \n[S]\n"},
      {"a header with a comment", "[G] # graphics\nA = 1\n", "[G] # graphics\nA = 1\nVSync = 1\n"},
      {"blanks inside the brackets name another section", "[ G ]\nVSync = 0\n", "[ G ]\nVSync = 0\n\n[G]\nVSync = 1\n"},
      {"a missing section after a blank line", "[S]\nA = 1\n\n", "[S]\nA = 1\n\n[G]\nVSync = 1\n"},
      {"a file without lines", "", "[G]\nVSync = 1\n"},
      {"CR LF and no last line end", "[G]\r\nA = 1", "[G]\r\nA = 1\r\nVSync = 1\r\n"},
      {"the first line end sets the style", "[G]\r\nA = 1\n[S]\n", "[G]\r\nA = 1\r\nVSync = 1\r\n[S]\r\n"},
      {"a byte order mark stays first", "\xEF\xBB\xBF[G]\nA = 1\n", "\xEF\xBB\xBF[G]\nA = 1\nVSync = 1\n"},
      {"a byte order mark and CR LF", "\xEF\xBB\xBF[G]\r\n", "\xEF\xBB\xBF[G]\r\nVSync = 1\r\n"},
      {"a key that only begins the same", "[G]\nVSyncMode = 3\n", "[G]\nVSyncMode = 3\nVSync = 1\n"},
      {"a damaged line is not the key's", "[G]\nVSync = 0\x01\n", "[G]\nVSync = 0\x01\nVSync = 1\n"},
      {"an include line is not a key", "[G]\n!include VSync=0.ini\n", "[G]\n!include VSync=0.ini\nVSync = 1\n"},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigIniText text = ConfigIniTextOf(c.before, strlen(c.before));
    ConfigIniSet(&text, "G", "VSync", "1");
    EXPECT_EQ(ConfigIniTextJoin(text), c.after);
  }
  const std::string sound = "[S]\nMsu1Dir = x\n# msu1dir = y\nVolume = 5\n[T]\nMsu1Dir = z\n";
  ConfigIniText text = ConfigIniTextOf(sound.data(), sound.size());
  ConfigIniDrop(&text, "S", "Msu1Dir");
  ConfigIniSet(&text, "S", "Name", "a\nb\tc");
  EXPECT_EQ(ConfigIniTextJoin(text), "[S]\nVolume = 5\nName = a b c\n[T]\nMsu1Dir = z\n");
}

TEST(ConfigIniRewriter, RewritesOnceAndNeverWhatItCannotRead) {
  TempDir dir;
  const std::string path = dir.write("config.ini", "# mine\n[G]\nA = 1\n");
  EXPECT_EQ(ConfigIniRewrite(path.c_str(), [](ConfigIniText* t) { ConfigIniApply(t, {{"G", "B", "2"}, {"H", "C", "3"}}); }),
            kConfigIniWritten);
  EXPECT_EQ(read_file_text(path), "# mine\n[G]\nA = 1\nB = 2\n\n[H]\nC = 3\n");
  const std::string folder = dir.path() + "/a folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  EXPECT_EQ(ConfigIniRewrite(folder.c_str(), [](ConfigIniText* t) { ConfigIniSet(t, "G", "A", "1"); }),
            kConfigIniUnreadable);
}

// One file as a player might leave it: comments after values and before lines, a ';' note the
// game does not take as a comment, an include with a blank in its name, a header the game does
// not know, blanks and line ends of every kind, letter case, a key set twice. The desktop host
// and the launcher read it, each its own way up to the syntax, and must agree on every setting.
namespace {

const char kAwkwardFile[] =
    "# A player's file\r\n"
    "[graphics]   # the picture\r\n"
    "  WindowScale = 4 # four\n"
    "Shader = shaders/crt #2.glslp\n"
    "OutputMethod = SDL\n"
    "!include \"more settings.ini\"\n"
    "fullscreen=1\n"
    "[ Sound ]\n"
    "Volume = 10\n"
    "[Sound]\n"
    "Volume = 55 ; a note\n"
    "AudioFreq = 44100\n"
    "AudioFreq = 48000\n"
    "[General]\n"
    "RunAhead=2#x\n"
    "SkipLauncher = yes\n"
    "[KeyMap]\n"
    "Pause = Shift+F3   # typed by hand\n"
    "!include keys.ini\n"
    "[GamepadMap]\n"
    "ControlsP2 = B, A # swapped\n";
const char kMoreSettings[] =
    "[Graphics]\n"
    "OutputMethod = OpenGL\n"
    "VSync = adaptive ; on the big screen\n"
    "VSync = Adaptive\n"
    "DisplayAspect = SquarePixels\n"
    "[Controller]\n"
    "SourceP2 = 2\n";
const char kKeys[] = "[KeyMap]\nReset = Ctrl+t\nTurbo = Ctrl+Tab\n";

}  // namespace

TEST(ConfigIniBothSides, TheHostAndTheLauncherReadOneFileAlike) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  const std::string path = dir.write("config.ini", kAwkwardFile);
  dir.write("more settings.ini", kMoreSettings);
  dir.write("keys.ini", kKeys);
  ConfigResetForTests();
  GameHostDescriptor game{};
  game.display_name = "Quarrelfield";
  game.players = 2;
  game.offers_aspect = game.offers_shader = game.offers_rewind = 1;
  const GameHostDescriptor* saved_game = g_game;
  g_game = &game;

  // The launcher's view starts from the built-in settings the host hands it.
  LauncherSettings launcher{};
  VexlinLauncherCConfig cfg{};
  BuildLauncherConfig(&launcher, &cfg, path.c_str(), 0);
  launcher_settings_load(&launcher, &cfg);

  testing::internal::CaptureStderr();
  ParseConfigFile(path.c_str());
  testing::internal::GetCapturedStderr();
  LauncherSettings host{};
  VexlinLauncherCConfig unused{};
  BuildLauncherConfig(&host, &unused, path.c_str(), 0);

  // What the file says, as the game takes it.
  EXPECT_EQ(g_config.WindowScale, 4);
  EXPECT_STREQ(g_config.Shader, "shaders/crt");
  EXPECT_EQ(g_config.OutputMethod, 2);
  EXPECT_EQ(g_config.Fullscreen, 1);
  EXPECT_EQ(g_config.Volume, 100);  // "55 ; a note" is no number; [ Sound ] is no section
  EXPECT_EQ(g_config.AudioFreq, 48000);
  EXPECT_EQ(g_config.RunAhead, 2);
  EXPECT_EQ(g_config.VSync, kVSyncAdaptive);
  EXPECT_EQ(g_config.DisplayAspect, 1);
  EXPECT_EQ(g_config.SourceP[1], 2);
  EXPECT_EQ(g_config.SkipLauncher, 1);

  // The launcher's rows read the same.
  EXPECT_EQ(launcher.window_scale, host.window_scale);
  EXPECT_STREQ(launcher.shader, host.shader);
  EXPECT_EQ(launcher.output_method, host.output_method);
  EXPECT_EQ(launcher.fullscreen, host.fullscreen);
  EXPECT_EQ(launcher.volume, host.volume);
  EXPECT_EQ(launcher.audio_freq, host.audio_freq);
  EXPECT_EQ(launcher.run_ahead, host.run_ahead);
  EXPECT_EQ(launcher.vsync, host.vsync);
  EXPECT_EQ(launcher.display_aspect, host.display_aspect);
  EXPECT_EQ(launcher.sources[1], host.sources[1]);
  EXPECT_EQ(launcher.skip_launcher, host.skip_launcher);

  // The hotkeys page shows the keys the key map binds, also the included one.
  std::unique_ptr<LauncherModel> model(new LauncherModel());
  model->profile = &kSystemProfileSnes;
  testing::internal::CaptureStdout();
  launcher_binds_load(model.get(), path.c_str(), nullptr);
  testing::internal::GetCapturedStdout();
  const struct {
    int row;
    SDL_Keycode key;
    uint16_t modifiers;
    int command;
  } kHotkeys[] = {{2, SDLK_F3, kKeyShift, kCmdPause}, {1, 't', kKeyCtrl, kCmdReset}, {4, SDLK_TAB, kKeyCtrl, kCmdTurbo}};
  for (const auto& h : kHotkeys) {
    SCOPED_TRACE(kHotkeyKey[h.row]);
    EXPECT_EQ(KeyMapLookup(KeyMapPack(h.key, h.modifiers)), h.command);
    char text[64];
    launcher_hotkey_binding_text(h.key, (h.modifiers & kKeyShift ? KMOD_SHIFT : 0) | (h.modifiers & kKeyCtrl ? KMOD_CTRL : 0),
                                 text, sizeof(text));
    EXPECT_STRCASEEQ(model->hotkey_labels[h.row], text);
  }
  // Player 2's gamepad list: the pad's B is Up and A is Down, for both.
  char entries[kSnesControls][kSnesEntryChars];
  snes_gamepad_read_config_order(1, entries);
  EXPECT_STREQ(entries[0], "B");
  EXPECT_STREQ(entries[1], "A");
  EXPECT_EQ(FindCmdForGamepadButton(1 * kGamepadButtons + SDL_CONTROLLER_BUTTON_B, 1u << SDL_CONTROLLER_BUTTON_B),
            kCmdControlsP2First);
  EXPECT_EQ(FindCmdForGamepadButton(1 * kGamepadButtons + SDL_CONTROLLER_BUTTON_A, 1u << SDL_CONTROLLER_BUTTON_A),
            kCmdControlsP2First + 1);
  g_game = saved_game;
  ConfigResetForTests();
}

// The one-key writes of the launcher against before/after files written by hand from the rules
// (one pair per rule), then the two ways a write must leave the old file alone: a write that
// fails part-way and a target that cannot be read.
namespace {

struct KvCase {
  const char* name;  // config_ini_golden/<name>.before and .after
  const char* section;
  const char* key;
  const char* value;
};

const KvCase kKvCases[] = {
    {"section_missing", "Graphics", "VSync", "1"},
    {"section_missing_after_blank", "Graphics", "VSync", "1"},
    {"section_missing_after_spaces", "Graphics", "VSync", "1"},
    {"no_lines", "Graphics", "VSync", "1"},
    {"commented_key", "Graphics", "VSync", "1"},
    {"other_case", "Graphics", "VSync", "1"},
    {"controls_not_p2", "GamepadMap", "Controls", "1"},
    {"controlsp2_appends", "GamepadMap", "ControlsP2", "1"},
    {"blank_tail", "Graphics", "VSync", "1"},
    {"crlf", "Graphics", "VSync", "1"},
    {"second_header", "Graphics", "VSync", "1"},
    {"empty_body", "Graphics", "VSync", "1"},
    {"empty_body_at_end", "Graphics", "VSync", "1"},
    {"blank_body", "Graphics", "VSync", "1"},
    {"indented_header", "Graphics", "VSync", "1"},
};

std::string golden(const std::string& name) {
  return read_file_text(std::string(QF_SOURCE_DIR) + "/tests/host/config_ini_golden/" + name);
}

TEST(ConfigIniWriteKey, EditsMatchTheHandWrittenAfterFiles) {
  for (const KvCase& c : kKvCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.write("config.ini", golden(std::string(c.name) + ".before"));
    ConfigIniWriteKey(path.c_str(), c.section, c.key, c.value);
    EXPECT_EQ(read_file_text(path), golden(std::string(c.name) + ".after"));
  }
}

TEST(ConfigIniWriteKey, MissingFileIsCreatedAndAbsentValueIsEmpty) {
  TempDir dir;
  std::string path = dir.file("config.ini");
  ConfigIniWriteKey(path.c_str(), "KeyMap", "Pause", nullptr);
  EXPECT_EQ(read_file_text(path), "[KeyMap]\nPause = \n");
  EXPECT_FALSE(file_exists(path + ".tmp"));
}

TEST(ConfigIniWriteKey, LongNamesAndValuesAreWrittenWhole) {
  // A cut section name or value would name another section or hold another value.
  TempDir dir;
  std::string path = dir.file("config.ini");
  std::string section(200, 's'), value(1000, 'v');
  ConfigIniWriteKey(path.c_str(), section.c_str(), "Key", value.c_str());
  EXPECT_EQ(read_file_text(path), "[" + section + "]\nKey = " + value + "\n");
}

TEST(ConfigIniWriteKey, FailedWriteLeavesTheOldBytes) {
  TempDir dir;
  const std::string old_text = "[Graphics]\r\nVSync = 0\r\n; keep me\r\n";
  std::string path = dir.write("config.ini", old_text);
  FilePublishSetWriteLimitForTests(5);
  ConfigIniWriteKey(path.c_str(), "Graphics", "VSync", "1");
  FilePublishSetWriteLimitForTests(-1);
  EXPECT_EQ(read_file_text(path), old_text);
  EXPECT_FALSE(file_exists(path + ".tmp"));
}

TEST(ConfigIniWriteKey, UnreadableTargetIsLeftAlone) {
  TempDir dir;
  // A pipe under the file's name: reading it would block, replacing it would lose it.
  std::string path = dir.file("config.ini");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  ConfigIniWriteKey(path.c_str(), "Graphics", "VSync", "1");
  struct stat info;
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_FALSE(file_exists(path + ".tmp"));
}

}  // namespace
