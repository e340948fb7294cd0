// The pacing clock: deadlines advance by whole periods from the last deadline, a late frame
// gives up the old schedule instead of catching up, and presentation skips whole periods.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/host_clock.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Both deadlines start at `now`, so the first simulation is due at once. Tests that don't care
// about the rates get 60 Hz for both.
HostClock clock_at(double now, double sim_hz = 60.0, double present_hz = 60.0) {
  HostClock c;
  snes_host_clock_reset(&c, now, sim_hz, present_hz);
  return c;
}

}  // namespace

TEST(HostClock, ResetReplacesBadRatesAndClearsCounts) {
  struct Case {
    const char* name;
    double sim, present, want_sim, want_present;
  };
  const Case cases[] = {
      {"plain", 50.0, 75.0, 50.0, 75.0},
      {"zero", 0.0, 0.0, kHostDefaultSimulationHz, 60.0},
      {"negative", -1.0, -5.0, kHostDefaultSimulationHz, 60.0},
      {"infinite", kInf, kInf, kHostDefaultSimulationHz, 60.0},
      {"not a number", kNan, kNan, kHostDefaultSimulationHz, 60.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostClock clock;
    // Starts the counters at a value other than zero, so the sum below shows that the reset
    // cleared them.
    clock.simulations = clock.presentations = clock.skipped_periods = 9;
    snes_host_clock_reset(&clock, 10.0, c.sim, c.present);
    EXPECT_EQ(clock.simulation_hz, c.want_sim);
    EXPECT_EQ(clock.presentation_hz, c.want_present);
    EXPECT_EQ(clock.next_simulation, 10.0);
    EXPECT_EQ(clock.next_presentation, 10.0);
    EXPECT_EQ(clock.simulations + clock.presentations + clock.skipped_periods, 0u);
  }
}

TEST(HostClock, SimulationKeepsItsGridUnlessItFellBehind) {
  struct Case {
    const char* name;
    double now;        // when the frame finished
    bool on_schedule;
    double periods;
    double want_next;  // from a deadline of 1.0 at 60 Hz
  };
  // One period is about 0.0167 s. A frame done at 1.01 is still ahead of 1.0167, so the grid
  // holds. One done at 2.0 has missed it and starts again at 2.0167, unless on_schedule keeps
  // 1.0167 although that is already past. A period count that is not a number falls back to one
  // period from now.
  const Case cases[] = {
      {"on time: one period after the deadline", 1.01, false, 1.0, 1.0 + 1.0 / 60},
      {"long frame counts its periods", 1.01, false, 1.5, 1.0 + 1.5 / 60},
      {"stall: one period after now, no burst", 2.0, false, 1.0, 2.0 + 1.0 / 60},
      {"stall kept on schedule by the game", 2.0, true, 1.0, 1.0 + 1.0 / 60},
      {"periods not a number", 1.01, false, kNan, 1.01 + 1.0 / 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostClock clock = clock_at(1.0);
    EXPECT_TRUE(snes_host_clock_simulation_due(&clock, 1.0));
    snes_host_clock_simulation_done(&clock, c.now, c.on_schedule, c.periods);
    EXPECT_NEAR(clock.next_simulation, c.want_next, 1e-12);
    EXPECT_EQ(clock.simulations, 1u);
    // A microsecond before the new deadline no frame is due yet, even where the schedule was
    // started again.
    EXPECT_FALSE(snes_host_clock_simulation_due(&clock, clock.next_simulation - 1e-6));
  }
}

TEST(HostClock, PresentationSkipsWholePeriods) {
  const double period = 1.0 / 60;
  struct Case {
    const char* name;
    double late_by;  // periods after the due presentation
    uint64_t want_skipped;
    double want_next;  // periods after the old deadline
  };
  // At 2.5 periods late, the deadlines at 1 and 2 have gone by and are counted as skipped, so the
  // next is 3. It stays on the old grid instead of moving to 3.5, and an early presentation
  // doesn't pull it forward either.
  const Case cases[] = {
      {"early", -0.5, 0, 1},
      {"on time", 0.0, 0, 1},
      {"2.5 periods late", 2.5, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostClock clock = clock_at(0.0);
    snes_host_clock_presentation_done(&clock, c.late_by * period);
    EXPECT_EQ(clock.presentations, 1u);
    EXPECT_EQ(clock.skipped_periods, c.want_skipped);
    EXPECT_NEAR(clock.next_presentation, c.want_next * period, 1e-12);
  }
}

TEST(HostClock, AlphaAndNextDeadline) {
  HostClock clock = clock_at(0.0, 60.0, 120.0);
  snes_host_clock_simulation_done(&clock, 0.0, false, 1.0);  // next frame at 1/60
  // Alpha is how far the time has moved through the period before the next simulation, here from 0
  // to 1/60, and it is held to 0 and 1 outside that span.
  EXPECT_EQ(snes_host_clock_alpha(&clock, -1.0), 0.0);
  EXPECT_NEAR(snes_host_clock_alpha(&clock, 0.5 / 60), 0.5, 1e-9);
  EXPECT_EQ(snes_host_clock_alpha(&clock, 1.0), 1.0);
  snes_host_clock_presentation_done(&clock, 0.0);  // next presentation at 1/120
  // The earlier of the two deadlines wins: 1/120 for the presentation against 1/60 for the
  // simulation.
  EXPECT_NEAR(snes_host_clock_next_deadline(&clock), 1.0 / 120, 1e-12);
}

TEST(HostClock, PresentationRates) {
  for (int n : {0, 60, 90, 120, 144, 165, 240, 360}) EXPECT_TRUE(snes_host_valid_fps(n)) << n;
  for (int n : {-60, 1, 59, 75, 100, 361}) EXPECT_FALSE(snes_host_valid_fps(n)) << n;
  // A rate that isn't on the valid list, like 100, gives way to the second argument, and so does
  // 0. That value is capped at 360, and one that is too low or not a number becomes 60. A valid
  // choice such as 144 is used without regard to the second argument.
  EXPECT_EQ(snes_host_presentation_hz(100, 75.0), 75.0);
  EXPECT_EQ(snes_host_presentation_hz(0, 500.0), 360.0);
  EXPECT_EQ(snes_host_presentation_hz(144, 0.0), 144.0);
  EXPECT_EQ(snes_host_presentation_hz(0, 0.5), 60.0);
  EXPECT_EQ(snes_host_presentation_hz(0, kNan), 60.0);
}
