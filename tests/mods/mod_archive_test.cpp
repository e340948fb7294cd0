// tests/mods/mod_archive_test.cpp
//
// ".snesmod" archives: trees packed by the zip program (levels 0, 1, 9 and through a pipe, which
// writes data descriptors) install exactly; one table of malformed archives made by the test's
// own ZIP builder fails with its message and leaves no staging folder and nothing outside the
// mods root; hostile versions and replacing an installed version.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <random>

#include <sys/stat.h>

#include "mods/mod_archive.h"
#include "mods/mod_fs.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "zip_builder.h"

namespace {

using namespace Ostraveil;
namespace fs = std::filesystem;

// Every file and folder under a folder, relative path -> contents ("/" for a folder).
std::map<std::string, std::string> tree_of(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    tree[name] = entry.is_directory() ? "/" : read_file_text(entry.path().string());
  }
  return tree;
}

// A missing folder gives the same empty list as an empty one. The names are sorted because
// directory_iterator promises no order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Negative window bits ask zlib for a raw stream without its own header and trailer, the form that
// ZIP method 8 stores. One Z_FINISH call is enough because deflateBound sizes the buffer for the
// worst case.
std::string raw_deflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

ZipEntrySpec zip_deflated(const std::string& name, const std::string& data) {
  ZipEntrySpec e;
  e.name = name;
  e.data = data;
  e.method = 8;
  e.payload = raw_deflate(data);
  return e;
}

// Gives a test its own mods root inside a temporary folder. Archives are written beside the root,
// not in it, so a listing of the temporary folder shows just the archive and, once made, "mods".
struct Installer {
  TempDir dir;
  Runtime runtime;
  Installer() { runtime.root = dir.file("mods"); }
  bool install(const std::string& bytes, std::string* error, bool replace = false, const char* name = "p.snesmod") {
    const std::string path = dir.write(name, bytes);
    std::string id, version;
    return install_archive(runtime, path, &id, &version, error, replace);
  }
  fs::path installed(const std::string& id = "demo.pack", const std::string& version = "1.0.0") const {
    return fs::path(runtime.root) / "packages" / id / version;
  }
  // Looks directly under the root for ".staging-" and ".old-" folders. A root that was not created
  // passes, since names_in() gives an empty list for it.
  bool no_staging() const {
    for (const std::string& name : names_in(runtime.root)) {
      if (name.rfind(".staging-", 0) == 0 || name.rfind(".old-", 0) == 0) return false;
    }
    return true;
  }
};

TEST(ModArchive, ZipProgramArchivesInstallTheirExactTrees) {
  if (std::system("zip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "the zip program is not installed";
  TempDir source;
  std::mt19937 random(3);
  std::string big;
  // One byte in seven is random and the rest cycle through 'a' to 'm', so the file compresses, yet
  // not to almost nothing.
  for (int i = 0; i < 150000; i++) big += char(i % 7 == 0 ? random() : 'a' + i % 13);
  ASSERT_TRUE(write_text_file(source.file("manifest.toml"), zip_test_manifest()));
  fs::create_directories(source.file("data/deep"));
  fs::create_directories(source.file("empty_dir"));
  ASSERT_TRUE(write_text_file(source.file("data/big.bin"), big));
  ASSERT_TRUE(write_text_file(source.file("data/deep/empty.txt"), ""));
  ASSERT_TRUE(write_text_file(source.file("data/deep/text.txt"), "hello\r\nworld\x1a\n"));
  const auto expected = tree_of(source.path());
  const std::string commands[] = {
      "zip -q -0 -r '%s' manifest.toml data empty_dir",
      "zip -q -1 -r '%s' manifest.toml data empty_dir",
      "zip -q -9 -r '%s' manifest.toml data empty_dir",
      "zip -q -r - manifest.toml data empty_dir | cat > '%s'",  // streamed: data descriptors
  };
  for (const std::string& command : commands) {
    // Each command needs a new root: replace is false, and a second demo.pack 1.0.0 in the same
    // root would be refused.
    Installer installer;
    const std::string archive = installer.dir.file("made.snesmod");
    char line[1024];
    // The joined text is itself the format: the first %s takes the source folder, the second,
    // inside the command, the archive path. A command added to the list needs exactly one %s.
    snprintf(line, sizeof line, ("cd '%s' && " + command).c_str(), source.path().c_str(), archive.c_str());
    ASSERT_EQ(std::system(line), 0) << line;
    std::string id, version, error;
    ASSERT_TRUE(install_archive(installer.runtime, archive, &id, &version, &error, false)) << command << ": " << error;
    EXPECT_EQ(id, "demo.pack");
    EXPECT_EQ(version, "1.0.0");
    EXPECT_EQ(tree_of(installer.installed()), expected) << command;
    EXPECT_TRUE(installer.no_staging());
  }
}

TEST(ModArchive, MalformedArchivesFailCleanly) {
  const ZipEntrySpec manifest = zip_stored("manifest.toml", zip_test_manifest());
  // Puts a valid manifest first, so a case fails for the entry or option it adds and not for want
  // of a manifest.
  const auto with = [&manifest](std::vector<ZipEntrySpec> more, const ZipBuildOptions& options = {}) {
    more.insert(more.begin(), manifest);
    return zip_build(more, options);
  };
  // Writes in ZIP's little-endian order: 0x12345678 with width 4 becomes 78 56 34 12. The archive
  // is taken by value, so one good archive can serve several cases.
  const auto patched = [](std::string bytes, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; i++) bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  ZipEntrySpec bad;
  struct Case { std::string name; std::string bytes; std::string message; };
  std::vector<Case> cases;
  cases.push_back({"short", "PK\x05\x06", "not a ZIP archive"});
  {
    ZipBuildOptions o;
    // 65,535 is the longest comment a 16-bit length can state, so an end record starts at most 22
    // + 65,535 = 65,557 bytes before the end. The trailing byte pushes it one past that.
    o.comment = std::string(65535, 'c');
    o.trailing = "x";  // the end record now starts 65,558 bytes before the end
    cases.push_back({"end record too far back", with({}, o), "ZIP end record is missing"});
  }
  cases.push_back({"no entries", zip_build({}), "archive has no root manifest.toml"});
  {
    // with() adds the manifest to these 4096 folders, which makes one entry more than
    // LimitsAndNamesThatPass installs.
    std::vector<ZipEntrySpec> many(4096, zip_stored("d/", ""));
    for (size_t i = 0; i < many.size(); i++) many[i].name = "d/" + std::to_string(i) + "/";
    cases.push_back({"4097 entries", with(many), "ZIP central directory is invalid"});
  }
  {
    ZipBuildOptions o;
    // 0xFFFFFFF0 + 0x20 is 0x100000010, but 0x10 when kept in 32 bits, which would pass for a
    // position inside the file.
    o.directory_offset = 0xFFFFFFF0;
    o.directory_size = 0x20;  // wraps to a small sum in 32 bits
    cases.push_back({"directory offset wraps", with({}, o), "ZIP central directory is invalid"});
  }
  cases.push_back({"Manifest.toml", zip_build({zip_stored("Manifest.toml", "x"), zip_stored("sub/manifest.toml", "x")}),
                   "archive has no root manifest.toml"});
  cases.push_back({"manifest folder", zip_build({zip_stored("manifest.toml/", "")}), "archive has no root manifest.toml"});
  // Covers a drive prefix, an absolute path, a backslash as separator, names ending in a dot
  // component, and control characters. "a\x01" "b" is split because the hex escape would otherwise
  // swallow the b and become \x1b.
  for (const std::string& name : {std::string("D:evil"), std::string("/abs"), std::string("..\\x"), std::string("a/b/.."),
                                  std::string("a/./"), std::string("a\x01" "b"), std::string("a\x7f"),
                                  std::string("a\nb")}) {
    // The message prints backslashes as slashes and control bytes as \xNN. The escaped texts are
    // assigned after the loop, which would otherwise turn their own backslashes into slashes.
    std::string shown = name;
    for (char& c : shown) c = c == '\\' ? '/' : c;
    if (name == "a\x01" "b") shown = "a\\x01b";
    if (name == "a\x7f") shown = "a\\x7f";
    if (name == "a\nb") shown = "a\\x0ab";
    cases.push_back({"unsafe " + shown, with({zip_stored(name, "x")}), "unsafe ZIP path: " + shown});
  }
  // A name past the limit is said to be one, shown cut; "unsafe ZIP path:" with 5,000 characters
  // behind it was no use to anybody.
  for (const size_t length : {size_t(513), size_t(5000)}) {
    cases.push_back({"a name of " + std::to_string(length), with({zip_stored(std::string(length, 'n'), "x")}),
                     "ZIP entry name is longer than 512 bytes (" + std::to_string(length) + "): " + std::string(60, 'n') +
                         "..."});
  }
  // Two entries that land on the root manifest: which one describes the package cannot be told.
  cases.push_back({"two manifests", with({zip_stored("manifest.toml", "format_version = 1\n")}),
                   "archive has more than one root manifest.toml"});
  // "./manifest.toml" reduces to the same path as the first entry, so duplicates have to be found
  // on the reduced name.
  cases.push_back({"a manifest by another name", with({zip_stored("./manifest.toml", "format_version = 1\n")}),
                   "archive has more than one root manifest.toml"});
  bad = zip_stored("x.bin", "abc");
  bad.compressed_size = 2;
  cases.push_back({"stored size mismatch", with({bad}), "stored ZIP entry has inconsistent size"});
  // The stream really yields 100 bytes. Declaring 99 and then 101 tests output that does not fit
  // and output that falls short.
  bad = zip_deflated("x.bin", std::string(100, 'q'));
  bad.uncompressed_size = 99;
  cases.push_back({"output one byte long", with({bad}), "cannot inflate ZIP entry: x.bin"});
  bad.uncompressed_size = 101;
  cases.push_back({"output one byte short", with({bad}), "cannot inflate ZIP entry: x.bin"});
  bad = zip_deflated("x.bin", std::string(100, 'q'));
  bad.crc = 0x12345678;
  cases.push_back({"deflate crc", with({bad}), "ZIP entry checksum failed: x.bin"});
  bad = zip_stored("y.bin", "abc");
  bad.crc = 0;
  cases.push_back({"stored crc", with({bad}), "ZIP entry checksum failed: y.bin"});
  bad = zip_stored("x.bin", "abc");
  bad.flags = 1;
  cases.push_back({"encrypted", with({bad}), "encrypted ZIP entries are not supported"});
  bad = zip_stored("x.bin", "abc");
  bad.method = 12;
  bad.payload = "abc";
  cases.push_back({"bzip2", with({bad}), "ZIP compression method is not supported"});
  bad = zip_stored("x.bin", "abc");
  // A 30-byte local header here would end at 0x10000000E, which is 0xE in 32 bits, so the range
  // check must not wrap.
  bad.local_offset = 0xFFFFFFF0;
  cases.push_back({"local header outside", with({bad}), "ZIP local entry is invalid"});
  bad.local_offset = 1;  // inside, but no signature
  cases.push_back({"local header unsigned", with({bad}), "ZIP local entry is invalid"});
  bad = zip_stored("x.bin", "abc");
  // This size also disagrees with the 3 stored bytes; the expected message shows that the
  // payload's range is checked before the two sizes are compared.
  bad.compressed_size = 0xFFFFFFFE;
  cases.push_back({"payload wraps", with({bad}), "ZIP entry payload is invalid"});
  bad = zip_stored("x.bin", "");
  // Two entries of 0x80000000 bytes add up to 0x100000000, which is 0 in 32 bits, so a narrow
  // total would seem tiny. The payloads are empty: the limit works on declared sizes.
  bad.uncompressed_size = 0x80000000;
  cases.push_back({"declared total", with({bad, bad}), "expanded archive exceeds the size limit"});
  {
    // The last central entry's name length runs past the end of the file.
    const std::string good = with({zip_stored("x.bin", "abc")});
    // Without an archive comment the end record is the last 22 bytes. Byte 16 of it starts the
    // directory's offset, and two of its four bytes are enough for an archive this small.
    const size_t end = good.size() - 22;
    const size_t directory = uint8_t(good[end + 16]) | uint8_t(good[end + 17]) << 8;
    // A central record is 46 fixed bytes plus its name, so the second one follows the manifest's.
    // Its first four bytes are the signature, and byte 28 starts the name length.
    const size_t second = directory + 46 + std::string("manifest.toml").size();
    cases.push_back({"truncated name", patched(good, second + 28, 0xFFFF, 2), "ZIP entry name is truncated"});
    cases.push_back({"mis-signed entry", patched(good, second, 0x12345678, 4), "ZIP entry record is invalid"});
  }
  cases.push_back({"bad manifest", zip_build({zip_stored("manifest.toml", "format_version = 1\n")}),
                   "manifest is missing required package fields"});

  for (const Case& c : cases) {
    Installer installer;
    std::string error;
    EXPECT_FALSE(installer.install(c.bytes, &error)) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
    EXPECT_TRUE(installer.no_staging()) << c.name;
    EXPECT_TRUE(names_in(installer.installed().parent_path().parent_path()).empty()) << c.name;
    // Counts the archive itself, plus "mods" if the root was made. A further name would be
    // something written outside the root.
    EXPECT_EQ(names_in(installer.dir.path()).size(), fs::exists(installer.runtime.root) ? 2u : 1u) << c.name;
  }
}

TEST(ModArchive, LimitsAndNamesThatPass) {
  Installer installer;
  std::string error;
  EXPECT_FALSE(installer.install(zip_build({zip_stored("manifest.toml", zip_test_manifest())}), &error, false, "p.zip"));
  EXPECT_EQ(error, "SNES mod archives must use the .snesmod extension");
  EXPECT_FALSE(installer.install("", &error, false, ".snesmod"));
  EXPECT_EQ(error, "SNES mod archives must use the .snesmod extension");
  EXPECT_FALSE(installer.install("", &error, false, "P.SNESMOD"));

  // Backslash, "..", "//" and "." are resolved inside the package folder, so the entries arrive as
  // dir/file.bin, b.bin and c/d/e.bin. These five and the 4091 folders below make 4096, a count
  // that is still accepted.
  std::vector<ZipEntrySpec> entries = {zip_stored("manifest.toml", zip_test_manifest()),
                                       zip_stored("dir\\file.bin", "one"), zip_stored("a/../b.bin", "two"),
                                       zip_stored("c//d/./e.bin", "three"), zip_stored("empty.bin", "")};
  for (int i = 0; i < 4091; i++) entries.push_back(zip_stored("many/" + std::to_string(i) + "/", ""));
  ASSERT_EQ(entries.size(), 4096u);
  ZipBuildOptions o;
  // With nothing after it, the longest comment puts the end record 65,557 bytes before the end,
  // the farthest point that must be searched.
  o.comment = std::string(65535, 'c');
  ASSERT_TRUE(installer.install(zip_build(entries, o), &error)) << error;
  const fs::path dest = installer.installed();
  EXPECT_EQ(read_file_text((dest / "dir/file.bin").string()), "one");
  EXPECT_EQ(read_file_text((dest / "b.bin").string()), "two");
  EXPECT_EQ(read_file_text((dest / "c/d/e.bin").string()), "three");
  EXPECT_TRUE(fs::is_regular_file(dest / "empty.bin"));
  EXPECT_TRUE(fs::is_directory(dest / "many/4090"));
  EXPECT_TRUE(installer.no_staging());
}

TEST(ModArchive, HostileVersionsMakeNothing) {
  // The version becomes a folder name under the package's id, so these values would climb out,
  // name an absolute place or add a level.
  for (const char* version : {"../../x", "/abs/x", "..", "a/b"}) {
    Installer installer;
    std::string error;
    EXPECT_FALSE(installer.install(zip_build({zip_stored("manifest.toml", zip_test_manifest("demo.pack", version))}),
                                   &error, true));
    EXPECT_EQ(error, "manifest has an invalid version") << version;
    EXPECT_TRUE(installer.no_staging());
    EXPECT_EQ(names_in(installer.dir.path()), (std::vector<std::string>{"mods", "p.snesmod"})) << version;
    EXPECT_TRUE(names_in(fs::path(installer.runtime.root) / "packages").empty()) << version;
  }
}

TEST(ModArchive, ReplacingKeepsTheOldVersionUntilTheNewOneIsInPlace) {
  Installer installer;
  const auto archive = [](const std::string& marker) {
    return zip_build({zip_stored("manifest.toml", zip_test_manifest()), zip_stored("marker.txt", marker)});
  };
  std::string error;
  ASSERT_TRUE(installer.install(archive("first"), &error)) << error;
  EXPECT_FALSE(installer.install(archive("second"), &error));
  EXPECT_EQ(error, "demo.pack 1.0.0 is already installed");
  const std::string marker = (installer.installed() / "marker.txt").string();
  EXPECT_EQ(read_file_text(marker), "first");

  // The old version moves aside, then the staging folder cannot be renamed into place.
  mod_fs_fail_for_tests(kModFsRename, 1, std::errc::io_error);
  EXPECT_FALSE(installer.install(archive("second"), &error, true));
  // Takes back the injected failure, so that the installs that follow meet the real file system
  // again.
  mod_fs_reset_for_tests();
  EXPECT_EQ(error, "cannot publish installed package: " + std::make_error_code(std::errc::io_error).message());
  // The old version had been moved aside by then, so this shows that it was put back.
  EXPECT_EQ(read_file_text(marker), "first");
  EXPECT_TRUE(installer.no_staging());

  // With 0 instead of 1 the very first rename fails, the one that moves the old version aside, so
  // the message differs and nothing has to be put back.
  mod_fs_fail_for_tests(kModFsRename, 0, std::errc::permission_denied);
  EXPECT_FALSE(installer.install(archive("second"), &error, true));
  mod_fs_reset_for_tests();
  EXPECT_EQ(error.rfind("cannot replace the installed package: ", 0), 0u) << error;
  EXPECT_EQ(read_file_text(marker), "first");
  EXPECT_TRUE(installer.no_staging());

  // One write goes through, manifest.toml, and the second fails, which is marker.txt as the
  // message confirms.
  mod_fs_fail_for_tests(kModFsWriteFile, 1, std::errc::no_space_on_device);
  EXPECT_FALSE(installer.install(archive("second"), &error, true));
  mod_fs_reset_for_tests();
  EXPECT_EQ(error, "cannot extract archive entry: marker.txt");
  EXPECT_TRUE(installer.no_staging());

  mod_fs_fail_for_tests(kModFsMakeDirectory, 0, std::errc::file_exists);
  EXPECT_FALSE(installer.install(archive("second"), &error, true));
  mod_fs_reset_for_tests();
  EXPECT_EQ(error, "cannot create staging directory: " + std::make_error_code(std::errc::file_exists).message());

  ASSERT_TRUE(installer.install(archive("second"), &error, true)) << error;
  EXPECT_EQ(read_file_text(marker), "second");
  EXPECT_TRUE(installer.no_staging());
}

TEST(ModArchive, LinkUnderPackagesCannotCarryTheInstallOutside) {
  Installer installer;
  // The link's target already holds a 1.0.0 folder, so packages/demo.pack/1.0.0 looks like an
  // installed version. With replacing allowed, an install that followed the link would move or
  // delete files there.
  const fs::path outside = fs::path(installer.dir.path()) / "outside";
  fs::create_directories(outside / "1.0.0");
  write_text_file((outside / "1.0.0" / "keep.txt").string(), "keep");
  fs::create_directories(fs::path(installer.runtime.root) / "packages");
  fs::create_directory_symlink(outside, fs::path(installer.runtime.root) / "packages" / "demo.pack");
  std::string error;
  EXPECT_FALSE(installer.install(zip_build({zip_stored("manifest.toml", zip_test_manifest())}), &error, true));
  EXPECT_EQ(error, "cannot publish installed package: the package folder lies outside the mods folder");
  EXPECT_EQ(read_file_text((outside / "1.0.0" / "keep.txt").string()), "keep");
  EXPECT_EQ(names_in(outside / "1.0.0"), std::vector<std::string>{"keep.txt"});
  EXPECT_TRUE(installer.no_staging());
}

TEST(ModArchive, ReadFileTakesOnlyRegularFiles) {
  TempDir dir;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(read_file(dir.path(), bytes, &error));
  EXPECT_EQ(error, "cannot open " + dir.path());
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_file(fifo, bytes, &error));  // returns at once instead of waiting for a writer
  EXPECT_EQ(error, "cannot open " + fifo);
  EXPECT_FALSE(read_file(dir.file("missing"), bytes, &error));
  EXPECT_EQ(error, "cannot open " + dir.file("missing"));
  // The length is passed because a zero byte would end the literal. Zero, 0x1A and carriage return
  // must come back unchanged.
  ASSERT_TRUE(read_file(dir.write("f", std::string("a\0\x1a\r", 4)), bytes, &error));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 0, 0x1a, '\r'}));
}

}  // namespace
