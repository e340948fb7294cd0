// engine/vexlin_hw.h
//
// Host-side services of the execution engine: the monotonic nanosecond clock that the
// interpreter's profilers and the frame timing use.
#pragma once
#include <cstdint>

// Nanoseconds of the host's monotonic performance counter; 0 when the counter is unavailable.
uint64_t ostraveil_host_now_ns();
