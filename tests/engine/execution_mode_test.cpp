// The execution-mode policy: resolution from the build default and the two environment
// switches, the registry of optimizations and the throttled fallback report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/execution_mode.h"

namespace {

// The resolved policy, the registry and the fallback count last for the whole process, so each
// test starts from a reset with both switches unset.
class ExecutionMode : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("OSTRAVEIL_EXECUTION_MODE");
    unsetenv("OSTRAVEIL_FORCE_FLOOR");
    ostraveil_execution_mode_reset_for_tests();
  }
  // Repeating the set-up afterwards keeps switches set by one test from reaching tests outside
  // this fixture.
  void TearDown() override { SetUp(); }

  // Resolves with the given default and returns what was printed.
  std::string resolve(uint32_t build_default, uint32_t* mode) {
    // gtest allows one stderr capture at a time, so resolve must not be called while a test has
    // its own capture open.
    testing::internal::CaptureStderr();
    *mode = ostraveil_execution_mode(build_default);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(ExecutionMode, ResolvesFromTheBuildDefaultAndPrintsThePolicy) {
  uint32_t mode = 99;
  // Verify allows optimized code yet publishes the floor's result, so the policy line shows
  // optimized=allowed together with publishes=floor.
  std::string out = resolve(kExecutionModeVerify, &mode);
  EXPECT_EQ(mode, kExecutionModeVerify);
  EXPECT_EQ(out,
            "[execution_mode] policy=verify (default verify, from build default) — "
            "optimized=allowed publishes=floor registered=0\n"
            "[execution_mode] no optimized replacements are registered in this build — every "
            "policy runs the faithful floor.\n");

  // Later calls keep the first answer, whatever their default, and print nothing.
  testing::internal::CaptureStderr();
  // The first resolution is cached. A new default or changed environment has no effect until the
  // reset.
  EXPECT_EQ(ostraveil_execution_mode(kExecutionModeOn), kExecutionModeVerify);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ExecutionMode, EnvironmentWordsAreMatchedWithoutCase) {
  // "HLE" is accepted as another word for on, here in capitals.
  setenv("OSTRAVEIL_EXECUTION_MODE", "HLE", 1);
  uint32_t mode = 99;
  std::string out = resolve(kExecutionModeOff, &mode);
  EXPECT_EQ(mode, kExecutionModeOn);
  EXPECT_NE(out.find("policy=on (default off, from OSTRAVEIL_EXECUTION_MODE) — optimized=allowed "
                     "publishes=optimized"),
            std::string::npos)
      << out;
}

TEST_F(ExecutionMode, AnUnknownWordKeepsTheBuildDefault) {
  setenv("OSTRAVEIL_EXECUTION_MODE", "fast", 1);
  uint32_t mode = 99;
  std::string out = resolve(kExecutionModeAuto, &mode);
  EXPECT_EQ(mode, kExecutionModeAuto);
  // Keeps the first line with its newline. The warning must come before the policy lines, which
  // still follow it.
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            "[execution_mode] ignoring OSTRAVEIL_EXECUTION_MODE='fast' (expected "
            "off|on|force|verify|auto)\n");
  EXPECT_NE(out.find("from build default"), std::string::npos);
}

TEST_F(ExecutionMode, ForceFloorOverridesUnlessItStartsWithZero) {
  uint32_t mode = 99;
  setenv("OSTRAVEIL_EXECUTION_MODE", "force", 1);
  // A value starting with "0" counts as not set, so the word "force" decides.
  setenv("OSTRAVEIL_FORCE_FLOOR", "0", 1);
  resolve(kExecutionModeOff, &mode);
  EXPECT_EQ(mode, kExecutionModeForce);

  // Without this reset the cached force policy would be returned again and the new switch never
  // read.
  ostraveil_execution_mode_reset_for_tests();
  setenv("OSTRAVEIL_FORCE_FLOOR", "1", 1);
  std::string out = resolve(kExecutionModeOn, &mode);
  // OSTRAVEIL_EXECUTION_MODE still says "force" here, so this proves that the floor switch wins
  // over it as well as over the build default.
  EXPECT_EQ(mode, kExecutionModeOff);
  EXPECT_NE(out.find("policy=off (default on, from OSTRAVEIL_FORCE_FLOOR) — optimized=blocked"),
            std::string::npos)
      << out;
}

TEST_F(ExecutionMode, NamesAndPredicates) {
  struct Row {
    uint32_t mode;
    const char* name;
    bool allowed, publishes_floor, fallback_fails;
  };
  const Row rows[] = {
      {0, "off", false, true, false},    {1, "on", true, false, false},
      {2, "force", true, false, true},   {3, "verify", true, true, false},
      {4, "auto", true, false, false},   {7, "off", true, false, false},
  };
  // Among the named modes, force is the one where a fallback counts as failure, and off and verify
  // are the ones that publish the floor.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    EXPECT_STREQ(ostraveil_execution_mode_name(r.mode), r.name);
    EXPECT_EQ(ostraveil_execution_optimized_allowed(r.mode), r.allowed);
    EXPECT_EQ(ostraveil_execution_publishes_floor(r.mode), r.publishes_floor);
    EXPECT_EQ(ostraveil_execution_fallback_is_failure(r.mode), r.fallback_fails);
  }
}

TEST_F(ExecutionMode, RegistryRetains32NamesAndCountsThemAll) {
  // One name more than the registry retains, so that "o32" is counted but has no slot.
  static const char* const kNames[33] = {
      "o0",  "o1",  "o2",  "o3",  "o4",  "o5",  "o6",  "o7",  "o8",  "o9",  "o10",
      "o11", "o12", "o13", "o14", "o15", "o16", "o17", "o18", "o19", "o20", "o21",
      "o22", "o23", "o24", "o25", "o26", "o27", "o28", "o29", "o30", "o31", "o32"};
  testing::internal::CaptureStderr();
  // Null and empty names are ignored: the count below is 33, not 35.
  ostraveil_execution_register_optimization(nullptr);
  ostraveil_execution_register_optimization("");
  for (const char* name : kNames) ostraveil_execution_register_optimization(name);
  std::string registered = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ostraveil_execution_optimization_count(), 33u);
  // A name that is not retained is still announced when it is registered.
  EXPECT_NE(registered.find("[execution_mode] registered optimization: o32\n"), std::string::npos);

  uint32_t mode = 99;
  std::string out = resolve(kExecutionModeOn, &mode);
  EXPECT_NE(out.find("registered=33\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[execution_mode]   optimization[0]=o0\n"), std::string::npos);
  EXPECT_NE(out.find("[execution_mode]   optimization[31]=o31\n"), std::string::npos);
  // The listing stops at index 31, while the registered total above includes the name that was
  // dropped.
  EXPECT_EQ(out.find("o32"), std::string::npos);
  EXPECT_EQ(out.find("no optimized replacements"), std::string::npos);
}

TEST_F(ExecutionMode, FallbacksPrintTheFirstEightThenEvery256th) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 512; i++) {
    // The return value is the running total, starting at 1. The null name on the first call must
    // be printed as "(unnamed)".
    EXPECT_EQ(ostraveil_execution_note_fallback(i ? "x" : nullptr), uint32_t(i + 1));
  }
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ostraveil_execution_fallback_count(), 512u);
  std::string expected = "[execution_mode] FALLBACK to floor: (unnamed) (total 1)\n";
  // Calls 2 to 8 complete the first eight reports. After them a line appears when the total is a
  // multiple of 256, so 512 calls give ten lines.
  for (int n = 2; n <= 8; n++) {
    expected += "[execution_mode] FALLBACK to floor: x (total " + std::to_string(n) + ")\n";
  }
  expected += "[execution_mode] FALLBACK to floor: x (total 256)\n";
  expected += "[execution_mode] FALLBACK to floor: x (total 512)\n";
  EXPECT_EQ(out, expected);
}

}  // namespace
