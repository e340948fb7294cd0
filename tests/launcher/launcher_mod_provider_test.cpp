// tests/launcher/launcher_mod_provider_test.cpp
//
// The mod runtime's provider table as the launcher's views use it: the slots, the records (zeroed
// first, every text cut to its field), the rows and their status texts, and the change entries
// with their messages, the install and remove of package versions among them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "engine/tier2_capture.h"
#include "launcher/launcher_mod_provider.h"
#include "mods/mod_fixture.h"
#include "mods/mod_model.h"
#include "mods/mod_registry.h"
#include "mods/zip_builder.h"

namespace {

using namespace Ostraveil;
namespace fs = std::filesystem;

// Has no effect when run; the test needs only a function to register, so that features naming the
// plugin can be resolved.
void rival_plugin() {}

// A fixture with the runtime's table on top. Tests put their packages into the fixture first and
// then call start(); the table pointer is null until that succeeds, and the helpers below use it
// without a check.
struct Provider {
  ModFixture f;
  const VexlinLauncherCModProvider* p = nullptr;
  bool start() {
    if (!f.init()) return false;
    p = snes_mod_runtime_launcher_provider_c();
    return p != nullptr;
  }
  // Copied into a string because the table hands out a pointer into the runtime's last error,
  // which later calls change.
  std::string error() const { return p->error(nullptr); }
  // Walks the rows until the getter returns 0. A missing id fails the test but does not stop it,
  // and the record returned then still holds the last row read, since a getter leaves the record
  // alone past the end.
  VexlinLauncherCModPackage package(const std::string& id) const {
    VexlinLauncherCModPackage out{};
    for (int i = 0; p->package_get(nullptr, i, &out); i++) {
      if (out.id == id) return out;
    }
    ADD_FAILURE() << "no package row " << id;
    return out;
  }
  // Matches on both ids, because several packages in these tests have a feature called "main".
  VexlinLauncherCModFeature feature(const std::string& package_id, const std::string& id) const {
    VexlinLauncherCModFeature out{};
    for (int i = 0; p->feature_get(nullptr, i, &out); i++) {
      if (out.package_id == package_id && out.id == id) return out;
    }
    ADD_FAILURE() << "no feature row " << package_id << "/" << id;
    return out;
  }
  bool enabled(const std::string& package_id, const std::string& id) const { return feature(package_id, id).enabled; }
};

TEST(LauncherModProvider, TheTableItsSlotsAndItsLifetime) {
  // A fresh runtime has no table to give. This wipes the global state, so it has to come before
  // the fixture is started.
  state() = Runtime();
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
  Provider t;
  ASSERT_TRUE(t.start());
  const VexlinLauncherCModProvider* p = t.p;
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), p);
  EXPECT_EQ(Ostraveil::mod_runtime_launcher_provider(), p);
  EXPECT_EQ(p->user, nullptr);
  EXPECT_STREQ(p->extension, ".snesmod");
  EXPECT_STREQ(p->label, "Ostraveil mod package (.snesmod)");
  EXPECT_EQ(p->clear_for_match, nullptr);
  EXPECT_EQ(p->load_failure_count, nullptr);
  EXPECT_EQ(p->load_failure_get, nullptr);
  EXPECT_EQ(p->prepare, nullptr);
  EXPECT_EQ(p->generation, nullptr);
  EXPECT_EQ(p->hide_concealed, 0);
  EXPECT_EQ(p->async_commit, 0);
  // Every other slot is filled: the launcher's features view needs 14, 15, 16, 18 and 19.
  const void* const* slots = reinterpret_cast<const void* const*>(p);
  // The table is read as an array of pointer-sized slots, so these numbers follow the order of its
  // members; adding or moving one shifts the numbers after it. Slots 0, 22, 23 and 24 are left out
  // of the list.
  for (int slot : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 25, 26, 27}) {
    EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
  }
  // Package-level options do not exist.
  VexlinLauncherCModOption option;
  memset(&option, 0x5A, sizeof option);
  EXPECT_EQ(p->option_get(nullptr, "x", 0, &option), 0);
  EXPECT_EQ(p->choice_get(nullptr, "x", "y", 0, nullptr), 0);
  // The two getters above just report nothing, while the setter also leaves a message, as a user
  // action that fails has to be explained.
  EXPECT_EQ(p->set_option(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(t.error(), "Package-level options are not used; edit the feature.");
  // The same pointer, not only the same text: the caller is given the runtime's own string and
  // must read it before the next change.
  EXPECT_EQ(p->error(nullptr), state().last_error.c_str());
}

TEST(LauncherModProvider, RecordsAreZeroedAndTextsCutToTheirFields) {
  Provider t;
  // Both are longer than their fields: 200 characters against 127 kept, and 1100 against 1023.
  const std::string long_name(200, 'n'), long_path(1100, 'q');
  t.f.put("pkg", "1.0", mod_feature("main", false) + mod_resource("main", "file", "required = false\n"), long_name);
  ASSERT_TRUE(t.start());
  VexlinLauncherCModPackage package;
  // Filled with a non-zero byte so that a zero found afterwards must have been written by the
  // getter.
  memset(&package, 0xAB, sizeof package);
  ASSERT_EQ(t.p->package_count(nullptr), 1);  // the engine-owned package stays out of the list
  ASSERT_EQ(t.p->package_get(nullptr, 0, &package), 1);
  EXPECT_STREQ(package.id, "pkg");
  EXPECT_EQ(std::string(package.name), long_name.substr(0, 127));
  EXPECT_STREQ(package.authors, "Someone");
  EXPECT_EQ(package.author_link_count, 0);
  // A byte deep in a link entry that no author link uses; it is zero only if the whole record was
  // cleared and not just the fields in use.
  EXPECT_EQ(package.author_links[7].url[255], 0);
  EXPECT_STREQ(package.source_url, "");
  EXPECT_STREQ(package.license, "");
  EXPECT_EQ(package.removable, 1);
  // A row that is not there leaves the record alone.
  memset(&package, 0xAB, sizeof package);
  EXPECT_EQ(t.p->package_get(nullptr, 1, &package), 0);
  EXPECT_EQ(t.p->package_get(nullptr, -1, &package), 0);
  // Still the fill byte, so the row index is checked before the record is cleared.
  EXPECT_EQ(static_cast<unsigned char>(package.id[0]), 0xAB);
  EXPECT_EQ(t.p->package_get(nullptr, 0, nullptr), 0);

  // Setting a path does not test the file. The call succeeds, and the row then reports the problem
  // through its status and valid flag.
  ASSERT_EQ(t.p->resource_set_path(nullptr, "pkg", "main", "file", long_path.c_str()), 1);
  VexlinLauncherCModResource resource;
  memset(&resource, 0xAB, sizeof resource);
  ASSERT_EQ(t.p->resource_count(nullptr, "pkg", "main"), 1);
  ASSERT_EQ(t.p->resource_get(nullptr, "pkg", "main", 0, &resource), 1);
  // The record holds only the first 1023 characters of the path.
  EXPECT_EQ(std::string(resource.path), long_path.substr(0, 1023));
  EXPECT_STREQ(resource.status, "File not found");
  EXPECT_EQ(resource.valid, 0);
  EXPECT_EQ(resource.required, 0);
  // The manifest gives no patterns, and the row shows that as "*", which accepts any name.
  EXPECT_STREQ(resource.patterns, "*");
  EXPECT_STREQ(resource.kind, "");
}

TEST(LauncherModProvider, VersionsInByteOrderWithTheirFlags) {
  Provider t;
  // Put in neither numeric nor byte order, so the sorted list below cannot come from the order of
  // creation.
  for (const char* v : {"1.0.0", "1.10.0", "1.2.0"}) t.f.put("pkg", v, mod_feature("main", false));
  ASSERT_TRUE(t.start());
  struct Row { std::string version; int selected, removable; };
  // Reads the list afresh on each call, because the selected and removable flags change with every
  // switch or selection.
  const auto rows = [&t] {
    std::vector<Row> out;
    VexlinLauncherCModVersion v;
    for (int i = 0; t.p->version_get(nullptr, "pkg", i, &v); i++) out.push_back({v.version, v.selected, v.removable});
    return out;
  };
  ASSERT_EQ(t.p->version_count(nullptr, "pkg"), 3);
  EXPECT_EQ(t.p->version_count(nullptr, "none"), 0);
  auto list = rows();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].version, "1.0.0");
  // The texts are compared byte by byte: "1.10.0" and "1.2.0" first differ at their third
  // character, where '1' comes before '2'.
  EXPECT_EQ(list[1].version, "1.10.0");
  EXPECT_EQ(list[2].version, "1.2.0");
  // "Greatest" follows the same byte order, so 1.2.0 is chosen over 1.10.0.
  EXPECT_EQ(list[2].selected, 1);  // the greatest without a choice
  EXPECT_EQ(list[2].removable, 1);  // nothing of it is on
  ASSERT_EQ(t.p->feature_enable(nullptr, "pkg", "main", 1), 1);
  list = rows();
  // The feature was switched on in the selected version, 1.2.0, and a version in use cannot be
  // removed.
  EXPECT_EQ(list[2].removable, 0);
  // Each flag is 0 or 1, so a sum of 2 means that both of the other versions can still be removed.
  EXPECT_EQ(list[0].removable + list[1].removable, 2);
  ASSERT_EQ(t.p->select(nullptr, "pkg", "1.0.0"), 1);
  list = rows();
  EXPECT_EQ(list[0].selected, 1);
  EXPECT_EQ(list[0].removable, 0);  // the feature switch went with the selection
  EXPECT_EQ(list[2].selected, 0);
  EXPECT_EQ(t.p->select(nullptr, "pkg", "9.9"), 0);
  EXPECT_EQ(t.error(), "Unknown package version.");
}

TEST(LauncherModProvider, StatusTextsOptionsChoicesAndDiagnostics) {
  Provider t;
  // Three packages for three states: one enabled with options of each type, one with its feature
  // off, and one whose first feature names a plugin that is not registered.
  t.f.put("on", "1.0",
          mod_feature("main", true, {}, "Look") +
              "\n[[option]]\nfeature = \"main\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"b\"\n"
              "\n[[option.choice]]\nvalue = \"a\"\nlabel = \"Alpha\"\n\n[[option.choice]]\nvalue = \"b\"\nlabel = \"Beta\"\n"
              "\n[[option]]\nfeature = \"main\"\nid = \"count\"\nlabel = \"Count\"\ntype = \"integer\"\nmin = -5\nmax = 5\n"
              "default = \"0\"\n"
              "\n[[option]]\nfeature = \"main\"\nid = \"flag\"\nlabel = \"Flag\"\ntype = \"boolean\"\n");
  t.f.put("off", "1.0", mod_feature("main", false));
  // The second feature has nothing wrong with it, so the checks can tell a problem of one feature
  // from a problem of the whole package.
  t.f.put("broken", "1.0", mod_feature("main", true, {"prov.missing"}) + mod_feature("fine", true));
  ASSERT_TRUE(t.start());
  EXPECT_STREQ(t.package("on").status, "Enabled");
  EXPECT_EQ(t.package("on").option_count, 3);
  EXPECT_STREQ(t.package("off").status, "Installed");
  EXPECT_STREQ(t.package("broken").status, "Needs attention");
  EXPECT_EQ(t.package("broken").enabled, 1);
  // Enabled and needing attention are separate flags; the status text shows the problem first when
  // both are set.
  EXPECT_EQ(t.package("broken").needs_attention, 1);
  EXPECT_STREQ(t.feature("broken", "main").status, "Needs attention");
  EXPECT_STREQ(t.feature("broken", "fine").status, "Enabled");
  EXPECT_STREQ(t.feature("off", "main").status, "Disabled");
  EXPECT_STREQ(t.feature("on", "main").group, "Look");
  EXPECT_STREQ(t.feature("on", "main").title, "Feature main");
  EXPECT_STREQ(t.feature("on", "main").package_name, "Package");
  // The engine-owned feature is listed, concealable, with the source of the capture setting.
  if (!tier2_capture_exposed() && !tier2_capture_enabled()) {
    // Looked at only while capture is neither exposed nor enabled, because the "Disabled" text
    // below holds only then.
    const VexlinLauncherCModFeature owned = t.feature(kCoveragePackageId, "capture");
    EXPECT_EQ(owned.concealable, 1);
    EXPECT_EQ(std::string(owned.status), std::string("Disabled (") + tier2_capture_setting_source() + ")");
    // Three, although the engine-owned feature was found above: its feature appears in the feature
    // list, but its package is not counted.
    EXPECT_EQ(t.p->package_count(nullptr), 3);
  }

  VexlinLauncherCModDiagnostic diagnostic;
  // Diagnostics belong to a single feature, so the faulty one has its entry and its neighbour has
  // none.
  ASSERT_EQ(t.p->diagnostic_count(nullptr, "broken", "main"), 1);
  EXPECT_EQ(t.p->diagnostic_count(nullptr, "broken", "fine"), 0);
  ASSERT_EQ(t.p->diagnostic_get(nullptr, "broken", "main", 0, &diagnostic), 1);
  EXPECT_EQ(diagnostic.severity, 2);
  EXPECT_STREQ(diagnostic.resource, "plugin:prov.missing");
  EXPECT_STREQ(diagnostic.message, "The executable does not provide this trusted plugin.");
  EXPECT_EQ(t.p->diagnostic_get(nullptr, "broken", "main", 1, &diagnostic), 0);

  VexlinLauncherCModOption option;
  // Options keep the order of the manifest: mode is 0, count is 1 and flag is 2, so index 3
  // further down is just past the end.
  ASSERT_EQ(t.p->feature_option_get(nullptr, "on", "main", 0, &option), 1);
  EXPECT_STREQ(option.id, "mode");
  EXPECT_STREQ(option.value, "b");  // the default while nothing is stored
  EXPECT_STREQ(option.default_value, "b");
  EXPECT_EQ(option.kind, 1);
  EXPECT_EQ(option.choice_count, 2);
  ASSERT_EQ(t.p->feature_option_get(nullptr, "on", "main", 1, &option), 1);
  EXPECT_EQ(option.kind, 2);
  EXPECT_EQ(option.min, -5);
  EXPECT_EQ(option.max, 5);
  // Filled again to show that a refused option row leaves the record untouched, as a refused
  // package row does.
  memset(&option, 0x5A, sizeof option);
  EXPECT_EQ(t.p->feature_option_get(nullptr, "on", "main", 3, &option), 0);
  EXPECT_EQ(static_cast<unsigned char>(option.id[0]), 0x5A);
  VexlinLauncherCModChoice choice;
  ASSERT_EQ(t.p->feature_choice_get(nullptr, "on", "main", "mode", 1, &choice), 1);
  EXPECT_STREQ(choice.value, "b");
  EXPECT_STREQ(choice.label, "Beta");
  EXPECT_EQ(t.p->feature_choice_get(nullptr, "on", "main", "mode", 2, &choice), 0);

  // Option values: checked, then stored exactly as passed.
  EXPECT_EQ(t.p->feature_set_option(nullptr, "on", "main", "flag", "yes"), 0);
  EXPECT_EQ(t.error(), "Flag must be true or false");
  // The range is -5 to 5, so 9 is refused. The message starts with the option's label, "Count",
  // and not with its id.
  EXPECT_EQ(t.p->feature_set_option(nullptr, "on", "main", "count", "9"), 0);
  EXPECT_EQ(t.error(), "Count is outside its allowed range");
  // The spaces are accepted by the number check and are not trimmed, so the stored text and the
  // row both read " 3 ".
  ASSERT_EQ(t.p->feature_set_option(nullptr, "on", "main", "count", " 3 "), 1);
  // A change that succeeds clears the message left by the failure before it.
  EXPECT_EQ(t.error(), "");
  EXPECT_EQ(state().selection.at("on").features.at("main").values.at("count"), " 3 ");
  ASSERT_EQ(t.p->feature_option_get(nullptr, "on", "main", 1, &option), 1);
  EXPECT_STREQ(option.value, " 3 ");
  EXPECT_EQ(t.p->feature_set_option(nullptr, "on", "main", "none", "1"), 0);
  EXPECT_EQ(t.p->feature_set_option(nullptr, "on", "main", "count", nullptr), 0);

  // Disabling the broken feature clears its diagnostic at once.
  ASSERT_EQ(t.p->feature_enable(nullptr, "broken", "main", 0), 1);
  // The package returns to "Enabled" and not "Installed", because its other feature is still on.
  EXPECT_STREQ(t.package("broken").status, "Enabled");
  EXPECT_EQ(t.p->feature_enable(nullptr, "broken", "nope", 1), 0);
  EXPECT_FALSE(fs::exists(t.f.state_path()));  // nothing but the commit writes state.toml
  ASSERT_EQ(t.p->commit(nullptr, nullptr), 1);
  EXPECT_TRUE(fs::exists(t.f.state_path()));
  // Switching the faulty feature on is allowed; the conflict is only held against the commit,
  // which refuses to save until it is resolved.
  ASSERT_EQ(t.p->feature_enable(nullptr, "broken", "main", 1), 1);
  EXPECT_EQ(t.p->commit(nullptr, nullptr), 0);
  EXPECT_EQ(t.error(), "Resolve the highlighted mod conflicts before Play.");
}

TEST(LauncherModProvider, EnablingSwitchesPluginRivalsOffAndSharedPathsReachEveryPackage) {
  // Plugin registrations outlive a fixture, so they are cleared here and again at the end to keep
  // them out of other tests.
  registry_reset_for_tests();
  // Registered before the start, since a feature that names an unknown plugin would need attention
  // instead of competing for it.
  ASSERT_EQ(snes_mod_register_activation_plugin("prov.rival", rival_plugin), 1);
  Provider t;
  // Both packages take this resource, with the same shared key, so a path set for one must show up
  // in the other.
  const std::string shared = mod_resource("main", "rom", "required = false\nshared_key = \"stock.rom\"\n");
  t.f.put("p", "1.0", mod_feature("main", false, {"prov.rival"}) + shared);
  // On by default and using the same plugin as p's feature. The second feature uses no plugin and
  // must come through the switch unharmed.
  t.f.put("q", "1.0", mod_feature("main", true, {"prov.rival"}) + mod_feature("other", true) + shared);
  ASSERT_TRUE(t.start());
  // Enabling the package switches its feature on, and that in turn switches off the feature in q
  // that uses the same plugin.
  ASSERT_EQ(t.p->enable(nullptr, "p", 1), 1);
  EXPECT_TRUE(t.enabled("p", "main"));
  EXPECT_FALSE(t.enabled("q", "main"));
  EXPECT_TRUE(t.enabled("q", "other"));
  // The feature is on by default, so its being off has to be recorded as a choice; a missing entry
  // would mean the default.
  EXPECT_TRUE(state().selection.at("q").features.at("main").is_explicit);
  // The rival went off in the same change, so no conflict is left pending.
  EXPECT_TRUE(state().pending.ok);
  // The same rule in the other direction, this time through the switch of a single feature.
  ASSERT_EQ(t.p->feature_enable(nullptr, "q", "main", 1), 1);
  EXPECT_FALSE(t.enabled("p", "main"));
  EXPECT_EQ(t.p->enable(nullptr, "none", 1), 0);

  // Set through p and read back through q: the shared key ties the two resources together.
  ASSERT_EQ(t.p->resource_set_path(nullptr, "p", "main", "rom", "/roms/stock.sfc"), 1);
  VexlinLauncherCModResource resource;
  ASSERT_EQ(t.p->resource_get(nullptr, "q", "main", 0, &resource), 1);
  EXPECT_STREQ(resource.path, "/roms/stock.sfc");
  EXPECT_EQ(t.p->resource_set_path(nullptr, "q", "main", "nope", "x"), 0);
  registry_reset_for_tests();
}

TEST(LauncherModProvider, InstallAndRemove) {
  Provider t;
  t.f.put("pkg", "1.0", mod_feature("main", false) + mod_feature("extra", false));
  ASSERT_TRUE(t.start());
  // Only this one of the two features is switched on, so that the install below has a choice to
  // carry over.
  ASSERT_EQ(t.p->feature_enable(nullptr, "pkg", "extra", 1), 1);
  ASSERT_EQ(t.p->select(nullptr, "pkg", "1.0"), 1);
  // Builds a package archive for the given version. It also declares the "extra" feature, so that
  // the switch has a feature to apply to in the new version.
  const auto archive = [&t](const std::string& name, const std::string& version) {
    return t.f.dir.write(name, zip_build({zip_stored("manifest.toml", zip_test_manifest("pkg", version, t.f.sha) +
                                                                          "\n[[feature]]\nid = \"extra\"\nname = \"Extra\"\n")}));
  };
  // Install selects the new version and keeps the feature switches.
  ASSERT_EQ(t.p->install(nullptr, archive("v2.snesmod", "2.0").c_str()), 1) << t.error();
  EXPECT_EQ(t.error(), "");
  EXPECT_EQ(state().selection.at("pkg").version, "2.0");
  EXPECT_TRUE(t.enabled("pkg", "extra"));
  // Installing adds a version beside the old one; 1.0 stays on disk and can be selected again.
  EXPECT_EQ(t.p->version_count(nullptr, "pkg"), 2);
  // The same version again: the installer refuses it, the selection stays.
  ASSERT_EQ(t.p->select(nullptr, "pkg", "1.0"), 1);
  // The archive has a new file name but the same package version, and it is the version that makes
  // the installer refuse.
  EXPECT_EQ(t.p->install(nullptr, archive("again.snesmod", "2.0").c_str()), 0);
  EXPECT_NE(t.error(), "");
  EXPECT_EQ(state().selection.at("pkg").version, "1.0");

  // The rows run in order on one runtime. Version 1.0 is selected with a feature on, so it is
  // refused with its own message; 2.0 is not selected and can go.
  struct Case { const char* id; const char* version; int result; const char* message; };
  const Case cases[] = {
      {"pkg", "1.0", 0, "Disable this package's features before removing it."},
      {"pkg", "3.0", 0, "Cannot remove package version."},
      {"none", "1.0", 0, "Cannot remove package version."},
      {kCoveragePackageId, "1.0.0", 0, "Cannot remove package version."},  // unchanged from the row before
      {"pkg", "2.0", 1, ""},
  };
  for (const Case& c : cases) {
    // The error is read after each call, so the last row also shows that a successful removal
    // clears the message of the row before.
    EXPECT_EQ(t.p->remove(nullptr, c.id, c.version), c.result) << c.id << " " << c.version;
    EXPECT_EQ(t.error(), c.message) << c.id << " " << c.version;
  }
  EXPECT_FALSE(fs::exists(t.f.root + "/packages/pkg/2.0"));
  EXPECT_TRUE(fs::exists(t.f.root + "/packages/pkg/1.0"));
  // With the package's features off, 1.0 is no longer in use, and the removal refused above now
  // succeeds.
  ASSERT_EQ(t.p->enable(nullptr, "pkg", 0), 1);
  ASSERT_EQ(t.p->remove(nullptr, "pkg", "1.0"), 1) << t.error();
  EXPECT_EQ(t.p->version_count(nullptr, "pkg"), 0);
  // The last version gone, the package's folder goes with it; the packages folder stays.
  EXPECT_FALSE(fs::exists(t.f.root + "/packages/pkg"));
  EXPECT_TRUE(fs::is_directory(t.f.root + "/packages"));
  EXPECT_EQ(t.p->remove(nullptr, nullptr, "1.0"), 0);
}

// A refused archive is named in the message, since the installer's own texts name none; a text
// that names it already keeps its one mention.
TEST(LauncherModProvider, InstallFailuresNameTheArchive) {
  Provider t;
  ASSERT_TRUE(t.start());
  // A good manifest, so that the archives using it are refused for the one thing changed in them.
  const std::string manifest = zip_test_manifest("pkg", "1.0", t.f.sha);
  struct Case {
    const char* name;
    std::string bytes;  // empty: the file is not written
    std::string message;
  };
  // The line number in the third message depends on the length of the test manifest: the bad
  // "[feature]" header comes after its text and a line break, so a change to that manifest moves
  // it.
  const Case cases[] = {
      {"no-manifest.snesmod", zip_build({zip_stored("readme.txt", "x")}),
       "no-manifest.snesmod: archive has no root manifest.toml"},
      {"escape.snesmod", zip_build({zip_stored("manifest.toml", manifest), zip_stored("../escape.txt", "x")}),
       "escape.snesmod: unsafe ZIP path: ../escape.txt"},
      {"broken.snesmod", zip_build({zip_stored("manifest.toml", manifest + "\n[feature]\n")}),
       "broken.snesmod: invalid manifest line 14"},
      {"missing.snesmod", "", "cannot open {path}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = t.f.dir.file(c.name);
    if (!c.bytes.empty()) t.f.dir.write(c.name, c.bytes);
    std::string message = c.message;
    // The temporary folder is known only at run time, so its path is put in here. The other
    // messages have no such mark and stay as they are.
    if (const size_t at = message.find("{path}"); at != std::string::npos) message.replace(at, 6, path);
    EXPECT_EQ(t.p->install(nullptr, path.c_str()), 0);
    EXPECT_EQ(t.error(), message);
  }
  // None of the refusals left a package folder behind, not even for the archive whose manifest was
  // good and whose second entry was not.
  EXPECT_FALSE(fs::exists(t.f.root + "/packages/pkg"));
}

// Removal deletes whole folders, so a link in the tree could lead it to files elsewhere. Three
// places for a link are tried: the package folder, the version folder, and an entry inside a real
// version folder.
TEST(LauncherModProvider, RemoveNeverFollowsALinkOutOfTheModsTree) {
  Provider t;
  // Outside the mods tree: a package folder that a link stands in for, and a version folder.
  TempDir outside;
  const fs::path elsewhere = fs::path(outside.path()) / "linked";
  fs::create_directories(elsewhere / "1.0");
  write_text_file((elsewhere / "1.0" / "manifest.toml").string(),
                  zip_test_manifest("linked", "1.0", t.f.sha));
  // Lies beside the manifest in the linked version folder; if removal went through the link, this
  // file would be lost.
  write_text_file((elsewhere / "1.0" / "keep.bin").string(), "precious");
  const fs::path version_target = fs::path(outside.path()) / "v";
  fs::create_directories(version_target);
  write_text_file((version_target / "manifest.toml").string(), zip_test_manifest("mixed", "2.0", t.f.sha));
  t.f.put("mixed", "1.0", mod_feature("main", false));
  fs::create_directories(t.f.root + "/packages");
  // The links are made before the start so that the scan lists their contents as ordinary versions
  // and the removal has something to find.
  fs::create_directory_symlink(elsewhere, t.f.root + "/packages/linked");
  fs::create_directory_symlink(version_target, t.f.root + "/packages/mixed/2.0");
  ASSERT_TRUE(t.start());
  ASSERT_EQ(t.p->version_count(nullptr, "linked"), 1);  // the scan follows the link
  ASSERT_EQ(t.p->version_count(nullptr, "mixed"), 2);
  // Found by the scan but refused on removal, even though no feature of it is on.
  EXPECT_EQ(t.p->remove(nullptr, "linked", "1.0"), 0);
  EXPECT_EQ(t.error(), "Cannot remove package version.");
  EXPECT_EQ(t.p->remove(nullptr, "mixed", "2.0"), 0);
  EXPECT_EQ(t.error(), "Cannot remove package version.");
  // The link itself stays as well: a refused removal changes nothing in the tree.
  EXPECT_TRUE(fs::is_symlink(t.f.root + "/packages/linked"));
  EXPECT_EQ(read_file_text((elsewhere / "1.0" / "keep.bin").string()), "precious");
  EXPECT_TRUE(fs::is_symlink(t.f.root + "/packages/mixed/2.0"));
  EXPECT_TRUE(fs::exists(version_target / "manifest.toml"));
  // A real version folder beside them still goes, and a link inside it goes without what it
  // points at.
  const fs::path kept = fs::path(outside.path()) / "kept";
  fs::create_directories(kept);
  write_text_file((kept / "data.bin").string(), "precious");
  // Added after the start, inside a version folder that is real, so the removal meets it only
  // while clearing that folder.
  fs::create_directory_symlink(kept, t.f.root + "/packages/mixed/1.0/data");
  EXPECT_EQ(t.p->remove(nullptr, "mixed", "1.0"), 1) << t.error();
  // Asks about the entry itself without following links, so a link left in its place would be
  // noticed even if its target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.f.root + "/packages/mixed/1.0")));
  // The link went with its folder, but the file behind it is still there.
  EXPECT_EQ(read_file_text((kept / "data.bin").string()), "precious");
}

}  // namespace
