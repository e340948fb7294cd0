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
