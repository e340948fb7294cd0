// The moderation list and moderation.ini: a hand-edited file read and written back in its fixed
// form, the reader's section and id rules, set's add / change / remove rules with the file
// rewritten through "%s.tmp" after each change (and the old file kept when that fails), the
// blocked-id list's buffer rule, and the push of the blocked ids to a connected service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_moderation.h"
#include "launcher/views/netplay_fake_service.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

class LauncherModeration : public ::testing::Test {
 protected:
  void SetUp() override {
    vexlin_moderation_reset_for_tests();
    np_push_blocks_reset_for_tests();
  }
  void TearDown() override { vexlin_moderation_reset_for_tests(); }
  std::string ini() const { return read_file_text(dir_.file("moderation.ini")); }
  TempDir dir_;
};

const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n# entry by taking a name.\n#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n#              pair you\n#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

TEST_F(LauncherModeration, AHandEditedFileIsReadAndWrittenBackIgnoredFirst) {
  std::string id39(39, 'x'), id40(40, 'y');
  dir_.write("extra.ini", "[blocked]\nacct-extra = from elsewhere\n");
  dir_.write("moderation.ini",
             "; a comment\n"
             "stray = outside any section\n"
             "[blocked]\n"
             "  acct-b  =  Bad Bob \t\r\n"
             + id40 + " = too long\n"
             " = no id\n"
             "[Ignored]\n"
             "acct-case = skipped with its section\n"
             "[ignored]\n"
             "acct-i =\n"
             "acct-bare\n"  // config.ini's reader: a line without '=' is no entry
             "!include extra.ini\n"  // not followed: the file is written whole from the list
             + id39 + " = Thirty-nine # since the match on Sunday\n"
             "acct-b = duplicate: the first entry decides\n");
  vexlin_moderation_load(dir_.path().c_str());
  ASSERT_EQ(vexlin_moderation_count(), 4);
  EXPECT_EQ(vexlin_moderation_level("acct-b"), 2);
  EXPECT_EQ(vexlin_moderation_level("acct-i"), 1);
  EXPECT_EQ(vexlin_moderation_level(id39.c_str()), 1);
  EXPECT_EQ(vexlin_moderation_level("acct-case"), 0);
  EXPECT_EQ(vexlin_moderation_level("stray"), 0);
  EXPECT_EQ(vexlin_moderation_level("acct-extra"), 0);
  EXPECT_EQ(vexlin_moderation_level(""), 0);
  EXPECT_EQ(vexlin_moderation_level(nullptr), 0);
  EXPECT_TRUE(vexlin_moderation_is_ignored("acct-b"));  // blocked includes ignored
  EXPECT_FALSE(vexlin_moderation_is_blocked("acct-i"));
  char id[40], label[64];
  int level = 0;
  ASSERT_EQ(vexlin_moderation_get(0, id, sizeof(id), label, sizeof(label), &level), 1);
  EXPECT_STREQ(id, "acct-b");
  EXPECT_STREQ(label, "Bad Bob");
  EXPECT_EQ(level, 2);
  char tiny[4];
  EXPECT_EQ(vexlin_moderation_get(1, tiny, sizeof(tiny), nullptr, 0, nullptr), 1);
  EXPECT_STREQ(tiny, "acc");
  EXPECT_EQ(vexlin_moderation_get(4, id, sizeof(id), label, sizeof(label), &level), 0);
  EXPECT_EQ(vexlin_moderation_get(-1, id, sizeof(id), label, sizeof(label), &level), 0);

  ASSERT_EQ(vexlin_moderation_save(), 0);
  EXPECT_EQ(ini(), std::string(kHeader) + "\n[ignored]\nacct-i = \n" + id39 + " = Thirty-nine\nacct-b = duplicate: the first entry decides\n" +
                       "\n[blocked]\nacct-b = Bad Bob\n");
  EXPECT_FALSE(file_exists(dir_.file("moderation.ini.tmp")));
}

TEST_F(LauncherModeration, SetAddsChangesAndRemovesAndSavesEachTime) {
  EXPECT_EQ(vexlin_moderation_save(), -1);  // before any load
  vexlin_moderation_set("early", "kept in memory", 1);
  EXPECT_EQ(vexlin_moderation_level("early"), 1);

  vexlin_moderation_load(dir_.path().c_str());  // no file: an empty list
  EXPECT_EQ(vexlin_moderation_count(), 0);
  vexlin_moderation_set("acct-1", "One", 1);
  EXPECT_EQ(ini(), std::string(kHeader) + "\n[ignored]\nacct-1 = One\n");
  vexlin_moderation_set("acct-1", "", 2);  // an empty label keeps the old one
  EXPECT_EQ(ini(), std::string(kHeader) + "\n[blocked]\nacct-1 = One\n");
  vexlin_moderation_set("acct-2", "Two", 1);
  vexlin_moderation_set("acct-3", "Three", 1);
  vexlin_moderation_set("acct-1", "ignored", 0);  // removed: the last entry takes its place
  char id[40];
  ASSERT_EQ(vexlin_moderation_get(0, id, sizeof(id), nullptr, 0, nullptr), 1);
  EXPECT_STREQ(id, "acct-3");
  EXPECT_EQ(ini(), std::string(kHeader) + "\n[ignored]\nacct-3 = Three\nacct-2 = Two\n");
  vexlin_moderation_set("nobody", "x", 0);
  vexlin_moderation_set("", "x", 1);
  vexlin_moderation_set(nullptr, "x", 1);
  EXPECT_EQ(vexlin_moderation_count(), 2);

  std::string id40(40, 'z');
  vexlin_moderation_set(id40.c_str(), std::string(80, 'L').c_str(), 2);
  EXPECT_EQ(vexlin_moderation_level(std::string(39, 'z').c_str()), 2);
  char label[64];
  ASSERT_EQ(vexlin_moderation_get(2, nullptr, 0, label, sizeof(label), nullptr), 1);
  EXPECT_EQ(std::string(label), std::string(63, 'L'));
  vexlin_moderation_set(id40.c_str(), "", 1);  // the same (cut) id, not a second entry
  EXPECT_EQ(vexlin_moderation_count(), 3);

  // A rewrite that cannot be made leaves the file as it was and the list changed in memory.
  const std::string before = ini();
  ASSERT_EQ(mkdir(dir_.file("moderation.ini.tmp").c_str(), 0755), 0);
  vexlin_moderation_set("acct-4", "Four", 2);
  EXPECT_EQ(ini(), before);
  EXPECT_EQ(vexlin_moderation_level("acct-4"), 2);
}

TEST_F(LauncherModeration, TheListIsFullAt512Entries) {
  std::string file = "[ignored]\n";
  for (int i = 0; i < 513; i++) file += "id" + std::to_string(i) + " = x\n";
  dir_.write("moderation.ini", file);
  vexlin_moderation_load(dir_.path().c_str());  // reading stops at 512
  EXPECT_EQ(vexlin_moderation_count(), 512);
  EXPECT_EQ(vexlin_moderation_level("id511"), 1);
  EXPECT_EQ(vexlin_moderation_level("id512"), 0);
  vexlin_moderation_set("another", "", 2);  // refused without a message
  EXPECT_EQ(vexlin_moderation_count(), 512);
  EXPECT_EQ(vexlin_moderation_level("another"), 0);
  vexlin_moderation_set("id0", "", 2);  // a change is still made
  EXPECT_EQ(vexlin_moderation_level("id0"), 2);
}

TEST_F(LauncherModeration, BlockedListWritesWholeIdsThatFitAndCountsThemAll) {
  vexlin_moderation_load(dir_.path().c_str());
  char buf[64] = "junk";
  EXPECT_EQ(vexlin_moderation_blocked_list(buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "");
  vexlin_moderation_set("a", "", 2);
  vexlin_moderation_set("ignored", "", 1);
  vexlin_moderation_set("bb", "", 2);
  vexlin_moderation_set("c", "", 2);
  char four[4];
  EXPECT_EQ(vexlin_moderation_blocked_list(four, sizeof(four)), 6);  // "a;bb;c"
  EXPECT_STREQ(four, "a");  // "bb" does not fit, and nothing after it is written
  char five[5];
  EXPECT_EQ(vexlin_moderation_blocked_list(five, sizeof(five)), 6);
  EXPECT_STREQ(five, "a;bb");
  EXPECT_EQ(vexlin_moderation_blocked_list(buf, sizeof(buf)), 6);
  EXPECT_STREQ(buf, "a;bb;c");
  EXPECT_EQ(vexlin_moderation_blocked_list(nullptr, 0), 6);
  char one[1] = {'x'};
  EXPECT_EQ(vexlin_moderation_blocked_list(one, 1), 6);
  EXPECT_EQ(one[0], 0);
}

TEST_F(LauncherModeration, BlocksArePushedOncePerConnectionAndOnChange) {
  vexlin_moderation_load(dir_.path().c_str());
  vexlin_moderation_set("acct-x", "X", 2);
  NetplayFake fake;
  VexlinLauncherCConfig cfg{};
  cfg.netplay_enabled = 1;
  cfg.netplay = &fake.table;
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  launcher_model_init(m.get(), nullptr, &cfg, nullptr);

  np_push_blocks(m.get());  // not connected: nothing sent
  EXPECT_EQ(fake.count("set_blocked_ids"), 0);
  fake.connected = 1;
  np_push_blocks(m.get());
  np_push_blocks(m.get());
  EXPECT_EQ(fake.count("set_blocked_ids"), 1);
  EXPECT_EQ(fake.last_blocked_ids, "acct-x");
  vexlin_moderation_set("acct-y", "Y", 2);
  np_push_blocks(m.get());
  EXPECT_EQ(fake.last_blocked_ids, "acct-x;acct-y");
  fake.connected = 0;  // a reconnection sends the unchanged list again
  np_push_blocks(m.get());
  fake.connected = 1;
  np_push_blocks(m.get());
  EXPECT_EQ(fake.count("set_blocked_ids"), 3);

  std::unique_ptr<LauncherModel> bare(new LauncherModel());
  cfg.netplay = &fake.user_only;
  launcher_model_init(bare.get(), nullptr, &cfg, nullptr);
  np_push_blocks(bare.get());
}

}  // namespace
