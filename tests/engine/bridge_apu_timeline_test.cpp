// The audio unit before the first port write: it runs from the start on every cartridge, an SA-1
// board included, with extended frame timing on or off, though no port has been written yet. The
// frame timeline maps the unit itself at the first frame's start, so it runs at the frame's pace
// and not by whatever cycle debt the bridge's deferred time would earn.
#include <gtest/gtest.h>

#include <string>

#include "runtime/rom_machine.h"
#include "snes/apu.h"
#include "snes/dsp.h"

TEST(BridgeApuTimeline, TheApuRunsBeforeTheFirstPortWriteOnEveryCartridge) {
  for (bool extended : {false, true}) {
    for (const char* rom : {"lorom_basic.sfc", "sa1_duo.sfc"}) {
      SCOPED_TRACE(std::string(rom) + (extended ? ", extended frame timing" : ", plain frame timing"));
      RomMachine m(rom, extended);
      m.run(3);
      const Apu* apu = m.snes->apu;
      ASSERT_EQ(apu->queue_write, 0u) << "neither program writes an APU port";
      // The boot ROM has cleared its zero page and signals that it is ready for a transfer.
      EXPECT_EQ(apu->out_ports[0], 0xAA);
      EXPECT_EQ(apu->out_ports[1], 0xBB);
      EXPECT_GE(dsp_output_ring_write(apu->dsp), 3u * 534u) << "534 samples a frame or more";
    }
  }
}
