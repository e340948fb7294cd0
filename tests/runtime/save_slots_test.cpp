// Save roots, slot paths and battery RAM files: the path rules, paths that do not fit, slot saves
// with their after-publish hook, the battery RAM publishing sequence under injected write
// failures, a start from every file state the sequence (and the older one) can leave behind, the
// publishing during play, and the legacy migration.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "rom_machine.h"
#include "runtime/rtl_machine.h"
#include "runtime/save_slots.h"
#include "runtime/snes_osd.h"
#include "save_fixture.h"
#include "support/child_deadline.h"
#include "support/rom_image.h"

namespace {

constexpr size_t kSramSize = 8192;

uint64_t s_now_ms = 0;
uint64_t fake_clock() { return s_now_ms; }

// The 8 KiB battery RAM program, its save root in a scratch folder.
struct SramMachine : RomMachine {
  ScratchDir dir;
  SramMachine() : RomMachine("lorom_sram.sfc") {
    EXPECT_EQ(g_sram_size, static_cast<int>(kSramSize));
    EXPECT_TRUE(RtlSetSaveRoot(dir.path.c_str()));
    s_now_ms = 1000;
    RtlSramSetClockForTests(fake_clock);
  }
  ~SramMachine() {
    RtlSetSaveRoot(nullptr);
    RtlSetQuickSaveRoot(nullptr);
    RtlSramDisarmForTests();
    RtlSramSetClockForTests(nullptr);
    RtlSetSlotSavedHook(nullptr);
    RtlForgetRefusedSlotsForTests();
  }
  std::string srm() const { return dir / "save.srm"; }
  static std::vector<uint8_t> sram() { return std::vector<uint8_t>(g_sram, g_sram + g_sram_size); }
};

std::vector<uint8_t> filled(uint8_t value, size_t n = kSramSize) { return std::vector<uint8_t>(n, value); }

}  // namespace

TEST(SaveSlots, RootsDropTrailingSeparatorsAndRefuseWhatDoesNotFit) {
  struct Case {
    const char* path;
    bool accepted;
    const char* root;
  };
  const std::string long_root(96, 'r');
  const Case kCases[] = {
      {"saves/", true, "saves"},  {"/", true, "/"},           {nullptr, true, "saves"},
      {"", true, "saves"},        {"a\\b\\//", true, "a\\b"}, {"variant/x", true, "variant/x"},
      {long_root.c_str(), false, "variant/x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path ? c.path : "(null)");
    EXPECT_EQ(RtlSetSaveRoot(c.path), c.accepted);
    EXPECT_STREQ(RtlSaveRoot(), c.root);
  }
  EXPECT_TRUE(RtlSetSaveRoot(std::string(95, 'r').c_str())) << "95 characters fit";
  RtlSetSaveRoot(nullptr);
}

TEST(SaveSlots, SlotPathsFollowTheGameRecord) {
  RtlGameInfo info{};
  struct Case {
    const char* prefix;
    const char* name;
    const char* quick_root;
    const char* slot3;
    const char* quick;
  };
  const Case kCases[] = {
      {"save", "quarrelfield", nullptr, "saves/save3.sav", "saves/savequick.sav"},
      {"save", nullptr, "q/", "saves/save3.sav", "q/savequick.sav"},
      {nullptr, "quarrelfield", nullptr, "saves/quarrelfield_save3.sav", "saves/quarrelfield_quick.sav"},
      {nullptr, nullptr, nullptr, "saves/save3.sav", "saves/quick.sav"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.slot3);
    info.save_prefix = c.prefix;
    info.name = c.name;
    g_rtl_game_info = &info;
    RtlSetQuickSaveRoot(c.quick_root);
    char path[kSlotPathCapacity];
    RtlSaveSlotPath(3, path, sizeof(path));
    EXPECT_STREQ(path, c.slot3);
    RtlSaveSlotPath(kQuickSlot, path, sizeof(path));
    EXPECT_STREQ(path, c.quick);
  }
  g_rtl_game_info = nullptr;
  RtlSaveSlotPath(3, nullptr, 0);
  char path[kSlotPathCapacity];
  RtlSaveSlotPath(3, path, sizeof(path));
  EXPECT_STREQ(path, "saves/save3.sav") << "no record";
  RtlSetQuickSaveRoot(nullptr);
  RtlSramFilePath(path, sizeof(path));
  EXPECT_STREQ(path, "saves/save.srm");
}

namespace {
std::vector<std::string> s_hook_paths;
std::vector<size_t> s_hook_sizes;
void slot_saved(int slot, const char* path) {
  s_hook_paths.push_back(std::to_string(slot) + ":" + path);
  s_hook_sizes.push_back(read_file_bytes(path).size());
}
}  // namespace

// The slot's state is published first and only then does the hook (the thumbnail writer) run; a
// failed save runs no hook and leaves the old slot loadable.
TEST(SaveSlots, SlotSaveRunsItsHookAfterPublishingAndNeverAfterAFailure) {
  SramMachine m;
  WriteLimitGuard guard;
  s_hook_paths.clear();
  s_hook_sizes.clear();
  RtlSetSlotSavedHook(slot_saved);
  ASSERT_TRUE(RtlSaveLoad(kRtlSaveSlot, 3));
  const std::string path = m.dir / "save3.sav";
  ASSERT_EQ(s_hook_paths.size(), 1u);
  EXPECT_EQ(s_hook_paths[0], "3:" + path);
  EXPECT_EQ(s_hook_sizes[0], snapshot_bytes().size()) << "the whole state is there when the hook runs";
  const std::vector<uint8_t> old = read_file_bytes(path);

  m.run(3);
  FilePublishSetWriteLimitForTests(1000);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(RtlSaveLoad(kRtlSaveSlot, 3));
  testing::internal::GetCapturedStdout();
  // Said with the reason and what is left, where it used to be said without either.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[saves] slot 3 is not saved: " + path +
                                                        " could not be written (No space left on device); " + path +
                                                        " keeps its earlier content\n"),
            std::string::npos);
  FilePublishSetWriteLimitForTests(-1);
  EXPECT_EQ(s_hook_paths.size(), 1u);
  EXPECT_EQ(read_file_bytes(path), old);
  EXPECT_TRUE(RtlSaveLoad(kRtlLoadSlot, 3));
}

// The fault this mends: a save folder that takes no files (a file of that name, a folder the
// system keeps read-only) went unnoticed for a whole session, until the exit could not write the
// battery save. The start now says so at once, naming the folder and the reason.
TEST(SaveSlots, AFolderThatTakesNoSavesIsSaidAtTheStart) {
  ScratchDir dir;
  ASSERT_TRUE(write_bytes(dir / "a-file", {}));
  // What the system answers for a file made in /sys (read-only for everyone, root included).
  const int fd = open("/sys/.write-check-test.tmp", O_WRONLY | O_CREAT | O_EXCL, 0600);
  const std::string sys_reason = fd < 0 ? strerror(errno) : "";
  if (fd >= 0) close(fd);
  struct Case {
    const char* name;
    std::string root, quick_root;
    std::string folder, why;  // the folder said to take no files and why; empty: none
  };
  const Case cases[] = {
      {"an ordinary folder", dir / "saves", "", "", ""},
      {"a file of the folder's name", dir / "a-file", "", dir / "a-file", "it is a file, not a folder"},
      {"a folder inside a file", dir / "a-file/saves", "", dir / "a-file/saves", "Not a directory"},
      {"a read-only folder", "/sys", "", "/sys", sys_reason},
      {"a quick root that takes no files", dir / "saves", dir / "a-file", dir / "a-file", "it is a file, not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.root == "/sys" && sys_reason.empty()) continue;  // a system that lets this process write there
    ASSERT_TRUE(RtlSetSaveRoot(c.root.c_str()));
    ASSERT_TRUE(RtlSetQuickSaveRoot(c.quick_root.c_str()));
    snes_osd_reset_for_tests();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RtlCheckSaveFolders(), c.folder.empty());
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.folder.empty()) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(snes_osd_message_for_tests(), nullptr);
      continue;
    }
    EXPECT_EQ(err, "[saves] nothing can be saved in " + c.folder + "/ (" + c.why +
                       "): neither the battery RAM nor save states of this session will be kept\n");
    ASSERT_NE(snes_osd_message_for_tests(), nullptr);
    EXPECT_EQ(std::string(snes_osd_message_for_tests()), ("Cannot save in " + c.folder + "/: " + c.why).substr(0, 63));
  }
  RtlSetSaveRoot(nullptr);
  RtlSetQuickSaveRoot(nullptr);
  EXPECT_EQ(std::filesystem::directory_iterator(dir / "saves"), std::filesystem::directory_iterator())
      << "the probe leaves nothing behind";
}

TEST(SaveSlots, APathThatDoesNotFitIsRefusedNotCut) {
  SramMachine m;
  const std::string prefix(120, 'p');
  m.info.save_prefix = prefix.c_str();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlSaveLoad(kRtlSaveSlot, 3));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[saves] the path of slot 3 does not fit"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(m.dir.path)) << "nothing was written under a cut name";
}

// The fault this mends: a slot file that is there but does not load gave no word why, and the
// next save (Autosave's at exit) replaced it. A refused load says why on the console and the
// OSD; the next save first keeps the refused file as "<slot>.bad", and saves nothing when that
// is impossible. A missing file is just an empty slot.
TEST(SaveSlots, ARefusedLoadSaysWhyAndTheNextSaveKeepsTheFileAsBad) {
  SramMachine m;
  const std::string slot0 = m.dir / "save0.sav", slot2 = m.dir / "save2.sav";
  const std::vector<uint8_t> state = snapshot_bytes();
  const std::vector<uint8_t> cut(state.begin(), state.begin() + 5000);
  ASSERT_TRUE(write_bytes(slot0, cut));
  ASSERT_TRUE(write_bytes(slot2, cut));
  snes_osd_reset_for_tests();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlSaveLoad(kRtlLoadSlot, 0));
  EXPECT_FALSE(RtlSaveLoad(kRtlLoadSlot, 2));
  EXPECT_FALSE(RtlSaveLoad(kRtlLoadSlot, 5));
  std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_NE(err.find("[saves] slot 0 not loaded: " + slot0 + ": truncated or damaged (its 5000 bytes"),
            std::string::npos) << err;
  EXPECT_NE(err.find("[saves] slot 5 is empty: " + (m.dir / "save5.sav") + " does not exist\n"), std::string::npos)
      << err;
  EXPECT_STREQ(snes_osd_message_for_tests(), "Slot 2 not loaded: truncated or damaged");

  // Slot 2's refused file cannot be moved aside: every name it could be kept under is taken (the
  // first by a folder with something in it).
  ASSERT_EQ(mkdir((slot2 + ".bad").c_str(), 0700), 0);
  ASSERT_TRUE(write_bytes(slot2 + ".bad/keep", {1}));
  for (int n = 2; n <= 99; n++) ASSERT_TRUE(write_bytes(slot2 + "-" + std::to_string(n) + ".bad", {uint8_t(n)}));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(RtlSaveLoad(kRtlSaveSlot, 0));
  EXPECT_FALSE(RtlSaveLoad(kRtlSaveSlot, 2));
  EXPECT_TRUE(RtlSaveLoad(kRtlSaveSlot, 5));
  err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_NE(err.find("[saves] the state in slot 0 that could not be loaded is kept as " + slot0 + ".bad"),
            std::string::npos) << err;
  EXPECT_NE(err.find("[saves] " + slot2 + " could not be moved aside to " + slot2 + "-99.bad (File exists); slot 2 "
                     "is not saved over it\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(read_file_bytes(slot0 + ".bad"), cut);
  EXPECT_EQ(read_file_bytes(slot0), state);
  EXPECT_EQ(read_file_bytes(slot2), cut) << "not saved over";
  EXPECT_FALSE(file_exists(m.dir / "save5.sav.bad")) << "an empty slot is no refused one";

  // Once moved aside, the slot saves as any other: the .bad stays as it was.
  m.run(2);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(RtlSaveLoad(kRtlSaveSlot, 0));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_file_bytes(slot0 + ".bad"), cut);
  EXPECT_EQ(read_file_bytes(slot0), snapshot_bytes());

  // The fault this mends: a second refused state in the slot replaced the first .bad without a
  // word. Each refused file is kept, the later ones under the next free number.
  for (size_t length : {3000, 4000}) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> refused(state.begin(), state.begin() + length);
    ASSERT_TRUE(write_bytes(slot0, refused));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RtlSaveLoad(kRtlLoadSlot, 0));
    EXPECT_TRUE(RtlSaveLoad(kRtlSaveSlot, 0));
    err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    const std::string kept = slot0 + (length == 3000 ? "-2.bad" : "-3.bad");
    EXPECT_NE(err.find("[saves] the state in slot 0 that could not be loaded is kept as " + kept + "\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_file_bytes(kept), refused);
  }
  EXPECT_EQ(read_file_bytes(slot0 + ".bad"), cut) << "the first refused file is still there";
  EXPECT_EQ(read_file_bytes(slot0), snapshot_bytes());
}

TEST(Sram, WritingTwiceKeepsTheNewestAndThePreviousAsBak) {
  SramMachine m;
  memset(g_sram, 0x11, kSramSize);
  ASSERT_TRUE(RtlWriteSram());
  memset(g_sram, 0x22, kSramSize);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(read_file_bytes(m.srm()), filled(0x22));
  EXPECT_EQ(read_file_bytes(m.srm() + ".bak"), filled(0x11));
  EXPECT_FALSE(file_exists(m.srm() + ".tmp"));
  EXPECT_FALSE(file_exists(m.srm() + ".bak.tmp"));
}

// A write that fails part-way (a full disk) at either step of the sequence leaves save.srm as it
// was, and the next start reads it.
TEST(Sram, AWriteFailingPartWayKeepsTheOldFile) {
  SramMachine m;
  WriteLimitGuard guard;
  memset(g_sram, 0x11, kSramSize);
  ASSERT_TRUE(RtlWriteSram());
  memset(g_sram, 0x22, kSramSize);
  ASSERT_TRUE(RtlWriteSram());
  memset(g_sram, 0x33, kSramSize);
  struct Case {
    const char* name;
    long long limit;
    std::vector<uint8_t> bak;
  };
  const Case kCases[] = {
      {"the .bak copy fails", 100, filled(0x11)},
      {"the new file fails", static_cast<long long>(kSramSize) + 100, filled(0x22)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FilePublishSetWriteLimitForTests(c.limit);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RtlWriteSram());
    testing::internal::GetCapturedStderr();
    FilePublishSetWriteLimitForTests(-1);
    EXPECT_EQ(read_file_bytes(m.srm()), filled(0x22));
    EXPECT_EQ(read_file_bytes(m.srm() + ".bak"), c.bak);
    EXPECT_FALSE(file_exists(m.srm() + ".tmp"));
  }
  memset(g_sram, 0, kSramSize);
  RtlReadSram();
  EXPECT_EQ(SramMachine::sram(), filled(0x22));
}

// Sets a file's modification time to seconds before the start of the test program, so that two
// files of the same age have exactly the same time.
static void set_age(const std::string& path, int seconds) {
  static const time_t kStart = time(nullptr);
  struct timespec times[2] = {{kStart - seconds, 0}, {kStart - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Every file state a crash can leave, by this sequence or by the older one that moved save.srm to
// .bak before renaming the .tmp: the start reads the newest complete content, puts save.srm back
// when it was missing, and the next write works. A .tmp left by a kill long ago never wins over
// a newer .bak (the fault this mends: any .tmp of the right size did).
TEST(Sram, StartingFromEveryIntermediateFileState) {
  const std::vector<uint8_t> kOld = filled(0x11), kNew = filled(0x22), kPartial = filled(0x22, 100);
  const std::vector<uint8_t> kNone;
  constexpr int kTwoDays = 2 * 24 * 3600;
  struct Case {
    const char* name;
    std::vector<uint8_t> srm, bak, tmp, bak_tmp;  // empty: no such file
    std::vector<uint8_t> expected;
    bool message;
    int bak_age = 60, tmp_age = 30;  // seconds; the .tmp of a sequence comes after its .bak
  };
  const Case kCases[] = {
      {"before the sequence", kOld, kNone, kNone, kNone, kOld, false},
      {"while copying the .bak", kOld, kNone, kNone, filled(0x11, 100), kOld, false},
      {"while writing the .tmp", kOld, kOld, kPartial, kNone, kOld, false},
      {".tmp complete, not renamed yet", kOld, kOld, kNew, kNone, kOld, false},
      {"renamed", kNew, kOld, kNone, kNone, kNew, false},
      {"older sequence: moved to .bak, .tmp complete", kNone, kOld, kNew, kNone, kNew, true},
      {"older sequence: moved to .bak, .tmp partial", kNone, kOld, kPartial, kNone, kOld, true},
      {"first write ever, .tmp complete", kNone, kNone, kNew, kNone, kNew, true},
      {"first write ever, .tmp partial", kNone, kNone, kPartial, kNone, filled(0), false},
      {"a two-day-old .tmp beside a fresh .bak", kNone, kOld, kNew, kNone, kOld, true, 5, kTwoDays},
      {"a .tmp and a .bak of the same time", kNone, kOld, kNew, kNone, kOld, true, 30, 30},
      {"a two-day-old .tmp alone", kNone, kNone, kNew, kNone, kNew, true, 60, kTwoDays},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SramMachine m;
    const std::pair<const std::vector<uint8_t>*, std::string> files[] = {
        {&c.srm, ""}, {&c.bak, ".bak"}, {&c.tmp, ".tmp"}, {&c.bak_tmp, ".bak.tmp"}};
    for (const auto& [bytes, suffix] : files)
      if (!bytes->empty()) {
        ASSERT_TRUE(write_bytes(m.srm() + suffix, *bytes));
      }
    if (!c.bak.empty()) set_age(m.srm() + ".bak", c.bak_age);
    if (!c.tmp.empty()) set_age(m.srm() + ".tmp", c.tmp_age);
    testing::internal::CaptureStderr();
    RtlReadSram();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(SramMachine::sram(), c.expected);
    EXPECT_EQ(err.find("was missing; recovered") != std::string::npos, c.message) << err;
    if (c.expected != filled(0)) {
      EXPECT_EQ(read_file_bytes(m.srm()), c.expected);
    }
    memset(g_sram, 0x44, kSramSize);
    ASSERT_TRUE(RtlWriteSram());
    EXPECT_EQ(read_file_bytes(m.srm()), filled(0x44));
  }
}

// During play the battery RAM is published when its bytes changed and the interval has passed,
// through the frame boundary, so a crash loses at most a few seconds of the game's own saves.
TEST(Sram, PublishedDuringPlayWhenChangedAndTheIntervalPassed) {
  SramMachine m;
  RtlReadSram();
  m.run(1);
  EXPECT_FALSE(file_exists(m.srm())) << "nothing changed yet";
  g_sram[5] = 0x5A;
  s_now_ms += kSramAutosaveIntervalMs - 1;
  m.run(1);
  EXPECT_FALSE(file_exists(m.srm())) << "too early";
  s_now_ms += 1;
  m.run(1);
  ASSERT_TRUE(file_exists(m.srm()));
  EXPECT_EQ(read_file_bytes(m.srm()), SramMachine::sram());

  ASSERT_EQ(remove(m.srm().c_str()), 0);
  s_now_ms += 2 * kSramAutosaveIntervalMs;
  m.run(1);
  EXPECT_FALSE(file_exists(m.srm())) << "unchanged bytes are not written again";
  g_sram[6] = 0xA5;
  RtlSetSpeculativeFrame(true);
  s_now_ms += kSramAutosaveIntervalMs;
  m.run(1);
  RtlSetSpeculativeFrame(false);
  EXPECT_FALSE(file_exists(m.srm())) << "a speculative frame publishes nothing";
  m.run(1);
  EXPECT_EQ(read_file_bytes(m.srm()), SramMachine::sram());
}

TEST(Sram, LegacyFileIsMigratedOnceThroughTheSameSequence) {
  SramMachine m;
  RtlSetSaveRoot(nullptr);  // the migration works only under the default root, in the working folder
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(m.dir.path.c_str()), 0);
  ASSERT_EQ(mkdir("saves", 0777), 0);
  ASSERT_TRUE(write_bytes("saves/frame-test.srm", filled(0x66)));

  WriteLimitGuard guard;
  FilePublishSetWriteLimitForTests(10);
  testing::internal::CaptureStderr();
  RtlMigrateLegacySram("frame-test");
  testing::internal::GetCapturedStderr();
  FilePublishSetWriteLimitForTests(-1);
  EXPECT_FALSE(file_exists("saves/save.srm")) << "a failed migration leaves nothing half-made";

  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[saves] migrated legacy saves/frame-test.srm -> saves/save.srm"),
            std::string::npos);
  EXPECT_EQ(SramMachine::sram(), filled(0x66));
  EXPECT_EQ(read_file_bytes("saves/save.srm"), filled(0x66));
  EXPECT_TRUE(file_exists("saves/frame-test.srm")) << "the legacy file stays";

  ASSERT_TRUE(write_bytes("saves/frame-test.srm", filled(0x77)));
  RtlReadSram();
  EXPECT_EQ(SramMachine::sram(), filled(0x66)) << "once save.srm exists there is no second migration";

  ASSERT_EQ(remove("saves/save.srm"), 0);
  RtlSetSaveRoot("saves/variant");
  RtlMigrateLegacySram("frame-test");
  EXPECT_FALSE(file_exists("saves/save.srm")) << "no migration under another root";
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(Sram, AMachineWithoutBatteryRamReadsAndWritesNothing) {
  RomMachine m("busy_lorom.sfc");
  ScratchDir dir;
  ASSERT_EQ(g_sram_size, 0);
  RtlSetSaveRoot(dir.path.c_str());
  RtlReadSram();
  EXPECT_TRUE(RtlWriteSram());
  EXPECT_FALSE(file_exists(dir / "save.srm"));
  RtlSetSaveRoot(nullptr);
}

// The fault this mends: a start that built a machine without a ROM (an empty ROM file did) wrote
// that machine's 2 KiB battery RAM over save.srm at exit, and the next start rotated the .bak
// away too. Such a machine belongs to no game: it reads nothing and writes nothing, in play or
// at exit, however many times.
TEST(Sram, AMachineThatLoadedNoCartridgeNeverTouchesTheSave) {
  ScratchDir dir;
  const std::vector<uint8_t> kSave = filled(0x5C);
  ASSERT_TRUE(write_bytes(dir / "save.srm", kSave));
  s_now_ms = 1000;
  RtlSramSetClockForTests(fake_clock);
  for (int start = 0; start < 2; start++) {
    SCOPED_TRACE(start);
    RomMachine m(std::vector<uint8_t>{});
    ASSERT_EQ(g_sram_size, 2048);
    RtlSetSaveRoot(dir.path.c_str());
    RtlReadSram();
    EXPECT_EQ(g_sram[0], 0) << "nothing was read into it";
    g_sram[0] = 0xEE;
    s_now_ms += 2 * kSramAutosaveIntervalMs;
    RtlSramFrameTick();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(RtlWriteSram());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[saves] no cartridge is loaded"), std::string::npos);
    RtlSetSaveRoot(nullptr);
    RtlSramDisarmForTests();
  }
  RtlSramSetClockForTests(nullptr);
  EXPECT_EQ(read_file_bytes(dir / "save.srm"), kSave);
  EXPECT_FALSE(file_exists(dir / "save.srm.bak"));
  EXPECT_FALSE(file_exists(dir / "save.srm.tmp"));
}

// ---------------------------------------------------------------------------------------------
// Battery saves of another size. The fault this mends: a cartridge whose battery RAM has another
// size read save.srm short and wrote its own over it at exit, and its next start rotated the .bak
// away too: two starts and the first game's save was gone.

namespace {

// The battery RAM program with its header saying 2 KiB of battery RAM instead of 8.
std::vector<uint8_t> two_kib_sram_rom() {
  std::vector<uint8_t> rom = read_test_rom("lorom_sram.sfc");
  rom[kLoRomHeader + 0x18] = 0x01;  // 1 KiB << 1
  rom_image_fix_checksum(&rom, kLoRomHeader);
  return rom;
}

// The identity a battery save's identity file names: its first line ("" when missing).
std::string bound_identity(const std::string& srm) {
  const std::string text = read_file_text(srm + ".id");
  return text.substr(0, text.find('\n'));
}

// An identity as a kept-aside name carries it: the characters other than letters, digits, '-'
// and '.' as '_'.
std::string underscored(std::string identity) {
  for (char& c : identity)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  return identity;
}

// One start and exit of a cartridge on the folder: the read, the bytes the game leaves, the
// write. What the start read into battery RAM (its first byte) and said.
struct Session {
  uint8_t read_first;
  std::string err;
  const char* osd;
};
Session battery_session(const ScratchDir& dir, const std::vector<uint8_t>& rom, size_t sram_size, uint8_t leaves) {
  RomMachine m(rom);
  EXPECT_EQ(g_sram_size, static_cast<int>(sram_size));
  RtlSetSaveRoot(dir.path.c_str());
  snes_osd_reset_for_tests();
  Session r{};
  testing::internal::CaptureStderr();
  RtlReadSram();
  r.read_first = g_sram[0];
  r.osd = snes_osd_message_for_tests();
  memset(g_sram, leaves, sram_size);
  EXPECT_TRUE(RtlWriteSram());
  r.err = testing::internal::GetCapturedStderr();
  RtlSramDisarmForTests();
  RtlSetSaveRoot(nullptr);
  return r;
}

}  // namespace

// Two games that take turns in one folder, starting from the files a build before the binding
// left: the save.srm that names no cartridge is kept aside under the name that says its size (the
// name those builds used), the game that starts with it kept aside says it starts empty, and
// each game finds its own again when it starts, bound to it from then on.
TEST(Sram, ASaveFromBeforeTheBindingIsKeptAsideByItsSizeAndTakenBackByItsSize) {
  ScratchDir dir;
  const std::vector<uint8_t> big = read_test_rom("lorom_sram.sfc"), small = two_kib_sram_rom();
  ASSERT_TRUE(write_bytes(dir / "save.srm", filled(0x5A)));
  ASSERT_TRUE(write_bytes(dir / "save.srm.bak", filled(0x5B)));

  Session first = battery_session(dir, small, 2048, 0x21);
  EXPECT_EQ(first.read_first, 0) << "starts with empty battery RAM";
  EXPECT_NE(first.err.find("[saves] " + dir / "save.srm" + " holds 8192 bytes of battery RAM, but this cartridge has "
                           "2048: it is another cartridge's save and is kept as " + dir / "save-8192-bytes.srm" + "\n"),
            std::string::npos)
      << first.err;
  EXPECT_NE(first.err.find(dir / "save.srm.bak" + " holds 8192 bytes, not this cartridge's 2048: it is kept as " +
                           dir / "save-8192-bytes.srm.bak"),
            std::string::npos)
      << first.err;
  // Said once everything was looked at, no longer before a kept save of its own came back.
  EXPECT_NE(first.err.find("[saves] this cartridge has no battery save of its own in " + dir.path +
                           "/: the game starts with empty battery RAM\n"),
            std::string::npos)
      << first.err;
  EXPECT_STREQ(first.osd, "Other cartridge's save kept as save-8192-bytes.srm");
  const std::string small_id = bound_identity(dir / "save.srm");
  EXPECT_EQ(small_id.rfind("QF LOROM SRAM ", 0), 0u) << "the exit bound its save to it";
  Session second = battery_session(dir, small, 2048, 0x22);
  EXPECT_EQ(second.read_first, 0x21);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(read_file_bytes(dir / "save-8192-bytes.srm"), filled(0x5A));
  EXPECT_EQ(read_file_bytes(dir / "save-8192-bytes.srm.bak"), filled(0x5B));
  EXPECT_EQ(read_file_bytes(dir / "save.srm"), filled(0x22, 2048));
  EXPECT_EQ(read_file_bytes(dir / "save.srm.bak"), filled(0x21, 2048));

  Session back = battery_session(dir, big, 8192, 0x5C);
  EXPECT_EQ(back.read_first, 0x5A) << "the first game of its size takes the save kept by its size";
  EXPECT_NE(back.err.find(dir / "save-8192-bytes.srm" + " (8192 bytes) was kept aside by an older build, which did not "
                          "name its cartridge: this cartridge, the first of its size to start without a save, takes "
                          "it as its own; it is " + dir / "save.srm" + " again\n"),
            std::string::npos)
      << back.err;
  EXPECT_STREQ(back.osd, "A battery save kept aside earlier is back");
  EXPECT_EQ(read_file_bytes(dir / "save.srm"), filled(0x5C));
  EXPECT_EQ(read_file_bytes(dir / "save.srm.bak"), filled(0x5A)) << "its .bak rotation goes on from its own";
  const std::string small_kept = dir / ("save-" + underscored(small_id) + "-2048-bytes.srm");
  EXPECT_EQ(read_file_bytes(small_kept), filled(0x22, 2048));
  EXPECT_EQ(read_file_bytes(small_kept + ".bak"), filled(0x21, 2048));
  EXPECT_FALSE(file_exists(dir / "save-8192-bytes.srm"));
  EXPECT_FALSE(file_exists(dir / "save-8192-bytes.srm.bak"));
  const std::string big_id = bound_identity(dir / "save.srm");
  EXPECT_NE(big_id, small_id) << "bound to the big one now";

  Session other = battery_session(dir, small, 2048, 0x23);
  EXPECT_EQ(other.read_first, 0x22) << "and the second its own, by its name";
  const std::string big_kept = dir / ("save-" + underscored(big_id) + "-8192-bytes.srm");
  EXPECT_EQ(read_file_bytes(big_kept), filled(0x5C));
  EXPECT_EQ(read_file_bytes(big_kept + ".bak"), filled(0x5A));
  EXPECT_EQ(bound_identity(dir / "save.srm"), small_id);
  EXPECT_FALSE(file_exists(small_kept));
}

namespace {

std::string identity_of(const char* rom) {
  RomMachine m(rom);
  return RtlCartridgeIdentity() ? RtlCartridgeIdentity() : "";
}

// One start and exit of a battery RAM program (tests/roms/sram_boots.inc) on the folder: the
// read, three frames (the program writes its marker and counts its boot), the exit's write.
struct Boot {
  std::vector<uint8_t> read;  // the marker and the count right after the read
  std::vector<uint8_t> left;  // and after the run
  std::string err, osd;
};
Boot boot(const ScratchDir& dir, const char* rom) {
  RomMachine m(rom);
  RtlSetSaveRoot(dir.path.c_str());
  s_now_ms = 1000;
  RtlSramSetClockForTests(fake_clock);
  snes_osd_reset_for_tests();
  Boot b;
  testing::internal::CaptureStderr();
  RtlReadSram();
  b.read.assign(g_sram, g_sram + 3);
  b.osd = snes_osd_message_for_tests() ? snes_osd_message_for_tests() : "";
  m.run(3);
  b.left.assign(g_sram, g_sram + 3);
  EXPECT_TRUE(RtlWriteSram());
  b.err = testing::internal::GetCapturedStderr();
  RtlSramDisarmForTests();
  RtlSramSetClockForTests(nullptr);
  RtlSetSaveRoot(nullptr);
  return b;
}

std::vector<uint8_t> marked(char first, char second, uint8_t boots) {
  return {uint8_t(first), uint8_t(second), boots};
}

std::vector<uint8_t> head_of(const std::string& path) {
  std::vector<uint8_t> bytes = read_file_bytes(path);
  bytes.resize(std::min<size_t>(bytes.size(), 3));
  return bytes;
}

}  // namespace

// The fault this mends: cartridges were told apart by the size of their battery RAM alone. Game A
// (lorom_sram) started twice, then game C (lorom_sram_other: the same board and size, another
// header) ran on A's bytes and wrote over them, and A then went on from C's count with its own
// save in neither file; a save kept aside while a game of another size ran (B, 64 KiB) went to
// whichever game of its size started next. Each save is now bound to its cartridge: another's is
// kept aside under its name, and goes back to it alone.
TEST(Sram, EachCartridgeGoesOnFromItsOwnSaveWhateverSharesItsSize) {
  ScratchDir dir;
  const std::string a = identity_of("lorom_sram.sfc"), c = identity_of("lorom_sram_other.sfc"),
                    b = identity_of("lorom_sram_64k.sfc");
  ASSERT_EQ(a.rfind("QF LOROM SRAM ", 0), 0u);
  ASSERT_EQ(c.rfind("QF OTHER SRAM ", 0), 0u);
  const std::string a_kept = dir / ("save-" + underscored(a) + "-8192-bytes.srm");
  const std::string c_kept = dir / ("save-" + underscored(c) + "-8192-bytes.srm");
  struct Start {
    const char* rom;
    std::vector<uint8_t> left;
  };
  const Start kStarts[] = {
      {"lorom_sram.sfc", marked('Q', 'F', 1)},       {"lorom_sram.sfc", marked('Q', 'F', 2)},
      {"lorom_sram_other.sfc", marked('Z', 'Z', 1)}, {"lorom_sram_other.sfc", marked('Z', 'Z', 2)},
      {"lorom_sram.sfc", marked('Q', 'F', 3)},       {"lorom_sram_64k.sfc", marked('S', 'K', 1)},
      {"lorom_sram_other.sfc", marked('Z', 'Z', 3)}, {"lorom_sram.sfc", marked('Q', 'F', 4)},
      {"lorom_sram_64k.sfc", marked('S', 'K', 2)},
  };
  for (size_t n = 0; n < sizeof(kStarts) / sizeof(kStarts[0]); n++) {
    const Start& start = kStarts[n];
    SCOPED_TRACE(std::to_string(n + 1) + ". start: " + start.rom);
    const Boot run = boot(dir, start.rom);
    EXPECT_EQ(run.left, start.left) << run.err;
    // What the start read is this cartridge's own save or nothing, never another's bytes.
    const std::vector<uint8_t> own_before = {start.left[0], start.left[1], uint8_t(start.left[2] - 1)};
    EXPECT_EQ(run.read, start.left[2] == 1 ? std::vector<uint8_t>(3, 0) : own_before);
    EXPECT_EQ(head_of(dir / "save.srm"), start.left);
    if (n == 2) {  // C meets A's save: kept aside under A's name, said once on the console and the OSD
      char theirs[96], mine[96];
      RtlDescribeCartridge(a.c_str(), theirs, sizeof(theirs));
      RtlDescribeCartridge(c.c_str(), mine, sizeof(mine));
      EXPECT_NE(run.err.find("[saves] " + dir / "save.srm" + " is the battery save of another cartridge, " + theirs +
                             " (8192 bytes; this one is " + mine + "): it is kept as " + a_kept + "\n"),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("[saves] " + dir / "save.srm.bak" + " is that cartridge's earlier battery save: it is "
                             "kept as " + a_kept + ".bak\n"),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("the game starts with empty battery RAM"), std::string::npos) << run.err;
      EXPECT_EQ(run.osd, (std::string("Save of ") + theirs + " kept aside").substr(0, 63));
    }
    if (n == 4) {  // A comes back: C's save goes aside, A's own comes back
      EXPECT_NE(run.err.find("[saves] " + a_kept + " is this cartridge's battery save (8192 bytes), kept aside while "
                             "another cartridge ran; it is " + dir / "save.srm" + " again\n"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(run.err.find("starts with empty battery RAM"), std::string::npos) << run.err;
      EXPECT_EQ(run.osd, "This cartridge's battery save is back");
    }
  }
  // Nothing is lost: each cartridge's save and its .bak, B's in place, A's and C's kept aside.
  EXPECT_EQ(bound_identity(dir / "save.srm"), b);
  EXPECT_EQ(head_of(dir / "save.srm.bak"), marked('S', 'K', 1));
  EXPECT_EQ(read_file_bytes(dir / "save.srm").size(), 65536u);
  EXPECT_EQ(head_of(a_kept), marked('Q', 'F', 4));
  EXPECT_EQ(head_of(a_kept + ".bak"), marked('Q', 'F', 3));
  EXPECT_EQ(head_of(c_kept), marked('Z', 'Z', 3));
  EXPECT_EQ(head_of(c_kept + ".bak"), marked('Z', 'Z', 2));
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    (void)entry;
    files++;
  }
  EXPECT_EQ(files, 8u) << "save.srm, its .bak, .id and .lock, and two kept saves with their .bak";
}

// A .bak of another size beside this cartridge's save (an older build let the other game's
// save rotate into it), a kept-aside name that is taken, a file of another size that appears
// during the session, and a legacy file of another size.
TEST(Sram, AFileOfAnotherSizeIsNeverReadNorWrittenOver) {
  SramMachine m;
  ASSERT_TRUE(write_bytes(m.srm(), filled(0x11)));
  ASSERT_TRUE(write_bytes(m.srm() + ".bak", filled(0x77, 2048)));
  ASSERT_TRUE(write_bytes(m.dir / "save-2048-bytes.srm.bak", filled(0x78, 2048)));
  testing::internal::CaptureStderr();
  RtlReadSram();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(SramMachine::sram(), filled(0x11));
  EXPECT_EQ(read_file_bytes(m.dir / "save-2048-bytes-2.srm.bak"), filled(0x77, 2048)) << err;
  EXPECT_EQ(read_file_bytes(m.dir / "save-2048-bytes.srm.bak"), filled(0x78, 2048)) << "a kept file stays kept";

  const std::string mine = bound_identity(m.srm());
  ASSERT_EQ(mine, RtlCartridgeIdentity()) << "bound at the start";
  // Another instance of the program, running another cartridge, wrote its save meanwhile.
  ASSERT_TRUE(write_bytes(m.srm(), filled(0x66, 512)));
  ASSERT_TRUE(write_bytes(m.srm() + ".id", {'Q', 'F', ' ', 'S', 'M', 'A', 'L', 'L', ' ', '0', '1', '2', '3', '4', '5',
                                            '6', '7', '\n'}));
  memset(g_sram, 0x12, kSramSize);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(RtlWriteSram());
  err = testing::internal::GetCapturedStderr();
  const std::string kept = m.dir / "save-QF_SMALL_01234567-512-bytes.srm";
  EXPECT_NE(err.find("[saves] " + m.srm() + " is the battery save of another cartridge, \"QF SMALL\" 01234567 (512 "
                     "bytes; this one is \"QF LOROM SRAM\" " + mine.substr(mine.size() - 8) + "): it is kept as " +
                     kept + ", and this cartridge's is written in its place\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(read_file_bytes(kept), filled(0x66, 512));
  EXPECT_EQ(read_file_bytes(m.srm()), filled(0x12));
  EXPECT_EQ(bound_identity(m.srm()), mine);
  EXPECT_FALSE(file_exists(m.srm() + ".bak")) << "the other cartridge's file is not this cartridge's earlier content";

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(m.dir.path.c_str()), 0);
  RtlSetSaveRoot(nullptr);
  ASSERT_EQ(mkdir("saves", 0777), 0);
  ASSERT_TRUE(write_bytes("saves/frame-test.srm", filled(0x44, 2048)));
  testing::internal::CaptureStderr();
  RtlMigrateLegacySram("frame-test");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[saves] legacy saves/frame-test.srm holds 2048 bytes, not this cartridge's 8192; not migrated (it stays "
            "in place)\n");
  EXPECT_FALSE(file_exists("saves/save.srm"));
  ASSERT_EQ(chdir(cwd), 0);
}

// When the file of another size cannot be kept aside (here every kept-aside name is taken), it
// is not read, and no write of the session goes over it; that is said once.
TEST(Sram, AFileOfAnotherSizeThatCannotBeKeptAsideStopsTheWrites) {
  SramMachine m;
  ASSERT_TRUE(write_bytes(m.srm(), filled(0x66, 2048)));
  ASSERT_TRUE(write_bytes(m.dir / "save-2048-bytes.srm", filled(0x01, 2048)));
  for (int n = 2; n <= 99; n++)
    ASSERT_TRUE(write_bytes(m.dir / ("save-2048-bytes-" + std::to_string(n) + ".srm"), filled(uint8_t(n), 2048)));
  snes_osd_reset_for_tests();
  testing::internal::CaptureStderr();
  RtlReadSram();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(SramMachine::sram(), filled(0));
  EXPECT_EQ(err, "[saves] " + m.srm() + " holds 2048 bytes, not this cartridge's 8192, and could not be kept aside as " +
                     m.dir / "save-2048-bytes-99.srm" +
                     " (File exists): it is not written over, so this session's battery RAM is not saved\n");
  EXPECT_STREQ(snes_osd_message_for_tests(), "Battery RAM not saved: save.srm is another size");
  memset(g_sram, 0x12, kSramSize);
  for (int write = 0; write < 2; write++) {
    SCOPED_TRACE(write);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RtlWriteSram());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_file_bytes(m.srm()), filled(0x66, 2048));
    EXPECT_FALSE(file_exists(m.srm() + ".bak"));
  }
}

// ---------------------------------------------------------------------------------------------
// Autosave and the battery save. The battery RAM program counts its boots in battery RAM, so the
// count says which battery progress a run went on from. A state loaded at start goes on where it
// was saved, so a run that loads the slot keeps the count inside it, and a run that starts from
// the battery save boots and adds one to the count in save.srm.

namespace {

enum SessionExit { kNormalExit, kCrash, kStateSaveFails };

struct SessionResult {
  bool autoloaded;
  uint8_t boots;  // at the end of the run
  std::string err;
};

// One run of the program's start and exit with Autosave on: the machine is built, the battery
// save read, slot 0 loaded unless the battery save says otherwise, a few frames run (with a
// console reset and the publishing during play when asked), and then the exit writes the state
// and the battery save in the program's order, or nothing (a crash), or the battery save only
// (the state save fails on a full disk).
SessionResult autosave_session(const ScratchDir& dir, SessionExit exit, bool reset_in_play) {
  RomMachine m("lorom_sram.sfc");
  RtlSetSaveRoot(dir.path.c_str());
  s_now_ms = 1000;
  RtlSramSetClockForTests(fake_clock);
  SessionResult r{};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RtlReadSram();
  r.autoloaded = RtlAutoloadAllowed(0) && RtlSaveLoad(kRtlLoadSlot, 0);
  m.run(5);
  if (reset_in_play) {
    RtlReset(1);
    m.run(5);
    s_now_ms += kSramAutosaveIntervalMs;
    m.run(1);  // the battery RAM changed: published during play
  }
  r.boots = g_sram[2];
  if (exit == kNormalExit) {
    RtlSaveLoad(kRtlSaveSlot, 0);
    RtlWriteSram();
  } else if (exit == kStateSaveFails) {
    WriteLimitGuard guard;
    FilePublishSetWriteLimitForTests(1000);
    EXPECT_FALSE(RtlSaveLoad(kRtlSaveSlot, 0));
    FilePublishSetWriteLimitForTests(-1);
    EXPECT_TRUE(RtlWriteSram());
  }
  r.err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  RtlSramDisarmForTests();
  RtlSramSetClockForTests(nullptr);
  RtlForgetRefusedSlotsForTests();
  RtlSetSaveRoot(nullptr);
  return r;
}

// save.srm rewritten with another boot count, its time set before or after the slot's.
void rewrite_battery_save(const ScratchDir& dir, uint8_t boots, bool after_the_state) {
  std::vector<uint8_t> bytes = read_file_bytes(dir / "save.srm");
  ASSERT_EQ(bytes.size(), kSramSize);
  bytes[2] = boots;
  ASSERT_TRUE(write_bytes(dir / "save.srm", bytes));
  struct stat state;
  ASSERT_EQ(stat((dir / "save0.sav").c_str(), &state), 0);
  struct timespec times[2] = {state.st_mtim, state.st_mtim};
  times[0].tv_sec += after_the_state ? 5 : -5;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "save.srm").c_str(), times, 0), 0);
}

}  // namespace

// Both orders of writes: a battery save written after the slot with other bytes wins (the slot is
// not loaded at start, one message names both files and times, and the run goes on from the
// battery save); written before it, or equal to the slot's battery RAM (a normal exit), the slot
// loads.
TEST(Autosave, TheSlotLoadsUnlessANewerBatterySaveHoldsOtherBytes) {
  struct Case {
    const char* name;
    int rewrite;  // -1: save.srm as the first run's exit left it, else the boot count written
    bool after_the_state;
    bool autoloaded;
    uint8_t boots;
  };
  const Case cases[] = {
      {"a normal exit: equal, the battery save written last", -1, true, true, 1},
      {"other bytes, the battery save written after the state", 9, true, false, 10},
      {"other bytes, the state written after the battery save", 9, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    SessionResult first = autosave_session(dir, kNormalExit, false);
    ASSERT_FALSE(first.autoloaded) << "no slot yet";
    ASSERT_EQ(first.boots, 1);
    if (c.rewrite >= 0) rewrite_battery_save(dir, uint8_t(c.rewrite), c.after_the_state);
    SessionResult second = autosave_session(dir, kNormalExit, false);
    EXPECT_EQ(second.autoloaded, c.autoloaded) << second.err;
    EXPECT_EQ(second.boots, c.boots);
    const std::string skipped = "[saves] slot 0 is not loaded at start: " + (dir / "save.srm") + " (";
    const size_t at = second.err.find(skipped);
    EXPECT_EQ(at != std::string::npos, !c.autoloaded) << second.err;
    if (at != std::string::npos) {
      EXPECT_NE(second.err.find(") was written after " + (dir / "save0.sav") + " (", at), std::string::npos);
      EXPECT_EQ(second.err.find(skipped, at + 1), std::string::npos) << "one message";
    }
    // Whatever the start chose, its exit leaves the two equal, so the next start loads the slot.
    SessionResult third = autosave_session(dir, kNormalExit, false);
    EXPECT_TRUE(third.autoloaded) << third.err;
    EXPECT_EQ(third.boots, c.boots) << "the slot goes on where the second run left it";
  }
}

// The fault this mends: after a run that ended without its exit writes (a crash) but had
// published the battery RAM during play, or whose state save failed at exit while save.srm was
// written (a full disk), the next start loaded the older slot and its exit wrote the slot's older
// battery RAM over save.srm. The battery progress of that run is now kept.
TEST(Autosave, BatteryProgressSurvivesACrashAndAFailedStateSave) {
  for (SessionExit exit : {kCrash, kStateSaveFails}) {
    SCOPED_TRACE(exit == kCrash ? "a crash after the publishing during play" : "the state save fails at exit");
    ScratchDir dir;
    ASSERT_EQ(autosave_session(dir, kNormalExit, false).boots, 1);
    const std::vector<uint8_t> slot = read_file_bytes(dir / "save0.sav");
    SessionResult played = autosave_session(dir, exit, true);
    ASSERT_TRUE(played.autoloaded);
    ASSERT_EQ(played.boots, 2) << "the slot's 1 and the reset in play";
    EXPECT_EQ(read_file_bytes(dir / "save0.sav"), slot) << "the slot is the first run's";
    EXPECT_EQ(read_file_bytes(dir / "save.srm")[2], 2);

    SessionResult next = autosave_session(dir, kNormalExit, false);
    EXPECT_FALSE(next.autoloaded) << next.err;
    EXPECT_EQ(next.boots, 3) << "a boot from the battery save's 2, not from the slot's 1";
    EXPECT_EQ(read_file_bytes(dir / "save.srm")[2], 3);
    EXPECT_TRUE(autosave_session(dir, kNormalExit, false).autoloaded);
  }
}

// The fault this mends: a slot file (or the resume state, or a script's loadstate, which all
// load through here) that was a named pipe was opened before it was looked at, and the start
// waited for a writer for ever. Every file that is no regular file is refused before any call
// that can block, in under a second, with the reason the ROM reader gives.
TEST(SaveSlots, ASlotThatIsAPipeOrADeviceIsRefusedAtOnceAndNamed) {
  SramMachine m;
  const std::string slot = m.dir / "save3.sav";
  struct Case {
    const char* name;
    std::string file;  // made as the slot file, or linked there
    const char* reason;
  };
  ASSERT_EQ(mkfifo((m.dir / "pipe").c_str(), 0600), 0);
  const Case cases[] = {
      {"a named pipe", m.dir / "pipe", "not a regular file (a named pipe)"},
      {"a device", "/dev/zero", "not a regular file (a device)"},
      {"a folder", m.dir.path, "not a regular file (a folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(slot.c_str());
    ASSERT_EQ(symlink(c.file.c_str(), slot.c_str()), 0);
    const std::string said = "[saves] slot 3 not loaded: " + slot + ": " + c.reason + "\n";
    const ChildOutcome outcome = run_in_child_within(
        [&] {
          testing::internal::CaptureStdout();
          testing::internal::CaptureStderr();
          const bool loaded = RtlSaveLoad(kRtlLoadSlot, 3);
          const std::string err = testing::internal::GetCapturedStderr();
          testing::internal::GetCapturedStdout();
          if (err.find(said) == std::string::npos) fprintf(stderr, "said instead: %s", err.c_str());
          return !loaded && err.find(said) != std::string::npos && RtlStateLoadError() == std::string(c.reason);
        },
        10);
    EXPECT_TRUE(outcome.finished) << "still waiting after " << outcome.seconds << " s";
    EXPECT_TRUE(outcome.answered);
    EXPECT_LT(outcome.seconds, 1.0);
  }
}

// ---------------------------------------------------------------------------------------------
// Battery saves known by their bytes. The identity file describes the bytes it names (their size
// and CRC-32), so a save.srm it does not describe names no cartridge; such a save is taken by the
// first cartridge of its size only after its bytes are kept as "save-unnamed-<crc>.srm", which
// nothing touches again.

namespace {

std::string unnamed_copy_of(const ScratchDir& dir, const std::vector<uint8_t>& bytes) {
  char name[32];
  snprintf(name, sizeof(name), "save-unnamed-%08X.srm", crc32_compute(bytes.data(), bytes.size()));
  return dir / name;
}

// Every file of the folder whose first bytes are the marker and count.
std::vector<std::string> files_holding(const ScratchDir& dir, const std::vector<uint8_t>& head) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    if (head_of(entry.path().string()) == head) names.push_back(entry.path().filename().string());
  return names;
}

// Moves a file's modification time `seconds` into the past, so that the order of two writes
// does not hang on the clock's granularity.
void age_by(const std::string& path, int seconds) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  struct timespec times[2] = {st.st_mtim, st.st_mtim};
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

const char kGameA[] = "lorom_sram.sfc";        // marker "QF"
const char kGameB[] = "lorom_sram_other.sfc";  // marker "ZZ", the same board and battery RAM size

}  // namespace

// The fault this mends, step by step as a player copies a save in: folder X holds game A's save
// (count 3); game B has played twice in folder Y; A's save.srm is copied into Y, where Y's
// identity file still names B. The identity file trusted whatever save.srm held: A started empty
// there ("the battery save of another cartridge, B"), and B took the kept file back and ran on A's
// bytes, until A's save was in no file. Now the copied save names no cartridge, A takes it (its
// bytes kept first) and goes on from its own count, and B only ever reads its own bytes.
TEST(Sram, ACopiedInSaveGoesOnFromItsOwnCountAndIsNeverHandedToAnother) {
  ScratchDir x, y;
  for (uint8_t n = 1; n <= 3; n++) ASSERT_EQ(boot(x, kGameA).left, marked('Q', 'F', n));
  for (uint8_t n = 1; n <= 2; n++) ASSERT_EQ(boot(y, kGameB).left, marked('Z', 'Z', n));
  const std::vector<uint8_t> copied = read_file_bytes(x / "save.srm");
  ASSERT_TRUE(write_bytes(y / "save.srm", copied));
  ASSERT_EQ(bound_identity(y / "save.srm"), identity_of(kGameB)) << "Y's identity file still names B";

  const Boot a = boot(y, kGameA);
  EXPECT_EQ(a.read, marked('Q', 'F', 3)) << a.err;
  EXPECT_EQ(a.left, marked('Q', 'F', 4));
  char b_name[96];
  RtlDescribeCartridge(identity_of(kGameB).c_str(), b_name, sizeof(b_name));
  EXPECT_NE(a.err.find("[saves] " + y / "save.srm" + " names no cartridge (save.srm.id names " + b_name +
                       " but describes other bytes: it was copied in or changed since): this cartridge, "),
            std::string::npos)
      << a.err;
  EXPECT_NE(a.err.find(", takes it as its own, and its bytes are kept as " + unnamed_copy_of(y, copied) +
                       ", which no later write touches\n"),
            std::string::npos)
      << a.err;
  EXPECT_EQ(a.osd, "Unnamed battery save taken, kept as " + unnamed_copy_of(y, copied).substr(y.path.size() + 1));
  EXPECT_EQ(read_file_bytes(unnamed_copy_of(y, copied)), copied);

  const Boot b = boot(y, kGameB);
  EXPECT_EQ(b.read, marked('Z', 'Z', 1)) << "B goes on from its own earlier save, never from A's bytes\n" << b.err;
  const Boot a_again = boot(y, kGameA);
  EXPECT_EQ(a_again.read, marked('Q', 'F', 4)) << a_again.err;
  const Boot b_again = boot(y, kGameB);
  EXPECT_EQ(b_again.read, marked('Z', 'Z', 2)) << b_again.err;
  EXPECT_EQ(read_file_bytes(unnamed_copy_of(y, copied)), copied) << "the copy is never touched";
  EXPECT_EQ(files_holding(y, marked('Q', 'F', 5)).size(), 1u) << "A's newest save is in a file";
}

// The same when the identity file is lost, emptied or damaged: the save beside it names no
// cartridge, and whichever cartridge of its size starts first takes it only once its bytes (and
// those of its .bak) are kept where no later write goes. Started first, the owner goes on from its
// own count; started first, the other game cannot make the owner's bytes disappear.
TEST(Sram, AnIdentityFileLostEmptiedOrDamagedLosesNoSave) {
  struct Case {
    const char* name;
    const char* text;  // the identity file's new text; null: removed
    const char* why;
  };
  const Case cases[] = {
      {"lost", nullptr, "there is no save.srm.id"},
      {"emptied", "", "save.srm.id is damaged: it is empty"},
      {"damaged", "\x01\x7f garbage\n", "save.srm.id is damaged: its text is no cartridge's identity"},
      {"its description damaged", "QF LOROM SRAM 00000000\n8192 XYZ\n",
       "save.srm.id is damaged: its text is no cartridge's identity"},
  };
  for (const Case& c : cases) {
    for (const char* first : {kGameA, kGameB}) {
      SCOPED_TRACE(std::string(c.name) + ", first to start: " + first);
      ScratchDir dir;
      ASSERT_EQ(boot(dir, kGameA).left, marked('Q', 'F', 1));
      ASSERT_EQ(boot(dir, kGameA).left, marked('Q', 'F', 2));
      const std::vector<uint8_t> save = read_file_bytes(dir / "save.srm"), bak = read_file_bytes(dir / "save.srm.bak");
      if (c.text)
        ASSERT_TRUE(write_bytes(dir / "save.srm.id", std::vector<uint8_t>(c.text, c.text + strlen(c.text))));
      else
        ASSERT_EQ(unlink((dir / "save.srm.id").c_str()), 0);

      const Boot run = boot(dir, first);
      EXPECT_NE(run.err.find("[saves] " + dir / "save.srm" + " names no cartridge (" + c.why + "): this cartridge, "),
                std::string::npos)
          << run.err;
      if (first == kGameA) {
        EXPECT_EQ(run.read, marked('Q', 'F', 2)) << "the owner goes on from its own count";
      }
      for (int more = 0; more < 2; more++) {
        boot(dir, kGameA);
        boot(dir, kGameB);
      }
      EXPECT_EQ(read_file_bytes(unnamed_copy_of(dir, save)), save);
      EXPECT_EQ(read_file_bytes(unnamed_copy_of(dir, bak)), bak);
    }
  }
}

// When the identity file cannot be written (here a folder stands at its name, so its rename
// fails as an I/O error would), a save written without it would name no cartridge and go to the
// next cartridge of its size. The battery RAM is written under the cartridge's kept name instead,
// said once, and the next start goes on from it: the count goes on, and no save is lost.
TEST(Sram, WithoutAWritableIdentityFileTheSaveGoesUnderItsCartridgesName) {
  ScratchDir dir;
  ASSERT_EQ(boot(dir, kGameA).left, marked('Q', 'F', 1));
  ASSERT_EQ(unlink((dir / "save.srm.id").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "save.srm.id").c_str(), 0755), 0);
  ASSERT_TRUE(write_bytes(dir / "save.srm.id/keep", {1}));
  const std::string kept = dir / ("save-" + underscored(identity_of(kGameA)) + "-8192-bytes.srm");
  for (uint8_t count = 2; count <= 4; count++) {
    SCOPED_TRACE(count);
    const Boot run = boot(dir, kGameA);
    EXPECT_EQ(run.left, marked('Q', 'F', count)) << run.err;
    EXPECT_NE(run.err.find("[saves] " + dir / "save.srm.id" + " could not be written (Is a directory), and without it "
                           "the save would name no cartridge: " + dir / "save.srm" + " is not written over, and this "
                           "run's battery RAM is kept as " + kept + " (the next start goes on from the newer one)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(head_of(kept), marked('Q', 'F', count));
    age_by(kept, 1);  // written after save.srm, however fast the runs follow one another
    age_by(dir / "save.srm", 2);
  }
  EXPECT_EQ(files_holding(dir, marked('Q', 'F', 1)).size(), 2u) << "save-8192-bytes.srm and its unnamed copy";
  EXPECT_FALSE(files_holding(dir, marked('Q', 'F', 2)).empty());
  EXPECT_FALSE(files_holding(dir, marked('Q', 'F', 3)).empty());
}

// The fault this mends: with two cartridges running at once in one folder, the newer copy kept
// aside ("...-bytes-2.srm") was never given back, since only the first name was looked at. The
// newest kept copy of this cartridge's save goes on, and the start names the older ones left.
TEST(Sram, TheNewestKeptCopyIsGivenBackAndTheOlderOnesNamed) {
  for (int newest : {0, 1, 2}) {
    SCOPED_TRACE(newest);
    ScratchDir dir;
    const std::string base = dir / ("save-" + underscored(identity_of(kGameA)) + "-8192-bytes");
    const std::string names[3] = {base + ".srm", base + "-2.srm", base + "-3.srm"};
    for (int n = 0; n < 3; n++) {
      std::vector<uint8_t> bytes(kSramSize, 0);
      bytes[0] = 'Q', bytes[1] = 'F', bytes[2] = uint8_t(10 * (n + 1));
      ASSERT_TRUE(write_bytes(names[n], bytes));
      age_by(names[n], n == newest ? 10 : 100 + n);
    }
    const Boot run = boot(dir, kGameA);
    EXPECT_EQ(run.read, marked('Q', 'F', uint8_t(10 * (newest + 1)))) << run.err;
    EXPECT_NE(run.err.find("[saves] " + names[newest] + " is this cartridge's battery save (8192 bytes), kept aside "
                           "while another cartridge ran; it is " + dir / "save.srm" + " again\n"),
              std::string::npos)
        << run.err;
    const std::string remain = "[saves] older kept copies of this cartridge's battery save remain: ";
    const size_t at = run.err.find(remain);
    ASSERT_NE(at, std::string::npos) << run.err;
    for (int n = 0; n < 3; n++)
      EXPECT_EQ(run.err.find(names[n], at) != std::string::npos, n != newest) << run.err.substr(at);
  }
}

namespace {

// One run of game A on the folder split at its read, so that another run can start, write or
// end between: its read (with its own mark in the battery RAM), then frames and its write.
struct SplitRun {
  std::vector<uint8_t> read;
  std::string err;
};

// Battery RAM byte 100 tells the runs apart: each run sets it to its number before it writes.
std::vector<uint8_t> mark_of(const std::vector<uint8_t>& bytes) {
  return bytes.size() > 100 ? std::vector<uint8_t>{bytes[0], bytes[1], bytes[2], bytes[100]} : bytes;
}

}  // namespace

// The fault this mends: the same cartridge running twice at once in one folder, both runs read
// count 2, and both wrote 3 over each other without a word. The first run holds the folder's
// lock: the second is told at its start, goes on from the newest save of its cartridge, and
// writes only under its cartridge's kept name, never over save.srm; the next start goes on from
// whichever of the two was written last and names the other.
TEST(Sram, TwoRunsAtOnceInOneFolderDoNotWriteOverEachOther) {
  for (bool second_ends_last : {false, true}) {
    SCOPED_TRACE(second_ends_last ? "the second run ends last" : "the first run ends last");
    ScratchDir dir;
    ASSERT_EQ(boot(dir, kGameA).left, marked('Q', 'F', 1));
    ASSERT_EQ(boot(dir, kGameA).left, marked('Q', 'F', 2));
    const std::string kept = dir / ("save-" + underscored(identity_of(kGameA)) + "-8192-bytes.srm");
    int to_child[2], to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    fflush(nullptr);
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {  // the first run, in a process of its own
      if (!freopen("/dev/null", "w", stderr)) _exit(3);
      RomMachine m(kGameA);
      RtlSetSaveRoot(dir.path.c_str());
      RtlReadSram();
      const bool read_two = g_sram[2] == 2;
      char go = 0;
      if (write(to_parent[1], "r", 1) != 1 || read(to_child[0], &go, 1) != 1) _exit(4);
      m.run(3);
      g_sram[100] = 1;
      RtlWriteSram();
      _exit(read_two ? 0 : 5);
    }
    char ready = 0;
    ASSERT_EQ(read(to_parent[0], &ready, 1), 1);
    // The second run, here.
    RomMachine m(kGameA);
    RtlSetSaveRoot(dir.path.c_str());
    snes_osd_reset_for_tests();
    testing::internal::CaptureStderr();
    RtlReadSram();
    const std::vector<uint8_t> second_read(g_sram, g_sram + 3);
    const std::string osd = snes_osd_message_for_tests() ? snes_osd_message_for_tests() : "";
    auto end_first = [&] {
      ASSERT_EQ(write(to_child[1], "w", 1), 1);
      int status = 0;
      ASSERT_EQ(waitpid(first, &status, 0), first);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first run read count 2";
    };
    if (second_ends_last) end_first();
    m.run(3);
    g_sram[100] = 2;
    EXPECT_TRUE(RtlWriteSram());
    const std::string err = testing::internal::GetCapturedStderr();
    if (!second_ends_last) end_first();
    RtlSramDisarmForTests();
    RtlSetSaveRoot(nullptr);
    for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);

    EXPECT_EQ(second_read, marked('Q', 'F', 2)) << err;
    EXPECT_NE(err.find("[saves] another run of the program is using the battery saves in " + dir.path + "/ (it holds "
                       "save.srm.lock): this run goes on from " + dir / "save.srm" + " and keeps its battery RAM as " +
                       kept + ", writing nothing over save.srm; the next start goes on from the newer one\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(osd, "Another run uses save.srm: this one saves apart");
    EXPECT_EQ(mark_of(read_file_bytes(dir / "save.srm")), (std::vector<uint8_t>{'Q', 'F', 3, 1})) << "the first's";
    EXPECT_EQ(mark_of(read_file_bytes(kept)), (std::vector<uint8_t>{'Q', 'F', 3, 2})) << "the second's";
    age_by(second_ends_last ? dir / "save.srm" : kept, 5);  // the one that ended first is older

    const Boot next = boot(dir, kGameA);
    const std::vector<uint8_t> went_on = mark_of(read_file_bytes(dir / "save.srm.bak"));
    EXPECT_EQ(went_on, (std::vector<uint8_t>{'Q', 'F', 3, uint8_t(second_ends_last ? 2 : 1)}))
        << "the next start went on from the run that ended last\n" << next.err;
    EXPECT_EQ(next.left, marked('Q', 'F', 4));
    EXPECT_FALSE(files_holding(dir, marked('Q', 'F', 3)).empty()) << "the other run's save is kept";
    if (second_ends_last) {
      EXPECT_NE(next.err.find("[saves] " + kept + ", this cartridge's battery save kept aside, was written after " +
                              dir / "save.srm"),
                std::string::npos)
          << next.err;
    }
  }
}

namespace {

// Counts the steps of battery save files (each rename of a set-aside, a give-back or a recovery,
// and each step of a publish) and stops the process, or fails that rename, at one of them.
long s_file_steps = 0, s_stop_at = 0;
bool s_fail_instead = false;  // fail the rename at the step with EIO instead of stopping
int count_rename(const char*, const char*) {
  if (++s_file_steps != s_stop_at) return 0;
  if (s_fail_instead) return EIO;
  kill(getpid(), SIGKILL);
  return 0;
}
void count_publish_step(const char*, FilePublishStep) {
  if (++s_file_steps == s_stop_at && !s_fail_instead) kill(getpid(), SIGKILL);
}

// Game B's start and exit on the folder, with every battery save step counted.
void counted_session_of_b(const ScratchDir& dir, long stop_at, bool fail_instead) {
  s_file_steps = 0;
  s_stop_at = stop_at;
  s_fail_instead = fail_instead;
  RtlSramSetRenameHookForTests(count_rename);
  FilePublishSetStepHookForTests(fail_instead ? nullptr : count_publish_step);
  boot(dir, kGameB);
  RtlSramSetRenameHookForTests(nullptr);
  FilePublishSetStepHookForTests(nullptr);
}

}  // namespace

// The fault this mends: a stop between the two renames that keep another cartridge's save aside
// (save.srm moved, its .bak not yet) brought back the older .bak at the next start, while the
// newer save stayed aside; an I/O error there ended alike. Game A's save (count 3, its .bak
// count 2) meets game B, which is stopped (SIGKILL) after each single step of its start and exit
// in turn, and then has each of its renames fail with EIO in turn: whatever the stop, A's next
// start goes on from count 3, and B never reads A's bytes. An older build's stop (save.srm kept
// aside, the .bak left in place) is met the same way.
TEST(Sram, NoStopBetweenTheRenamesBringsBackAnOlderSave) {
  auto a_with_three = [](const ScratchDir& dir) {
    for (uint8_t n = 1; n <= 3; n++) ASSERT_EQ(boot(dir, kGameA).left, marked('Q', 'F', n));
  };
  long steps = 0;
  {
    ScratchDir dir;
    a_with_three(dir);
    counted_session_of_b(dir, -1, false);
    steps = s_file_steps;
  }
  ASSERT_GE(steps, 4) << "the .bak and save.srm kept aside, B's save published";
  for (bool fail_instead : {false, true}) {
    for (long stop = 1; stop <= steps; stop++) {
      SCOPED_TRACE(std::string(fail_instead ? "EIO at step " : "SIGKILL after step ") + std::to_string(stop));
      ScratchDir dir;
      a_with_three(dir);
      if (fail_instead) {
        counted_session_of_b(dir, stop, true);
      } else {
        const ChildOutcome stopped = run_in_child_within(
            [&] {
              counted_session_of_b(dir, stop, false);
              return true;
            },
            30);
        ASSERT_FALSE(stopped.answered) << "the child was stopped";
      }
      const Boot b = boot(dir, kGameB);
      EXPECT_NE(b.read[0], 'Q') << "B never reads A's bytes\n" << b.err;
      const Boot a = boot(dir, kGameA);
      EXPECT_EQ(a.read, marked('Q', 'F', 3)) << a.err;
    }
  }

  SCOPED_TRACE("an older build stopped between its two renames");
  for (const char* next : {kGameA, kGameB}) {
    SCOPED_TRACE(next);
    ScratchDir dir;
    a_with_three(dir);
    const std::string a = identity_of(kGameA);
    const std::string kept = dir / ("save-" + underscored(a) + "-8192-bytes.srm");
    ASSERT_EQ(rename((dir / "save.srm").c_str(), kept.c_str()), 0);
    age_by(dir / "save.srm.bak", 10);
    ASSERT_TRUE(write_bytes(dir / "save.srm.id", std::vector<uint8_t>(a.begin(), a.end())));  // identity alone
    const Boot first = boot(dir, next);
    EXPECT_NE(first.err.find("[saves] " + dir / "save.srm" + " is missing, and " + dir / "save.srm.bak" +
                             " beside it is older than the save its cartridge kept aside: it is not brought back\n"),
              std::string::npos)
        << first.err;
    if (next == kGameB) {
      EXPECT_EQ(first.read, std::vector<uint8_t>(3, 0)) << first.err;
    }
    EXPECT_EQ(boot(dir, kGameA).read, next == kGameA ? marked('Q', 'F', 4) : marked('Q', 'F', 3));
  }
}
