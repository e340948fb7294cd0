// host/cpu_features.h
//
// What the processor offers beyond the x86-64 baseline, asked once through CPUID (the compilers'
// own feature queries do not all know the SHA extensions).
#pragma once

#if defined(__x86_64__)
#include <cpuid.h>
#endif

// The SHA extensions with SSE4.1 beside them, which the digests' fast blocks need.
inline bool host_cpu_has_sha_ni() {
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 29)) != 0;  // CPUID.(7,0):EBX.SHA
#else
  return false;
#endif
}
