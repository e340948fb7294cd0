// The launcher's keybinds.ini: created from nothing (the hand-written file of the format), the
// reader's rules in one table, players 3 to 8 of the desktop host and sections nobody knows
// carried through a save, the file read back by the shared module the host reads it with, and
// the two ways a save must leave the old bytes.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "host/file_publish.h"
#include "host/keybinds_file.h"
#include "launcher/binds/launcher_binds_keyfile.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

std::string golden(const char* name) {
  return read_file_text(std::string(QF_SOURCE_DIR) + "/tests/launcher/binds/golden/" + name);
}

// The module keeps its bindings across inits (a file may name one player only).
void fresh_bindings() {
  vexlinui_keybinds_reset_player(1);
  vexlinui_keybinds_reset_player(2);
}

std::string init_quietly(const std::string& any_file_in_folder) {
  testing::internal::CaptureStdout();
  vexlinui_keybinds_init(any_file_in_folder.c_str());
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(LauncherKeyfile, CreatedFromNothingWithBothPlayers) {
  TempDir dir;
  fresh_bindings();
  std::string out = init_quietly(dir.file("config.ini"));
  std::string path = dir.file("keybinds.ini");
  EXPECT_EQ(out, "[Keybinds] Wrote " + path + "\n");
  EXPECT_EQ(read_file_text(path), golden("keybinds_new.ini"));
  EXPECT_EQ(std::string(kKeybindsFileHeader).size(), 656u);
  EXPECT_FALSE(file_exists(path + ".tmp"));
}

TEST(LauncherKeyfile, PathFollowsTheFolderOfTheGivenFile) {
  fresh_bindings();
  TempDir dir;
  ScopedCwd in(dir.path());
  init_quietly("");
  EXPECT_STREQ(keybinds_file_path(), "keybinds.ini");
  init_quietly("noslash.ini");
  EXPECT_STREQ(keybinds_file_path(), "keybinds.ini");
  init_quietly(std::string(520, 'd') + "/x.ini");  // too long a folder
  EXPECT_STREQ(keybinds_file_path(), "keybinds.ini");
  init_quietly(dir.path() + "/sub\\x.ini");
  EXPECT_EQ(std::string(keybinds_file_path()), dir.path() + "/sub\\keybinds.ini");
}

TEST(LauncherKeyfile, ReaderRules) {
  struct Case {
    const char* text;
    int player, row, want;
  } cases[] = {
      {"[player1]\nSTART = Return\n", 1, 6, 40},         // keys are lower-cased
      {"[Player1]\nstart = Tab\n", 1, 6, 40},            // a capital P selects no player
      {"start = Tab\n[player1]\n", 1, 6, 40},            // lines before the first section
      {"[player1]\nselect = rshift\n", 1, 7, 229},       // the short spellings
      {"[player1]\na = None\n", 1, 0, 0},
      {"[player1]\na =\n", 1, 0, 0},
      {"[player1]\na = Bogus\n", 1, 0, 27},            // no key of that name: the default stays
      {"[player2]\r\nb = Escape\r\n", 2, 1, 41},         // CRLF
      {"[player2]\nb = esc\n", 1, 1, 29},                // only player 2 changes
      {"  [player1]  \n  l2 = Space  \n; c\n# c\n", 1, 12, 44},
      {"[player1]\nl2 = Q\n[other]\nl2 = W\n", 1, 12, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    dir.write("keybinds.ini", c.text);
    fresh_bindings();
    testing::internal::CaptureStderr();
    std::string out = init_quietly(dir.file("x"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[Keybinds] Loaded " + dir.file("keybinds.ini") + "\n");
    EXPECT_EQ(vexlinui_keybinds_get_button(c.player, c.row), c.want);
  }
}

TEST(LauncherKeyfile, SaveKeepsTheHostsOtherPlayersAndUnnamedCodesReadAsUnbound) {
  TempDir dir;
  const std::string host_players =
      "[player3]\n"
      "a       = K\n"
      "\n"
      "[player8]\n"
      "start   = Tab\n";
  const std::string foreign =
      "[other]\n"
      "# a section nobody knows, kept as it is\n"
      "a       = K\n";
  dir.write("keybinds.ini", "[player1]\na = X\n\n[player2]\nb = Z\n\n" + host_players + foreign);
  fresh_bindings();
  init_quietly(dir.file("x"));
  vexlinui_keybinds_set_button(1, 0, 4);
  vexlinui_keybinds_set_button(2, 15, 400);  // a code SDL cannot name
  testing::internal::CaptureStdout();
  EXPECT_TRUE(vexlinui_keybinds_save());
  testing::internal::GetCapturedStdout();
  std::string text = read_file_text(dir.file("keybinds.ini"));
  ASSERT_GE(text.size(), foreign.size());
  EXPECT_EQ(text.substr(text.size() - foreign.size()), foreign);
  EXPECT_NE(text.find("r3      = None\n\n[player3]\na       = K\n"), std::string::npos);

  fresh_bindings();
  vexlinui_keybinds_set_button(2, 15, 7);
  init_quietly(dir.file("x"));
  EXPECT_EQ(vexlinui_keybinds_get_button(1, 0), 4);
  EXPECT_EQ(vexlinui_keybinds_get_button(2, 15), 0);

  // The desktop host reads the same keys for players 1 and 2 and keeps its own players.
  testing::internal::CaptureStdout();
  keybinds_file_set_path(dir.file("keybinds.ini").c_str());
  keybinds_file_load();
  testing::internal::GetCapturedStdout();
  for (int player = 1; player <= 2; player++)
    for (int row = 0; row < 12; row++)
      EXPECT_EQ(keybinds_file_get(player - 1, row), vexlinui_keybinds_get_button(player, row));
  EXPECT_EQ(keybinds_file_get(2, 0), SDL_SCANCODE_K);
  EXPECT_EQ(keybinds_file_get(7, 6), SDL_SCANCODE_TAB);
}

TEST(LauncherKeyfile, HostWrittenPlayersSurviveALauncherSave) {
  TempDir dir;
  std::string path = dir.file("keybinds.ini");
  testing::internal::CaptureStdout();
  keybinds_file_set_path(path.c_str());
  keybinds_file_load();
  keybinds_file_set(4, 3, SDL_SCANCODE_M);
  keybinds_file_set(1, 0, SDL_SCANCODE_J);
  ASSERT_TRUE(keybinds_file_save());
  testing::internal::GetCapturedStdout();
  fresh_bindings();
  init_quietly(path);
  EXPECT_EQ(vexlinui_keybinds_get_button(2, 0), SDL_SCANCODE_J);
  vexlinui_keybinds_set_button(1, 1, SDL_SCANCODE_G);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(vexlinui_keybinds_save());
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  keybinds_file_set_path(path.c_str());
  keybinds_file_load();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(keybinds_file_get(4, 3), SDL_SCANCODE_M);
  EXPECT_EQ(keybinds_file_get(0, 1), SDL_SCANCODE_G);
  EXPECT_EQ(keybinds_file_get(1, 0), SDL_SCANCODE_J);
}

// Player 2 is the second player, any other number the first; the pad word the game reads from
// the launcher's keys leaves the deeper rows out, and so does the launcher's own word, which
// has the buttons in the joypad register's order.
TEST(LauncherKeyfile, PlayerRuleAndPadWord) {
  fresh_bindings();
  uint8_t state[SDL_NUM_SCANCODES] = {};
  state[SDL_SCANCODE_Z] = 1;       // b
  state[SDL_SCANCODE_RETURN] = 1;  // start
  state[SDL_SCANCODE_V] = 1;       // r
  state[SDL_SCANCODE_Q] = 1;       // l2: no part in the word
  EXPECT_EQ(keybinds_file_pad_word(state, 0), (1u << 0) | (1u << 3) | (1u << 11));
  vexlinui_keybinds_set_button(2, 0, 0);
  EXPECT_EQ(vexlinui_keybinds_get_button(2, 0), 0);
  EXPECT_EQ(vexlinui_keybinds_get_button(7, 0), SDL_SCANCODE_X);  // any other player: the first
  EXPECT_EQ(vexlinui_keybinds_get_button(1, 14), 0);              // l3: unbound by default
  EXPECT_EQ(vexlinui_keybinds_get_button(1, 16), 0);

  // b is bit 11, start 8, r 0. Player 2 loses b once its key is gone.
  vexlinui_keybinds_set_button(2, 1, 0);
  const struct {
    int player;
    uint16_t word;
  } words[] = {{1, 0x901}, {2, 0x101}, {0, 0x901}, {3, 0x901}, {8, 0x901}, {-2, 0x901}};
  for (const auto& w : words) EXPECT_EQ(vexlinui_keybinds_read_player(state, w.player), w.word) << w.player;
  EXPECT_EQ(vexlinui_keybinds_read_player(nullptr, 1), 0);
  // Every key held: the twelve bits and no more, though l2 and r2 are bound.
  uint8_t all[SDL_NUM_SCANCODES];
  memset(all, 1, sizeof(all));
  EXPECT_EQ(vexlinui_keybinds_read_player(all, 1), 0xFFF);
  fresh_bindings();
}

// The sixteen rows by name, and the record behind them: the launcher's players are its first
// two. A reset gives a player back all sixteen defaults, the deeper rows included.
TEST(LauncherKeyfile, RowsAndTheRecordBehindThem) {
  fresh_bindings();
  EXPECT_EQ(vexlinui_keybinds_button_count(), 16);
  const struct {
    int row;
    const char* name;
  } names[] = {{0, "a"}, {7, "select"}, {11, "right"}, {12, "l2"}, {15, "r3"}, {16, "?"}, {1000, "?"}, {-1, "?"}};
  for (const auto& n : names) EXPECT_STREQ(vexlinui_keybinds_button_name(n.row), n.name) << n.row;

  vexlinui_keybinds_set_button(2, 13, SDL_SCANCODE_K);
  vexlinui_keybinds_set_button(5, 4, SDL_SCANCODE_M);  // the first player
  vexlinui_keybinds_set_button(1, 16, SDL_SCANCODE_N);  // no such row
  const KeybindsFilePlayer* players = vexlinui_keybinds_get();
  EXPECT_EQ(players[1].scancode[13], SDL_SCANCODE_K);
  EXPECT_EQ(players[0].scancode[4], SDL_SCANCODE_M);
  EXPECT_EQ(players[1].scancode[4], 6);

  vexlinui_keybinds_reset_player(2);
  EXPECT_EQ(vexlinui_keybinds_get_button(2, 13), 8);  // r2 back on E
  EXPECT_EQ(vexlinui_keybinds_get_button(1, 4), SDL_SCANCODE_M);
  vexlinui_keybinds_reset_player(9);  // the first player
  EXPECT_EQ(vexlinui_keybinds_get_button(1, 4), 6);
}

TEST(LauncherKeyfile, FailedAndRefusedWritesLeaveTheOldBytes) {
  TempDir dir;
  std::string path = dir.write("keybinds.ini", "[player1]\r\na = K\r\n");
  fresh_bindings();
  init_quietly(path);
  vexlinui_keybinds_set_button(1, 0, SDL_SCANCODE_L);
  FilePublishSetWriteLimitForTests(10);
  EXPECT_FALSE(vexlinui_keybinds_save());
  FilePublishSetWriteLimitForTests(-1);
  EXPECT_EQ(read_file_text(path), "[player1]\r\na = K\r\n");
  EXPECT_FALSE(file_exists(path + ".tmp"));
  EXPECT_EQ(vexlinui_keybinds_get_button(1, 0), SDL_SCANCODE_L);  // changed in memory all the same

  // Something under the name that cannot be read: neither the init nor a save replaces it.
  TempDir other;
  std::string fifo = other.file("keybinds.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(init_quietly(fifo), "");
  EXPECT_FALSE(vexlinui_keybinds_save());
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  fresh_bindings();
}
