// tests/mods/mod_fixture.h
//
// A mods root in a temporary folder with hand-written manifests, and a stock ROM whose digest is
// the catalog's target, for the tests of the commit, the per-run hooks, the queries and the
// launcher's provider.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "host/sha256.h"
#include "mods/mod_catalog.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

inline std::string mod_fixture_hex(const std::string& bytes) {
  uint8_t digest[kSha256DigestSize];
  sha256_compute(bytes.data(), bytes.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

struct ModFixture {
  TempDir dir;
  std::string root = dir.file("mods");
  std::string stock = std::string(32768, 's');
  std::string sha = mod_fixture_hex(stock);

  // A package version: the target is the stock ROM unless the body names its own, then the body
  // (features, options, resources...).
  void put(const std::string& id, const std::string& version, const std::string& body,
           const std::string& name = "Package") {
    const std::filesystem::path folder = std::filesystem::path(root) / "packages" / id / version;
    std::filesystem::create_directories(folder);
    write_text_file((folder / "manifest.toml").string(),
                    "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" +
                        name + "\"\nauthor = \"Someone\"\n\n[[target]]\ngame_id = \"quarrelfield\"\nrom_sha256 = \"" +
                        sha + "\"\n" + body);
  }
  bool init() { return Ostraveil::mod_runtime_initialize(root, "quarrelfield", sha, nullptr); }
  std::string state_path() const { return root + "/state.toml"; }
};

inline std::string mod_feature(const std::string& id, bool on, const std::vector<std::string>& plugins = {},
                               const std::string& group = "") {
  std::string text = "\n[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\ndefault_enabled = " +
                     (on ? "true" : "false") + "\n";
  if (!group.empty()) text += "group = \"" + group + "\"\n";
  for (const std::string& plugin : plugins) {
    text += "\n[[plugin]]\nfeature = \"" + id + "\"\nid = \"" + plugin + "\"\n";
  }
  return text;
}

inline std::string mod_resource(const std::string& feature, const std::string& id, const std::string& extra) {
  return "\n[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"Resource " + id + "\"\n" +
         extra;
}
