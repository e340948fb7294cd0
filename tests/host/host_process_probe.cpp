// tests/host/host_process_probe.cpp
//
// A small program for the tests of the process-level behaviour that cannot run inside the test
// binary: the crash handlers and Die end the process, and the relaunch starts a new one. The
// tests in host_process_test.cpp run it and read its exit code and its standard error.
//
//   die                  installs the handlers, then Die("unable to load rom")
//   die-thread           installs the handlers, then Die("Mutex lock failed!") on a second
//                        thread while the main thread goes on
//   abort                installs the handlers, then abort()
//   write-fault          installs the handlers, then writes to an invalid address
//   relaunch OUT ARGS..  relaunches itself as "echo OUT ARGS..." and exits 0
//   echo OUT ARGS..      writes every argument, each followed by a NUL byte, to OUT
//   term-loop            installs the handlers, starts SDL's video (dummy), says "[probe] ready"
//                        and waits for events until a quit event, then returns 0
//   term-stuck           the same with a grace time of half a second, and never looks at events
//   term-early           installs the handlers, says ready and waits, SDL never started
//   term-blocking        as term-stuck, inside a wait that takes no quit request
//   term-die             installs the handlers, says ready and dies: the error box where a
//                        display can show one
//   pipe-write OUT       installs the handlers, writes to a pipe whose reader is gone, writes
//                        "SIGPIPE ignored" or "SIGPIPE taken" with the write's error to OUT,
//                        starts itself as "pipe-child OUT" and returns that one's exit code
//   pipe-child OUT       appends "; child: default" or "; child: ignored" (its SIGPIPE action)
#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "host/fatal.h"
#include "host/file_publish.h"
#include "host/host_crash.h"
#include "host/host_relaunch.h"
#include "platform/process.h"
#include "platform/termination.h"

static void exit_marker() { fprintf(stderr, "[probe] exit hook ran\n"); }

static void install() {
  if (!HostInstallCrashHandlers()) {
    fprintf(stderr, "[probe] handlers refused\n");
    exit(90);
  }
  // Registered after the handlers' own hook, so it runs before it at exit.
  atexit(exit_marker);
  g_last_vexlin_func = "I_IRQ_M1X1";
}

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::string mode = argv[1];
  if (mode == "die") {
    install();
    Die("unable to load rom");
  }
  if (mode == "die-thread") {
    install();
    fatal_set_exit_report([] { fprintf(stderr, "[probe] exit report written\n"); });
    std::thread audio([] { Die("Mutex lock failed!"); });
    // The main thread keeps running, as the emulation would; the process must end from the
    // other thread without running the exit hooks under it.
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (mode == "abort") {
    install();
    abort();
  }
  if (mode == "write-fault") {
    install();
    // The address comes through a volatile, so the compiler cannot see (or warn about) it.
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
    return 0;
  }
  if (mode.rfind("term-", 0) == 0) {
    install();
    if (mode == "term-stuck" || mode == "term-blocking") platform_termination_set_grace_seconds(0.5);
    if (mode != "term-early" && mode != "term-die" && SDL_Init(SDL_INIT_VIDEO) != 0) return 91;
    if (mode == "term-blocking") platform_termination_blocking_begin("unable to load rom");
    fprintf(stderr, "[probe] ready\n");
    fflush(stderr);
    if (mode == "term-die") Die("unable to load rom");
    if (mode == "term-loop") {
      for (;;) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 100) && event.type == SDL_QUIT) {
          fprintf(stderr, "[probe] quit event\n");
          SDL_Quit();
          return 0;
        }
      }
    }
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (mode == "pipe-write" && argc >= 3) {
    install();
    int fds[2];
    if (pipe(fds) != 0) return 92;
    close(fds[0]);
    const bool failed = write(fds[1], "x", 1) < 0;  // without the handlers, SIGPIPE ends the probe here
    std::string text = std::string(failed ? "SIGPIPE ignored: " : "SIGPIPE taken: ") + strerror(errno);
    if (!FilePublishWhole(argv[2], text.data(), text.size())) return 93;
    char child_mode[] = "pipe-child";
    char* child[] = {argv[0], child_mode, argv[2], nullptr};
    int pid = -1;
    if (platform_spawn(argv[0], child, &pid) != 0) return 94;
    return platform_wait(pid);
  }
  if (mode == "pipe-child" && argc >= 3) {
    struct sigaction action;
    if (sigaction(SIGPIPE, nullptr, &action) != 0) return 95;
    FILE* f = fopen(argv[2], "ab");
    if (!f) return 96;
    fputs(action.sa_handler == SIG_DFL ? "; child: default" : "; child: ignored", f);
    return fclose(f) == 0 ? 0 : 97;
  }
  if (mode == "relaunch" && argc >= 3) {
    std::vector<char*> args;
    args.push_back(const_cast<char*>("echo"));
    for (int i = 2; i < argc; i++) args.push_back(argv[i]);
    return ostraveil_host_relaunch(int(args.size()), args.data()) ? 0 : 1;
  }
  if (mode == "echo" && argc >= 3) {
    std::string bytes;
    for (int i = 3; i < argc; i++) {
      bytes += argv[i];
      bytes += '\0';
    }
    return FilePublishWhole(argv[2], bytes.data(), bytes.size()) ? 0 : 1;
  }
  return 64;
}
