// tests/mods/mod_commit_test.cpp
//
// The commit: its checks and failures (a refused commit leaves state.toml and the committed plan
// as they were, the MSU-1 pack check included), the MSU-1 environment variable, and a repeated
// commit that writes the same file and declares the same variants; the problems a refused
// selection names, and the selection kept without a commit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "launcher/launcher_mod_provider.h"
#include "mod_fixture.h"
#include "zip_builder.h"
#include "mods/mod_catalog.h"
#include "mods/mod_commit.h"
#include "mods/mod_fs.h"
#include "mods/mod_registry.h"
#include "runtime/content_variant.h"

namespace {

using namespace Ostraveil;
namespace fs = std::filesystem;

void commit_plugin() {}

const char* msu1_env() { return std::getenv("OSTRAVEIL_MSU1"); }

std::string msu1_pack(const std::string& feature, bool required = false) {
  return mod_resource(feature, kMsu1PackResourceId,
                      std::string("format = \"folder\"\nrequired = ") + (required ? "true" : "false") + "\n");
}

TEST(ModCommit, ChecksAndFailures) {
  struct Case {
    std::string name;
    std::function<std::string(ModFixture&)> setup;  // returns the ROM path to commit
    bool ok;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty ROM path", [](ModFixture&) { return std::string(); }, true, ""},
      {"stock ROM", [](ModFixture& f) { return f.dir.write("stock.sfc", f.stock); }, true, ""},
      {"headered copy", [](ModFixture& f) { return f.dir.write("h.smc", std::string(512, 'H') + f.stock); }, true, ""},
      {"unreadable ROM", [](ModFixture& f) { return f.dir.file("missing.sfc"); }, false, ""},
      {"wrong ROM", [](ModFixture& f) { return f.dir.write("w.sfc", std::string(32768, 'w')); }, false,
       "The selected ROM does not match this mod catalog target."},
      {"invalid selection",
       [](ModFixture&) {
         state().selection["ok"].features["bad"] = FeatureSelection{true, true, {}, {}};
         return std::string();
       },
       false, "Resolve the highlighted mod conflicts before Play."},
      {"state.toml cannot be saved",
       [](ModFixture&) {
         state().selection["ok"].features["msu"] = FeatureSelection{true, true, {}, {}};
         mod_fs_fail_for_tests(kModFsPublish, 0, std::errc::no_space_on_device, PublishFailure::kOpen);
         return std::string();
       },
       false, "cannot write mod state"},
      {"MSU-1 pack fails its check",
       [](ModFixture& f) {
         state().selection["ok"].features["msu"] = FeatureSelection{true, true, {}, {{kMsu1PackResourceId, f.dir.file("gone")}}};
         return std::string();
       },
       false, "Folder not found"},
  };
  ASSERT_EQ(snes_mod_register_activation_plugin("commit.plugin", commit_plugin), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModFixture f;
    f.put("ok", "1.0", mod_feature("main", true, {"commit.plugin"}) + mod_feature("bad", false, {"commit.missing"}) +
                           mod_feature("msu", false) + msu1_pack("msu"));
    ASSERT_TRUE(f.init());
    ASSERT_TRUE(mod_runtime_commit("", nullptr));  // a good plan to keep
    const std::string saved = read_file_text(f.state_path());
    ASSERT_EQ(state().committed.plugins.size(), 1u);
    const std::string rom = c.setup(f);
    std::string error;
    EXPECT_EQ(mod_runtime_commit(rom, &error), c.ok);
    mod_fs_reset_for_tests();
    EXPECT_EQ(error, state().last_error);
    if (!c.message.empty()) {
      EXPECT_EQ(error, c.message);
    }
    if (c.ok) {
      EXPECT_TRUE(error.empty());
    } else {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(read_file_text(f.state_path()), saved);
      ASSERT_EQ(state().committed.plugins.size(), 1u);
      EXPECT_EQ(state().committed.plugins[0].plugin_id, "commit.plugin");
    }
  }
  // A catalog that never initialised commits nothing, successfully.
  state() = Runtime();
  EXPECT_EQ(snes_mod_runtime_commit_c("/no/such/rom"), 1);
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
  registry_reset_for_tests();
}

TEST(ModCommit, Msu1EnvironmentTakesTheFirstPackOrIsRemoved) {
  ScopedEnv before("OSTRAVEIL_MSU1", "set by the player");
  ModFixture f;
  f.put("a.first", "1.0", mod_feature("off", false) + msu1_pack("off") + mod_feature("on", true) + msu1_pack("on"));
  f.put("b.second", "1.0", mod_feature("main", true) + msu1_pack("main"));
  ASSERT_TRUE(f.init());
  // Nothing chosen: the optional packs pass ("Not selected") and the variable goes.
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << snes_mod_runtime_last_error_c();
  EXPECT_EQ(msu1_env(), nullptr);

  const std::string pack_a = f.dir.file("pack-a"), pack_b = f.dir.file("pack-b");
  fs::create_directories(pack_a);
  fs::create_directories(pack_b);
  Runtime& r = state();
  r.selection["a.first"].features["off"].resources[kMsu1PackResourceId] = f.dir.file("ignored-while-off");
  r.selection["b.second"].features["main"].resources[kMsu1PackResourceId] = pack_b;
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << snes_mod_runtime_last_error_c();
  ASSERT_NE(msu1_env(), nullptr);
  EXPECT_EQ(std::string(msu1_env()), pack_b);
  r.selection["a.first"].features["on"].resources[kMsu1PackResourceId] = pack_a;
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
  EXPECT_EQ(std::string(msu1_env()), pack_a);
  // A later pack that fails its check refuses the commit and keeps the variable as it was.
  r.selection["b.second"].features["main"].resources[kMsu1PackResourceId] = f.dir.file("gone");
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Folder not found");
  EXPECT_EQ(std::string(msu1_env()), pack_a);
  r.selection["a.first"].features["on"] = FeatureSelection{false, true, {}, {}};
  r.selection["b.second"].features["main"] = FeatureSelection{false, true, {}, {}};
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
  EXPECT_EQ(msu1_env(), nullptr);
}

TEST(ModCommit, RepeatedCommitWritesTheSameFileAndDeclaresTheSameVariants) {
  ModFixture f;
  const std::string long_id(70, 'v');
  f.put("pkg", "1.0", mod_feature("main", false) + "\n[[variant]]\nfeature = \"main\"\nid = \"" + long_id +
                          "\"\nmodule = \"main\"\n" + "\n[[variant]]\nfeature = \"main\"\nid = \"short\"\nmodule = \"main\"\n");
  ASSERT_TRUE(f.init());
  snes_variant_clear_declared();
  const uint32_t builtins = snes_variant_count();
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
  const std::string first = read_file_text(f.state_path());
  EXPECT_NE(first.find("[[feature]]"), std::string::npos);
  EXPECT_EQ(snes_variant_count(), builtins + 2);
  EXPECT_NE(snes_variant_find(long_id.substr(0, 63).c_str()), nullptr);
  EXPECT_EQ(snes_variant_find(long_id.c_str()), nullptr);
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
  EXPECT_EQ(read_file_text(f.state_path()), first);
  EXPECT_EQ(snes_variant_count(), builtins + 2);
  EXPECT_NE(snes_variant_find("short"), nullptr);
}

// A commit refused because the selection does not validate names each problem by feature and
// package, with what a plugin or resource problem is about; any other outcome names none.
TEST(ModCommit, ARefusedSelectionNamesItsProblems) {
  ASSERT_EQ(snes_mod_register_activation_plugin("shared.plugin", commit_plugin), 1);
  ModFixture f;
  f.put("a.pack", "1.0", mod_feature("main", true, {"shared.plugin"}) + mod_feature("cam", true, {"missing.cam"}) +
                             mod_feature("files", true) + mod_resource("files", "base", "required = true\n"));
  f.put("b.pack", "1.0", mod_feature("wide", true, {"shared.plugin"}));
  // A package made for another ROM: its one target is not the catalog's.
  fs::create_directories(f.root + "/packages/c.pack/1.0");
  write_text_file(f.root + "/packages/c.pack/1.0/manifest.toml",
                  zip_test_manifest("c.pack", "1.0", std::string(64, 'b')) + mod_feature("x", true));
  ASSERT_TRUE(f.init()) << snes_mod_runtime_last_error_c();
  char line[512];
  EXPECT_EQ(snes_mod_runtime_rejection_problem_c(0, line, sizeof(line)), 0) << "nothing refused yet";
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Resolve the highlighted mod conflicts before Play.");
  std::vector<std::string> problems;
  for (int i = 0; snes_mod_runtime_rejection_problem_c(i, line, sizeof(line)); i++) problems.push_back(line);
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "feature \"cam\" of package \"a.pack\": The executable does not provide this trusted "
                          "plugin. (trusted plugin missing.cam)",
                          "feature \"files\" of package \"a.pack\": Required: select a file (resource base)",
                          "feature \"wide\" of package \"b.pack\": Two enabled features claim the same trusted "
                          "plugin. (trusted plugin shared.plugin, also claimed by feature \"main\" of package "
                          "\"a.pack\")",
                          "feature \"main\" of package \"a.pack\": Two enabled features claim the same trusted "
                          "plugin. (trusted plugin shared.plugin, also claimed by feature \"wide\" of package "
                          "\"b.pack\")",
                          "feature \"x\" of package \"c.pack\": This feature does not support the selected stock "
                          "ROM.",
                      }));
  EXPECT_EQ(snes_mod_runtime_rejection_problem_c(-1, line, sizeof(line)), 0);
  char tiny[8];
  ASSERT_EQ(snes_mod_runtime_rejection_problem_c(0, tiny, sizeof(tiny)), 1);
  EXPECT_STREQ(tiny, "feature");
  // A refusal for another reason names no problem, though the selection still has them.
  EXPECT_EQ(snes_mod_runtime_commit_c(f.dir.write("w.sfc", std::string(32768, 'w')).c_str()), 0);
  EXPECT_EQ(snes_mod_runtime_rejection_problem_c(0, line, sizeof(line)), 0);
  registry_reset_for_tests();
}

// What the launcher changed is kept in state.toml without a commit, valid or not; nothing is
// written when nothing changed, and a commit counts as keeping.
TEST(ModCommit, KeepingTheSelectionSavesOnlyWhatTheLauncherChanged) {
  ModFixture f;
  f.put("pkg", "1.0", mod_feature("main", false) + mod_feature("bad", false, {"no.such.plugin"}));
  ASSERT_TRUE(f.init());
  const VexlinLauncherCModProvider* p = snes_mod_runtime_launcher_provider_c();
  ASSERT_NE(p, nullptr);
  VexlinLauncherCModFeature row;
  for (int i = 0; p->feature_get(nullptr, i, &row); i++) {}  // reading rows changes nothing to keep
  EXPECT_EQ(snes_mod_runtime_keep_selection_c(), 1);
  EXPECT_FALSE(fs::exists(f.state_path()));
  ASSERT_EQ(p->feature_enable(nullptr, "pkg", "bad", 1), 1);  // a selection that cannot play
  EXPECT_EQ(snes_mod_runtime_keep_selection_c(), 1) << snes_mod_runtime_last_error_c();
  const std::string kept = read_file_text(f.state_path());
  EXPECT_NE(kept.find("id = \"bad\"\nenabled = true\n"), std::string::npos) << kept;
  // Read back at the next start, as the launcher left it.
  ASSERT_TRUE(f.init());
  EXPECT_TRUE(state().selection.at("pkg").features.at("bad").enabled);
  EXPECT_FALSE(state().pending.ok);
  // Nothing changed since: nothing written (the file's bytes stay, even when they would differ).
  write_text_file(f.state_path(), kept + "# the player's note\n");
  EXPECT_EQ(snes_mod_runtime_keep_selection_c(), 1);
  EXPECT_EQ(read_file_text(f.state_path()), kept + "# the player's note\n");
  // A successful commit saved the change already.
  ASSERT_EQ(p->feature_enable(nullptr, "pkg", "bad", 0), 1);
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
  const std::string committed = read_file_text(f.state_path());
  write_text_file(f.state_path(), committed + "# again\n");
  EXPECT_EQ(snes_mod_runtime_keep_selection_c(), 1);
  EXPECT_EQ(read_file_text(f.state_path()), committed + "# again\n");
  // A failed save says why.
  ASSERT_EQ(p->feature_enable(nullptr, "pkg", "main", 1), 1);
  mod_fs_fail_for_tests(kModFsPublish, 0, std::errc::no_space_on_device, PublishFailure::kOpen);
  EXPECT_EQ(snes_mod_runtime_keep_selection_c(), 0);
  mod_fs_reset_for_tests();
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "cannot write mod state");
}

// What the last commit planned: the same ROM and choices need no second commit; another ROM, a
// changed choice, a refused commit or a new scan of the packages do.
TEST(ModCommit, TheLastCommitIsKnownUntilItsChoicesChange) {
  ModFixture f;
  f.put("pkg", "1.0", mod_feature("main", false) + mod_feature("other", false));
  ASSERT_TRUE(f.init());
  const std::string rom = f.dir.write("stock.sfc", f.stock);
  EXPECT_EQ(snes_mod_runtime_committed_c(rom.c_str()), 0);
  ASSERT_EQ(snes_mod_runtime_commit_c(rom.c_str()), 1);
  EXPECT_EQ(snes_mod_runtime_committed_c(rom.c_str()), 1);
  EXPECT_EQ(snes_mod_runtime_committed_c(nullptr), 0);
  const std::string copy = f.dir.write("copy.sfc", f.stock);
  EXPECT_EQ(snes_mod_runtime_committed_c(copy.c_str()), 0);

  state().selection["pkg"].features["main"] = FeatureSelection{true, true, {}, {}};
  EXPECT_EQ(snes_mod_runtime_committed_c(rom.c_str()), 0);
  ASSERT_EQ(snes_mod_runtime_commit_c(rom.c_str()), 1);
  EXPECT_EQ(snes_mod_runtime_committed_c(rom.c_str()), 1);
  state().shared_resources["key"] = "path";
  EXPECT_EQ(snes_mod_runtime_committed_c(rom.c_str()), 0);
  state().shared_resources.clear();
  EXPECT_EQ(snes_mod_runtime_committed_c(rom.c_str()), 1);

  const std::string wrong = f.dir.write("wrong.sfc", std::string(32768, 'w'));
  EXPECT_EQ(snes_mod_runtime_commit_c(wrong.c_str()), 0);
  EXPECT_EQ(snes_mod_runtime_committed_c(wrong.c_str()), 0);
  EXPECT_EQ(snes_mod_runtime_committed_c(rom.c_str()), 1);

  ASSERT_TRUE(scan(state(), nullptr));
  EXPECT_EQ(snes_mod_runtime_committed_c(rom.c_str()), 0);
}

}  // namespace
