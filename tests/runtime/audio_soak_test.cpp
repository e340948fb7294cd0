// Both audio threads together, for 60 s of sound at 48 kHz: the emulation thread runs frames
// through RtlRunFrame (the APU's frame-boundary sync fills the S-DSP ring) and is throttled by
// the host's producer wait after every outermost release of the audio lock; a second thread
// plays the audio device, pulling one 800-frame block per frame period through RtlRenderAudio
// under the audio mutex, as the host's callback does.
//
// Time is simulated, so a busy machine slows the test down but cannot change its outcome. The
// device's clock ticks ten times faster than real time, and the emulation paces itself on it as
// the host's clock would: frame f runs no earlier than tick f - 5. The device starts four frames
// behind (it waits for four frames of samples, as the host's callback does), and when the ring
// is low it plays tick t only once frame t + 4 is done, so a producer that the system keeps off
// the processor for a while does not count against the renderer. With the ring above the
// producer's 4,096-frame limit the device plays freely, as a real one does while the producer
// waits. What remains to be seen is the renderer and the wait themselves: the rate trim must
// drain what the frames produce, so no block runs dry.
//
// After 30 s the device pauses for seven seconds of its clock (700 ms), as a paused or lost
// device does: the producer must wait for it once (250 ms) and then run on without waiting
// again.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/audio_lock.h"
#include "host/audio_producer_wait.h"
#include "rtl_test_machine.h"
#include "runtime/diagnostics/audio_trace.h"
#include "runtime/rtl_audio_output.h"
#include "snes/dsp.h"

namespace {

constexpr int kDeviceRate = 48000;
constexpr int kBlockFrames = 800;  // (48,000 x 534 + 16,020) / 32,040: one frame of sound
constexpr int kBlocks = 60 * 60;   // 60 s
constexpr int kSpeedUp = 10;
constexpr int kPauseAtTick = kBlocks / 2;
constexpr int kPauseTicks = 7 * 60;
constexpr int kLeadFrames = 4;
constexpr int kPaceFrames = 5;

std::atomic<int> s_long_waits{0};
std::atomic<int> s_waits{0};
std::atomic<bool> s_device_done{false};
std::atomic<int> s_frames_done{0};
std::atomic<int> s_device_ticks{0};

// A wait still running when the device has played its last block is the end of the test, not a
// stall.
void timed_producer_wait() {
  const auto start = std::chrono::steady_clock::now();
  HostWaitForAudioProducer();
  ++s_waits;
  if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(200) &&
      !s_device_done)
    ++s_long_waits;
}

uint32_t ring_fill(const Dsp* dsp) {
  SDL_LockMutex(g_audio_mutex);
  const uint32_t fill = dsp_available(dsp);
  SDL_UnlockMutex(g_audio_mutex);
  return fill;
}

}  // namespace

TEST(AudioSoak, SixtySecondsAt48kHzWithoutUnderflowAndOneWaitForAPausedDevice) {
  RtlTestMachine m;
  g_extended_frame_timing = 1;
  RtlTestMachine::frame_body = [] { g_cpu.master_clock += 357368; };
  ASSERT_TRUE(HostAudioLockInit());
  RtlSetAudioOutputRate(kDeviceRate);
  RtlApuLock();
  rtl_audio_output_reset_locked();
  RtlApuUnlock();
  AudioTraceStats before;
  audio_trace_get_stats(&before);
  s_long_waits = 0;
  s_waits = 0;
  RtlAudioSetProducerWait(timed_producer_wait);

  s_device_done = false;
  s_frames_done = 0;
  s_device_ticks = 0;
  std::atomic<int> blocks_played{0};
  Dsp* dsp = m.apu()->dsp;
  std::thread device([&] {
    std::vector<int16_t> block(2 * kBlockFrames);
    const auto period = std::chrono::microseconds(1000000 / 60 / kSpeedUp);
    bool started = false;
    for (int tick = 0; blocks_played < kBlocks; ++tick) {
      while (s_frames_done < tick + kLeadFrames && ring_fill(dsp) <= kHostAudioWaitAboveFrames)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      const bool paused = tick >= kPauseAtTick && tick < kPauseAtTick + kPauseTicks;
      if (!paused) {
        SDL_LockMutex(g_audio_mutex);
        // The host's callback serves silence until the ring first holds four frames.
        if (!started && dsp_available(dsp) > kAudioPrimeFrames - 1) started = true;
        if (started) {
          RtlRenderAudio(block.data(), kBlockFrames, 2);
          ++blocks_played;
        }
        SDL_UnlockMutex(g_audio_mutex);
      }
      s_device_ticks = tick + 1;
      std::this_thread::sleep_for(period);
    }
    s_device_done = true;
  });

  HostSetAudioProducer(true);
  int frames = 0;
  while (!s_device_done) {
    if (frames >= s_device_ticks + kPaceFrames) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      continue;
    }
    RtlRunFrame(0);
    s_frames_done = ++frames;
  }
  HostSetAudioProducer(false);
  device.join();
  RtlAudioSetProducerWait(nullptr);
  RtlSetAudioOutputRate(32040);

  AudioTraceStats after;
  audio_trace_get_stats(&after);
  EXPECT_EQ(after.underflows - before.underflows, 0u) << "no block ran dry";
  EXPECT_EQ(after.missing_frames - before.missing_frames, 0u);
  EXPECT_EQ(s_long_waits, 1) << "one wait for the stalled device, and never a second";
  EXPECT_GT(s_waits, frames / 2) << "every frame's outermost release ran the wait";
  // The device pulled 534 ring frames per block on average; the producer kept up.
  EXPECT_GE(after.consumed - before.consumed,
            static_cast<uint64_t>(blocks_played) * 534u * 99u / 100u);
}
