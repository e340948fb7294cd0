// tests/support/child_deadline.cpp
#include "support/child_deadline.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

// Forks, runs the body in the child, and has the parent poll without blocking about every 2 ms
// until the child ends or the time is up.
ChildOutcome run_in_child_within(const std::function<bool()>& body, double deadline_seconds) {
  ChildOutcome outcome;
  fflush(nullptr);  // nothing buffered is written twice
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return outcome;
  if (pid == 0) {
    const bool answer = body();
    fflush(nullptr);
    // _exit skips the exit handlers and static destructors inherited from the parent, and stdio
    // too, hence the flush just before.
    _exit(answer ? 0 : 1);
  }
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (done == pid) {
      outcome.finished = WIFEXITED(status);
      outcome.answered = outcome.finished && WEXITSTATUS(status) == 0;
      return outcome;
    }
    if (done < 0 || outcome.seconds > deadline_seconds) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  // Reaps the killed child so that no zombie remains; finished and answered keep their false
  // defaults.
  waitpid(pid, &status, 0);
  return outcome;
}
