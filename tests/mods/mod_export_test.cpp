// tests/mods/mod_export_test.cpp
//
// The canonical archive of a package (bytes built here from the format's tables, the name order,
// the limits), the package digest and its memo, export through the flat functions, and blob
// install: digest checks, the transient file, replacing and selecting a version.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/crc32.h"
#include "host/sha256.h"
#include "mods/mod_archive.h"
#include "mods/mod_catalog.h"
#include "mods/mod_export.h"
#include "mods/mod_fs.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "zip_builder.h"

namespace {

using namespace Ostraveil;
namespace fs = std::filesystem;

// Given both to the manifests and to mod_runtime_initialize, so that the packages target the same
// ROM as the catalog. A package with another value would be one for a different ROM.
const std::string kSha = std::string(64, 'a');

// A mods root in its own temporary folder. The folder belongs to the object but the runtime does
// not: init() loads the one shared state(), so the Catalog initialised last is the one the flat
// functions answer for. Packages put after init() are not in the scanned catalog.
struct Catalog {
  TempDir dir;
  // Built from dir, so dir has to stay declared above it: members are initialised in declaration
  // order.
  std::string root = dir.file("mods");
  fs::path folder(const std::string& id, const std::string& version) const {
    return fs::path(root) / "packages" / id / version;
  }
  // Writes packages/<id>/<version>/manifest.toml, with body appended after the generated manifest
  // text, and returns the package folder so that a test can add more files to it.
  fs::path put(const std::string& id, const std::string& version, const std::string& body = "") {
    const fs::path at = folder(id, version);
    fs::create_directories(at);
    write_text_file((at / "manifest.toml").string(), zip_test_manifest(id, version, kSha) + body);
    return at;
  }
  // Records the runtime's error text itself and also returns the result, so a caller's ASSERT_TRUE
  // can stop the test with the reason already printed.
  bool init() {
    std::string error;
    const bool ok = mod_runtime_initialize(root, "quarrelfield", kSha, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
};

// The digest as hex text, two characters a byte: 64 characters, which is why the C buffers in
// these tests need 65 with the terminator.
std::string sha_hex(const std::string& bytes) {
  uint8_t digest[kSha256DigestSize];
  sha256_compute(bytes.data(), bytes.size(), digest);
  return hex32(digest);
}

std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The archive as the format's three tables describe it, field by field.
std::string expected_archive(const std::vector<std::pair<std::string, std::string>>& files) {
  // One pass fills both strings: out takes each local header with its data, directory takes the
  // matching central record, and the directory is appended once all the files are in.
  std::string out, directory;
  for (const auto& [name, data] : files) {
    const uint32_t crc = crc32_compute(data.data(), data.size());
    // Taken before the header is written, since the central record must point at the start of the
    // local header. With "a/x" holding 11 bytes first, the second file starts at 30 + 3 + 11 = 44.
    const uint32_t offset = uint32_t(out.size());
    zip_put32(out, 0x04034b50);
    // Version needed, flags, method, time and date. Method 0 means stored, and the zero time and
    // date keep the file's age out of the bytes.
    for (const uint32_t v : {20u, 0u, 0u, 0u, 0u}) zip_put16(out, v);
    zip_put32(out, crc);
    // Compressed and uncompressed size, equal because the data is stored as it is.
    zip_put32(out, uint32_t(data.size()));
    zip_put32(out, uint32_t(data.size()));
    zip_put16(out, uint32_t(name.size()));
    zip_put16(out, 0);
    out += name + data;
    zip_put32(directory, 0x02014b50);
    // The same fields as in the local header, with the "version made by" field in front.
    for (const uint32_t v : {20u, 20u, 0u, 0u, 0u, 0u}) zip_put16(directory, v);
    zip_put32(directory, crc);
    zip_put32(directory, uint32_t(data.size()));
    zip_put32(directory, uint32_t(data.size()));
    zip_put16(directory, uint32_t(name.size()));
    // No extra field, no comment, disk 0 and no internal attributes. The 32-bit zero after them is
    // the external attributes, so file permissions are not recorded.
    for (const uint32_t v : {0u, 0u, 0u, 0u}) zip_put16(directory, v);
    zip_put32(directory, 0);
    zip_put32(directory, offset);
    directory += name;
  }
  // Must be read before the directory is appended, while out still ends at the last file's data.
  const uint32_t directory_offset = uint32_t(out.size());
  out += directory;
  zip_put32(out, 0x06054b50);
  zip_put16(out, 0);
  zip_put16(out, 0);
  // The entry count appears twice: entries on this disk and entries in total, the same for a
  // single-part archive.
  zip_put16(out, uint32_t(files.size()));
  zip_put16(out, uint32_t(files.size()));
  zip_put32(out, uint32_t(directory.size()));
  zip_put32(out, directory_offset);
  zip_put16(out, 0);
  return out;
}

// Packs a folder and hands the bytes back as a string, so that they compare directly with
// expected_archive. The archive argument is overwritten on failure too, so its old contents do not
// survive a failed call.
bool pack(const fs::path& folder, std::string& archive, std::string* error = nullptr) {
  std::vector<uint8_t> bytes;
  const bool ok = zip_store_tree(folder, bytes, error);
  archive = as_text(bytes);
  return ok;
}

TEST(ModExport, ArchiveBytesFollowTheFormatAndTheNameOrder) {
  TempDir dir;
  const fs::path tree = dir.file("tree");
  fs::create_directories(tree / "a");
  // Folders get no entry of their own: this branch holds no file and is absent from the expected
  // archive, while the zero-length file below does get one.
  fs::create_directories(tree / "empty" / "deeper");
  // Shows that names are ordered by path component. Comparing whole strings would put "a.txt"
  // before "a/x", because '.' (0x2E) sorts below '/' (0x2F).
  write_text_file((tree / "a.txt").string(), "dot");
  write_text_file((tree / "a" / "x").string(), "in a folder");
  write_text_file((tree / "manifest.toml").string(), "id = \"x\"\n");
  write_text_file((tree / "zero").string(), "");
  std::string archive, error;
  ASSERT_TRUE(pack(tree, archive, &error)) << error;
  // a/x before a.txt: folder "a" is a shorter component than "a.txt".
  EXPECT_EQ(archive, expected_archive({{"a/x", "in a folder"}, {"a.txt", "dot"},
                                       {"manifest.toml", "id = \"x\"\n"}, {"zero", ""}}));
  // The archive reader of the installer takes it back entry by entry.
  std::vector<ArchiveEntry> entries;
  ASSERT_TRUE(read_archive_entries(std::vector<uint8_t>(archive.begin(), archive.end()), entries, &error)) << error;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "a/x");
}

// Each failure has its own message, except that a tree of bare folders, a missing folder and an
// empty path all count as an empty package.
TEST(ModExport, PackingFailures) {
  TempDir dir;
  const fs::path only_folders = dir.file("folders");
  fs::create_directories(only_folders / "a" / "b");
  std::string archive, error;
  EXPECT_FALSE(pack(only_folders, archive, &error));
  EXPECT_EQ(error, "package directory is empty");
  EXPECT_FALSE(pack(dir.file("missing"), archive, &error));
  EXPECT_EQ(error, "package directory is empty");
  EXPECT_FALSE(pack(fs::path(), archive, &error));  // never the working directory
  EXPECT_EQ(error, "package directory is empty");

  const fs::path unsafe = dir.file("unsafe");
  fs::create_directories(unsafe);
  // The name holds a real tab character between "tab" and "here", and the message repeats it
  // unescaped.
  write_text_file((unsafe / "tab\there").string(), "x");
  EXPECT_FALSE(pack(unsafe, archive, &error));
  EXPECT_EQ(error, "unsafe path in package: tab\there");

  const fs::path many = dir.file("many");
  fs::create_directories(many);
  // The file limit is inclusive: 4096 files pack and the next one is refused. The files are empty
  // to keep the archive small, so that the count is what gets tested.
  for (int i = 0; i < 4096; i++) write_text_file((many / std::to_string(i)).string(), "");
  EXPECT_TRUE(pack(many, archive, &error)) << error;
  write_text_file((many / "one-more").string(), "");
  EXPECT_FALSE(pack(many, archive, &error));
  EXPECT_EQ(error, "package has too many files");
}

TEST(ModExport, TheSizeLimitCountsEveryHeader) {
  TempDir dir;
  const fs::path tree = dir.file("tree");
  fs::create_directories(tree);
  write_text_file((tree / "f").string(), std::string(100, 'x'));
  std::string archive, error;
  ASSERT_TRUE(pack(tree, archive, &error));
  // Local header 30, name 1, data 100, central record 46, name 1, end record 22: 200 bytes. The
  // limit is inclusive, so 200 passes and 199 fails.
  ASSERT_EQ(archive.size(), 30u + 1 + 100 + 46 + 1 + 22);
  zip_store_set_limit_for_tests(archive.size());
  EXPECT_TRUE(pack(tree, archive, &error)) << error;
  // One byte less: the data alone (101 bytes with its name) would still fit.
  zip_store_set_limit_for_tests(archive.size() - 1);
  EXPECT_FALSE(pack(tree, archive, &error));
  EXPECT_EQ(error, "package exceeds the archive size limit");
  // The limit lives outside this test, so it has to be put back for the tests that follow. Between
  // setting and resetting it use EXPECT, not ASSERT, which would return early and leave the small
  // limit in place.
  zip_store_set_limit_for_tests(0);
}

TEST(ModExport, LinksAreNeitherFollowedNorPacked) {
  TempDir dir;
  const fs::path outside = dir.file("outside");
  fs::create_directories(outside);
  write_text_file((outside / "secret").string(), "private");
  const fs::path tree = dir.file("tree");
  fs::create_directories(tree);
  write_text_file((tree / "manifest.toml").string(), "m");
  // One link to a file and one to a folder. Both are skipped without an error: the package still
  // packs, with no entry for the links or for what they point to.
  fs::create_symlink(outside / "secret", tree / "file-link");
  fs::create_directory_symlink(outside, tree / "folder-link");
  std::string archive, error;
  ASSERT_TRUE(pack(tree, archive, &error)) << error;
  EXPECT_EQ(archive, expected_archive({{"manifest.toml", "m"}}));
}

TEST(ModExport, DigestDependsOnNamesAndContentsOnly) {
  Catalog one, two;
  const fs::path a = one.put("pkg", "1.0", "# same\n");
  // Same id, version and body under a different root, which also shows that the folder's location
  // does not reach the archive. No runtime is needed, since pack works on the folder directly.
  const fs::path b = two.put("pkg", "1.0", "# same\n");
  write_text_file((a / "data.bin").string(), "payload");
  write_text_file((b / "data.bin").string(), "payload");
  // Changes the age here and the permissions below, neither of which may alter the digest.
  fs::last_write_time(b / "data.bin", fs::file_time_type::clock::now() - std::chrono::hours(48));
  fs::permissions(b / "data.bin", fs::perms::owner_read);
  std::string first, second, archive;
  ASSERT_TRUE(pack(a, first));
  ASSERT_TRUE(pack(b, second));
  EXPECT_EQ(sha_hex(first), sha_hex(second));
  // Two letters swapped, so the length stays the same and only the content can account for the new
  // digest.
  write_text_file((b / "data.bin").string(), "paylaod");
  ASSERT_TRUE(pack(b, archive));
  EXPECT_NE(sha_hex(archive), sha_hex(first));
  write_text_file((b / "data.bin").string(), "payload");
  // The content is "payload" again and the new name is as long as the old one, so only the name
  // differs.
  fs::rename(b / "data.bin", b / "data.bim");
  ASSERT_TRUE(pack(b, archive));
  EXPECT_NE(sha_hex(archive), sha_hex(first));
}

TEST(ModExport, DigestQueriesAndTheirMemo) {
  Catalog catalog;
  const fs::path folder = catalog.put("pkg", "1.0");
  catalog.put("pkg", "0.9");
  ASSERT_TRUE(catalog.init());
  std::string archive;
  ASSERT_TRUE(pack(folder, archive));
  const std::string digest = sha_hex(archive);
  char buffer[80];
  // One byte short: 64 characters need a 65-byte buffer. The call fails and leaves an empty
  // string, not a cut-off digest.
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", nullptr, buffer, 64), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", "", buffer, 65), 1);  // the selected (greatest) version
  EXPECT_EQ(std::string(buffer), digest);
  // A null buffer of size 0 is allowed and just asks whether a digest can be had.
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", "1.0", nullptr, 0), 1);
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", "2.0", buffer, sizeof buffer), 0);
  EXPECT_EQ(snes_mod_runtime_package_digest_c(nullptr, "1.0", buffer, sizeof buffer), 0);
  // The memo key is id@version, and the query for the version that is not installed has left an
  // entry as well.
  EXPECT_EQ(state().digest_memo.at("pkg@1.0"), digest);
  EXPECT_EQ(state().digest_memo.at("pkg@2.0"), "");
  // The memo answers, whatever the disk says now.
  write_text_file((folder / "new").string(), "x");
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", "1.0", buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), digest);
  // A failure stays remembered until the runtime starts again.
  fs::remove_all(folder);
  fs::create_directories(folder);
  // Without this the remembered digest would still answer, and the now empty folder would not be
  // packed at all.
  state().digest_memo.erase("pkg@1.0");
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", "1.0", buffer, sizeof buffer), 0);
  // The folder could be packed again from here on, yet the query still fails until init() starts
  // the runtime with a fresh memo.
  write_text_file((folder / "manifest.toml").string(), zip_test_manifest("pkg", "1.0", kSha));
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", "1.0", buffer, sizeof buffer), 0);
  ASSERT_TRUE(catalog.init());
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", "1.0", buffer, sizeof buffer), 1);
  state() = Runtime();
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", "1.0", buffer, sizeof buffer), 0);
}

TEST(ModExport, ExportMessages) {
  Catalog catalog;
  catalog.put("pkg", "1.0");
  const fs::path hollow = catalog.folder("hollow", "1.0");
  catalog.put("hollow", "1.0");
  // Deliberately not null, and size not zero, so that the checks below can see the call clear
  // them. The pointer is never dereferenced.
  uint8_t* blob = reinterpret_cast<uint8_t*>(1);
  uint32_t size = 7;
  char digest[65], small[64], error[200];
  // The runtime is shared by the whole test program, so an earlier test may have left it
  // initialised.
  state() = Runtime();
  EXPECT_EQ(snes_mod_runtime_export_package_c("pkg", "1.0", &blob, &size, digest, 65, error, sizeof error), 0);
  EXPECT_STREQ(error, "mod runtime is not initialized");
  EXPECT_EQ(blob, nullptr);
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(catalog.init());
  fs::remove(hollow / "manifest.toml");  // the catalog still lists it; its folder is empty now
  // with_blob false passes a null address for the blob itself. The digest pointer and its size are
  // separate, so a row can offer a buffer that is too short.
  struct Case { const char* id; const char* version; bool with_blob; char* digest; uint32_t digest_size; std::string message; };
  const Case cases[] = {
      {nullptr, "1.0", true, digest, 65, "bad arguments"},
      {"pkg", nullptr, true, digest, 65, "bad arguments"},
      {"pkg", "1.0", false, digest, 65, "bad arguments"},
      {"nope", "1.0", true, digest, 65, "not installed: nope"},
      {"pkg", "2.0", true, digest, 65, "pkg is not installed at version 2.0"},
      {"hollow", "1.0", true, digest, 65, "package directory is empty"},
      {"pkg", "1.0", true, small, 64, "digest buffer too small"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Set again for each row, because the previous call has already cleared it.
    blob = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(snes_mod_runtime_export_package_c(c.id, c.version, c.with_blob ? &blob : nullptr, &size, c.digest,
                                                c.digest_size, error, sizeof error),
              0);
    EXPECT_EQ(std::string(error), c.message);
    if (c.with_blob) {
      EXPECT_EQ(blob, nullptr);
    }
  }
  // Without a digest buffer, and with a short error buffer that is never overrun.
  char tiny[4];
  // Leaving the digest out is fine, unlike offering a buffer too small for it as in the last row
  // above.
  ASSERT_EQ(snes_mod_runtime_export_package_c("pkg", "1.0", &blob, &size, nullptr, 0, tiny, sizeof tiny), 1);
  EXPECT_STREQ(tiny, "");
  // A successful export hands the bytes to the caller, who gives them back through this function.
  // Null is accepted too, as the last line of the test checks.
  snes_mod_runtime_free_blob_c(blob);
  EXPECT_EQ(snes_mod_runtime_export_package_c("nope", "1.0", &blob, &size, nullptr, 0, tiny, sizeof tiny), 0);
  // "not installed: nope" cut to the three characters that fit in four bytes with the terminator.
  EXPECT_STREQ(tiny, "not");
  snes_mod_runtime_free_blob_c(nullptr);
}

// A round trip from one mods root to another. Both share the single runtime, so the export has to
// finish before guest.init() takes the runtime over.
TEST(ModExport, AnExportInstallsIntoTheSameTreeWithTheSameDigest) {
  Catalog host, guest;
  const fs::path folder = host.put("pkg", "1.0");
  fs::create_directories(folder / "sub");
  // The length is given because the data starts with a zero byte; without it the string would end
  // there and the file would be empty.
  write_text_file((folder / "sub" / "data.bin").string(), std::string("\0\1\2", 3));
  ASSERT_TRUE(host.init());
  uint8_t* blob = nullptr;
  uint32_t size = 0;
  char digest[65], error[200], id[96], version[32];
  ASSERT_EQ(snes_mod_runtime_export_package_c("pkg", "1.0", &blob, &size, digest, sizeof digest, error, sizeof error), 1)
      << error;
  // Copied out before the blob is freed, since the install below still needs the bytes.
  const std::string sent(reinterpret_cast<const char*>(blob), size);
  snes_mod_runtime_free_blob_c(blob);
  EXPECT_EQ(sha_hex(sent), std::string(digest));

  ASSERT_TRUE(guest.init());
  // The digest check ignores letter case, so an upper-case copy must be accepted.
  std::string upper = digest;
  for (char& c : upper) c = char(toupper(c));
  ASSERT_EQ(snes_mod_runtime_install_blob_c(reinterpret_cast<const uint8_t*>(sent.data()), uint32_t(sent.size()),
                                            upper.c_str(), id, sizeof id, version, sizeof version, error, sizeof error),
            1)
      << error;
  EXPECT_STREQ(id, "pkg");
  EXPECT_STREQ(version, "1.0");
  EXPECT_EQ(read_file_text(guest.folder("pkg", "1.0").string() + "/sub/data.bin"), std::string("\0\1\2", 3));
  std::string repacked;
  ASSERT_TRUE(pack(guest.folder("pkg", "1.0"), repacked));
  EXPECT_EQ(repacked, sent);
  for (const auto& entry : fs::directory_iterator(guest.root)) {
    // rfind with position 0 tests for a prefix: npos means the name does not start with
    // ".incoming-", so the transient file is gone after a successful install.
    EXPECT_EQ(entry.path().filename().string().rfind(".incoming-", 0), std::string::npos) << entry.path();
  }
}

TEST(ModExport, BlobInstallRefusals) {
  Catalog catalog;
  ASSERT_TRUE(catalog.init());
  const std::string archive = zip_build({zip_stored("manifest.toml", zip_test_manifest("pkg", "1.0", kSha))});
  const uint8_t* data = reinterpret_cast<const uint8_t*>(archive.data());
  const uint32_t size = uint32_t(archive.size());
  const std::string digest = sha_hex(archive);
  // One space too many: the digest has to match as a whole, not just in its first 64 characters.
  const std::string trailing = digest + " ";
  // The rows keep raw pointers into archive, digest and trailing, so those strings must outlive
  // the table and stay unchanged.
  struct Case { const uint8_t* blob; uint32_t size; const char* digest; std::string message; };
  const Case cases[] = {
      {nullptr, size, digest.c_str(), "nothing was received"},
      {data, 0, digest.c_str(), "nothing was received"},
      {data, size, nullptr, "refusing to install without a digest to check against"},
      {data, size, "", "refusing to install without a digest to check against"},
      {data, size, trailing.c_str(),
       "the package that arrived is not the one the host sent (digest mismatch); nothing was installed"},
      {data, size - 1, digest.c_str(),
       "the package that arrived is not the one the host sent (digest mismatch); nothing was installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Filled beforehand so that the checks below can tell an emptied buffer from an untouched one.
    char id[8] = "x", version[8] = "x", error[200];
    EXPECT_EQ(snes_mod_runtime_install_blob_c(c.blob, c.size, c.digest, id, sizeof id, version, sizeof version,
                                              error, sizeof error),
              0);
    EXPECT_EQ(std::string(error), c.message);
    EXPECT_STREQ(id, "");
    EXPECT_STREQ(version, "");
  }
  EXPECT_FALSE(fs::exists(catalog.folder("pkg", "1.0")));
  // An archive the installer refuses leaves nothing behind either.
  const std::string bad = zip_build({zip_stored("readme", "no manifest")});
  char error[200];
  EXPECT_EQ(snes_mod_runtime_install_blob_c(reinterpret_cast<const uint8_t*>(bad.data()), uint32_t(bad.size()),
                                            sha_hex(bad).c_str(), nullptr, 0, nullptr, 0, error, sizeof error),
            0);
  EXPECT_STREQ(error, "archive has no root manifest.toml");
  std::vector<std::string> left;
  // Lists the whole root, so a leftover of any name would show up, not just one with the incoming
  // prefix.
  for (const auto& entry : fs::directory_iterator(catalog.root)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"packages"});
  // A mods root that cannot take the incoming file.
  fs::remove_all(catalog.root);
  // A plain file now stands where the folder was, so nothing can be created beneath it, whatever
  // rights the test runs with.
  write_text_file(catalog.root, "not a folder");
  EXPECT_EQ(snes_mod_runtime_install_blob_c(data, size, digest.c_str(), nullptr, 0, nullptr, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "cannot write the incoming package");
  state() = Runtime();
  EXPECT_EQ(snes_mod_runtime_install_blob_c(data, size, digest.c_str(), nullptr, 0, nullptr, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "mod runtime is not initialized");
}

TEST(ModExport, BlobInstallReplacesSelectsAndGetsANewDigest) {
  Catalog catalog;
  catalog.put("pkg", "1.0");
  catalog.put("pkg", "2.0");
  ASSERT_TRUE(catalog.init());
  // Starts away from both versions installed below, so each install has to move the selection:
  // first down to 1.0, though 2.0 is greater, then up to 3.0.
  state().selection["pkg"].version = "2.0";
  char before[65], after[65], error[200];
  // Fills the memo for both versions, one with a digest and one with a failure. An install that
  // left these entries alone would make the last two digest checks fail.
  ASSERT_EQ(snes_mod_runtime_package_digest_c("pkg", "1.0", before, sizeof before), 1);
  ASSERT_EQ(snes_mod_runtime_package_digest_c("pkg", "3.0", nullptr, 0), 0);  // remembered as a failure
  // 1.0 replaces a package that is already there, 3.0 adds a new version.
  for (const char* version : {"1.0", "3.0"}) {
    const std::string archive = zip_build({zip_stored("manifest.toml", zip_test_manifest("pkg", version, kSha)),
                                           zip_stored("extra.txt", "new content")});
    ASSERT_EQ(snes_mod_runtime_install_blob_c(reinterpret_cast<const uint8_t*>(archive.data()), uint32_t(archive.size()),
                                              sha_hex(archive).c_str(), nullptr, 0, nullptr, 0, error, sizeof error),
              1)
        << error;
    EXPECT_EQ(state().selection.at("pkg").version, version);
    EXPECT_EQ(selected_package(state(), "pkg")->version, version);
  }
  EXPECT_EQ(read_file_text(catalog.folder("pkg", "1.0").string() + "/extra.txt"), "new content");
  ASSERT_EQ(snes_mod_runtime_package_digest_c("pkg", "1.0", after, sizeof after), 1);
  EXPECT_STRNE(before, after);
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", "3.0", nullptr, 0), 1);
}

}  // namespace
