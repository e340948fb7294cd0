// launcher/launcher_boot_timing.h
//
// Start-up stage timing for the launcher: with PSX_LAUNCHER_BOOT_TIMING or VOR_BOOT_TIMING on,
// every mark prints the time since the previous mark and since the first one, so that a slow
// start can be pinned to a stage without a profiler.
#pragma once

// Prints "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n" when timing is on ("?" for a null or
// empty label). The first call decides, once per process, whether timing is on.
void launcher_boot_timing_mark(const char* label);

// Benchmark seam: a function told every mark's label (timing on or off); null removes it.
void launcher_boot_timing_set_observer(void (*observer)(const char* label));

// Test seam: forget the decision, so that the next mark reads the switches again.
void launcher_boot_timing_reset_for_tests();
