// The save-state browser: a scripted input timeline (opening once while held, the 350/90 ms
// repeat, wrap-around, typed keys, the input guard after closing), saves and loads from the
// menu with their status lines and OSD messages, failed saves that keep the old slot, the
// ".thumb" file format and its malformed forms, the compose hook, the hint line of the keys, and
// the panel in five states against golden pictures painted by tests/golden/make_overlay_golden.py.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "rtl_test_machine.h"
#include "runtime/save_slots.h"
#include "runtime/snes_osd.h"
#include "runtime/snes_savestate_menu.h"
#include "save_fixture.h"
#include "support/child_deadline.h"
#include "support/png_image.h"

namespace {

constexpr int B = 0x001, SELECT = 0x004, UP = 0x010, DOWN = 0x020, A = 0x100, X = 0x200,
              R = 0x800, CHORD = SELECT | R;
constexpr time_t kOldTime = 1700000000;  // 2023-11-14 22:13 UTC
constexpr time_t kNewTime = 1717243200;  // 2024-06-01 12:00 UTC
constexpr int kThumbPixels = kSavestateThumbWidth * kSavestateThumbHeight;

uint32_t s_osd_ms = 0;
uint32_t osd_clock() { return s_osd_ms; }

// The thumbnail the tests store in slot files (the golden script paints the same).
std::vector<uint32_t> thumb_pattern() {
  std::vector<uint32_t> t(kThumbPixels);
  for (int y = 0; y < kSavestateThumbHeight; ++y)
    for (int x = 0; x < kSavestateThumbWidth; ++x)
      t[y * kSavestateThumbWidth + x] = 0xFF000000u | uint32_t((2 * x) & 0xFF) << 16 |
                                        uint32_t((2 * y) & 0xFF) << 8 |
                                        (((x / 16 + y / 16) % 2) ? 0xFFu : 0u);
  return t;
}

// A 256x224 game frame, 0x00RRGGBB as the PPU draws it.
std::vector<uint32_t> frame_pattern() {
  std::vector<uint32_t> f(256 * 224);
  for (int y = 0; y < 224; ++y)
    for (int x = 0; x < 256; ++x) f[y * 256 + x] = uint32_t(x & 0xFF) << 16 | uint32_t(y) << 8 | 0x40;
  return f;
}

std::string slot_file(int slot) {
  char path[kSlotPathCapacity];
  RtlSaveSlotPath(slot, path, sizeof(path));
  return path;
}

void set_mtime(const std::string& path, time_t when) {
  utimbuf times{when, when};
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

std::string osd_message() {
  const char* m = snes_osd_message_for_tests();
  return m ? m : "(none)";
}

std::string status() { return snes_savestate_menu_status_for_tests(); }

// A machine, a scratch save root, UTC dates, a closed menu and a quiet OSD.
struct Menu : ::testing::Test {
  RtlTestMachine machine;
  ScratchDir dir;
  std::string old_tz;
  bool had_tz = false;

  void SetUp() override {
    ASSERT_TRUE(RtlSetSaveRoot(dir.path.c_str()));
    if (const char* tz = getenv("TZ")) had_tz = true, old_tz = tz;
    setenv("TZ", "UTC", 1);
    tzset();
    snes_savestate_menu_reset_for_tests();
    s_osd_ms = 1000;
    snes_osd_set_clocks_for_tests(osd_clock, nullptr, nullptr);
    snes_osd_reset_for_tests();
  }
  void TearDown() override {
    snes_savestate_menu_reset_for_tests();
    snes_osd_reset_for_tests();
    snes_osd_set_clocks_for_tests(nullptr, nullptr, nullptr);
    FilePublishSetWriteLimitForTests(-1);
    RtlSetSlotSavedHook(nullptr);
    RtlForgetRefusedSlotsForTests();
    RtlSetSaveRoot(nullptr);
    if (had_tz)
      setenv("TZ", old_tz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  static void open_menu() {
    snes_savestate_menu_poll_open(0);
    ASSERT_EQ(snes_savestate_menu_poll_open(CHORD), 1);
    snes_savestate_menu_poll_nav(0, 0);  // the chord released
  }
  // A fresh press of buttons inside the menu loop, then their release.
  static void press(int buttons, uint32_t now = 0) {
    snes_savestate_menu_poll_nav(buttons, now);
    snes_savestate_menu_poll_nav(0, now);
  }
  static void old_state_in(int slot, bool with_thumb) {
    const std::string path = slot_file(slot);
    ASSERT_TRUE(write_bytes(path, snapshot_bytes()));
    if (with_thumb) {
      ASSERT_TRUE(snes_savestate_thumb_write(path.c_str(), thumb_pattern().data()));
    }
    set_mtime(path, kOldTime);
  }
  static ::testing::AssertionResult panel_matches(const char* golden) {
    const uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    if (!snes_savestate_menu_overlay_image(&pixels, &w, &h))
      return ::testing::AssertionFailure() << "the menu handed out no panel";
    return matches_overlay_golden(golden, pixels, w, h);
  }
};

enum Call { kOpen, kNav, kKey, kFilter };
struct Step {
  const char* what;
  Call call;
  int value;      // inputs, or the key
  uint32_t now;   // milliseconds, or the key's repeat flag
  int result;     // of poll_open or filter; -1 when not checked
  int open;
  int selected;
};

void run_timeline(const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    int result = -1;
    switch (s.call) {
      case kOpen: result = snes_savestate_menu_poll_open(s.value); break;
      case kNav: snes_savestate_menu_poll_nav(s.value, s.now); break;
      case kKey: snes_savestate_menu_handle_key(s.value, int(s.now)); break;
      case kFilter: result = snes_savestate_menu_filter_guest_input(s.value); break;
    }
    if (s.result >= 0) {
      EXPECT_EQ(result, s.result);
    }
    EXPECT_EQ(snes_savestate_menu_is_open(), s.open);
    EXPECT_EQ(snes_savestate_menu_selected(), s.selected);
  }
}

}  // namespace

TEST_F(Menu, InputTimelineOpensOnceRepeatsWrapsAndGuardsAfterClosing) {
  run_timeline({
      {"nothing held", kOpen, 0, 0, 0, 0, 0},
      {"R alone", kOpen, R, 0, 0, 0, 0},
      {"Select joins R: opens", kOpen, CHORD, 0, 1, 1, 0},
      {"chord still held: no second opening", kOpen, CHORD, 0, 0, 1, 0},
      {"chord held into the menu loop: not fresh", kNav, CHORD, 0, -1, 1, 0},
      {"released", kNav, 0, 10, -1, 1, 0},
      {"Down: moves at once", kNav, DOWN, 100, -1, 1, 1},
      {"held 349 ms", kNav, DOWN, 449, -1, 1, 1},
      {"held 350 ms: first repeat", kNav, DOWN, 450, -1, 1, 2},
      {"89 ms later", kNav, DOWN, 539, -1, 1, 2},
      {"90 ms later", kNav, DOWN, 540, -1, 1, 3},
      {"every 90 ms", kNav, DOWN, 630, -1, 1, 4},
      {"released", kNav, 0, 640, -1, 1, 4},
      {"Up", kNav, UP, 650, -1, 1, 3},
      {"Up and Down: Down wins, a new direction moves at once", kNav, UP | DOWN, 660, -1, 1, 4},
      {"released", kNav, 0, 670, -1, 1, 4},
      {"'=' types slot 12", kKey, '=', 0, -1, 1, 11},
      {"Down to the quick slot", kNav, DOWN, 700, -1, 1, 12},
      {"released", kNav, 0, 710, -1, 1, 12},
      {"Down from the quick slot wraps to slot 1", kNav, DOWN, 800, -1, 1, 0},
      {"released", kNav, 0, 810, -1, 1, 0},
      {"Up from slot 1 wraps to the quick slot", kNav, UP, 900, -1, 1, 12},
      {"released", kNav, 0, 910, -1, 1, 12},
      {"'5' as a key repeat: ignored", kKey, '5', 1, -1, 1, 12},
      {"'5' types slot 5", kKey, '5', 0, -1, 1, 4},
      {"'0' types slot 10", kKey, '0', 0, -1, 1, 9},
      {"'-' types slot 11", kKey, '-', 0, -1, 1, 10},
      {"'q' types the quick slot", kKey, 'q', 0, -1, 1, 12},
      {"'1' types slot 1", kKey, '1', 0, -1, 1, 0},
      {"other keys are ignored", kKey, 'x', 0, -1, 1, 0},
      {"Select alone does not close", kNav, SELECT, 1000, -1, 1, 0},
      {"R joins: the chord again closes", kNav, CHORD, 1010, -1, 0, 0},
      {"closed: the held chord is withheld, a fresh B passes", kFilter, CHORD | B, 0, B, 0, 0},
      {"R released: Select still withheld", kFilter, SELECT, 0, 0, 0, 0},
      {"all released", kFilter, 0, 0, 0, 0, 0},
      {"pressed again: reaches the guest", kFilter, CHORD, 0, CHORD, 0, 0},
      {"chord held since the menu loop: not fresh", kOpen, CHORD, 0, 0, 0, 0},
      {"released", kOpen, 0, 0, 0, 0, 0},
      {"pressed: opens, the cursor kept", kOpen, CHORD, 0, 1, 1, 0},
      {"B closes", kNav, B | CHORD, 3000, -1, 0, 0},
      {"B withheld", kFilter, B, 0, 0, 0, 0},
      {"closed menu ignores navigation", kNav, DOWN, 4000, -1, 0, 0},
      {"closed menu ignores keys", kKey, '7', 0, -1, 0, 0},
  });
}

TEST_F(Menu, EscapeAndBackspaceCloseAndTheHostsCloseArmsTheGuard) {
  for (int key : {27, 8}) {
    SCOPED_TRACE(key);
    open_menu();
    snes_savestate_menu_handle_key(key, 1);  // a repeat: ignored
    EXPECT_EQ(snes_savestate_menu_is_open(), 1);
    snes_savestate_menu_handle_key(key, 0);
    EXPECT_EQ(snes_savestate_menu_is_open(), 0);
  }
  open_menu();
  snes_savestate_menu_poll_nav(A | DOWN, 0);
  snes_savestate_menu_close();
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(A | DOWN | B), B);
  EXPECT_EQ(snes_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 0);
}

TEST_F(Menu, EmptySlotsAreReportedNotLoaded) {
  struct Case {
    int key;
    const char* status;
    const char* osd;
  };
  const Case kCases[] = {{'5', "SLOT 05 IS EMPTY", "Slot 4 empty"},
                         {'1', "SLOT 01 IS EMPTY", "Slot 0 empty"},
                         {'q', "QUICK SLOT IS EMPTY", "Quick slot is empty"}};
  // An empty file is no state either.
  ASSERT_TRUE(write_bytes(slot_file(0), {}));
  open_menu();
  const uint32_t generation = uint32_t(RtlStateGeneration());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.status);
    snes_savestate_menu_handle_key(c.key, 0);
    EXPECT_EQ(status(), "");
    press(A);
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(osd_message(), c.osd);
    EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  }
  EXPECT_EQ(uint32_t(RtlStateGeneration()), generation);
}

TEST_F(Menu, SaveThenLoadFromTheMenu) {
  const std::vector<uint32_t> frame = frame_pattern();
  snes_savestate_menu_note_frame(frame.data(), 256, 224);
  open_menu();
  snes_savestate_menu_handle_key('3', 0);
  press(X);
  EXPECT_EQ(status(), "SAVED SLOT 03");
  EXPECT_EQ(osd_message(), "Slot 2 saved");
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  EXPECT_EQ(read_file_bytes(slot_file(2)), snapshot_bytes());
  // The thumbnail is the frame from before the menu, every second pixel of every second row.
  std::vector<uint32_t> thumb(kThumbPixels);
  ASSERT_TRUE(snes_savestate_thumb_read(slot_file(2).c_str(), thumb.data()));
  EXPECT_EQ(thumb[0], 0xFF000040u);
  EXPECT_EQ(thumb[5 * 128 + 7], frame[10 * 256 + 14] | 0xFF000000u);
  EXPECT_EQ(thumb[111 * 128 + 127], frame[222 * 256 + 254] | 0xFF000000u);
  EXPECT_FALSE(file_exists(slot_file(2) + ".thumb.tmp"));

  // Loading it back: the machine changes to the saved state, the menu closes, and the A that
  // confirmed the load is withheld from the guest until released.
  const uint8_t saved_byte = g_ram[0x100];
  g_ram[0x100] ^= 0xFF;
  const uint64_t generation = RtlStateGeneration();
  snes_savestate_menu_poll_nav(A, 0);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
  EXPECT_EQ(osd_message(), "Slot 2 loaded");
  EXPECT_EQ(g_ram[0x100], saved_byte);
  EXPECT_GT(RtlStateGeneration(), generation);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(A), 0);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(0), 0);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(A), A);
}

TEST_F(Menu, QuickSlotSavedFromTheMenuMatchesItsPicture) {
  old_state_in(10, false);
  const std::vector<uint32_t> frame = frame_pattern();
  snes_savestate_menu_note_frame(frame.data(), 256, 224);
  open_menu();
  // Frames noted while the menu is open do not replace the picture a save will keep.
  const std::vector<uint32_t> red(256 * 224, 0xFF0000);
  snes_savestate_menu_note_frame(red.data(), 256, 224);
  snes_savestate_menu_handle_key('q', 0);
  press(X);
  EXPECT_EQ(status(), "QUICK STATE SAVED");
  EXPECT_EQ(osd_message(), "Quick state saved");
  set_mtime(slot_file(kQuickSlot), kNewTime);
  EXPECT_TRUE(panel_matches("menu_quick_saved.png"));
}

TEST_F(Menu, FirstOpeningOverAnEmptyFolderMatchesItsPicture) {
  open_menu();
  EXPECT_TRUE(panel_matches("menu_first_open.png"));
  EXPECT_EQ(snes_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 1);
  // Redrawn after other rows and a status line were shown, the panel is the same again.
  snes_savestate_menu_handle_key('q', 0);
  press(A);
  EXPECT_EQ(status(), "QUICK SLOT IS EMPTY");
  snes_savestate_menu_overlay_image(nullptr, nullptr, nullptr);
  snes_savestate_menu_handle_key('1', 0);
  EXPECT_TRUE(panel_matches("menu_first_open.png"));
}

TEST_F(Menu, EmptyLoadUnderASlotWithAThumbnailMatchesItsPicture) {
  old_state_in(3, true);
  open_menu();
  snes_savestate_menu_handle_key('5', 0);
  press(A);
  EXPECT_TRUE(panel_matches("menu_empty_load.png"));
}

// The fault this mends: the footer's blue (X) badge said SAVE while its hint line said "X LOAD"
// (the keyboard's X presses the pad's A). The hint line now names each key by the badge it
// presses, from the keys player 1 has; and with Autosave on, slot 0 says that every quit replaces
// it, and slots this cartridge does not load say why and that a save keeps them first.
TEST_F(Menu, MarkedSlotsAutosaveAndPlayerOnesKeysMatchTheirPicture) {
  old_state_in(0, true);
  ASSERT_TRUE(write_bytes(slot_file(1), {'n', 'o', ' ', 's', 't', 'a', 't', 'e'}));
  std::vector<uint8_t> newer_version = {'S', 'L', 'T', 'R', 99, 0, 0, 0};
  newer_version.resize(64, 0);
  ASSERT_TRUE(write_bytes(slot_file(2), newer_version));
  set_mtime(slot_file(1), kOldTime);
  set_mtime(slot_file(2), kOldTime);
  snes_savestate_menu_set_autosave_slot(0);
  snes_savestate_menu_set_keys("Return", "Space", nullptr);
  open_menu();
  EXPECT_TRUE(panel_matches("menu_marked_slots.png"));
  EXPECT_STREQ(snes_savestate_menu_slot_mark(0), "");
  EXPECT_STREQ(snes_savestate_menu_slot_mark(1), "DAMAGED");
  EXPECT_STREQ(snes_savestate_menu_slot_mark(2), "ANOTHER BUILD'S STATE");
  EXPECT_STREQ(snes_savestate_menu_slot_mark(3), "") << "an empty slot";
}

TEST(SavestateMenu, TheHintLineNamesEachKeyByTheButtonItPresses) {
  struct Case {
    const char *a, *x, *b, *hint;
  };
  const Case kCases[] = {
      {"X", "S", "Z", "KEYS: X=(A)  S=(X)  Z=(B)  ARROWS SLOT  ESC BACK  Q QUICK"},
      {"Return", "", nullptr, "KEYS: RETURN=(A)  ARROWS SLOT  ESC BACK  Q QUICK"},
      {nullptr, nullptr, nullptr, "KEYS: ARROWS SLOT  ESC BACK  Q QUICK"},
      // Long names are cut, and the line is made to fit between the panel's margins.
      {"Right Shift", "Keypad Enter", "Left Ctrl", "KEYS: RIGHT S=(A) KEYPAD =(X) LEFT CT=(B) ESC BACK  Q QUICK"},
  };
  for (const Case& c : kCases) {
    snes_savestate_menu_reset_for_tests();
    SCOPED_TRACE(c.hint);
    snes_savestate_menu_set_keys(c.a, c.x, c.b);
    std::string hint = snes_savestate_menu_hint_for_tests();
    for (char& ch : hint) ch = char(toupper(static_cast<unsigned char>(ch)));  // as the font draws it
    EXPECT_EQ(hint, c.hint);
    EXPECT_LE(hint.size() * 8, size_t(512 - 2 * 20));
  }
  snes_savestate_menu_reset_for_tests();
  EXPECT_STREQ(snes_savestate_menu_hint_for_tests(), "KEYS: X=(A)  S=(X)  Z=(B)  ARROWS SLOT  ESC BACK  Q QUICK")
      << "the default keys until the host tells";
}

// A save that fails leaves the old state, its date and its thumbnail, and says so.
TEST_F(Menu, FailedSaveKeepsTheOldSlotAndReportsTheFailure) {
  old_state_in(1, true);
  const std::vector<uint8_t> old_state = read_file_bytes(slot_file(1));
  const std::vector<uint8_t> old_thumb = read_file_bytes(slot_file(1) + ".thumb");
  const std::vector<uint32_t> frame = frame_pattern();
  snes_savestate_menu_note_frame(frame.data(), 256, 224);
  g_ram[0x200] ^= 0x5A;  // a state different from the one in the slot
  open_menu();
  press(DOWN);
  FilePublishSetWriteLimitForTests(0);  // the disk is full
  press(X);
  FilePublishSetWriteLimitForTests(-1);
  EXPECT_EQ(status(), "SAVE FAILED: SLOT 02");
  EXPECT_EQ(osd_message(), "(none)");
  EXPECT_EQ(read_file_bytes(slot_file(1)), old_state);
  EXPECT_EQ(read_file_bytes(slot_file(1) + ".thumb"), old_thumb);
  EXPECT_TRUE(panel_matches("menu_save_failed.png"));

  FilePublishSetWriteLimitForTests(0);
  snes_savestate_menu_handle_key('q', 0);
  press(X);
  FilePublishSetWriteLimitForTests(-1);
  EXPECT_EQ(status(), "QUICK SAVE FAILED");
  EXPECT_FALSE(file_exists(slot_file(kQuickSlot)));
}

// A state that landed but whose thumbnail could not be written must not keep the old picture,
// which shows another state.
TEST_F(Menu, ThumbnailThatCannotBeWrittenDropsTheOldOne) {
  old_state_in(0, true);
  const std::vector<uint32_t> frame = frame_pattern();
  snes_savestate_menu_note_frame(frame.data(), 256, 224);
  g_ram[0x300] ^= 0x33;
  const size_t state_size = snapshot_bytes().size();
  open_menu();
  FilePublishSetWriteLimitForTests(static_cast<long long>(state_size) + 1000);
  press(X);
  FilePublishSetWriteLimitForTests(-1);
  EXPECT_EQ(status(), "SAVED SLOT 01");
  EXPECT_EQ(read_file_bytes(slot_file(0)), snapshot_bytes());
  EXPECT_FALSE(file_exists(slot_file(0) + ".thumb"));
  EXPECT_FALSE(file_exists(slot_file(0) + ".thumb.tmp"));
  // The row shows the plain "saved" box.
  const uint32_t* pixels = nullptr;
  ASSERT_EQ(snes_savestate_menu_overlay_image(&pixels, nullptr, nullptr), 1);
  EXPECT_EQ(pixels[(52 + 3 + 10) * 512 + 108 + 10], 0xFF242A35u);

  // Without any picture of the new state the old thumbnail goes as well.
  snes_savestate_menu_reset_for_tests();
  old_state_in(4, true);
  snes_savestate_menu_note_slot_saved(4);
  EXPECT_FALSE(file_exists(slot_file(4) + ".thumb"));
}

// A refused load keeps the menu open and says why on the OSD; a save to that slot afterwards
// keeps the refused file as "<slot>.bad" instead of replacing it unseen.
TEST_F(Menu, LoadThatIsRefusedKeepsTheMenuOpen) {
  const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e'};
  ASSERT_TRUE(write_bytes(slot_file(0), junk));
  ASSERT_TRUE(write_bytes(slot_file(kQuickSlot), {'x'}));
  const std::vector<uint8_t> before = snapshot_bytes();
  open_menu();
  testing::internal::CaptureStderr();
  press(A);
  EXPECT_EQ(status(), "LOAD FAILED: SLOT 01");
  EXPECT_EQ(osd_message(), "Slot 0 not loaded: not a save state");
  snes_savestate_menu_handle_key('q', 0);
  press(A);
  EXPECT_EQ(status(), "QUICK LOAD FAILED");
  EXPECT_EQ(osd_message(), "Quick slot not loaded: too short");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[saves] slot 0 not loaded: " + slot_file(0) + ": not a save state"), std::string::npos) << err;
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  EXPECT_EQ(snapshot_bytes(), before);
  press(DOWN);  // moving clears the status
  EXPECT_EQ(status(), "");

  snes_savestate_menu_handle_key('1', 0);
  press(X);
  EXPECT_EQ(status(), "SAVED SLOT 01");
  EXPECT_EQ(read_file_bytes(slot_file(0) + ".bad"), junk);
  EXPECT_EQ(read_file_bytes(slot_file(0)), snapshot_bytes());
}

TEST_F(Menu, ThumbFileRoundTripsAndMalformedFilesShowNoPicture) {
  const std::string slot = slot_file(0);
  const std::vector<uint32_t> pattern = thumb_pattern();
  ASSERT_TRUE(snes_savestate_thumb_write(slot.c_str(), pattern.data()));
  const std::vector<uint8_t> good = read_file_bytes(slot + ".thumb");
  ASSERT_EQ(good.size(), size_t(kSavestateThumbFileSize));
  EXPECT_EQ(std::string(good.begin(), good.begin() + 4), "STHB");
  EXPECT_EQ(good[4], 128);
  EXPECT_EQ(good[8], 112);
  EXPECT_EQ(good[12], 0x00);  // the first pixel, little-endian: blue, green, red, alpha
  EXPECT_EQ(good[15], 0xFF);
  std::vector<uint32_t> back(kThumbPixels);
  ASSERT_TRUE(snes_savestate_thumb_read(slot.c_str(), back.data()));
  EXPECT_EQ(back, pattern);

  auto with = [&](size_t offset, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[offset] = value;
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool shown;
  };
  std::vector<uint8_t> trailing = good;
  trailing.insert(trailing.end(), {1, 2, 3});
  const Case kCases[] = {
      {"wrong magic", with(0, 'X'), false},
      {"width 64", with(4, 64), false},
      {"height 113", with(8, 113), false},
      {"width with a high byte", with(7, 1), false},
      {"only 1000 pixels", std::vector<uint8_t>(good.begin(), good.begin() + 12 + 4000), false},
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1), false},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 7), false},
      {"empty", {}, false},
      {"trailing bytes are ignored", trailing, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_bytes(slot + ".thumb", c.bytes));
    EXPECT_EQ(snes_savestate_thumb_read(slot.c_str(), back.data()), c.shown);
  }
  EXPECT_FALSE(snes_savestate_thumb_read((slot + ".missing").c_str(), back.data()));
  EXPECT_FALSE(snes_savestate_thumb_read(nullptr, back.data()));
  // A pipe under the thumbnail's name is no thumbnail, and the menu does not wait on it.
  ASSERT_EQ(unlink((slot + ".thumb").c_str()), 0);
  ASSERT_EQ(mkfifo((slot + ".thumb").c_str(), 0600), 0);
  const ChildOutcome piped =
      run_in_child_within([&] { return !snes_savestate_thumb_read(slot.c_str(), back.data()); }, 10);
  EXPECT_TRUE(piped.finished && piped.answered) << piped.seconds << " s";
  ASSERT_EQ(unlink((slot + ".thumb").c_str()), 0);

  // On the panel: a slot whose thumbnail is malformed gets the "saved" box, and a thumbnail
  // beside a slot that holds no state is not shown.
  ASSERT_TRUE(write_bytes(slot, {'s'}));
  ASSERT_TRUE(write_bytes(slot + ".thumb", with(4, 64)));
  ASSERT_TRUE(snes_savestate_thumb_write(slot_file(1).c_str(), pattern.data()));
  open_menu();
  const uint32_t* pixels = nullptr;
  ASSERT_EQ(snes_savestate_menu_overlay_image(&pixels, nullptr, nullptr), 1);
  EXPECT_EQ(pixels[(52 + 13) * 512 + 118], 0xFF242A35u);
  EXPECT_EQ(pixels[(164 + 13) * 512 + 118], 0xFF242A35u);
}

TEST_F(Menu, ComposeHookSuppliesThePictureWhenItCan) {
  struct Hook {
    static int small(uint32_t* pixels, int capacity, int* w, int* h) {
      for (int i = 0; i < 64 * 56; ++i) pixels[i] = 0x00123456;
      *w = 64, *h = 56;
      return capacity >= 64 * 56;
    }
    static int too_big(uint32_t* pixels, int, int* w, int* h) {
      pixels[0] = 0x00ABCDEF;
      *w = 1024, *h = 1024;  // more than its buffer holds: not believed
      return 1;
    }
    static int fails(uint32_t*, int, int* w, int* h) {
      *w = 64, *h = 56;
      return 0;
    }
  };
  struct Case {
    const char* name;
    SavestateComposeHook hook;
    uint32_t first_pixel;
  };
  const Case kCases[] = {{"composed picture", Hook::small, 0xFF123456u},
                         {"oversized answer", Hook::too_big, 0xFF000040u},
                         {"hook fails", Hook::fails, 0xFF000040u},
                         {"no hook", nullptr, 0xFF000040u}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    snes_savestate_menu_reset_for_tests();
    const std::vector<uint32_t> frame = frame_pattern();
    snes_savestate_menu_note_frame(frame.data(), 256, 224);
    snes_savestate_menu_set_compose(c.hook);
    snes_savestate_menu_note_slot_saved(6);
    std::vector<uint32_t> thumb(kThumbPixels);
    ASSERT_TRUE(snes_savestate_thumb_read(slot_file(6).c_str(), thumb.data()));
    EXPECT_EQ(thumb[0], c.first_pixel);
  }
}

TEST_F(Menu, SavesOutsideTheMenuWriteTheirThumbnailThroughTheSlotHook) {
  const std::vector<uint32_t> frame = frame_pattern();
  snes_savestate_menu_note_frame(frame.data(), 256, 224);
  RtlSetSlotSavedHook([](int slot, const char*) { snes_savestate_menu_note_slot_saved(slot); });
  ASSERT_TRUE(RtlSaveLoad(kRtlSaveSlot, 7));
  EXPECT_TRUE(file_exists(slot_file(7) + ".thumb"));
  // Slots past the quick slot (hotkeys reach 20) get no thumbnail.
  ASSERT_TRUE(RtlSaveLoad(kRtlSaveSlot, 15));
  EXPECT_FALSE(file_exists(slot_file(15) + ".thumb"));
  // Frames that cannot be reduced are ignored.
  snes_savestate_menu_reset_for_tests();
  snes_savestate_menu_note_frame(nullptr, 256, 224);
  snes_savestate_menu_note_frame(frame.data(), 0, 224);
  snes_savestate_menu_note_frame(frame.data(), 256, 0);
  ASSERT_TRUE(RtlSaveLoad(kRtlSaveSlot, 8));
  EXPECT_FALSE(file_exists(slot_file(8) + ".thumb"));
}

TEST_F(Menu, NetplaySideOnALocalRuntime) {
  snes_savestate_menu_handle_key('q', 0);  // closed: ignored
  snes_savestate_menu_poll_open(0);
  snes_savestate_menu_poll_open(CHORD);
  snes_savestate_menu_handle_key('q', 0);
  snes_savestate_menu_close();
  ASSERT_EQ(snes_savestate_menu_selected(), kQuickSlot);
  // Shown as a shared menu: no quick slot, and this peer (not the host) only mirrors it.
  snes_savestate_menu_netplay_show();
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  EXPECT_EQ(snes_savestate_menu_selected(), 0);
  snes_savestate_menu_netplay_cursor(12);
  EXPECT_EQ(snes_savestate_menu_selected(), 0);
  snes_savestate_menu_netplay_cursor(11);
  EXPECT_EQ(snes_savestate_menu_selected(), 11);
  snes_savestate_menu_netplay_status("SAVED SLOT %02d", 3);
  EXPECT_EQ(status(), "SAVED SLOT 04");
  EXPECT_EQ(snes_savestate_menu_netplay_write_slot(12), 0);
  EXPECT_EQ(snes_savestate_menu_netplay_write_slot(2), 1);
  EXPECT_EQ(read_file_bytes(slot_file(2)), snapshot_bytes());
  snes_savestate_menu_netplay_hide();
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
}

TEST(SavestateMenu, ViewportIsTheLargestCentredFourByThree) {
  struct Case {
    int w, h, x, y, out_w, out_h;
  };
  const Case kCases[] = {
      {800, 600, 0, 0, 800, 600},    {1920, 1080, 240, 0, 1440, 1080},
      {600, 800, 0, 175, 600, 450},  {1000, 600, 100, 0, 800, 600},
      {0, 600, 0, 0, 0, 0},          {800, -1, 0, 0, 0, 0},
      {1, 1, 0, 0, 1, 0},            {1366, 768, 171, 0, 1024, 768},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    int x = -1, y = -1, w = -1, h = -1;
    snes_savestate_menu_viewport(c.w, c.h, &x, &y, &w, &h);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.out_w);
    EXPECT_EQ(h, c.out_h);
  }
  snes_savestate_menu_viewport(800, 600, nullptr, nullptr, nullptr, nullptr);
}
