// host/host_clock.h
//
// The pacing clock of the main loop: when the next guest frame and the next presentation are
// due, in seconds of the performance counter. Guest frames and presentations keep separate
// schedules so that a game whose presentation rate differs from its simulation rate can present
// between frames; for this game the two coincide and every frame is presented as it is run.
#pragma once
#include <cstdint>

constexpr double kHostDefaultSimulationHz = 60.098811862;
constexpr double kHostDefaultPresentationHz = 60.0;

struct HostClock {
  double next_simulation;
  double next_presentation;
  double simulation_hz;
  double presentation_hz;
  uint64_t simulations;
  uint64_t presentations;
  uint64_t skipped_periods;
};

// Clears the clock and sets both deadlines to now. A rate that is zero, negative, infinite or
// not a number becomes the default (60.098811862 for the simulation, 60 for the presentation).
void snes_host_clock_reset(HostClock* clock, double now, double simulation_hz, double presentation_hz);

bool snes_host_clock_simulation_due(const HostClock* clock, double now);

// Schedules the next frame `periods` frame lengths after the last deadline. Unless the caller
// keeps the schedule (on_schedule), a deadline already in the past becomes one period after now:
// after a stall the loop does not run a burst of frames to catch up.
void snes_host_clock_simulation_done(HostClock* clock, double now, bool on_schedule, double periods);

bool snes_host_clock_presentation_due(const HostClock* clock, double now);

// Counts the presentation and the whole periods that went by unpresented, and schedules the next
// presentation on the period grid after now.
void snes_host_clock_presentation_done(HostClock* clock, double now);

// How far the guest is into its next frame: 0 at the last deadline, 1 at the next (clamped).
double snes_host_clock_alpha(const HostClock* clock, double now);

// The earlier of the two deadlines.
double snes_host_clock_next_deadline(const HostClock* clock);

// True for 0, 60, 90, 120, 144, 165, 240 and 360.
bool snes_host_valid_fps(int n);

// n itself when it is one of the rates above except 0; otherwise the measured rate, limited to
// 360, or 60 when the measurement is not finite or below 1.
double snes_host_presentation_hz(int n, double measured);
