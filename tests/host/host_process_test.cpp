// The ends of a process: Die exits with 1 and runs the exit hooks, an abort exits with 128 + 6
// without them, an invalid write leaves the access-violation line, and each of them leaves the
// run report with its reason; and a relaunch starts the program again with every argument as it
// was.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/probe_process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/x_display.h"

namespace {

struct ProbeRun {
  int status = -1;  // exit code, or 128 + signal
  std::string err;
  std::string report;  // last_run_report.json, which the probe writes in its own folder
  double seconds_after_signal = 0;
};

struct ProbeOptions {
  // The probe's display: the dummy video driver unless a display is named.
  std::string display;
  // Sent once the probe has said "[probe] ready" (and after a further pause), 0 for none.
  int signal = 0;
  int pause_ms = 0;
};

ProbeRun run_probe(const std::vector<std::string>& args, const ProbeOptions& options = {}) {
  TempDir dir;
  ProbeCommand command{{QF_HOST_PROCESS_PROBE}, "", dir.file("stderr.txt"), dir.path()};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  // The probe leads a process group of its own, so that what a signal leaves behind can be ended
  // with it: an error box on X is shown by a child that SDL forks, which outlives a probe ended by
  // a signal and would keep the test's output open (under the sanitizers it can hang for good).
  command.own_group = true;
  ProbeRun run;
  // The probe runs headless unless told otherwise: its error box must not wait for anyone.
  ScopedEnv video("SDL_VIDEODRIVER", options.display.empty() ? "dummy" : "x11");
  ScopedEnv display("DISPLAY", options.display.empty() ? nullptr : options.display.c_str());
  const pid_t pid = probe_spawn(command);
  if (pid < 0) return run;
  int status = 0;
  if (options.signal) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read_file_text(command.err_path).find("[probe] ready\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && waitpid(pid, &status, WNOHANG) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(options.pause_ms));
    kill(pid, options.signal);
    auto sent = std::chrono::steady_clock::now();
    // A program that ignores the signal is ended here, and the test says so.
    if (probe_wait(pid, 20, &status)) ADD_FAILURE() << "the probe outlived the signal by 20 s";
    run.seconds_after_signal = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  } else {
    probe_wait(pid, 0, &status);
  }
  run.status = probe_exit_code(status);
  // What a probe ended by a signal left of its group; a probe that ends by itself may have
  // started a program on purpose (the relaunch), which stays.
  if (options.signal) kill(-pid, SIGKILL);
  run.err = read_file_text(command.err_path);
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
#ifdef QF_SANITIZER_BUILD
  GTEST_SKIP() << "the sanitizer reports the probe's wild write before the crash handler sees it";
#endif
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

TEST(HostProcess, EveryEndingSignalEndsTheProgramWhereverItIs) {
  // SDL's own handlers only turned a signal into a quit event, which nobody took before the main
  // loop ran or while a message box waited: the process went on. Now a program that takes quit
  // requests gets one and ends by itself; one that cannot is ended at once, and one that does
  // not take its request is ended after the grace time. SIGHUP (a closed terminal) and SIGQUIT
  // ended the program at once, without its exit writes; they now take the same ways.
  struct Case {
    const char* name;
    const char* mode;
    int signal;
    int status;
    const char* says;  // on standard error
    bool report;       // the run report with reason "terminated"
  };
  const Case cases[] = {
      {"the loop takes the quit request", "term-loop", SIGTERM, 0, "[probe] quit event\n", false},
      {"Ctrl-C in the loop", "term-loop", SIGINT, 0, "[probe] quit event\n", false},
      {"a closed terminal in the loop", "term-loop", SIGHUP, 0, "[probe] quit event\n", false},
      {"SIGQUIT in the loop", "term-loop", SIGQUIT, 0, "[probe] quit event\n", false},
      {"a closed terminal before SDL has events", "term-early", SIGHUP, 128 + SIGHUP,
       "[signal] SIGHUP; ending now\n", true},
      {"SIGQUIT in a wait that takes no quit request", "term-blocking", SIGQUIT, 128 + SIGQUIT,
       "[signal] SIGQUIT while this message was shown: unable to load rom\n[signal] ending now\n", true},
      {"before SDL has events", "term-early", SIGTERM, 128 + SIGTERM, "[signal] SIGTERM; ending now\n", true},
      {"a quit request nobody takes", "term-stuck", SIGTERM, 128 + SIGTERM, "[signal] SIGTERM; ending now\n", true},
      {"a wait that takes no quit request", "term-blocking", SIGINT, 128 + SIGINT,
       "[signal] SIGINT while this message was shown: unable to load rom\n[signal] ending now\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeOptions options;
    options.signal = c.signal;
    ProbeRun r = run_probe({c.mode}, options);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_LT(r.seconds_after_signal, 4.0);
    EXPECT_EQ(r.report.find("\"reason\": \"terminated\"") != std::string::npos, c.report) << r.report;
    // A clean end runs the exit hooks; an ending from the watcher does not.
    EXPECT_EQ(r.err.find("[probe] exit hook ran\n") != std::string::npos, c.status == 0) << r.err;
  }
}

TEST(HostProcess, AWriteToAPipeNobodyReadsFailsAndAStartedProgramGetsSigpipeBack) {
  // Output into a pipe whose reader went with a closed terminal raised SIGPIPE, which ended the
  // program wherever it was, its exit writes included. The write now fails with its error; a
  // program the host starts still gets the default action, as every program expects.
  TempDir dir;
  const std::string out = dir.file("pipe.txt");
  ProbeRun r = run_probe({"pipe-write", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file_text(out), "SIGPIPE ignored: Broken pipe; child: default");
}

TEST(HostProcess, SigtermEndsTheProgramWhileItsErrorBoxIsOpen) {
  // A real error box in an X display that nobody watches: before, the process waited for a click
  // for ever, whatever it was sent.
  XDisplay display;
  if (display.name().empty()) {
    GTEST_SKIP() << kNoXDisplay;
  }
  ProbeOptions options;
  options.display = display.name();
  options.signal = SIGTERM;
  options.pause_ms = 1500;  // time for the box to open
  ProbeRun r = run_probe({"term-die"}, options);
  if (r.status == 1 && r.err.find("[probe] exit hook ran\n") != std::string::npos) {
    // Die went on past its box: SDL could not show one here (its helper failed to start).
    GTEST_SKIP() << "no message box could be shown on " << display.name();
  }
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_NE(r.err.find("[signal] SIGTERM while this message was shown: unable to load rom\n"), std::string::npos)
      << r.err;
  EXPECT_LT(r.seconds_after_signal, 4.0);
}
