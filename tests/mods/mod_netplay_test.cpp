// tests/mods/mod_netplay_test.cpp
//
// The netplay mod-set interface over a small catalog: the set text, one table of host texts and
// the check's verdicts, values that need escaping, adoption inside a temporary selection, the
// allow-list and the presentation claims with their refusals, rows and the queries.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/sha256.h"
#include "mods/mod_catalog.h"
#include "mods/mod_export.h"
#include "mods/mod_netplay.h"
#include "mods/mod_registry.h"
#include "mods/mod_state_file.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "zip_builder.h"

namespace {

using namespace Ostraveil;
namespace fs = std::filesystem;

// Every manifest gets this text and init() passes the same one to the runtime, so the packages fit
// the game they run with.
const std::string kSha = std::string(64, 'a');

// The bodies stay empty because only the way each function is registered matters to these tests.
void paint() {}
void simulate() {}

// alpha: three options of "main" (declared out of order); beta: two versions, off by default;
// cos: a presentation-only feature whose plugin is registered as presentation.
const std::string kAlphaBody =
    "default_enabled = true\n"
    "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 0\nmax = 10\ndefault = \"5\"\n"
    "[[option]]\nfeature = \"main\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"plain\"\n"
    "[[option.choice]]\nvalue = \"plain\"\nlabel = \"P\"\n"
    "[[option.choice]]\nvalue = \"a b\"\nlabel = \"Blank\"\n"
    "[[option.choice]]\nvalue = \"x%y\"\nlabel = \"Percent\"\n"
    "[[option.choice]]\nvalue = \"l\\nf\"\nlabel = \"Feed\"\n"
    "[[option]]\nfeature = \"main\"\nid = \"flag\"\nlabel = \"Flag\"\ntype = \"boolean\"\n";

// The presentation claim holds because np.paint is registered as a presentation plugin in
// Catalog's constructor. Naming np.sim instead gets the claim refused, as
// RefusedPresentationClaims shows.
const std::string kCosmeticBody =
    "presentation_only = true\ndefault_enabled = true\n[[plugin]]\nfeature = \"main\"\nid = \"np.paint\"\n";

// A mods folder on disk plus the two registered plugins. dir must stay declared before root, whose
// initialiser calls it. The runtime state and the plugin registry are shared by the whole process,
// so each test builds its folders with put() and then calls init(). Registering the same function
// again under its id is accepted, so many Catalogs can be built in one process.
struct Catalog {
  TempDir dir;
  std::string root = dir.file("mods");
  Catalog() {
    snes_mod_register_presentation_plugin("np.paint", paint);
    snes_mod_register_activation_plugin("np.sim", simulate);
  }
  // body is appended to the ready-made manifest, so it may start with top-level keys and go on
  // with tables. The folder is returned so that a test can add files beside the manifest or remove
  // it.
  fs::path put(const std::string& id, const std::string& version, const std::string& body = "") {
    const fs::path folder = fs::path(root) / "packages" / id / version;
    fs::create_directories(folder);
    write_text_file((folder / "manifest.toml").string(), zip_test_manifest(id, version, kSha) + body);
    return folder;
  }
  // beta has no default_enabled line, so both versions are installed but its feature is off.
  // Without a stored choice its greatest version, 2.0, is the one that counts.
  void standard() {
    put("alpha", "1.0", kAlphaBody);
    put("beta", "1.0");
    put("beta", "2.0");
    put("cos", "1.0", kCosmeticBody);
  }
  // A function that returns a value cannot use ASSERT_TRUE, so the error text is reported here and
  // callers assert on the result to stop the test.
  bool init() {
    std::string error;
    const bool ok = mod_runtime_initialize(root, "quarrelfield", kSha, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
};

// Asked twice, as a caller with a small buffer would: the first answer gives the whole length.
std::string effective_set() {
  // The length leaves out the terminator, hence the extra byte below: "(none)\n" answers 7 and
  // needs a buffer of 8.
  const int length = snes_mod_runtime_effective_set_c(nullptr, 0);
  std::string text(size_t(length) + 1, '\0');
  EXPECT_EQ(snes_mod_runtime_effective_set_c(text.data(), uint32_t(text.size())), length);
  // Fails when the text is cut short or holds a zero byte, which the equal return values alone
  // would not show.
  EXPECT_EQ(strlen(text.c_str()), size_t(length));
  text.resize(size_t(length));
  return text;
}

// Pairs the verdict with its message so that one comparison covers both. Codes: 0 equal, 1 missing
// package, 2 missing version, 3 any other difference or failure, 4 local set too large. The array
// starts uninitialised, so the call has to terminate it even for code 0, where the message is
// empty.
std::pair<uint32_t, std::string> check(const char* host) {
  char message[256];
  const uint32_t code = snes_mod_runtime_check_set_c(host, message, sizeof message);
  return {code, message};
}

// Same shape as check(), but a success changes the current selection to the host's and writes the
// state file.
std::pair<uint32_t, std::string> adopt(const char* host) {
  char message[256];
  const uint32_t code = snes_mod_runtime_adopt_set_c(host, message, sizeof message);
  return {code, message};
}

// The array holds 64 characters and the terminator.
std::string digest_of(const std::string& id, const std::string& version) {
  char digest[65];
  EXPECT_EQ(snes_mod_runtime_package_digest_c(id.c_str(), version.c_str(), digest, sizeof digest), 1);
  return digest;
}

// What standard() yields with no choices made. Lines follow the package ids and options follow
// their ids, not the order of declaration: speed, mode, flag comes out as flag, mode, speed. A
// boolean without a default reads false, and beta is absent because its feature is off.
const std::string kLocal = "alpha@1.0/main flag=false mode=plain speed=5\ncos@1.0/main\n";

TEST(ModNetplay, SetTextOfASmallCatalog) {
  Catalog empty;
  // Installed but not enabled, so the set has no line of its own and reads "(none)".
  empty.put("quiet", "1.0");
  ASSERT_TRUE(empty.init());
  // Exactly enough for the seven characters and the terminator.
  char buffer[8];
  EXPECT_EQ(snes_mod_runtime_effective_set_c(buffer, sizeof buffer), 7);
  EXPECT_STREQ(buffer, "(none)\n");
  EXPECT_EQ(check("(none)\n"), std::make_pair(0u, std::string()));
  EXPECT_EQ(snes_mod_runtime_effective_set_c(buffer, 4), 7);  // the whole length, cut text
  EXPECT_STREQ(buffer, "(no");

  Catalog catalog;
  catalog.standard();
  ASSERT_TRUE(catalog.init());
  EXPECT_EQ(effective_set(), kLocal);
  // A chosen version that is no longer installed: the line names the version that runs.
  state().selection["alpha"].version = "0.5";
  // One stored value replaces one default; flag and mode still come from the manifest.
  state().selection["alpha"].features["main"].values["speed"] = "7";
  EXPECT_EQ(effective_set(), "alpha@1.0/main flag=false mode=plain speed=7\ncos@1.0/main\n");
  // A runtime that was not initialised gives the same text as one with nothing enabled, not an
  // error.
  state() = Runtime();
  EXPECT_EQ(effective_set(), "(none)\n");
}

// The local set is kLocal for the whole test. Host lines are examined in the order they come, and
// a set that could be adopted but is not the current one gets the general message.
TEST(ModNetplay, CheckVerdicts) {
  Catalog catalog;
  catalog.standard();
  ASSERT_TRUE(catalog.init());
  const std::string differs = "your selection differs; match the host's";
  struct Case { const char* name; std::string host; uint32_t code; std::string message; };
  // Dropping just the final line feed already gives code 3, so the texts must match to the last
  // byte. speed=11 fails because the manifest's maximum is 10. In the last case the line about
  // beta comes before the one about ghost, so code 3 wins over the missing package's code 1.
  const Case cases[] = {
      {"equal", kLocal, 0, ""},
      {"no last line feed", kLocal.substr(0, kLocal.size() - 1), 3, differs},
      {"nothing on the host", "(none)\n", 3, differs},
      {"missing package", "ghost@1.0/main\n", 1, "missing mod: ghost"},
      {"missing version", "beta@3.0/main\n", 2, "beta needs version 3.0"},
      {"installed, unselected version", "beta@1.0/main\n", 3, differs},
      {"no such feature", "beta@2.0/extra\n", 3, "beta has no feature extra"},
      {"no such option", "alpha@1.0/main bogus=1\n", 3, "alpha has no option bogus"},
      {"value out of range", "alpha@1.0/main speed=11\n", 3, "speed=11 not available here"},
      {"tokens without '='", "alpha@1.0/main speed junk\n", 3, differs},
      {"lines without @ and /", "no-at\nalpha/1.0\nbeta@2.0\n", 3, differs},
      {"first obstacle wins", "beta@2.0/extra\nghost@1.0/main\n", 3, "beta has no feature extra"},
  };
  // All cases run against one catalog without a reset, so a change made by one check would carry
  // over into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.host.c_str()), std::make_pair(c.code, c.message));
  }
  // A null pointer is a refusal of its own and is not read as an empty set.
  EXPECT_EQ(check(nullptr), std::make_pair(3u, std::string("no set supplied")));
  EXPECT_EQ(adopt(nullptr), std::make_pair(3u, std::string("no set supplied")));
  // An adoption stops at the check's codes 1, 2 and 4 with the check's message.
  EXPECT_EQ(adopt("beta@3.0/main\n"), std::make_pair(2u, std::string("beta needs version 3.0")));
  // The set already in force can be adopted too, which leaves kLocal in place for the injected
  // failures below.
  EXPECT_EQ(adopt(kLocal.c_str()), std::make_pair(0u, std::string()));
  // A failure inside is code 3 with the boundary's message, never the code of equal sets.
  netplay_throw_once_for_tests();
  // kLocal would give code 0 here, so code 3 can come from nothing but the injected failure.
  EXPECT_EQ(check(kLocal.c_str()), std::make_pair(3u, std::string("Mods are unavailable: injected failure")));
  // One arming serves one call, so the adoption needs its own.
  netplay_throw_once_for_tests();
  EXPECT_EQ(adopt(kLocal.c_str()), std::make_pair(3u, std::string("Mods are unavailable: injected failure")));
}

TEST(ModNetplay, TheLocalSetTooLargeToCompare) {
  Catalog catalog;
  std::string body = "default_enabled = true\n";
  for (int i = 0; i < 60; i++) body += "[[feature]]\nid = \"feature-number-" + std::to_string(i) + "-" + std::string(50, 'x') +
                                       "\"\nname = \"F\"\ndefault_enabled = true\n";
  catalog.put("big", "1.0", body);
  ASSERT_TRUE(catalog.init());
  // Guards the setup: with a shorter set the two verdicts below would not be about size.
  ASSERT_GE(effective_set().size(), 4096u);
  // The host's text is tiny, so code 4 depends on the local side alone. The adoption stops there
  // as well, although the host's empty set would be short.
  EXPECT_EQ(check("(none)\n"), std::make_pair(4u, std::string("local mod set too large to compare")));
  EXPECT_EQ(adopt("(none)\n"), std::make_pair(4u, std::string("local mod set too large to compare")));
}

TEST(ModNetplay, ValuesWithBlanksPercentAndLineFeeds) {
  // Blanks, percent signs, control bytes and 0x7F turn into a percent sign with two upper-case hex
  // digits. The closing z also ends the \x01 escape in the source, as it is no hex digit.
  EXPECT_EQ(escape_set_value("a b%c\n\x7F\x01z"), "a%20b%25c%0A%7F%01z");
  // Decoding takes lower-case digits too: %0a gives the same line feed as %0A.
  EXPECT_EQ(unescape_set_value("a%20b%25c%0a%7F"), "a b%c\n\x7F");
  EXPECT_EQ(unescape_set_value("50%"), "50%");  // a lone '%' stays
  // Neither two letters that are not hex digits nor a sequence cut off by the end is decoded; both
  // stay as written.
  EXPECT_EQ(unescape_set_value("%zz%4"), "%zz%4");
  Catalog catalog;
  catalog.standard();
  ASSERT_TRUE(catalog.init());
  // These are the choices that kAlphaBody declares for mode besides plain, so the adoption below
  // accepts them.
  for (const char* value : {"a b", "x%y", "l\nf"}) {
    SCOPED_TRACE(value);
    state().selection["alpha"].features["main"].values["mode"] = value;
    const std::string local = effective_set();
    // One line for alpha and one for cos. A line feed written raw from the value would make a
    // third.
    EXPECT_EQ(std::count(local.begin(), local.end(), '\n'), 2);
    EXPECT_EQ(local.find("mode=" + escape_set_value(value) + " "), 26u) << local;
    EXPECT_EQ(check(local.c_str()).first, 0u);
    // The host's text with another value: the check reads it, the adoption stores it decoded.
    state().selection["alpha"].features["main"].values["mode"] = "plain";
    EXPECT_EQ(check(local.c_str()), std::make_pair(3u, std::string("your selection differs; match the host's")));
    EXPECT_EQ(adopt(local.c_str()), std::make_pair(0u, std::string()));
    // at() throws when the key is missing, where [] would insert an empty value.
    EXPECT_EQ(state().selection["alpha"].features["main"].values.at("mode"), value);
  }
  // A forged line inside a value is one token, not a line.
  EXPECT_EQ(check("alpha@1.0/main mode=l%0Abeta@9/x\n").second, "mode=l%0Abeta@9/x not available here");
}

// Begin keeps a snapshot of the selection and end puts it back, with one exception: files chosen
// meanwhile are kept. The test changes a value, a file, the allow-list and the commit result
// inside, adopts a host's set, and then looks at what survives in memory and on disk.
TEST(ModNetplay, AdoptionInsideATemporarySelection) {
  Catalog catalog;
  catalog.standard();
  catalog.put("gamma", "1.0",
              "[[resource]]\nfeature = \"main\"\nid = \"file\"\nlabel = \"File\"\nrequired = false\n");
  ASSERT_TRUE(catalog.init());
  Runtime& r = state();
  // Puts the player's state on disk before the snapshot is taken, so that the later file can be
  // compared with it.
  ASSERT_TRUE(save_state(r, nullptr));
  const std::string player = read_file_text(catalog.root + "/state.toml");
  EXPECT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  r.selection["alpha"].features["main"].values["speed"] = "9";  // inside: undone at the end
  EXPECT_EQ(snes_mod_runtime_begin_temporary_c(), 1);          // the first snapshot stays
  r.selection["gamma"].features["main"].resources["file"] = "/chosen/during/the/match";
  snes_mod_runtime_set_cosmetic_allow_c("cos@1.0");
  // A failed commit result from inside the temporary selection. The end has to clear it, as the
  // checks on r.committed below show.
  r.committed.ok = false;
  r.committed.diagnostics.push_back(Diagnostic{});

  // beta is asked for at 1.0 although 2.0 is installed, and alpha is not named at all, so it gets
  // switched off.
  EXPECT_EQ(adopt("beta@1.0/main\ncos@1.0/main\n"), std::make_pair(0u, std::string()));
  EXPECT_EQ(r.selection.at("beta").version, "1.0");
  EXPECT_TRUE(r.selection.at("beta").features.at("main").enabled);
  EXPECT_FALSE(r.selection.at("alpha").features.at("main").enabled);
  EXPECT_TRUE(r.selection.at("cos").features.at("main").enabled);  // exempt: kept as it was
  // cos is enabled but exempt, so it has no line here even though the host's text named it.
  EXPECT_EQ(effective_set(), "beta@1.0/main\n");
  // state.toml holds the player's own choices, with the file chosen meanwhile.
  const std::string written = read_file_text(catalog.root + "/state.toml");
  EXPECT_NE(written, player);
  EXPECT_NE(written.find("/chosen/during/the/match"), std::string::npos);
  // The running selection has beta at 1.0 by now while the file still says 2.0, so the adoption
  // saves the player's snapshot and not the host's set.
  EXPECT_NE(written.find("id = \"beta\"\nversion = \"2.0\"\n"), std::string::npos) << written;

  snes_mod_runtime_end_temporary_c();
  EXPECT_FALSE(r.temporary_active);
  // An emptied snapshot is what lets a later begin start afresh.
  EXPECT_TRUE(r.saved_selection.empty());
  EXPECT_EQ(r.selection.at("beta").version, "2.0");
  EXPECT_TRUE(r.selection.at("alpha").features.at("main").enabled);
  // The player had not set speed before the snapshot, so the entry disappears altogether; the
  // default of 5 is not stored in its place.
  EXPECT_EQ(r.selection.at("alpha").features.at("main").values.count("speed"), 0u);
  EXPECT_EQ(r.selection.at("gamma").features.at("main").resources.at("file"), "/chosen/during/the/match");
  EXPECT_TRUE(r.committed.ok);
  EXPECT_TRUE(r.committed.diagnostics.empty());
  EXPECT_TRUE(r.cosmetic_allow.empty());
  // Memory agrees with the file that the adoption wrote, so the end needs no further save.
  EXPECT_EQ(state_text(r), written);
  EXPECT_EQ(effective_set(), kLocal);
  snes_mod_runtime_end_temporary_c();  // none in force: nothing happens
  EXPECT_EQ(effective_set(), kLocal);
  state() = Runtime();
  // Without an initialised runtime there is no selection to keep, and the call answers 0.
  EXPECT_EQ(snes_mod_runtime_begin_temporary_c(), 0);
}

TEST(ModNetplay, AdoptionFailures) {
  Catalog catalog;
  catalog.standard();
  ASSERT_TRUE(catalog.init());
  // check() gives code 3 for this text as well, with "beta has no feature extra". An adoption does
  // not stop at that code but goes on and reports the step that failed.
  EXPECT_EQ(adopt("beta@2.0/extra\n"), std::make_pair(3u, std::string("could not enable beta/extra")));
  EXPECT_EQ(adopt("alpha@1.0/main speed=99\n"), std::make_pair(3u, std::string("could not set speed=99")));
  // The message names the step; the last error keeps the reason, worded with the option's label.
  EXPECT_EQ(std::string(snes_mod_runtime_last_error_c()), "Speed is outside its allowed range");
  // A plain file in place of the root folder makes writing state.toml fail whatever the user's
  // permissions are. The catalog already read stays in memory, so beta is still found and the
  // failure comes at the save.
  fs::remove_all(catalog.root);
  write_text_file(catalog.root, "not a folder");
  EXPECT_EQ(adopt("beta@2.0/main\n"), std::make_pair(3u, std::string("cannot write mod state")));
}

TEST(ModNetplay, AllowListAndExemptions) {
  Catalog catalog;
  catalog.standard();
  // Same claim and plugin as cos under another id, so one list can hold an entry without a digest
  // and one with it.
  catalog.put("cosd", "1.0", kCosmeticBody);
  ASSERT_TRUE(catalog.init());
  const std::string cos_digest = digest_of("cos", "1.0");
  std::string upper = digest_of("cosd", "1.0");
  // The digest in the list may be in upper case and still has to match.
  for (char& c : upper) c = char(toupper(c));
  // Empty entries and blanks around the separators are tolerated. An entry is id@version, which
  // admits any contents, or id@version#digest, which admits one.
  const std::string allow = " ; cos@1.0 ;  cosd@1.0 # " + upper + " ;";
  // The capture spans both calls, so a single line in it shows that the second printed nothing.
  testing::internal::CaptureStderr();
  snes_mod_runtime_set_cosmetic_allow_c(allow.c_str());
  snes_mod_runtime_set_cosmetic_allow_c(allow.c_str());  // the same text: no message
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: cosmetic allowlist = " + allow + "\n");
  char buffer[512];
  // The whole length comes back although five bytes hold just four characters.
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow_c(buffer, 5), allow.size());
  EXPECT_STREQ(buffer, " ; c");
  EXPECT_EQ(effective_set(), "alpha@1.0/main flag=false mode=plain speed=5\n");
  const uint32_t exempted = snes_mod_runtime_exempted_packages_c(buffer, sizeof buffer);
  EXPECT_EQ(exempted, strlen(buffer));
  // Both lines carry the package's own digest in lower case, also for cos, whose entry named none.
  EXPECT_EQ(std::string(buffer), "cos@1.0#" + cos_digest + "\ncosd@1.0#" + digest_of("cosd", "1.0") + "\n");
  EXPECT_EQ(snes_mod_runtime_unapproved_cosmetics_c(buffer, sizeof buffer), 0u);

  // Other contents under the same key: the digest entry no longer admits it.
  write_text_file(catalog.root + "/packages/cosd/1.0/manifest.toml",
                  zip_test_manifest("cosd", "1.0", kSha) + kCosmeticBody + "# changed\n");
  // Reads the changed manifest, which gives cosd a new digest, and starts with an empty
  // allow-list. That is why the first call below prints its message again for a text that was set
  // before.
  ASSERT_TRUE(catalog.init());
  testing::internal::CaptureStderr();
  snes_mod_runtime_set_cosmetic_allow_c(allow.c_str());
  snes_mod_runtime_set_cosmetic_allow_c(nullptr);
  snes_mod_runtime_set_cosmetic_allow_c(allow.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: cosmetic allowlist = " + allow +
                                                        "\nmods: cosmetic allowlist = (nothing exempt)\nmods: cosmetic allowlist = " +
                                                        allow + "\n");
  // cos stays exempt because its entry names no digest; cosd is back in the compared set.
  EXPECT_EQ(effective_set(), "alpha@1.0/main flag=false mode=plain speed=5\ncosd@1.0/main\n");
  EXPECT_EQ(snes_mod_runtime_unapproved_cosmetics_c(buffer, sizeof buffer), 14u);
  EXPECT_STREQ(buffer, "cosd@1.0/main\n");
}

// Five packages claim to be presentation-only and all are on the allow-list, so each one still
// listed in the set is there because its claim was refused. clean is the one that passes.
TEST(ModNetplay, RefusedPresentationClaims) {
  Catalog catalog;
  // np.sim is registered as an activation plugin, which is not enough for a presentation claim.
  catalog.put("plug", "1.0", "presentation_only = true\ndefault_enabled = true\n[[plugin]]\nfeature = \"main\"\nid = \"np.sim\"\n");
  const fs::path extra = catalog.put("extra", "1.0", kCosmeticBody);
  write_text_file((extra / "art.bin").string(), "x");
  const fs::path linked = catalog.put("linked", "1.0", kCosmeticBody);
  fs::create_directories(linked / "sub");
  write_text_file((linked / "sub" / "manifest.toml").string(), "nested manifests are fine");
  // The nested manifest alone is accepted, as clean shows with the same folder, so it is the link
  // that gets this claim refused.
  fs::create_symlink(linked / "manifest.toml", linked / "sub" / "alias");
  const fs::path gone = catalog.put("gone", "1.0", kCosmeticBody);
  const fs::path clean = catalog.put("clean", "1.0", kCosmeticBody);
  fs::create_directories(clean / "sub");
  write_text_file((clean / "sub" / "manifest.toml").string(), "nested manifests are fine");
  ASSERT_TRUE(catalog.init());
  // Removed after init(), so the package is in the catalog while its files can no longer be
  // examined.
  fs::remove_all(gone);  // a folder that cannot be opened proves nothing
  snes_mod_runtime_set_cosmetic_allow_c("plug@1.0;extra@1.0;linked@1.0;gone@1.0;clean@1.0");
  const std::string refusal_plugin =
      "mods: plug/main claims presentation_only, but this build does not classify plugin 'np.sim' as presentation -- "
      "the claim is refused and the feature is treated as simulation-affecting\n";
  const auto ships = [](const char* id) {
    return std::string("mods: ") + id + " claims presentation_only but ships files beyond its manifest -- the claim is refused\n";
  };
  for (int pass = 0; pass < 2; pass++) {  // memoised or not, the refusal is printed each time
    SCOPED_TRACE(pass);
    char text[256];
    testing::internal::CaptureStderr();
    // Called directly because effective_set() asks twice and would print every refusal twice.
    snes_mod_runtime_effective_set_c(text, sizeof text);  // one evaluation
    EXPECT_STREQ(text, "extra@1.0/main\ngone@1.0/main\nlinked@1.0/main\nplug@1.0/main\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ships("extra") + ships("gone") + ships("linked") + refusal_plugin);
  }
  // Refusals are remembered as well as acceptances, under id@version.
  EXPECT_FALSE(state().claim_memo.at("extra@1.0"));
  EXPECT_TRUE(state().claim_memo.at("clean@1.0"));
}

TEST(ModNetplay, Rows) {
  Catalog catalog;
  catalog.standard();
  // This id would sort between cos and many, so finding many at index 2 shows that a skipped
  // package leaves no gap.
  const std::string long_id(96, 'l');
  catalog.put(long_id, "1.0", "default_enabled = true\n");
  std::string features = "default_enabled = true\n";
  // Joined with commas, main and the twenty ids take 5 + 90 + 100 - 1 = 194 characters, three more
  // than a row keeps, so the list ends in the middle of an id.
  for (int i = 0; i < 20; i++) features += "[[feature]]\nid = \"feature" + std::to_string(i) + "\"\nname = \"F\"\ndefault_enabled = true\n";
  const fs::path named = catalog.put("many", "1.0", features);
  {
    std::string text = read_file_text((named / "manifest.toml").string());
    // The base manifest already has a name line, so it is replaced and not added to. 13 is the
    // length of name = "Demo" with its quotes.
    text.replace(text.find("name = \"Demo\""), 13, "name = \"" + std::string(64, 'N') + "\"");
    write_text_file((named / "manifest.toml").string(), text);
  }
  ASSERT_TRUE(catalog.init());
  state().selection["alpha"].version = "0.1";  // not installed: the row names the running version
  SnesModRuntimeRow rows[8];
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(rows, 1), 1);
  EXPECT_STREQ(rows[0].package_id, "alpha");
  EXPECT_STREQ(rows[0].version, "1.0");
  EXPECT_STREQ(rows[0].name, "Demo");
  EXPECT_STREQ(rows[0].features, "main");
  ASSERT_EQ(snes_mod_runtime_plan_rows_c(rows, 8), 3);  // the 96-character id gets no row
  EXPECT_STREQ(rows[1].package_id, "cos");
  EXPECT_STREQ(rows[2].package_id, "many");
  EXPECT_STREQ(rows[2].name, "");  // 64 characters do not fit
  EXPECT_EQ(strlen(rows[2].features), 191u);
  EXPECT_EQ(std::string(rows[2].features).rfind("main,feature0,feature1,", 0), 0u);
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(nullptr, 8), 0);
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(rows, 0), 0);

  // Each installed version gets a row, enabled or not. Six are installed; the one with the long id
  // is left out here too.
  ASSERT_EQ(snes_mod_runtime_installed_rows_c(rows, 8), 5);
  const std::vector<std::string> want = {"alpha@1.0", "beta@1.0", "beta@2.0", "cos@1.0", "many@1.0"};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(std::string(rows[i].package_id) + "@" + rows[i].version, want[size_t(i)]);
    // The rows are reused from the plan query, so the old feature lists have to be cleared and not
    // just skipped.
    EXPECT_STREQ(rows[i].features, "");
  }
  // The result is the number of rows written, unlike the text queries, which report the full
  // length.
  EXPECT_EQ(snes_mod_runtime_installed_rows_c(rows, 2), 2);
  state() = Runtime();
  EXPECT_EQ(snes_mod_runtime_installed_rows_c(rows, 8), 0);
}

TEST(ModNetplay, PackageQueries) {
  Catalog catalog;
  catalog.standard();
  // A resource is required unless it says otherwise, so main and second-feature lack a file while
  // fine, with its optional one, does not.
  catalog.put("res", "1.0",
              "[[resource]]\nfeature = \"main\"\nid = \"need\"\nlabel = \"Need\"\n"
              "[[feature]]\nid = \"second-feature\"\nname = \"S\"\n"
              "[[resource]]\nfeature = \"second-feature\"\nid = \"need\"\nlabel = \"Need\"\n"
              "[[feature]]\nid = \"fine\"\nname = \"F\"\n"
              "[[resource]]\nfeature = \"fine\"\nid = \"maybe\"\nlabel = \"Maybe\"\nrequired = false\n");
  ASSERT_TRUE(catalog.init());
  char name[16];
  // The answers are -1 for no such package, 0 for a package without that version and 1 for one
  // that is there. An empty version asks for the package alone.
  EXPECT_EQ(snes_mod_runtime_have_package_c(nullptr, nullptr, name, sizeof name), -1);
  EXPECT_EQ(snes_mod_runtime_have_package_c("ghost", "", name, sizeof name), -1);
  EXPECT_STREQ(name, "");
  // The name is filled in even though the version is missing.
  EXPECT_EQ(snes_mod_runtime_have_package_c("beta", "9.9", name, sizeof name), 0);
  EXPECT_STREQ(name, "Demo");
  EXPECT_EQ(snes_mod_runtime_have_package_c("beta", "", name, sizeof name), 1);
  EXPECT_EQ(snes_mod_runtime_have_package_c("beta", "1.0", nullptr, 0), 1);

  char root[512];
  // No version given means the one that would run, here 2.0.
  EXPECT_EQ(snes_mod_runtime_package_root_c("beta", nullptr, root, sizeof root), 1);
  EXPECT_EQ(std::string(root), catalog.root + "/packages/beta/2.0");
  EXPECT_EQ(snes_mod_runtime_package_root_c("beta", "1.0", root, sizeof root), 1);
  EXPECT_EQ(std::string(root), catalog.root + "/packages/beta/1.0");
  EXPECT_EQ(snes_mod_runtime_package_root_c("beta", "3.0", root, sizeof root), 0);
  // A path that does not fit is a failure with an empty text, not a cut path that would point
  // elsewhere.
  EXPECT_EQ(snes_mod_runtime_package_root_c("beta", nullptr, root, 8), 0);
  EXPECT_STREQ(root, "");

  char files[64];
  // The result counts the features that lack a file, whatever the size of the buffer.
  EXPECT_EQ(snes_mod_runtime_missing_files_c("res", files, sizeof files), 2);
  EXPECT_STREQ(files, "main,second-feature");
  // "main" and its terminator take five of the six bytes. The next id does not fit, so the list
  // stops at a whole id while the count stays 2.
  EXPECT_EQ(snes_mod_runtime_missing_files_c("res", files, 6), 2);
  EXPECT_STREQ(files, "main");
  EXPECT_EQ(snes_mod_runtime_missing_files_c("res", files, 4), 2);  // not even the first id fits
  EXPECT_STREQ(files, "");
  EXPECT_EQ(snes_mod_runtime_missing_files_c("beta", files, sizeof files), 0);
  EXPECT_EQ(snes_mod_runtime_missing_files_c(nullptr, files, sizeof files), 0);

  state() = Runtime();
  EXPECT_EQ(snes_mod_runtime_have_package_c("beta", "", name, sizeof name), -1);
  EXPECT_EQ(snes_mod_runtime_package_root_c("beta", nullptr, root, sizeof root), 0);
}

}  // namespace
