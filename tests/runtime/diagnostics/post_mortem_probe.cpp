// tests/runtime/diagnostics/post_mortem_probe.cpp
//
// A small program that ends in each of the ways a run can end, so that post_mortem_test.cpp can
// read the report each one leaves. It installs the desktop host's own crash handlers (the fault
// handler writes reason "seh", the abort handler reason "signal" and leaves with 128 + signal,
// the exit hook reason "atexit"), starts a worker thread that sleeps in a named function, and
// leaves breadcrumbs, one of them with bytes that are not UTF-8.
//
//   post_mortem_probe MODE DIR    (runs in DIR)
//   exit      returns from main
//   die       Die("unable to load rom")
//   drill     OSTRAVEIL_CRASH_TEST=die, then main-loop ticks until the drill fires
//   segv      writes to address 0x10 in probe_crash_site
//   abort     abort() in probe_abort_site
//   reporter  installs a game section that faults, then returns from main: the report writer
//             crashes while the exit hook writes
//   held-lock a thread stops for good inside the breadcrumb lock (in the breadcrumb clock), then
//             main returns: the exit report must not wait for that lock
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/common_cpu_infra.h"
#include "host/fatal.h"
#include "host/host_crash.h"
#include "runtime/diagnostics/host_report.h"
#include "runtime/diagnostics/post_mortem.h"

static std::atomic<bool> s_worker_ready{false};

extern "C" __attribute__((noinline)) void probe_worker_wait() {
  s_worker_ready.store(true);
  for (;;) {
    struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    __asm__ volatile("");
  }
}

static std::atomic<bool> s_clock_stuck{false};

// A breadcrumb clock that never returns once armed; it runs with the breadcrumb lock held.
static uint64_t stuck_clock() {
  s_clock_stuck.store(true);
  for (;;) pause();
}

static void* stuck_breadcrumb_main(void*) {
  host_report_breadcrumb("this one never finishes");
  return nullptr;
}

static void* worker_main(void*) {
  pthread_setname_np(pthread_self(), "probe-worker");
  probe_worker_wait();
  return nullptr;
}

extern "C" __attribute__((noinline)) void probe_crash_site() {
  volatile uintptr_t address = 0x10;
  *reinterpret_cast<volatile int*>(address) = 1;
  __asm__ volatile("");
}

extern "C" __attribute__((noinline)) void probe_abort_site() {
  abort();
}

extern "C" __attribute__((noinline)) void probe_faulty_section(FILE* file) {
  fputs("  \"probe_section\": 1,\n", file);
  probe_crash_site();
}

int main(int argc, char** argv) {
  if (argc < 3 || chdir(argv[2]) != 0) return 64;
  const char* mode = argv[1];
  if (!HostInstallCrashHandlers()) return 65;
  host_report_init("Quarrelfield", "probe");
  host_report_breadcrumb("probe mode %s", mode);
  host_report_breadcrumb("odd bytes \xff\xfe tab\t quote\" ctl\x01 utf8 \xc3\xa9");
  VexlinStackPush("probe_outer");
  VexlinStackPush("probe_inner");
  g_last_vexlin_func = "I_IRQ_M1X1";

  pthread_t worker;
  if (pthread_create(&worker, nullptr, worker_main, nullptr) != 0) return 66;
  while (!s_worker_ready.load()) usleep(1000);

  if (strcmp(mode, "exit") == 0) return 0;
  if (strcmp(mode, "die") == 0) Die("unable to load rom");
  if (strcmp(mode, "drill") == 0) {
    setenv("OSTRAVEIL_CRASH_TEST", "die", 1);
    for (int i = 0; i < 200; i++) host_report_crash_test_tick();
    return 67;  // the drill did not fire
  }
  if (strcmp(mode, "segv") == 0) {
    probe_crash_site();
    return 68;
  }
  if (strcmp(mode, "abort") == 0) probe_abort_site();
  if (strcmp(mode, "held-lock") == 0) {
    host_report_set_clock(stuck_clock);
    pthread_t stuck;
    if (pthread_create(&stuck, nullptr, stuck_breadcrumb_main, nullptr) != 0) return 69;
    while (!s_clock_stuck.load()) usleep(1000);
    return 0;
  }
  if (strcmp(mode, "reporter") == 0) {
    vexlin_post_mortem_set_game_section(probe_faulty_section);
    return 0;
  }
  return 64;
}
