// keybinds.ini: the default file byte for byte, reading with SDL's names and the fallback
// names, players 3-8 written only when named or bound, the pad word in both bit orders, the
// host's twelve buttons of players 1-8, the file beside the real executable, and an unreadable
// file left alone. The file is the one the launcher edits: players 1 and 2 carry
// its four deeper rows too.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "host/host_paths.h"
#include "host/keybinds.h"
#include "host/keybinds_file.h"
#include "host/util.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

const char kPlayerBlock[] =
    "a       = X\n"
    "b       = Z\n"
    "x       = S\n"
    "y       = A\n"
    "l       = C\n"
    "r       = V\n"
    "start   = Return\n"
    "select  = Right Shift\n"
    "up      = Up\n"
    "down    = Down\n"
    "left    = Left\n"
    "right   = Right\n"
    "l2      = Q\n"
    "r2      = E\n"
    "l3      = None\n"
    "r3      = None\n"
    "\n";

std::string default_file() {
  return std::string(kKeybindsFileHeader) + "[player1]\n" + kPlayerBlock + "[player2]\n" + kPlayerBlock;
}

struct ExePathScope {
  explicit ExePathScope(const std::string& path) { ostraveil_paths_set_exe_path_for_tests(path.c_str()); }
  ~ExePathScope() { ostraveil_paths_set_exe_path_for_tests(nullptr); }
};

}  // namespace

TEST(Keybinds, WritesTheDefaultFileWhenThereIsNone) {
  EXPECT_EQ(strlen(kKeybindsFileHeader), 656u);
  TempDir dir;
  std::string path = dir.file("keybinds.ini");
  testing::internal::CaptureStdout();
  keybinds_file_set_path(path.c_str());
  keybinds_file_load();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + path + "\n");
  EXPECT_EQ(read_file_text(path), default_file());
  // Reading it back loads the same bindings and says so.
  testing::internal::CaptureStdout();
  keybinds_file_set_path(path.c_str());
  keybinds_file_load();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + path + "\n");
  EXPECT_EQ(keybinds_file_get(0, 0), 27);
  EXPECT_EQ(keybinds_file_get(1, 7), 229);
  EXPECT_EQ(keybinds_file_get(2, 0), 0);
}

TEST(Keybinds, ReadsSdlNamesAndTheFallbackNames) {
  TempDir dir;
  dir.write("more.ini", "[player1]\nr = W\n");
  std::string path = dir.write("keybinds.ini",
                               "# comment\n"
                               "a = Q\n"  // before any section: ignored
                               "[player1]\n"
                               "  START = Enter  \n"
                               "select = rshift\n"
                               "a = None\n"
                               "b =\n"
                               "x = Keypad 4 # the number pad's\n"
                               "y = ESC\n"
                               "l = nonsense\n"
                               "turbo = T\n"
                               "!include more.ini\n"  // not followed: the file is written whole
                               "; another comment\n"
                               "[Player2]\n"
                               "a = Q\n"
                               "[player5]\n"
                               "a = None\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  keybinds_file_set_path(path.c_str());
  keybinds_file_load();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Keybinds] " + path + ":10: l = 'nonsense' names no key; keeping C\n");
  EXPECT_EQ(keybinds_file_get(0, 6), 40);   // start: Enter is Return
  EXPECT_EQ(keybinds_file_get(0, 7), 229);  // select: rshift
  EXPECT_EQ(keybinds_file_get(0, 0), 0);    // a = None
  EXPECT_EQ(keybinds_file_get(0, 1), 0);    // b = (nothing)
  EXPECT_EQ(keybinds_file_get(0, 2), int(SDL_SCANCODE_KP_4));
  EXPECT_EQ(keybinds_file_get(0, 3), 41);  // y: ESC
  EXPECT_EQ(keybinds_file_get(0, 4), 6);   // l: a name of no key keeps the default
  EXPECT_EQ(keybinds_file_get(0, 5), 25);  // r: default kept, more.ini not read
  EXPECT_EQ(keybinds_file_get(1, 0), 27);  // [Player2] selects nothing
  EXPECT_EQ(kKeybindsFilePadRows, 12);

  // Saving writes player 5 back although nothing is bound there, and leaves 3, 4, 6-8 out.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(keybinds_file_save());
  testing::internal::GetCapturedStdout();
  std::string text = read_file_text(path);
  EXPECT_NE(text.find("[player5]\na       = None\n"), std::string::npos);
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
  EXPECT_NE(text.find("start   = Return\nselect  = Right Shift\n"), std::string::npos);
  // A bound player 7 is written too.
  keybinds_file_set(6, 3, SDL_SCANCODE_K);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(keybinds_file_save());
  testing::internal::GetCapturedStdout();
  EXPECT_NE(read_file_text(path).find("[player7]\na       = None\nb       = None\nx       = None\ny       = K\n"),
            std::string::npos);
  keybinds_file_reset_player(0);
  EXPECT_EQ(keybinds_file_get(0, 6), 40);
  keybinds_file_reset_player(6);
  EXPECT_EQ(keybinds_file_get(6, 3), 0);
}

// keybinds.ini is read by config.ini's reader, where '#' starts a comment anywhere: the two keys
// whose SDL name holds one are written under spellings of their own and read back as they were.
TEST(Keybinds, KeysNamedWithAHashComeBack) {
  TempDir dir;
  const std::string path = dir.file("keybinds.ini");
  testing::internal::CaptureStdout();
  keybinds_file_set_path(path.c_str());
  keybinds_file_load();
  keybinds_file_set(0, 0, SDL_SCANCODE_NONUSHASH);
  keybinds_file_set(0, 1, SDL_SCANCODE_KP_HASH);
  ASSERT_TRUE(keybinds_file_save());
  const std::string text = read_file_text(path);
  EXPECT_NE(text.find("[player1]\na       = Hash\nb       = Keypad Hash\n"), std::string::npos) << text;
  keybinds_file_set(0, 0, 0);
  keybinds_file_set(0, 1, 0);
  keybinds_file_load();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(keybinds_file_get(0, 0), int(SDL_SCANCODE_NONUSHASH));
  EXPECT_EQ(keybinds_file_get(0, 1), int(SDL_SCANCODE_KP_HASH));
  EXPECT_EQ(keybinds_file_scancode_named("keypad hash"), int(SDL_SCANCODE_KP_HASH));
}

// A misspelt key name is said with its file and line and leaves the button the key it had (the
// default, or an earlier line's); "None" in any letter case and an empty value still unbind, and
// the file, read whole, is written back with the kept keys.
TEST(Keybinds, ANameOfNoKeyIsReportedAndKeepsTheButtonsKey) {
  TempDir dir;
  const std::string path = dir.write("keybinds.ini",
                                     "[player1]\n"
                                     "right = Rigth\n"
                                     "a = D\n"
                                     "a = Kay\n"
                                     "b = none\n"
                                     "x =\n"
                                     "[player2]\n"
                                     "up = Up Arrow\n");
  keybinds_file_set_path(path.c_str());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(keybinds_file_load(), kKeybindsFileLoaded);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Keybinds] " + path + ":2: right = 'Rigth' names no key; keeping Right\n" +
                "[Keybinds] " + path + ":4: a = 'Kay' names no key; keeping D\n" +
                "[Keybinds] " + path + ":8: up = 'Up Arrow' names no key; keeping Up\n");
  EXPECT_EQ(keybinds_file_get(0, 11), int(SDL_SCANCODE_RIGHT));
  EXPECT_EQ(keybinds_file_get(0, 0), int(SDL_SCANCODE_D));
  EXPECT_EQ(keybinds_file_get(0, 1), 0);
  EXPECT_EQ(keybinds_file_get(0, 2), 0);
  EXPECT_EQ(keybinds_file_get(1, 8), int(SDL_SCANCODE_UP));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(keybinds_file_save());
  testing::internal::GetCapturedStdout();
  const std::string text = read_file_text(path);
  EXPECT_NE(text.find("a       = D\nb       = None\nx       = None\n"), std::string::npos) << text;
  EXPECT_NE(text.find("right   = Right\n"), std::string::npos) << text;
}

TEST(Keybinds, PadWordsInBothBitOrders) {
  TempDir dir;
  testing::internal::CaptureStdout();
  keybinds_file_set_path(dir.file("keybinds.ini").c_str());
  keybinds_file_load();
  testing::internal::GetCapturedStdout();
  uint8_t state[SDL_NUM_SCANCODES] = {};
  state[SDL_SCANCODE_Z] = 1;
  state[SDL_SCANCODE_UP] = 1;
  state[SDL_SCANCODE_Q] = 1;  // l2, a launcher row: no part in either word
  // Z and Up: B and Up, bits 0 and 4 in console order, 11 and 7 in the register's.
  struct Case {
    int player;
    uint16_t runner, reg;
  } cases[] = {
      {1, 0x11, 0x880},
      {2, 0x11, 0x880},  // both players default to the same keys
      {3, 0, 0},         // players 3-8 start unbound
      {8, 0, 0},
      {0, 0x11, 0x880},  // other numbers mean player 1
      {9, 0x11, 0x880},
      {-1, 0x11, 0x880},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    EXPECT_EQ(keybinds_read_player_runner(state, c.player), c.runner);
    EXPECT_EQ(keybinds_read_player(state, c.player), c.reg);
  }
  EXPECT_EQ(keybinds_read_player_runner(nullptr, 1), 0);
  EXPECT_EQ(keybinds_read_player(nullptr, 1), 0);
  uint8_t all[SDL_NUM_SCANCODES];
  memset(all, 1, sizeof(all));
  EXPECT_EQ(keybinds_read_player_runner(all, 1), 0xFFF);
  EXPECT_EQ(keybinds_read_player(all, 1), 0xFFF);
  // A player of its own keys: player 6 on K for R reads bit 11 in console order, bit 0 mirrored.
  keybinds_set_button(6, 5, SDL_SCANCODE_K);
  state[SDL_SCANCODE_K] = 1;
  EXPECT_EQ(keybinds_read_player_runner(state, 6), 0x800);
  EXPECT_EQ(keybinds_read_player(state, 6), 0x001);
  keybinds_reset_player(6);
}

// The host's face numbers players 1 to 8 and knows the twelve buttons: the launcher's deeper
// rows of the same record are neither read, set nor reset through it.
TEST(Keybinds, TheTwelveButtonsOfEachPlayer) {
  TempDir dir;
  testing::internal::CaptureStdout();
  keybinds_file_set_path(dir.file("keybinds.ini").c_str());
  keybinds_file_load();
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(keybinds_button_count(), 12);
  const struct {
    int button;
    const char* name;
  } names[] = {{0, "a"}, {1, "b"}, {6, "start"}, {7, "select"}, {11, "right"}, {12, "?"}, {15, "?"}, {-1, "?"}};
  for (const auto& n : names) EXPECT_STREQ(keybinds_button_name(n.button), n.name) << n.button;

  keybinds_set_button(1, 0, SDL_SCANCODE_K);
  keybinds_set_button(5, 3, SDL_SCANCODE_M);
  keybinds_set_button(9, 1, SDL_SCANCODE_N);   // player 1
  keybinds_set_button(1, 12, SDL_SCANCODE_T);  // l2: not a button here
  keybinds_set_button(1, -1, SDL_SCANCODE_T);
  EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_K);
  EXPECT_EQ(keybinds_get_button(0, 0), SDL_SCANCODE_K);
  EXPECT_EQ(keybinds_get_button(1, 1), SDL_SCANCODE_N);
  EXPECT_EQ(keybinds_get_button(5, 3), SDL_SCANCODE_M);
  EXPECT_EQ(keybinds_get_button(2, 0), 27);  // player 2 untouched
  EXPECT_EQ(keybinds_get_button(1, 12), 0);  // l2 is bound (Q), but no button of the host's
  EXPECT_EQ(keybinds_file_get(0, 12), 20);
  const KeybindsPlayer* players = keybinds_get();
  EXPECT_EQ(players[0].scancode[0], SDL_SCANCODE_K);
  EXPECT_EQ(players[4].scancode[3], SDL_SCANCODE_M);

  // A reset takes the twelve back to the defaults and leaves a deeper key the launcher set.
  keybinds_file_set(0, 12, SDL_SCANCODE_T);
  keybinds_reset_player(1);
  EXPECT_EQ(keybinds_get_button(1, 0), 27);
  EXPECT_EQ(keybinds_get_button(1, 1), 29);
  EXPECT_EQ(keybinds_file_get(0, 12), SDL_SCANCODE_T);
  keybinds_reset_player(5);
  EXPECT_EQ(keybinds_get_button(5, 3), 0);  // players 3-8: unbound
  keybinds_set_button(1, 7, SDL_SCANCODE_TAB);
  keybinds_reset_player(42);  // player 1
  EXPECT_EQ(keybinds_get_button(1, 7), 229);
}

// A key set through the host's face is saved and read back at the next start; a named player 5
// with every button None keeps its section, and players named nowhere and unbound stay out.
TEST(Keybinds, SavedKeysComeBackAtTheNextStart) {
  TempDir exe_dir;
  ExePathScope exe(exe_dir.file("quarrelfield"));
  const std::string path = exe_dir.write("keybinds.ini",
                                         "[player1]\n"
                                         "a = D\n"
                                         "[player5]\n"
                                         "a = None\nb = None\nx = None\ny = None\nl = None\nr = None\n"
                                         "start = None\nselect = None\nup = None\ndown = None\n"
                                         "left = None\nright = None\n");
  testing::internal::CaptureStdout();
  keybinds_init("quarrelfield");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_D);
  for (int button = 0; button < 12; button++) EXPECT_EQ(keybinds_get_button(5, button), 0) << button;
  keybinds_set_button(2, 8, SDL_SCANCODE_W);

  testing::internal::CaptureStdout();
  ASSERT_TRUE(keybinds_save());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + path + "\n");
  const std::string text = read_file_text(path);
  EXPECT_NE(text.find("[player5]\n"
                      "a       = None\nb       = None\nx       = None\ny       = None\n"
                      "l       = None\nr       = None\nstart   = None\nselect  = None\n"
                      "up      = None\ndown    = None\nleft    = None\nright   = None\n"
                      "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[player2]\na       = X\n"), std::string::npos) << text;
  EXPECT_NE(text.find("up      = W\n"), std::string::npos) << text;
  for (const char* absent : {"[player3]", "[player4]", "[player6]", "[player7]", "[player8]"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  EXPECT_FALSE(file_exists(path + ".tmp"));

  keybinds_set_button(2, 8, SDL_SCANCODE_UP);
  keybinds_set_button(5, 0, SDL_SCANCODE_K);
  testing::internal::CaptureStdout();
  keybinds_init("quarrelfield");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_D);
  EXPECT_EQ(keybinds_get_button(2, 8), SDL_SCANCODE_W);
  EXPECT_EQ(keybinds_get_button(5, 0), 0);
}

TEST(Keybinds, FileLiesBesideTheRealExecutable) {
  TempDir exe_dir, work;
  ScopedCwd here(work.path());
  ExePathScope exe(exe_dir.file("quarrelfield"));
  testing::internal::CaptureStdout();
  keybinds_init("./build/quarrelfield");  // a relative argv[0] is not where the program is
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(keybinds_file_path()), exe_dir.file("keybinds.ini"));
  EXPECT_TRUE(file_exists(exe_dir.file("keybinds.ini")));
  EXPECT_FALSE(file_exists(work.file("build/keybinds.ini")));
  {
    ExePathScope unknown("");
    testing::internal::CaptureStdout();
    keybinds_init(nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(keybinds_file_path(), "keybinds.ini");
  }
}

// The one rule the host and the launcher choose the file by: the folder of a path, separator
// included, when it is at most 498 characters.
TEST(Keybinds, TheFileBesideAPath) {
  struct Case {
    std::string path, chosen;
    bool beside;
  };
  const std::string folder498 = "/" + std::string(496, 'd') + "/", folder499 = "/" + std::string(497, 'd') + "/";
  const Case cases[] = {
      {"/games/quarrelfield", "/games/keybinds.ini", true},
      {"C:\\games\\q.exe", "C:\\games\\keybinds.ini", true},
      {"sub/x", "sub/keybinds.ini", true},
      {"quarrelfield", "keybinds.ini", false},
      {"", "keybinds.ini", false},
      {folder498 + "q", folder498 + "keybinds.ini", true},
      {folder499 + "q", "keybinds.ini", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 40));
    EXPECT_EQ(keybinds_file_set_path_beside(c.path.c_str()), c.beside);
    EXPECT_EQ(std::string(keybinds_file_path()), c.chosen);
  }
  EXPECT_FALSE(keybinds_file_set_path_beside(nullptr));
  EXPECT_STREQ(keybinds_file_path(), "keybinds.ini");
}

TEST(Keybinds, AnUnreadableFileIsNotReplacedByDefaults) {
  TempDir dir;
  std::string fifo = dir.file("keybinds.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A pipe would block a plain open; the file is opened only when it is a regular file.
  std::string folder = dir.file("folder.ini");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  keybinds_file_set_path(folder.c_str());
  keybinds_file_load();
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[Keybinds] Cannot read " + folder + "; using the default keys\n");
  EXPECT_EQ(out.find("Wrote"), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(keybinds_file_get(0, 0), 27);  // the defaults are in use
}

TEST(Keybinds, DamagedLinesAreSkippedAndTheFileIsNotRewritten) {
  // A NUL in player 1's a line used to end the file there: every binding after it fell back to
  // its default, and the next save would have written those defaults over the player's keys.
  TempDir dir;
  const std::string nul(1, '\0');
  const std::string text = "[player1]\na = Q" + nul + "junk\nb = W\n[player2]\nstart = Tab\nx = E\x01\n\x7F = F\ny = G\n";
  std::string path = dir.write("keybinds.ini", text);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  keybinds_file_set_path(path.c_str());
  keybinds_file_load();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Keybinds] " + path + ":2: control byte 0x00 in column 6; line skipped\n"
            "[Keybinds] " + path + ":6: control byte 0x01 in column 6; line skipped\n"
            "[Keybinds] " + path + ":7: control byte 0x7F in column 1; line skipped\n");
  EXPECT_EQ(keybinds_file_get(0, 0), 27);                // a: skipped, the default X
  EXPECT_EQ(keybinds_file_get(0, 1), SDL_SCANCODE_W);    // b, after the damaged line
  EXPECT_EQ(keybinds_file_get(1, 6), SDL_SCANCODE_TAB);  // start
  EXPECT_EQ(keybinds_file_get(1, 2), 22);                // x: skipped, the default S
  EXPECT_EQ(keybinds_file_get(1, 3), SDL_SCANCODE_G);    // y, the last line

  testing::internal::CaptureStderr();
  EXPECT_FALSE(keybinds_file_save());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Keybinds] " + path + " was not read whole; not rewriting it\n");
  EXPECT_EQ(read_file_text(path), text);

  // Mended, it is read whole and may be saved again.
  write_text_file(path, "[player1]\na = Q\n");
  testing::internal::CaptureStdout();
  keybinds_file_set_path(path.c_str());
  keybinds_file_load();
  EXPECT_TRUE(keybinds_file_save());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(keybinds_file_get(0, 0), SDL_SCANCODE_Q);
}

TEST(Keybinds, AFileTooLargeForBindingsIsLeftAlone) {
  TempDir dir;
  std::string path = dir.write("keybinds.ini", std::string(kTextFileMaxBytes + 1, '#'));
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  keybinds_file_set_path(path.c_str());
  keybinds_file_load();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Keybinds] Cannot read " + path + " (too large for a keybinds file); using the default keys\n");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(keybinds_file_save());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file_bytes(path).size(), kTextFileMaxBytes + 1);
}

TEST(Keybinds, AHostSaveKeepsTheLaunchersDeeperKeysAndForeignSections) {
  // The launcher keeps l2..r3 of players 1 and 2 in the same file; a save of the host used to
  // write twelve rows and lose them, and every section it did not know.
  TempDir dir;
  std::string path = dir.write("keybinds.ini",
                               "[player1]\nl2 = T\nr3 = Y\n[player2]\nr2 = U\n[player3]\nl3 = O\n"
                               "[tools]\n# mine\nkey = value\n");
  testing::internal::CaptureStdout();
  keybinds_file_set_path(path.c_str());
  keybinds_file_load();
  keybinds_file_set(0, 0, SDL_SCANCODE_K);
  ASSERT_TRUE(keybinds_file_save());
  testing::internal::GetCapturedStdout();
  const std::string text = read_file_text(path);
  EXPECT_NE(text.find("[player1]\na       = K\n"), std::string::npos) << text;
  EXPECT_NE(text.find("l2      = T\nr2      = E\nl3      = None\nr3      = Y\n"), std::string::npos) << text;
  EXPECT_NE(text.find("r2      = U\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[tools]\n# mine\nkey = value\n"), std::string::npos) << text;
  // Player 3 has no use for a deeper row, but one the player wrote is kept, not dropped.
  EXPECT_NE(text.find("[player3]\na       = None\n"), std::string::npos) << text;
  EXPECT_NE(text.find("l3      = O\n"), std::string::npos) << text;
  keybinds_file_set_path(path.c_str());
  keybinds_file_load();
  EXPECT_EQ(keybinds_file_players()[2].scancode[kKeybindsFilePadRows + 2], SDL_SCANCODE_O);
}
