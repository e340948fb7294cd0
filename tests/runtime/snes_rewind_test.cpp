// The rewind history on a real machine: settings and their clamps, capture cadence and the memory
// each slot takes, snapshots larger than any fixed probe, scrubbing and committing (which snapshot
// the machine comes back to, and where the next capture goes), refused loads, running out of
// memory part way through filling the ring; and the filmstrip against golden pictures painted by
// tests/golden/make_filmstrip_golden.py.
//
// Each snapshot is told apart by a marker byte written into WRAM just before it is taken; a
// commit is checked by the marker the machine holds afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "rom_machine.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/savestate.h"
#include "runtime/snes_rewind.h"
#include "runtime/snes_overlay_draw.h"
#include "snes/saveload.h"
#include "support/png_image.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kMarker = 0x1234;

// The game record's hooks, steered by the tests.
bool s_allow_snapshots = true;
bool s_accept_loads = true;
std::vector<uint8_t> s_extra;  // the game's extra state, saved after the console's

bool allow_snapshots() { return s_allow_snapshots; }
bool accept_load() { return s_accept_loads; }
void save_extra(SaveLoadInfo* stream) {
  if (!s_extra.empty()) saveload_transfer(stream, s_extra.data(), s_extra.size());
}
void load_extra(SaveLoadInfo* stream, uint32_t) {
  if (!s_extra.empty()) saveload_transfer(stream, s_extra.data(), s_extra.size());
}

RtlGameInfo make_game() {
  RtlGameInfo game{};
  game.name = "rewind-test";
  game.run_frame = snes_beam_frame_driver_run_frame;
  game.draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame;
  game.save_prefix = "save";
  game.save_extra = save_extra;
  game.load_extra = load_extra;
  game.check_header = accept_load;
  game.snapshot_allowed = allow_snapshots;
  return game;
}
const RtlGameInfo kGame = make_game();

SnesRewindStatus status() {
  SnesRewindStatus s;
  snes_rewind_get_status(&s);
  return s;
}

size_t slot_capacity(size_t snapshot) { return snapshot + snapshot / 8 + 4096; }

class Rewind : public testing::Test {
 protected:
  void SetUp() override {
    s_allow_snapshots = true;
    s_accept_loads = true;
    s_extra.clear();
    snes_rewind_shutdown();
    snes_rewind_set_memory_limit_for_tests(-1);
    machine_ = std::make_unique<RomMachine>(read_test_rom("lorom_basic.sfc"), &kGame);
    machine_->run(2);
  }
  void TearDown() override {
    snes_rewind_shutdown();
    snes_rewind_set_memory_limit_for_tests(-1);
    machine_.reset();
  }
  // Configures depth and interval through the environment, which wins over the host's values.
  static void configure(const char* depth, const char* interval) {
    ScopedEnv d("OSTRAVEIL_REWIND_DEPTH", depth);
    ScopedEnv i("OSTRAVEIL_REWIND_INTERVAL", interval);
    ScopedEnv sw("OSTRAVEIL_REWIND", nullptr);
    testing::internal::CaptureStderr();
    snes_rewind_configure();
    testing::internal::GetCapturedStderr();
  }
  // One due frame (interval 1) with the marker in WRAM.
  static void capture(uint8_t marker) {
    g_ram[kMarker] = marker;
    snes_rewind_note_frame();
  }
  std::unique_ptr<RomMachine> machine_;
};

// ---------------------------------------------------------------------------------------------

struct ConfigCase {
  const char* name;
  int host_enabled, host_depth, host_interval;
  const char* env_switch;
  const char* env_depth;
  const char* env_interval;
  int enabled, depth, interval;
  const char* message;  // expected on standard error, or null for none
};

// The host's depth and interval stay set once given (0 keeps what was given before), so the
// cases that give them come last.
const ConfigCase kConfigCases[] = {
    {"built-in defaults", 1, 0, 0, nullptr, nullptr, nullptr, 1, 60, 6,
     "[snes_rewind] 60 snapshots every 6 frames (6.0s of history)\n"},
    {"depth 1000 clamps to 240", 1, 0, 0, nullptr, "1000", nullptr, 1, 240, 6, nullptr},
    {"depth 2 clamps to 4", 1, 0, 0, nullptr, "2", nullptr, 1, 4, 6, nullptr},
    {"interval 0 clamps to 1", 1, 0, 0, nullptr, nullptr, "0", 1, 60, 1, nullptr},
    {"interval 99 clamps to 60", 1, 0, 0, nullptr, "4", "99", 1, 4, 60,
     "[snes_rewind] 4 snapshots every 60 frames (4.0s of history)\n"},
    {"empty variables count as unset", 1, 0, 0, "", "", "", 1, 60, 6, nullptr},
    {"OSTRAVEIL_REWIND=0 disables", 1, 0, 0, "0", nullptr, nullptr, 0, 0, 0, ""},
    {"OSTRAVEIL_REWIND=0x starts with 0 too", 1, 0, 0, "0x", nullptr, nullptr, 0, 0, 0, ""},
    {"any other value keeps it on", 1, 0, 0, "no", nullptr, nullptr, 1, 60, 6, nullptr},
    {"the variable cannot enable what the host switched off", 0, 0, 0, "1", nullptr, nullptr, 0,
     0, 0, ""},
    {"the host's values are taken unclamped", 1, 300, 75, nullptr, nullptr, nullptr, 1, 300, 75,
     "[snes_rewind] 300 snapshots every 75 frames (375.0s of history)\n"},
    {"the environment wins over the host", 1, 0, 0, nullptr, "8", "2", 1, 8, 2, nullptr},
    {"the host's values stay once given", 1, 0, 0, nullptr, nullptr, nullptr, 1, 300, 75,
     nullptr},
};

TEST_F(Rewind, SettingsDefaultsAndClamps) {
  for (const ConfigCase& c : kConfigCases) {
    SCOPED_TRACE(c.name);
    snes_rewind_shutdown();
    snes_rewind_set_defaults(c.host_enabled, c.host_depth, c.host_interval);
    ScopedEnv sw("OSTRAVEIL_REWIND", c.env_switch);
    ScopedEnv d("OSTRAVEIL_REWIND_DEPTH", c.env_depth);
    ScopedEnv i("OSTRAVEIL_REWIND_INTERVAL", c.env_interval);
    testing::internal::CaptureStderr();
    snes_rewind_configure();
    const std::string said = testing::internal::GetCapturedStderr();
    const SnesRewindStatus s = status();
    EXPECT_EQ(snes_rewind_enabled(), c.enabled);
    EXPECT_EQ(s.configured, 1);
    if (c.enabled) {
      EXPECT_EQ(s.depth, c.depth);
      EXPECT_EQ(s.interval, c.interval);
      EXPECT_EQ(s.slots, c.depth);
    } else {
      EXPECT_EQ(s.ring_bytes, 0u);
    }
    if (c.message) {
      EXPECT_EQ(said, c.message);
    }
  }
}

TEST_F(Rewind, ConfigureAppliesOnceUntilShutdown) {
  configure("5", "1");
  configure("9", "3");  // ignored: already configured
  EXPECT_EQ(status().depth, 5);
  capture(1);
  capture(2);
  EXPECT_EQ(status().count, 2);
  snes_rewind_shutdown();
  const SnesRewindStatus s = status();
  EXPECT_EQ(s.configured, 0);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.snapshot_size, 0u);
  EXPECT_EQ(s.ring_bytes + s.buffer_bytes, 0u);
  EXPECT_FALSE(snes_rewind_enabled());
  configure("9", "3");
  EXPECT_EQ(status().depth, 9);
  EXPECT_EQ(status().interval, 3);
}

// Interval 3: calls 3, 6, 9 ... capture. Each slot gets its buffer when first used, of the
// measured size plus an eighth plus 4 KiB, and keeps it when the ring wraps.
TEST_F(Rewind, CapturesEveryIntervalAndSizesEachSlot) {
  configure("4", "3");
  const size_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  ASSERT_GT(size, 0u);
  for (int call = 1; call <= 21; ++call) {
    SCOPED_TRACE(call);
    if (call == 3) testing::internal::CaptureStderr();
    snes_rewind_note_frame();
    if (call == 3) {
      char expected[128];
      snprintf(expected, sizeof(expected), "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n",
               size, 4 * size / 1048576.0);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    }
    const int captures = call / 3;
    const SnesRewindStatus s = status();
    EXPECT_EQ(s.count, captures < 4 ? captures : 4);
    EXPECT_EQ(s.head, captures % 4);
    EXPECT_EQ(s.snapshot_size, captures ? size : 0u);
    EXPECT_EQ(s.slot_capacity, captures ? slot_capacity(size) : 0u);
    EXPECT_EQ(s.buffer_bytes, (captures < 4 ? captures : 4) * slot_capacity(size));
  }
}

TEST_F(Rewind, NothingIsCapturedWhileOpenOrDisabled) {
  configure("8", "1");
  capture(1);
  capture(2);
  ASSERT_TRUE(snes_rewind_open());
  capture(3);
  EXPECT_EQ(status().count, 2);
  snes_rewind_close();
  capture(3);
  EXPECT_EQ(status().count, 3);

  snes_rewind_shutdown();
  snes_rewind_set_defaults(0, 0, 0);
  configure("8", "1");
  capture(4);
  EXPECT_EQ(status().count, 0);
  EXPECT_FALSE(snes_rewind_open());
  snes_rewind_set_defaults(1, 0, 0);
}

// A state bigger than any fixed probe buffer (3 MiB of game state here) is measured exactly and
// captured at the first due frame.
TEST_F(Rewind, SnapshotLargerThanTwoMebibytesIsCaptured) {
  s_extra.assign(3u << 20, 0x5A);
  configure("4", "1");
  capture(7);
  capture(8);
  const SnesRewindStatus s = status();
  EXPECT_EQ(s.count, 2);
  EXPECT_GT(s.snapshot_size, 3u << 20);
  EXPECT_EQ(s.snapshot_size, RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_TRUE(snes_rewind_open());
  snes_rewind_step(-1);
  snes_rewind_commit();
  EXPECT_EQ(g_ram[kMarker], 7);
}

// While the game declines snapshots nothing is measured or captured; the next due frame after
// it allows them again captures.
TEST_F(Rewind, DeclinedSnapshotIsAskedAgainAtTheNextDueFrame) {
  configure("4", "2");
  s_allow_snapshots = false;
  for (int i = 0; i < 6; ++i) snes_rewind_note_frame();
  EXPECT_EQ(status().count, 0);
  EXPECT_EQ(status().snapshot_size, 0u);
  s_allow_snapshots = true;
  snes_rewind_note_frame();
  EXPECT_EQ(status().count, 0);  // not due yet
  testing::internal::CaptureStderr();
  snes_rewind_note_frame();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("snapshot is"), std::string::npos);
  EXPECT_EQ(status().count, 1);

  // Declined once the ring has a buffer for the slot: the slot stays unused and is retried.
  s_allow_snapshots = false;
  snes_rewind_note_frame();
  snes_rewind_note_frame();
  EXPECT_EQ(status().count, 1);
  EXPECT_EQ(status().head, 1);
  s_allow_snapshots = true;
  snes_rewind_note_frame();
  snes_rewind_note_frame();
  EXPECT_EQ(status().count, 2);
  EXPECT_EQ(status().head, 2);
}

TEST_F(Rewind, OpensOnlyWithTwoSnapshotsOnTheNewest) {
  configure("8", "1");
  EXPECT_FALSE(snes_rewind_open());
  capture(1);
  EXPECT_FALSE(snes_rewind_open());
  EXPECT_FALSE(snes_rewind_is_open());
  const uint32_t dummy = 0;
  const uint32_t* pixels = &dummy;
  int w = 7, h = 7;
  EXPECT_FALSE(snes_rewind_overlay_image(&pixels, &w, &h));
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  capture(2);
  EXPECT_TRUE(snes_rewind_open());
  EXPECT_TRUE(snes_rewind_is_open());
  EXPECT_EQ(status().selected, 0);
}

TEST_F(Rewind, StepsStopAtBothEnds) {
  configure("8", "1");
  for (uint8_t m = 0; m < 5; ++m) capture(m);
  snes_rewind_step(-1);  // closed: ignored
  EXPECT_EQ(status().selected, 0);
  ASSERT_TRUE(snes_rewind_open());
  snes_rewind_step(+1);
  EXPECT_EQ(status().selected, 0);
  for (int i = 0; i < 9; ++i) snes_rewind_step(-1);
  EXPECT_EQ(status().selected, 4);
  EXPECT_FLOAT_EQ(snes_rewind_selected_seconds(), 4 / 60.0f);
  snes_rewind_step(0);  // any direction that is not negative goes newer
  EXPECT_EQ(status().selected, 3);
  snes_rewind_close();
  EXPECT_FALSE(snes_rewind_is_open());
  EXPECT_EQ(status().selected, 0);
  EXPECT_EQ(g_ram[kMarker], 4);  // closing loads nothing
}

// Ten snapshots, markers 0..9; committing the one 3 back loads marker 6 and keeps 7 snapshots,
// the loaded one now the newest. The next capture goes into the slot after it.
TEST_F(Rewind, CommitLoadsTheSelectionAndDropsTheNewerOnes) {
  configure("16", "1");
  for (uint8_t m = 0; m < 10; ++m) capture(m);
  snes_rewind_commit();  // not open: nothing
  EXPECT_EQ(g_ram[kMarker], 9);
  ASSERT_TRUE(snes_rewind_open());
  for (int i = 0; i < 3; ++i) snes_rewind_step(-1);
  snes_rewind_commit();
  EXPECT_FALSE(snes_rewind_is_open());
  EXPECT_EQ(g_ram[kMarker], 6);
  SnesRewindStatus s = status();
  EXPECT_EQ(s.count, 7);
  EXPECT_EQ(s.head, 7);
  EXPECT_EQ(s.selected, 0);

  capture(42);
  EXPECT_EQ(status().count, 8);
  EXPECT_EQ(status().head, 8);
  // Back through the ring: 42 is the newest, then 6; the dropped 7, 8 and 9 are gone, and the
  // oldest is still 0.
  const int back[] = {0, 1, 6};
  const uint8_t expected[] = {42, 6, 0};
  const int count_after[] = {8, 7, 1};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(back[k]);
    g_ram[kMarker] = 0xEE;
    ASSERT_TRUE(snes_rewind_open());
    for (int i = 0; i < back[k]; ++i) snes_rewind_step(-1);
    snes_rewind_commit();
    EXPECT_EQ(g_ram[kMarker], expected[k]);
    EXPECT_EQ(status().count, count_after[k]);
  }
}

// A full ring wraps: the commit arithmetic works across the end of the slot array.
TEST_F(Rewind, CommitAcrossTheWrapOfAFullRing) {
  configure("4", "1");
  for (uint8_t m = 0; m < 6; ++m) capture(m);  // holds 2..5, head at slot 2
  ASSERT_EQ(status().head, 2);
  ASSERT_TRUE(snes_rewind_open());
  for (int i = 0; i < 3; ++i) snes_rewind_step(-1);
  snes_rewind_commit();
  EXPECT_EQ(g_ram[kMarker], 2);
  EXPECT_EQ(status().count, 1);
  EXPECT_EQ(status().head, 3);  // slot 2 (marker 2) is the newest; 3 takes the next capture
  capture(9);
  ASSERT_TRUE(snes_rewind_open());
  snes_rewind_step(-1);
  snes_rewind_commit();
  EXPECT_EQ(g_ram[kMarker], 2);
}

TEST_F(Rewind, RefusedLoadKeepsMachineAndRing) {
  configure("8", "1");
  for (uint8_t m = 0; m < 5; ++m) capture(m);
  s_accept_loads = false;
  ASSERT_TRUE(snes_rewind_open());
  for (int i = 0; i < 3; ++i) snes_rewind_step(-1);
  const SnesRewindStatus before = status();
  testing::internal::CaptureStderr();
  snes_rewind_commit();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[snes_rewind] snapshot 3 refused; staying put\n");
  EXPECT_FALSE(snes_rewind_is_open());
  EXPECT_EQ(g_ram[kMarker], 4);
  EXPECT_EQ(status().count, before.count);
  EXPECT_EQ(status().head, before.head);
  s_accept_loads = true;
  ASSERT_TRUE(snes_rewind_open());
  for (int i = 0; i < 3; ++i) snes_rewind_step(-1);
  snes_rewind_commit();
  EXPECT_EQ(g_ram[kMarker], 1);
}

// ---------------------------------------------------------------------------------------------
// Memory

TEST_F(Rewind, NoMemoryForTheRingDisablesRewind) {
  snes_rewind_set_memory_limit_for_tests(0);
  ScopedEnv d("OSTRAVEIL_REWIND_DEPTH", "8");
  ScopedEnv i("OSTRAVEIL_REWIND_INTERVAL", "1");
  testing::internal::CaptureStderr();
  snes_rewind_configure();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[snes_rewind] could not allocate 8 slots; disabled\n");
  EXPECT_FALSE(snes_rewind_enabled());
  capture(1);
  capture(2);
  EXPECT_FALSE(snes_rewind_open());
}

// Room for the ring and three snapshots: the fourth capture stops the ring growing (said once)
// and goes over the oldest; from then on the ring is a full ring of three.
TEST_F(Rewind, RunningOutOfMemoryKeepsTheHistoryHeld) {
  configure("8", "1");
  const size_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  snes_rewind_set_memory_limit_for_tests(
      static_cast<long long>(status().ring_bytes + 3 * slot_capacity(size)));
  for (uint8_t m = 0; m < 3; ++m) capture(m);
  EXPECT_EQ(status().out_of_memory, 0);
  testing::internal::CaptureStderr();
  for (uint8_t m = 3; m < 10; ++m) capture(m);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[snes_rewind] out of memory after 3 snapshots; the ring stops growing there\n");
  SnesRewindStatus s = status();
  EXPECT_EQ(s.out_of_memory, 1);
  EXPECT_EQ(s.slots, 3);
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(s.buffer_bytes, 3 * slot_capacity(size));
  EXPECT_EQ(g_ram[kMarker], 9);
  // The newest three, 7 to 9, are held: the current moment among them.
  ASSERT_TRUE(snes_rewind_open());
  for (int i = 0; i < 5; ++i) snes_rewind_step(-1);
  EXPECT_EQ(status().selected, 2);
  snes_rewind_commit();
  EXPECT_EQ(g_ram[kMarker], 7);
  capture(20);
  capture(21);
  capture(22);  // over the loaded one: the ring of three wraps as any full ring
  ASSERT_TRUE(snes_rewind_open());
  snes_rewind_step(-1);
  snes_rewind_step(-1);
  snes_rewind_commit();
  EXPECT_EQ(g_ram[kMarker], 20);
}

TEST_F(Rewind, NoMemoryForTheFirstSnapshotHoldsNothing) {
  configure("8", "1");
  snes_rewind_set_memory_limit_for_tests(static_cast<long long>(status().ring_bytes));
  testing::internal::CaptureStderr();
  for (uint8_t m = 0; m < 5; ++m) capture(m);
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string line = "[snes_rewind] out of memory for the first snapshot; nothing is kept\n";
  ASSERT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line)) << "said more than once";
  EXPECT_EQ(status().count, 0);
  EXPECT_FALSE(snes_rewind_open());
  snes_rewind_commit();
  snes_rewind_step(-1);
  EXPECT_EQ(g_ram[kMarker], 4);
}

// ---------------------------------------------------------------------------------------------
// Filmstrip

constexpr int kFrameWidth = 352;  // a widescreen frame, so the two reduction axes differ
constexpr int kFrameHeight = 224;

// Snapshot i's frame, as make_filmstrip_golden.py paints it.
std::vector<uint32_t> scene_frame(int i) {
  std::vector<uint32_t> f(kFrameWidth * kFrameHeight);
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x)
      f[y * kFrameWidth + x] = ((3 * x + 40 * i) & 0xFF) << 16 | ((2 * y) & 0xFF) << 8 |
                               ((x / 22 + y / 14) % 2 ? 0xE0 : 0x20);
  return f;
}

::testing::AssertionResult matches_filmstrip_golden(const char* name, const uint32_t* pixels,
                                                    int width, int height) {
  PngImage golden;
  const std::string path = std::string(QF_GOLDEN_DIR) + "/filmstrip/" + name;
  if (!png_read(path, &golden)) return ::testing::AssertionFailure() << "cannot read " << path;
  if (!pixels || width != golden.width || height != golden.height)
    return ::testing::AssertionFailure() << name << ": drawn " << width << "x" << height;
  long differing = 0;
  int first = -1;
  for (int i = 0; i < width * height; ++i)
    if (pixels[i] != golden.pixels[i] && differing++ == 0) first = i;
  if (differing == 0) return ::testing::AssertionSuccess();
  png_write(std::string(name) + ".actual.png", pixels, width, height);
  return ::testing::AssertionFailure()
         << name << ": " << differing << " pixels differ, first at (" << first % width << ", "
         << first / width << "); the drawing is in " << name << ".actual.png";
}

struct StripScene {
  const char* golden;
  int snapshots;
  int without_picture;  // the first ones, taken before any frame was seen
  int steps_older;
};

const StripScene kStripScenes[] = {
    {"filmstrip_2_newest.png", 2, 0, 0},
    {"filmstrip_2_older.png", 2, 0, 1},
    {"filmstrip_10.png", 10, 2, 8},
};

TEST_F(Rewind, FilmstripPictures) {
  for (const StripScene& scene : kStripScenes) {
    SCOPED_TRACE(scene.golden);
    snes_rewind_shutdown();
    configure("16", "6");
    for (int i = 0; i < scene.snapshots; ++i) {
      if (i >= scene.without_picture)
        snes_rewind_note_framebuffer(scene_frame(i).data(), kFrameWidth, kFrameHeight);
      for (int f = 0; f < 6; ++f) snes_rewind_note_frame();
    }
    ASSERT_EQ(status().count, scene.snapshots);
    ASSERT_TRUE(snes_rewind_open());
    for (int i = 0; i < scene.steps_older; ++i) snes_rewind_step(-1);
    const uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(snes_rewind_overlay_image(&pixels, &w, &h));
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 176);
    EXPECT_TRUE(matches_filmstrip_golden(scene.golden, pixels, w, h));
  }
  snes_rewind_close();
  EXPECT_FALSE(snes_rewind_overlay_image(nullptr, nullptr, nullptr));
}

// The footer gave only the badges "(A) SELECT (B) BACK"; the keyboard's keys follow them, as in
// the save-state browser's footer, in the browser's colour on the bar, within the strip.
TEST_F(Rewind, FilmstripFooterNamesTheKeyboardKeys) {
  configure("8", "1");
  for (uint8_t m = 0; m < 3; ++m) capture(m);
  ASSERT_TRUE(snes_rewind_open());
  const uint32_t* strip = nullptr;
  ASSERT_TRUE(snes_rewind_overlay_image(&strip, nullptr, nullptr));
  EXPECT_STREQ(kRewindKeysLine, "KEYS: ARROWS SCRUB  X SELECT  ESC BACK");
  const int x = 196, right = x + 8 * static_cast<int>(strlen(kRewindKeysLine));
  EXPECT_LE(right, 512 - 8);
  std::vector<uint32_t> expected(512 * 176, 0xFF171B25);
  snes_ovl_draw_text(expected.data(), 512, 176, x, 150, kRewindKeysLine, 0xFFB8BDC8, 1);
  int differing = 0, lit = 0;
  for (int y = 132; y < 176; ++y)
    for (int px = 184; px < 512; ++px) {
      differing += strip[y * 512 + px] != expected[y * 512 + px];
      lit += strip[y * 512 + px] == 0xFFB8BDC8;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(lit, 100);
  snes_rewind_close();
}

// The age text, right-aligned to x = 500, against the same text drawn on the strip's background.
struct AgeCase {
  const char* interval;
  int selected;
  const char* text;
};

const AgeCase kAgeCases[] = {
    {"6", 10, "-1.0S"},  // exactly one second
    {"4", 1, "-0.1S"},   // 0.0667 s rounds up to a tenth
    {"1", 59, "-1.0S"},  // 0.983 s: ten tenths carry into the seconds
    {"6", 0, "-0.0S"},
};

TEST_F(Rewind, FilmstripAgeText) {
  for (const AgeCase& c : kAgeCases) {
    SCOPED_TRACE(c.text);
    snes_rewind_shutdown();
    configure("64", c.interval);
    const int interval = atoi(c.interval);
    const int snapshots = c.selected + 1 > 2 ? c.selected + 1 : 2;
    for (int i = 0; i < snapshots * interval; ++i) snes_rewind_note_frame();
    ASSERT_EQ(status().count, snapshots);
    ASSERT_TRUE(snes_rewind_open());
    for (int i = 0; i < c.selected; ++i) snes_rewind_step(-1);
    const uint32_t* strip = nullptr;
    ASSERT_TRUE(snes_rewind_overlay_image(&strip, nullptr, nullptr));

    std::vector<uint32_t> expected(512 * 176, 0xE0101014);
    const int x = 500 - 16 * static_cast<int>(strlen(c.text));
    snes_ovl_draw_text(expected.data(), 512, 176, x, 10, c.text, 0xFFE2E5EB, 2);
    int differing = 0;
    for (int y = 8; y < 28; ++y)
      for (int px = 200; px < 512; ++px) differing += strip[y * 512 + px] != expected[y * 512 + px];
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
