// platform/crash.cpp
//
// sigaction with SA_ONSTACK on a stack of our own. The fault handler is installed with
// SA_RESETHAND: once the report is written the default action is back, and raising the signal
// again ends the process the way the fault would have (exit status and core dump included). The
// handlers do more than a signal handler should (stdio, the report); that is accepted here,
// because the process is ending anyway and a report that is usually written beats none.
#include "platform/crash.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>

static PlatformAbortHandler s_on_abort = nullptr;
static PlatformFaultHandler s_on_fault = nullptr;
static void* s_alt_stack = nullptr;

static constexpr size_t kAltStackSize = 256 * 1024;
static const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

static void abort_trampoline(int sig) {
  if (s_on_abort) s_on_abort(sig);
  _exit(128 + sig);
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

static void fault_trampoline(int sig, siginfo_t* info, void* context) {
  PlatformFault fault{};
  fault.signal = sig;
  fault.code = fault_code(sig, info ? info->si_code : 0);
  fault.access = kFaultAccessNone;
#if defined(__x86_64__)
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  if (uc) fault.address = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
  if (sig == SIGSEGV || sig == SIGBUS) {
    fault.data_address = info ? info->si_addr : nullptr;
    // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
    long long err = uc ? uc->uc_mcontext.gregs[REG_ERR] : 0;
    fault.access = (err & 16) ? kFaultExecute : (err & 2) ? kFaultWrite : kFaultRead;
  }
#else
  (void)context;
  if (sig == SIGSEGV || sig == SIGBUS) {
    fault.data_address = info ? info->si_addr : nullptr;
    fault.access = kFaultRead;
  }
#endif
  if (s_on_fault) s_on_fault(&fault);
  // The default action is back (SA_RESETHAND); the raised signal is delivered when this
  // handler returns.
  raise(sig);
}

bool platform_crash_install(PlatformAbortHandler on_abort, PlatformFaultHandler on_fault) {
  if (!s_alt_stack) {
    s_alt_stack = malloc(kAltStackSize);
    if (!s_alt_stack) return false;
    stack_t stack{};
    stack.ss_sp = s_alt_stack;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) return false;
  }
  bool ok = true;
  if (on_abort) {
    s_on_abort = on_abort;
    struct sigaction action{};
    action.sa_handler = abort_trampoline;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ok &= sigaction(SIGABRT, &action, nullptr) == 0;
  }
  if (on_fault) {
    s_on_fault = on_fault;
    struct sigaction action{};
    action.sa_sigaction = fault_trampoline;
    action.sa_flags = SA_ONSTACK | SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kFaultSignals) ok &= sigaction(sig, &action, nullptr) == 0;
  }
  return ok;
}
