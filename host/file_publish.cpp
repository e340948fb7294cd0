// host/file_publish.cpp
//
// The publish sequence: write the .tmp, fflush, fsync, fclose, rename over the destination, then
// fsync the folder so the rename itself survives a power cut. The old file is never opened for
// writing, so every failure before the rename leaves it byte for byte as it was; a failed rename
// leaves it too (rename replaces atomically or not at all).
//
// The .tmp is always a file of our own making: whatever was left at its name (a stale .tmp, a
// link someone placed there, a pipe, a device node) is removed first, and the name is then
// created new with O_EXCL and O_NOFOLLOW, so nothing is ever written through a link and no open
// can wait on a pipe. A link at the destination is replaced by the rename like any file; its
// target is never opened. Just before the rename the .tmp name is checked to still be the file
// written: another program publishing the same name at the same moment would otherwise have its
// half-written file renamed over the destination by us.
#include "host/file_publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

static long long s_write_limit = -1;
static void (*s_step_hook)(const char*, FilePublishStep) = nullptr;

void FilePublishSetWriteLimitForTests(long long bytes) { s_write_limit = bytes; }
void FilePublishSetStepHookForTests(void (*hook)(const char*, FilePublishStep)) { s_step_hook = hook; }

static void step(const FilePublish* fp, FilePublishStep done) {
  if (s_step_hook) s_step_hook(fp->path, done);
}

char* FilePublishSiblingName(const char* path, const char* suffix) {
  if (!path || !suffix) return nullptr;
  size_t a = strlen(path), b = strlen(suffix);
  char* name = static_cast<char*>(malloc(a + b + 1));
  if (!name) return nullptr;
  memcpy(name, path, a);
  memcpy(name + a, suffix, b + 1);
  return name;
}

static void clear_record(FilePublish* fp) {
  free(fp->path);
  free(fp->tmp_path);
  fp->file = nullptr;
  fp->path = nullptr;
  fp->tmp_path = nullptr;
  fp->failed = false;
}

bool FilePublishBegin(FilePublish* fp, const char* path) {
  fp->file = nullptr;
  fp->path = nullptr;
  fp->tmp_path = nullptr;
  fp->failed = false;
  if (!path || !*path) {
    errno = EINVAL;
    return false;
  }
  fp->path = FilePublishSiblingName(path, "");
  fp->tmp_path = FilePublishSiblingName(path, ".tmp");
  if (!fp->path || !fp->tmp_path) {
    clear_record(fp);
    errno = ENOMEM;
    return false;
  }
  // Whatever is at the temporary name is no file of ours: unlink removes a link itself, never
  // its target, and does not block on a pipe. A folder there stays, and the failure says so.
  if (unlink(fp->tmp_path) != 0 && errno == EISDIR) {
    clear_record(fp);
    errno = EISDIR;
    return false;
  }
  const int fd = open(fp->tmp_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) fp->file = fdopen(fd, "wb");
  if (!fp->file) {
    int saved = errno;
    if (fd >= 0) {
      close(fd);
      unlink(fp->tmp_path);
    }
    clear_record(fp);
    errno = saved;
    return false;
  }
  step(fp, kPublishOpened);
  return true;
}

bool FilePublishWrite(FilePublish* fp, const void* data, size_t length) {
  if (!fp->file || fp->failed) return false;
  if (length == 0) return true;
  size_t allowed = length;
  if (s_write_limit >= 0) {
    if ((unsigned long long)s_write_limit < length) allowed = size_t(s_write_limit);
    s_write_limit -= (long long)allowed;
  }
  size_t written = fwrite(data, 1, allowed, fp->file);
  if (written != length) {
    if (allowed != length) errno = ENOSPC;
    fp->failed = true;
    return false;
  }
  step(fp, kPublishWrote);
  return true;
}

static void sync_parent_folder(const char* path) {
  const char* slash = strrchr(path, '/');
  char* folder = nullptr;
  if (!slash) {
    folder = FilePublishSiblingName(".", "");
  } else if (slash == path) {
    folder = FilePublishSiblingName("/", "");
  } else {
    folder = static_cast<char*>(malloc(size_t(slash - path) + 1));
    if (folder) {
      memcpy(folder, path, size_t(slash - path));
      folder[slash - path] = 0;
    }
  }
  if (!folder) return;
  int fd = open(folder, O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);  // best effort: some file systems refuse to sync a folder
    close(fd);
  }
  free(folder);
}

// The .tmp name still names the file open in fd: nobody removed or replaced it meanwhile.
static bool still_ours(int fd, const char* tmp_path) {
  struct stat open_file, named;
  if (fstat(fd, &open_file) != 0 || lstat(tmp_path, &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

bool FilePublishCommit(FilePublish* fp) {
  if (!fp->file) return false;
  bool ok = !fp->failed;
  if (ok && fflush(fp->file) != 0) ok = false;
  if (ok) step(fp, kPublishFlushed);
  if (ok && fsync(fileno(fp->file)) != 0) ok = false;
  if (ok) step(fp, kPublishSynced);
  bool ours = true;
  if (ok && !still_ours(fileno(fp->file), fp->tmp_path)) {
    ok = ours = false;
    errno = EBUSY;
  }
  int saved = errno;
  if (fclose(fp->file) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  fp->file = nullptr;
  if (ok) step(fp, kPublishClosed);
  if (ok && rename(fp->tmp_path, fp->path) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    if (ours) remove(fp->tmp_path);  // another writer's .tmp is left to it
  } else {
    step(fp, kPublishRenamed);
    sync_parent_folder(fp->path);
    step(fp, kPublishFolderSynced);
  }
  clear_record(fp);
  errno = ok ? 0 : saved;
  return ok;
}

void FilePublishAbort(FilePublish* fp) {
  if (fp->file) {
    const bool ours = fp->tmp_path && still_ours(fileno(fp->file), fp->tmp_path);
    fclose(fp->file);
    fp->file = nullptr;
    if (ours) remove(fp->tmp_path);
  }
  clear_record(fp);
}

bool FilePublishWhole(const char* path, const void* data, size_t length) {
  FilePublish fp;
  if (!FilePublishBegin(&fp, path)) return false;
  if (!FilePublishWrite(&fp, data, length)) {
    int saved = errno;
    FilePublishAbort(&fp);
    errno = saved;
    return false;
  }
  return FilePublishCommit(&fp);
}
