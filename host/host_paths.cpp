// host/host_paths.cpp
//
// The executable's path comes from the platform (/proc/self/exe), never from argv[0]: argv[0]
// is whatever the caller typed, and it stops being right as soon as the working directory moves.
//
// The write probe that decides whether the executable's folder can hold the configuration is
// created exclusively and without following a link: a name planted there as a symbolic link
// must not make the program create or truncate a file somewhere else.
#include "host/host_paths.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"

static constexpr size_t kPathMax = PATH_MAX;  // the system's limit, with the NUL

static char s_test_exe_path[kPathMax];
static bool s_test_exe_path_set = false;

void ostraveil_paths_set_exe_path_for_tests(const char* path) {
  s_test_exe_path_set = path != nullptr;
  snprintf(s_test_exe_path, sizeof(s_test_exe_path), "%s", path ? path : "");
}

static bool is_separator(char c) { return c == '/' || c == '\\'; }

// Collapses "//", "/./" and "/../" of an absolute path; ".." above the root stays at the root.
static std::string normalize_absolute(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') i++;
    size_t start = i;
    while (i < path.size() && path[i] != '/') i++;
    std::string part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& part : parts) {
    out.push_back('/');
    out.append(part);
  }
  if (out.empty()) out.push_back('/');
  // A path that named a folder with a trailing separator keeps it.
  if (out.size() > 1 && !path.empty() && path.back() == '/') out += "/";
  return out;
}

int ostraveil_abspath(const char* path, char* out, size_t size) {
  if (!path || !path[0] || !out || size == 0) return 0;
  std::string full;
  if (path[0] == '/') {
    full = path;
  } else {
    char cwd[kPathMax];
    if (!getcwd(cwd, sizeof(cwd))) return 0;
    full = std::string(cwd) + "/" + path;
  }
  std::string clean = normalize_absolute(full);
  if (clean.size() > kPathMax || clean.size() >= size) return 0;
  memcpy(out, clean.c_str(), clean.size() + 1);
  return 1;
}

int ostraveil_exe_path(char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (s_test_exe_path_set) {
    size_t n = strlen(s_test_exe_path);
    if (n == 0 || n >= size) return 0;
    memcpy(out, s_test_exe_path, n + 1);
    return 1;
  }
  return platform_executable_path(out, size) && out[0] ? 1 : 0;
}

// The executable's folder with its trailing separator; false (and "./") when unknown.
static bool exe_dir(char* dir, size_t size) {
  char path[kPathMax];
  if (ostraveil_exe_path(path, sizeof(path))) {
    const char* cut = nullptr;
    for (const char* p = path; *p; p++)
      if (is_separator(*p)) cut = p;
    if (cut && size_t(cut - path + 1) < size && size_t(cut - path + 1) < kPathMax) {
      size_t n = size_t(cut - path + 1);
      memcpy(dir, path, n);
      dir[n] = 0;
      return true;
    }
  }
  snprintf(dir, size, "./");
  return false;
}

int ostraveil_exe_dir_path(const char* relative, char* out, size_t size) {
  if (!relative || !out || size == 0) return 0;
  char dir[kPathMax];
  bool known = exe_dir(dir, sizeof(dir));
  int n = snprintf(out, size, "%s%s", dir, relative);
  if (n < 0 || size_t(n) >= size) {
    out[0] = 0;
    return 0;
  }
  return known ? 1 : 0;
}

int ostraveil_exe_basename(char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  char path[kPathMax];
  if (!ostraveil_exe_path(path, sizeof(path))) return 0;
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (is_separator(*p)) name = p + 1;
  size_t length = strlen(name);
  if (length > 4 && strcasecmp(name + length - 4, ".exe") == 0) length -= 4;
  if (length == 0 || length >= size) return 0;
  memcpy(out, name, length);
  out[length] = 0;
  return 1;
}

// Creates the probe file exclusively, never through a link, then removes it. A probe left
// behind by a run that died in between (or anything else planted under its name) is removed
// first: unlink removes a link itself, never what it points at.
static bool folder_is_writable(const char* probe) {
  for (int attempt = 0; attempt < 2; attempt++) {
    int fd = open(probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      unlink(probe);
      return true;
    }
    if (errno != EEXIST || unlink(probe) != 0) return false;
  }
  return false;
}

int ostraveil_anchor_to_exe_dir() {
  char dir[kPathMax];
  if (!exe_dir(dir, sizeof(dir))) return 0;
  char probe[kPathMax];
  int n = snprintf(probe, sizeof(probe), "%s.ostraveil_write_probe", dir);
  if (n < 0 || size_t(n) >= sizeof(probe) || !folder_is_writable(probe)) {
    fprintf(stderr,
            "[Launcher] Executable directory '%s' is not writable; config and saves stay in the "
            "current directory.\n",
            dir);
    return 0;
  }
  if (chdir(dir) != 0) {
    fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir);
    return 0;
  }
  fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir);
  return 1;
}
