// tests/snes/apu_run_cycles_test.cpp
//
// apu_run_cycles strides over the cycles in which the SPC700 only waits. It must leave the audio
// unit exactly where as many single cycles would: the same ARAM, registers, timers, DSP state
// and port queue, whatever the chunks it is given and wherever queued port writes fall due.
#include <gtest/gtest.h>

#include <vector>

#include "apu_test_util.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/spc.h"
#include "support/saveload_stream.h"

namespace {

// A loop that samples port 0 and the timer outputs into three tables, and a DSP with its echo
// writing into ARAM, so that timers, ports, the DSP and the SPC700 all leave traces.
void set_up(Apu* apu) {
  start_program(apu, 0x0200,
                {0xE4, 0xF4,        // MOV A,$F4
                 0xD5, 0x00, 0x03,  // MOV $0300+X,A
                 0xE4, 0xFD,        // MOV A,$FD
                 0xD5, 0x00, 0x04,  // MOV $0400+X,A
                 0xE4, 0xFF,        // MOV A,$FF
                 0xD5, 0x00, 0x05,  // MOV $0500+X,A
                 0x3D,              // INC X
                 0x2F, 0xEE});      // BRA $0200
  apu_cpuWrite(apu, 0xFA, 3);
  apu_cpuWrite(apu, 0xFC, 5);
  apu_cpuWrite(apu, 0xF1, 0x05);  // timers 0 and 2; the boot ROM hidden
  dsp_write(apu->dsp, 0x6D, 0x60);  // echo buffer at $6000
  dsp_write(apu->dsp, 0x7D, 0x02);  // 4 KiB of echo
  dsp_write(apu->dsp, 0x6C, 0x00);  // echo writes on
  dsp_write(apu->dsp, 0x0D, 0x40);  // feedback
  for (int port = 0; port < 4; port++)
    for (int i = 0; i < 40; i++)
      ASSERT_TRUE(apu_schedulePortWrite(apu, uint8_t(port), uint8_t(i * 7 + port),
                                        uint64_t(1 + i * 613 + port * 97)));
}

std::vector<uint8_t> saved(Apu* apu) {
  WriteStream out;
  apu_saveload(apu, &out.info);
  return out.bytes;
}

TEST(ApuRunCycles, StridesEndWhereSingleCyclesEnd) {
  ApuOwner single, strided;
  set_up(single.apu);
  set_up(strided.apu);
  const uint64_t kChunks[] = {1, 2, 3, 5, 31, 32, 33, 127, 128, 1000, 4097, 1, 17};
  uint64_t total = 0;
  for (int round = 0; round < 6; round++) {
    for (uint64_t chunk : kChunks) {
      SCOPED_TRACE(total);
      run_cycles(single.apu, chunk);
      apu_run_cycles(strided.apu, chunk);
      total += chunk;
      Apu* a = single.apu;
      Apu* b = strided.apu;
      ASSERT_EQ(a->apu_cycles, b->apu_cycles);
      ASSERT_EQ(a->cycles, b->cycles);
      ASSERT_EQ(a->cycles_left, b->cycles_left);
      ASSERT_EQ(a->queue_read, b->queue_read);
      for (int t = 0; t < 3; t++) {
        ASSERT_EQ(a->timer[t].prescaler, b->timer[t].prescaler) << t;
        ASSERT_EQ(a->timer[t].inner, b->timer[t].inner) << t;
        ASSERT_EQ(a->timer[t].output, b->timer[t].output) << t;
      }
      ASSERT_EQ(saved(a), saved(b));
    }
  }
  // The program did run: it sampled the queued port values and the timers.
  EXPECT_NE(single.apu->queue_read, 0u);
  EXPECT_NE(single.apu->ram[0x0300 + 100], 0);
}

}  // namespace
