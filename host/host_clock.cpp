// host/host_clock.cpp
//
// Deadlines are absolute times, advanced by whole periods from the previous deadline rather than
// from the moment a frame finished, so that small lateness of each frame does not add up to a
// slower game. Only a frame that is already late by more than its whole period gives up the old
// schedule (unless the game asks to keep it), which is what turns a stall into one skipped
// moment instead of a catch-up burst.
#include "host/host_clock.h"

#include <cmath>

static double sane_rate(double hz, double fallback) {
  return std::isfinite(hz) && hz > 0.0 ? hz : fallback;
}

void snes_host_clock_reset(HostClock* clock, double now, double simulation_hz, double presentation_hz) {
  *clock = HostClock{};
  clock->next_simulation = now;
  clock->next_presentation = now;
  clock->simulation_hz = sane_rate(simulation_hz, kHostDefaultSimulationHz);
  clock->presentation_hz = sane_rate(presentation_hz, kHostDefaultPresentationHz);
}

bool snes_host_clock_simulation_due(const HostClock* clock, double now) {
  return now >= clock->next_simulation;
}

void snes_host_clock_simulation_done(HostClock* clock, double now, bool on_schedule, double periods) {
  double next = clock->next_simulation + periods / clock->simulation_hz;
  if (!on_schedule && (std::isnan(next) || next < now)) next = now + 1.0 / clock->simulation_hz;
  clock->simulations++;
  clock->next_simulation = next;
}

bool snes_host_clock_presentation_due(const HostClock* clock, double now) {
  return now >= clock->next_presentation;
}

void snes_host_clock_presentation_done(HostClock* clock, double now) {
  const double period = 1.0 / clock->presentation_hz;
  const double late = std::fmax(now - clock->next_presentation, 0.0);
  const double k = std::floor(late / period);
  clock->presentations++;
  clock->skipped_periods += static_cast<uint64_t>(k);
  clock->next_presentation += (k + 1.0) * period;
}

double snes_host_clock_alpha(const HostClock* clock, double now) {
  double a = 1.0 - (clock->next_simulation - now) * clock->simulation_hz;
  return a < 0.0 ? 0.0 : a > 1.0 ? 1.0 : a;
}

double snes_host_clock_next_deadline(const HostClock* clock) {
  return std::fmin(clock->next_simulation, clock->next_presentation);
}

bool snes_host_valid_fps(int n) {
  switch (n) {
    case 0: case 60: case 90: case 120: case 144: case 165: case 240: case 360: return true;
    default: return false;
  }
}

double snes_host_presentation_hz(int n, double measured) {
  if (n != 0 && snes_host_valid_fps(n)) return n;
  if (!std::isfinite(measured) || measured < 1.0) return 60.0;
  return std::fmin(measured, 360.0);
}
