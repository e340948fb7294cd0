// tests/mods/mod_state_file_test.cpp
//
// state.toml: the exact layout, a save-load-save round trip that is byte-identical, escapes,
// resource blocks without a feature, and every publishing failure keeping the old file.
#include <gtest/gtest.h>

#include "host/file_publish.h"
#include "mods/mod_fs.h"
#include "mods/mod_state_file.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

using namespace Ostraveil;

// Fills a Runtime by hand, lets save_state write it into a temporary folder and compares the file
// with an exact text. read_state_text then rebuilds a second Runtime from that text, and saving it
// has to give the same bytes. One test feeds the reader untidy input, another resource blocks that
// name no feature, and the last makes the publishing steps fail one by one. The runtime's root
// decides where state.toml lands, so a test that saves points it at its own TempDir. Forced
// failures stay switched on until they are reset.
Runtime sample_runtime(const std::string& root) {
  Runtime r;
  r.root = root;
  r.shared_resources["shared.rom"] = "/roms/a \"b\".sfc";
  // pkg.b goes in before pkg.a, yet the expected text lists pkg.a first: the layout does not
  // follow the order of insertion.
  r.selection["pkg.b"].version = "2.0";
  FeatureSelection& f = r.selection["pkg.a"].features["feat"];
  f.enabled = true;
  f.is_explicit = true;
  f.values["level"] = "tab\there";
  f.values["mode"] = "back\\slash#hash";
  f.resources["rom"] = "C:\\games\\x.sfc";
  // A resource with an empty path gets no block in the expected text, so clearing a path drops it
  // from the file.
  f.resources["cleared"] = "";
  r.selection["pkg.a"].version = "1.0";
  return r;
}

TEST(ModStateFile, LayoutAndByteIdenticalRoundTrip) {
  TempDir dir;
  Runtime r = sample_runtime(dir.path());
  const std::string expected =
      "format_version = 1\n"
      "\n[[shared_resource]]\nid = \"shared.rom\"\npath = \"/roms/a \\\"b\\\".sfc\"\n"
      "\n[[package]]\nid = \"pkg.a\"\nversion = \"1.0\"\n"
      "\n[[package]]\nid = \"pkg.b\"\nversion = \"2.0\"\n"
      "\n[[feature]]\npackage_id = \"pkg.a\"\nid = \"feat\"\nenabled = true\n"
      "\n[feature.values]\nlevel = \"tab\\there\"\nmode = \"back\\\\slash#hash\"\n"
      "\n[[resource]]\npackage_id = \"pkg.a\"\nfeature_id = \"feat\"\nid = \"rom\"\npath = \"C:\\\\games\\\\x.sfc\"\n";
  ASSERT_TRUE(save_state(r, nullptr));
  const std::string first = read_file_text(dir.file("state.toml"));
  EXPECT_EQ(first, expected);

  Runtime back;
  back.root = dir.path();
  read_state_text(back, first);
  const FeatureSelection& f = back.selection["pkg.a"].features["feat"];
  // The file has no key for is_explicit. The reader sets it on finding a bare true or false after
  // enabled.
  EXPECT_TRUE(f.is_explicit);
  EXPECT_EQ(f.values.at("level"), "tab\there");
  EXPECT_EQ(f.values.at("mode"), "back\\slash#hash");
  EXPECT_EQ(back.shared_resources.at("shared.rom"), "/roms/a \"b\".sfc");
  ASSERT_TRUE(save_state(back, nullptr));
  EXPECT_EQ(read_file_text(dir.file("state.toml")), first);
  ASSERT_TRUE(save_state(back, nullptr));
  EXPECT_EQ(read_file_text(dir.file("state.toml")), first);

  // The blank line belongs to the start of each block, so a runtime with no blocks ends right
  // after the version line.
  Runtime empty;
  empty.root = dir.path();
  EXPECT_EQ(state_text(empty), "format_version = 1\n");
}

TEST(ModStateFile, ReaderToleratesCommentsCrlfAndStrayLines) {
  Runtime r;
  read_state_text(r,
                  "stray = \"before any header\"\r\n"
                  "[[package]]\r\nid = \"p\" # comment\r\nversion = 3\r\nversion = \"1.0\"\r\n"
                  "garbage line\n"
                  "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = \"true\"\n"
                  "[[feature]]\npackage_id = \"p\"\nid = \"g\"\nenabled = false\n"
                  "[[resource]]\npackage_id = \"p\"\nfeature_id = \"g\"\nid = \"r\"\npath = \"a#b\" # c\n");
  // An ASSERT, because the operator[] calls below would quietly create a missing "p". Finding it
  // under that key also shows that the trailing comment and the carriage return stayed out of the
  // id.
  ASSERT_EQ(r.selection.count("p"), 1u);
  EXPECT_EQ(r.selection["p"].version, "1.0");
  EXPECT_FALSE(r.selection["p"].features["f"].is_explicit);  // "true" in quotes is no boolean
  EXPECT_TRUE(r.selection["p"].features["g"].is_explicit);
  // A hash inside the quotes is part of the value; the one after the closing quote starts a
  // comment.
  EXPECT_EQ(r.selection["p"].features["g"].resources["r"], "a#b");
}

TEST(ModStateFile, ResourceWithoutFeatureAttachesToTheDeclaringFeature) {
  Runtime r;
  Package p;
  p.id = "p";
  p.version = "1.0";
  p.features.resize(2);
  p.features[0].id = "first";
  p.features[1].id = "second";
  p.resources.resize(1);
  // The second feature declares the resource, so a reader that simply took the first one would be
  // caught.
  p.resources[0].feature = "second";
  p.resources[0].id = "rom";
  r.packages["p"]["1.0"] = p;
  read_state_text(r,
                  "[[resource]]\npackage_id = \"p\"\nid = \"rom\"\npath = \"/x.sfc\"\n"
                  "[[resource]]\npackage_id = \"p\"\nid = \"unknown\"\npath = \"/y.sfc\"\n");
  EXPECT_EQ(r.selection["p"].features["second"].resources["rom"], "/x.sfc");
  // count() looks without inserting, unlike operator[].
  EXPECT_EQ(r.selection["p"].features.count("first"), 0u);
  EXPECT_EQ(state_text(r).find("/y.sfc"), std::string::npos);
}

TEST(ModStateFile, EveryPublishingFailureKeepsTheOldFile) {
  TempDir dir;
  Runtime r = sample_runtime(dir.path());
  // A rewrite would lose this comment line, so an equal text means the old file was left alone.
  const std::string old_text = "format_version = 1\n# the old selection\n";
  write_text_file(dir.file("state.toml"), old_text);
  r.selection["pkg.c"].version = "9";
  struct Case { PublishFailure step; const char* message; };
  const Case cases[] = {
      {PublishFailure::kOpen, "cannot write mod state"},
      {PublishFailure::kWrite, "cannot finish writing mod state"},
      {PublishFailure::kPublish, "cannot publish mod state: Permission denied"},
  };
  for (const Case& c : cases) {
    // Every case gets the same error code, but only the publish step adds the system's text to its
    // message.
    mod_fs_fail_for_tests(kModFsPublish, 0, std::errc::permission_denied, c.step);
    std::string error;
    EXPECT_FALSE(save_state(r, &error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(read_file_text(dir.file("state.toml")), old_text);
  }
  // Cleared here so that the next save meets the write limit and no leftover forced failure.
  mod_fs_reset_for_tests();
  // A real full disk through the publish helper's own seam.
  FilePublishSetWriteLimitForTests(10);
  std::string error;
  EXPECT_FALSE(save_state(r, &error));
  // Lifted at once, since the limit would otherwise also stop the save at the end of this test.
  FilePublishSetWriteLimitForTests(-1);
  EXPECT_EQ(error, "cannot finish writing mod state");
  EXPECT_EQ(read_file_text(dir.file("state.toml")), old_text);
  EXPECT_FALSE(file_exists(dir.file("state.toml.tmp")));
  // The same runtime saves normally afterwards, and pkg.c, added after the old text was fixed,
  // proves the file is new.
  EXPECT_TRUE(save_state(r, &error));
  EXPECT_NE(read_file_text(dir.file("state.toml")).find("pkg.c"), std::string::npos);
}

}  // namespace
