// mods/mod_export.cpp
//
// The stored-only ZIP writer, the package digest with its memo, and the blob functions.
//
// The walk packs regular files only and builds each name from the components it descended
// through, never from a resolved path: a link inside a package (to a file or a folder outside it)
// is neither followed nor packed, so an export cannot carry an outside file to a peer nor rename
// one. The size limit counts every byte of the finished archive (headers, central directory, end
// record), since a receiver refuses anything larger.
//
// A received blob is written under a fresh ".incoming-" name made with O_EXCL, installed through
// the archive installer (which keeps it inside the package tree) and removed whatever happened.
#include "mods/mod_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/crc32.h"
#include "host/sha256.h"
#include "mods/mod_archive.h"
#include "mods/mod_catalog.h"
#include "mods/mod_fs.h"
#include "mods/mod_validation.h"

namespace fs = std::filesystem;

namespace Ostraveil {

namespace {

// Zero stands for "no override", so a test can lower or raise the limit but cannot ask for a limit
// of zero bytes.
uint64_t s_limit_for_tests = 0;

uint64_t archive_limit() { return s_limit_for_tests ? s_limit_for_tests : kArchiveMaxBytes; }

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

struct TreeFile {
  std::vector<std::string> parts;  // components below the package folder
  Path path;
};

// Collects the regular files below folder. Links of every kind and other special files are left
// out. Stops early once more files than an archive may hold have been seen.
bool collect_files(const Path& folder, std::vector<std::string>& prefix, std::vector<TreeFile>& files,
                   std::error_code& error) {
  fs::directory_iterator it(folder, error);
  if (error) return false;
  // prefix is one stack shared by the whole recursion: each name is pushed before the entry is
  // looked at and popped after, so a file copies its full component list. A file a.bin in the
  // folder gfx is stored as {"gfx", "a.bin"}. The failing returns skip the pop, so after a false
  // result prefix is of no further use.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return false;
    // symlink_status reports on the link itself, not on its target, so a link matches neither
    // branch below and drops out.
    const fs::file_status status = it->symlink_status(error);
    if (error) return false;
    prefix.push_back(it->path().filename().string());
    if (status.type() == fs::file_type::directory) {
      if (!collect_files(it->path(), prefix, files, error)) return false;
    } else if (status.type() == fs::file_type::regular) {
      files.push_back(TreeFile{prefix, it->path()});
    }
    prefix.pop_back();
    // The callers up the recursion see the same oversized list and stop as well. True is returned
    // because the walk did not fail; zip_store_tree makes the refusal from the count.
    if (files.size() > kArchiveMaxEntries) return true;
  }
  // A failed increment can also leave the iterator at the end, which skips the check inside the
  // loop, so the error is tested once more here.
  return !error;
}

// Thirty fixed bytes followed by the name; the size sum in zip_store_tree counts on exactly that.
// The size goes in twice because stored data has equal compressed and uncompressed sizes.
void put_local_header(std::vector<uint8_t>& out, uint32_t crc, uint32_t size, const std::string& name) {
  put32(out, 0x04034b50);
  put16(out, 20);
  put16(out, 0);  // flags: no UTF-8 flag, peers compare these bytes
  put16(out, 0);  // stored
  put16(out, 0);  // time
  put16(out, 0);  // date
  put32(out, crc);
  put32(out, size);
  put32(out, size);
  put16(out, uint16_t(name.size()));
  put16(out, 0);
  out.insert(out.end(), name.begin(), name.end());
}

uint64_t nanoseconds_now() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
}

std::string sha256_hex(const uint8_t* data, size_t size) {
  uint8_t digest[kSha256DigestSize];
  sha256_compute(data, size, digest);
  return hex32(digest);
}

// Looks up with find, so asking for an unknown package adds no empty entry to the catalog. The
// result points into runtime.packages and is usable only while that entry stays there.
Package* find_installed(Runtime& runtime, const std::string& id, const std::string& version) {
  auto versions = runtime.packages.find(id);
  if (versions == runtime.packages.end()) return nullptr;
  auto found = versions->second.find(version);
  return found == versions->second.end() ? nullptr : &found->second;
}

// Writes the blob to a new file; false (nothing left behind) when it cannot be made whole.
bool write_incoming(const Path& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    // A write that returns zero counts as a failure too; otherwise the loop could spin without
    // making progress.
    if (put <= 0) {
      ok = false;
      break;
    }
    done += size_t(put);
  }
  // close can be the first call to report a write that failed late, so its result decides as well.
  if (close(fd) != 0) ok = false;
  // The caller sets up its IncomingGuard only after this function succeeds, so a partial file has
  // to be removed here. When open fails nothing is unlinked, since an existing file of that name
  // is not ours.
  if (!ok) unlink(path.c_str());
  return ok;
}

// Removes the incoming file on every way out, exceptions included.
struct IncomingGuard {
  Path path;
  ~IncomingGuard() {
    if (!path.empty()) unlink(path.c_str());
  }
};

// The flat functions call this before any check, so a caller that reads its text buffers after a
// refusal finds an empty string and not old contents.
void clear_out(char* buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
}

}  // namespace

void put16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(uint8_t(value));
  bytes.push_back(uint8_t(value >> 8));
}

// Low half first, and put16 writes the low byte first, so the value is little-endian on any host
// as ZIP requires: 0x04034b50 becomes the bytes 50 4b 03 04.
void put32(std::vector<uint8_t>& bytes, uint32_t value) {
  put16(bytes, uint16_t(value));
  put16(bytes, uint16_t(value >> 16));
}

std::string hex32(const uint8_t (&digest)[32]) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (const uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

void copy_out(char* buffer, uint32_t size, const std::string& text) {
  // The zero test also protects size - 1 below, which is unsigned and would wrap. With size 4 the
  // text "digest" arrives as "dig" and a NUL.
  if (!buffer || size == 0) return;
  const size_t length = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = 0;
}

void zip_store_set_limit_for_tests(uint64_t limit) { s_limit_for_tests = limit; }

// Works in passes: collect and sort the files, check every name while adding up the directory
// size, then write the entries and after them the central directory. Nothing is appended before
// all names have passed, but a read error or the size limit can stop it midway, so bytes must be
// thrown away on failure. Entry offsets count from the start of bytes, so the vector has to be
// empty on entry.
bool zip_store_tree(const Path& directory, std::vector<uint8_t>& bytes, std::string* error) {
  std::vector<TreeFile> files;
  std::vector<std::string> prefix;
  std::error_code code;
  if (!directory.empty()) {
    // Opened only as a test: a folder that is missing or cannot be opened leaves files empty and
    // gets the "package directory is empty" answer below.
    fs::directory_iterator probe(directory, code);
    if (!code) {
      // The folder itself opens; a failure below it is a walk error, not an empty package.
      if (!collect_files(directory, prefix, files, code)) {
        return fail(error, "cannot walk the package: " + system_text(code));
      }
    }
  }
  if (files.empty()) return fail(error, "package directory is empty");
  // collect_files reports success when it stops early, so this check is what keeps a cut-off list
  // from being packed as if it were the whole package.
  if (files.size() > kArchiveMaxEntries) return fail(error, "package has too many files");
  // Component by component: "a" and its folder's files come before "a.txt".
  std::sort(files.begin(), files.end(), [](const TreeFile& a, const TreeFile& b) { return a.parts < b.parts; });

  std::vector<std::string> names;
  names.reserve(files.size());
  uint64_t directory_bytes = 22;  // the end record
  for (const TreeFile& file : files) {
    std::string name;
    for (const std::string& part : file.parts) {
      if (!name.empty()) name += '/';
      name += part;
    }
    if (name.empty()) return fail(error, "cannot relativize " + file.path.string());
    // One unacceptable name refuses the whole package; leaving the file out would give a digest
    // that does not describe the installed contents.
    if (!safe_archive_name(name)) return fail(error, "unsafe path in package: " + name);
    // 46 is the fixed part of a central directory record, written in the second loop below.
    directory_bytes += 46 + name.size();
    names.push_back(std::move(name));
  }

  const uint64_t limit = archive_limit();
  std::vector<uint32_t> crcs, sizes, offsets;
  std::vector<uint8_t> data;
  for (size_t i = 0; i < files.size(); i++) {
    if (!read_file(files[i].path, data, error)) return false;
    const uint64_t entry_bytes = 30 + names[i].size() + data.size();
    // The whole directory is counted from the first file on, so after the last file this sum is
    // the exact final size. A single file a.txt of 10 bytes gives 30 + 5 + 10 for the entry and 22
    // + 46 + 5 for the directory, 118 in all. An archive of exactly the limit passes. The standard
    // limit also keeps sizes and offsets within the 32-bit fields.
    if (bytes.size() + entry_bytes + directory_bytes > limit) {
      return fail(error, "package exceeds the archive size limit");
    }
    // Taken before the header is appended, because the directory record must point at the local
    // header and not at the data.
    offsets.push_back(uint32_t(bytes.size()));
    crcs.push_back(crc32_compute(data.data(), data.size()));
    sizes.push_back(uint32_t(data.size()));
    put_local_header(bytes, crcs.back(), sizes.back(), names[i]);
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  const uint32_t directory_offset = uint32_t(bytes.size());
  for (size_t i = 0; i < files.size(); i++) {
    put32(bytes, 0x02014b50);
    put16(bytes, 20);  // made by
    put16(bytes, 20);  // needed
    // Flags, method, time and date, in that order; they repeat the zeros of the local header and
    // have to change together with it.
    put16(bytes, 0);
    put16(bytes, 0);
    put16(bytes, 0);
    put16(bytes, 0);
    put32(bytes, crcs[i]);
    put32(bytes, sizes[i]);
    put32(bytes, sizes[i]);
    put16(bytes, uint16_t(names[i].size()));
    put16(bytes, 0);  // extra
    put16(bytes, 0);  // comment
    put16(bytes, 0);  // disk
    put16(bytes, 0);  // internal attributes
    put32(bytes, 0);  // external attributes
    put32(bytes, offsets[i]);
    bytes.insert(bytes.end(), names[i].begin(), names[i].end());
  }
  // Measured before the end record is appended, so those 22 bytes are not part of the directory
  // size.
  const uint32_t directory_size = uint32_t(bytes.size()) - directory_offset;
  put32(bytes, 0x06054b50);
  put16(bytes, 0);
  put16(bytes, 0);
  // The count appears twice, for this disk and for the whole archive, which are the same in a
  // one-part archive.
  put16(bytes, uint16_t(files.size()));
  put16(bytes, uint16_t(files.size()));
  put32(bytes, directory_size);
  put32(bytes, directory_offset);
  put16(bytes, 0);
  return true;
}

// The first call reads and packs every file of the package; later calls are a map lookup. Files
// changed on disk therefore go unnoticed until forget_package_memos drops the entry.
bool package_digest(Runtime& runtime, const std::string& id, const std::string& version, std::string& digest) {
  const std::string key = id + "@" + version;
  auto known = runtime.digest_memo.find(key);
  if (known != runtime.digest_memo.end()) {
    digest = known->second;
    // A real digest has 64 digits, so an empty text can only be a remembered failure.
    return !digest.empty();
  }
  runtime.digest_memo[key].clear();  // a failure below stays remembered
  digest.clear();
  Package* package = find_installed(runtime, id, version);
  if (!package) return false;
  std::vector<uint8_t> archive;
  if (!zip_store_tree(package->directory, archive, nullptr)) return false;
  digest = sha256_hex(archive.data(), archive.size());
  runtime.digest_memo[key] = digest;
  return true;
}

void forget_package_memos(Runtime& runtime, const std::string& id, const std::string& version) {
  // Must be built the same way as the key in package_digest, or the erase misses the entry.
  const std::string key = id + "@" + version;
  runtime.digest_memo.erase(key);
  runtime.claim_memo.erase(key);
}

}  // namespace Ostraveil

using namespace Ostraveil;

int snes_mod_runtime_package_digest_c(const char* id, const char* version, char* digest, uint32_t digest_size) {
  clear_out(digest, digest_size);
  return mod_flat_call("snes_mod_runtime_package_digest_c", 0, [&]() -> int {
    Runtime& runtime = state();
    if (!id || !runtime.initialized) return 0;
    std::string wanted = version ? version : "";
    if (wanted.empty()) {
      Package* selected = selected_package(runtime, id);
      if (!selected) return 0;
      wanted = selected->version;
    }
    std::string text;
    if (!package_digest(runtime, id, wanted, text)) return 0;
    // Without a buffer the call only asks whether the digest can be had.
    if (!digest) return 1;
    // A buffer too short for 64 digits and the NUL is refused and stays empty, as a cut digest
    // would match nothing.
    if (digest_size < 65) return 0;
    copy_out(digest, digest_size, text);
    return 1;
  });
}

int snes_mod_runtime_export_package_c(const char* id, const char* version, uint8_t** blob, uint32_t* blob_size,
                                      char* digest, uint32_t digest_size, char* error, uint32_t error_size) {
  clear_out(digest, digest_size);
  clear_out(error, error_size);
  // Cleared before any check, so after an early refusal the caller holds no stale pointer to free.
  if (blob) *blob = nullptr;
  if (blob_size) *blob_size = 0;
  return mod_flat_call("snes_mod_runtime_export_package_c", 0, [&]() -> int {
    const auto refuse = [&](const std::string& message) {
      copy_out(error, error_size, message);
      return 0;
    };
    if (!id || !version || !blob || !blob_size) return refuse("bad arguments");
    Runtime& runtime = state();
    if (!runtime.initialized) return refuse("mod runtime is not initialized");
    // Looked up separately from find_installed only to tell an unknown package from a missing
    // version in the message.
    auto versions = runtime.packages.find(id);
    if (versions == runtime.packages.end()) return refuse(std::string("not installed: ") + id);
    Package* package = find_installed(runtime, id, version);
    if (!package) return refuse(std::string(id) + " is not installed at version " + version);
    std::vector<uint8_t> archive;
    std::string message;
    if (!zip_store_tree(package->directory, archive, &message)) {
      return refuse(message.empty() ? "could not pack the package" : message);
    }
    // Computed from the bytes about to be handed out and not taken from digest_memo, so digest and
    // blob belong together even if the files changed since the memo was made.
    const std::string text = sha256_hex(archive.data(), archive.size());
    // Comes before the allocation, so this refusal has no block to release.
    if (digest && digest_size < 65) return refuse("digest buffer too small");
    copy_out(digest, digest_size, text);
    void* block = std::malloc(archive.empty() ? 1 : archive.size());
    if (!block) return refuse("out of memory packing the package");
    if (!archive.empty()) std::memcpy(block, archive.data(), archive.size());
    *blob = static_cast<uint8_t*>(block);
    *blob_size = uint32_t(archive.size());
    return 1;
  });
}

// Pairs with the malloc in the export function; a null blob is allowed.
void snes_mod_runtime_free_blob_c(void* blob) { std::free(blob); }

int snes_mod_runtime_install_blob_c(const uint8_t* blob, uint32_t blob_size, const char* expected_digest,
                                    char* id, uint32_t id_size, char* version, uint32_t version_size,
                                    char* error, uint32_t error_size) {
  clear_out(id, id_size);
  clear_out(version, version_size);
  clear_out(error, error_size);
  return mod_flat_call("snes_mod_runtime_install_blob_c", 0, [&]() -> int {
    const auto refuse = [&](const std::string& message) {
      copy_out(error, error_size, message);
      return 0;
    };
    if (!blob || blob_size == 0) return refuse("nothing was received");
    if (!expected_digest || !*expected_digest) {
      return refuse("refusing to install without a digest to check against");
    }
    Runtime& runtime = state();
    if (!runtime.initialized) return refuse("mod runtime is not initialized");
    std::string expected = expected_digest;
    // sha256_hex writes lower-case digits, so the expected text is lowered before the two are
    // compared as plain strings.
    for (char& c : expected) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    // Checked on the bytes in memory before anything touches the disk, so a mismatch leaves the
    // package tree as it was.
    if (sha256_hex(blob, blob_size) != expected) {
      return refuse("the package that arrived is not the one the host sent (digest mismatch); nothing was installed");
    }
    mod_fs_make_directories(runtime.root);  // a failure shows at the open below
    // The time stamp only makes a clash of names unlikely; if one happens, the O_EXCL open fails
    // and the install is refused.
    const Path incoming = runtime.root / (".incoming-" + std::to_string(nanoseconds_now()) + ".snesmod");
    if (!write_incoming(incoming, blob, blob_size)) return refuse("cannot write the incoming package");
    std::string installed_id, installed_version, message;
    bool installed = false;
    {
      // The inner block ends the guard's life here, so the incoming file is gone before the
      // catalog is scanned again.
      IncomingGuard guard{incoming};
      installed = install_archive(runtime, incoming, &installed_id, &installed_version, &message, true);
    }
    if (!installed) return refuse(message.empty() ? "the package could not be installed" : message);
    // Empties whatever install_archive may have put there, so the text tested below can only come
    // from scan.
    message.clear();
    // From here on a result of 0 no longer means that nothing changed: the package is installed,
    // but it is not selected.
    if (!scan(runtime, &message)) {
      return refuse(message.empty() ? "installed, but the mod catalog could not be re-read" : message);
    }
    // Creates the selection entry for a package that had none; an existing entry changes only its
    // version. The validation is refreshed afterwards so that it judges the new choice.
    runtime.selection[installed_id].version = installed_version;
    refresh_validation();
    copy_out(id, id_size, installed_id);
    copy_out(version, version_size, installed_version);
    return 1;
  });
}
