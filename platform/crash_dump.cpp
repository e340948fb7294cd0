// platform/crash_dump.cpp
//
// The stack is copied by handing its addresses straight to write(): past the end of the mapping
// the kernel answers EFAULT (or a short count) instead of faulting, so no map lookup is needed
// and a bad stack pointer cannot crash the crash handler. A record's length is patched in with
// pwrite once its bytes are out. The stack goes through the raw system call rather than the
// libc wrapper, so that a checking build's write() interceptor does not take the stack's own
// guard zones for a fault of the dumper.
#include "platform/crash_dump.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/crash.h"

static constexpr uint64_t kStackBytes = 64 * 1024;
static constexpr uint64_t kPage = 4096;

static bool write_all(int fd, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length) {
    ssize_t n = write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

static bool put_u32(int fd, uint32_t v) { return write_all(fd, &v, 4); }
static bool put_u64(int fd, uint64_t v) { return write_all(fd, &v, 8); }

// Starts a record; returns the file offset of its length field, or -1.
static off_t begin_record(int fd, uint32_t tag) {
  if (!put_u32(fd, tag) || !put_u32(fd, 0)) return -1;
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0 || !put_u64(fd, 0)) return -1;
  return at;
}

static bool end_record(int fd, off_t length_at) {
  off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < 0) return false;
  uint64_t length = static_cast<uint64_t>(end - length_at - 8);
  return pwrite(fd, &length, 8, length_at) == 8;
}

static bool write_registers(int fd, const PlatformCrashContext* c) {
  off_t at = begin_record(fd, kCrashDumpTagRegisters);
  if (at < 0) return false;
  bool ok = put_u32(fd, static_cast<uint32_t>(c->signal)) && put_u32(fd, static_cast<uint32_t>(c->si_code)) &&
            put_u32(fd, static_cast<uint32_t>(c->tid)) && put_u32(fd, 0) && put_u64(fd, c->fault_address);
#if defined(__x86_64__)
  const ucontext_t* uc = static_cast<const ucontext_t*>(c->ucontext);
  ok = ok && put_u32(fd, uc ? NGREG : 0) && put_u32(fd, 0);
  if (uc)
    for (int i = 0; i < NGREG && ok; i++) ok = put_u64(fd, static_cast<uint64_t>(uc->uc_mcontext.gregs[i]));
#else
  ok = ok && put_u32(fd, 0) && put_u32(fd, 0);
#endif
  return ok && end_record(fd, at);
}

static bool write_stack(int fd, uint64_t sp) {
  off_t at = begin_record(fd, kCrashDumpTagStack);
  if (at < 0 || !put_u64(fd, sp)) return false;
  uint64_t done = 0;
  uint64_t p = sp;
  while (p && done < kStackBytes) {
    uint64_t chunk = kPage - (p % kPage);
    if (chunk > kStackBytes - done) chunk = kStackBytes - done;
    ssize_t n = syscall(SYS_write, fd, reinterpret_cast<const void*>(p), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EFAULT: the end of the mapping
    done += static_cast<uint64_t>(n);
    p += static_cast<uint64_t>(n);
    if (static_cast<uint64_t>(n) < chunk) break;
  }
  return end_record(fd, at);
}

static bool write_maps(int fd) {
  off_t at = begin_record(fd, kCrashDumpTagMaps);
  if (at < 0) return false;
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(maps, buffer, sizeof(buffer))) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || !write_all(fd, buffer, static_cast<size_t>(n))) break;
    }
    close(maps);
  }
  return end_record(fd, at);
}

bool platform_write_crash_dump(int fd, const PlatformCrashContext* context) {
  if (fd < 0) return false;
  bool ok = write_all(fd, "QFCRASH1", 8);
  uint64_t sp = 0;
  if (context) {
    ok = ok && write_registers(fd, context);
    sp = context->rsp;
  } else {
#if defined(__x86_64__)
    __asm__ volatile("mov %%rsp, %0" : "=r"(sp));
#endif
  }
  ok = ok && write_stack(fd, sp);
  ok = ok && write_maps(fd);
  ok = ok && put_u32(fd, kCrashDumpTagEnd) && put_u32(fd, 0) && put_u64(fd, 0);
  return ok;
}
