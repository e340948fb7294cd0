// platform/crash.cpp
//
// sigaction with SA_SIGINFO | SA_ONSTACK on a stack of our own (static: the handlers must not
// depend on the heap), for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. The alternate stack
// belongs to the thread that installs the handlers (the main thread); a fault on another thread
// runs its handler on that thread's own stack.
//
// The handlers are installed with SA_NODEFER and without SA_RESETHAND, so a fault inside a
// running handler (the report writer crashing) enters the handler again instead of killing the
// process on the spot; the depth counter lets the second entry say what happened and stops a
// third. When the fault handler returns, the default action is put back and the signal raised
// again, so the process ends the way the fault would have ended it (exit status and core dump
// included). A second thread that faults while the first one is still reporting waits for the
// process to end rather than writing a report over the first.
#include "platform/crash.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

static PlatformAbortHandler s_on_abort = nullptr;
static PlatformFaultHandler s_on_fault = nullptr;

static constexpr size_t kAltStackSize = 256 * 1024;
alignas(16) static unsigned char s_alt_stack[kAltStackSize];
static bool s_alt_stack_set = false;

static const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// The thread handling a signal (0: none) and how deeply; one context record per depth.
static std::atomic<int> s_owner_tid{0};
static std::atomic<int> s_depth{0};
static PlatformCrashContext s_context[2];

static int current_tid() { return static_cast<int>(syscall(SYS_gettid)); }

static void default_and_raise(int sig) {
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(sig);
}

// Claims the handler for this thread. Returns the depth (1 or 2), or 0 when the signal must take
// its default action at once (a third nesting). Another thread that is already reporting makes
// this one wait for the end of the process, with a bound so it cannot hang for ever.
static int enter_handler(int sig, const siginfo_t* info, const void* context) {
  const int tid = current_tid();
  int expected = 0;
  if (!s_owner_tid.compare_exchange_strong(expected, tid)) {
    if (expected != tid) {
      struct timespec pause = {0, 10 * 1000 * 1000};
      for (int i = 0; i < 500; i++) nanosleep(&pause, nullptr);
      return 0;
    }
  }
  const int depth = s_depth.fetch_add(1) + 1;
  if (depth > 2) return 0;
  PlatformCrashContext& c = s_context[depth - 1];
  memset(&c, 0, sizeof(c));
  c.signal = sig;
  c.si_code = info ? info->si_code : 0;
  c.tid = tid;
  c.depth = depth;
  c.fault_address = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
  c.ucontext = context;
#if defined(__x86_64__)
  if (const ucontext_t* uc = static_cast<const ucontext_t*>(context)) {
    c.rip = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
    c.rsp = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
    c.rbp = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RBP]);
    c.page_fault_error = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
  }
#endif
  return depth;
}

const PlatformCrashContext* platform_crash_context() {
  const int depth = s_depth.load();
  if (depth < 1 || depth > 2 || s_owner_tid.load() != current_tid()) return nullptr;
  return &s_context[depth - 1];
}

static uint32_t fault_code(int sig, int si_code) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS: return 0xC0000005u;
    case SIGILL: return 0xC000001Du;
    case SIGFPE: return si_code == FPE_INTDIV ? 0xC0000094u : 0xC0000090u;
    default: return 0;
  }
}

static void abort_trampoline(int sig, siginfo_t* info, void* context) {
  if (enter_handler(sig, info, context) == 0) default_and_raise(sig);
  if (s_on_abort) s_on_abort(sig);
  _exit(128 + sig);
}

static void fault_trampoline(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (enter_handler(sig, info, context) == 0) default_and_raise(sig);
  const PlatformCrashContext* c = platform_crash_context();
  PlatformFault fault{};
  fault.signal = sig;
  fault.code = fault_code(sig, info ? info->si_code : 0);
  fault.access = kFaultAccessNone;
  fault.address = c ? reinterpret_cast<void*>(c->rip) : nullptr;
  if (sig == SIGSEGV || sig == SIGBUS) {
    fault.data_address = info ? info->si_addr : nullptr;
#if defined(__x86_64__)
    // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
    const uint64_t err = c ? c->page_fault_error : 0;
    fault.access = (err & 16) ? kFaultExecute : (err & 2) ? kFaultWrite : kFaultRead;
#else
    fault.access = kFaultRead;
#endif
  }
  if (s_on_fault) s_on_fault(&fault);
  errno = saved_errno;
  default_and_raise(sig);
}

bool platform_crash_install(PlatformAbortHandler on_abort, PlatformFaultHandler on_fault) {
  if (!s_alt_stack_set) {
    stack_t stack{};
    stack.ss_sp = s_alt_stack;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) return false;
    s_alt_stack_set = true;
  }
  bool ok = true;
  if (on_abort) {
    s_on_abort = on_abort;
    struct sigaction action{};
    action.sa_sigaction = abort_trampoline;
    action.sa_flags = SA_ONSTACK | SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ok &= sigaction(SIGABRT, &action, nullptr) == 0;
  }
  if (on_fault) {
    s_on_fault = on_fault;
    struct sigaction action{};
    action.sa_sigaction = fault_trampoline;
    action.sa_flags = SA_ONSTACK | SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int sig : kFaultSignals) ok &= sigaction(sig, &action, nullptr) == 0;
  }
  return ok;
}
