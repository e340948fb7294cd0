// tests/game/irq_entry_test.cpp
//
// The generated IRQ entry: its RTI pulls P over the guest bus and skips the return address, the
// return-address bytes of a caller are pulled like a return would, the timing follows the
// program bank's speed, and the alias picks the body of the current M/X.
#include <gtest/gtest.h>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "game/bank00_v2.h"
#include "support/rom_image.h"
#include "../engine/guest_machine.h"

namespace {

struct IrqEntryTest : testing::Test {
  GuestMachine machine{make_lorom(0x8000)};
  void SetUp() override {
    vexlin_stack_reset();
    g_cpu.e = 0;
    g_cpu.mf = g_cpu.xf = 0;
    g_cpu.sp = 0x01F0;
    g_cpu.host_return_valid = 0;
  }
  void TearDown() override { vexlin_stack_reset(); }
};

TEST_F(IrqEntryTest, RtiPullsPAndSkipsTheReturnAddressInNativeMode) {
  g_cpu.host_return_valid = 3;
  g_cpu.x = 0x1234;
  g_cpu.y = 0x5678;
  g_ram[0x01F1] = 0xD3;  // N V . X . . Z C
  EXPECT_EQ(I_IRQ_M0X0(&g_cpu), 0);
  EXPECT_EQ(g_cpu.sp, 0x01F4);
  EXPECT_EQ(g_cpu.p, 0xD3);
  EXPECT_EQ(g_cpu.n, 1);
  EXPECT_EQ(g_cpu.v, 1);
  EXPECT_EQ(g_cpu.mf, 0);
  EXPECT_EQ(g_cpu.xf, 1);
  EXPECT_EQ(g_cpu.d, 0);
  EXPECT_EQ(g_cpu.i, 0);
  EXPECT_EQ(g_cpu.z, 1);
  EXPECT_EQ(g_cpu.c, 1);
  EXPECT_EQ(g_cpu.x, 0x34);  // 8-bit index registers keep only their low bytes
  EXPECT_EQ(g_cpu.y, 0x78);
  EXPECT_EQ(g_vexlin_stack_top, 0);
  EXPECT_STREQ(g_last_vexlin_func, "(none)");
}

TEST_F(IrqEntryTest, RtiInEmulationModeStaysInPageOne) {
  g_cpu.e = 1;
  g_cpu.sp = 0x01FF;
  g_ram[0x0100] = 0x04;
  I_IRQ_M1X1(&g_cpu);
  EXPECT_EQ(g_cpu.sp, 0x0102);
  EXPECT_EQ(g_cpu.i, 1);
  EXPECT_EQ(g_cpu.mf, 1);
  EXPECT_EQ(g_cpu.xf, 1);
}

TEST_F(IrqEntryTest, CallersReturnAddressIsPulledOverTheBus) {
  // With S just below RDNMI/TIMEUP, the pulls of a 2-byte return address read (and so clear)
  // both flags; P itself comes from $4210.
  g_cpu.sp = 0x420F;
  g_cpu.host_return_valid = 2;
  machine.snes->vblank_nmi_flag = 1;
  machine.snes->irq_flag = 1;
  I_IRQ_M0X1(&g_cpu);
  EXPECT_EQ(machine.snes->vblank_nmi_flag, 0);
  EXPECT_EQ(machine.snes->irq_flag, 0);

  g_cpu.sp = 0x420F;
  g_cpu.host_return_valid = 0;
  machine.snes->irq_flag = 1;
  I_IRQ_M0X1(&g_cpu);
  EXPECT_EQ(machine.snes->irq_flag, 1);
}

TEST_F(IrqEntryTest, PendingTailCallContextSuppliesTheReturnBytes) {
  cpu_tailcall_inherit_return_context(0x420F, 2);
  machine.snes->irq_flag = 1;
  I_IRQ_M1X0(&g_cpu);
  EXPECT_EQ(g_tailcall_context_valid, 0);
  EXPECT_EQ(g_cpu.host_return_valid, 2);
  EXPECT_EQ(machine.snes->irq_flag, 0);
}

TEST_F(IrqEntryTest, TimingFollowsTheProgramBankSpeed) {
  struct TimingCase {
    uint8_t memsel, pb;
    uint64_t clocks;
  };
  const TimingCase cases[] = {{0, 0x00, 56}, {1, 0x00, 56}, {0, 0x80, 56}, {1, 0x80, 42}};
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "memsel " << int(c.memsel) << " pb " << int(c.pb));
    g_memsel = c.memsel;
    g_cpu.pb = c.pb;
    g_cpu.sp = 0x01F0;
    const uint64_t start = g_cpu.master_clock;
    const uint64_t cycles = g_cpu.cycles;
    I_IRQ_M0X0(&g_cpu);
    EXPECT_EQ(g_cpu.master_clock - start, c.clocks);
    EXPECT_EQ(g_cpu.cycles - cycles, 7u);
    EXPECT_EQ(g_cpu.step_start, start);
  }
  g_memsel = 0;
}

TEST_F(IrqEntryTest, AliasRunsTheBodyOfTheCurrentVariant) {
  static const char* const kNames[4] = {"I_IRQ_M0X0", "I_IRQ_M0X1", "I_IRQ_M1X0", "I_IRQ_M1X1"};
  for (int v = 0; v < 4; v++) {
    g_cpu.mf = static_cast<uint8_t>(v >> 1);
    g_cpu.xf = static_cast<uint8_t>(v & 1);
    g_cpu.sp = 0x01F0;
    g_ram[0x01F1] = static_cast<uint8_t>((v >> 1) << 5 | (v & 1) << 4);
    I_IRQ(&g_cpu);
    // The slot above the depth still names the frame just popped.
    EXPECT_STREQ(g_vexlin_stack[0], kNames[v]);
  }
}

}  // namespace
