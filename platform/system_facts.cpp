// platform/system_facts.cpp
//
// The once-only facts are kept in one static record. The memory figures come from sysinfo and a
// read of /proc/meminfo into a stack buffer (open/read only), so a crash handler can take them.
#include "platform/system_facts.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <atomic>
#include <cstring>

// Collects the fixed facts about machine and process into one static record, and reads memory and
// loaded modules afresh on each call. The module walk takes the program's own path from the record
// without filling it, so the prime has to run first for that entry to have a path.
static PlatformSystemFacts s_facts;
static std::atomic<bool> s_primed{false};

static void copy_text(char* out, size_t size, const char* text) {
  // size must be at least 1, or size - 1 wraps round; longer text is cut to leave room for the
  // terminator.
  size_t n = strnlen(text, size - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

static void read_cpu_brand(char* out, size_t size) {
  out[0] = '\0';
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 0x80000000 returns the highest extended leaf in a; the brand needs 0x80000002 to
  // 0x80000004.
  if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u) return;
  // Three leaves of 16 bytes fill 48; the last byte stays zero as the terminator.
  char brand[49] = {};
  for (unsigned leaf = 0; leaf < 3; leaf++) {
    unsigned r[4];
    __get_cpuid(0x80000002u + leaf, &r[0], &r[1], &r[2], &r[3]);
    memcpy(brand + leaf * 16, r, 16);
  }
  copy_text(out, size, brand);
#else
  (void)size;
#endif
}

void platform_system_facts_prime() {
  if (s_primed.load()) return;
  PlatformSystemFacts f{};
  struct utsname names;
  if (uname(&names) == 0) {
    copy_text(f.release, sizeof(f.release), names.release);
    copy_text(f.machine, sizeof(f.machine), names.machine);
  }
  if (strcmp(f.machine, "x86_64") == 0) f.arch_code = 9;
  else if (strcmp(f.machine, "aarch64") == 0) f.arch_code = 12;
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  f.cpus = cpus > 0 ? cpus : 0;
  read_cpu_brand(f.cpu_brand, sizeof(f.cpu_brand));
  // readlink adds no terminator, so one byte is held back; a failure (-1) gives an empty path.
  ssize_t n = readlink("/proc/self/exe", f.exe_path, sizeof(f.exe_path) - 1);
  f.exe_path[n > 0 ? n : 0] = '\0';
  struct stat st;
  if (f.exe_path[0] && stat(f.exe_path, &st) == 0) f.exe_time = static_cast<uint32_t>(st.st_mtime);
  s_facts = f;
  // Set after the copy, so whoever sees true finds a complete record.
  s_primed.store(true);
}

const PlatformSystemFacts* platform_system_facts() {
  platform_system_facts_prime();
  return &s_facts;
}

// The kB figure after "name:" in a /proc/meminfo text, or -1.
static long long meminfo_kb(const char* text, const char* name) {
  const char* at = strstr(text, name);
  if (!at) return -1;
  at += strlen(name);
  while (*at == ' ' || *at == '\t') at++;
  long long value = 0;
  // Tells a real figure of 0 from a line without digits, which gives -1.
  bool any = false;
  while (*at >= '0' && *at <= '9') {
    value = value * 10 + (*at++ - '0');
    any = true;
  }
  return any ? value : -1;
}

void platform_memory_mb(uint64_t* total, uint64_t* available) {
  uint64_t t = 0, a = 0;
  struct sysinfo info;
  if (sysinfo(&info) == 0) {
    // totalram counts blocks of mem_unit bytes; it is widened before the multiplication so the
    // product does not overflow 32 bits.
    t = (static_cast<uint64_t>(info.totalram) * info.mem_unit) >> 20;
    a = (static_cast<uint64_t>(info.freeram) * info.mem_unit) >> 20;
  }
  int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[4096];
    ssize_t got = 0, n;
    while (got < static_cast<ssize_t>(sizeof(text)) - 1 &&
           (n = read(fd, text + got, sizeof(text) - 1 - got)) > 0)
      got += n;
    close(fd);
    text[got > 0 ? got : 0] = '\0';
    long long kb = meminfo_kb(text, "MemAvailable:");
    // kB to MiB: 2048000 becomes 2000.
    if (kb >= 0) a = static_cast<uint64_t>(kb) >> 10;
  }
  if (total) *total = t;
  if (available) *available = a;
}

struct ModuleWalk {
  PlatformModuleVisitor visit;
  void* user;
  int count;
  bool stopped;
};

static int module_callback(struct dl_phdr_info* info, size_t, void* data) {
  ModuleWalk* walk = static_cast<ModuleWalk*>(data);
  if (walk->stopped) return 1;
  // Segments at 0x0 (0x1000 long) and 0x3000 (0x800 long) give low 0 and high 0x3800.
  uint64_t low = UINT64_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    if (ph.p_vaddr < low) low = ph.p_vaddr;
    if (ph.p_vaddr + ph.p_memsz > high) high = ph.p_vaddr + ph.p_memsz;
  }
  // An object without a loaded segment is skipped uncounted, and the walk goes on.
  if (low == UINT64_MAX) return 0;
  PlatformModule m;
  m.base = info->dlpi_addr + low;
  m.size = high - low;
  // The program itself comes without a name.
  m.path = (info->dlpi_name && info->dlpi_name[0]) ? info->dlpi_name : s_facts.exe_path;
  walk->count++;
  // The count is raised before the visit, so the object a visitor stops at is included. The record
  // lives on this stack frame, and a visitor must copy what it keeps.
  if (!walk->visit(&m, walk->user)) {
    walk->stopped = true;
    return 1;
  }
  return 0;
}

int platform_for_each_module(PlatformModuleVisitor visit, void* user) {
  if (!visit) return 0;
  ModuleWalk walk{visit, user, 0, false};
  dl_iterate_phdr(module_callback, &walk);
  return walk.count;
}
