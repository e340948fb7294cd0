// tests/engine/program_module_test.cpp
//
// The registry of generated program modules: this build's "main" registers itself before main,
// ids are unique, the registry holds 16, ROM matching checks the size before hashing, and
// selecting installs (or removes) a module's tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cpu_state.h"
#include "engine/program_module.h"
#include "game/module_v2.h"
#include "host/sha256.h"

namespace {

// Exercises the process-wide module registry with the one real generated module and with throwaway
// ones built by module_named. The registry outlives a test, so SetUp notes its count and TearDown
// cuts it back to that. TearDown deselects first, so that no module is still active when it is
// dropped from the registry. The registry hands back the pointers it was given, which is why the
// modules that tests register or select have static storage, while those merely matched against an
// image are locals.
struct ProgramModuleTest : testing::Test {
  uint32_t registered = 0;
  void SetUp() override { registered = snes_program_module_count(); }
  void TearDown() override {
    snes_program_module_select(nullptr);
    snes_program_module_truncate_for_tests(registered);
  }
};

// The id is kept as a pointer, so the caller's string has to outlive the module. Value
// initialisation zeroes the fields not set here, which leaves an expected ROM size of 0 and no
// dispatch table.
SnesProgramModule module_named(const char* id) {
  SnesProgramModule m{};
  m.id = id;
  m.reserved_text = "";
  m.program_digest = "";
  m.generation_digest = "";
  return m;
}

TEST_F(ProgramModuleTest, TheBuildsModuleIsRegisteredBeforeMain) {
  ASSERT_GE(snes_program_module_count(), 1u);
  EXPECT_EQ(snes_program_module_at(0), &g_program_module);
  EXPECT_EQ(snes_program_module_find("main"), &g_program_module);
  EXPECT_EQ(g_program_module.dispatch, g_dispatch_table);
  EXPECT_EQ(g_program_module.dispatch_count, 1u);
  EXPECT_EQ(g_program_module.guards, g_ram_routine_guards);
  EXPECT_EQ(g_program_module.expected_rom_size, 1048576u);
  EXPECT_EQ(std::string(g_program_module.program_digest).size(), 64u);
  EXPECT_EQ(std::string(g_program_module.generation_digest).size(), 64u);
  // Lookup is case-sensitive, and an index equal to the count is already out of range.
  EXPECT_EQ(snes_program_module_find("MAIN"), nullptr);
  EXPECT_EQ(snes_program_module_find(nullptr), nullptr);
  EXPECT_EQ(snes_program_module_at(snes_program_module_count()), nullptr);
}

TEST_F(ProgramModuleTest, RefusesDuplicatesAndModulesWithoutId) {
  static SnesProgramModule second_main = module_named("main");
  static SnesProgramModule no_id = module_named(nullptr);
  static SnesProgramModule empty_id = module_named("");
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_program_module_register(&second_main), 0);
  EXPECT_EQ(snes_program_module_register(&no_id), 0);
  EXPECT_EQ(snes_program_module_register(&empty_id), 0);
  // A null module is refused with the same message as a missing or empty id, hence three equal
  // lines in the expected output.
  EXPECT_EQ(snes_program_module_register(nullptr), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[program-module] duplicate module id 'main' -- two generated trees claim the same "
            "identity; the second is ignored\n"
            "[program-module] refusing a module with no id\n"
            "[program-module] refusing a module with no id\n"
            "[program-module] refusing a module with no id\n");
  EXPECT_EQ(snes_program_module_count(), registered);
  EXPECT_EQ(snes_program_module_find("main"), &g_program_module);
}

TEST_F(ProgramModuleTest, TheSeventeenthModuleIsRefused) {
  static std::vector<std::string> ids;
  static std::vector<SnesProgramModule> modules;
  ids.clear();
  // All 17 strings are in place before the first c_str() is taken, because a growing vector moves
  // its strings and could leave earlier ids dangling. The modules vector is likewise complete
  // before its addresses are registered.
  for (int i = 0; i < 17; i++) ids.push_back("extra" + std::to_string(i));
  modules.clear();
  for (const std::string& id : ids) modules.push_back(module_named(id.c_str()));
  uint32_t i = 0;
  // With one module already present, extra0 to extra14 bring the count to 16 and extra15 is the
  // one refused. Seventeen names are enough even for an empty registry.
  while (snes_program_module_count() < kSnesProgramModuleMax) {
    ASSERT_EQ(snes_program_module_register(&modules[i++]), 1);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_program_module_register(&modules[i]), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[program-module] registry full (16); module '" + ids[i] + "' dropped\n");
  EXPECT_EQ(snes_program_module_count(), 16u);
  EXPECT_EQ(snes_program_module_at(15), &modules[i - 1]);
}

TEST_F(ProgramModuleTest, RomMatchChecksSizeThenDigest) {
  std::vector<uint8_t> image(1048576);
  for (size_t k = 0; k < image.size(); k++) image[k] = static_cast<uint8_t>(k * 7);
  // The build's module expects a dump this image is not.
  EXPECT_EQ(snes_program_module_rom_matches(&g_program_module, image.data(), 1048576), 0);
  EXPECT_EQ(snes_program_module_rom_matches(&g_program_module, image.data(), 524288), 0);

  SnesProgramModule exact = module_named("exact");
  exact.expected_rom_size = 1048576;
  sha256_compute(image.data(), image.size(), exact.expected_rom_sha256);
  EXPECT_EQ(snes_program_module_rom_matches(&exact, image.data(), 1048576), 1);
  EXPECT_EQ(snes_program_module_rom_matches(&exact, image.data(), 1048575), 0);
  // One flipped bit leaves the size right, so the digest alone causes this refusal.
  image[1000] ^= 1;
  EXPECT_EQ(snes_program_module_rom_matches(&exact, image.data(), 1048576), 0);

  // Size 0 accepts any size; the digest still decides.
  SnesProgramModule any_size = module_named("any");
  sha256_compute(image.data(), 4096, any_size.expected_rom_sha256);
  EXPECT_EQ(snes_program_module_rom_matches(&any_size, image.data(), 4096), 1);
  EXPECT_EQ(snes_program_module_rom_matches(&any_size, nullptr, 4096), 0);
  EXPECT_EQ(snes_program_module_rom_matches(&any_size, image.data(), 0), 0);
  EXPECT_EQ(snes_program_module_rom_matches(nullptr, image.data(), 4096), 0);
}

TEST_F(ProgramModuleTest, SelectingInstallsTheTablesAndNullRestoresTheDefaults) {
  CpuState state{};
  state.mf = state.xf = 1;
  // A single zeroed row gives the module a non-null table, while the count of 0 says that it has
  // no entries.
  static const DispatchEntry kNoRows[1] = {};
  static SnesProgramModule empty = module_named("empty");
  empty.dispatch = kNoRows;
  empty.dispatch_count = 0;

  snes_program_module_select(&empty);
  EXPECT_EQ(snes_program_module_active(), &empty);
  // The same address is looked up after each selection, so a changed answer can come from the
  // installed table alone.
  EXPECT_EQ(cpu_dispatch_has_entry(&state, 0x00FD83), 0);

  snes_program_module_select(nullptr);
  EXPECT_EQ(snes_program_module_active(), nullptr);
  EXPECT_EQ(cpu_dispatch_has_entry(&state, 0x00FD83), 1);

  snes_program_module_select(&g_program_module);
  EXPECT_EQ(cpu_dispatch_has_entry(&state, 0x00FD83), 1);
}

}  // namespace
