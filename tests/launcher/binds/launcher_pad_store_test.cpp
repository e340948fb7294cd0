// The per-device pad store (input.ini): a new file of each kind, the reader's rules (comma lists,
// "none" and "disabled", foreign sections), the healing and legacy rules that rewrite a file on
// open, device names and deadzones, the store limits, and the writes that must leave the old bytes.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <string>

#include "host/file_publish.h"
#include "launcher/binds/launcher_pad_store.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// Checks the pad binding store through its two faces: what the query calls answer and what bytes
// input.ini holds afterwards. A case usually writes a starting file or leaves it absent, opens it
// with a console's init call, makes changes by GUID and action index, then reads back labels,
// names, deadzones or the text. Init has to come first, because lookups answer from the store it
// sets up for that description. Stores outlive a single call and are held for the whole process,
// so the fixture forgets them before and after each test to keep one case's devices and paths out
// of the next.
class PadStore : public testing::Test {
 protected:
  // Sets the path but creates no file, so a test that skips dir_.write starts with input.ini
  // absent and sees what init writes by itself.
  void SetUp() override {
    vlx_pad_binds_forget_all_for_tests();
    path_ = dir_.file("input.ini");
  }
  void TearDown() override { vlx_pad_binds_forget_all_for_tests(); }
  std::string text() { return read_file_text(path_); }
  // An empty GUID asks for the global mapping, and a device GUID for that pad's own row with its
  // fallbacks. The buffer is turned into a std::string so that EXPECT_EQ compares text, not
  // pointers.
  std::string label(const PadBindsSpec* spec, const char* guid, int action) {
    char out[48];
    vlx_pad_binds_label(spec, path_.c_str(), guid, action, out, sizeof(out));
    return out;
  }

  TempDir dir_;
  std::string path_;
};

// Reads from the source tree, not the working directory. The comparison is byte for byte, so a
// change to a default binding, the column padding or the seed comment needs the golden file
// changed with it.
std::string golden(const char* name) {
  return read_file_text(std::string(QF_SOURCE_DIR) + "/tests/launcher/binds/golden/" + name);
}

// Kept in lower case, the form the store writes. One test puts the same GUID in a file in upper
// case to show that both forms meet.
const char kGuid[] = "030000005e0400008e02000010010000";

}  // namespace

TEST_F(PadStore, NewFilesCarryTheSeedCommentAndTheDefaults) {
  vlx_psx_pad_binds_init(path_.c_str());
  EXPECT_EQ(text(), golden("psx_input_new.ini"));
  EXPECT_FALSE(file_exists(path_ + ".tmp"));
  TempDir other;
  std::string n64 = other.file("input.ini");
  vlx_n64_pad_binds_init(n64.c_str());
  EXPECT_EQ(read_file_text(n64), golden("n64_input_new.ini"));
}

TEST_F(PadStore, ReaderRulesAndForeignSectionsInPlace) {
  // Mixes line endings, key case and section order on purpose. The list "A, X" must give its first
  // entry in lower case, "disabled" must read like "none", and [other] stands after [gamepads] so
  // that the rewrite has something to move.
  dir_.write("input.ini",
             "; my notes\n"
             "[controller]\r\n"
             "enabled = true\r\n"
             "\n"
             "[Mapping]\n"
             "cross = A, X\n"
             "SQUARE = disabled\n"
             "circle = none\n"
             "ls_up = lefty-\n"
             "bogus = a\n"
             "[gamepads]\n"
             "030000005E0400008E02000010010000 = Pad From File\n"
             "[other]\n"
             "keep = me\n");
  vlx_psx_pad_binds_init(path_.c_str());
  // Action indexes follow the PlayStation description: 4 is triangle, 5 circle, 6 cross and 7
  // square.
  EXPECT_EQ(label(&kPsxPadSpec, "", 6), "a");
  EXPECT_EQ(label(&kPsxPadSpec, "", 7), "x");  // empty global: the default shows
  char name[64];
  vlx_psx_pad_binds_name(path_.c_str(), kGuid, name, sizeof(name));
  // The lookup uses the lower-case kGuid while the file has 030000005E04..., so an exact match
  // against the raw text would miss it.
  EXPECT_STREQ(name, "Pad From File");  // GUIDs from the file are lower-cased
  // The first change rewrites: kept lines first (blank lines dropped), owned sections rebuilt.
  vlx_psx_pad_binds_set(path_.c_str(), kGuid, 5, 1, SDL_CONTROLLER_BUTTON_Y, 0);
  std::string t = text();
  // Everything before [gamepads] is compared exactly: the comment and foreign rows keep their
  // order, [other] has moved up, and the carriage returns and the blank line are gone.
  EXPECT_EQ(t.substr(0, t.find("[gamepads]")),
            "; my notes\n[controller]\nenabled = true\n[other]\nkeep = me\n");
  EXPECT_NE(t.find("[gamepads]\n" + std::string(kGuid) + " = Pad From File\n\n[mapping]\n"), std::string::npos);
  EXPECT_NE(t.find("cross     = a\n"), std::string::npos);
  EXPECT_NE(t.find("square    = none\n"), std::string::npos);
  // Changing one action writes a whole device section, starting with the deadzone and the
  // custom-name flag, and not just the changed row.
  EXPECT_NE(t.find("[mapping." + std::string(kGuid) + "]\ndeadzone  = 10\nname_custom = 0\nup        = dpup\n"),
            std::string::npos);
  EXPECT_EQ(label(&kPsxPadSpec, kGuid, 5), "y");
  EXPECT_EQ(label(&kPsxPadSpec, "no-such-pad", 5), "b");  // global circle is none: the default shows
}

TEST_F(PadStore, LabelFallsBackFromDeviceToGlobalToDefault) {
  // The ls_up row makes this a current PlayStation file, so opening it does not set off the legacy
  // rewrite. The device section names circle alone, which leaves its triangle to be filled from
  // the global row.
  dir_.write("input.ini", "[mapping]\ntriangle = x\nls_up = lefty-\n[mapping." + std::string(kGuid) + "]\ncircle = a\n");
  vlx_psx_pad_binds_init(path_.c_str());
  EXPECT_EQ(label(&kPsxPadSpec, kGuid, 5), "a");
  EXPECT_EQ(label(&kPsxPadSpec, kGuid, 4), "x");     // the device took the global source when added
  EXPECT_EQ(label(&kPsxPadSpec, "", 4), "x");
  EXPECT_EQ(label(&kPsxPadSpec, "", 0), "dpup");
  EXPECT_EQ(label(&kPsxPadSpec, "", 24), "(unbound)");
  // An index below the table must produce the unbound text instead of being used to read an array.
  EXPECT_EQ(label(&kPsxPadSpec, "", -1), "(unbound)");
}

TEST_F(PadStore, HealingRewritesAtOnce) {
  // Down carries up's default source while up still has it, so one button would drive both
  // directions. Healing gives down its own default, dpdown, and writes the file during init
  // without waiting for a change.
  dir_.write("input.ini", "[mapping]\ndpad_up = dpup\ndpad_down = dpup\n");
  vlx_n64_pad_binds_init(path_.c_str());
  EXPECT_NE(text().find("dpad_down   = dpdown\n"), std::string::npos);
  char out[48];
  vlx_n64_pad_binds_source(path_.c_str(), "", 5, out, sizeof(out));
  EXPECT_STREQ(out, "dpdown");
  // A swap the player made on purpose (both sides changed) is not healed.
  const std::string swapped = "[mapping]\ndpad_up = dpdown\ndpad_down = dpup\n";
  TempDir other;
  std::string path = other.write("input.ini", swapped);
  vlx_n64_pad_binds_init(path.c_str());
  EXPECT_EQ(read_file_text(path), swapped);
}

TEST_F(PadStore, LegacyPlayStationFilesAreRewrittenCurrentOnesLeftAlone) {
  // The carriage returns and the indented row would not survive a rewrite, so equal bytes prove
  // that init left the file alone.
  const std::string current = "[mapping]\r\ncross = a\r\n  ls_up = lefty-\r\n";
  dir_.write("input.ini", current);
  vlx_psx_pad_binds_init(path_.c_str());
  EXPECT_EQ(text(), current);
  // Without any stick row the file counts as legacy, and init adds the missing rows with their
  // defaults, rs_right among them. The path was opened just before, so this also needs init to
  // read the file again.
  dir_.write("input.ini", "[mapping]\ncross = a\n");
  vlx_psx_pad_binds_init(path_.c_str());
  EXPECT_NE(text().find("rs_right  = rightx+\n"), std::string::npos);
  // The N64 description has no probes: an old file stays as it is.
  TempDir other;
  std::string n64 = other.write("input.ini", "[mapping]\na = b\n");
  vlx_n64_pad_binds_init(n64.c_str());
  EXPECT_EQ(read_file_text(n64), "[mapping]\na = b\n");
}

TEST_F(PadStore, DeviceNamesAndDeadzones) {
  vlx_psx_pad_binds_init(path_.c_str());
  const char* p = path_.c_str();
  // A pad the store has not met answers with the description's default deadzone, 10.
  EXPECT_EQ(vlx_psx_pad_binds_deadzone(p, kGuid), 10);
  // "Gamepad" is treated as a generic name that says nothing about the device, so the store makes
  // a label from the last eight characters of the GUID.
  vlx_psx_pad_binds_remember(p, kGuid, "Gamepad", 30);
  char guid[40], name[64];
  ASSERT_TRUE(vlx_psx_pad_binds_known_at(p, 0, guid, sizeof(guid), name, sizeof(name)));
  EXPECT_STREQ(guid, kGuid);
  // The literal is split because a hex escape takes all the hex digits after it: \xA6 followed
  // directly by 10010000 would be read as one oversized escape. The three escaped bytes are an
  // ellipsis in UTF-8.
  EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "10010000");
  EXPECT_EQ(vlx_psx_pad_binds_deadzone(p, kGuid), 30);
  // A deadzone of -1 means no new value, so 30 stays through both calls. A real name replaces the
  // generated one, and the generic name that follows must not push it out again.
  vlx_psx_pad_binds_remember(p, kGuid, "Xbox Pad", -1);
  vlx_psx_pad_binds_remember(p, kGuid, "Gamepad", -1);
  vlx_psx_pad_binds_name(p, kGuid, name, sizeof(name));
  EXPECT_STREQ(name, "Xbox Pad");
  EXPECT_EQ(vlx_psx_pad_binds_deadzone(p, kGuid), 30);
  vlx_psx_pad_binds_rename(p, kGuid, "Mine");
  // The deadzone is still taken when the name is refused: 250 is clamped to 100.
  vlx_psx_pad_binds_remember(p, kGuid, "Xbox Pad", 250);  // a custom name stays
  vlx_psx_pad_binds_name(p, kGuid, name, sizeof(name));
  EXPECT_STREQ(name, "Mine");
  EXPECT_EQ(vlx_psx_pad_binds_name_is_custom(p, kGuid), 1);
  EXPECT_EQ(vlx_psx_pad_binds_deadzone(p, kGuid), 100);
  // Saving a profile adds the unknown pad. The deadzone of -4 becomes the default 10, and since
  // the name is empty and the GUID is too short for a tail, the label is plain "Controller".
  vlx_psx_pad_binds_save_profile(p, "abcdef", "", 0, -4);
  EXPECT_EQ(vlx_psx_pad_binds_deadzone(p, "abcdef"), 10);
  ASSERT_TRUE(vlx_psx_pad_binds_known_at(p, 1, guid, sizeof(guid), name, sizeof(name)));
  EXPECT_STREQ(name, "Controller");
  EXPECT_FALSE(vlx_psx_pad_binds_known_at(p, 2, guid, sizeof(guid), name, sizeof(name)));
  vlx_psx_pad_binds_delete(p, kGuid);
  EXPECT_EQ(vlx_psx_pad_binds_known_count(p), 1);
  EXPECT_EQ(vlx_psx_pad_binds_name_is_custom(p, kGuid), 0);
  // What the file holds reads back after a reload.
  vlx_psx_pad_binds_init(p);
  EXPECT_EQ(vlx_psx_pad_binds_known_count(p), 1);
  EXPECT_EQ(text().find(kGuid), std::string::npos);
}

TEST_F(PadStore, ResetAndAxisSources) {
  const char* p = path_.c_str();
  vlx_n64_pad_binds_init(p);
  // Kind 2 takes an axis and a direction, and direction 1 gives the plus sign. The default for
  // action 10 is "righty-", so the later reset has a visible effect.
  vlx_n64_pad_binds_set(p, kGuid, 10, 2, SDL_CONTROLLER_AXIS_RIGHTY, 1);
  char out[48];
  vlx_n64_pad_binds_source(p, kGuid, 10, out, sizeof(out));
  EXPECT_STREQ(out, "righty+");
  vlx_n64_pad_binds_set(p, kGuid, 11, 0, 0, 0);
  vlx_n64_pad_binds_source(p, kGuid, 11, out, sizeof(out));
  EXPECT_STREQ(out, "righty+");  // the device's own is empty: the global shows
  vlx_n64_pad_binds_reset(p, kGuid);
  vlx_n64_pad_binds_source(p, kGuid, 10, out, sizeof(out));
  EXPECT_STREQ(out, "righty-");
  // With an empty GUID the call addresses no device, so the count below stays at one.
  EXPECT_EQ(vlx_n64_pad_binds_set(p, "", 0, 1, 0, 0), 0);
  EXPECT_EQ(vlx_n64_pad_binds_known_count(p), 1);
}

TEST_F(PadStore, Limits) {
  const char* p = path_.c_str();
  vlx_snes_pad_binds_init(p);
  // Sixteen devices fit. The seventeenth, pad16, is dropped without disturbing the rest, so its
  // deadzone reads as the default 10 and not the 20 passed here.
  for (int i = 0; i < 17; i++) vlx_snes_pad_binds_remember(p, ("pad" + std::to_string(i)).c_str(), "Pad", 20);
  EXPECT_EQ(vlx_snes_pad_binds_known_count(p), 16);
  EXPECT_EQ(vlx_snes_pad_binds_deadzone(p, "pad16"), 10);
  EXPECT_EQ(text().find("pad16"), std::string::npos);
  // A fifth description gets no store.
  static const char* const kKeys[] = {"fire"};
  static const char* const kSources[] = {"a"};
  // Both descriptions get equal contents, so only their addresses tell them apart. The second must
  // count as a new description and not share the first one's store.
  PadBindsSpec extra[2];
  for (PadBindsSpec& s : extra) s = {kKeys, kSources, 1, 0, 0, 10, 0, nullptr, nullptr};
  TempDir other;
  vlx_psx_pad_binds_init(other.file("a.ini").c_str());
  vlx_n64_pad_binds_init(other.file("b.ini").c_str());
  // This takes the fourth and last store, after the SNES, PlayStation and N64 ones.
  vlx_pad_binds_init(&extra[0], other.file("c.ini").c_str());
  testing::internal::CaptureStderr();
  vlx_pad_binds_init(&extra[1], other.file("d.ini").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[pad_binds] no free store for spec"), std::string::npos);
  // A refused description must not leave a file behind, and the label call below must still fill
  // its buffer though there is no store to ask.
  EXPECT_FALSE(file_exists(other.file("d.ini")));
  char out[48];
  vlx_pad_binds_label(&extra[1], other.file("d.ini").c_str(), "", 0, out, sizeof(out));
  EXPECT_STREQ(out, "(unbound)");
  EXPECT_TRUE(file_exists(other.file("c.ini")));
}

TEST_F(PadStore, SiblingPathsAndSnesHelpers) {
  struct Case {
    const char* path;
    const char* name;
    // Both slash styles count as separators and the last one of either kind wins. No directory or
    // a null path gives the bare name, and an empty name gives an empty result even when there is
    // a directory.
    const char* want;
  } cases[] = {{"dir/keybinds.ini", "input.ini", "dir/input.ini"}, {"a\\b/c\\k.ini", "input.ini", "a\\b/c\\input.ini"},
               {"keybinds.ini", "input.ini", "input.ini"},      {nullptr, "input.ini", "input.ini"},
               {"dir/x", "", ""}};
  for (const Case& c : cases) {
    char out[64];
    vlx_pad_binds_sibling_path(c.path, c.name, out, sizeof(out));
    EXPECT_STREQ(out, c.want);
  }
  char cut[8];
  // Eight bytes hold seven characters and the terminator, so the result is cut but still
  // terminated.
  vlx_pad_binds_sibling_path("dir/x", "input.ini", cut, sizeof(cut));
  EXPECT_STREQ(cut, "dir/inp");
  EXPECT_STREQ(vlx_snes_pad_binds_legacy_token("DpadUp"), "dpup");
  EXPECT_STREQ(vlx_snes_pad_binds_legacy_token("LB"), "leftshoulder");
  EXPECT_EQ(vlx_snes_pad_binds_legacy_token("Turbo"), nullptr);
  // The launcher's row order differs from the store's, so row 4 maps to index 6. Row 12 is past
  // the end and gives -1, which callers must check before using it as an index.
  EXPECT_EQ(vlx_snes_pad_binds_index_from_ui(4), 6);
  EXPECT_EQ(vlx_snes_pad_binds_index_from_ui(12), -1);
}

TEST_F(PadStore, FailedAndRefusedWritesLeaveTheOldBytes) {
  const std::string old_text = "[controller]\r\nenabled = true\r\n[mapping]\r\nls_up = lefty-\r\n";
  dir_.write("input.ini", old_text);
  vlx_psx_pad_binds_init(path_.c_str());
  // The new text is longer than 12 bytes, so the write breaks off partway. The old file must
  // survive because it is replaced only after a complete write.
  FilePublishSetWriteLimitForTests(12);
  EXPECT_NE(vlx_psx_pad_binds_remember(path_.c_str(), kGuid, "Pad", 5), 0);
  // The limit applies to the whole process, so it is lifted at once or later writes would fail
  // too.
  FilePublishSetWriteLimitForTests(-1);
  EXPECT_EQ(text(), old_text);
  EXPECT_FALSE(file_exists(path_ + ".tmp"));
  EXPECT_EQ(vlx_psx_pad_binds_deadzone(path_.c_str(), kGuid), 5);  // changed in memory

  TempDir other;
  std::string fifo = other.file("input.ini");
  // A FIFO stands where the file should be. A plain blocking open for reading would wait for a
  // writer, so init has to notice the file type, and a save must not replace the FIFO with a
  // regular file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  vlx_psx_pad_binds_init(fifo.c_str());
  EXPECT_NE(vlx_psx_pad_binds_remember(fifo.c_str(), kGuid, "Pad", 5), 0);
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
