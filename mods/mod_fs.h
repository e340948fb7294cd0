// mods/mod_fs.h
//
// The mod runtime's file operations: the whole-file reader, the folder operations of the
// installer and the publishing of state.toml. Paths are bytes. Every operation that changes the
// disk goes through here so that a test can make one of them fail as a full or read-only disk
// would (tests run as root, where permissions cannot produce those failures).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "mods/mod_model.h"

namespace Ostraveil {

// The largest archive (and the largest total an archive may expand to).
constexpr uint64_t kArchiveMaxBytes = 268435456;

// Reads a regular file whole, without blocking on a pipe or a device. Failures: "cannot open "
// + path (missing, not a regular file, no access), "archive is too large" (over
// kArchiveMaxBytes), "cannot read " + path.
bool read_file(const Path& path, std::vector<uint8_t>& bytes, std::string* error);

enum ModFsOp {
  kModFsMakeDirectory,   // one new folder; fails when it exists
  kModFsMakeDirectories, // a folder and its missing parents
  kModFsRename,
  kModFsRemoveAll,
  kModFsWriteFile,       // an extracted file: created or truncated, written, synced
  kModFsPublish,         // a file that matters, through the publish helper
  kModFsOpCount,
};

std::error_code mod_fs_make_directory(const Path& path);
std::error_code mod_fs_make_directories(const Path& path);
std::error_code mod_fs_rename(const Path& from, const Path& to);
std::error_code mod_fs_remove_all(const Path& path);
std::error_code mod_fs_write_file(const Path& path, const uint8_t* data, size_t size);
// Syncs a folder so that a rename into it survives a power cut; best effort.
void mod_fs_sync_folder(const Path& path);

enum class PublishFailure { kNone, kOpen, kWrite, kPublish };
// Publishes path through the publish helper ("<path>.tmp", sync, rename over). On failure the
// old file is untouched; *failure says which step failed and the result carries the system error.
std::error_code mod_fs_publish(const Path& path, const std::string& content, PublishFailure* failure);

// Test seam: the call of op after `skip` more successful ones fails once with `error`, without
// touching the disk (for kModFsPublish: the step given by `publish_step`).
void mod_fs_fail_for_tests(ModFsOp op, int skip, std::errc error,
                           PublishFailure publish_step = PublishFailure::kPublish);
void mod_fs_reset_for_tests();

// Plain system text of an error code, for the messages.
std::string system_text(const std::error_code& error);

}  // namespace Ostraveil
