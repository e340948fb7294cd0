// Content variants in a temporary working folder: registration and its messages, every
// usability text of a declared variant (with the mod runtime's two queries answered by the
// test), hostile save keys, save roots, preparing builtin and declared variants, clearing the
// declared ones while one of them is active, and the last-selection file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "engine/program_module.h"
#include "host/sha256.h"
#include "runtime/content_variant.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/rtl_machine.h"
#include "runtime/save_slots.h"
#include "snes/msu1.h"
#include "support/patch_writer.h"
#include "support/temp_dir.h"
#include "support/test_files.h"


namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is (i * 13 + seed) mod 256, so the pattern repeats every 256 bytes and is the same on
// each run. With seed 1, the bytes at 0x100 to 0x102 are 1, 14 and 27; none is 0xEA, so the
// fixture's patch really changes the image and its digest.
Bytes image_of(size_t size, uint8_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; i++) b[i] = uint8_t(i * 13 + seed);
  return b;
}

void digest(const Bytes& b, uint8_t out[32]) { sha256_compute(b.data(), b.size(), out); }

// Built from the iterator range because images contain zero bytes: with seed 1, byte 59 is 59 * 13
// + 1 = 768, which is 0 mod 256. Going through a C string would cut the written file there.
std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The mod runtime's answers, set by each test.
struct FakeMods {
  // A missing key and a stored false both read as "off".
  std::map<std::string, bool> features;          // "package/feature"
  std::map<std::string, std::string> resources;  // "package/feature/resource" -> path
};
// Global because the two query callbacks are plain function pointers with no context argument.
// SetUp replaces it, so answers do not leak from one test into the next.
FakeMods g_mods;

// Looks up with find, not operator[], so asking about an unknown feature does not add an entry to
// the map.
int fake_feature_enabled(const char* package, const char* feature) {
  auto it = g_mods.features.find(std::string(package) + "/" + feature);
  return it != g_mods.features.end() && it->second;
}

// An unknown resource returns false and leaves the buffer untouched. A known path is cut to size
// with a terminator, and the result is still true.
bool fake_resource_path(const char* package, const char* feature, const char* resource,
                        char* buffer, size_t size) {
  auto it = g_mods.resources.find(std::string(package) + "/" + feature + "/" + resource);
  if (it == g_mods.resources.end()) return false;
  snprintf(buffer, size, "%s", it->second.c_str());
  return true;
}

// The code under test keeps process-wide state: variant registry, module list, save root, boot
// policy and current game. SetUp brings it to a known start and TearDown undoes it. Member order
// matters, since cwd is constructed from dir.path() and so dir has to be declared first.
class ContentVariantTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedCwd cwd{dir.path()};
  // Length of the module list before the fixture adds its own; TearDown cuts the list back to it.
  uint32_t modules_before = 0;
  const RtlGameInfo* game_before = nullptr;

  // The variant's program: generated from `variant_image`, which the launched ROM turns into
  // through `patch` (an IPS patch of a few bytes).
  Bytes launched = image_of(4096, 1);
  // The image the module was "generated" from: equal to launched except for three bytes, and the
  // result a successful patch has to produce.
  Bytes variant_image;
  Bytes patch;
  // The module registry refers to this object by address (a test compares the active module with
  // &module), so it has to be out of the registry before the fixture is destroyed.
  SnesProgramModule module{};

  void SetUp() override {
    snes_variant_reset_for_tests();
    RtlSetSaveRoot(nullptr);
    g_mods = FakeMods{};
    const SnesVariantModQueries queries = {fake_feature_enabled, fake_resource_path};
    snes_variant_set_mod_queries(&queries);
    // Both values have to be read before anything is registered below, otherwise TearDown would
    // restore the test's own state.
    modules_before = snes_program_module_count();
    game_before = g_rtl_game_info;

    // The patch and the expected image are made independently: the record writes three bytes at
    // 0x100, and the same bytes are set by hand below. A fault in applying the patch therefore
    // cannot hide in the expected value. The size stays 4096.
    patch = IpsWriter().record(0x100, {0xEA, 0xEA, 0xEA}).finish();
    variant_image = launched;
    variant_image[0x100] = variant_image[0x101] = variant_image[0x102] = 0xEA;
    module.id = "alt";
    module.reserved_text = "";
    module.program_digest = "";
    module.generation_digest = "";
    // The unpatched ROM has this same size, so the digest is what tells it apart from the variant
    // image.
    module.expected_rom_size = uint32_t(variant_image.size());
    digest(variant_image, module.expected_rom_sha256);
    ASSERT_EQ(snes_program_module_register(&module), 1);
  }
  void TearDown() override {
    // Deselect first, then truncate: the active module may be this fixture's member, which is
    // about to be dropped from the list and destroyed.
    snes_program_module_select(nullptr);
    snes_program_module_truncate_for_tests(modules_before);
    snes_generic_frame_driver_set_boot_policy(nullptr);
    RtlRegisterGame(game_before);
    RtlSetSaveRoot(nullptr);
    snes_variant_reset_for_tests();
  }

  // A declaration of a usable variant "alt-1" of package "pkg", feature "feat".
  SnesVariant declaration(const char* id = "alt-1") {
    SnesVariant d{};
    snprintf(d.id, sizeof(d.id), "%s", id);
    snprintf(d.module, sizeof(d.module), "alt");
    snprintf(d.package, sizeof(d.package), "pkg");
    snprintf(d.feature, sizeof(d.feature), "feat");
    snprintf(d.patch_path, sizeof(d.patch_path), "%s",
             dir.write("alt.ips", as_text(patch)).c_str());
    g_mods.features["pkg/feat"] = true;
    return d;
  }

  // Runs a prepare, checks success against expect and returns the message text. An empty rom is
  // passed as a null pointer. Stderr is captured and thrown away here, and googletest allows one
  // stderr capture at a time, so callers must not have their own capture open.
  std::string prepare_message(const char* id, int profile, const Bytes& rom, bool expect) {
    const uint8_t* image = nullptr;
    size_t size = 0;
    int owned = -1;
    // Starts as "stale" so that a prepare which forgets to write the message shows up; the tests
    // expect an empty text on success.
    char message[160] = "stale";
    testing::internal::CaptureStderr();
    const bool ok =
        snes_variant_prepare(id, profile, rom.empty() ? nullptr : rom.data(), rom.size(), &image,
                             &size, &owned, message, sizeof(message));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, expect) << message;
    // For a builtin, image points into rom itself and owned is 0, so freeing it would corrupt the
    // heap. Owned images come from malloc-style storage that the caller must release.
    if (ok && owned == 1) free(const_cast<uint8_t*>(image));
    return message;
  }
};

bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST_F(ContentVariantTest, RegistersBuiltinsUpToThirtyTwo) {
  for (int i = 0; i < 32; i++) {
    char id[8];
    snprintf(id, sizeof(id), "v%d", i);
    // The null display name, module and group exercise the defaults checked below: the id, "main"
    // and "default". The last argument, 0x1FF, is wider than a byte and ends up as 0xFF.
    ASSERT_NE(snes_variant_register_builtin(id, nullptr, nullptr, nullptr, i, 0, 0, 0x1FF),
              nullptr);
  }
  // The registry is full here, yet "v3" is reported as a duplicate, so the duplicate check comes
  // before the capacity check. The empty id is refused without a message, which is why three
  // failures give two lines.
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_variant_register_builtin("v32", "", "", "", 0, 0, 0, 0), nullptr);
  EXPECT_EQ(snes_variant_register_builtin("v3", "", "", "", 0, 0, 0, 0), nullptr);
  EXPECT_EQ(snes_variant_register_builtin("", "", "", "", 0, 0, 0, 0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] registry full (32); 'v32' dropped\n[variant] duplicate builtin id 'v3'\n");

  const SnesVariant* first = snes_variant_at(0);
  EXPECT_EQ(snes_variant_active(), first);  // the first builtin is active before any prepare
  EXPECT_STREQ(first->display_name, "v0");
  EXPECT_STREQ(first->module, "main");
  EXPECT_STREQ(first->save_key, "v0");
  EXPECT_STREQ(first->group, "default");
  EXPECT_EQ(first->watch_value, 0xFF);  // the low byte
  EXPECT_EQ(first->usable, 1u);
  EXPECT_EQ(snes_variant_at(32), nullptr);
  EXPECT_EQ(snes_variant_find(nullptr), nullptr);
}

TEST_F(ContentVariantTest, DeclaredVariantsCollideOrReplace) {
  snes_variant_register_builtin("base", "Base", "main", "g", 0, 1, 0, 0);
  SnesVariant d = declaration("base");
  testing::internal::CaptureStderr();
  // A package cannot take over an id the title already uses: the builtin stays and the declaration
  // is dropped.
  EXPECT_EQ(snes_variant_register_declared(&d), nullptr);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "[variant] package variant 'base' collides with the title's builtin variant; ignored\n");

  d = declaration("alt-1");
  // Above the limit on purpose: the count is cut to 8 on registration, so later loops over the
  // pokes stay inside the array.
  d.boot.count = 12;
  SnesVariant* entry = snes_variant_register_declared(&d);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->display_name, "alt-1");
  EXPECT_STREQ(entry->save_key, "alt-1");
  EXPECT_STREQ(entry->group, "default");
  EXPECT_EQ(entry->boot.count, 8u);
  EXPECT_EQ(entry->usable, 0u);
  EXPECT_STREQ(entry->status, "not yet checked");

  // Same id, new name. The entry is overwritten at the same address, so pointers held by callers
  // stay valid, and the count stays at 2 (base and alt-1).
  snprintf(d.display_name, sizeof(d.display_name), "Second take");
  EXPECT_EQ(snes_variant_register_declared(&d), entry);  // replaced in place
  EXPECT_EQ(snes_variant_count(), 2u);
  EXPECT_STREQ(entry->display_name, "Second take");
  EXPECT_EQ(snes_variant_register_declared(nullptr), nullptr);
}

TEST_F(ContentVariantTest, UsabilityTexts) {
  const std::string rom_file = dir.write("source.sfc", as_text(launched));
  // 512 zero bytes in front of the 4096-byte ROM, like a copier header. They have to be dropped
  // before patching, because offset 0x100 would otherwise fall inside the header and the result
  // would not match the module's digest.
  const std::string headered =
      dir.write("headered.sfc", std::string(512, '\0') + as_text(launched));
  // Carries the real IPS magic "PATCH" but no sound record after it: "-no" reads as the offset and
  // "t-" as a length of 0x742D bytes, with just 6 bytes left in the file.
  const std::string bad_patch = dir.write("bad.ips", "PATCH-not-really");
  Bytes other = launched;
  other[0] ^= 1;

  // One way of altering a good declaration. The change is a plain function pointer, so the lambdas
  // cannot capture; the mod answers and the folder are handed in instead.
  struct UsableCase {
    const char* name;
    void (*change)(SnesVariant&, FakeMods&, const std::string& dir);
    bool launched_rom;
    const char* status;
  };
  // Each row starts from a usable variant, so its status has a single cause. An empty status means
  // usable.
  const UsableCase cases[] = {
      {"usable", [](SnesVariant&, FakeMods&, const std::string&) {}, true, ""},
      {"feature off", [](SnesVariant&, FakeMods& m, const std::string&) { m.features.clear(); },
       true, "enable it in Mods"},
      {"module missing",
       [](SnesVariant& d, FakeMods&, const std::string&) { snprintf(d.module, 64, "nope"); }, true,
       "module 'nope' is not part of this build"},
      {"no resource selected",
       [](SnesVariant& d, FakeMods&, const std::string&) { snprintf(d.resource, 64, "rom"); }, true,
       "select the required ROM in Mods"},
      {"resource file missing",
       [](SnesVariant& d, FakeMods& m, const std::string& dir) {
         snprintf(d.resource, 64, "rom");
         // The query answers with a path here, but no such file exists; in the row before, the
         // query has no answer at all. The two give different texts.
         m.resources["pkg/feat/rom"] = dir + "/absent.sfc";
       },
       true, "ROM file not found"},
      {"resource read from its file",
       [](SnesVariant& d, FakeMods& m, const std::string& dir) {
         snprintf(d.resource, 64, "rom");
         // No launched ROM is passed in this row, so the image can come from nowhere but the
         // resource file.
         m.resources["pkg/feat/rom"] = dir + "/source.sfc";
       },
       false, ""},
      {"resource with a copier header",
       [](SnesVariant& d, FakeMods& m, const std::string& dir) {
         snprintf(d.resource, 64, "rom");
         m.resources["pkg/feat/rom"] = dir + "/headered.sfc";
       },
       false, ""},
      {"no source ROM", [](SnesVariant&, FakeMods&, const std::string&) {}, false, "no source ROM"},
      {"source digest differs",
       [](SnesVariant& d, FakeMods&, const std::string&) {
         // The digest is compared because this flag is set; the other rows leave it zero and so
         // need no source digest.
         d.has_source_sha256 = 1;
         memset(d.source_sha256, 0x11, 32);
       },
       true, "ROM does not match the required image"},
      {"patch file missing",
       [](SnesVariant& d, FakeMods&, const std::string& dir) {
         snprintf(d.patch_path, 1024, "%s/absent.ips", dir.c_str());
       },
       true, "patch file missing"},
      {"patch invalid",
       [](SnesVariant& d, FakeMods&, const std::string& dir) {
         snprintf(d.patch_path, 1024, "%s/bad.ips", dir.c_str());
       },
       true, "patch is not a valid IPS or BPS file"},
      {"patched digest differs",
       [](SnesVariant& d, FakeMods&, const std::string&) {
         d.has_patched_sha256 = 1;
         memset(d.patched_sha256, 0x22, 32);
       },
       true, "patched ROM does not match its declared digest"},
      {"image does not match the module",
       [](SnesVariant& d, FakeMods&, const std::string&) { d.patch_path[0] = 0; }, true,
       "image does not match module 'alt'"},
      {"hostile save key",
       [](SnesVariant& d, FakeMods&, const std::string&) { snprintf(d.save_key, 64, "../up"); },
       true, "save key is not a plain folder name"},
  };
  for (const UsableCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset drops the mod queries too, as the check after the loop shows, so they have to be
    // installed again for each row.
    snes_variant_reset_for_tests();
    const SnesVariantModQueries queries = {fake_feature_enabled, fake_resource_path};
    snes_variant_set_mod_queries(&queries);
    g_mods = FakeMods{};
    // declaration() switches the feature on, so it must come after g_mods is cleared and before
    // the row's change, which may switch it off again.
    SnesVariant d = declaration();
    c.change(d, g_mods, dir.path());
    SnesVariant* entry = snes_variant_register_declared(&d);
    ASSERT_NE(entry, nullptr);
    // Registration alone leaves the entry "not yet checked"; refresh is what works out status and
    // usable.
    snes_variant_refresh(c.launched_rom ? launched.data() : nullptr,
                         c.launched_rom ? launched.size() : 0);
    EXPECT_STREQ(entry->status, c.status);
    EXPECT_EQ(entry->usable, c.status[0] ? 0u : 1u);
    // prepare gives the same reason and switches nothing
    if (c.status[0]) {
      EXPECT_EQ(prepare_message("alt-1", 1, c.launched_rom ? launched : Bytes{}, false), c.status);
      EXPECT_STREQ(RtlSaveRoot(), "saves");
      // Null because no builtin is registered in this test; with one, the first builtin would
      // count as active.
      EXPECT_EQ(snes_variant_active(), nullptr);
    }
  }
  // Without the mod runtime's queries nothing is enabled.
  snes_variant_reset_for_tests();
  // The feature is on in g_mods again, so the refusal below comes from the missing queries and not
  // from the feature's state.
  SnesVariant d = declaration();
  snes_variant_register_declared(&d);
  snes_variant_refresh(launched.data(), launched.size());
  EXPECT_STREQ(snes_variant_at(0)->status, "enable it in Mods");
}

TEST_F(ContentVariantTest, OnlyPlainSaveKeysAreFolderNames) {
  struct KeyCase {
    std::string key;
    bool safe;
  };
  // The longest accepted key has 63 characters; 64 is refused. Dots are fine inside a name, as in
  // "A.b_c-9", but not at its start or doubled. Separators, colons, blanks, control characters and
  // non-ASCII bytes are refused.
  const KeyCase cases[] = {
      {"alt-1", true},
      {"A.b_c-9", true},
      {std::string(63, 'k'), true},
      {"", false},
      {std::string(64, 'k'), false},
      {"../escape", false},
      {"..", false},
      {"a..b", false},
      {".hidden", false},
      {"/etc", false},
      {"a/b", false},
      {"a\\b", false},
      {"C:", false},
      {"sp ace", false},
      {"caf\xc3\xa9", false},
      {"tab\t", false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(snes_variant_save_key_safe(c.key.c_str()), c.safe);
  }

  // A declared key that fills its whole field (no terminator) is refused, not cut to fit.
  SnesVariant d = declaration();
  memset(d.save_key, 'k', sizeof(d.save_key));
  SnesVariant* entry = snes_variant_register_declared(&d);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->status, "save key is not a plain folder name");

  // An id that is no folder name makes the default key refused too, and no folder is made.
  SnesVariant hostile = declaration("../../evil");
  entry = snes_variant_register_declared(&hostile);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(prepare_message("../../evil", 2, launched, false),
            "save key is not a plain folder name");
  // Filled beforehand so the check proves that a failing call empties the buffer and does not
  // leave old text that could be used as a path.
  char root[96] = "x";
  EXPECT_FALSE(snes_variant_save_root(entry, 2, nullptr, root, sizeof(root)));
  EXPECT_STREQ(root, "");
  // The working folder is the temporary one, so even the default save folder would appear here if
  // the failed prepare had created anything.
  EXPECT_FALSE(is_dir(dir.path() + "/saves"));
  EXPECT_FALSE(is_dir(dir.path() + "/../evil"));
}

TEST_F(ContentVariantTest, SaveRoots) {
  SnesVariant* builtin = snes_variant_register_builtin("base", "Base", "main", "g", 0, 1, 0, 0);
  SnesVariant d = declaration();
  snprintf(d.save_key, sizeof(d.save_key), "altkey");
  SnesVariant* declared = snes_variant_register_declared(&d);
  struct RootCase {
    const SnesVariant* entry;
    int profile;
    const char* base;
    const char* root;
  };
  // The profile is brought into 1 to 3 (0 becomes 1, 7 becomes 3) and a null or empty base means
  // "saves". A builtin at profile 1 uses the base itself, keeping its saves at the top level; a
  // declared variant gets its own folder even at profile 1. Without an entry the base comes back
  // unchanged.
  const RootCase cases[] = {
      {builtin, 1, nullptr, "saves"},
      {builtin, 0, "mine", "mine"},
      {builtin, 2, "", "saves/variants/base/p2"},
      {builtin, 7, "saves", "saves/variants/base/p3"},
      {declared, 0, "b", "b/variants/altkey/p1"},
      {declared, 1, "b", "b/variants/altkey/p1"},
      {nullptr, 3, "b", "b"},
  };
  for (const RootCase& c : cases) {
    char root[96];
    EXPECT_TRUE(snes_variant_save_root(c.entry, c.profile, c.base, root, sizeof(root)));
    EXPECT_STREQ(root, c.root);
  }
  // "b/variants/altkey/p1" needs 21 bytes with its terminator. A short buffer gives failure and an
  // empty string, not a cut path that would name some other folder.
  char tiny[8];
  EXPECT_FALSE(snes_variant_save_root(declared, 1, "b", tiny, sizeof(tiny)));
  EXPECT_STREQ(tiny, "");
}

TEST_F(ContentVariantTest, PreparesBuiltinVariants) {
  snes_variant_register_builtin("base", "Base", "main", "g", 0, 1, 0, 0);
  EXPECT_EQ(prepare_message("base", 1, {}, false), "no launched ROM");

  const uint8_t* image = nullptr;
  size_t size = 0;
  int owned = -1;
  char message[160];
  testing::internal::CaptureStderr();
  ASSERT_TRUE(snes_variant_prepare("base", 1, launched.data(), launched.size(), &image, &size,
                                   &owned, message, sizeof(message)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] active 'base' (module main) profile 1 saves=saves\n");
  EXPECT_EQ(image, launched.data());  // the launched ROM itself
  EXPECT_EQ(owned, 0);
  EXPECT_STREQ(RtlSaveRoot(), "saves");
  EXPECT_EQ(snes_program_module_active(), snes_program_module_find("main"));
  // Prepare also records the selection: the id on the first line, the profile on the second.
  EXPECT_EQ(read_file_text("saves/variants/last-selection.txt"), "base\n1\n");

  // Profile 7 is taken as 3, and the root, the active profile and the stored file all have to
  // agree on the corrected number.
  EXPECT_EQ(prepare_message("base", 7, launched, true), "");
  EXPECT_STREQ(RtlSaveRoot(), "saves/variants/base/p3");
  EXPECT_TRUE(is_dir("saves/variants/base/p3"));
  EXPECT_EQ(snes_variant_active_profile(), 3);
  EXPECT_EQ(read_file_text("saves/variants/last-selection.txt"), "base\n3\n");

  EXPECT_EQ(prepare_message(nullptr, 1, launched, false), "invalid variant request");
  EXPECT_EQ(prepare_message("ghost", 1, launched, false), "unknown variant");
  // A missing output pointer is refused, and the null message buffer with size 0 must be tolerated
  // while doing so.
  EXPECT_FALSE(snes_variant_prepare("base", 1, launched.data(), launched.size(), nullptr, &size,
                                    &owned, nullptr, 0));
}

TEST_F(ContentVariantTest, PreparesDeclaredVariants) {
  snes_variant_register_builtin("base", "Base", "main", "g", 0, 1, 0, 0);
  SnesVariant d = declaration();
  // One poke and an explicit entry point give the variant a boot policy that differs from a
  // builtin's; prepare has to hand it to the generic frame driver.
  d.boot.count = 1;
  d.boot.pokes[0].address = 0x7E0010;
  d.boot.pokes[0].value = 0x42;
  d.boot.entry = 0x008123;
  snes_variant_register_declared(&d);

  const uint8_t* image = nullptr;
  size_t size = 0;
  int owned = -1;
  char message[160];
  testing::internal::CaptureStderr();
  ASSERT_TRUE(snes_variant_prepare("alt-1", 2, launched.data(), launched.size(), &image, &size,
                                   &owned, message, sizeof(message)))
      << message;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] active 'alt-1' (module alt) profile 2 saves=saves/variants/alt-1/p2\n");
  // Patching yields a new buffer, so ownership passes to the caller. This is an ASSERT because the
  // free below would be wrong for a borrowed image.
  ASSERT_EQ(owned, 1);
  EXPECT_TRUE(Bytes(image, image + size) == variant_image);
  free(const_cast<uint8_t*>(image));
  EXPECT_EQ(snes_program_module_active(), &module);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->entry, 0x008123u);
  ASSERT_NE(g_rtl_game_info, nullptr);
  EXPECT_STREQ(g_rtl_game_info->name, "alt-1");  // the generic driver's record, named after it
  EXPECT_STREQ(RtlSaveRoot(), "saves/variants/alt-1/p2");
  EXPECT_EQ(snes_variant_active(), snes_variant_find("alt-1"));

  // A bound record wins; the next root is built from the first base, not nested in this one.
  static const RtlGameInfo bound = [] {
    RtlGameInfo g{};
    g.name = "bound";
    return g;
  }();
  // Bound by module id, not by variant id: "base" picks it up because it runs on module "main".
  snes_variant_bind_game_info("main", &bound);
  EXPECT_EQ(prepare_message("base", 2, launched, true), "");
  EXPECT_EQ(g_rtl_game_info, &bound);
  // The previous root was saves/variants/alt-1/p2. Building on that would give
  // saves/variants/alt-1/p2/variants/base/p2.
  EXPECT_STREQ(RtlSaveRoot(), "saves/variants/base/p2");
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->count, 0u);  // builtins boot plainly
}

TEST_F(ContentVariantTest, ClearingTheActiveDeclaredVariantLeavesNoneActive) {
  snes_variant_register_builtin("first", "First", "main", "g", 0, 1, 0, 0);
  // Registered between the two builtins so that clearing it moves "last" from index 2 to index 1.
  // An active variant remembered by its old index or address would then be wrong.
  SnesVariant d = declaration("middle");
  snes_variant_register_declared(&d);
  snes_variant_register_builtin("last", "Last", "main", "g", 0, 1, 0, 0);

  // A builtin stays active across the clear, even when it moves to close a gap.
  EXPECT_EQ(prepare_message("last", 2, launched, true), "");
  snes_variant_clear_declared();
  ASSERT_EQ(snes_variant_count(), 2u);
  EXPECT_STREQ(snes_variant_active()->id, "last");

  // The active declared variant goes: its module and root stay in effect, so no other entry
  // may be reported as active.
  snes_variant_register_declared(&d);
  ASSERT_EQ(prepare_message("middle", 1, launched, true), "");
  testing::internal::CaptureStderr();
  snes_variant_clear_declared();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] active variant 'middle' is no longer declared; none is active\n");
  // "first" is still registered, but the rule that the first builtin is active holds before any
  // prepare and must not come back here.
  EXPECT_EQ(snes_variant_active(), nullptr);
  EXPECT_EQ(snes_variant_count(), 2u);
}

TEST_F(ContentVariantTest, ClearingKeepsAnEntryWhoseModuleAndRootAreInEffect) {
  // Runs on the same module as the declared variant below, which is what makes the two
  // interchangeable at profile 2.
  snes_variant_register_builtin("first", "First", "alt", "g", 0, 1, 0, 0);
  SnesVariant d = declaration("same");
  snprintf(d.save_key, sizeof(d.save_key), "first");  // the builtin's folder for profiles 2 and 3
  snes_variant_register_declared(&d);
  // Both entries resolve to module "alt" and saves/variants/first/p2, so after the clear "first"
  // truthfully describes what is in effect. Profile 1 would not do: the builtin would use "saves"
  // and the declared one saves/variants/first/p1.
  ASSERT_EQ(prepare_message("same", 2, launched, true), "");
  snes_variant_clear_declared();
  ASSERT_NE(snes_variant_active(), nullptr);
  EXPECT_STREQ(snes_variant_active()->id, "first");
}

TEST_F(ContentVariantTest, LastSelectionFile) {
  snes_variant_register_builtin("base", "Base", "main", "g", 0, 1, 0, 0);
  snes_variant_register_builtin("other", "Other", "main", "g", 0, 1, 0, 0);
  // Folder "b" does not exist yet, so storing has to create it and its "variants" folder.
  ASSERT_TRUE(snes_variant_store_last_selection("b", snes_variant_find("other"), 2));
  EXPECT_EQ(read_file_text("b/variants/last-selection.txt"), "other\n2\n");
  // No variant is stored as an empty first line, which loading later refuses as a selection.
  ASSERT_TRUE(snes_variant_store_last_selection(nullptr, nullptr, 1));
  EXPECT_EQ(read_file_text("saves/variants/last-selection.txt"), "\n1\n");

  struct SelectionCase {
    const char* name;
    std::string text;  // null-free file content; "(dir)" makes a folder in its place
    size_t id_size;
    bool result;
    const char* id;  // expected in the buffer when not null
    int profile;     // expected (the pointer starts at -7)
  };
  // A stored profile outside 1 to 3 falls back to 1, unlike prepare, which turns 7 into 3. Failure
  // does not mean untouched outputs: an unregistered id and its profile are still handed back.
  // "basement" cut to 5 bytes reads "base", a registered id, so the lookup must use the full line
  // and not the copy.
  const SelectionCase cases[] = {
      {"plain", "other\n3\n", 64, true, "other", 3},
      {"carriage returns", "other\r\n2\r\n", 64, true, "other", 2},
      {"profile out of range", "other\n5\n", 64, true, "other", 1},
      {"profile zero", "other\n0\n", 64, true, "other", 1},
      {"profile negative", "other\n-2\n", 64, true, "other", 1},
      {"profile with trailing text", "other\n2x\n", 64, true, "other", 2},
      {"no second line", "other", 64, true, "other", 1},
      {"empty second line", "other\n\n", 64, true, "other", 1},
      {"empty first line", "\n2\n", 64, false, nullptr, -7},
      {"only a carriage return", "\r\n2\n", 64, false, nullptr, -7},
      {"empty file", "", 64, false, nullptr, -7},
      {"not registered", "ghost\n2\n", 64, false, "ghost", 2},
      {"id buffer too small", "other\n2\n", 4, false, "oth", 2},
      {"cut copy would name another", "basement\n2\n", 5, false, "base", 2},
      {"first line of 200 characters", std::string(200, 'x') + "\n2\n", 256, false, nullptr, 2},
      {"larger than any selection", "other\n2\n" + std::string(8192, '#'), 64, false, nullptr, -7},
      {"a folder in its place", "(dir)", 64, false, nullptr, -7},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own folder from its index (sel_0, sel_1 and so on), so no row can read
    // another's file. The subtraction works because c is a reference into the array.
    const std::string base = std::string("sel_") + std::to_string(&c - cases);
    mkdir(base.c_str(), 0777);
    mkdir((base + "/variants").c_str(), 0777);
    const std::string file = base + "/variants/last-selection.txt";
    if (c.text == "(dir)") {
      mkdir(file.c_str(), 0777);
    } else {
      write_text_file(file, c.text);
    }
    char id[256];
    // The '?' filling makes a missing terminator or an unwritten buffer visible, and the zero in
    // the last byte keeps the string compare within bounds.
    memset(id, '?', sizeof(id));
    id[255] = 0;
    int profile = -7;
    EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, c.id_size, &profile), c.result);
    if (c.id) {
      EXPECT_STREQ(id, c.id);
    }
    EXPECT_EQ(profile, c.profile);
  }
  int profile = 0;
  EXPECT_FALSE(snes_variant_load_last_selection("nowhere", nullptr, 0, &profile));
  // "b" still holds "other" and 2 from the start of the test. Without an id buffer the call fails,
  // yet the profile is filled in.
  EXPECT_FALSE(snes_variant_load_last_selection("b", nullptr, 0, &profile));  // no id buffer
  EXPECT_EQ(profile, 2);

  // A file where the "variants" folder should be: the selection cannot be stored.
  mkdir("blocked_base", 0777);
  write_text_file("blocked_base/variants", "a file");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(snes_variant_store_last_selection("blocked_base", snes_variant_find("base"), 1));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[variant] cannot write"),
            std::string::npos);
}

// Preparing a variant registers its game again, which initialises MSU-1 again; the base that the
// host gave once through the ROM path must still be there afterwards.
TEST_F(ContentVariantTest, PreparingKeepsTheMsu1Base) {
  ScopedEnv msu("OSTRAVEIL_MSU1", "auto");
  write_text_file("game.msu", "Q");
  testing::internal::CaptureStdout();
  // Order matters: any earlier path is forgotten, init reads the environment setting, and then the
  // ROM path supplies the base.
  msu1_forget_rom_path_for_tests();
  msu1_init();
  // game.sfc is never created. The path serves to find the data file beside it, game.msu.
  msu1_set_rom_path((dir.path() + "/game.sfc").c_str());
  snes_variant_register_builtin("base", "Base", "main", "g", 0, 1, 0, 0);
  EXPECT_EQ(prepare_message("base", 2, launched, true), "");
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(msu1_enabled());
  // 0x2001 is the MSU-1 data port, so this reads the first byte of game.msu and shows that the
  // file is open, not just that the feature is enabled.
  EXPECT_EQ(msu1_read(0x2001), 'Q');

  // The variable has to be gone before the last init, so that MSU-1 is set up again without this
  // test's setting or path; waiting for the scoped variable to end would be too late.
  msu1_forget_rom_path_for_tests();
  unsetenv("OSTRAVEIL_MSU1");
  msu1_init();
}
