// RtlReset: the battery RAM by its flag, the state generation, the timeline and the audio output
// back to their starting state, the SPC player's reset under the audio lock, the game's hook last,
// the guest restarted at its reset vector, and the audio unit reset only under the audio lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/audio_lock.h"
#include "rtl_test_machine.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/mod_audio.h"
#include "snes/dsp.h"

TEST(RtlReset, BitZeroKeepsTheBatteryRamElseItIsZeroed) {
  for (uint32_t flags : {1u, 0u}) {
    SCOPED_TRACE(flags);
    RtlTestMachine m;
    std::vector<uint8_t> sram(2048);
    for (size_t i = 0; i < sram.size(); ++i) sram[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> kept = sram;
    g_sram = sram.data();
    g_sram_size = static_cast<int>(sram.size());
    RtlReset(flags);
    if (flags & 1)
      EXPECT_EQ(sram, kept);
    else
      EXPECT_EQ(sram, std::vector<uint8_t>(2048, 0));
    g_sram = nullptr;
    g_sram_size = 0;
  }
}

namespace {

int s_player_resets;
int s_lock_depth_in_reset;
void player_reset(SpcPlayer*) {
  ++s_player_resets;
  s_lock_depth_in_reset = RtlApuLockDepth();
}

int s_after_reset_calls;
uint64_t s_generation_in_hook;

}  // namespace

TEST(RtlReset, PutsTheRuntimeBackToItsStartAndRestartsTheGuest) {
  RtlTestMachine m;
  RtlTestMachine::frame_body = [] {
    RtlApuWrite(0x2140, 1);
    g_cpu.master_clock += 357368;
  };
  RtlEnableExtendedFrameTiming();
  for (int i = 0; i < 4; ++i) RtlRunFrame(0);
  ASSERT_EQ(snes_frame_counter, 4);
  g_cpu.e = 0;
  g_cpu.sp = 0x1F80;
  g_cpu.a = 0x1234;
  g_ram[0x100] = 0xAB;
  g_memsel = 1;
  g_rtl_audio.priming = 0;
  g_rtl_audio.fade_out = 3;
  g_rtl_audio.occupancy = 2000.0;
  g_rtl_audio.last_output_l = 99;
  g_rtl_audio.hold_l = 55;

  SpcPlayer player{nullptr, nullptr, player_reset};
  g_spc_player = &player;
  s_player_resets = 0;
  s_after_reset_calls = 0;
  m.info.after_reset = [] {
    ++s_after_reset_calls;
    s_generation_in_hook = RtlStateGeneration();
  };
  uint64_t generation = RtlStateGeneration();
  uint32_t mod_stops = snes_mod_audio_reset_generation();
  uint64_t master = g_cpu.master_clock;

  RtlReset(1);

  EXPECT_EQ(RtlStateGeneration(), generation + 1);
  EXPECT_EQ(s_after_reset_calls, 1);
  EXPECT_EQ(s_generation_in_hook, generation + 1) << "the game's hook runs last";
  EXPECT_EQ(s_player_resets, 1);
  EXPECT_GE(s_lock_depth_in_reset, 1) << "the player is reset under the audio lock";
  EXPECT_EQ(snes_mod_audio_reset_generation(), mod_stops + 1);

  EXPECT_EQ(snes_frame_counter, 0);
  EXPECT_FALSE(rtl_apu_frame_timeline_active());
  for (uint64_t clock : g_apu_frame_clock) EXPECT_EQ(clock, 0u);
  EXPECT_EQ(g_apu_frame_start_master, master);
  EXPECT_EQ(g_apu_last_sync_master, master);
  EXPECT_EQ(g_apu_last_sync_cycles, 0u);
  EXPECT_EQ(m.snes->master_clock, master);
  EXPECT_TRUE(rtl_apu_extended_frame_timing()) << "extended timing is set for good";

  EXPECT_EQ(g_rtl_audio.priming, 1);
  EXPECT_EQ(g_rtl_audio.fade_out, 64u);
  EXPECT_EQ(g_rtl_audio.starved, 1u);
  EXPECT_EQ(g_rtl_audio.occupancy, -1.0);
  EXPECT_EQ(g_rtl_audio.last_output_l, 0);
  EXPECT_EQ(g_rtl_audio.hold_l, 55) << "the output fades out from the last frame heard";

  EXPECT_EQ(g_ram[0x100], 0) << "a hard reset clears WRAM";
  EXPECT_EQ(g_memsel, 0) << "the console's reset clears MEMSEL";
  EXPECT_EQ(snes_beam_frame_driver_resume_pc(), 0u) << "the next frame starts at the reset vector";
  EXPECT_EQ(g_cpu.e, 1);
  EXPECT_EQ(g_cpu.sp, 0x01FF);
  EXPECT_EQ(g_cpu.a, 0);
  EXPECT_EQ(g_cpu.master_clock, master) << "the clock runs on";
  g_spc_player = nullptr;
}

TEST(RtlReset, TheHostPacingResetLeavesTheGenerationAlone) {
  RtlTestMachine m;
  RtlTestMachine::frame_body = [] { g_cpu.master_clock += 1000; };
  RtlRunFrame(0);
  uint64_t generation = RtlStateGeneration();
  rtl_reset_host_pacing();
  EXPECT_EQ(RtlStateGeneration(), generation);
  EXPECT_EQ(snes_frame_counter, 0);
  EXPECT_FALSE(rtl_apu_frame_timeline_active());
  EXPECT_EQ(g_apu_frame_start_master, g_cpu.master_clock);
}

namespace {

// Plays the audio thread: once the reset has let go of the lock for the first time, it takes the
// lock for a callback's worth of time and watches the audio unit while it holds it.
Apu* s_watched_apu;
bool s_holder_started;
std::atomic<bool> s_holder_holds;
bool s_changed_under_lock;
std::thread s_holder;

void start_audio_callback_once() {
  if (s_holder_started) return;
  s_holder_started = true;
  s_holder = std::thread([] {
    RtlApuLock();
    s_holder_holds = true;
    uint8_t aram = s_watched_apu->ram[0x1234];
    uint32_t ring = dsp_output_ring_write(s_watched_apu->dsp);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s_changed_under_lock = s_watched_apu->ram[0x1234] != aram ||
                           dsp_output_ring_write(s_watched_apu->dsp) != ring;
    RtlApuUnlock();
  });
  while (!s_holder_holds) std::this_thread::yield();
}

}  // namespace

// The audio thread reads the S-DSP output ring under the audio lock, and the console reset
// rewrites that ring along with the rest of the audio unit: the reset waits for the lock.
TEST(RtlReset, TheAudioUnitIsResetOnlyUnderTheAudioLock) {
  RtlTestMachine m;
  s_watched_apu = m.apu();
  s_watched_apu->ram[0x1234] = 0x5A;
  dsp_output_ring_set_write(s_watched_apu->dsp, 100);
  s_holder_started = false;
  s_holder_holds = false;
  s_changed_under_lock = false;
  HostSetAudioProducer(true);
  HostAudioLockSetReleaseWait(start_audio_callback_once);
  RtlReset(1);
  HostAudioLockSetReleaseWait(nullptr);
  HostSetAudioProducer(false);
  ASSERT_TRUE(s_holder_started) << "the reset never let go of the audio lock";
  s_holder.join();
  EXPECT_FALSE(s_changed_under_lock) << "the audio unit was reset while the lock was held";
  EXPECT_EQ(s_watched_apu->ram[0x1234], 0);
  EXPECT_EQ(dsp_output_ring_write(s_watched_apu->dsp), 0u);
}
