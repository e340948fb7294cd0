// A machine that SnesInit builds after another one has run must start from what a fresh process
// has, whatever the last machine left behind in the engine and the runtime. Each case runs a
// first machine into a state a fresh process never has, then builds the next one and looks at
// what that one computes. (The whole frames of the test ROMs, pair by pair against a process of
// their own, are machine_rebuild_run's.)
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/interp_bridge.h"
#include "rom_machine.h"
#include "snes/snes.h"

// The resume PC, the yield flags, the deferred APU time, the epochs and the dynamic-read cache:
// what the bridge's residue carries is all zero in a fresh process.
TEST(MachineRebuild, TheBridgeKeepsNothingOfTheLastMachinesRun) {
  {
    RomMachine first("idle_loops_hirom.sfc");
    first.run(5);
  }
  RomMachine next("lorom_basic.sfc");
  uint8_t state[kInterpBridgeResidueSize];
  interp_bridge_rb_state_save(state);
  uint8_t fresh[kInterpBridgeResidueSize] = {'S', 'R', 'B', 'I'};
  for (size_t i = 0; i < sizeof state; i++) EXPECT_EQ(state[i], fresh[i]) << "byte " << i;
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0u);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0);
}
