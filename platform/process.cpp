// platform/process.cpp
//
// posix_spawn instead of fork and exec: it is safe in a process with threads (the SDL audio
// thread may be running) and takes the argument vector as it is. File descriptors beyond the
// three standard ones are closed in the child, since an inherited descriptor would keep a save
// file or the audio device of the old process open in the new one.
#include "platform/process.h"
#include "platform/env_switch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

bool platform_executable_path(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  ssize_t n = readlink("/proc/self/exe", out, size);
  if (n <= 0 || size_t(n) >= size) {
    out[0] = 0;
    return false;
  }
  out[n] = 0;
  return true;
}

static int spawn_with_actions(const char* program, char* const argv[], int* pid,
                              posix_spawn_file_actions_t* actions) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(actions, 3);
#endif
  // A signal this process ignores stays ignored across exec; the child starts with SIGPIPE's
  // default action, as any program expects.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return ENOMEM;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  int rc = posix_spawn(&child, program, actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (rc == 0 && pid) *pid = int(child);
  return rc;
}

int platform_spawn(const char* program, char* const argv[], int* pid) {
  if (!program || !argv || !argv[0]) return EINVAL;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  int rc = spawn_with_actions(program, argv, pid, &actions);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

int platform_wait(int pid) {
  if (pid <= 0) return -1;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid_t(pid), &status, 0);
    if (r == pid_t(pid)) break;
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool platform_find_program(const char* name, char* out, size_t size) {
  if (!name || !name[0] || !out || size == 0 || strchr(name, '/')) return false;
  out[0] = 0;
  const char* path = env_text("PATH");
  if (!path || !path[0]) path = "/usr/local/bin:/usr/bin:/bin";
  while (*path) {
    const char* end = strchr(path, ':');
    size_t length = end ? size_t(end - path) : strlen(path);
    // An empty PATH entry means the working directory; a program found there could be anything
    // the current folder holds, so such entries are skipped.
    if (length > 0) {
      int n = snprintf(out, size, "%.*s/%s", int(length), path, name);
      struct stat info;
      if (n > 0 && size_t(n) < size && stat(out, &info) == 0 && S_ISREG(info.st_mode) &&
          access(out, X_OK) == 0)
        return true;
    }
    if (!end) break;
    path = end + 1;
  }
  out[0] = 0;
  return false;
}

int platform_run_capture(const char* program, char* const argv[], char* out, size_t size) {
  if (out && size) out[0] = 0;
  if (!program || !argv || !argv[0]) return -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  int pid = -1;
  int rc = spawn_with_actions(program, argv, &pid, &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  size_t kept = 0;
  char chunk[512];
  for (;;) {
    ssize_t n = read(fds[0], chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out && size > 1 && kept < size - 1) {
      size_t take = size_t(n);
      if (take > size - 1 - kept) take = size - 1 - kept;
      memcpy(out + kept, chunk, take);
      kept += take;
    }
  }
  close(fds[0]);
  if (out && size) out[kept] = 0;
  return platform_wait(pid);
}
