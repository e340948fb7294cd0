// Owed time: a catch-up that is only noted must leave the audio unit, by the time anything looks
// at it or changes it, exactly where the catch-up made at once would have left it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/spc.h"
#include "snes/apu_test_util.h"
#include "support/saveload_stream.h"

namespace {

// A poll of port 0 until it reads 5 (a wait loop the unit passes over), then a loop that copies
// timer 0 to port 1 and counts in $10. On the port timeline the writes land before, inside and
// after the owed time; in the catch-up mode they land at once, before it.
void set_up(Apu* apu, bool timeline) {
  start_program(apu, 0x0200,
                {0xE4, 0xF4, 0x68, 0x05, 0xD0, 0xFA, 0xE4, 0xFD, 0xC4, 0xF5, 0xAB, 0x10, 0x2F, 0xF2});
  apu_cpuWrite(apu, 0xFA, 4);
  apu_cpuWrite(apu, 0xF1, 0x01);
  if (!timeline) {
    apu_writePortNow(apu, 2, 9);
    return;
  }
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 1, 1000));  // anchors stamp 1000 at the present
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 5, 2500));
  ASSERT_TRUE(apu_schedulePortWrite(apu, 2, 9, 6000));
}

// Two catch-ups, made at once on one unit and owed on the other: runs to two guest stamps (of
// which the later holds, whatever their order), or two runs of cycles while runs are deferred.
struct Owing {
  const char* what;
  bool timeline;
  uint64_t first, second;
};
const Owing kOwings[] = {
    {"stamps in order", true, 1800, 4000},
    {"the later stamp first", true, 4000, 1800},
    {"cycles", false, 700, 2300},
};

void catch_up(Apu* apu, const Owing& o, bool owe) {
  for (uint64_t amount : {o.first, o.second}) {
    if (!o.timeline) {
      apu_deferRuns(apu, owe);
      apu_run_cycles(apu, amount);
      apu_deferRuns(apu, false);
    } else if (owe) {
      apu_oweGuestCycle(apu, amount);
    } else {
      ASSERT_TRUE(apu_runToGuestCycle(apu, amount, 1 << 20));
    }
  }
}

// What the unit holds, read straight from its fields as outside code would read them.
std::vector<uint8_t> fields(const Apu* apu) {
  std::vector<uint8_t> v(apu->ram, apu->ram + sizeof(apu->ram));
  auto add = [&v](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    v.insert(v.end(), b, b + n);
  };
  add(&apu->cycles, sizeof(apu->cycles));
  add(&apu->apu_cycles, sizeof(apu->apu_cycles));
  add(&apu->cycles_left, 1);
  add(apu->in_ports, 4);
  add(apu->out_ports, 4);
  add(&apu->queue_read, sizeof(apu->queue_read));
  add(&apu->base_apu_cycle, sizeof(apu->base_apu_cycle));
  for (const ApuTimer& t : apu->timer) add(&t, sizeof(t));
  const Spc* s = apu->spc;
  const uint8_t regs[] = {s->a, s->x, s->y, s->sp, static_cast<uint8_t>(s->pc),
                          static_cast<uint8_t>(s->pc >> 8)};
  add(regs, sizeof(regs));
  add(&apu->dsp->ring.write, sizeof(apu->dsp->ring.write));
  return v;
}

std::vector<uint8_t> saved(Apu* apu) {
  WriteStream out;
  apu_saveload(apu, &out.info);
  return out.bytes;
}

struct Look {
  const char* what;
  std::function<void(Apu*)> look;
};

}  // namespace

TEST(ApuOwedTime, EveryLookFindsTheUnitWhereACatchUpAtOnceLeftIt) {
  std::vector<uint8_t> block(kApuPortSchedSize);
  const Look kLooks[] = {
      {"a port write queued", [](Apu* a) { apu_schedulePortWrite(a, 1, 0x77, 4100); }},
      {"a port written at once", [](Apu* a) { apu_writePortNow(a, 1, 0x77); }},
      {"a run to a later stamp", [](Apu* a) { apu_runToGuestCycle(a, 5200, 1 << 20); }},
      {"cycles run by debt", [](Apu* a) { apu_run_cycles(a, 100); }},
      {"one cycle", [](Apu* a) { apu_cycle(a); }},
      {"the queue run empty", [](Apu* a) { apu_runUntilPortQueueEmpty(a, 1 << 20); }},
      {"the queue cleared", [](Apu* a) { apu_clearPortQueue(a); }},
      {"the queue delivered", [](Apu* a) { apu_deliverPortQueueNow(a); }},
      {"the port schedule saved", [&block](Apu* a) { apu_port_sched_save(a, block.data()); }},
      {"the state saved", [](Apu* a) { saved(a); }},
      {"a direct look", [](Apu* a) { apu_settle(a); }},
  };
  for (const Look& l : kLooks) {
    for (const Owing& o : kOwings) {
      SCOPED_TRACE(testing::Message() << l.what << ", " << o.what);
      ApuOwner at_once, owed;
      set_up(at_once.apu, o.timeline);
      set_up(owed.apu, o.timeline);
      catch_up(at_once.apu, o, false);
      catch_up(owed.apu, o, true);
      EXPECT_NE(fields(owed.apu), fields(at_once.apu)) << "nothing is run while it is owed";
      l.look(at_once.apu);
      l.look(owed.apu);
      EXPECT_EQ(owed.apu->owes, 0);
      EXPECT_EQ(fields(owed.apu), fields(at_once.apu));
      EXPECT_EQ(saved(owed.apu), saved(at_once.apu));
    }
  }
}

TEST(ApuOwedTime, NothingIsOwedWithoutAMappingAndALoadOrResetDropsIt) {
  ApuOwner o;
  Apu* apu = o.apu;
  apu_oweGuestCycle(apu, 5000);  // no port write has given the timeline a mapping
  EXPECT_EQ(apu->owes, 0);

  set_up(apu, true);
  const std::vector<uint8_t> state = saved(apu);
  apu_oweGuestCycle(apu, 4000);
  ReadStream in(state);
  apu_saveload(apu, &in.info);
  ASSERT_FALSE(in.failed);
  EXPECT_EQ(apu->owes, 0);
  EXPECT_EQ(apu->apu_cycles, 0u);  // the load's own fresh timeline, nothing run after it

  set_up(apu, false);
  apu_deferRuns(apu, true);
  apu_run_cycles(apu, 4000);
  apu_deferRuns(apu, false);
  apu_reset(apu);
  EXPECT_EQ(apu->owes, 0);
  EXPECT_EQ(apu->owed_cycles, 0u);
  EXPECT_EQ(apu->apu_cycles, 0u);
}
