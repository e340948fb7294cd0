// host/host_crash.h
//
// The last-resort handlers: every abnormal end of the process leaves a crash line with the guest
// CPU's registers and the generated-code call stack on standard error, and a post-mortem report.
// Die (host/fatal.h) is the orderly counterpart for conditions the program cannot continue from.
#pragma once

struct PlatformFault;

// Registers the crash report as the place Die records its message, then installs the abort
// handler, the fault handler, the SIGTERM/SIGINT handling of platform/termination.h and the exit
// hook (in that order). Start-up calls it once, before anything else can fail. False when the
// platform refused a handler.
//
// SIGTERM or SIGINT while the program can take a quit request ends it as a closed window does
// (the main loop's shutdown). Where it cannot, or when the request has not ended the process
// within five seconds, or at a second signal: whatever stdio holds is flushed, "[signal] %s;
// ending now\n" (with the text of a message box open then) goes to standard error, the report is
// written with reason "terminated", and the process ends with 128 + the signal (143 for SIGTERM).
bool HostInstallCrashHandlers();

// "SIGTERM", "SIGINT", or "a signal".
const char* host_signal_name(int signal);

// The fault handler: "\n*** SEH CRASH code=0x%08lX at %016llX, last vexlin func: %s ***\n", for an
// access violation "    access violation: %s at 0x%016llX\n" (read, write or execute), the CpuState
// line, the call stack, the report with reason "seh". Returns 1: the process ends after it.
long seh_handler(const PlatformFault* fault);

// The abort handler: "\n*** CRASH (signal %d) in vexlin func: %s ***\n", the CpuState line, the
// call stack, the report with reason "signal", then _exit(128 + signal) so no exit hook runs
// (134 for SIGABRT).
[[noreturn]] void crash_handler(int signal);

// The exit hook: the report with reason "atexit".
void post_mortem_atexit();
