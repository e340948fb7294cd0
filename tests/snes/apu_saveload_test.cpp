// Save-state blocks of the audio unit and the SPC700, and what a load does to the port timeline.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/spc.h"
#include "support/saveload_stream.h"
#include "snes/apu_test_util.h"

static std::vector<uint8_t> save_apu(Apu* apu) {
  WriteStream out;
  apu_saveload(apu, &out.info);
  return out.bytes;
}

static void load_apu(Apu* apu, const std::vector<uint8_t>& bytes) {
  ReadStream in(bytes);
  apu_saveload(apu, &in.info);
  ASSERT_FALSE(in.failed);
  ASSERT_TRUE(in.at_end());
}

static std::vector<uint8_t> sched_bytes(Apu* apu) {
  std::vector<uint8_t> block(kApuPortSchedSize);
  apu_port_sched_save(apu, block.data());
  return block;
}

// A machine some way into its life: the boot program waiting for the CPU, two timers going,
// scratch and S-DSP address set, ARAM with a pattern.
static void make_busy(Apu* apu) {
  run_cycles(apu, 3001);
  for (int k = 0; k < 0x100; k++) apu->ram[0x2000 + k] = static_cast<uint8_t>(k * 7);
  apu_cpuWrite(apu, 0xFA, 3);
  apu_cpuWrite(apu, 0xFC, 9);
  apu_cpuWrite(apu, 0xF1, 0x85);
  apu_cpuWrite(apu, 0xF8, 0x42);
  apu_cpuWrite(apu, 0xF2, 0x0C);
  run_cycles(apu, 777);
}

TEST(ApuSaveLoad, BlockSizes) {
  ApuOwner o;
  CountingStream dsp_only;
  dsp_saveload(o.apu->dsp, &dsp_only.info);
  CountingStream spc_only;
  spc_saveload(o.apu->spc, &spc_only.info);
  EXPECT_EQ(spc_only.total, 15u);
  CountingStream all;
  apu_saveload(o.apu, &all.info);
  EXPECT_EQ(all.total, 65576u + dsp_only.total + 15u);
}

TEST(ApuSaveLoad, SaveLoadSaveGivesTheSameBytes) {
  ApuOwner a;
  make_busy(a.apu);
  std::vector<uint8_t> first = save_apu(a.apu);
  ASSERT_GE(first.size(), 65576u);
  EXPECT_EQ(memcmp(first.data(), a.apu->ram, 0x10000), 0);
  EXPECT_EQ(first[65536], 1);  // boot ROM still visible ($F1 bit 7)
  EXPECT_EQ(first[65537], 0x0C);
  EXPECT_EQ(first[65548], 0x42);
  EXPECT_EQ(first[65554 + 2], 3);     // timer 0 target
  EXPECT_EQ(first[65554 + 10 + 2], 9);  // timer 2 target
  for (int k : {65538, 65539, 65570, 65571, 65572, 65573, 65574, 65575}) EXPECT_EQ(first[k], 0);

  ApuOwner b;
  load_apu(b.apu, first);
  EXPECT_EQ(save_apu(b.apu), first);
  EXPECT_EQ(b.apu->spc->pc, a.apu->spc->pc);
  EXPECT_EQ(spc_getPsw(b.apu->spc), spc_getPsw(a.apu->spc));

  // Both machines go on identically from the loaded point.
  run_cycles(a.apu, 5000);
  run_cycles(b.apu, 5000);
  EXPECT_EQ(save_apu(b.apu), save_apu(a.apu));
}

TEST(ApuSaveLoad, SpcBlockKeepsTheHaltedCore) {
  ApuOwner a;
  start_program(a.apu, 0x0200, {0xE8, 0x12, 0xEF});  // mov a,#$12; sleep
  run_cycles(a.apu, 20);
  ASSERT_EQ(a.apu->spc->halted, 1);
  WriteStream out;
  spc_saveload(a.apu->spc, &out.info);
  ASSERT_EQ(out.bytes.size(), 15u);
  EXPECT_EQ(out.bytes[0], 0x12);  // A
  EXPECT_EQ(out.bytes[4] | out.bytes[5] << 8, 0x0203);  // PC
  EXPECT_EQ(out.bytes[14], 1);

  ApuOwner b;
  ReadStream in(out.bytes);
  spc_saveload(b.apu->spc, &in.info);
  EXPECT_EQ(b.apu->spc->halted, 1);
  EXPECT_EQ(b.apu->spc->a, 0x12);
  EXPECT_EQ(spc_runOpcode(b.apu->spc), 1);
  EXPECT_EQ(b.apu->spc->pc, 0x0203);
}

// Flag bytes are used directly in arithmetic (ADC adds the carry byte), so a block with flag
// bytes other than 0 and 1 must not carry them into the core.
TEST(ApuSaveLoad, SpcFlagBytesAreNormalised) {
  std::vector<uint8_t> block = {0x10, 0, 0, 0xEF, 0x00, 0x02, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  ApuOwner o;
  ReadStream in(block);
  spc_saveload(o.apu->spc, &in.info);
  EXPECT_EQ(o.apu->spc->c, 1);
  o.apu->ram[0x0200] = 0x88;  // adc a,#$01
  o.apu->ram[0x0201] = 0x01;
  spc_runOpcode(o.apu->spc);
  EXPECT_EQ(o.apu->spc->a, 0x12);
}

// Queued writes and the stamp mapping belong to the timeline that made them. Loading a save state
// abandons that timeline: without clearing, a write queued after the save would land in the
// loaded APU.
TEST(ApuSaveLoad, LoadingAbandonsTheLiveTimeline) {
  ApuOwner o;
  Apu* apu = o.apu;
  make_busy(apu);
  std::vector<uint8_t> state = save_apu(apu);
  uint8_t saved_port1 = apu->in_ports[1];

  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 0x99, 7000));
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 0x98, 9000));  // 2,000 cycles ahead
  run_cycles(apu, 10);
  ASSERT_EQ(apu_portQueueDepth(apu), 1u);

  load_apu(apu, state);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
  EXPECT_EQ(apu->mapping_valid, 0);
  EXPECT_EQ(apu->apu_cycles, 0u);
  EXPECT_EQ(apu->last_deadline, 0u);
  EXPECT_EQ(apu->in_ports[1], saved_port1);
  run_cycles(apu, 3000);
  EXPECT_EQ(apu->in_ports[1], saved_port1);
  // With no mapping there is nothing to wait for until the guest writes again.
  EXPECT_TRUE(apu_runToGuestCycle(apu, 9000, 0));
}

// A rollback load restores the save-state part first and the port schedule after it, so it ends
// with the snapshot's own queue.
TEST(ApuSaveLoad, RollbackRestoresTheSnapshotQueueAfterTheLoad) {
  ApuOwner o;
  Apu* apu = o.apu;
  make_busy(apu);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 2, 0x5A, 4000));
  ASSERT_TRUE(apu_schedulePortWrite(apu, 2, 0x5B, 4500));
  run_cycles(apu, 1);
  std::vector<uint8_t> state = save_apu(apu);
  std::vector<uint8_t> sched = sched_bytes(apu);

  ASSERT_TRUE(apu_schedulePortWrite(apu, 2, 0x77, 4100));  // speculative timeline
  run_cycles(apu, 700);

  load_apu(apu, state);
  apu_port_sched_restore(apu, sched.data());
  EXPECT_EQ(sched_bytes(apu), sched);
  EXPECT_EQ(apu->in_ports[2], 0x5A);
  run_cycles(apu, 499);
  EXPECT_EQ(apu->in_ports[2], 0x5A);
  apu_cycle(apu);
  EXPECT_EQ(apu->in_ports[2], 0x5B);
}

// The size walk that checks a state before loading runs over a loading stream that moves no
// bytes. It must leave the live machine alone, queue included, since the load may still be
// refused.
struct CheckStream {
  SaveLoadInfo info;
  const std::vector<uint8_t>* bytes;
  size_t position = 0;
};
static void check_transfer(SaveLoadInfo* ctx, void*, size_t size) {
  reinterpret_cast<CheckStream*>(ctx)->position += size;
}
static bool check_peek(SaveLoadInfo* ctx, size_t offset, void* dst, size_t size) {
  auto* s = reinterpret_cast<CheckStream*>(ctx);
  if (s->position + offset + size > s->bytes->size()) return false;
  memcpy(dst, s->bytes->data() + s->position + offset, size);
  return true;
}

TEST(ApuSaveLoad, SizeWalkLeavesTheLiveMachineAlone) {
  ApuOwner other;
  make_busy(other.apu);
  std::vector<uint8_t> state = save_apu(other.apu);

  ApuOwner o;
  Apu* apu = o.apu;
  run_cycles(apu, 123);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x31, 500));
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x32, 900));
  std::vector<uint8_t> live = save_apu(apu);
  std::vector<uint8_t> sched = sched_bytes(apu);

  CheckStream walk{{check_transfer, check_peek, kSaveLoadCheck}, &state};
  apu_saveload(apu, &walk.info);
  EXPECT_EQ(walk.position, state.size());
  EXPECT_EQ(save_apu(apu), live);
  EXPECT_EQ(sched_bytes(apu), sched);
}

// A loading stream that cannot peek still loads the block and abandons the timeline.
TEST(ApuSaveLoad, LoadWithoutPeekAlsoClearsTheQueue) {
  ApuOwner other;
  make_busy(other.apu);
  std::vector<uint8_t> state = save_apu(other.apu);

  ApuOwner o;
  ASSERT_TRUE(apu_schedulePortWrite(o.apu, 0, 0x31, 500));
  ReadStream in(state);
  in.info.peek = nullptr;
  apu_saveload(o.apu, &in.info);
  EXPECT_EQ(apu_portQueueDepth(o.apu), 0u);
  EXPECT_EQ(o.apu->mapping_valid, 0);
  EXPECT_EQ(save_apu(o.apu), state);
}
