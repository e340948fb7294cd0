// launcher/launcher_files.cpp
//
// Sidecars are looked up in the working directory first and beside the executable second, so a
// player who starts the launcher from a shortcut elsewhere still finds the last game; they are
// written to both places for the same reason. A sidecar's first line must be a whole path: a
// line longer than the buffer is skipped rather than cut, because a cut path can name another
// file. Files are only ever read as regular files opened without blocking (a pipe under a
// sidecar's name would otherwise stall start-up), and a sidecar that exists but cannot be read is
// left alone instead of being replaced.
#include "launcher/launcher_files.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/file_publish.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_rom.h"
#include "platform/process.h"

static char s_test_exe_path[1024];
static bool s_test_exe_path_set = false;

void lm_set_exe_path_for_tests(const char* path) {
  s_test_exe_path_set = path != nullptr;
  safe_copy(s_test_exe_path, sizeof(s_test_exe_path), path);
}

void safe_copy(char* dst, size_t size, const char* text) {
  if (!dst || size == 0) return;
  if (!text) text = "";
  size_t n = strnlen(text, size - 1);
  memcpy(dst, text, n);
  dst[n] = 0;
}

static bool is_separator(char c) { return c == '/' || c == '\\'; }

static const char* file_name_part(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (is_separator(*p)) name = p + 1;
  return name;
}

// ---- Reading ----

// Opens path without blocking; on success fd is a regular file and size its length.
static LauncherReadResult open_regular(const char* path, int* fd_out, int64_t* size_out) {
  *fd_out = -1;
  *size_out = -1;
  if (!path || !path[0]) return kLauncherReadMissing;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    struct stat info;
    return (errno == ENOENT && lstat(path, &info) != 0) ? kLauncherReadMissing : kLauncherReadCannotOpen;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    close(fd);
    return kLauncherReadNotRegular;
  }
  *fd_out = fd;
  *size_out = int64_t(info.st_size);
  return kLauncherReadOk;
}

// Reads up to length bytes; the count read, or -1 on an error.
static long long read_up_to(int fd, uint8_t* buffer, size_t length) {
  size_t got = 0;
  while (got < length) {
    ssize_t n = read(fd, buffer + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += size_t(n);
  }
  return (long long)got;
}

LauncherReadResult lm_read_file(const char* path, uint8_t** out, size_t* out_size, int64_t* file_size) {
  if (out) *out = nullptr;
  if (out_size) *out_size = 0;
  if (file_size) *file_size = -1;
  int fd;
  int64_t size;
  LauncherReadResult result = open_regular(path, &fd, &size);
  if (result != kLauncherReadOk) return result;
  if (file_size) *file_size = size;
  if (uint64_t(size) > kLauncherFileMaxBytes) {
    close(fd);
    return kLauncherReadTooLarge;
  }
  if (!out) {
    close(fd);
    return kLauncherReadOk;
  }
  size_t expected = size_t(size);
  uint8_t* buffer = static_cast<uint8_t*>(malloc(expected + 1));
  if (!buffer) {
    close(fd);
    return kLauncherReadFailed;
  }
  // One byte more than fstat said is asked for, to notice a file that grew meanwhile.
  long long got = read_up_to(fd, buffer, expected + 1);
  close(fd);
  if (got != (long long)expected) {
    free(buffer);
    return kLauncherReadFailed;
  }
  buffer[expected] = 0;
  *out = buffer;
  if (out_size) *out_size = expected;
  return kLauncherReadOk;
}

bool lm_read_whole_file(const char* path, uint8_t** out, size_t* out_size) {
  if (!out) return false;
  return lm_read_file(path, out, out_size, nullptr) == kLauncherReadOk;
}

bool lm_file_opens(const char* path) { return lm_read_file(path, nullptr, nullptr, nullptr) == kLauncherReadOk; }

bool lm_copy_file(const char* source, const char* target) {
  if (!target || !target[0]) return false;
  int fd;
  int64_t size;
  if (open_regular(source, &fd, &size) != kLauncherReadOk) return false;
  FilePublish publish;
  if (!FilePublishBegin(&publish, target)) {
    close(fd);
    return false;
  }
  uint8_t block[8192];
  for (;;) {
    long long got = read_up_to(fd, block, sizeof(block));
    if (got < 0) {
      FilePublishAbort(&publish);
      close(fd);
      return false;
    }
    if (got > 0 && !FilePublishWrite(&publish, block, size_t(got))) {
      FilePublishAbort(&publish);
      close(fd);
      return false;
    }
    if (got < (long long)sizeof(block)) break;
  }
  close(fd);
  return FilePublishCommit(&publish);
}

// ---- Paths ----

bool lm_exe_dir(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  char path[1024];
  if (s_test_exe_path_set) {
    safe_copy(path, sizeof(path), s_test_exe_path);
  } else if (!platform_executable_path(path, sizeof(path))) {
    return false;
  }
  const char* name = file_name_part(path);
  if (name == path) return false;
  size_t length = size_t(name - path - 1);
  if (length == 0) length = 1;  // the root folder keeps its separator
  if (length >= size) return false;
  memcpy(out, path, length);
  out[length] = 0;
  return true;
}

bool lm_absolute_path(const char* path, char* out, size_t size) {
  if (!path || !path[0] || !out || size == 0) return false;
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), error);
  if (error) return false;
  std::string text = full.lexically_normal().string();
  if (text.empty() || text.size() >= size) return false;
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

bool lm_sidecar_name_is_path(const char* name) {
  if (!name) return false;
  if (strchr(name, '/') || strchr(name, '\\')) return true;
  return strlen(name) >= 3 && name[1] == ':';
}

int lm_same_cache_name(const char* a, const char* b) {
  if (!a || !b || !a[0] || !b[0]) return 0;
  return strcasecmp(file_name_part(a), file_name_part(b)) == 0 ? 1 : 0;
}

int lm_cache_candidate_path(const char* dir, const char* name, char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!name || !name[0]) return 0;
  int n;
  if (lm_sidecar_name_is_path(name) || !dir || !dir[0])
    n = snprintf(out, size, "%s", name);
  else
    n = snprintf(out, size, "%s/%s", dir, name);
  if (n <= 0 || size_t(n) >= size || size_t(n) > kSidecarPathMax) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

// The first line of a sidecar without its trailing CR and LF characters; false when the file
// cannot be read or the line does not fit.
static bool read_first_line(const char* path, char* line, size_t size) {
  int fd;
  int64_t file_size;
  if (open_regular(path, &fd, &file_size) != kLauncherReadOk) return false;
  uint8_t buffer[kSidecarLineMax + 2];
  long long got = read_up_to(fd, buffer, sizeof(buffer));
  close(fd);
  if (got < 0) return false;
  size_t length = 0;
  while (length < size_t(got) && buffer[length] != '\n') length++;
  // No line end within the buffer while more follows: the line is longer than a sidecar allows.
  if (length == size_t(got) && size_t(got) == sizeof(buffer)) return false;
  while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n')) length--;
  if (length > kSidecarLineMax || length >= size) return false;
  if (memchr(buffer, 0, length)) return false;
  memcpy(line, buffer, length);
  line[length] = 0;
  return true;
}

int lm_try_cached_rom_name(const char* name, char* out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  out[0] = 0;
  char exe_dir[1024];
  const char* dirs[2] = {nullptr, lm_exe_dir(exe_dir, sizeof(exe_dir)) ? exe_dir : nullptr};
  for (int i = 0; i < 2; i++) {
    if (i == 1 && !dirs[1]) break;
    char candidate[kSidecarPathMax + 1];
    if (!lm_cache_candidate_path(dirs[i], name, candidate, sizeof(candidate))) continue;
    char line[kSidecarLineMax + 1];
    if (!read_first_line(candidate, line, sizeof(line)) || !line[0]) continue;
    if (!lm_file_opens(line) || strlen(line) >= out_size) continue;
    memcpy(out, line, strlen(line) + 1);
    return 1;
  }
  return 0;
}

// ---- Writing ----

bool lm_path_fits_sidecar(const char* path) { return path && !strchr(path, '\n') && !strchr(path, '\r'); }

void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value) {
  if (!name || !name[0]) return;
  std::string target;
  if (lm_sidecar_name_is_path(name) || !dir || !dir[0]) {
    target = name;
  } else {
    target = dir;
    if (!is_separator(target.back())) target += '/';
    target += name;
  }
  if (target.size() > kSidecarPathMax) return;
  LauncherReadResult existing = lm_read_file(target.c_str(), nullptr, nullptr, nullptr);
  if (existing != kLauncherReadOk && existing != kLauncherReadMissing && existing != kLauncherReadTooLarge)
    return;
  if (!value || !value[0]) {
    if (existing != kLauncherReadMissing) unlink(target.c_str());
    return;
  }
  std::string text = std::string(value) + "\n";
  FilePublishWhole(target.c_str(), text.data(), text.size());
}

// ---- Commit ----

static bool has_identity_list(const LauncherModel* model) {
  return model->descriptor.has_expected_crc32 ||
         (model->descriptor.expected_sha256 && model->expected_sha256_count > 0) ||
         (model->descriptor.expected_sha1 && model->expected_sha1_count > 0);
}

static bool any_expected_row(const LauncherModel* model) {
  if (!model->descriptor.revisions) return false;
  for (int i = 0; i < model->revision_count; i++)
    if (model->descriptor.revisions[i].expected) return true;
  return false;
}

static const char* rom_sidecar(const LauncherModel* model) {
  return model->descriptor.rom_sidecar_name && model->descriptor.rom_sidecar_name[0] ? model->descriptor.rom_sidecar_name : "rom.cfg";
}

void launcher_model_commit(LauncherModel* model, LauncherSettings* settings) {
  if (!model) return;
  if (settings) *settings = model->settings;
  lm_persist_cart_rom(model);
}

void lm_persist_cart_rom(LauncherModel* model) {
  if (!model) return;
  if (model->descriptor.setup_prepare_offered || model->disc_count > 1) return;
  if (model->profile && model->profile->disc_media) return;
  if (!model->rom_path[0] || !lm_file_opens(model->rom_path)) return;
  bool verified = model->rom_set && model->rom_verdict == kVerdictVerified;
  if ((has_identity_list(model) || any_expected_row(model)) && !verified) return;
  // Without an identity to check, the file must still be one the console loads: a remembered
  // text file would be offered again, and with SkipLauncher started, at every start.
  if (!launcher_model_rom_playable(model)) return;
  // One line cannot hold a path with a line break; the game panel says so (lm_path_fits_sidecar).
  if (!lm_path_fits_sidecar(model->rom_path)) return;
  char absolute[1024];
  if (!lm_absolute_path(model->rom_path, absolute, sizeof(absolute))) return;
  const char* name = rom_sidecar(model);
  lm_write_sidecar_in_dir(nullptr, name, absolute);
  char exe_dir[1024];
  if (lm_exe_dir(exe_dir, sizeof(exe_dir))) lm_write_sidecar_in_dir(exe_dir, name, absolute);
}

static const char* disc_effective_path(const LauncherModel* model, int i) {
  if (model->disc_paths[i][0]) return model->disc_paths[i];
  if (model->descriptor.disc_set && model->descriptor.disc_set[i].default_path) return model->descriptor.disc_set[i].default_path;
  return "";
}

void lm_persist_setup_sidecars(LauncherModel* model) {
  if (!model) return;
  const char* rom = model->rom_path;
  const char* bios = model->descriptor.uses_bios ? model->settings.bios_path : "";
  std::string disc = rom;
  int discs = model->disc_count < kLauncherMaxDiscs ? model->disc_count : kLauncherMaxDiscs;
  if (discs >= 2) {
    std::string joined;
    bool any_opens = false;
    for (int i = 0; i < discs; i++) {
      const char* path = disc_effective_path(model, i);
      if (i) joined += '\n';
      joined += path;
      if (path[0] && lm_file_opens(path)) any_opens = true;
    }
    if (any_opens && joined.size() <= 4159) disc = joined;
  }
  if (!model->descriptor.sidecars_by_host) {
    char dirs[3][1024];
    int dir_count = 0;
    dirs[dir_count++][0] = 0;
    if (lm_exe_dir(dirs[dir_count], sizeof(dirs[0]))) dir_count++;
    if (model->relaunch_exe[0]) {
      const char* name = file_name_part(model->relaunch_exe);
      size_t length = name > model->relaunch_exe ? size_t(name - model->relaunch_exe - 1) : 0;
      if (length > 0 && length <= 1023) {
        memcpy(dirs[dir_count], model->relaunch_exe, length);
        dirs[dir_count][length] = 0;
        dir_count++;
      }
    }
    for (int i = 0; i < dir_count; i++) {
      const char* dir = dirs[i][0] ? dirs[i] : nullptr;
      lm_write_sidecar_in_dir(dir, "rom.cfg", rom);
      lm_write_sidecar_in_dir(dir, "disc.cfg", disc.c_str());
      lm_write_sidecar_in_dir(dir, "bios.cfg", bios);
    }
  }
  if (discs >= 2 && model->descriptor.persist_setup_discs) {
    const char* paths[kLauncherMaxDiscs];
    for (int i = 0; i < discs; i++) paths[i] = disc_effective_path(model, i);
    model->descriptor.persist_setup_discs(model->descriptor.hook_user, paths, discs, bios);
  } else if (model->descriptor.persist_setup) {
    model->descriptor.persist_setup(model->descriptor.hook_user, rom, bios);
  }
}
