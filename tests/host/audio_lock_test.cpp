// The audio lock between the emulation thread and the audio thread: recursive per thread, a
// depth per thread, and the producer's wait only after its outermost release, outside the lock.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <thread>

#include "host/host_main.h"

namespace {

struct ReleaseWaitProbe {
  static inline std::atomic<int> calls{0};
  static inline std::atomic<int> depth_at_call{-1};
  static inline std::atomic<bool> mutex_free_at_call{false};
  static inline std::thread::id caller;

  static void wait() {
    calls++;
    depth_at_call = RtlApuLockDepth();
    caller = std::this_thread::get_id();
    // Another thread must be able to take the mutex: the wait runs with the lock released.
    std::thread([] {
      bool taken = SDL_TryLockMutex(g_audio_mutex) == 0;
      if (taken) SDL_UnlockMutex(g_audio_mutex);
      mutex_free_at_call = taken;
    }).join();
  }
};

class AudioLock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HostAudioLockInit());
    ReleaseWaitProbe::calls = 0;
    ReleaseWaitProbe::depth_at_call = -1;
    ReleaseWaitProbe::mutex_free_at_call = false;
    HostAudioLockSetReleaseWait(&ReleaseWaitProbe::wait);
  }
  void TearDown() override {
    HostSetAudioProducer(false);
    HostAudioLockSetReleaseWait(nullptr);
    EXPECT_EQ(RtlApuLockDepth(), 0);
  }
};

bool other_thread_can_take_mutex() {
  bool taken = false;
  std::thread([&] {
    taken = SDL_TryLockMutex(g_audio_mutex) == 0;
    if (taken) SDL_UnlockMutex(g_audio_mutex);
  }).join();
  return taken;
}

}  // namespace

TEST_F(AudioLock, SecondThreadWaitsUntilTheOutermostUnlock) {
  RtlApuLock();
  RtlApuLock();
  EXPECT_EQ(RtlApuLockDepth(), 2);

  std::atomic<bool> acquired{false};
  std::atomic<int> depth_seen_by_other{-1};
  std::thread other([&] {
    EXPECT_EQ(RtlApuLockDepth(), 0);  // depths are per thread
    RtlApuLock();
    acquired = true;
    depth_seen_by_other = RtlApuLockDepth();
    RtlApuUnlock();
  });

  EXPECT_FALSE(other_thread_can_take_mutex());
  SDL_Delay(30);
  EXPECT_FALSE(acquired);

  RtlApuUnlock();
  EXPECT_EQ(RtlApuLockDepth(), 1);
  EXPECT_FALSE(other_thread_can_take_mutex());
  SDL_Delay(30);
  EXPECT_FALSE(acquired);

  RtlApuUnlock();
  other.join();
  EXPECT_TRUE(acquired);
  EXPECT_EQ(depth_seen_by_other, 1);
  EXPECT_TRUE(other_thread_can_take_mutex());
}

TEST_F(AudioLock, ProducerWaitsOnceAtDepthZeroOutsideTheLock) {
  HostSetAudioProducer(true);
  RtlApuLock();
  RtlApuLock();
  RtlApuUnlock();
  EXPECT_EQ(ReleaseWaitProbe::calls, 0) << "an inner release must not wait";
  RtlApuUnlock();
  EXPECT_EQ(ReleaseWaitProbe::calls, 1);
  EXPECT_EQ(ReleaseWaitProbe::depth_at_call, 0);
  EXPECT_TRUE(ReleaseWaitProbe::mutex_free_at_call);
  EXPECT_EQ(ReleaseWaitProbe::caller, std::this_thread::get_id());

  // A thread that is not marked never waits, even while the producer mark is set elsewhere.
  std::thread([] {
    EXPECT_FALSE(HostIsAudioProducer());
    RtlApuLock();
    RtlApuUnlock();
  }).join();
  EXPECT_EQ(ReleaseWaitProbe::calls, 1);

  HostSetAudioProducer(false);
  RtlApuLock();
  RtlApuUnlock();
  EXPECT_EQ(ReleaseWaitProbe::calls, 1);
}

TEST_F(AudioLock, UnlockWithoutLockIsIgnored) {
  HostSetAudioProducer(true);
  testing::internal::CaptureStderr();
  RtlApuUnlock();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[audio] RtlApuUnlock without RtlApuLock"), std::string::npos);
  EXPECT_EQ(RtlApuLockDepth(), 0);
  EXPECT_EQ(ReleaseWaitProbe::calls, 0);
  EXPECT_TRUE(other_thread_can_take_mutex());

  RtlApuLock();
  EXPECT_EQ(RtlApuLockDepth(), 1);
  RtlApuUnlock();
  EXPECT_EQ(ReleaseWaitProbe::calls, 1);
}
