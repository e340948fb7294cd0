// mods/mod_fs.cpp
//
// POSIX underneath: open with O_NONBLOCK and fstat on the descriptor so a FIFO or a device never
// blocks or feeds an endless stream, mkdir for the staging folder (a name that exists is an
// error, never reused), rename for publishing a whole folder, and the project's publish helper
// for state.toml. The failure seam sits in front of each operation.
#include "mods/mod_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/file_publish.h"

namespace Ostraveil {

namespace {

struct InjectedFailure {
  int skip = -1;  // negative: none armed
  std::errc error = std::errc::io_error;
  PublishFailure publish_step = PublishFailure::kPublish;
};
InjectedFailure s_inject[kModFsOpCount];

bool injected(ModFsOp op, std::error_code* error, PublishFailure* step = nullptr) {
  InjectedFailure& f = s_inject[op];
  if (f.skip < 0) return false;
  if (f.skip > 0) {
    f.skip--;
    return false;
  }
  f.skip = -1;
  *error = std::make_error_code(f.error);
  if (step) *step = f.publish_step;
  return true;
}

std::error_code errno_code() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::string system_text(const std::error_code& error) { return error.message(); }

bool read_file(const Path& path, std::vector<uint8_t>& bytes, std::string* error) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    if (error) *error = "cannot open " + path.string();
    return false;
  }
  if (info.st_size < 0 || uint64_t(info.st_size) > kArchiveMaxBytes) {
    close(fd);
    if (error) *error = "archive is too large";
    return false;
  }
  bytes.resize(size_t(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a file that shrank while read is as unreadable as a failing one
    done += size_t(got);
  }
  close(fd);
  if (done != bytes.size()) {
    bytes.clear();
    if (error) *error = "cannot read " + path.string();
    return false;
  }
  return true;
}

std::error_code mod_fs_make_directory(const Path& path) {
  std::error_code error;
  if (injected(kModFsMakeDirectory, &error)) return error;
  if (mkdir(path.c_str(), 0777) != 0) return errno_code();
  return {};
}

std::error_code mod_fs_make_directories(const Path& path) {
  std::error_code error;
  if (injected(kModFsMakeDirectories, &error)) return error;
  std::filesystem::create_directories(path, error);
  return error;
}

std::error_code mod_fs_rename(const Path& from, const Path& to) {
  std::error_code error;
  if (injected(kModFsRename, &error)) return error;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_code();
  return {};
}

std::error_code mod_fs_remove_all(const Path& path) {
  std::error_code error;
  if (injected(kModFsRemoveAll, &error)) return error;
  std::filesystem::remove_all(path, error);
  return error;
}

std::error_code mod_fs_write_file(const Path& path, const uint8_t* data, size_t size) {
  std::error_code error;
  if (injected(kModFsWriteFile, &error)) return error;
  // O_NOFOLLOW: a name inside the staging folder is never a link the archive could have planted.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno_code();
  size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error = put < 0 ? errno_code() : std::make_error_code(std::errc::no_space_on_device);
      close(fd);
      return error;
    }
    done += size_t(put);
  }
  // Synced before the folder is renamed into place, so a published package is whole on disk.
  if (fsync(fd) != 0) error = errno_code();
  if (close(fd) != 0 && !error) error = errno_code();
  return error;
}

void mod_fs_sync_folder(const Path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // some file systems refuse to sync a folder; nothing more can be done then
  close(fd);
}

std::error_code mod_fs_publish(const Path& path, const std::string& content, PublishFailure* failure) {
  std::error_code error;
  PublishFailure step = PublishFailure::kNone;
  if (injected(kModFsPublish, &error, &step)) {
    *failure = step;
    return error;
  }
  *failure = PublishFailure::kNone;
  FilePublish fp;
  if (!FilePublishBegin(&fp, path.c_str())) {
    *failure = PublishFailure::kOpen;
    return errno_code();
  }
  // Flushed here so that a write error (a full disk) is told apart from a failing rename.
  if (!FilePublishWrite(&fp, content.data(), content.size()) || fflush(fp.file) != 0) {
    error = errno_code();
    FilePublishAbort(&fp);
    *failure = PublishFailure::kWrite;
    return error;
  }
  if (!FilePublishCommit(&fp)) {
    *failure = PublishFailure::kPublish;
    return errno_code();
  }
  return {};
}

void mod_fs_fail_for_tests(ModFsOp op, int skip, std::errc error, PublishFailure publish_step) {
  s_inject[op] = InjectedFailure{skip, error, publish_step};
}

void mod_fs_reset_for_tests() {
  for (InjectedFailure& f : s_inject) f = InjectedFailure{};
}

}  // namespace Ostraveil
