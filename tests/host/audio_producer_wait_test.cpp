// The producer wait: only the producer thread waits, only while more than 4,096 frames are
// buffered, at most 250 ms, and never a second time for a consumer that has stopped pulling.
#include "host/audio_producer_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../runtime/rtl_test_machine.h"
#include "host/audio_lock.h"
#include "snes/dsp.h"

namespace {

class ProducerWait : public ::testing::Test {
 protected:
  RtlTestMachine machine;
  Dsp* dsp = machine.apu()->dsp;

  void SetUp() override { HostSetAudioProducer(true); }
  void TearDown() override { HostSetAudioProducer(false); }
  void fill(uint32_t frames) {
    RtlApuLock();
    dsp->ring.write = dsp->ring.read + frames;
    RtlApuUnlock();
  }
  void consume(uint32_t frames) {
    RtlApuLock();
    dsp_advance(dsp, frames);
    RtlApuUnlock();
  }
  // Milliseconds the wait took.
  static double timed_wait() {
    const auto start = std::chrono::steady_clock::now();
    HostWaitForAudioProducer();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  }
};

}  // namespace

TEST_F(ProducerWait, ReturnsAtOnceWhenNothingIsDue) {
  fill(4096);
  EXPECT_LT(timed_wait(), 50.0) << "4,096 frames buffered is not too many";
  fill(8000);
  HostSetAudioProducer(false);
  EXPECT_LT(timed_wait(), 50.0) << "only the producer thread waits";
  HostSetAudioProducer(true);
  g_snes = nullptr;
  EXPECT_LT(timed_wait(), 50.0) << "nor while there is no machine";
  g_snes = machine.snes;
}

TEST_F(ProducerWait, AStalledConsumerIsWaitedForOnceOnly) {
  fill(6000);
  EXPECT_GE(timed_wait(), 240.0) << "the first wait gives the consumer 250 ms";
  EXPECT_LT(timed_wait(), 50.0) << "the consumer has not moved since: no second wait";
  EXPECT_LT(timed_wait(), 50.0);

  consume(100);  // it pulls again, but not enough
  EXPECT_GE(timed_wait(), 240.0) << "a consumer that moved is waited for again";

  consume(2000);  // drained below the threshold: the stalled mark is cleared
  EXPECT_LT(timed_wait(), 50.0);
  fill(6000);
  EXPECT_GE(timed_wait(), 240.0);
}

TEST_F(ProducerWait, ReturnsAsSoonAsTheConsumerDrainsTheRing) {
  fill(6000);
  std::atomic<bool> stop{false};
  std::thread consumer([&] {
    while (!stop) {
      consume(200);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const double waited = timed_wait();
  stop = true;
  consumer.join();
  EXPECT_LT(waited, 200.0);
  RtlApuLock();
  EXPECT_LE(dsp_available(dsp), 4096u + 200u);
  RtlApuUnlock();
}
