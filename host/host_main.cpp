// host/host_main.cpp
//
// Placeholder bodies until the audio lock and the fatal stop are built.
#include "host/host_main.h"

#include <cstdio>
#include <cstdlib>

void RtlApuLock() {}
void RtlApuUnlock() {}

void Die(const char* message) {
  fprintf(stderr, "Error: %s\n", message);
  exit(1);
}
