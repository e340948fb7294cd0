// The CPU-port write queue: deadlines from guest stamps, strict order, capacity, running the APU
// to a stamp, the upload handshake steps and the ApuPortSched block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/apu.h"
#include "snes/spc.h"
#include "snes/apu_test_util.h"

static std::vector<uint8_t> sched_bytes(Apu* apu) {
  std::vector<uint8_t> block(kApuPortSchedSize, 0xEE);
  apu_port_sched_save(apu, block.data());
  return block;
}

TEST(ApuPortQueue, DeadlinesFollowStampsAndNeverDecrease) {
  ApuOwner o;
  Apu* apu = o.apu;
  apu->spc->halted = 1;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x11, 1000));  // first write anchors at the present
  run_cycles(apu, 50);
  EXPECT_EQ(apu->in_ports[0], 0x11);

  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 0x22, 1100));  // 100 stamps after the anchor
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 0x33, 1100));  // same stamp, same deadline
  ASSERT_TRUE(apu_schedulePortWrite(apu, 2, 0x44, 1040));  // backwards: re-based to cycle 50
  EXPECT_EQ(apu->base_guest_stamp, 1040u);
  EXPECT_EQ(apu->base_apu_cycle, 50u);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 3, 0x55, 1060));  // 70 by the new mapping
  ASSERT_TRUE(apu_schedulePortWrite(apu, 3, 0x66, 1200));  // 210
  const uint64_t kDeadlines[] = {100, 100, 100, 100, 210};
  ASSERT_EQ(apu_portQueueDepth(apu), 5u);
  for (uint32_t k = 0; k < 5; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(apu->port_queue[(apu->queue_read + k) % kApuPortQueueSize].deadline, kDeadlines[k]);
  }

  // A write becomes visible on the cycle that starts at its deadline, never earlier; writes that
  // share a deadline land together, in the order they were queued.
  run_cycles(apu, 50);  // APU cycles now 100
  EXPECT_EQ(apu->in_ports[1], 0);
  apu_cycle(apu);
  EXPECT_EQ(apu->in_ports[1], 0x33);
  EXPECT_EQ(apu->in_ports[2], 0x44);
  EXPECT_EQ(apu->in_ports[3], 0x55);
  run_cycles(apu, 109);  // now 210
  EXPECT_EQ(apu->in_ports[3], 0x55);
  apu_cycle(apu);
  EXPECT_EQ(apu->in_ports[3], 0x66);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
}

TEST(ApuPortQueue, RefusesTheWriteBeyondCapacity) {
  ApuOwner o;
  Apu* apu = o.apu;
  apu->spc->halted = 1;
  for (int k = 0; k < kApuPortQueueSize; k++)
    ASSERT_TRUE(apu_schedulePortWrite(apu, k & 3, static_cast<uint8_t>(k), 10 * k));
  EXPECT_EQ(apu_portQueueDepth(apu), 1024u);
  std::vector<uint8_t> before = sched_bytes(apu);
  EXPECT_FALSE(apu_schedulePortWrite(apu, 0, 0xFF, 20000));
  EXPECT_EQ(sched_bytes(apu), before);
  apu_cycle(apu);  // applies only the first entry (deadline 0)
  EXPECT_EQ(apu_portQueueDepth(apu), 1023u);
  EXPECT_TRUE(apu_schedulePortWrite(apu, 0, 0xFF, 20000));
}

TEST(ApuPortQueue, RunToGuestCycle) {
  ApuOwner o;
  Apu* apu = o.apu;
  apu->spc->halted = 1;

  // No mapping yet: nothing to wait for, nothing runs, even without budget.
  EXPECT_TRUE(apu_runToGuestCycle(apu, 5000, 0));
  EXPECT_EQ(apu->apu_cycles, 0u);

  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 1, 500));  // stamp 500 = cycle 0
  EXPECT_TRUE(apu_runToGuestCycle(apu, 400, 0));        // before the mapping's base
  EXPECT_TRUE(apu_runToGuestCycle(apu, 1500, 1 << 20));
  EXPECT_EQ(apu->apu_cycles, 1000u);
  EXPECT_EQ(apu->in_ports[0], 1);

  // A target below the last deadline waits for that deadline and applies the write.
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 2, 3000));  // cycle 2500
  EXPECT_TRUE(apu_runToGuestCycle(apu, 1600, 1 << 20));
  EXPECT_EQ(apu->in_ports[1], 2);
  EXPECT_EQ(apu->apu_cycles, 2501u);

  // The budget bounds the run; the state is kept as far as it got.
  EXPECT_FALSE(apu_runToGuestCycle(apu, 100000, 10));
  EXPECT_EQ(apu->apu_cycles, 2511u);
}

// Mapping a stamp without a write: the stamp stands for the present cycle (after the cycles the
// unit was owed have run), later stamps run the unit on from there, later writes land on that
// mapping, and mapping again keeps the first mapping.
TEST(ApuPortQueue, MappingAStampWithoutAWrite) {
  ApuOwner o;
  Apu* apu = o.apu;
  apu->spc->halted = 1;
  run_cycles(apu, 300);
  apu_deferRuns(apu, true);
  apu_run_cycles(apu, 200);  // owed, not run yet
  apu_deferRuns(apu, false);
  ASSERT_EQ(apu->apu_cycles, 300u);

  apu_mapGuestStamp(apu, 5000);
  EXPECT_EQ(apu->mapping_valid, 1);
  EXPECT_EQ(apu->base_guest_stamp, 5000u);
  EXPECT_EQ(apu->base_apu_cycle, 500u) << "the owed cycles ran first";
  apu_mapGuestStamp(apu, 9000);
  EXPECT_EQ(apu->base_guest_stamp, 5000u) << "an existing mapping stays";

  EXPECT_TRUE(apu_runToGuestCycle(apu, 5100, 1 << 20));
  EXPECT_EQ(apu->apu_cycles, 600u);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 2, 0x5A, 5250));
  EXPECT_EQ(apu->port_queue[0].deadline, 750u);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 3, 0xA5, 4000));  // behind the mapping's base
  EXPECT_EQ(apu->port_queue[1].deadline, 750u) << "never before an earlier write";
}

TEST(ApuPortQueue, RunUntilEmpty) {
  ApuOwner o;
  Apu* apu = o.apu;
  apu->spc->halted = 1;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 7, 0));
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 8, 300));
  EXPECT_FALSE(apu_runUntilPortQueueEmpty(apu, 100));
  EXPECT_EQ(apu_portQueueDepth(apu), 1u);
  EXPECT_TRUE(apu_runUntilPortQueueEmpty(apu, 1000));
  EXPECT_EQ(apu->in_ports[0], 8);
  EXPECT_EQ(apu->apu_cycles, 301u);
  EXPECT_TRUE(apu_runUntilPortQueueEmpty(apu, 0));
}

TEST(ApuPortQueue, ClearKeepsTheCycleCount) {
  ApuOwner o;
  Apu* apu = o.apu;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 7, 100));
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 8, 900));
  run_cycles(apu, 40);
  apu_clearPortQueue(apu);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
  EXPECT_EQ(apu->queue_read, 0u);
  EXPECT_EQ(apu->mapping_valid, 0);
  EXPECT_EQ(apu->last_deadline, 0u);
  EXPECT_EQ(apu->apu_cycles, 40u);
  // The next write anchors afresh at the present.
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 9, 5));
  EXPECT_EQ(apu->port_queue[0].deadline, 40u);
}

// The boot program's handshake as the runtime's high-level upload performs it: wait for the
// ready signature, copy the program straight into ARAM, hand over the start address.
TEST(ApuHandshake, TransferReadyThenFinish) {
  ApuOwner o;
  Apu* apu = o.apu;
  EXPECT_FALSE(apu_waitForTransferReady(apu, 1, 0x00, 100));  // boot program still clearing
  EXPECT_EQ(apu->apu_cycles, 100u);
  ASSERT_TRUE(apu_waitForTransferReady(apu, 1, 0x05, 10000));
  EXPECT_EQ(apu->in_ports[1], 0x05);
  EXPECT_EQ(apu->out_ports[0], 0xAA);

  const uint8_t program[] = {0xE8, 0x5A, 0xC4, 0xF6, 0xEF};  // mov a,#$5A; mov $F6,a; sleep
  memcpy(apu->ram + 0x0400, program, sizeof(program));
  ASSERT_TRUE(apu_finishHleTransfer(apu, 0x0400, 10000));
  for (int p = 0; p < 4; p++) EXPECT_EQ(apu->in_ports[p], 0);
  EXPECT_EQ(apu->out_ports[0], 0xCC);
  run_cycles(apu, 100);
  EXPECT_EQ(apu->out_ports[2], 0x5A);
  EXPECT_EQ(apu->spc->halted, 1);
}

TEST(ApuHandshake, FinishFailsWhenTheEchoNeverComes) {
  ApuOwner o;
  Apu* apu = o.apu;
  apu->spc->halted = 1;
  EXPECT_FALSE(apu_finishHleTransfer(apu, 0x0400, 500));
  EXPECT_EQ(apu->in_ports[0], 0xCC);  // left as far as it got
  EXPECT_EQ(apu->in_ports[2], 0x00);
  EXPECT_EQ(apu->in_ports[3], 0x04);
}

TEST(ApuPortSched, LayoutAndRoundTrip) {
  ApuOwner a;
  a.apu->spc->halted = 1;
  ASSERT_TRUE(apu_schedulePortWrite(a.apu, 1, 0xAB, 0x1000));
  run_cycles(a.apu, 3);
  ASSERT_TRUE(apu_schedulePortWrite(a.apu, 2, 0xCD, 0x1234));
  ASSERT_TRUE(apu_schedulePortWrite(a.apu, 3, 0xEF, 0x1300));
  std::vector<uint8_t> block = sched_bytes(a.apu);

  // Entry 1 (slot 1): u64 deadline 0x234, port, value, 6 reserved zero bytes.
  const uint8_t kEntry1[16] = {0x34, 0x02, 0, 0, 0, 0, 0, 0, 2, 0xCD, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(block.data() + 16, kEntry1, 16), 0);
  EXPECT_EQ(block[16384], 1);  // read index
  EXPECT_EQ(block[16388], 3);  // write index
  EXPECT_EQ(block[16392], 3);  // APU cycles
  EXPECT_EQ(block[16400] | block[16401] << 8, 0x1000);  // base guest stamp
  EXPECT_EQ(block[16416] | block[16417] << 8, 0x1300);  // last guest stamp
  EXPECT_EQ(block[16424] | block[16425] << 8, 0x300);   // last deadline
  EXPECT_EQ(block[16432], 1);
  for (int k = 16433; k < kApuPortSchedSize; k++) EXPECT_EQ(block[k], 0) << k;

  ApuOwner b;
  b.apu->spc->halted = 1;
  apu_port_sched_restore(b.apu, block.data());
  EXPECT_EQ(sched_bytes(b.apu), block);
  run_cycles(b.apu, 0x301);  // both pending writes land on the second machine
  EXPECT_EQ(b.apu->in_ports[2], 0xCD);
  EXPECT_EQ(b.apu->in_ports[3], 0xEF);

  apu_port_sched_save(a.apu, nullptr);
  apu_port_sched_restore(nullptr, block.data());
  apu_port_sched_restore(a.apu, nullptr);
  EXPECT_EQ(apu_portQueueDepth(a.apu), 2u);
}

TEST(ApuPortSched, ImpossibleDepthEmptiesTheQueue) {
  ApuOwner o;
  std::vector<uint8_t> block = sched_bytes(o.apu);
  block[16388] = 0x01;  // write index
  block[16389] = 0x08;  // 0x801 entries claimed
  apu_port_sched_restore(o.apu, block.data());
  EXPECT_EQ(apu_portQueueDepth(o.apu), 0u);
}
