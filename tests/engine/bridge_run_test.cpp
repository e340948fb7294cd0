// The bridge's run loop on a real machine: the ways a run ends, the step cap, WAI, RTI.
#include <gtest/gtest.h>

#include "bridge_fixture.h"

namespace {

TEST(BridgeRun, PlainRunEndsWhenItReturnsPastItsFrame) {
  BridgeMachine m(lorom_program({{0x008000, {0xA9, 0x42, 0x85, 0x10, 0x60}}}));
  g_ram[0x1FE] = 0x33;  // return address $1233 - 1 pushed by the caller
  g_ram[0x1FF] = 0x12;
  g_cpu.sp = 0x01FD;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1);
  EXPECT_EQ(g_ram[0x10], 0x42);
  EXPECT_EQ(g_cpu.sp, 0x01FF);
  EXPECT_EQ(g_cpu.pb, 0x00);
  EXPECT_EQ(g_cpu.a & 0xFF, 0x42);
}

}  // namespace
