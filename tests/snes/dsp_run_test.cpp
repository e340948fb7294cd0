// Samples made in a row (dsp_run) against samples made one at a time through all the voices, while
// the voices come to rest partway and the echo unit, its filter and the noise keep working on.
#include <gtest/gtest.h>

#include <vector>

#include "snes/dsp.h"
#include "snes/dsp_test_rig.h"
#include "support/saveload_stream.h"

static std::vector<uint8_t> dsp_state(Dsp* dsp) {
  WriteStream out;
  dsp_saveload(dsp, &out.info);
  return out.bytes;
}

TEST(DspRun, SamplesInARowAreThoseOfSingleSamples) {
  DspRig single, in_a_row;
  for (DspRig* rig : {&single, &in_a_row}) {
    rig->setup_busy();
    rig->run(300);
    // Every voice released and stopped: each comes to rest once its level has run down.
    for (int v = 0; v < 8; v++) {
      rig->write(static_cast<uint8_t>(v * 16 + 2), 0);
      rig->write(static_cast<uint8_t>(v * 16 + 3), 0);
    }
    rig->write(0x4C, 0x00);
    rig->write(0x5C, 0xFF);
  }
  ASSERT_NE(single.dsp->quiet, 0xFF);
  for (uint32_t chunk : {1u, 7u, 40u, 300u, 1000u}) {
    // One at a time and always through the voices: a voice at rest that is visited all the
    // same stays at rest and adds nothing, as the short way has it.
    for (uint32_t i = 0; i < chunk; i++) {
      single.dsp->quiet &= 0x7F;
      dsp_cycle(single.dsp);
    }
    dsp_run(in_a_row.dsp, chunk);
    SCOPED_TRACE(chunk);
    ASSERT_EQ(in_a_row.drain(), single.drain());
    ASSERT_EQ(dsp_state(in_a_row.dsp), dsp_state(single.dsp));
  }
  EXPECT_EQ(in_a_row.dsp->quiet, 0xFF) << "the run ended with every voice at rest";
}
