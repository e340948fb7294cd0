// platform/system_facts.h
//
// What a crash report says about the machine and the process: the kernel release, the processor,
// the memory, the executable and the modules loaded into the process. The facts that never change
// are gathered once, before anything can go wrong, so that a crash handler only reads them; what
// does change (memory, modules) is read with calls that a crash handler may make.
#pragma once
#include <cstdint>

struct PlatformSystemFacts {
  char release[65];      // the kernel release (uname)
  char machine[65];      // "x86_64", ...
  uint32_t arch_code;    // the report's processor-architecture code: 9 for x86-64, 12 for arm64, else 0
  long cpus;             // processors online
  char cpu_brand[64];    // the CPUID brand string, cut to 63 characters; empty when absent
  char exe_path[512];    // this program's file; empty when unknown
  uint32_t exe_time;     // its modification time (seconds since 1970, UTC); 0 when unknown
};

// Gathers the facts (uname, sysconf, CPUID, /proc/self/exe). Safe to call again; the first call
// fills the record. Call it at start-up.
void platform_system_facts_prime();
// The facts, gathered now if the prime never ran.
const PlatformSystemFacts* platform_system_facts();

// Physical memory in MiB: the total (sysinfo) and what is available to new work (MemAvailable of
// /proc/meminfo, else the free memory). Async-signal-safe.
void platform_memory_mb(uint64_t* total, uint64_t* available);

// One object mapped into the process: its lowest loaded address, the span of its loaded
// segments and its file ("" only when even the executable's path is unknown).
struct PlatformModule {
  uint64_t base;
  uint64_t size;
  const char* path;
};
// Calls visit for every loaded object (dl_iterate_phdr), the program first; visit returns false
// to stop. Returns the number visited. Allocates nothing.
typedef bool (*PlatformModuleVisitor)(const PlatformModule* module, void* user);
int platform_for_each_module(PlatformModuleVisitor visit, void* user);
