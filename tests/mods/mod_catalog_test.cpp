// tests/mods/mod_catalog_test.cpp
//
// The catalog as the host sees it: initialisation and its failures, the scan of installed
// packages with the engine-owned coverage package, validation and its diagnostics, the resource
// check with its digest memo, rival plugin claims, the plugin registry and the declaration of
// package content variants.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/tier2_capture.h"
#include "host/sha256.h"
#include "mods/mod_archive.h"
#include "mods/mod_catalog.h"
#include "mods/mod_manifest.h"
#include "mods/mod_registry.h"
#include "mods/mod_state_file.h"
#include "mods/mod_validation.h"
#include "runtime/content_variant.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "zip_builder.h"

namespace {

using namespace Ostraveil;
namespace fs = std::filesystem;

// A well-formed lower-case digest that matches none of the files the tests write. It is both the
// ROM given to initialisation and the manifests' target, so packages fit unless a test changes one
// side.
const std::string kSha = std::string(64, 'a');

std::string hex_of(const std::string& bytes) {
  uint8_t digest[kSha256DigestSize];
  sha256_compute(bytes.data(), bytes.size(), digest);
  std::string out;
  char two[3];
  for (const uint8_t b : digest) {
    snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// Builds a mods root on disk and starts the catalog on it. The result lands in the shared runtime
// that state() returns, not in this object. dir must stay declared before root, whose initialiser
// uses it.
struct Catalog {
  TempDir dir;
  std::string root = dir.file("mods");
  // The body is appended to the base manifest, which ends in the feature "main". Bare keys such as
  // default_enabled belong to that feature and must come before any [[table]] header in the body.
  // A manifest_id makes the manifest disagree with its folder.
  void put(const std::string& id, const std::string& version, const std::string& body,
           const std::string& manifest_id = "") {
    const fs::path folder = fs::path(root) / "packages" / id / version;
    fs::create_directories(folder);
    write_text_file((folder / "manifest.toml").string(),
                    zip_test_manifest(manifest_id.empty() ? id : manifest_id, version, kSha) + body);
  }
  bool init(std::string* error = nullptr) { return mod_runtime_initialize(root, "quarrelfield", kSha, error); }
};

TEST(ModCatalog, InitialisationFailures) {
  struct Case { std::string name; std::function<void(Catalog&)> setup; std::string game, sha, message; };
  const std::vector<Case> cases = {
      {"empty game id", [](Catalog&) {}, "", kSha, "invalid SNES mod target identity"},
      {"upper-case digest", [](Catalog&) {}, "quarrelfield", std::string(63, 'a') + "A", "invalid SNES mod target identity"},
      {"short digest", [](Catalog&) {}, "quarrelfield", std::string(63, 'a'), "invalid SNES mod target identity"},
      {"bad manifest field", [](Catalog& c) { c.put("a", "1.0", "bogus = 1\n"); }, "quarrelfield", kSha,
       "{root}/packages/a/1.0/manifest.toml: invalid or unsupported manifest field 'bogus' on line 13"},
      {"bad manifest line", [](Catalog& c) { c.put("b.pack", "2.0", "\n[feature]\n"); }, "quarrelfield", kSha,
       "{root}/packages/b.pack/2.0/manifest.toml: invalid manifest line 14"},
      {"engine-owned id", [](Catalog& c) { c.put(kCoveragePackageId, "1.0", ""); }, "quarrelfield", kSha,
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
      {"state.toml is a folder", [](Catalog& c) { fs::create_directories(fs::path(c.root) / "state.toml"); },
       "quarrelfield", kSha, "cannot read mod state"},
  };
  for (const Case& c : cases) {
    Catalog catalog;
    c.setup(catalog);
    std::string message = c.message;
    if (message.rfind("{root}", 0) == 0) message.replace(0, 6, catalog.root);
    std::string error;
    EXPECT_FALSE(mod_runtime_initialize(catalog.root, c.game, c.sha, &error)) << c.name;
    EXPECT_EQ(error, message) << c.name;
    EXPECT_EQ(std::string(snes_mod_runtime_last_error_c()), message) << c.name;
    // A failed start must leave the flag off, even if an earlier test left the shared runtime
    // initialised.
    EXPECT_FALSE(state().initialized) << c.name;
  }
  Catalog file_root;
  write_text_file(file_root.root, "x");
  std::string error;
  EXPECT_FALSE(file_root.init(&error));
  EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;
  Catalog mismatch;
  mismatch.put("a", "1.0", "", "b");
  EXPECT_FALSE(mismatch.init(&error));
  EXPECT_EQ(error, "package directory does not match manifest: " + mismatch.root + "/packages/a/1.0/manifest.toml");
}

TEST(ModCatalog, EmptyRootHoldsTheEngineOwnedPackage) {
  Catalog catalog;
  write_text_file(catalog.dir.file("stray"), "");
  ASSERT_EQ(snes_mod_runtime_initialize_c(catalog.root.c_str(), "quarrelfield", kSha.c_str()), 1)
      << snes_mod_runtime_last_error_c();
  EXPECT_TRUE(fs::is_directory(fs::path(catalog.root) / "packages"));
  Runtime& r = state();
  EXPECT_TRUE(r.initialized);
  ASSERT_EQ(r.packages.size(), 1u);
  const Package& coverage = r.packages.at(kCoveragePackageId).at("1.0.0");
  EXPECT_TRUE(coverage.engine_owned);
  EXPECT_EQ(coverage.features.at(0).name, "Coverage Capture");
  EXPECT_EQ(coverage.features.at(0).group, "Developer");
  ASSERT_EQ(coverage.targets.size(), 1u);
  EXPECT_EQ(coverage.targets[0].rom_sha256, kSha);
  EXPECT_TRUE(r.pending.ok);
  EXPECT_FALSE(fs::exists(fs::path(catalog.root) / "state.toml"));
  // The player's choice reaches coverage capture, which has the last word.
  r.selection[kCoveragePackageId].features["capture"] = FeatureSelection{true, true, {}, {}};
  Package& owned = r.packages.at(kCoveragePackageId).at("1.0.0");
  // The answer has to be capture's own and not the stored selection. The two can differ, so the
  // result is compared with tier2_capture_enabled() and not with true.
  const bool reported = feature_enabled(r, owned, owned.features[0]);
  EXPECT_EQ(reported, tier2_capture_enabled() != 0);
  // Capture keeps its selection outside the catalog, so it is switched off for the tests that
  // follow.
  tier2_capture_set_selection(0);
}

TEST(ModCatalog, ScanSkipsStrayEntriesAndPicksVersions) {
  Catalog catalog;
  catalog.put("pkg", "1.9.0", "default_enabled = true\n");
  catalog.put("pkg", "1.10.0", "");
  // Three kinds of entry must be passed over without an error: a version folder with no manifest,
  // a file among the packages and a file among the versions.
  fs::create_directories(fs::path(catalog.root) / "packages" / "pkg" / "no-manifest");
  write_text_file(catalog.root + "/packages/loose.txt", "x");
  write_text_file(catalog.root + "/packages/pkg/loose.txt", "x");
  ASSERT_TRUE(catalog.init());
  Runtime& r = state();
  ASSERT_EQ(r.packages.at("pkg").size(), 2u);
  EXPECT_EQ(selected_package(r, "pkg")->version, "1.9.0");  // byte order: "1.10.0" < "1.9.0"
  EXPECT_EQ(selected_package(r, "pkg")->directory, fs::path(catalog.root) / "packages/pkg/1.9.0");
  // Validation recorded the version in use and the default state.
  const FeatureSelection& entry = r.selection.at("pkg").features.at("main");
  EXPECT_TRUE(entry.enabled);
  EXPECT_FALSE(entry.is_explicit);
  r.selection["pkg"].version = "3.0";  // no longer installed: the greatest version, stale text kept
  EXPECT_EQ(selected_package(r, "pkg")->version, "1.9.0");
  EXPECT_EQ(r.selection["pkg"].version, "3.0");
}

TEST(ModCatalog, StateSurvivesInitialisationAndOverridesDefaults) {
  Catalog catalog;
  catalog.put("pkg", "1.0", "default_enabled = true\n");
  ASSERT_TRUE(catalog.init());
  // A choice that contradicts the manifest's default, marked explicit and with an option value. It
  // has to outlast a save and a second initialisation.
  state().selection["pkg"].features["main"] = FeatureSelection{false, true, {{"o", "v"}}, {}};
  ASSERT_TRUE(save_state(state(), nullptr));
  ASSERT_TRUE(catalog.init());
  const FeatureSelection& entry = state().selection.at("pkg").features.at("main");
  EXPECT_FALSE(entry.enabled);
  EXPECT_TRUE(entry.is_explicit);
  EXPECT_EQ(entry.values.at("o"), "v");
}

TEST(ModCatalog, InitialisationLoadsAPackageInstalledFromAZipArchive) {
  if (std::system("zip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "the zip program is not installed";
  Catalog catalog;
  const std::string tree = catalog.dir.file("tree");
  fs::create_directories(tree + "/patches");
  write_text_file(tree + "/manifest.toml",
                  zip_test_manifest("zip.made", "2.1", kSha) +
                      "default_enabled = true\n[[patch]]\nfeature = \"main\"\nid = \"p\"\nfile = \"patches/x.bps\"\n"
                      "[[variant]]\nfeature = \"main\"\nid = \"zipped\"\nmodule = \"main\"\npatch = \"p\"\n");
  // These bytes are no real BPS patch. pending.ok is still expected, so initialisation does not
  // judge the patch's contents.
  write_text_file(tree + "/patches/x.bps", std::string(4000, 'B'));
  const std::string archive = catalog.dir.file("zip.made.snesmod");
  ASSERT_EQ(std::system(("cd '" + tree + "' && zip -q -9 -r '" + archive + "' manifest.toml patches").c_str()), 0);
  // The first initialisation gives install_archive() a runtime with its root set. The second has
  // to scan the new files, as the source tree lies beside the root and is not scanned itself.
  ASSERT_TRUE(catalog.init());
  std::string id, version, error;
  ASSERT_TRUE(install_archive(state(), archive, &id, &version, &error, false)) << error;
  ASSERT_TRUE(catalog.init(&error)) << error;
  Package* package = selected_package(state(), "zip.made");
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->version, "2.1");
  EXPECT_TRUE(state().pending.ok);
  EXPECT_EQ(read_file_text((package->directory / "patches/x.bps").string()), std::string(4000, 'B'));
  const SnesVariant* declared = snes_variant_find("zipped");
  ASSERT_NE(declared, nullptr);
  EXPECT_EQ(std::string(declared->patch_path), (package->directory / "patches/x.bps").string());
}

TEST(ModCatalog, PublishedVariantDeclarations) {
  Catalog catalog;
  const std::string long_id(70, 'v');
  // selector_order is 2^32 + 5, so 5 is left after the cut to 32 bits. The variant names patch
  // "p2" although "p" comes first, which shows that a patch is found by id and not by position.
  catalog.put("pkg", "1.0",
              "[[external_rom]]\nfeature = \"main\"\nid = \"src\"\nlabel = \"Source\"\nrequired = false\n"
              "sha256 = \"" + std::string(64, 'f') + "\"\n"
              "[[patch]]\nfeature = \"main\"\nid = \"p\"\nfile = \"a.bps\"\n"
              "[[patch]]\nfeature = \"main\"\nid = \"p2\"\nfile = \"b.bps\"\ntarget_sha256 = \"" + std::string(64, '1') + "\"\n"
              "[[variant]]\nfeature = \"main\"\nid = \"alt\"\nmodule = \"main\"\ndisplay_name = \"Alt\"\n"
              "selector_group = \"g\"\nselector_order = 4294967301\nselector_wram = \"0x10=0x2\"\n"
              "source_rom = \"src\"\npatch = \"p2\"\nboot_pokes = \"0x7E0000=1,0x7E0001=2\"\nboot_entry = 0x8000\n"
              "[[variant]]\nfeature = \"main\"\nid = \"" + long_id + "\"\nmodule = \"main\"\n");
  ASSERT_TRUE(catalog.init());  // the feature is off by default: its variants are declared all the same
  const SnesVariant* alt = snes_variant_find("alt");
  ASSERT_NE(alt, nullptr);
  EXPECT_STREQ(alt->display_name, "Alt");
  // The manifest gives no save key, so the id is used in its place.
  EXPECT_STREQ(alt->save_key, "alt");
  EXPECT_STREQ(alt->group, "g");
  EXPECT_EQ(alt->order, 5);  // the low 32 bits
  EXPECT_EQ(alt->selector_enabled, 1);
  // "0x10=0x2" splits into an address before the equals sign and a value after it. boot_pokes is a
  // list of such pairs separated by commas.
  EXPECT_EQ(alt->watch_address, 0x10u);
  EXPECT_EQ(alt->watch_value, 2);
  EXPECT_STREQ(alt->package, "pkg");
  EXPECT_STREQ(alt->feature, "main");
  EXPECT_STREQ(alt->resource, "src");
  EXPECT_EQ(alt->has_source_sha256, 1u);
  // Sixty-four 'f' digits make 32 bytes of 0xFF; looking at the last one shows that the conversion
  // reached the end.
  EXPECT_EQ(alt->source_sha256[31], 0xFF);
  EXPECT_EQ(std::string(alt->patch_path), catalog.root + "/packages/pkg/1.0/b.bps");
  EXPECT_EQ(alt->has_patched_sha256, 1u);
  EXPECT_EQ(alt->patched_sha256[0], 0x11);
  EXPECT_EQ(alt->boot.count, 2u);
  EXPECT_EQ(alt->boot.pokes[1].address, 0x7E0001u);
  EXPECT_EQ(alt->boot.entry, 0x8000u);
  // The 70-character id is cut to its first 63, so the full id finds nothing and the cut one does.
  // Long ids that agree in those 63 characters would share one name.
  EXPECT_EQ(snes_variant_find(long_id.c_str()), nullptr);
  EXPECT_NE(snes_variant_find(long_id.substr(0, 63).c_str()), nullptr);

  // A later initialisation without the package drops its declarations.
  fs::remove_all(fs::path(catalog.root) / "packages" / "pkg");
  ASSERT_TRUE(catalog.init());
  EXPECT_EQ(snes_variant_find("alt"), nullptr);
}

// Empty bodies are enough, because the registry tells plugins apart by function address.
void plugin_a() {}
void plugin_b() {}

TEST(ModCatalog, PluginRegistryRules) {
  EXPECT_EQ(snes_mod_register_activation_plugin(nullptr, plugin_a), 0);
  EXPECT_EQ(snes_mod_register_activation_plugin("reg.x", nullptr), 0);
  EXPECT_EQ(snes_mod_register_activation_plugin("Bad Id", plugin_a), 0);
  EXPECT_EQ(snes_mod_register_activation_plugin("reg.x", plugin_a), 1);
  // Registering the same pair again succeeds. A different function under a taken id is refused,
  // and the first one stays.
  EXPECT_EQ(snes_mod_register_activation_plugin("reg.x", plugin_a), 1);
  EXPECT_EQ(snes_mod_register_activation_plugin("reg.x", plugin_b), 0);
  EXPECT_EQ(find_registered_plugin("reg.x")->activate, plugin_a);
  EXPECT_FALSE(find_registered_plugin("reg.x")->presentation_only);
  EXPECT_EQ(snes_mod_register_presentation_plugin("reg.x", plugin_b), 0);
  EXPECT_FALSE(find_registered_plugin("reg.x")->presentation_only);
  // With the function already on record, the call succeeds and makes the entry presentation-only.
  // Registering it as an activation plugin later succeeds too, without turning it back.
  EXPECT_EQ(snes_mod_register_presentation_plugin("reg.x", plugin_a), 1);
  EXPECT_TRUE(find_registered_plugin("reg.x")->presentation_only);
  EXPECT_EQ(snes_mod_register_activation_plugin("reg.x", plugin_a), 1);
  EXPECT_TRUE(find_registered_plugin("reg.x")->presentation_only);  // an existing entry keeps its flag
}

// Writes a [[feature]] table and then a [[plugin]] table per plugin, tied to it by the feature's
// id. Because it begins with a header, bare keys for the base manifest's feature have to come
// before it.
std::string feature_block(const std::string& id, const std::vector<std::string>& plugins, bool on = true) {
  std::string text = "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\ndefault_enabled = " + (on ? "true" : "false") + "\n";
  for (const std::string& plugin : plugins) text += "[[plugin]]\nfeature = \"" + id + "\"\nid = \"" + plugin + "\"\n";
  return text;
}

TEST(ModCatalog, ValidationDiagnostics) {
  // Nothing here takes a registration back, so it lasts for later tests as well. "val.absent" must
  // stay unregistered, since a diagnostic below depends on it.
  snes_mod_register_activation_plugin("val.shared", plugin_a);
  Catalog catalog;
  // p: "main" claims first; q: "second" and "third" claim the same plugin; "missing" names an
  // unregistered one; "off" is disabled and never looked at.
  catalog.put("p", "1.0", "default_enabled = true\n[[plugin]]\nfeature = \"main\"\nid = \"val.shared\"\n");
  // "need" has no file selected and yields a diagnostic, while "maybe" is not required and yields
  // none.
  catalog.put("q", "1.0",
              "default_enabled = true\n" + feature_block("second", {"val.shared"}) + feature_block("third", {"val.shared"}) +
                  feature_block("missing", {"val.absent"}) + feature_block("off", {"val.absent"}, false) +
                  "[[resource]]\nfeature = \"main\"\nid = \"need\"\nlabel = \"Need\"\n"
                  "[[resource]]\nfeature = \"main\"\nid = \"maybe\"\nlabel = \"Maybe\"\nrequired = false\n");
  catalog.put("r", "1.0", "default_enabled = true\n[[resource]]\nfeature = \"main\"\nid = \"need\"\nlabel = \"Need\"\n");
  {  // r targets another ROM: one diagnostic, its missing resource is not looked at
    // The first match of the digest is the target's. Swapping it for 64 other digits makes the
    // package one for a different ROM.
    const fs::path m = fs::path(catalog.root) / "packages/r/1.0/manifest.toml";
    std::string text = read_file_text(m.string());
    text.replace(text.find(kSha), 64, std::string(64, 'b'));
    write_text_file(m.string(), text);
  }
  // Initialisation succeeds although the selection is not valid: problems with enabled features
  // are recorded in pending and do not stop the start.
  ASSERT_TRUE(catalog.init());
  const ValidationResult& v = state().pending;
  EXPECT_FALSE(v.ok);
  using D = Diagnostic;
  // Diagnostics come in order of package id, then of features in the manifest. A clash gives two
  // entries, one from each side, with the later claimant first. Both "second" and "third" are set
  // against p/main, the first claimant, and not against each other.
  const std::vector<D> expected = {
      {"q", "main", "", "", "resource:need", "Required: select a file"},
      {"q", "second", "p", "main", "plugin:val.shared", "Two enabled features claim the same trusted plugin."},
      {"p", "main", "q", "second", "plugin:val.shared", "Two enabled features claim the same trusted plugin."},
      {"q", "third", "p", "main", "plugin:val.shared", "Two enabled features claim the same trusted plugin."},
      {"p", "main", "q", "third", "plugin:val.shared", "Two enabled features claim the same trusted plugin."},
      {"q", "missing", "", "", "plugin:val.absent", "The executable does not provide this trusted plugin."},
      {"r", "main", "", "", "target:quarrelfield", "This feature does not support the selected stock ROM."},
  };
  ASSERT_EQ(v.diagnostics.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    const D& got = v.diagnostics[i];
    EXPECT_EQ(std::vector<std::string>({got.package_id, got.feature_id, got.related_package_id, got.related_feature_id,
                                        got.code, got.message}),
              std::vector<std::string>({expected[i].package_id, expected[i].feature_id, expected[i].related_package_id,
                                        expected[i].related_feature_id, expected[i].code, expected[i].message}))
        << i;
  }
  // Of the three claims on val.shared, the first alone is kept for activation.
  ASSERT_EQ(v.plugins.size(), 1u);
  EXPECT_EQ(v.plugins[0].package_id, "p");
  EXPECT_EQ(v.plugins[0].activate, plugin_a);

  // Switching on q/second switches off its rivals p/main and q/third, and leaves second alone.
  Runtime& r = state();
  Package& q = *selected_package(r, "q");
  deselect_plugin_rivals(r, q, *find_feature(q, "second"));
  EXPECT_FALSE(r.selection["p"].features["main"].enabled);
  // The switch-off is marked explicit, because p/main is on by default and an unmarked entry would
  // follow that default again.
  EXPECT_TRUE(r.selection["p"].features["main"].is_explicit);
  EXPECT_FALSE(r.selection["q"].features["third"].enabled);
  EXPECT_FALSE(r.selection["q"].features["second"].is_explicit);
  // "off" claims another plugin, so it is no rival and stays unmarked.
  EXPECT_FALSE(r.selection["q"].features["off"].is_explicit);
}

TEST(ModCatalog, ResourceStatusTexts) {
  TempDir dir;
  const std::string file = dir.write("f.bin", "1234");
  // A default Resource is a required file with no size or digest to check; the others below change
  // one property each.
  Resource file_res, folder_res, optional_res;
  folder_res.format = "folder";
  optional_res.required = false;
  Resource sized = file_res;
  sized.size = 5;
  Resource sha1 = file_res;
  sha1.normalized_sha1 = std::string(40, 'a');
  Resource rom = file_res;
  rom.normalized_sha256 = hex_of("1234");
  Resource wrong = file_res;
  wrong.normalized_sha256 = kSha;
  struct Case { const Resource* r; std::string path; bool ok; const char* status; };
  // With nothing selected, an optional resource passes and a required one fails. The SHA-1 cannot
  // match the file, yet the row passes, because that comparison is put off until launch.
  const Case cases[] = {
      {&file_res, "", false, "Required: select a file"},
      {&folder_res, "", false, "Required: select a folder"},
      {&optional_res, "", true, "Not selected"},
      {&file_res, dir.path(), false, "File not found"},
      {&file_res, dir.file("missing"), false, "File not found"},
      {&folder_res, file, false, "Folder not found"},
      {&folder_res, dir.path(), true, "Selected"},
      {&sized, file, false, "File size does not match"},
      {&file_res, file, true, "Selected"},
      {&sha1, file, true, "Selected; identity verified at launch"},
      {&rom, file, true, "ROM verified"},
      {&wrong, file, false, "Wrong ROM: select the original supported version"},
  };
  for (const Case& c : cases) {
    std::string status;
    EXPECT_EQ(validate_resource_file(*c.r, c.path, &status), c.ok) << c.status;
    EXPECT_EQ(status, c.status);
  }
  const std::string huge = dir.file("huge.sfc");
  write_text_file(huge, "");
  ASSERT_EQ(truncate(huge.c_str(), 67108865), 0);  // sparse: costs no disk
  std::string status;
  EXPECT_FALSE(validate_resource_file(rom, huge, &status));
  EXPECT_EQ(status, "ROM size is invalid");

  // The host's identity check names the ROM when it knows it; asked once per generation.
  static int s_calls = 0;
  // The check is a plain function pointer, so the lambda captures nothing and counts in a static.
  // The count in the message shows whether the check was called again or an earlier answer was
  // reused.
  snes_mod_runtime_set_rom_identity_check_c(
      [](const char*, const SnesRomRevision*, int, const char*, char* message, size_t size) {
        s_calls++;
        snprintf(message, size, "This is the prototype (%d)", s_calls);
        return 2;
      });
  const std::string other = dir.write("other.sfc", "abcd");
  EXPECT_FALSE(validate_resource_file(wrong, other, &status));
  EXPECT_EQ(status, "This is the prototype (1)");
  EXPECT_FALSE(validate_resource_file(wrong, other, &status));
  EXPECT_EQ(status, "This is the prototype (1)");
  // Setting a catalog, even an empty one, starts a new generation, so the remembered answer no
  // longer counts and the check is asked again, giving (2).
  snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
  EXPECT_EQ(g_mod_rom_catalog_count, 0);
  EXPECT_FALSE(validate_resource_file(wrong, other, &status));
  EXPECT_EQ(status, "This is the prototype (2)");
  // Removes the check, which would otherwise answer for resources in later tests.
  snes_mod_runtime_set_rom_identity_check_c(nullptr);
}

TEST(ModCatalog, DigestSkipsCopierHeaderAndMemoRehashesOnlyChangedFiles) {
  TempDir dir;
  // 1 MiB is 32 x 32,768, so 512 bytes in front leave a remainder of 512 and are skipped as a
  // copier header. A length of 1536 leaves 1536, so that file is hashed whole.
  const std::string body(1048576, 'r');
  const std::string headered = dir.write("h.sfc", std::string(512, 'H') + body);  // 1,049,088 bytes
  const std::string small = dir.write("s.sfc", std::string(1536, 's'));           // 1536 % 32768 != 512
  std::string digest;
  ASSERT_TRUE(sha256_file(headered, digest, nullptr));
  EXPECT_EQ(digest, hex_of(body));
  ASSERT_TRUE(sha256_file(small, digest, nullptr));
  EXPECT_EQ(digest, hex_of(std::string(1536, 's')));
  std::string error;
  EXPECT_FALSE(sha256_file(dir.file("none"), digest, &error));
  EXPECT_EQ(error, "cannot open " + dir.file("none"));

  // Empties the memo so that the first validation must hash. The counter is a running total, which
  // is why the checks compare it with its value before.
  validation_forget_memo_for_tests();
  Resource rom;
  rom.normalized_sha256 = hex_of(body);
  const size_t before = validation_files_hashed_for_tests();
  EXPECT_TRUE(validate_resource_file(rom, headered, nullptr));
  EXPECT_TRUE(validate_resource_file(rom, headered, nullptr));
  EXPECT_EQ(validation_files_hashed_for_tests(), before + 1);
  // UTIME_OMIT keeps the access time, and the last-write time becomes 1,000,000 seconds after the
  // epoch. Size and contents stay the same, so the new time alone causes the second hash.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};  // a new last-write time
  ASSERT_EQ(utimensat(AT_FDCWD, headered.c_str(), times, 0), 0);
  EXPECT_TRUE(validate_resource_file(rom, headered, nullptr));
  EXPECT_EQ(validation_files_hashed_for_tests(), before + 2);
}

TEST(ModCatalog, BoundaryTurnsExceptionsIntoTheLastError) {
  testing::internal::CaptureStderr();
  // An exception must not cross into C callers. mod_flat_call() returns the fallback given as its
  // second argument, 7 here, logs the call's name with the text and keeps the text as the last
  // error.
  const int result = mod_flat_call("snes_mod_runtime_commit_c", 7, []() -> int { throw std::runtime_error("M"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_commit_c failed: M\n");
  EXPECT_EQ(result, 7);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Mods are unavailable: M");
  testing::internal::CaptureStderr();
  // A thrown int carries no message, so a general text takes its place.
  mod_flat_call("f", 0, []() -> int { throw 3; });
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Mods are unavailable: unknown exception");
  const int generation = g_mod_rom_catalog_generation;
  // A null list counts as empty whatever length comes with it, so 5 becomes 0. The generation
  // still moves on, which makes remembered identity answers stale.
  snes_mod_runtime_set_rom_catalog_c(nullptr, 5);
  EXPECT_EQ(g_mod_rom_catalog_generation, generation + 1);
  EXPECT_EQ(g_mod_rom_catalog_count, 0);
}

}  // namespace
