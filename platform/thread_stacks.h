// platform/thread_stacks.h
//
// The call stacks of the threads of this process, for the crash report: the threads are listed
// from /proc/self/task with their names; the calling thread walks its own stack (from the
// interrupted instruction when it is handling a crash signal); any other thread is asked, through
// a signal, to walk its own stack into a slot the caller owns, and is waited for with a timeout.
// Stacks are walked with glibc's backtrace, which is primed at start-up so that no later walk
// loads or allocates anything; code addresses are named with dladdr.
//
// Everything here uses fixed buffers and async-signal-safe calls (plus backtrace and dladdr,
// which are safe in practice once primed), so the report of a crash can use it.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kPlatformStackFrames = 24;

struct PlatformThreadStack {
  int tid;
  uint64_t rip, rsp, rbp;  // registers where the walk began
  int frame_count;
  uint64_t frames[kPlatformStackFrames];  // innermost first; frames[0] is rip
};

// Walks a stack once (backtrace loads its unwinder on first use) and installs the signal
// handler through which other threads answer. Call it at start-up; safe to call again.
void platform_thread_stacks_prime();
bool platform_thread_stacks_primed();

int platform_current_tid();
// The ids of this process's threads, in the order /proc lists them; at most capacity of them.
// Returns how many, or -1 when the list cannot be read.
int platform_list_threads(int* tids, int capacity);
// The thread's name (its comm text, at most 15 characters); empty when it cannot be read.
void platform_thread_name(int tid, char* out, size_t size);

// The calling thread's stack. Inside a crash handler (platform/crash.h) the walk starts at the
// interrupted instruction with the interrupted registers; elsewhere at the caller.
bool platform_capture_own_stack(PlatformThreadStack* out);
// Another thread's stack, taken in that thread by a signal. False when the prime has not run,
// the thread is gone, or it did not answer within timeout_ms.
bool platform_capture_thread_stack(int tid, PlatformThreadStack* out, int timeout_ms);

// The name of the code at a frame's address: symbol (null when unknown), object file (null when
// unknown) and the address's offset inside that file's mapping. For frames after the first the
// address is a return address; pass return_address so the call itself is named.
struct PlatformSymbol {
  const char* name;
  const char* file;
  uint64_t offset;
};
bool platform_symbolize(uint64_t pc, bool return_address, PlatformSymbol* out);
