// Guarded patches over a small byte array: apply, revert and verify with their statuses and
// counters, refusals that leave the bytes alone, and the registry's nested suspend and resume.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/guarded_patch.h"

namespace {

const uint8_t kOriginal[4] = {0xA9, 0x01, 0x8D, 0x00};
const uint8_t kReplacement[4] = {0xEA, 0xEA, 0xEA, 0xEA};

class GuardedPatchTest : public ::testing::Test {
 protected:
  uint8_t memory[16];
  GuardedPatch patch;

  void SetUp() override {
    memset(memory, 0x55, sizeof(memory));
    memcpy(memory + 4, kOriginal, 4);
    ASSERT_EQ(guarded_patch_init(&patch, "nop", memory + 4, 4, kOriginal, kReplacement), 0u);
  }
  void TearDown() override {
    guarded_patch_revert_all();
    while (guarded_patch_registered_count() > 0)
      guarded_patch_unregister(guarded_patch_registered_at(0));
  }

  bool holds(const uint8_t* bytes) const { return memcmp(memory + 4, bytes, 4) == 0; }
  bool neighbours_untouched() const {
    for (int i : {0, 1, 2, 3, 8, 9, 15})
      if (memory[i] != 0x55) return false;
    return true;
  }
};

}  // namespace

TEST_F(GuardedPatchTest, InitRefusesWhatItCannotGuard) {
  GuardedPatch p;
  uint8_t bytes[300] = {};
  EXPECT_EQ(guarded_patch_init(nullptr, "x", bytes, 4, bytes, bytes), 5u);
  struct InitCase {
    const char* name;
    uint8_t* target;
    uint64_t length;
    const uint8_t* expected;
    const uint8_t* replacement;
    uint32_t status;
  };
  const InitCase cases[] = {
      {"length 0", bytes, 0, bytes, bytes, 5},      {"length 257", bytes, 257, bytes, bytes, 5},
      {"length 256", bytes, 256, bytes, bytes, 0},  {"no target", nullptr, 4, bytes, bytes, 5},
      {"no expected", bytes, 4, nullptr, bytes, 5}, {"no replacement", bytes, 4, bytes, nullptr, 5},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.name);
    memset(&p, 0xCC, sizeof(p));
    EXPECT_EQ(guarded_patch_init(&p, nullptr, c.target, c.length, c.expected, c.replacement),
              c.status);
    EXPECT_EQ(p.last_status, c.status);
    EXPECT_EQ(p.applied, 0u);
    if (c.status == 0) {
      EXPECT_STREQ(p.name, "guarded_patch");
    }
  }
  // Every operation refuses a record that does not describe a target.
  EXPECT_EQ(guarded_patch_apply(&p), 5u);
  EXPECT_EQ(guarded_patch_apply(nullptr), 5u);
  EXPECT_EQ(guarded_patch_revert(nullptr), 5u);
  EXPECT_EQ(guarded_patch_verify(nullptr), 5u);
  EXPECT_EQ(guarded_patch_register(nullptr), 5u);
}

TEST_F(GuardedPatchTest, ApplyRevertVerify) {
  EXPECT_EQ(guarded_patch_verify(&patch), 0u);  // not applied: the original is there
  EXPECT_EQ(guarded_patch_revert(&patch), 2u);  // nothing to revert
  EXPECT_EQ(guarded_patch_apply(&patch), 0u);
  EXPECT_TRUE(holds(kReplacement));
  EXPECT_EQ(guarded_patch_apply(&patch), 1u);  // already applied
  EXPECT_EQ(guarded_patch_verify(&patch), 0u);
  EXPECT_EQ(guarded_patch_revert(&patch), 0u);
  EXPECT_TRUE(holds(kOriginal));
  EXPECT_EQ(patch.apply_count, 1u);
  EXPECT_EQ(patch.mismatch_count, 0u);
  EXPECT_TRUE(neighbours_untouched());
  EXPECT_STREQ(guarded_patch_status_name(patch.last_status), "ok");
}

TEST_F(GuardedPatchTest, MismatchesAreCountedAndForeignBytesKept) {
  memory[5] = 0x02;  // the game changed the run before the patch came
  EXPECT_EQ(guarded_patch_apply(&patch), 3u);
  EXPECT_EQ(memory[5], 0x02);
  EXPECT_EQ(guarded_patch_verify(&patch), 3u);
  EXPECT_EQ(patch.mismatch_count, 2u);

  memory[5] = 0x01;
  ASSERT_EQ(guarded_patch_apply(&patch), 0u);
  memory[6] = 0x00;  // someone wrote into the patched run
  EXPECT_EQ(guarded_patch_verify(&patch), 4u);
  EXPECT_EQ(guarded_patch_revert(&patch), 4u);  // restores anyway and says so
  EXPECT_TRUE(holds(kOriginal));
  EXPECT_EQ(patch.applied, 0u);
  EXPECT_EQ(patch.mismatch_count, 4u);
  EXPECT_STREQ(guarded_patch_status_name(patch.last_status), "patch-mismatch");
}

TEST_F(GuardedPatchTest, StatusNames) {
  const char* const names[] = {
      "ok",      "already-applied", "not-applied", "expected-mismatch", "patch-mismatch",
      "invalid", "registry-full"};
  for (uint32_t code = 0; code < 7; code++)
    EXPECT_STREQ(guarded_patch_status_name(code), names[code]);
  EXPECT_STREQ(guarded_patch_status_name(7), "unknown");
}

TEST_F(GuardedPatchTest, RegistryHoldsSixtyFour) {
  std::vector<uint8_t> bytes(64, 0);
  std::vector<GuardedPatch> patches(65);
  for (int i = 0; i < 65; i++) {
    const uint8_t one = 0;
    guarded_patch_init(&patches[i], "p", &bytes[i % 64], 1, &one, &one);
  }
  for (int i = 0; i < 64; i++) ASSERT_EQ(guarded_patch_register(&patches[i]), 0u);
  EXPECT_EQ(guarded_patch_register(&patches[3]), 0u);  // already there: no second entry
  EXPECT_EQ(guarded_patch_registered_count(), 64u);
  EXPECT_EQ(guarded_patch_register(&patches[64]), 6u);

  guarded_patch_unregister(&patches[0]);  // the last entry takes its place
  EXPECT_EQ(guarded_patch_registered_count(), 63u);
  EXPECT_EQ(guarded_patch_registered_at(0), &patches[63]);
  EXPECT_EQ(guarded_patch_registered_at(63), nullptr);
  GuardedPatch invalid = {};
  EXPECT_EQ(guarded_patch_register(&invalid), 5u);
  // The registry keeps pointers: empty it while the patches still exist.
  while (guarded_patch_registered_count() > 0)
    guarded_patch_unregister(guarded_patch_registered_at(0));
}

TEST_F(GuardedPatchTest, SuspendNestsAndResumeReapplies) {
  ASSERT_EQ(guarded_patch_register(&patch), 0u);
  ASSERT_EQ(guarded_patch_apply(&patch), 0u);

  guarded_patch_suspend_all();
  guarded_patch_suspend_all();
  EXPECT_TRUE(holds(kOriginal));
  EXPECT_EQ(patch.suspended, 1u);
  EXPECT_EQ(guarded_patch_verify(&patch), 0u);  // suspended: the original must be there
  EXPECT_EQ(guarded_patch_revert(&patch), 2u);  // a suspended patch is not reverted on its own

  guarded_patch_resume_all();
  EXPECT_TRUE(holds(kOriginal));  // one suspension still open
  guarded_patch_resume_all();
  EXPECT_TRUE(holds(kReplacement));
  EXPECT_EQ(patch.suspended, 0u);
  EXPECT_EQ(patch.last_status, 0u);
  guarded_patch_resume_all();  // at depth 0 nothing happens
  EXPECT_TRUE(holds(kReplacement));
}

TEST_F(GuardedPatchTest, SuspendAndResumeNeverClobberForeignBytes) {
  ASSERT_EQ(guarded_patch_register(&patch), 0u);
  ASSERT_EQ(guarded_patch_apply(&patch), 0u);
  memory[7] = 0x11;  // changed while patched: the suspension restores and reports it
  guarded_patch_suspend_all();
  EXPECT_TRUE(holds(kOriginal));
  EXPECT_EQ(patch.last_status, 4u);

  memory[4] = 0x22;  // changed while suspended: resuming must not write the replacement
  guarded_patch_resume_all();
  EXPECT_EQ(memory[4], 0x22);
  EXPECT_EQ(memcmp(memory + 5, kOriginal + 1, 3), 0);
  EXPECT_EQ(patch.last_status, 3u);
  EXPECT_EQ(patch.applied, 0u);
  EXPECT_EQ(patch.mismatch_count, 2u);
}

TEST_F(GuardedPatchTest, RevertAllEndsEverything) {
  uint8_t other[2] = {1, 2};
  const uint8_t other_expected[2] = {1, 2}, other_replacement[2] = {3, 4};
  GuardedPatch second;
  guarded_patch_init(&second, "second", other, 2, other_expected, other_replacement);
  guarded_patch_register(&patch);
  guarded_patch_register(&second);
  ASSERT_EQ(guarded_patch_apply(&patch), 0u);
  ASSERT_EQ(guarded_patch_apply(&second), 0u);
  other[1] = 9;  // a foreign write into the second run

  guarded_patch_revert_all();
  EXPECT_TRUE(holds(kOriginal));
  EXPECT_EQ(patch.last_status, 0u);
  EXPECT_EQ(other[0], 1);
  EXPECT_EQ(other[1], 2);
  EXPECT_EQ(second.last_status, 4u);
  EXPECT_EQ(second.mismatch_count, 1u);
  EXPECT_EQ(second.applied, 0u);

  // A suspension left open ends too: afterwards the first suspend acts at once again.
  ASSERT_EQ(guarded_patch_apply(&patch), 0u);
  guarded_patch_suspend_all();
  guarded_patch_revert_all();
  EXPECT_TRUE(holds(kOriginal));
  EXPECT_EQ(patch.applied, 0u);
  EXPECT_EQ(patch.suspended, 0u);
  ASSERT_EQ(guarded_patch_apply(&patch), 0u);
  guarded_patch_suspend_all();
  EXPECT_TRUE(holds(kOriginal));
  guarded_patch_resume_all();
  EXPECT_TRUE(holds(kReplacement));
}
