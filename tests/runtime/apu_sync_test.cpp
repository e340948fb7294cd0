// The guest's master clock on the APU's time line: stamps in both timings, stamped port writes
// landing at their APU cycle, the sync before a port read, catch-up mode before the first frame,
// a state load that drops the mapping, and the port observers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/audio_lock.h"
#include "rtl_test_machine.h"
#include "runtime/rtl_apu_sync.h"
#include "snes/dsp.h"
#include "snes/snes_hooks.h"
#include "support/saveload_stream.h"

namespace {

// Puts the timeline where a frame in progress has it.
void open_timeline(int frame, uint64_t frame_start, uint64_t clock0, uint64_t clock1) {
  g_apu_frame_time_valid = 1;
  snes_frame_counter = frame;
  g_apu_frame_start_master = frame_start;
  g_apu_frame_clock[0] = clock0;
  g_apu_frame_clock[1] = clock1;
}

const ApuPortWrite& last_queued(const Apu* apu) {
  return apu->port_queue[(apu->queue_write - 1) & (kApuPortQueueSize - 1)];
}

}  // namespace

TEST(RtlApuStamps, StandardTimingCountsFramesOf17088Cycles) {
  struct Case {
    const char* name;
    uint64_t master;
    uint64_t stamp;
  } cases[] = {
      {"100,000 clocks into frame 3", 1000000 + 100000, 51264 + 4781},
      {"the frame's first clock", 1000000, 51264},
      {"past the frame's end stays in the frame", 1000000 + 400000, 51264 + 17087},
      {"a clock behind the frame start is its first moment", 999000, 51264},
  };
  RtlTestMachine m;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_timeline(3, 1000000, 0, 0);
    g_cpu.master_clock = c.master;
    EXPECT_EQ(rtl_apu_guest_stamp(), c.stamp);
  }
}

TEST(RtlApuStamps, ExtendedTimingFollowsTheMasterClockFromTheFrameBase) {
  struct Case {
    const char* name;
    uint64_t master;
    uint64_t stamp;
  } cases[] = {
      {"100,000 clocks into the frame", 1000000 + 100000, 50000 + 4781},
      {"a clock rolled back before the frame start", 900000, 50000},
      {"two frames long", 1000000 + 2 * 357368, 50000 + 2 * 17088},
  };
  RtlTestMachine m;
  g_extended_frame_timing = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_timeline(7, 0, 1000000, 50000);
    g_cpu.master_clock = c.master;
    EXPECT_EQ(rtl_apu_guest_stamp(), c.stamp);
  }
}

TEST(RtlApuSync, APortWriteLandsAtTheApuCycleOfItsStamp) {
  RtlTestMachine m;
  Apu* apu = m.apu();
  open_timeline(0, 0, 0, 0);
  g_cpu.master_clock = 0;
  RtlApuWrite(0x2140, 0x11);  // stamp 0 maps to the APU's present, cycle 0
  g_cpu.master_clock = 100000;
  RtlApuWrite(0x2142, 0x22);  // stamp 4,781
  EXPECT_EQ(apu->in_ports[2], 0) << "queued, not applied";
  EXPECT_EQ(last_queued(apu).deadline, 4781u);
  RtlApuLock();
  while (apu->apu_cycles < 4781) apu_cycle(apu);
  EXPECT_EQ(apu->in_ports[0], 0x11);
  EXPECT_EQ(apu->in_ports[2], 0) << "not yet visible before its cycle";
  apu_cycle(apu);
  EXPECT_EQ(apu->in_ports[2], 0x22);
  RtlApuUnlock();
}

TEST(RtlApuSync, APortReadFirstRunsTheApuPastThePendingWrite) {
  RtlTestMachine m;
  Apu* apu = m.apu();
  open_timeline(0, 0, 0, 0);
  RtlApuWrite(0x2140, 0x01);
  g_cpu.master_clock = 200000;
  RtlApuWrite(0x2141, 0x77);
  uint64_t deadline = last_queued(apu).deadline;
  snes_read(m.snes, 0x002141);
  EXPECT_GE(apu->apu_cycles, deadline);
  EXPECT_EQ(apu->in_ports[1], 0x77) << "the SPC700 has the byte before the guest reads";
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
}

TEST(RtlApuSync, BeforeTheFirstFrameAWriteLandsAtOnce) {
  RtlTestMachine m;
  Apu* apu = m.apu();
  ASSERT_FALSE(rtl_apu_frame_timeline_active());
  g_interp_apu_driving = 1;  // no catch-up debt is earned while the interpreter drives
  RtlApuWrite(0x2143, 0x99);
  EXPECT_EQ(apu->in_ports[3], 0x99);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
  EXPECT_EQ(apu->apu_cycles, 0u);
  g_interp_apu_driving = 0;
  m.snes->apu_debt = 40.0;
  RtlApuWrite(0x2140, 0x01);
  EXPECT_GE(apu->apu_cycles, 40u) << "the debt is worked off before the write";
}

// Catch-up debt: 512/7 cycles per port access while a consumer drains the ring, real time at
// 1,024 cycles per millisecond (at most 32 ms a call) while none does.
TEST(RtlApuSync, CatchUpEarnsPerAccessAndCreditsRealTimeWhenTheConsumerStops) {
  RtlTestMachine m;
  Dsp* dsp = m.apu()->dsp;
  static uint32_t s_counter = 0x1000;
  auto consumer_moves = [&] { dsp->ring.read = dsp->ring.write = ++s_counter; };

  consumer_moves();
  rtl_accumulate_apu_catchup();
  double before = m.snes->apu_debt;
  g_apu_pace_cycles_estimate += 256;
  consumer_moves();
  rtl_accumulate_apu_catchup();
  EXPECT_NEAR(m.snes->apu_debt - before, 512.0 / 7.0, 1e-9);

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  before = m.snes->apu_debt;
  g_apu_pace_cycles_estimate += 256;
  rtl_accumulate_apu_catchup();  // the read counter has not moved for 300 ms
  EXPECT_NEAR(m.snes->apu_debt - before, 32768.0 + 512.0 / 7.0, 1e-9);

  g_interp_apu_driving = 1;
  before = m.snes->apu_debt;
  g_apu_pace_cycles_estimate += 256;
  rtl_accumulate_apu_catchup();
  EXPECT_EQ(m.snes->apu_debt, before);
  g_interp_apu_driving = 0;
}

// Loading the APU's save block empties the queue and drops the stamp mapping. The old mapping
// must not come back; the next frame maps the loaded APU's present at its first moment, so it
// runs its 17,088 cycles without waiting for a port write, and a later write is mapped on that.
TEST(RtlApuSync, AfterAStateLoadTheNextFrameMapsTheLoadedApu) {
  RtlTestMachine m;
  Apu* apu = m.apu();
  RtlTestMachine::frame_body = [] {
    RtlApuWrite(0x2140, 0x42);
    g_cpu.master_clock += 357368;
  };
  RtlRunFrame(0);
  RtlRunFrame(0);
  ASSERT_EQ(apu->apu_cycles, 2 * kApuCyclesPerFrame);
  WriteStream saved;
  RtlApuLock();
  apu_saveload(apu, &saved.info);
  ReadStream load(saved.bytes);
  apu_saveload(apu, &load.info);
  RtlApuUnlock();
  ASSERT_EQ(apu->mapping_valid, 0);
  ASSERT_EQ(apu->apu_cycles, 0u);

  RtlTestMachine::frame_body = [] { g_cpu.master_clock += 357368; };
  RtlRunFrame(0);
  EXPECT_EQ(apu->mapping_valid, 1) << "the frame mapped the loaded APU itself";
  EXPECT_EQ(apu->base_apu_cycle, 0u);
  EXPECT_EQ(apu->base_guest_stamp, 2 * kApuCyclesPerFrame) << "at the frame's first moment";
  EXPECT_EQ(apu->apu_cycles, kApuCyclesPerFrame) << "a whole frame without a port write";

  RtlTestMachine::frame_body = [] {
    RtlApuWrite(0x2141, 0x24);
    g_cpu.master_clock += 357368;
  };
  RtlRunFrame(0);
  EXPECT_EQ(apu->base_guest_stamp, 2 * kApuCyclesPerFrame) << "the write kept the mapping";
  EXPECT_EQ(apu->apu_cycles, 2 * kApuCyclesPerFrame);
  EXPECT_EQ(apu->in_ports[1], 0x24);
}

namespace {

int s_swallowed_writes;
int swallow_port1(uint16_t address, uint8_t) {
  if (address != 0x2141) return 0;
  ++s_swallowed_writes;
  return 1;
}
int watch_only(uint16_t, uint8_t) { return 0; }

int add_one(uint16_t, uint8_t* value) {
  *value = static_cast<uint8_t>(*value + 1);
  return 0;
}
int times_ten_and_stop(uint16_t, uint8_t* value) {
  *value = static_cast<uint8_t>(*value * 10);
  return 1;
}
int never_reached(uint16_t, uint8_t* value) {
  *value = 0xEE;
  return 1;
}

int s_observer_calls[9];
template <int N>
int counting_observer(uint16_t, uint8_t) {
  ++s_observer_calls[N];
  return 0;
}
int (*const kWriteObservers[9])(uint16_t, uint8_t) = {
    counting_observer<0>, counting_observer<1>, counting_observer<2>,
    counting_observer<3>, counting_observer<4>, counting_observer<5>,
    counting_observer<6>, counting_observer<7>, counting_observer<8>,
};

}  // namespace

TEST(RtlApuObservers, ASwallowedWriteNeverReachesTheAudioUnit) {
  RtlTestMachine m;
  Apu* apu = m.apu();
  open_timeline(0, 0, 0, 0);
  s_swallowed_writes = 0;
  ASSERT_EQ(RtlAddApuPortObserver(watch_only), 1);
  ASSERT_EQ(RtlAddApuPortObserver(swallow_port1), 1);
  RtlApuWrite(0x2141, 0x10);
  EXPECT_EQ(s_swallowed_writes, 1);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
  EXPECT_EQ(rtl_apu_port_observers_filter(0x2141, 0), 1);
  RtlApuWrite(0x2140, 0x10);
  EXPECT_EQ(apu_portQueueDepth(apu), 1u) << "other ports pass";
  RtlRemoveApuPortObserver(swallow_port1);
  RtlApuWrite(0x2141, 0x10);
  EXPECT_EQ(apu_portQueueDepth(apu), 2u);
  RtlRemoveApuPortObserver(watch_only);
}

TEST(RtlApuObservers, ReadObserversRewriteInOrderUntilOneEndsTheChain) {
  ASSERT_EQ(RtlAddApuPortReadObserver(add_one), 1);
  ASSERT_EQ(RtlAddApuPortReadObserver(never_reached), 1);
  ASSERT_EQ(RtlAddApuPortReadObserver(times_ten_and_stop), 1);
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 4), 0xEE);
  RtlRemoveApuPortReadObserver(never_reached);  // the later entry moves down
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 4), 50);
  RtlRemoveApuPortReadObserver(add_one);
  RtlRemoveApuPortReadObserver(times_ten_and_stop);
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 4), 4);
}

TEST(RtlApuObservers, EightSlotsAndNoDuplicates) {
  for (int i = 0; i < 8; ++i) EXPECT_EQ(RtlAddApuPortObserver(kWriteObservers[i]), 1);
  EXPECT_EQ(RtlAddApuPortObserver(kWriteObservers[3]), 1) << "already registered";
  EXPECT_EQ(RtlAddApuPortObserver(kWriteObservers[8]), 0) << "a ninth is refused";
  EXPECT_EQ(RtlAddApuPortObserver(nullptr), 0);
  RtlRemoveApuPortObserver(kWriteObservers[0]);
  EXPECT_EQ(RtlAddApuPortObserver(kWriteObservers[8]), 1) << "a freed slot takes it";
  for (int i = 0; i < 9; ++i) RtlRemoveApuPortObserver(kWriteObservers[i]);
  EXPECT_EQ(rtl_apu_port_observers_filter(0x2140, 0), 0);
}

// A full queue drains by running the APU until its oldest write is due. Deadlines beyond the
// sync budget must not hold the emulation thread: the queue is then delivered at once.
TEST(RtlApuSync, AFullPortQueueDrainsWithinTheSyncBudget) {
  RtlTestMachine m;
  Apu* apu = m.apu();
  open_timeline(0, 0, 0, 0);
  g_cpu.master_clock = 0;
  for (int i = 0; i < kApuPortQueueSize; ++i) RtlApuWrite(0x2141, static_cast<uint8_t>(i));
  ASSERT_EQ(apu_portQueueDepth(apu), 1024u);
  testing::internal::CaptureStderr();
  RtlApuWrite(0x2140, 0x33);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "due writes drain in a cycle";
  EXPECT_EQ(apu->in_ports[1], 0xFF);
  EXPECT_EQ(apu_portQueueDepth(apu), 1u);

  RtlApuLock();
  apu_clearPortQueue(apu);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 2, 0x00, 0));  // maps stamp 0 to the present
  apu_cycle(apu);
  for (int i = 1; i <= kApuPortQueueSize; ++i)
    ASSERT_TRUE(apu_schedulePortWrite(apu, 2, static_cast<uint8_t>(i + 0x40), uint64_t{1} << 40));
  RtlApuUnlock();
  const uint64_t cycles = apu->apu_cycles;
  testing::internal::CaptureStderr();
  RtlApuWrite(0x2140, 0x44);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[apu] port queue stayed full for 1048576 APU cycles; queued writes delivered at "
            "once\n");
  EXPECT_EQ(apu->apu_cycles - cycles, 0x100000u) << "no more than the budget";
  EXPECT_EQ(apu->in_ports[2], (1024 + 0x40) & 0xFF) << "every queued write landed, in order";
  EXPECT_EQ(apu_portQueueDepth(apu), 1u) << "the new write is queued on a fresh mapping";
  EXPECT_EQ(last_queued(apu).deadline, apu->apu_cycles);
}

// 17,088 APU cycles a frame and one S-DSP sample every 32 of them, from the first frame after
// power-on on, whether the guest first writes a port in the first frame, in a later one or never.
TEST(RtlApuSync, TheFrameBoundaryGives534SamplesPerFrame) {
  for (bool extended : {false, true}) {
    for (int first_write : {1, 3, 0}) {
      SCOPED_TRACE(testing::Message() << (extended ? "extended timing" : "standard timing")
                                      << ", first port write in frame " << first_write);
      RtlTestMachine m;
      g_extended_frame_timing = extended ? 1 : 0;
      static int s_first_write;
      s_first_write = first_write;
      RtlTestMachine::frame_body = [] {
        if (RtlTestMachine::frames_run == s_first_write) {
          g_cpu.master_clock += 100000;
          RtlApuWrite(0x2140, 1);
          g_cpu.master_clock += 357368 - 100000;
        } else {
          g_cpu.master_clock += 357368;
        }
      };
      Dsp* dsp = m.apu()->dsp;
      for (int frame = 0; frame < 10; ++frame) {
        const uint32_t before = dsp_output_ring_write(dsp);
        RtlRunFrame(0);
        EXPECT_EQ(dsp_output_ring_write(dsp) - before, 534u) << "frame " << frame;
      }
      EXPECT_EQ(m.apu()->apu_cycles, 10 * kApuCyclesPerFrame);
    }
  }
}

// Cycles the catch-up mode left owed can still be owed when the timeline's first periodic
// catch-up comes; they run then, and the S-DSP samples they make fill the ring the audio thread
// reads, so they must be made under the audio lock.
TEST(RtlApuSync, CyclesStillOwedRunUnderTheAudioLockWhenTheTimelineTakesOver) {
  RtlTestMachine m;
  Apu* apu = m.apu();
  open_timeline(0, 0, 0, 0);
  g_cpu.master_clock = 0;
  RtlApuWrite(0x2140, 0x11);  // gives the timeline its mapping
  RtlApuLock();
  apu_deferRuns(apu, true);
  apu_run_cycles(apu, 2000);
  apu_deferRuns(apu, false);
  RtlApuUnlock();
  ASSERT_TRUE(apu_owesCycles(apu));

  static int s_samples, s_unlocked;
  s_samples = s_unlocked = 0;
  const SnesTraceHooks saved = g_snes_trace_hooks;
  SnesTraceHooks hooks{};
  hooks.audio_sample = [](int16_t, int16_t, int, uint32_t) {
    s_samples++;
    if (RtlApuLockDepth() == 0) s_unlocked++;
  };
  snes_set_trace_hooks(&hooks);
  g_cpu.master_clock = 100000;
  rtl_defer_apu_sync();
  snes_set_trace_hooks(&saved);
  EXPECT_GE(s_samples, 2000 / 32);
  EXPECT_EQ(s_unlocked, 0);
  EXPECT_FALSE(apu_owesCycles(apu));
}
