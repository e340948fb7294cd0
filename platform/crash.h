// platform/crash.h
//
// The last-resort handlers of the process: one for an abort (SIGABRT) and one for a hardware
// fault (an invalid memory access, an illegal instruction, an arithmetic trap). Both run on an
// alternate signal stack of their own, so a fault caused by a runaway stack still gets its
// report.
//
// A fault is described in the terms the crash lines and the report use: an exception code
// (0xC0000005 for an access violation, 0xC000001D for an illegal instruction, 0xC0000094 for an
// integer division by zero, 0xC0000090 for another arithmetic trap), the address of the faulting
// instruction, and for an access violation the kind of access and the data address.
//
// While a handler runs, the signal it is handling is also described by a context record (the
// signal, its code and the interrupted registers) that the report writer reads for the crashing
// thread's registers, its stack and the dump file.
#pragma once
#include <cstdint>

enum PlatformFaultAccess { kFaultAccessNone = -1, kFaultRead = 0, kFaultWrite = 1, kFaultExecute = 8 };

struct PlatformFault {
  int signal;
  uint32_t code;        // exception code, see above
  void* address;        // the faulting instruction (null when unknown)
  int access;           // PlatformFaultAccess; kFaultAccessNone unless an access violation
  void* data_address;   // the address that was accessed (access violations only)
};

// The abort handler must not return (it ends the process with _exit). After the fault handler
// returns, the signal is raised again with its default action, so the process ends as the
// fault would have ended it.
typedef void (*PlatformAbortHandler)(int signal);
typedef void (*PlatformFaultHandler)(const PlatformFault* fault);

// Installs both handlers (either may be null to leave that signal alone). False when the
// alternate stack or a handler could not be set up. A fault inside a running handler (a crash in
// the report writer) enters the handler once more, so the report can say so; a third fault, or
// an abort inside the abort handler's own re-entry, ends the process with the default action.
bool platform_crash_install(PlatformAbortHandler on_abort, PlatformFaultHandler on_fault);

// The signal being handled on the calling thread.
struct PlatformCrashContext {
  int signal;
  int si_code;
  int tid;                 // the thread that took the signal
  int depth;               // 1 for the first signal, 2 for a signal inside its handler
  uint64_t fault_address;  // si_addr
  uint64_t rip, rsp, rbp;  // the interrupted registers (0 where unknown)
  uint64_t page_fault_error;  // the x86-64 page-fault error code (faults only)
  const void* ucontext;    // the interrupted context (ucontext_t), for the dump file
};

// The context of the signal this thread is handling, or null outside a handler (and on any
// thread but the one that took the first signal). Async-signal-safe.
const PlatformCrashContext* platform_crash_context();
