// The other consoles' binding files: the PlayStation keyboard file, the N64 input file, the NES
// keyboard file, the Genesis sections and the Game Boy lines. Each: the file made from nothing
// (hand-written from the format), the reader's rules, foreign lines kept, and the old bytes kept
// when the file cannot be read. Each profile works in a folder of its own.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "host/file_publish.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_consoles.h"
#include "launcher/binds/launcher_pad_store.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_profiles.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// Reads the expected bytes from the source tree by the path built into QF_SOURCE_DIR, so the
// result does not depend on the working directory, which some tests change.
std::string golden(const char* name) {
  return read_file_text(std::string(QF_SOURCE_DIR) + "/tests/launcher/binds/golden/" + name);
}

// Tells whether the path itself is still a pipe. lstat neither opens it nor follows a link, so the
// check cannot block; a missing path gives false. A store that published a new file over the path
// would turn it into a regular file and fail here.
bool is_fifo(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace

// ---- PlayStation keyboard ----

TEST(PsxKeyboard, NewFileAndTheSnesFamilyFileReplaced) {
  TempDir dir;
  std::string path = dir.file("keybinds.ini");
  vlx_psx_binds_init(path.c_str());
  EXPECT_EQ(read_file_text(path), golden("psx_keybinds_new.ini"));
  // The SNES-family format names none of the PlayStation-only inputs.
  dir.write("keybinds.ini", golden("keybinds_new.ini"));
  vlx_psx_binds_init(path.c_str());
  EXPECT_EQ(read_file_text(path), golden("psx_keybinds_new.ini"));
  EXPECT_EQ(vlx_psx_binds_get(path.c_str(), 0, 0), SDL_SCANCODE_UP);
}

TEST(PsxKeyboard, ReaderRulesAndAlternates) {
  TempDir dir;
  // Builds a [player2] body that sets every input to None, in the index order of kPsxKbKeyName. A
  // player with nothing bound at all is a case of its own, checked further down.
  std::string all_none;
  for (int i = 0; i < kPsxInputs; i++) all_none += std::string(kPsxKbKeyName[i]) + " = None\n";
  // config.ini's reader: '#' starts a comment anywhere, in a header too. The file is written
  // whole, so an include line is not followed (square keeps its default below).
  dir.write("more.ini", "[player1]\nsquare = Q\n");
  const std::string text = "[player1] # the first\r\nCross = X, Mouse1\r\ntriangle = lmb\r\nl1 = , Space\r\n"
                           "!include more.ini\r\n"
                           "r1 = T # beside the shoulder\r\nr2 = Y, U # two\r\n"
                           "[Player3]\nup = K\n[player2]\n" + all_none + "[player6]\nup = K\n";
  std::string path = dir.write("keybinds.ini", text);
  vlx_psx_binds_init(path.c_str());
  EXPECT_EQ(read_file_text(path), text);  // its own format: not rewritten
  const char* p = path.c_str();
  // The getters take an input index: 4 is triangle, 6 cross, 7 square, 8 l1, 10 r1, 11 r2. The key
  // is written "Cross" in the file, so key names match in any case, unlike the section name
  // [Player3].
  EXPECT_EQ(vlx_psx_binds_get(p, 0, 6), SDL_SCANCODE_X);
  // Mouse buttons are numbered from 512 up: Mouse1 is 513 and Mouse5 is 517. The name lmb on the
  // triangle line reads as the same 513.
  EXPECT_EQ(vlx_psx_binds_get_slot(p, 0, 6, 1), 513);
  EXPECT_EQ(vlx_psx_binds_get(p, 0, 4), 513);
  // "l1 = , Space" has an empty first field: the primary is unbound and Space stays in slot 1
  // instead of moving up.
  EXPECT_EQ(vlx_psx_binds_get(p, 0, 8), 0);
  EXPECT_EQ(vlx_psx_binds_get_slot(p, 0, 8, 1), SDL_SCANCODE_SPACE);
  EXPECT_EQ(vlx_psx_binds_get(p, 0, 10), SDL_SCANCODE_T);
  EXPECT_EQ(vlx_psx_binds_get_slot(p, 0, 11, 1), SDL_SCANCODE_U);
  EXPECT_EQ(vlx_psx_binds_get(p, 2, 0), SDL_SCANCODE_UP);  // [Player3] selects nobody
  EXPECT_EQ(vlx_psx_binds_get(p, 1, 5), SDL_SCANCODE_S);   // all unbound: the defaults again
  EXPECT_EQ(vlx_psx_binds_get(p, 5, 0), 0);                // players 6-8 have no keys

  // One input never keeps the same code in both slots. Cross holds X and Mouse1; putting X in slot
  // 1 overwrites Mouse1 and empties slot 0.
  vlx_psx_binds_set_slot(p, 0, 6, 1, SDL_SCANCODE_X);  // the alternate takes the primary's key
  EXPECT_EQ(vlx_psx_binds_get(p, 0, 6), 0);
  vlx_psx_binds_set_slot(p, 0, 7, 1, 517);
  EXPECT_NE(read_file_text(p).find("square    = Z, Mouse5\n"), std::string::npos);
  // The same rule the other way round: square held Z and Mouse5, so 517 as the primary replaces Z
  // and clears the alternate.
  vlx_psx_binds_set(p, 0, 7, 517);  // the primary takes the alternate's
  EXPECT_EQ(vlx_psx_binds_get_slot(p, 0, 7, 1), 0);
  // Cross still has X in slot 1 from the step above. Emptying it, then setting the primary and
  // then the alternate, rebuilds the pair, and the written line lists the primary first.
  vlx_psx_binds_set_slot(p, 0, 6, 1, 0);
  vlx_psx_binds_set_slot(p, 0, 6, 0, SDL_SCANCODE_X);
  vlx_psx_binds_set_slot(p, 0, 6, 1, 513);
  EXPECT_NE(read_file_text(p).find("cross     = X, Mouse1\n"), std::string::npos);
  // A reset covers both slots: the Mouse1 alternate of cross goes, and square returns from Mouse5
  // to its default Z.
  vlx_psx_binds_reset(p, 0);
  EXPECT_EQ(vlx_psx_binds_get_slot(p, 0, 6, 1), 0);
  EXPECT_EQ(vlx_psx_binds_get(p, 0, 7), SDL_SCANCODE_Z);
}

TEST(PsxKeyboard, UnreadableAndUnwritableFilesKeepTheirBytes) {
  TempDir dir;
  std::string fifo = dir.file("keybinds.ini");
  // A pipe stands in for a file that exists but cannot be read. With no writer at the other end a
  // plain blocking open would hang, so the test also depends on init returning.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  vlx_psx_binds_init(fifo.c_str());
  vlx_psx_binds_set(fifo.c_str(), 0, 0, SDL_SCANCODE_K);
  EXPECT_TRUE(is_fifo(fifo));
  // The change lives on in memory although it could not be written, so the getter answers K while
  // the path is still the pipe.
  EXPECT_EQ(vlx_psx_binds_get(fifo.c_str(), 0, 0), SDL_SCANCODE_K);

  TempDir other;
  std::string path = other.file("keybinds.ini");
  vlx_psx_binds_init(path.c_str());
  std::string before = read_file_text(path);
  // The limit makes the next publishes fail: the save returns 0, and neither it nor the set after
  // it may alter the old file or leave its .tmp behind.
  FilePublishSetWriteLimitForTests(40);
  EXPECT_EQ(vlx_psx_binds_save(path.c_str()), 0);
  vlx_psx_binds_set(path.c_str(), 1, 1, SDL_SCANCODE_K);
  // The limit is not tied to a path, so it has to be lifted again or later writes in the same
  // process would fail too.
  FilePublishSetWriteLimitForTests(-1);
  EXPECT_EQ(read_file_text(path), before);
  EXPECT_FALSE(file_exists(path + ".tmp"));
}

// ---- N64 ----

TEST(N64Input, FirstChangeWritesEveryBoundSlot) {
  TempDir dir;
  std::string path = dir.file("input.cfg");
  vlx_n64_binds_init(path.c_str());
  // Loading alone creates nothing here, unlike the PlayStation store, whose init writes a new file
  // at once.
  EXPECT_FALSE(file_exists(path));
  vlx_n64_binds_set(path.c_str(), 0, 0, 0, 1, SDL_SCANCODE_A);
  EXPECT_EQ(read_file_text(path), golden("n64_input_cfg_first_change.cfg"));
}

TEST(N64Input, ReaderRules) {
  TempDir dir;
  std::string path = dir.write("input.cfg",
                               "# c\n"
                               "kb.Z.1=key:9\n"          // slot 1 before slot 0: lost
                               "kb.Z.0=key:10\n"
                               "kb.a.0=key:11\n"          // names are upper case
                               "kb.B.0=none\r\n"
                               "pad.C_UP.0=axis+:5\n"
                               "pad.A.0=joyaxis-:3\n"
                               "pad.B.0=trigger:1\n"      // unknown field
                               "kb.START.2=key:1\n"
                               "joy.A.0=key:1\n");
  const char* p = path.c_str();
  vlx_n64_binds_init(p);
  int kind, code;
  // The arguments after the path are device (0 keyboard, 1 pad), input and slot. Input 2 is Z: the
  // slot 0 line that comes later drops the alternate read before it, so slot 1 reports kind 0 and
  // code -1.
  vlx_n64_binds_get(p, 0, 2, 0, &kind, &code);
  EXPECT_EQ(code, 10);
  vlx_n64_binds_get(p, 0, 2, 1, &kind, &code);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(code, -1);
  // The lower-case "a" line is ignored, so input 0 keeps its default X instead of taking 11.
  vlx_n64_binds_get(p, 0, 0, 0, &kind, &code);
  EXPECT_EQ(code, SDL_SCANCODE_X);
  vlx_n64_binds_get(p, 0, 1, 0, &kind, &code);
  EXPECT_EQ(kind, 0);
  // The value trigger:1 is not understood, so pad B keeps its default, a button (kind 2), rather
  // than becoming unbound.
  vlx_n64_binds_get(p, 1, 1, 0, &kind, &code);
  EXPECT_EQ(kind, 2);
  vlx_n64_binds_get(p, 0, 18, 0, &kind, &code);
  EXPECT_EQ(code, -1);
  // Unbinding a primary writes "none", which reads back unbound.
  vlx_n64_binds_set(p, 0, 3, 0, 0, 40);
  // Kind 0 alone decides that the slot is unbound: the code 40 passed with it does not reach the
  // file.
  EXPECT_NE(read_file_text(p).find("kb.START.0=none\n"), std::string::npos);
  // Loading again makes the next check read the written line rather than the value left in memory
  // by the set.
  vlx_n64_binds_init(p);
  vlx_n64_binds_get(p, 0, 3, 0, &kind, &code);
  EXPECT_EQ(kind, 0);
}

TEST(N64Input, Labels) {
  // The kind selects how the code is named: 3 and 4 are the plus and minus side of a controller
  // axis, so axis 1 with kind 4 is the stick pushed up. Kinds 5 to 7 show plain numbers. A code
  // without a name gets a general label: button 15 gives "Button", axis 6 gives "Axis+", key 400
  // gives "Key 400".
  struct Case {
    int kind, code;
    const char* label;
  } cases[] = {{3, 5, "RT"},        {4, 1, "L-Stick Up"}, {7, 3, "Axis 3-"}, {6, 9, "Axis 9+"},
               {5, 12, "Btn 12"},   {2, 14, "D-Pad Right"}, {2, 15, "Button"}, {3, 6, "Axis+"},
               {1, 4, "A"},         {1, 400, "Key 400"},  {0, -1, "\xE2\x80\x94"}};
  for (const Case& c : cases) {
    char out[32];
    vlx_n64_binds_label(c.kind, c.code, out, sizeof(out));
    EXPECT_STREQ(out, c.label) << c.kind << " " << c.code;
  }
}

TEST(N64Input, CoreSendsPadBindsToTheStoreAndTheSharedDevice) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  // The pad store keeps its state for the whole process. It is cleared before the test and again
  // at its end, so that no mapping passes from one test to another.
  vlx_pad_binds_forget_all_for_tests();
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  m->profile = &kSystemProfileN64;
  launcher_binds_load(m.get(), nullptr, nullptr);
  EXPECT_STREQ(m->pad_labels[0][10], "righty-");
  // The model's arrays count players from 0, the launcher_binds calls from 1: index 2 here is
  // player 3 below. Source 2 is a gamepad, source 1 the keyboard.
  m->settings.sources[2] = 2;
  std::strcpy(m->settings.pad_guids[2], "0300000000000000000000000000abcd");
  std::strcpy(m->pad_names[2], "Gamepad");
  // One change reaches two files: input.cfg gets the line for the shared pad device, and input.ini
  // gets a section named after this pad's GUID. SDL numbers the right trigger axis 5, hence
  // axis+:5.
  launcher_binds_set_pad_button(m.get(), 3, 10, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1);
  EXPECT_STREQ(m->pad_labels[2][10], "righttrigger+");
  EXPECT_NE(read_file_text(dir.file("input.cfg")).find("pad.C_UP.0=axis+:5\n"), std::string::npos);
  EXPECT_NE(read_file_text(dir.file("input.ini")).find("[mapping.0300000000000000000000000000abcd]"), std::string::npos);
  launcher_binds_set_field(m.get(), 3, 0, 1, 2, 3);  // a gamepad seat: the pad device
  int kind, code;
  vlx_n64_binds_get("input.cfg", 1, 0, 1, &kind, &code);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(code, 3);
  launcher_binds_save_n64_gamepad(m.get(), 3);
  // The saved pad is named by the last eight characters of its GUID. The literal is split because
  // a hex escape takes in every hex digit that follows it, and the zeros would become part of
  // \xA6.
  EXPECT_STREQ(m->pad_names[2], "Controller \xE2\x80\xA6" "0000abcd");
  m->settings.sources[0] = 2;
  // Players 1 and 3 now share one pad. Deleting it through player 1 must release both seats: each
  // returns to the keyboard, and player 3 loses the GUID and the custom label.
  std::strcpy(m->settings.pad_guids[0], m->settings.pad_guids[2]);
  launcher_binds_delete_n64_gamepad(m.get(), 1);
  EXPECT_EQ(m->settings.sources[0], 1);
  EXPECT_EQ(m->settings.sources[2], 1);
  EXPECT_STREQ(m->settings.pad_guids[2], "");
  EXPECT_STREQ(m->pad_labels[2][10], "righty-");
  vlx_pad_binds_forget_all_for_tests();
}

// ---- NES ----

TEST(NesKeys, OlderFileGainsTheCameraKeyByKey) {
  TempDir dir;
  std::string path = dir.write("keybinds.ini", golden("nes_no_camera.before"));
  vlx_nes_binds_init(path.c_str());
  EXPECT_EQ(read_file_text(path), golden("nes_no_camera.after"));
  EXPECT_EQ(vlx_nes_binds_get(path.c_str(), 0, 4), SDL_SCANCODE_Z);
}

TEST(NesKeys, NewFileAndReaderRules) {
  TempDir dir;
  std::string path = dir.file("keybinds.ini");
  vlx_nes_binds_init(path.c_str());
  std::string made = read_file_text(path);
  // Only the part before [player2] is compared byte for byte; the later sections are sampled by
  // the searches below.
  EXPECT_EQ(made.substr(0, made.find("[player2]")),
            "# NES Controller Keybinds\n# Edit key names to customize. Use SDL key names.\n"
            "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
            "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n"
            "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\n"
            "right = Right\n\n");
  EXPECT_NE(made.find("[gamepad2]\na = a,b\nb = x,y\nselect = back\n"), std::string::npos);
  EXPECT_NE(made.find("mouse = true\n"), std::string::npos);

  dir.write("keybinds.ini", "[Player1]\na = K\n[zapper]\nmouse = YeS\ncrosshair = on\n[camera]\nlook_up = I\n");
  vlx_nes_binds_init(path.c_str());
  // Both start at the opposite of the expected answer, so a getter that wrote nothing would fail.
  // "YeS" counts as true in any case, while "on" is not a word for true.
  bool mouse = false, crosshair = true;
  vlx_nes_zapper_get(path.c_str(), &mouse, &crosshair);
  EXPECT_TRUE(mouse);
  EXPECT_FALSE(crosshair);
  // The reader wants the section name in lower case, so "a = K" under [Player1] is passed over and
  // input 4, a, stays at its default Z.
  EXPECT_EQ(vlx_nes_binds_get(path.c_str(), 0, 4), SDL_SCANCODE_Z);
  EXPECT_EQ(vlx_nes_camera_bind_get(path.c_str(), 0), SDL_SCANCODE_I);
  vlx_nes_binds_reset(path.c_str(), 2);
  EXPECT_NE(read_file_text(path).find("[player3]\nup = None\ndown = None\nleft = None\nright = None\na = None\nb = None\n"
                                      "start = None\nselect = None\n"),
            std::string::npos);
  vlx_nes_binds_set(path.c_str(), 0, 0, 515);  // a mouse button: kept in memory, no file form
  EXPECT_EQ(vlx_nes_binds_get(path.c_str(), 0, 0), 515);
  EXPECT_NE(read_file_text(path).find("[Player1]\na = K\nup = None\n"), std::string::npos);  // the key writer matches any case

  // Read and rewritten by one dialect, config.ini's: '#' starts a comment anywhere, an include is
  // followed (the writer keeps its line), and the line the reader takes is the one the writer sets.
  dir.write("more.ini", "[player2]\nleft = J\n");
  dir.write("keybinds.ini", "[player2] # the second\nup = K # on the home row\n# down = J\n!include more.ini\n");
  vlx_nes_binds_init(path.c_str());
  EXPECT_EQ(vlx_nes_binds_get(path.c_str(), 1, 0), SDL_SCANCODE_K);
  EXPECT_EQ(vlx_nes_binds_get(path.c_str(), 1, 2), SDL_SCANCODE_J);
  vlx_nes_binds_set(path.c_str(), 1, 1, SDL_SCANCODE_L);
  // rfind with position 0 tests for a prefix: the header and the up line must keep their comments,
  // with the new down line right after them.
  EXPECT_EQ(read_file_text(path).rfind("[player2] # the second\nup = K # on the home row\ndown = L\n", 0), 0u)
      << read_file_text(path);
}

namespace {
int s_nes_publishes = 0;
// The comparison adds 1 for the rename step and 0 for other steps, so one finished publish counts
// once. The hook is a plain function without a context argument, which is why the counter is a
// static.
void count_nes_publish(const char*, FilePublishStep step) { s_nes_publishes += step == kPublishRenamed; }
}  // namespace

// Each action of the NES store (a key, a player's reset, the Zapper pair, a camera key, the camera
// reset) is one rewrite of its file, whatever number of keys it changes.
TEST(NesKeys, EachActionIsOneRewrite) {
  TempDir dir;
  std::string path = dir.write("keybinds.ini", "[player1]\na = K\n");
  vlx_nes_binds_init(path.c_str());  // adds the camera keys the file lacks
  struct Action { const char* name; std::function<void()> run; };
  const Action actions[] = {
      {"one key", [&] { vlx_nes_binds_set(path.c_str(), 0, 4, SDL_SCANCODE_Q); }},
      {"player reset", [&] { vlx_nes_binds_reset(path.c_str(), 1); }},
      {"zapper pair", [&] { vlx_nes_zapper_set(path.c_str(), 0, 1); }},
      {"one camera key", [&] { vlx_nes_camera_bind_set(path.c_str(), 0, SDL_SCANCODE_U); }},
      {"camera reset", [&] { vlx_nes_camera_bind_reset(path.c_str()); }},
  };
  // Installed only after init, whose own rewrite for the camera keys must not be counted.
  FilePublishSetStepHookForTests(count_nes_publish);
  for (const Action& a : actions) {
    SCOPED_TRACE(a.name);
    s_nes_publishes = 0;
    a.run();
    EXPECT_EQ(s_nes_publishes, 1);
  }
  FilePublishSetStepHookForTests(nullptr);
  const std::string text = read_file_text(path);
  EXPECT_NE(text.find("mouse = false\ncrosshair = true\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[player2]\nup = "), std::string::npos) << text;
  EXPECT_NE(vlx_nes_camera_bind_get(path.c_str(), 0), SDL_SCANCODE_U);  // the reset came last
}

TEST(NesKeys, UnreadableFileIsNotReplaced) {
  TempDir dir;
  std::string fifo = dir.file("keybinds.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  vlx_nes_binds_init(fifo.c_str());
  vlx_nes_binds_set(fifo.c_str(), 0, 0, SDL_SCANCODE_K);
  vlx_nes_zapper_set(fifo.c_str(), 0, 0);
  EXPECT_TRUE(is_fifo(fifo));
}

// ---- Genesis ----

TEST(GenesisBinds, MissingSectionIsAppendedWhole) {
  TempDir dir;
  std::string path = dir.write("settings.ini", golden("genesis_no_p2.before"));
  vlx_genesis_binds_init(path.c_str());
  // A player whose section is missing still answers with the defaults. The first change then
  // writes the complete section, not just the changed key.
  EXPECT_EQ(vlx_genesis_binds_get_key(path.c_str(), 1, 0), SDL_SCANCODE_I);
  vlx_genesis_binds_set_key(path.c_str(), 1, 0, 30);
  EXPECT_EQ(read_file_text(path), golden("genesis_no_p2.after"));
}

TEST(GenesisBinds, ReaderAndSectionRewrite) {
  TempDir dir;
  std::string path = dir.write("settings.ini",
                               "[input.p1]\n"
                               "key.A=30\n"
                               "; mine\n"
                               "pad.A = axis:2:-\n"
                               "pad.B = axis:2\n"
                               "pad.C = none\n"
                               "key.A = 31\n"
                               "\n"
                               "[audio]\nrate = 48000\n");
  const char* p = path.c_str();
  vlx_genesis_binds_init(p);
  EXPECT_EQ(vlx_genesis_binds_get_key(p, 0, 4), 31);  // the later line read last
  int kind, index, direction;
  // The direction is the return value as well as an output: axis:2:- gives -1, with kind 2 for an
  // axis and index 2.
  EXPECT_EQ(vlx_genesis_binds_get_pad(p, 0, 4, &kind, &index, &direction), -1);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(index, 2);
  // An axis without a sign counts as the plus side. The three outputs may be null when only the
  // direction is wanted.
  EXPECT_EQ(vlx_genesis_binds_get_pad(p, 0, 5, nullptr, nullptr, nullptr), 1);
  vlx_genesis_binds_get_pad(p, 0, 6, &kind, &index, &direction);
  EXPECT_EQ(kind, 0);
  // Kind 1 is a button, which has no direction: the -1 given here reads back as 0.
  vlx_genesis_binds_set_pad(p, 0, 6, 1, 7, -1);
  vlx_genesis_binds_get_pad(p, 0, 6, &kind, &index, &direction);
  EXPECT_EQ(direction, 0);
  std::string t = read_file_text(p);
  // The change rewrites the known lines of the section in place from memory: both key.A lines now
  // say 31, axis:2 gains its sign, and the foreign comment stays put. Inputs the section lacked
  // follow from key.Up on, ahead of the blank line before [audio].
  EXPECT_EQ(t.substr(0, t.find("key.Up")), "[input.p1]\nkey.A = 31\n; mine\npad.A = axis:2:-\npad.B = axis:2:+\n"
                                           "pad.C = button:7\nkey.A = 31\n");
  EXPECT_NE(t.find("pad.Mode = button:4\n\n[audio]\nrate = 48000\n"), std::string::npos);
  vlx_genesis_binds_reset(p, 2);
  EXPECT_EQ(vlx_genesis_binds_get_key(p, 2, 0), 0);
  vlx_genesis_binds_get_pad(p, 2, 0, &kind, &index, &direction);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(index, 11);
  EXPECT_NE(read_file_text(p).find("[input.p3]\nkey.Up = 0\n"), std::string::npos);
}

// ---- Game Boy ----

TEST(GameBoyBinds, FirstChangeWritesSixteenLines) {
  TempDir dir;
  std::string path = dir.file("runtime_prefs.ini");
  vlx_gb_binds_init(path.c_str());
  EXPECT_EQ(vlx_gb_binds_get(path.c_str(), 7), SDL_SCANCODE_BACKSPACE);
  // Any setter call, even one that clears a slot, writes the whole table: 8 actions with 2 slots
  // each.
  vlx_gb_binds_set_slot(path.c_str(), 7, 1, 0);
  EXPECT_EQ(read_file_text(path), golden("gb_prefs_first_change.ini"));
}

TEST(GameBoyBinds, DuplicatesAreSettledOnLoad) {
  // Actions are numbered up, down, left, right, a, b, start, select, and a key may sit in one slot
  // only. In the first two cases 82 is the Up key, the default of action 0: given to left by the
  // file, it stays there and up slot 0 becomes 0.
  struct Case {
    const char* text;
    int action, slot, want;
  } cases[] = {
      {"keyboard.left.0=key:82\n", 2, 0, 82},                                // a custom key wins over a default
      {"keyboard.left.0=key:82\n", 0, 0, 0},
      {"keyboard.up.1=key:50\nkeyboard.select.0=key:50\n", 7, 0, 50},        // slot 0 wins
      {"keyboard.up.1=key:50\nkeyboard.select.0=key:50\n", 0, 1, 0},
      {"keyboard.down.1=key:51\nkeyboard.left.1=key:51\n", 1, 1, 51},        // the earlier action wins
      {"keyboard.down.1=key:51\nkeyboard.left.1=key:51\n", 2, 1, 0},
      {"keyboard.start.1=none\nkeyboard.select.1 = none\n", 7, 1, 0},
      {"keyboard.a.0=bogus\n  keyboard.b.0  =  key:5  \n", 5, 0, 5},
      {"keyboard.a.0=bogus\n", 4, 0, SDL_SCANCODE_Z},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    std::string path = dir.write("runtime_prefs.ini", c.text);
    vlx_gb_binds_init(path.c_str());
    EXPECT_EQ(vlx_gb_binds_get_slot(path.c_str(), c.action, c.slot), c.want);
  }
}

TEST(GameBoyBinds, SettersAndTheHostsLines) {
  TempDir dir;
  std::string path = dir.write("runtime_prefs.ini", "keyboard.up.0=key:82\nvolume=70\n  keyboard.up.1 = key:26\n");
  const char* p = path.c_str();
  vlx_gb_binds_init(p);
  vlx_gb_binds_set_slot(p, 5, 1, SDL_SCANCODE_Z);  // Z leaves "a" slot 0
  EXPECT_EQ(vlx_gb_binds_get(p, 4), 0);
  // 600 lies beyond SDL's 512 scancodes, so it is refused and b keeps Z in slot 1. The next call
  // names slot 2, although an action has only slots 0 and 1.
  vlx_gb_binds_set_slot(p, 5, 1, 600);
  vlx_gb_binds_set_slot(p, 4, 2, 9);
  EXPECT_EQ(vlx_gb_binds_get_slot(p, 5, 1), SDL_SCANCODE_Z);
  vlx_gb_binds_set_slot(p, 6, 0, 0);
  EXPECT_EQ(vlx_gb_binds_get(p, 6), 0);
  EXPECT_EQ(vlx_gb_binds_get(p, 0), SDL_SCANCODE_UP);
  std::string t = read_file_text(p);
  // Known lines are rewritten where they stand, which removes the spaces around keyboard.up.1, and
  // the host's volume line keeps its place between them. The lines that were missing come after,
  // starting with keyboard.down.
  EXPECT_EQ(t.substr(0, t.find("keyboard.down")), "keyboard.up.0=key:82\nvolume=70\nkeyboard.up.1=key:26\n");
  EXPECT_NE(t.find("keyboard.a.0=none\n"), std::string::npos);
  // Z is scancode 29. It left slot 0 of a, which is now written as none, so the file holds the key
  // once.
  EXPECT_NE(t.find("keyboard.b.1=key:29\n"), std::string::npos);

  TempDir other;
  std::string fifo = other.file("runtime_prefs.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  vlx_gb_binds_init(fifo.c_str());
  vlx_gb_binds_reset(fifo.c_str());
  EXPECT_TRUE(is_fifo(fifo));
}
