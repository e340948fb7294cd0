// runtime/rtl_apu_sync.cpp
//
// Where the guest CPU meets the audio CPU. The guest runs a frame's worth of instructions far
// ahead of the SPC700, so this module maps the guest's master clock onto the APU's own time line
// (17,088 APU cycles per 357,368 master clocks), stamps every guest port write with the APU cycle
// it belongs to and queues it in the audio unit, and runs the APU up to the guest's present just
// before the guest reads a port. The audio unit turns stamps into deadlines on its own cycle
// count and keeps that mapping itself; nothing here caches it, so when a state load empties the
// queue and drops the mapping, it is made again on the loaded APU's present.
//
// While the timeline is active the unit always follows the guest's clock. Its stamp mapping is
// made by the first port write after a reset or a load, but a frame does not wait for one: a unit
// without a mapping is mapped at the frame's start (and wherever the timeline next needs one, as
// after an upload that emptied the queue), so every frame runs the unit its 17,088 cycles or
// more, whether the guest writes a port, waits in WAI or moves data by DMA meanwhile.
//
// The engine's periodic catch-up only leaves the unit owed the time up to the guest's present
// (`apu_oweGuestCycle`): the unit runs it when a port access, a save, the frame end or anything
// else first looks at it, and so ends where a catch-up made at once would have left it.
//
// Before the first frame after a reset the timeline is inactive and the older catch-up mode
// applies: every port access earns the APU a small cycle debt, which is worked off before the
// write lands at once. Nothing of the kind happens inside frames.
#include "runtime/rtl_apu_sync.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/vexlin_hw.h"
#include "host/audio_lock.h"
#include "platform/env_switch.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/audio_trace.h"
#include "runtime/snes_runahead.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/snes.h"

uint8_t g_apu_frame_time_valid = 0;
uint8_t g_extended_frame_timing = 0;
uint64_t g_apu_frame_start_master = 0;
uint64_t g_apu_frame_clock[4] = {0, 0, 0, 0};
uint64_t g_apu_last_sync_cycles = 0;
uint64_t g_apu_last_sync_master = 0;

// Catch-up pacing against the audio consumer.
static double s_touch_scale = -1.0;
static uint32_t s_last_ring_read = 0;
static uint64_t s_consumer_seen_ms = 0;
static bool s_consumer_seen = false;
static uint64_t s_last_accumulate_ms = 0;
static bool s_accumulated_before = false;

constexpr int kMaxObservers = 8;
static RtlApuPortObserver s_apu_port_observers[kMaxObservers];
static int s_apu_port_observer_count = 0;
static RtlApuPortReadObserver s_apu_read_observers[kMaxObservers];
static int s_apu_read_observer_count = 0;

// Host time spent running the APU inside frames, for benchmarks (off unless asked for).
static bool s_profile = false;
static uint64_t s_profile_ns = 0;
static uint64_t s_profile_calls = 0;

constexpr uint64_t kPortSyncBudget = 0x100000;
constexpr uint64_t kConsumerActiveMs = 249;
constexpr uint64_t kMaxCreditMs = 32;
constexpr double kCyclesPerMs = 1024.0;

// ---------------------------------------------------------------------------------------------
// Stamps

uint64_t rtl_apu_guest_stamp() {
  uint64_t m = g_cpu.master_clock;
  if (g_extended_frame_timing) {
    if (m < g_apu_frame_clock[0]) return g_apu_frame_clock[1];
    return g_apu_frame_clock[1] +
           (m - g_apu_frame_clock[0]) * kApuCyclesPerFrame / kMasterClocksPerFrame;
  }
  // A clock behind the frame start (a rollback) counts as the frame's first moment.
  uint64_t into_frame = m > g_apu_frame_start_master ? m - g_apu_frame_start_master : 0;
  into_frame = std::min<uint64_t>(into_frame, kMasterClocksPerFrame - 1);
  return into_frame * kApuCyclesPerFrame / kMasterClocksPerFrame +
         static_cast<uint64_t>(snes_frame_counter) * kApuCyclesPerFrame;
}

bool rtl_apu_frame_timeline_active() { return g_apu_frame_time_valid != 0; }
bool rtl_apu_extended_frame_timing() { return g_extended_frame_timing != 0; }
void RtlEnableExtendedFrameTiming() { g_extended_frame_timing = 1; }

double RtlLastFramePeriods() {
  if (!g_extended_frame_timing || g_apu_frame_clock[3] == 0) return 1.0;
  return static_cast<double>(g_apu_frame_clock[3]) / static_cast<double>(kApuCyclesPerFrame);
}

void rtl_apu_snapshot_pacing(uint64_t* start_master, uint8_t* valid) {
  if (start_master) *start_master = g_apu_frame_start_master;
  if (valid) *valid = g_apu_frame_time_valid;
}

void rtl_apu_restore_pacing(uint64_t start_master, uint8_t valid) {
  g_apu_frame_start_master = start_master;
  g_apu_frame_time_valid = valid ? 1 : 0;
}

void RtlNetplayAudioReset() {}

// ---------------------------------------------------------------------------------------------
// Catch-up mode

static double touch_scale() {
  if (s_touch_scale < 0) {
    const char* value = env_text("OSTRAVEIL_APU_TOUCH_CYCLES");
    double scale = value && value[0] ? atof(value) / 256.0 : 1.0;
    s_touch_scale = scale > 0 ? scale : 1.0;
  }
  return s_touch_scale;
}

// Whether an audio output is pulling samples: the ring's read counter moved, or moved recently.
static bool consumer_active(uint64_t now) {
  const Dsp* dsp = g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr;
  uint32_t read = dsp_output_ring_read(dsp);
  if (read != s_last_ring_read) {
    s_last_ring_read = read;
    s_consumer_seen_ms = now;
    s_consumer_seen = true;
    return true;
  }
  return s_consumer_seen && now - s_consumer_seen_ms <= kConsumerActiveMs;
}

static void accumulate_catchup() {
  uint64_t delta = g_apu_pace_cycles_estimate - g_apu_last_sync_cycles;
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  uint64_t n = static_cast<uint64_t>(static_cast<double>(delta) * touch_scale());
  if (g_snes) g_snes->apu_debt += 2.0 * static_cast<double>(n) / 7.0;
  g_apu_last_sync_master = g_cpu.master_clock;

  uint64_t now = audio_trace_wall_ms();
  if (snes_runahead_active()) {
    s_last_accumulate_ms = now;
    s_accumulated_before = true;
    audio_trace_on_pace(1, 0);
    return;
  }
  if (consumer_active(now)) {
    audio_trace_on_pace(1, 0);
  } else {
    // Nobody drains the ring (no audio device, or it is paused): let the APU follow real time.
    uint64_t credit = 0;
    if (s_accumulated_before) {
      uint64_t elapsed = now > s_last_accumulate_ms ? now - s_last_accumulate_ms : 0;
      credit = static_cast<uint64_t>(std::min(elapsed, kMaxCreditMs) * kCyclesPerMs);
      if (g_snes) g_snes->apu_debt += static_cast<double>(credit);
    }
    audio_trace_on_pace(0, credit);
  }
  s_last_accumulate_ms = now;
  s_accumulated_before = true;
}

void rtl_apu_catchup_forget() {
  s_last_ring_read = 0;
  s_consumer_seen_ms = 0;
  s_consumer_seen = false;
  s_last_accumulate_ms = 0;
  s_accumulated_before = false;
}

void rtl_accumulate_apu_catchup() {
  if (!g_interp_apu_driving) accumulate_catchup();
}

// ---------------------------------------------------------------------------------------------
// Port writes and the sync before port reads

// Rare case of RtlApuWrite: the queue holds 1,024 writes. It drains by running the APU until its
// oldest write is due, within the budget of the other syncs. Deadlines beyond that budget (a
// clock that jumped, a damaged snapshot) would otherwise hold the emulation thread for good; then
// the queued writes are delivered at once, in order, and the timeline re-bases on the present.
static void schedule_into_full_queue(Apu* apu, uint8_t port, uint8_t value, uint64_t stamp) {
  for (uint64_t budget = kPortSyncBudget; budget > 0; --budget) {
    apu_cycle(apu);
    if (apu_schedulePortWrite(apu, port, value, stamp)) return;
  }
  fprintf(stderr,
          "[apu] port queue stayed full for %llu APU cycles; queued writes delivered at once\n",
          static_cast<unsigned long long>(kPortSyncBudget));
  apu_deliverPortQueueNow(apu);
  apu_schedulePortWrite(apu, port, value, stamp);
}

// Runs what the unit is owed, counted as a sync inside the frame.
static void settle_owed_locked(Apu* apu) {
  if (!apu->owes) return;
  audio_trace_set_producer(1);
  const uint64_t before = apu->apu_cycles;
  apu_settleOwed(apu);
  audio_trace_on_guest_sync(0, apu->apu_cycles - before);
  audio_trace_set_producer(0);
}

void RtlApuWrite(uint16_t address, uint8_t value) {
  if (s_apu_port_observer_count && rtl_apu_port_observers_filter(address, value)) return;
  Snes* snes = g_snes;
  if (!snes || !snes->apu) return;
  Apu* apu = snes->apu;
  RtlApuLock();
  if (!g_apu_frame_time_valid) {
    rtl_accumulate_apu_catchup();
    snes_catchupApu(snes);
  }
  uint8_t port = address & 3;
  audio_trace_on_cpu_port_write(port, value);
  if (g_apu_frame_time_valid) {
    settle_owed_locked(apu);
    uint64_t stamp = rtl_apu_guest_stamp();
    if (!apu_schedulePortWrite(apu, port, value, stamp))
      schedule_into_full_queue(apu, port, value, stamp);
  } else {
    apu_writePortNow(apu, port, value);
  }
  RtlApuUnlock();
}

void rtl_apu_map_timeline_locked() {
  Snes* snes = g_snes;
  if (!g_apu_frame_time_valid || !snes || !snes->apu || snes->apu->mapping_valid) return;
  apu_mapGuestStamp(snes->apu, rtl_apu_guest_stamp());
}

void rtl_sync_apu_to_cpu_locked() {
  Snes* snes = g_snes;
  if (!snes || !snes->apu) return;
  if (!g_apu_frame_time_valid) {
    rtl_accumulate_apu_catchup();
    snes_catchupApu(snes);
    return;
  }
  Apu* apu = snes->apu;
  rtl_apu_map_timeline_locked();
  uint64_t started = s_profile ? ostraveil_host_now_ns() : 0;
  audio_trace_set_producer(1);
  uint64_t before = apu->apu_cycles;
  bool reached = apu_runToGuestCycle(apu, rtl_apu_guest_stamp(), kPortSyncBudget);
  audio_trace_on_guest_sync(0, apu->apu_cycles - before);
  audio_trace_set_producer(0);
  if (!reached) fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
  if (s_profile) {
    s_profile_ns += ostraveil_host_now_ns() - started;
    ++s_profile_calls;
  }
}

void rtl_defer_apu_sync() {
  Snes* snes = g_snes;
  if (!snes || !snes->apu) return;
  if (!g_apu_frame_time_valid) {
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    RtlApuUnlock();
    return;
  }
  // Cycles still owed from the catch-up mode run first, and running the unit fills the S-DSP
  // ring that the audio thread reads: that takes the lock. Noting a stamp does not: only the
  // emulation thread reads or writes what the unit is owed.
  if (apu_owesCycles(snes->apu) || !snes->apu->mapping_valid) {
    RtlApuLock();
    apu_settle(snes->apu);
    rtl_apu_map_timeline_locked();
    RtlApuUnlock();
  }
  apu_oweGuestCycle(snes->apu, rtl_apu_guest_stamp());
}

void rtl_apu_sync_profile(bool on) { s_profile = on; }

void rtl_apu_sync_profile_read(uint64_t* nanoseconds, uint64_t* calls) {
  if (nanoseconds) *nanoseconds = s_profile_ns;
  if (calls) *calls = s_profile_calls;
}

// ---------------------------------------------------------------------------------------------
// Port observers

template <typename Fn>
static int add_observer(Fn* slots, int* count, Fn fn) {
  if (!fn) return 0;
  for (int i = 0; i < *count; ++i)
    if (slots[i] == fn) return 1;
  if (*count >= kMaxObservers) return 0;
  slots[(*count)++] = fn;
  return 1;
}

template <typename Fn>
static void remove_observer(Fn* slots, int* count, Fn fn) {
  for (int i = 0; i < *count; ++i) {
    if (slots[i] != fn) continue;
    for (int j = i; j + 1 < *count; ++j) slots[j] = slots[j + 1];
    slots[--*count] = nullptr;
    return;
  }
}

int RtlAddApuPortObserver(RtlApuPortObserver fn) {
  return add_observer(s_apu_port_observers, &s_apu_port_observer_count, fn);
}
void RtlRemoveApuPortObserver(RtlApuPortObserver fn) {
  remove_observer(s_apu_port_observers, &s_apu_port_observer_count, fn);
}
int RtlAddApuPortReadObserver(RtlApuPortReadObserver fn) {
  return add_observer(s_apu_read_observers, &s_apu_read_observer_count, fn);
}
void RtlRemoveApuPortReadObserver(RtlApuPortReadObserver fn) {
  remove_observer(s_apu_read_observers, &s_apu_read_observer_count, fn);
}

int rtl_apu_port_observers_filter(uint16_t address, uint8_t value) {
  int swallowed = 0;
  // An observer may remove itself or others; the count is read again after every call.
  for (int i = 0; i < s_apu_port_observer_count; ++i) {
    RtlApuPortObserver fn = s_apu_port_observers[i];
    if (fn && fn(address, value)) swallowed = 1;
  }
  return swallowed;
}

uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value) {
  for (int i = 0; i < s_apu_read_observer_count; ++i) {
    RtlApuPortReadObserver fn = s_apu_read_observers[i];
    if (fn && fn(address, &value)) break;
  }
  return value;
}
