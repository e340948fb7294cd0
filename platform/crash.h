// platform/crash.h
//
// The last-resort handlers of the process: one for an abort (SIGABRT) and one for a hardware
// fault (an invalid memory access, an illegal instruction, an arithmetic trap). Both run on an
// alternate signal stack, so a fault caused by a runaway stack still gets its report.
//
// A fault is described in the terms the crash lines and the report use: an exception code
// (0xC0000005 for an access violation, 0xC000001D for an illegal instruction, 0xC0000094 for an
// integer division by zero, 0xC0000090 for another arithmetic trap), the address of the faulting
// instruction, and for an access violation the kind of access and the data address.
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
// alternate stack or a handler could not be set up.
bool platform_crash_install(PlatformAbortHandler on_abort, PlatformFaultHandler on_fault);
