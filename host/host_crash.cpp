// host/host_crash.cpp
//
// What the crash lines print is what a developer needs first when a run dies: which generated
// body or interpreter scope was running (g_last_vexlin_func), the guest CPU's registers and the
// call stack of generated code. The handlers run on the faulting thread and take no lock the
// emulation could hold (the report writer has its own).
#include "host/host_crash.h"

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "host/fatal.h"
#include "platform/crash.h"
#include "platform/termination.h"
#include "runtime/diagnostics/host_report.h"
#include "runtime/diagnostics/post_mortem.h"

static const char* last_func_name() { return g_last_vexlin_func ? g_last_vexlin_func : "(unknown)"; }

static void print_cpu_line() {
  const CpuState& c = g_cpu;
  fprintf(stderr,
          "  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m=%u x=%u e=%u\n",
          c.a, c.x, c.y, c.sp, c.dp, c.db, c.pb, c.p, unsigned(c.mf), unsigned(c.xf), unsigned(c.e));
}

static unsigned long long address_bits(const void* p) {
  return (unsigned long long)reinterpret_cast<uintptr_t>(p);
}

static const char* access_name(int access) {
  if (access == kFaultRead) return "read";
  if (access == kFaultWrite) return "write";
  return "execute";
}

long seh_handler(const PlatformFault* fault) {
  // Addresses are printed as 16 upper-case digits, the form these lines have always had.
  fprintf(stderr, "\n*** SEH CRASH code=0x%08lX at %016llX, last vexlin func: %s ***\n",
          (unsigned long)(fault ? fault->code : 0), address_bits(fault ? fault->address : nullptr),
          last_func_name());
  if (fault && fault->code == 0xC0000005u)
    fprintf(stderr, "    access violation: %s at 0x%016llX\n", access_name(fault->access),
            address_bits(fault->data_address));
  print_cpu_line();
  VexlinStackDump();
  fflush(stderr);
  vexlin_post_mortem_dump("seh", fault);
  return 1;
}

void crash_handler(int signal) {
  fprintf(stderr, "\n*** CRASH (signal %d) in vexlin func: %s ***\n", signal, last_func_name());
  print_cpu_line();
  VexlinStackDump();
  fflush(stderr);
  vexlin_post_mortem_dump("signal", nullptr);
  _exit(128 + signal);
}

void post_mortem_atexit() { vexlin_post_mortem_dump("atexit", nullptr); }

static void fault_entry(const PlatformFault* fault) { (void)seh_handler(fault); }

const char* host_signal_name(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

// A buffer another thread holds is left as it is: ending must not wait for the thread that
// cannot come back.
static void flush_if_free(FILE* f) {
  if (ftrylockfile(f) != 0) return;
  fflush_unlocked(f);
  funlockfile(f);
}

// On the watcher thread of platform/termination, when the program cannot take the quit request
// or has not ended within the grace time: what is buffered, the line, the run report, the end.
static void end_on_signal(int signal, const char* shown) {
  flush_if_free(stdout);
  flush_if_free(stderr);
  char line[600];
  int n = shown ? snprintf(line, sizeof(line), "[signal] %s while this message was shown: %s\n[signal] ending now\n",
                           host_signal_name(signal), shown)
                : snprintf(line, sizeof(line), "[signal] %s; ending now\n", host_signal_name(signal));
  if (n > int(sizeof(line)) - 1) n = int(sizeof(line)) - 1;
  if (n > 0) {
    ssize_t written = write(2, line, size_t(n));
    (void)written;
  }
  vexlin_post_mortem_dump("terminated", nullptr);
  _exit(128 + signal);
}

bool HostInstallCrashHandlers() {
  // Die sits below the runtime's crash report: from here on it records its message there.
  fatal_set_report_hook(host_report_fatal);
  // Die from another thread cannot run the exit hooks; it writes this report itself.
  fatal_set_exit_report(post_mortem_atexit);
  fatal_set_main_thread();
  bool ok = platform_crash_install(crash_handler, fault_entry);
  // Before SDL starts, so that its own handlers (which only turn a signal into a quit event that
  // nobody may be polling for) are never installed.
  ok &= platform_termination_install(end_on_signal, nullptr);
  if (atexit(post_mortem_atexit) != 0) ok = false;
  return ok;
}
