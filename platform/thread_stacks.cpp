// platform/thread_stacks.cpp
//
// A request to another thread is one record (target, output slot, answered flag): the caller
// fills it, sends the signal with tgkill and polls the flag with short sleeps until its timeout.
// The handler in the target checks that it is the thread asked for, so a late answer to an
// abandoned request never writes into the next one's slot. Only one request is open at a time;
// the report writer's own lock serialises its callers.
#include "platform/thread_stacks.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/crash.h"

static constexpr int kWalkDepth = 64;

static std::atomic<bool> s_primed{false};
static int s_capture_signal = 0;

static std::atomic<int> s_request_tid{0};
static PlatformThreadStack* s_request_out = nullptr;
static std::atomic<int> s_request_done{0};

int platform_current_tid() { return static_cast<int>(syscall(SYS_gettid)); }

// Walks the calling thread's stack into out, starting at the frame whose address is rip when it
// is found (the interrupted instruction of a signal), else after skip frames of the walk itself.
static void walk_from(PlatformThreadStack* out, uint64_t rip, int skip) {
  void* raw[kWalkDepth];
  int n = backtrace(raw, kWalkDepth);
  int first = skip < n ? skip : n;
  if (rip) {
    for (int i = 0; i < n; i++) {
      if (reinterpret_cast<uint64_t>(raw[i]) == rip) {
        first = i;
        break;
      }
    }
  }
  int count = 0;
  for (int i = first; i < n && count < kPlatformStackFrames; i++)
    out->frames[count++] = reinterpret_cast<uint64_t>(raw[i]);
  out->frame_count = count;
}

static void fill_registers(PlatformThreadStack* out, const void* context) {
#if defined(__x86_64__)
  if (const ucontext_t* uc = static_cast<const ucontext_t*>(context)) {
    out->rip = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
    out->rsp = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
    out->rbp = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RBP]);
  }
#else
  (void)out;
  (void)context;
#endif
}

static void capture_handler(int, siginfo_t*, void* context) {
  const int saved_errno = errno;
  if (s_request_tid.load() == platform_current_tid()) {
    PlatformThreadStack* out = s_request_out;
    if (out) {
      out->tid = platform_current_tid();
      out->rip = out->rsp = out->rbp = 0;
      fill_registers(out, context);
      walk_from(out, out->rip, 2);
      if (out->frame_count == 0 && out->rip) {
        out->frames[0] = out->rip;
        out->frame_count = 1;
      }
    }
    s_request_done.store(1);
  }
  errno = saved_errno;
}

void platform_thread_stacks_prime() {
  if (s_primed.load()) return;
  void* warm[4];
  backtrace(warm, 4);  // loads the unwinder now, not in a crash
  Dl_info info;
  dladdr(reinterpret_cast<void*>(&platform_thread_stacks_prime), &info);
  s_capture_signal = SIGRTMIN + 5;
  struct sigaction action{};
  action.sa_sigaction = capture_handler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(s_capture_signal, &action, nullptr) != 0) return;
  s_primed.store(true);
}

bool platform_thread_stacks_primed() { return s_primed.load(); }

// Writes the decimal digits of value into out (no terminator); returns the count.
static size_t put_decimal(char* out, unsigned value) {
  char digits[12];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  for (size_t i = 0; i < n; i++) out[i] = digits[n - 1 - i];
  return n;
}

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

int platform_list_threads(int* tids, int capacity) {
  int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int count = 0;
  alignas(8) char buffer[4096];
  for (;;) {
    long got = syscall(SYS_getdents64, fd, buffer, sizeof(buffer));
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const LinuxDirent64* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] < '0' || name[0] > '9') continue;
      int tid = 0;
      for (const char* p = name; *p >= '0' && *p <= '9'; p++) tid = tid * 10 + (*p - '0');
      if (count < capacity) tids[count] = tid;
      count++;
    }
  }
  close(fd);
  return count < capacity ? count : capacity;
}

void platform_thread_name(int tid, char* out, size_t size) {
  if (!out || !size) return;
  out[0] = '\0';
  char path[64] = "/proc/self/task/";
  size_t n = strlen(path);
  n += put_decimal(path + n, static_cast<unsigned>(tid));
  memcpy(path + n, "/comm", 6);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t got = read(fd, out, size - 1);
  close(fd);
  if (got < 0) got = 0;
  out[got] = '\0';
  if (got > 0 && out[got - 1] == '\n') out[got - 1] = '\0';
}

bool platform_capture_own_stack(PlatformThreadStack* out) {
  if (!out) return false;
  memset(out, 0, sizeof(*out));
  out->tid = platform_current_tid();
  const PlatformCrashContext* crash = platform_crash_context();
  if (crash && crash->rip) {
    out->rip = crash->rip;
    out->rsp = crash->rsp;
    out->rbp = crash->rbp;
    walk_from(out, crash->rip, 1);
    if (out->frame_count == 0 || out->frames[0] != crash->rip) {
      // The unwinder could not step through the signal frame: keep at least the faulting place.
      out->frames[0] = crash->rip;
      if (out->frame_count == 0) out->frame_count = 1;
    }
    return true;
  }
  walk_from(out, 0, 1);
  out->rip = out->frame_count ? out->frames[0] : 0;
  out->rbp = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
  uint64_t sp = 0;
#if defined(__x86_64__)
  __asm__ volatile("mov %%rsp, %0" : "=r"(sp));
#endif
  out->rsp = sp;
  return true;
}

bool platform_capture_thread_stack(int tid, PlatformThreadStack* out, int timeout_ms) {
  if (!out || !s_primed.load() || tid == platform_current_tid()) return false;
  memset(out, 0, sizeof(*out));
  s_request_out = out;
  s_request_done.store(0);
  s_request_tid.store(tid);
  bool answered = false;
  if (syscall(SYS_tgkill, getpid(), tid, s_capture_signal) == 0) {
    struct timespec pause = {0, 1000 * 1000};
    for (int waited = 0; waited <= timeout_ms; waited++) {
      if (s_request_done.load()) {
        answered = true;
        break;
      }
      nanosleep(&pause, nullptr);
    }
  }
  s_request_tid.store(0);
  return answered;
}

bool platform_symbolize(uint64_t pc, bool return_address, PlatformSymbol* out) {
  if (!out) return false;
  out->name = nullptr;
  out->file = nullptr;
  out->offset = 0;
  if (!pc) return false;
  const uint64_t probe = return_address ? pc - 1 : pc;
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(probe), &info)) return false;
  out->name = info.dli_sname;
  out->file = info.dli_fname;
  out->offset = pc - reinterpret_cast<uint64_t>(info.dli_fbase);
  return true;
}
