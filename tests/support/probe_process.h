// tests/support/probe_process.h
//
// Runs a test's probe program in a process of its own: the tests whose subject is a whole
// process (how it ends, what it prints, a switch read once at its start) start the probe with
// the test's environment, its standard output and error sent to files, and wait for it. The
// environment the probe needs is set by the caller around the start (ScopedEnv).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct ProbeCommand {
  std::vector<std::string> argv{};  // the program, then its arguments
  std::string out_path{};           // standard output goes to this file ("": the test's own)
  std::string err_path{};           // standard error likewise
  std::string dir{};                // the probe's working directory ("": the test's)
  bool own_group = false;           // leads a process group of its own, so that kill(-pid) ends it all
};

// Starts the probe; its pid, or -1 when it could not be started.
pid_t probe_spawn(const ProbeCommand& command);

// Waits for the probe to end, for good when seconds is 0 or less, else at most that long: a probe
// still running then is killed (SIGKILL) and reaped, and the result is true. wait_status gets
// waitpid's status; it is left as it was when the probe had already been reaped.
bool probe_wait(pid_t pid, double seconds, int* wait_status);

// A waitpid status as a number: the exit code, or 128 + the signal that ended the process.
int probe_exit_code(int wait_status);

struct ProbeResult {
  int status = -1;         // probe_exit_code, -1 when the probe could not be started
  bool timed_out = false;  // probe_wait killed it
  std::string out, err;    // the files of out_path and err_path, as the probe left them
};

// probe_spawn, probe_wait and the two files read back.
ProbeResult probe_run(const ProbeCommand& command, double seconds = 0);
