// tests/support/probe_process.cpp
#include "support/probe_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "support/test_files.h"

// Runs a child program through posix_spawn and reports how it ended. probe_run chains the steps:
// start, wait, turn the wait status into a number, then read the output files, which are complete
// for the probe itself only once it has been reaped.
extern char** environ;

pid_t probe_spawn(const ProbeCommand& command) {
  if (command.argv.empty()) return -1;
  // posix_spawn wants writable char pointers, so argv points into this copy, which must not change
  // before the spawn.
  std::vector<std::string> strings = command.argv;
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!command.out_path.empty())
    posix_spawn_file_actions_addopen(&actions, 1, command.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!command.err_path.empty())
    posix_spawn_file_actions_addopen(&actions, 2, command.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added, so relative output paths are opened from the
  // test's directory before the child changes to its own.
  if (!command.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (command.own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means that the child's own pid becomes the group id.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

bool probe_wait(pid_t pid, double seconds, int* wait_status) {
  if (seconds <= 0) {
    waitpid(pid, wait_status, 0);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // waitpid returns 0 while the child runs. Polling before looking at the clock means that a child
  // already ended counts as ended, even past the deadline.
  while (waitpid(pid, wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // This blocking wait reaps the killed child, which would otherwise stay a zombie.
      waitpid(pid, wait_status, 0);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

int probe_exit_code(int wait_status) {
  // An exit code of 3 stays 3; a death by SIGKILL, signal 9, gives 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

ProbeResult probe_run(const ProbeCommand& command, double seconds) {
  ProbeResult result;
  const pid_t pid = probe_spawn(command);
  // Waiting on -1 would wait for any child of the test, so a failed start returns here.
  if (pid < 0) return result;
  int status = 0;
  result.timed_out = probe_wait(pid, seconds, &status);
  result.status = probe_exit_code(status);
  if (!command.out_path.empty()) result.out = read_file_text(command.out_path);
  if (!command.err_path.empty()) result.err = read_file_text(command.err_path);
  return result;
}
