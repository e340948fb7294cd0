// The Mods view's rules that need no window: the two searches, the feature order, the author
// line's split into links, the folder URL, the integer editor's clamp and snap, the link filter,
// the resource patterns, and "Disable all" with its rollback against an in-process provider.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/views/launcher_mod_editors.h"
#include "launcher/views/launcher_mod_features.h"
#include "launcher/views/launcher_mods_view.h"
#include "launcher/views/launcher_url_open.h"
#include "support/temp_dir.h"

namespace {

// The query is matched as one piece, not word by word, against the package's texts joined
// together. "screen ws." hits because the id follows the name after a single space, while "a b"
// misses "a  b" because runs of spaces are not collapsed. An empty query matches.
TEST(ModSearch, PackageQueryIsOneCaseFoldedSubstring) {
  VexlinLauncherCModPackage p;
  // Clearing first makes the text fields that are not set below read as empty strings.
  memset(&p, 0, sizeof(p));
  snprintf(p.name, sizeof(p.name), "%s", "Widescreen");
  snprintf(p.id, sizeof(p.id), "%s", "ws.pack");
  snprintf(p.description, sizeof(p.description), "%s", "adds xabcx and a  b");
  struct Case {
    const char* query;
    bool match;
  } cases[] = {{"", true},      {"ABC", true},       {"a b", false}, {"a  b", true},
               {"WIDE", true},  {"screen ws.", true}, {"zzz", false}, {"ws.pack adds", false}};
  for (const Case& c : cases) EXPECT_EQ(mod_text_matches(c.query, p), c.match) << c.query;
}

TEST(ModLoadFailures, SingularForOnePluralOtherwise) {
  EXPECT_EQ(mod_load_failures_title(1), "1 mod package could not be loaded");
  EXPECT_EQ(mod_load_failures_title(2), "2 mod packages could not be loaded");
  EXPECT_EQ(mod_load_failures_title(12), "12 mod packages could not be loaded");
}

// The haystack depends on the badge number as well as the feature's own texts: 1 adds a word that
// "experimental" finds, 2 one that "developer" finds. With badge 0 the same "experimental" query
// misses.
TEST(ModSearch, FeatureHaystackIncludesStatusAndBadgeWord) {
  VexlinLauncherCModFeature f;
  memset(&f, 0, sizeof(f));
  snprintf(f.title, sizeof(f.title), "%s", "Faster text");
  snprintf(f.status, sizeof(f.status), "%s", "Needs the font file");
  EXPECT_TRUE(mod_feature_text_matches("FONT FILE", f));
  EXPECT_FALSE(mod_feature_text_matches("experimental", f));
  f.badge = 1;
  EXPECT_TRUE(mod_feature_text_matches("experimental", f));
  f.badge = 2;
  EXPECT_TRUE(mod_feature_text_matches("developer", f));
}

// Builds a list row whose index records its place in the unsorted input, so the order after
// sorting can be checked by index alone.
ModFeatureListItem item(int index, const char* group, const char* title, const char* package, const char* id) {
  ModFeatureListItem it;
  memset(&it, 0, sizeof(it));
  it.index = index;
  snprintf(it.feature.group, sizeof(it.feature.group), "%s", group);
  snprintf(it.feature.title, sizeof(it.feature.title), "%s", title);
  snprintf(it.feature.package_id, sizeof(it.feature.package_id), "%s", package);
  snprintf(it.feature.id, sizeof(it.feature.id), "%s", id);
  return it;
}

// The empty group sorts first, so row 1 leads. In group A the title "s" puts row 5 ahead although
// its package is "z". The three "t" rows then go by package, p before q, and the two in p by
// feature id, a (row 4) before z (row 3). Row 0 in group B comes last.
TEST(ModFeatureOrder, GroupThenTitleThenPackageThenFeature) {
  std::vector<ModFeatureListItem> rows = {item(0, "B", "x", "p", "f"), item(1, "", "x", "p", "f"),
                                          item(2, "A", "t", "q", "b"), item(3, "A", "t", "p", "z"),
                                          item(4, "A", "t", "p", "a"), item(5, "A", "s", "z", "z")};
  std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
  std::vector<int> order;
  for (const ModFeatureListItem& r : rows) order.push_back(r.index);
  EXPECT_EQ(order, (std::vector<int>{1, 5, 4, 3, 2, 0}));
}

// The links are given with Bob before Ann, but the pieces must follow the text. Joined together,
// the pieces reproduce the whole line, with a null url marking the plain ones.
TEST(ModAuthorLine, NamesBecomeLinksInTextOrder) {
  VexlinLauncherCModAuthorLink links[3];
  memset(links, 0, sizeof(links));
  snprintf(links[0].name, sizeof(links[0].name), "%s", "Bob");
  snprintf(links[0].url, sizeof(links[0].url), "%s", "https://bob.example");
  snprintf(links[1].name, sizeof(links[1].name), "%s", "Ann");
  snprintf(links[1].url, sizeof(links[1].url), "%s", "https://ann.example");
  snprintf(links[2].name, sizeof(links[2].name), "%s", "and");  // no URL: never a link
  std::vector<ModAuthorPiece> pieces = mod_author_pieces("Ann and Bob", links, 3);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].text, "Ann");
  EXPECT_STREQ(pieces[0].url, "https://ann.example");
  EXPECT_EQ(pieces[1].text, " and ");
  EXPECT_EQ(pieces[1].url, nullptr);
  EXPECT_EQ(pieces[2].text, "Bob");
  EXPECT_STREQ(pieces[2].url, "https://bob.example");

  pieces = mod_author_pieces("Ann and Bob, Cy", links, 2);  // the rest after the last link is plain
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[3].text, ", Cy");
  // The count decides, not the array: with 0 links the filled entries are ignored and the whole
  // line is one plain piece.
  pieces = mod_author_pieces("Ann and Bob", links, 0);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].url, nullptr);
  // Empty text yields no pieces at all, not a single empty one.
  EXPECT_TRUE(mod_author_pieces("", links, 2).empty());
}

// Backslashes become slashes, a drive path gains the third slash, and a network path puts its
// server in the host position. Dot segments are resolved before the URL is built: in "/a/./b/../c
// #1" the "." vanishes and ".." removes "b". Space and "#" are escaped, since a bare "#" would
// start a fragment, and non-ASCII text is escaped byte by byte.
TEST(ModFolderUrl, PathsBecomeEscapedFileUrls) {
  struct Case {
    const char* path;
    const char* url;
  } cases[] = {
      {"D:/", "file:///D:/"},
      {"D:\\Games\\My Mods", "file:///D:/Games/My%20Mods"},
      {"/home/user/mods", "file:///home/user/mods"},
      {"\\\\server\\share\\x", "file://server/share/x"},
      {"//server/share/x", "file://server/share/x"},
      {"/a/./b/../c #1", "file:///a/c%20%231"},
      {"/caf\xC3\xA9", "file:///caf%C3%A9"},
      {" ", "file:///%20"},
      {"#", "file:///%23"},
      {"", "file:///"},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher_directory_path_url(c.path), c.url) << c.path;
}

// Unlike launcher_directory_path_url, which only rewrites text, launcher_directory_url also looks
// at the disk. On success both must give the same URL.
TEST(ModFolderUrl, OnlyExistingFoldersGiveAUrl) {
  TempDir dir;
  std::string url, error;
  EXPECT_TRUE(launcher_directory_url(dir.path().c_str(), &url, &error));
  EXPECT_EQ(url, launcher_directory_path_url(dir.path()));
  EXPECT_EQ(url.compare(0, 8, "file:///"), 0);
  EXPECT_TRUE(error.empty());

  // A plain file gets the same message as a missing folder. The path with the byte 0xFF does not
  // exist either, yet reports its encoding, so that check takes precedence over the one for
  // existence.
  struct Case {
    std::string path;
    const char* error;
  } cases[] = {{"", "No folder selected."},
               {dir.path() + "/missing", "The selected folder does not exist."},
               {dir.write("file.txt", "x"), "The selected folder does not exist."},
               {"/tmp/\xFF", "Invalid folder path: invalid UTF-8 lead byte"}};
  for (const Case& c : cases) {
    EXPECT_FALSE(launcher_directory_url(c.path.c_str(), &url, &error)) << c.path;
    EXPECT_EQ(error, c.error);
    // The first case starts with the URL left by the successful call above, so this shows that a
    // failure clears the output and does not leave an old folder's address in it.
    EXPECT_TRUE(url.empty());
  }
  EXPECT_FALSE(launcher_directory_url(nullptr, &url, &error));
}

// After clamping, the value is rounded down to min + k * step. For 9 in 1..10 with step 3, the
// offset 8 holds two whole steps, giving 1 + 6 = 7. Rounding starts from the minimum, not from
// zero: -5 in -10..10 with step 4 has offset 5 and gives -6. In the rows spanning the full range
// the offset can reach 2^64 - 1, which does not fit a signed 64-bit integer, so the arithmetic
// must not overflow there.
TEST(ModIntegerEditor, ClampThenSnapOntoTheGridFromTheMinimum) {
  struct Case {
    int64_t v, min, max, step, want;
  } cases[] = {
      {9, 1, 10, 3, 7},
      {20, 1, 10, 3, 10},
      {-5, 1, 10, 3, 1},
      {10, 1, 10, 3, 10},
      {5, 1, 10, 0, 5},   // a step of 0 counts as 1
      {5, 1, 10, -4, 5},  // so does a negative one
      {-7, -10, 10, 4, -10 + 0},
      {-5, -10, 10, 4, -6},
      {INT64_MAX, INT64_MIN, INT64_MAX, 10, INT64_MAX - 5},  // 2^64 - 1 = 5 mod 10
      {INT64_MIN, INT64_MIN, INT64_MAX, 7, INT64_MIN},
      {0, INT64_MIN, INT64_MAX, 3, -2},  // 2^63 = 2 mod 3
      {INT64_MAX, INT64_MAX - 2, INT64_MAX, INT64_MAX, INT64_MAX - 2},
      {INT64_MAX, 0, INT64_MAX, INT64_MAX, INT64_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mod_integer_snap(c.v, c.min, c.max, c.step), c.want) << c.v << " " << c.min << " " << c.step;
}

// The second argument is the fallback, returned when the text is not entirely a number or does not
// fit. 9223372036854775808 is one above INT64_MAX and so gives 3, not a clamped value.
TEST(ModIntegerEditor, OnlyWholeNumbersParse) {
  EXPECT_EQ(mod_integer_parse("-42", 3), -42);
  EXPECT_EQ(mod_integer_parse("9223372036854775807", 3), INT64_MAX);
  for (const char* bad : {"", "12x", " 1x", "9223372036854775808", "abc"}) EXPECT_EQ(mod_integer_parse(bad, 3), 3) << bad;
}

// The scheme must be http or https in either case, with something after the "://". Spaces, tabs
// and the DEL byte cause rejection wherever they stand, and a leading space is not trimmed away.
TEST(ModLinks, OnlyPlainWebAddressesAreLinks) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {{"http://example.org/mod", true},
               {"HTTPS://Example.org", true},
               {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},
               {"https://example.org/a b", false},
               {"https://example.org/\ta", false},
               {"https://example.org/\x7F", false},
               {"https://", false},
               {"steam://run/1", false},
               {" https://example.org", false},
               {"", false}};
  for (const Case& c : cases) EXPECT_EQ(launcher_link_url_allowed(c.url), c.ok) << c.url;
  EXPECT_FALSE(launcher_link_url_allowed(nullptr));
}

TEST(ModLinks, MissingOpenerIsAnOrdinaryFailure) {
  const char* path = getenv("PATH");
  // Copied into a string because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = path ? path : "";
  setenv("PATH", "/nonexistent-qf-dir", 1);
  char error[128];
  // Expectations that carry on after a failure are needed here: an ASSERT would leave the test
  // before PATH is restored, and later tests in the process would run with the bogus one.
  EXPECT_FALSE(launcher_open_url("file:///tmp", error, sizeof(error)));
  EXPECT_STREQ(error, "xdg-open is not installed.");
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(launcher_open_url("", error, sizeof(error)));
}

// Empty parts are dropped, both between two commas and after the last one, but the space in " *.c"
// stays part of its pattern.
TEST(ModResources, PatternsSplitAtCommasWithoutTrimming) {
  EXPECT_EQ(mod_split_patterns("*.a,,*.b, *.c,"), (std::vector<std::string>{"*.a", "*.b", " *.c"}));
  EXPECT_TRUE(mod_split_patterns("").empty());
  VexlinLauncherCModResource r;
  memset(&r, 0, sizeof(r));
  for (const char* kind : {"directory", "folder"}) {
    snprintf(r.kind, sizeof(r.kind), "%s", kind);
    EXPECT_TRUE(mod_resource_is_folder(r));
  }
  // The kind is compared with case, so "Folder" is not a folder, and an empty kind counts as a
  // file.
  for (const char* kind : {"file", "", "Folder"}) {
    snprintf(r.kind, sizeof(r.kind), "%s", kind);
    EXPECT_FALSE(mod_resource_is_folder(r));
  }
}

// ---- "Disable all" against an in-process provider ----

struct FakeFeatures {
  // The id is a borrowed pointer, so it must outlive the list; the tests pass string literals.
  struct F {
    const char* id;
    bool enabled, concealable;
  };
  std::vector<F> features;
  std::string refuse;  // the feature whose disable fails
  // Enable calls in order, "+id" for on and "-id" for off. Refused calls are logged too.
  std::vector<std::string> calls;
  std::string error;
  // Switching the first on switches the second off, as two features that need one trusted
  // plugin do; a refused enable names the feature.
  std::vector<std::pair<std::string, std::string>> rivals;
};
FakeFeatures* ff(void* u) { return static_cast<FakeFeatures*>(u); }
int ff_count(void* u) { return int(ff(u)->features.size()); }
// The index must be below ff_count. Only these four fields are written, so others such as the
// title keep whatever the caller's struct held.
int ff_get(void* u, int i, VexlinLauncherCModFeature* out) {
  const FakeFeatures::F& f = ff(u)->features[size_t(i)];
  snprintf(out->id, sizeof(out->id), "%s", f.id);
  snprintf(out->package_id, sizeof(out->package_id), "%s", "pkg");
  out->enabled = f.enabled;
  out->concealable = f.concealable;
  return 1;
}
// Refusal applies to the feature named in the call, in both directions, and leaves the states
// untouched. The two error texts differ so that a test can tell which direction was refused.
int ff_enable(void* u, const char*, const char* id, int on) {
  FakeFeatures* p = ff(u);
  p->calls.push_back(std::string(on ? "+" : "-") + id);
  if (p->refuse == id) {
    p->error = on ? "Feature c cannot be switched on" : "Feature c is required by d";
    return 0;
  }
  for (FakeFeatures::F& f : p->features)
    if (std::string(f.id) == id) f.enabled = on;
  // A rival goes off without a logged call and without any report to the caller, who can learn of
  // it only by reading the features again.
  for (const auto& [mine, rival] : p->rivals)
    for (FakeFeatures::F& f : p->features)
      if (on && mine == id && rival == f.id) f.enabled = false;
  // A successful call spoils the error text on purpose of the check: the launcher has to keep a
  // refusal's message before its rollback calls succeed, or the player would be shown
  // "overwritten".
  p->error = "overwritten";
  return 1;
}
// The pointer refers to the fake's own string, so it is good only until the next enable call
// changes the error.
const char* ff_error(void* u) { return ff(u)->error.c_str(); }
int ff_option_get(void*, const char*, const char*, int, VexlinLauncherCModOption*) { return 0; }
int ff_set_option(void*, const char*, const char*, const char*, const char*) { return 0; }

// Wires a cleared model to the provider table, and the table to the fake through its user pointer.
// These links do not own anything, so all three live together in the fixture, and each test gets a
// fresh set.
class ModDisableAll : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&mods_, 0, sizeof(mods_));
    mods_.user = &fake_;
    mods_.feature_count = ff_count;
    mods_.feature_get = ff_get;
    mods_.feature_enable = ff_enable;
    mods_.feature_option_get = ff_option_get;
    mods_.feature_set_option = ff_set_option;
    mods_.error = ff_error;
    // With this set, a concealable feature such as "hidden" is not listed, and "Disable all" must
    // pass it over.
    mods_.hide_concealed = 1;
    model_ = std::make_unique<LauncherModel>();
    memset(model_.get(), 0, sizeof(LauncherModel));
    model_->descriptor.mods = &mods_;
  }
  FakeFeatures fake_;
  VexlinLauncherCModProvider mods_;
  std::unique_ptr<LauncherModel> model_;
};

// Of the five features, "hidden" is skipped as concealed and "off" because it is already off. That
// leaves a, b and c; c refuses, so b and then a are switched back on, in reverse order.
TEST_F(ModDisableAll, RefusalReenablesWhatThisClickDisabledAndLeavesConcealedAlone) {
  fake_.features = {{"a", true, false}, {"hidden", true, true}, {"b", true, false}, {"off", false, false},
                    {"c", true, false}};
  fake_.refuse = "c";
  mod_disable_all_features(model_.get());
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"-a", "-b", "-c", "+b", "+a"}));
  EXPECT_STREQ(model_->mods_message, "Feature c is required by d");
  // After the rollback each feature is back in its starting state: all on but "off", which must
  // not be switched on by it.
  for (const FakeFeatures::F& f : fake_.features) EXPECT_EQ(f.enabled, std::string(f.id) != "off") << f.id;
}

TEST_F(ModDisableAll, SuccessDisablesEveryListedFeature) {
  fake_.features = {{"a", true, false}, {"hidden", true, true}, {"b", true, false}};
  mod_disable_all_features(model_.get());
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"-a", "-b"}));
  EXPECT_STREQ(model_->mods_message, "All mod features disabled. Changes apply on PLAY.");
  fake_.features.clear();
  // Without this reset the check below would pass on the message left by the first call. An empty
  // list still counts as success and reports it.
  model_->mods_message[0] = 0;
  mod_disable_all_features(model_.get());
  EXPECT_STREQ(model_->mods_message, "All mod features disabled. Changes apply on PLAY.");
}

// Switching a feature on may switch its rivals off; the player is told which, by their titles
// (here their ids, the fake giving no titles).
TEST_F(ModDisableAll, SwitchingOnSaysWhichRivalsWentOff) {
  struct Case {
    const char* name;
    std::vector<FakeFeatures::F> features;
    // Pairs of the feature being switched on and the one that goes off because of it.
    std::vector<std::pair<std::string, std::string>> rivals;
    const char* id;
    bool on;
    const char* says;
  };
  // Only rivals that really changed are named: with b switched on against a, c and d, d was
  // already off, so the text lists "a, c" and takes the plural. An empty text means that no
  // message is written.
  const Case cases[] = {
      {"one rival on", {{"a", true, false}, {"b", false, false}}, {{"b", "a"}}, "b", true,
       "a switched off: it cannot be on together with b."},
      {"two rivals on, one off", {{"a", true, false}, {"b", false, false}, {"c", true, false}, {"d", false, false}},
       {{"b", "a"}, {"b", "c"}, {"b", "d"}}, "b", true, "a, c switched off: they cannot be on together with b."},
      {"no rival", {{"a", true, false}, {"b", false, false}}, {}, "b", true, ""},
      {"switching off", {{"a", true, false}, {"b", true, false}}, {{"b", "a"}}, "b", false, ""},
      {"refused", {{"a", true, false}, {"c", false, false}}, {{"c", "a"}}, "c", true, "Feature c cannot be switched on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.features = c.features;
    fake_.rivals = c.rivals;
    // Set for all cases, but it bites only where c itself is being switched. In the case with two
    // rivals c goes off inside ff_enable's rival loop, which does not consult the refusal.
    fake_.refuse = "c";
    // The model is shared by the cases, so an earlier message would otherwise show up in those
    // that expect none.
    model_->mods_message[0] = 0;
    VexlinLauncherCModFeature f{};
    snprintf(f.id, sizeof(f.id), "%s", c.id);
    snprintf(f.package_id, sizeof(f.package_id), "pkg");
    mod_switch_feature(model_.get(), f, c.on);
    EXPECT_STREQ(model_->mods_message, c.says);
  }
}

// The line under a validation message says what it is about: a target, a trusted plugin (missing,
// or claimed twice) or a resource; a provider that puts a bare resource id there keeps "Resource:".
TEST(ModDiagnosticSubject, SaysWhatTheProblemIsAbout) {
  struct Case {
    const char* code;
    const char* other_feature;
    const char* says;  // null: no line
  };
  // The prefix picks the wording and is cut from the name shown; a code without a known prefix is
  // shown whole as a resource. For a plugin, other_feature decides: empty means the plugin is
  // missing, filled means it is claimed twice.
  const Case cases[] = {
      {"target:quarrelfield-usa", "", "Target: this package is made for another game or ROM, not quarrelfield-usa"},
      {"plugin:demo.camera", "", "Trusted plugin: demo.camera, which this program does not include"},
      {"plugin:demo.camera", "wide", "Trusted plugin: demo.camera, which another feature claims too"},
      {"resource:base.rom", "", "Resource: base.rom"},
      {"music", "", "Resource: music"},
      {"", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    VexlinLauncherCModDiagnostic d{};
    d.severity = 2;
    snprintf(d.resource, sizeof(d.resource), "%s", c.code);
    snprintf(d.other_feature, sizeof(d.other_feature), "%s", c.other_feature);
    // Starts non-empty so that the case without a line proves the buffer is cleared, not merely
    // left alone.
    char line[256] = "x";
    EXPECT_EQ(mod_diagnostic_subject(d, line, sizeof(line)), c.says != nullptr);
    EXPECT_STREQ(line, c.says ? c.says : "");
  }
}

}  // namespace
