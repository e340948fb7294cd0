// An assembled Cx4 board program run the way the host runs a game: the header makes the loader
// choose the board, the S-CPU drives the chip's DMA and starts its program, the chip's halt
// reaches the S-CPU as an IRQ through the frame driver, and the guest pointers see the chip's
// RAM. The execution state carries the chip's clock position.
#include <gtest/gtest.h>

#include <vector>

#include "engine/common_cpu_infra.h"
#include "runtime/rollback.h"
#include "runtime/rom_machine.h"
#include "snes/coprocessors/cx4.h"
#include "support/saveload_stream.h"

TEST(Cx4Rom, DmaProgramAndIrqThroughTheFrameRuntime) {
  RomMachine m("cx4_demo.sfc");
  ASSERT_EQ(m.snes->cart->type, kCartCx4);
  Cx4* cx4 = m.snes->cart->cx4;
  ASSERT_NE(cx4, nullptr);
  m.run(3);
  ASSERT_EQ(RomMachine::wram16(0x14), 0x5146) << "start-up finished";
  for (int i = 0; i < 16; i++) EXPECT_EQ(g_ram[0x100 + i], i == 15 ? 0xFF : 0x10 * (i + 1)) << i;
  const uint8_t expected[7] = {0x90, 0x20, 0x30, 0x00, 0x00, 0x00, 0x80};
  for (int i = 0; i < 7; i++) EXPECT_EQ(g_ram[0x110 + i], expected[i]) << "chip RAM offset " << 0x10 + i;
  EXPECT_EQ(RomMachine::wram16(0x12), 1) << "one IRQ, from the chip's halt";
  EXPECT_EQ(cx4_irq_pending(cx4), 0) << "acknowledged at $7F51";
  EXPECT_EQ(cx4_run_ring_count(cx4), 1u);
  EXPECT_EQ(cx4_rdrom_hits(cx4), 1u);

  EXPECT_EQ(RomPtr(0x006010), &cx4->ram[0x10]);
  EXPECT_EQ(RomPtr(0x807BFF), &cx4->ram[0xBFF]);
  const uint8_t failed_before = g_fail;
  EXPECT_EQ(RomPtr(0x006C00), RomPtr(0x008000)) << "the I/O space has no pointer: the ROM's start";
  g_fail = failed_before;
  const uint8_t pointer[3] = {0x00, 0x60, 0x00};
  EXPECT_EQ(IndirPtr_Slow(pointer, 0x14), &cx4->ram[0x14]);
}

TEST(Cx4Rom, ExecutionStateCarriesTheChipClock) {
  RomMachine m("cx4_demo.sfc");
  Cx4* cx4 = m.snes->cart->cx4;
  ASSERT_NE(cx4, nullptr);
  m.run(1);
  const uint64_t at_save = cx4->last_master_time;
  WriteStream out;
  ASSERT_TRUE(RtlSaveExecutionState(&out.info));
  ASSERT_EQ(out.bytes.size(), 4 + kRollbackResidueSize + 8);
  cx4->last_master_time = at_save + 12345;
  ReadStream in(out.bytes);
  ASSERT_TRUE(RtlLoadExecutionState(&in.info));
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(cx4->last_master_time, at_save);
}
