// The ends of a process: Die exits with 1 and runs the exit hooks, an abort exits with 128 + 6
// without them, an invalid write leaves the access-violation line, and each of them leaves the
// run report with its reason; and a relaunch starts the program again with every argument as it
// was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_files.h"

extern char** environ;

namespace {

struct ProbeRun {
  int status = -1;  // exit code, or 128 + signal
  std::string err;
  std::string report;  // last_run_report.json, which the probe writes in its own folder
};

ProbeRun run_probe(const std::vector<std::string>& args) {
  TempDir dir;
  const std::string err_path = dir.file("stderr.txt");
  std::vector<std::string> strings = {QF_HOST_PROCESS_PROBE};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  pid_t pid = -1;
  ProbeRun run;
  // The probe runs headless: its error box must not wait for anyone.
  ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.err = read_file_text(err_path);
  run.report = read_file_text(dir.file("last_run_report.json"));
  return run;
}

}  // namespace

TEST(HostProcess, DieExitsWithOneThroughTheReportAndTheExitHooks) {
  ProbeRun r = run_probe({"die"});
  EXPECT_EQ(r.status, 1);
  // The report hook leaves its breadcrumb first, then the console line; exit() runs the hooks.
  size_t fatal = r.err.find("FATAL: unable to load rom");
  size_t error = r.err.find("Error: unable to load rom\n");
  size_t hook = r.err.find("[probe] exit hook ran\n");
  EXPECT_NE(fatal, std::string::npos) << r.err;
  EXPECT_NE(error, std::string::npos) << r.err;
  EXPECT_NE(hook, std::string::npos) << r.err;
  EXPECT_LT(fatal, error);
  EXPECT_LT(error, hook);
  EXPECT_NE(r.report.find("\"reason\": \"atexit\""), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("\"fatal\": \"unable to load rom\""), std::string::npos) << r.report;
}

TEST(HostProcess, DieOnAnotherThreadWritesTheReportAndLeavesWithoutTheExitHooks) {
  ProbeRun r = run_probe({"die-thread"});
  EXPECT_EQ(r.status, 1);
  size_t fatal = r.err.find("FATAL: Mutex lock failed!");
  size_t error = r.err.find("Error: Mutex lock failed!\n");
  size_t report = r.err.find("[probe] exit report written\n");
  EXPECT_NE(fatal, std::string::npos) << r.err;
  EXPECT_NE(error, std::string::npos) << r.err;
  EXPECT_NE(report, std::string::npos) << r.err;
  EXPECT_LT(error, report);
  // The exit hooks would tear down what the still running main thread uses.
  EXPECT_EQ(r.err.find("[probe] exit hook ran"), std::string::npos) << r.err;
}

TEST(HostProcess, AbortExitsWith128PlusSixWithoutExitHooks) {
  ProbeRun r = run_probe({"abort"});
  EXPECT_EQ(r.status, 128 + SIGABRT);
  EXPECT_NE(r.err.find("\n*** CRASH (signal 6) in vexlin func: I_IRQ_M1X1 ***\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  CpuState: A="), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[probe] exit hook ran"), std::string::npos) << r.err;
  EXPECT_NE(r.report.find("\"reason\": \"signal\""), std::string::npos) << r.report;
}

TEST(HostProcess, InvalidWriteReportsAnAccessViolation) {
  ProbeRun r = run_probe({"write-fault"});
  EXPECT_EQ(r.status, 128 + SIGSEGV);  // the fault ends the process as it would have
  EXPECT_NE(r.err.find("*** SEH CRASH code=0xC0000005 at "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", last vexlin func: I_IRQ_M1X1 ***\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("    access violation: write at 0x0000000000000010\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  CpuState: A="), std::string::npos) << r.err;
  EXPECT_NE(r.report.find("\"reason\": \"seh\""), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("\"access\": \"write\""), std::string::npos) << r.report;
}

TEST(HostProcess, RelaunchPassesEveryArgumentUnchanged) {
  TempDir dir;
  const std::string out = dir.file("args.bin");
  const std::vector<std::string> args = {"--no-launcher", "--config", "/tmp/my games/config.ini",
                                         "--rom", "C:\\roms\\", "", "say \"hi\"; rm -rf /", "$(touch x)"};
  std::vector<std::string> probe_args = {"relaunch", out};
  probe_args.insert(probe_args.end(), args.begin(), args.end());
  ProbeRun r = run_probe(probe_args);
  ASSERT_EQ(r.status, 0) << r.err;
  // The relaunched process does not belong to the caller; wait for its file.
  std::string bytes;
  for (int i = 0; i < 500 && bytes.empty(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bytes = read_file_text(out);
  }
  std::vector<std::string> got;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\0', at);
    got.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(got, args);
}
