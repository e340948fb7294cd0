// Patch preparation at PLAY: every failure message, the cache file's name and extension,
// publishing over an existing cache file (and a failed publish that keeps it), the patch row's
// toggles, and the MSU-1 patch with its output name and a damaged patch.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "host/file_publish.h"
#include "launcher/crc32.h"
#include "launcher/launcher_discs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_patch.h"
#include "launcher/launcher_rom.h"
#include "launcher/sha1.h"
#include "support/patch_writer.h"
#include "support/temp_dir.h"

namespace {

// Since 13 is odd, the values run through 256 different bytes before repeating. Offsets 0x10 to
// 0x14 hold 213, 226, 239, 252 and 9, none equal to the matching letter of "HELLO", so a patch
// that did nothing would show.
std::string rom_bytes() {
  std::string s(4096, 0);
  for (size_t i = 0; i < s.size(); i++) s[i] = char(i * 13 + 5);
  return s;
}

std::string sha1_hex(const std::string& s) {
  uint8_t d[20];
  // A digest of 20 bytes becomes 40 hex digits, and the 41st character holds the terminator.
  vexlinui_sha1_compute(s.data(), s.size(), d);
  char text[41];
  vexlinui_sha1_hex(d, text);
  return text;
}

std::string read_file(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  // An absent file gives this marker rather than an empty string, so a comparison can tell it from
  // a file that exists with no content.
  if (!f) return "<missing>";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

std::string ips_text(uint32_t offset, const std::string& data) {
  PatchBytes p = IpsWriter().record(offset, PatchBytes(data.begin(), data.end())).finish();
  return std::string(p.begin(), p.end());
}

// Holds a 4096-byte ROM, a matching patch file and a model ready to prepare it. The strings must
// stay unchanged while cfg is in use, because cfg keeps a raw pointer into cache_dir. The model is
// declared last and so destroyed first, before the strings and the temporary folder.
struct PatchFixture {
  TempDir dir;
  std::string rom = rom_bytes();
  std::string rom_path, patch_path, cache_dir;
  VexlinLauncherCConfig cfg{};
  std::unique_ptr<LauncherModel> model;

  explicit PatchFixture(const char* rom_name = "game.sfc") {
    rom_path = dir.write(rom_name, rom);
    patch_path = dir.write("fix.ips", ips_text(0x10, "HELLO"));
    cache_dir = dir.path() + "/cache";
    mkdir(cache_dir.c_str(), 0755);
    cfg.console_name = "SUPER NINTENDO";
    cfg.has_expected_crc32 = 1;
    // The expected checksum is taken from the ROM itself, so the model starts out verified.
    // Preparation refuses a ROM that is not.
    cfg.expected_crc32 = vexlinui_crc32_compute(rom.data(), rom.size());
    cfg.rom_patch_offered = 1;
    cfg.patch_cache_dir = cache_dir.c_str();
    model.reset(new LauncherModel());
    launcher_model_init(model.get(), nullptr, &cfg, rom_path.c_str());
  }
  // Builds the expected result by hand, without the patch engine. The five letters overwrite bytes
  // in place, so the length stays 4096.
  std::string patched() const {
    std::string p = rom;
    memcpy(&p[0x10], "HELLO", 5);
    return p;
  }
};

TEST(LauncherPatch, PreparesAndPublishesOverAnExistingCacheFile) {
  PatchFixture f;
  ASSERT_EQ(f.model->rom_verdict, kVerdictVerified);
  launcher_model_set_rom_patch(f.model.get(), f.patch_path.c_str());
  ASSERT_EQ(f.model->settings.rom_patch_enabled, 1);
  // The cache name joins the hashes of the source ROM and of the patch file, then adds the ROM's
  // extension. A different ROM or patch therefore gets a different name.
  std::string expected_name = f.cache_dir + "/" + sha1_hex(f.rom) + "-" + sha1_hex(read_file(f.patch_path)) + ".sfc";
  // Old content under the same name proves that preparation replaces the file instead of accepting
  // whatever is there.
  ASSERT_TRUE(write_text_file(expected_name, "stale cache"));

  EXPECT_EQ(launcher_model_prepare_rom_patch(f.model.get()), 1);
  EXPECT_STREQ(f.model->rom_patch_message, "Patch prepared and checksum-verified.");
  EXPECT_EQ(f.model->patched_rom_path, expected_name);
  EXPECT_EQ(read_file(expected_name), f.patched());
  EXPECT_FALSE(file_exists(expected_name + ".tmp"));
  EXPECT_EQ(f.model->patched_rom_sha1, sha1_hex(f.patched()));
  EXPECT_EQ(f.model->settings.rom_patch_sha1, sha1_hex(f.patched()));
  EXPECT_EQ(f.model->settings.rom_patch_source, f.rom_path);
  char crc[9];
  // The data and size come from two separate temporaries with equal content. Both live until the
  // end of the full expression, so the pointer is valid during the call.
  snprintf(crc, sizeof(crc), "%08x", vexlinui_crc32_compute(f.patched().data(), f.patched().size()));
  EXPECT_STREQ(f.model->settings.rom_patch_crc32, crc);
  EXPECT_EQ(std::string(launcher_model_effective_rom_path(f.model.get())), expected_name);

  // A publish that fails (a full disk) keeps the earlier cache file whole.
  launcher_model_set_rom_patch(f.model.get(), f.patch_path.c_str());
  ASSERT_TRUE(write_text_file(expected_name, "earlier cache"));
  // The limit of 100 is far below the 4096 bytes to be written, so the write fails partway.
  FilePublishSetWriteLimitForTests(100);
  EXPECT_EQ(launcher_model_prepare_rom_patch(f.model.get()), 0);
  // The limit outlives the call, so it is reset before the checks and before other tests write
  // files.
  FilePublishSetWriteLimitForTests(-1);
  EXPECT_STREQ(f.model->rom_patch_message, "Could not write the patched-ROM cache.");
  EXPECT_EQ(read_file(expected_name), "earlier cache");
  EXPECT_FALSE(file_exists(expected_name + ".tmp"));
}

TEST(LauncherPatch, EveryPreparationMessage) {
  struct Case {
    const char* name;
    // Runs after the patch has been selected, and spoils one thing in a model that would otherwise
    // prepare successfully.
    std::function<void(PatchFixture&)> setup;
    const char* message;
  };
  const Case cases[] = {
      {"unverified ROM", [](PatchFixture& f) { f.model->rom_verdict = kVerdictNotVerified; },
       "The source ROM must verify before applying a patch."},
      {"no cache folder", [](PatchFixture& f) { f.model->descriptor.patch_cache_dir = ""; },
       "Patch file or cache directory is unavailable."},
      {"patch file gone", [](PatchFixture& f) { remove(f.patch_path.c_str()); },
       "Could not read the source ROM or patch file."},
      {"patch for another ROM",
       [](PatchFixture& f) {
         // The patch is well formed but made for ten zero bytes, so neither its source size nor
         // its source checksum fits the 4096-byte ROM. It replaces the content of the file already
         // selected.
         BpsWriter w(10, 10);
         w.target_read(PatchBytes(10, 1));
         PatchBytes p = w.finish(PatchBytes(10, 0), PatchBytes(10, 1));
         write_text_file(f.patch_path, std::string(p.begin(), p.end()));
       },
       "Patch rejected: wrong source, invalid data, or checksum failure."},
      {"another release", [](PatchFixture& f) { f.model->descriptor.expected_patched_sha1 = "0000000000000000000000000000000000000000"; },
       "This executable was built for a different patch release."},
      {"cache path too long",
       [](PatchFixture& f) {
         // A static string outlives the lambda, so the pointer stored below is still valid when
         // preparation runs afterwards.
         static std::string s_long;
         // The folder name alone passes 420 characters, and the file name adds 85: two hashes of
         // 40, a dash and ".sfc".
         s_long = f.cache_dir + "/" + std::string(420, 'c');
         f.model->descriptor.patch_cache_dir = s_long.c_str();
       },
       "The patched-ROM cache path is too long."},
      {"cache folder missing",
       [](PatchFixture& f) {
         static std::string s_missing;
         // The fixture creates only the parent folder, so this path is short enough but has
         // nowhere to hold the file.
         s_missing = f.cache_dir + "/absent/";
         f.model->descriptor.patch_cache_dir = s_missing.c_str();
       },
       "Could not write the patched-ROM cache."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh fixture, so damage done by one setup cannot reach the next.
    PatchFixture f;
    launcher_model_set_rom_patch(f.model.get(), f.patch_path.c_str());
    c.setup(f);
    EXPECT_EQ(launcher_model_prepare_rom_patch(f.model.get()), 0);
    EXPECT_STREQ(f.model->rom_patch_message, c.message);
    EXPECT_STREQ(f.model->patched_rom_path, "");
  }
  // Nothing to prepare: the ROM path is recorded as the source and PLAY goes on.
  PatchFixture f;
  EXPECT_EQ(launcher_model_prepare_rom_patch(f.model.get()), 1);
  EXPECT_EQ(f.model->settings.rom_patch_source, f.rom_path);
  // A null model counts as nothing to prepare, not as a failure.
  EXPECT_EQ(launcher_model_prepare_rom_patch(nullptr), 1);
}

TEST(LauncherPatch, CacheExtension) {
  struct Case {
    const char* rom_name;
    const char* extension;
  };
  // The extension counts with its dot: 12 characters are kept, 13 and more are not.
  const Case cases[] = {{"game.sfc", ".sfc"},           {"game.abcdefghijklm", ".rom"},
                        {"game.abcdefghijkl", ".rom"},  {"game.abcdefghijk", ".abcdefghijk"},
                        {"noext", ".rom"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rom_name);
    PatchFixture f(c.rom_name);
    launcher_model_set_rom_patch(f.model.get(), f.patch_path.c_str());
    ASSERT_EQ(launcher_model_prepare_rom_patch(f.model.get()), 1) << f.model->rom_patch_message;
    std::string path = f.model->patched_rom_path;
    // Compares just the tail of the path, as long as the expected extension. With
    // "game.abcdefghijk" the dot and eleven letters make 12 characters, so they survive whole.
    EXPECT_EQ(path.substr(path.size() - strlen(c.extension)), c.extension);
    // A match at position 0 means the path begins with the cache folder and the ROM's hash; the
    // ROM's own file name plays no part.
    EXPECT_EQ(path.find(f.cache_dir + "/" + sha1_hex(f.rom) + "-"), 0u);
  }
}

// The steps share one model and build on each other, so their order matters.
TEST(LauncherPatch, PatchRowAndThePlayGate) {
  PatchFixture f;
  launcher_model_toggle_rom_patch(f.model.get());
  EXPECT_STREQ(f.model->rom_patch_message, "Select a patch file first.");
  EXPECT_EQ(f.model->settings.rom_patch_enabled, 0);
  EXPECT_TRUE(launcher_model_can_launch(f.model.get()));
  // Set directly because the toggle refuses to switch on without a file. The play gate has to
  // catch this state by itself.
  f.model->settings.rom_patch_enabled = 1;  // switched on without a file
  EXPECT_FALSE(launcher_model_can_launch(f.model.get()));
  launcher_model_set_rom_patch(f.model.get(), f.patch_path.c_str());
  EXPECT_TRUE(launcher_model_can_launch(f.model.get()));
  // Selecting the file left the patch enabled, so this toggle switches it off.
  launcher_model_toggle_rom_patch(f.model.get());
  EXPECT_EQ(f.model->settings.rom_patch_enabled, 0);
  launcher_model_clear_rom_patch(f.model.get());
  EXPECT_STREQ(f.model->settings.rom_patch_path, "");
  f.model->descriptor.rom_patch_offered = false;
  // The path was cleared above, so it stays empty only if selection is ignored while patches are
  // not offered.
  launcher_model_set_rom_patch(f.model.get(), f.patch_path.c_str());
  EXPECT_STREQ(f.model->settings.rom_patch_path, "");
}

TEST(LauncherPatch, Msu1PatchWritesBesideTheRom) {
  PatchFixture f;
  std::string msu = f.dir.write("msu.ips", ips_text(0, "MSU1"));
  f.model->descriptor.msu1_patch_path = msu.c_str();
  f.model->msu1_patch_offer = true;
  launcher_model_apply_msu1_patch(f.model.get());
  std::string out = f.dir.path() + "/game.msu1.sfc";
  EXPECT_EQ(read_file(out).substr(0, 4), "MSU1");
  EXPECT_FALSE(file_exists(out + ".tmp"));
  EXPECT_TRUE(f.model->msu1_patch_done);
  // After success the model's own ROM path moves to the new file, unlike the cache patch, which is
  // reached through the effective path.
  EXPECT_EQ(std::string(f.model->rom_path), out);

  // A damaged patch is reported and changes nothing.
  PatchFixture g;
  std::string bad = g.dir.write("bad.ips", "PATCH\x00\x00");
  g.model->descriptor.msu1_patch_path = bad.c_str();
  g.model->msu1_patch_offer = true;
  // Capture surrounds just the one call, because the text is compared exactly and other output
  // would break the match.
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(g.model.get());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "launcher: IPS patch failed (" + bad + ")\n");
  EXPECT_FALSE(g.model->msu1_patch_done);
  EXPECT_EQ(std::string(g.model->rom_path), g.rom_path);

  // Skipping settles the offer as done too, but without a patched file. The failed attempt above
  // had left it not done.
  launcher_model_skip_msu1_patch(g.model.get());
  EXPECT_FALSE(g.model->msu1_patch_offer);
  EXPECT_TRUE(g.model->msu1_patch_done);
}

}  // namespace
