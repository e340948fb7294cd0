// The audio trace: drop runs, the port protocol's logging rules, ring windows, the WAV dump and
// the statistics line, which is copied under the audio lock and written outside it.
#include "runtime/diagnostics/audio_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../rtl_test_machine.h"
#include "host/audio_lock.h"
#include "support/test_files.h"

namespace {

// The trace reads its time from here once SetUp installs fake_clock, so a second passes only when
// a test moves this value. The tests call the hooks directly with the audio lock held, then
// compare the copied rings and counters with figures worked out from those calls. A test that
// needs the lock free releases it and takes it again before the end, because TearDown unlocks.
uint64_t s_fake_ms = 0;
uint64_t fake_clock() { return s_fake_ms; }

class AudioTrace : public ::testing::Test {
 protected:
  // The trace outlives a single test, so it is emptied here as well as in TearDown. Time starts at
  // 0, which puts the end of the first second at 1000.
  void SetUp() override {
    s_fake_ms = 0;
    audio_trace_set_clock_for_tests(fake_clock);
    audio_trace_reset_for_tests();
    RtlApuLock();  // the hooks run inside the audio lock
  }
  void TearDown() override {
    RtlApuUnlock();
    unsetenv("OSTRAVEIL_AUDIO_STATS");
    audio_trace_reset_for_tests();
    audio_trace_set_clock_for_tests(nullptr);
  }
  // The buffer has room for a full ring and position 0 asks from the beginning; the vector is then
  // cut to the number of entries actually copied.
  static std::vector<AudioTraceEvent> events() {
    std::vector<AudioTraceEvent> out(kAudioTraceEventRing);
    uint64_t oldest = 0;
    out.resize(audio_trace_copy_events(0, kAudioTraceEventRing, out.data(), &oldest));
    return out;
  }
  static AudioTraceStats stats() {
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    return s;
  }
  static std::string temp_path(const char* name) {
    return testing::TempDir() + "qf_audio_trace_" + std::to_string(getpid()) + "_" + name;
  }
};

}  // namespace

// The 100 drops take positions 0 to 99 and the kept sample takes 100, so the next run starts at
// 101. Dropped samples still count as produced: 100 + 1 + 3 = 104, against 103 dropped.
TEST_F(AudioTrace, ConsecutiveDropsFormOneRun) {
  for (int i = 0; i < 100; ++i) audio_trace_on_sample(1000, 0, 1, 8192);
  audio_trace_on_sample(0, 0, 0, 8191);
  for (int i = 0; i < 3; ++i) audio_trace_on_sample(100, -100, 1, 8192);
  std::vector<AudioTraceEvent> e = events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].kind, kAudioEventDropRun);
  EXPECT_EQ(e[0].count, 100u);
  EXPECT_EQ(e[0].sample_position, 0u);
  EXPECT_EQ(e[1].count, 3u) << "a produced sample in between starts a new run";
  EXPECT_EQ(e[1].sample_position, 101u);
  AudioTraceStats s = stats();
  EXPECT_EQ(s.produced, 104u);
  EXPECT_EQ(s.dropped, 103u);
  EXPECT_EQ(s.drop_runs, 2u);
  EXPECT_EQ(s.dropped_audible, 100u) << "+-100 lies inside -256..256";
  EXPECT_EQ(s.high_water, 8192u);
}

// A read is logged when a write to its port is still unread, even if the byte is unchanged. Of the
// 50 polls the first is logged; the second write of 0x11 makes one more read fresh. That gives 52
// reads counted and 2 logged.
TEST_F(AudioTrace, PortReadsAreLoggedOnlyWhenNewOrFresh) {
  audio_trace_on_cpu_port_apply(0, 0x11);
  for (int i = 0; i < 50; ++i) audio_trace_on_spc_port_read(0, 0x11);  // the SPC700 polls
  audio_trace_on_cpu_port_apply(0, 0x11);  // the same byte again, but a new write
  audio_trace_on_spc_port_read(0, 0x11);
  audio_trace_on_spc_port_read(0, 0x11);

  for (int i = 0; i < 5; ++i) audio_trace_on_spc_port_write(1, 0x22);
  for (int i = 0; i < 20; ++i) audio_trace_on_cpu_port_read(1, 0x22);
  int kinds[9] = {};
  for (const AudioTraceEvent& e : events()) ++kinds[e.kind];
  EXPECT_EQ(kinds[kAudioEventCpuPortApplied], 2);
  EXPECT_EQ(kinds[kAudioEventSpcPortRead], 2) << "one per write, not one per poll";
  EXPECT_EQ(kinds[kAudioEventSpcPortWrite], 1) << "only a changed value is logged";
  EXPECT_EQ(kinds[kAudioEventCpuPortRead], 1);
  AudioTraceStats s = stats();
  EXPECT_EQ(s.spc_port_reads, 52u);
  EXPECT_EQ(s.spc_port_reads_logged, 2u);
  EXPECT_EQ(s.spc_port_writes, 5u);
  EXPECT_EQ(s.cpu_port_reads_logged, 1u);
  EXPECT_EQ(s.overwritten_cpu_writes[0], 0u) << "each write was read before the next";
}

// A pass over an SPC700 wait loop reports its port accesses as counts; the trace must come out as
// if it had heard each one.
TEST_F(AudioTrace, RepeatedPortAccessesCountAsSingleOnes) {
  struct Result {
    std::vector<int> kinds;
    AudioTraceStats stats;
  };
  auto run = [](bool counted) {
    audio_trace_reset_for_tests();
    audio_trace_on_cpu_port_apply(0, 0x11);
    if (counted) {
      // The arguments are port, value, 0 for reads or 1 for writes, and the number of accesses.
      // Forty reads of one fresh byte must count 40 and log one.
      audio_trace_on_spc_port_repeat(0, 0x11, 0, 40);
      audio_trace_on_spc_port_repeat(1, 0x22, 1, 7);
      // A count of zero must add neither an event nor a write.
      audio_trace_on_spc_port_repeat(1, 0x22, 1, 0);
    } else {
      for (int i = 0; i < 40; ++i) audio_trace_on_spc_port_read(0, 0x11);
      for (int i = 0; i < 7; ++i) audio_trace_on_spc_port_write(1, 0x22);
    }
    // This read shows whether the counted writes left port 1 in the same state as seven single
    // ones.
    audio_trace_on_cpu_port_read(1, 0x22);
    Result r{{}, stats()};
    for (const AudioTraceEvent& e : events()) r.kinds.push_back(e.kind);
    return r;
  };
  const Result single = run(false), counted = run(true);
  EXPECT_EQ(counted.kinds, single.kinds);
  EXPECT_EQ(counted.stats.spc_port_reads, 40u);
  EXPECT_EQ(counted.stats.spc_port_reads, single.stats.spc_port_reads);
  EXPECT_EQ(counted.stats.spc_port_reads_logged, single.stats.spc_port_reads_logged);
  EXPECT_EQ(counted.stats.spc_port_writes, 7u);
  EXPECT_EQ(counted.stats.spc_port_writes, single.stats.spc_port_writes);
  EXPECT_EQ(counted.stats.cpu_port_reads_logged, single.stats.cpu_port_reads_logged);
}

// 0x01 is still pending when 0x02 replaces it, which counts 1. The read clears 0x02, and the zero
// never becomes pending, so 0x03 replaces nothing that counts. The 0x03 stays unread at the end,
// but a byte counts only once it is replaced.
TEST_F(AudioTrace, ANonZeroWriteReplacedBeforeTheSpcReadsItCountsAsOverwritten) {
  audio_trace_on_cpu_port_apply(2, 0x01);
  audio_trace_on_cpu_port_apply(2, 0x02);
  audio_trace_on_spc_port_read(2, 0x02);
  audio_trace_on_cpu_port_apply(2, 0x00);
  audio_trace_on_cpu_port_apply(2, 0x03);  // the zero before it was not pending
  AudioTraceStats s = stats();
  EXPECT_EQ(s.overwritten_cpu_writes[2], 1u);
  EXPECT_EQ(s.overwritten_cpu_writes[0] + s.overwritten_cpu_writes[1] +
                s.overwritten_cpu_writes[3],
            0u);
}

namespace {
void probe(int16_t* line, uint16_t* dot, uint32_t* frame) {
  *line = 120;
  *dot = 300;
  *frame = 77;
}
}  // namespace

TEST_F(AudioTrace, PortEventsCarryTheBeamAndTheFrame) {
  // One sample moves the position to 1, so the event's sample position cannot pass by being left
  // at zero.
  audio_trace_on_sample(0, 0, 0, 1);
  audio_trace_set_beam_probe(probe);
  audio_trace_on_cpu_port_write(3, 0x44);
  audio_trace_set_beam_probe(nullptr);
  AudioTracePortEvent p[2];
  uint64_t oldest = 9, total = 0;
  ASSERT_EQ(audio_trace_copy_port_events(0, 2, p, &oldest, &total), 1u);
  EXPECT_EQ(oldest, 0u);
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(p[0].kind, kAudioEventCpuPortWrite);
  EXPECT_EQ(p[0].port, 3);
  EXPECT_EQ(p[0].value, 0x44);
  EXPECT_EQ(p[0].beam_line, 120);
  EXPECT_EQ(p[0].beam_dot, 300);
  EXPECT_EQ(p[0].frame, 77u);
  EXPECT_EQ(p[0].sample_position, 1u);
  EXPECT_EQ(events()[0].count, 77u) << "the event ring's copy counts the frame";
}

// Of 20000 entries the newest 16384 remain, so the window starts at 20000 - 16384 = 3616. A
// request from position 0 is moved up to that entry, and oldest reports where the copy began.
TEST_F(AudioTrace, RingCopiesStartAtTheOldestEntryStillHeld) {
  // The register is the low byte of i, so $4C comes round every 256 writes, but the value is 1
  // only at i = 76. The later writes to $4C carry 0 and do not count as key-ons.
  for (int i = 0; i < 20000; ++i) audio_trace_on_reg_write(static_cast<uint8_t>(i), i == 0x4C);
  std::vector<AudioTraceEvent> out(10);
  uint64_t oldest = 0;
  EXPECT_EQ(audio_trace_copy_events(0, 10, out.data(), &oldest), 10u);
  EXPECT_EQ(oldest, 3616u);
  EXPECT_EQ(out[0].reg_or_port, static_cast<uint8_t>(3616));
  EXPECT_EQ(audio_trace_copy_events(19995, 10, out.data(), &oldest), 5u) << "up to the newest";
  EXPECT_EQ(stats().key_on_writes, 1u) << "register $4C written with a non-zero value";
}

// Left rises while right falls, so swapped channels would show. A frame takes 4 bytes, so 1000
// frames make 4000 bytes after the 44-byte header.
TEST_F(AudioTrace, TheWavDumpHoldsTheRecentSamples) {
  for (int i = 0; i < 1000; ++i)
    audio_trace_on_sample(static_cast<int16_t>(i), static_cast<int16_t>(-i), 0, 1);
  RtlApuUnlock();  // the dump takes the lock itself
  const std::string path = temp_path("dump.wav");
  uint64_t first = 99, count = 0;
  // A start of -1 with a count of 0 gives everything held here; the range written comes back
  // through first and count.
  ASSERT_EQ(audio_trace_dump_wav(path.c_str(), -1, 0, &first, &count), 0);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(count, 1000u);
  std::vector<uint8_t> wav = read_file_bytes(path);
  ASSERT_EQ(wav.size(), 44u + 4000u);
  auto u32 = [&](size_t at) {
    return wav[at] | (wav[at + 1] << 8) | (wav[at + 2] << 16) | (wav[at + 3] << 24);
  };
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(u32(4), 36 + 4000);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(24), 32040);
  EXPECT_EQ(u32(28), 128160);
  EXPECT_EQ(u32(40), 4000) << "the data size";
  EXPECT_EQ(wav[44 + 4 * 5], 5);                            // left of frame 5
  EXPECT_EQ(static_cast<int8_t>(wav[44 + 4 * 5 + 2]), -5);  // right, low byte

  ASSERT_EQ(audio_trace_dump_wav(path.c_str(), 990, 50, &first, &count), 0);
  EXPECT_EQ(first, 990u);
  EXPECT_EQ(count, 10u) << "only what has been produced";
  // A failed dump has to clear both outputs, which still hold 990 and 10 from the call before.
  EXPECT_EQ(audio_trace_dump_wav("", 0, 0, &first, &count), -1);
  EXPECT_EQ(first + count, 0u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(audio_trace_dump_wav("/nonexistent-dir/x.wav", 0, 0, &first, &count), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot open /nonexistent-dir/x.wav"),
            std::string::npos);
  unlink(path.c_str());
  RtlApuLock();
}

// The snapshot shows 1 + 32 + 32 = 65 samples although the clock reached 1000 after 33. The hook
// does not notice the new second at once, so the test feeds a batch of 32 to reach its next look
// at the clock.
TEST_F(AudioTrace, ASnapshotASecondAndTheConsumptionFigures) {
  audio_trace_on_sample(0, 0, 0, 10);
  s_fake_ms = 999;
  for (int i = 0; i < 32; ++i) audio_trace_on_sample(0, 0, 0, 10);
  AudioTraceSnap snaps[4];
  uint64_t oldest = 0;
  EXPECT_EQ(audio_trace_copy_snaps(0, 4, snaps, &oldest), 0u);
  s_fake_ms = 1000;
  for (int i = 0; i < 32; ++i) audio_trace_on_sample(0, 0, 0, 20);
  ASSERT_EQ(audio_trace_copy_snaps(0, 4, snaps, &oldest), 1u);
  EXPECT_EQ(snaps[0].ms, 1000u);
  EXPECT_EQ(snaps[0].produced, 65u);
  EXPECT_EQ(snaps[0].occupancy, 20u);

  audio_trace_on_consume(0, 800, 100);
  audio_trace_on_consume(800, 200, 0);
  uint64_t produced = 0, consumed = 0;
  audio_trace_sample_clocks(&produced, &consumed);
  EXPECT_EQ(consumed, 1000u);
  // The quantum stays at 800 after the shorter block of 200.
  EXPECT_EQ(audio_trace_consume_quantum(), 800u);
  audio_trace_on_output_underflow(5, 60);
  audio_trace_on_output_priming(7);
  audio_trace_on_fast_forward_discard(3000, 2136);
  AudioTraceStats s = stats();
  EXPECT_EQ(s.consume_calls, 2u);
  EXPECT_EQ(s.underflows, 1u);
  EXPECT_EQ(s.missing_frames, 60u);
  EXPECT_EQ(s.priming_blocks, 1u);
  EXPECT_EQ(s.discarded_fast_forward, 3000u);
  EXPECT_EQ(s.occupancy, 2136u);
}

// The sample hook runs inside an APU sync under the lock the audio thread waits on: it only
// copies the line, and the frame boundary writes it after releasing the lock.
TEST_F(AudioTrace, TheStatisticsLineIsWrittenOutsideTheSampleHook) {
  const std::string path = temp_path("stats.txt");
  unlink(path.c_str());
  setenv("OSTRAVEIL_AUDIO_STATS", path.c_str(), 1);
  // More than a second has passed since time 0, so a single sample is enough to make a line due.
  s_fake_ms = 1500;
  audio_trace_on_sample(0, 0, 0, 42);
  // This call comes after the line was copied. The written line therefore still shows 0 consumed
  // and 0 consume calls, which tells a copy made in the hook from figures read at flush time.
  audio_trace_on_consume(0, 1, 0);
  EXPECT_EQ(read_file_text(path), "") << "nothing written inside the hook";
  RtlApuUnlock();
  audio_trace_flush_stats();
  EXPECT_EQ(read_file_text(path),
            "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
            "occupancy hiwater prod_cpu prod_audio missing_frames priming\n"
            "1500 1 0 0 0 0 0 0 42 42 0 0 0 0\n");

  // Through the frame: the boundary's APU sync produces the samples, then the line is written.
  {
    RtlTestMachine m;
    RtlTestMachine::frame_body = [] { g_cpu.master_clock += 357368; };
    // This frame runs at 1500, the time of the last line, so no new one is due. The frame at 2600
    // is 1100 ms later and must add the third line.
    RtlRunFrame(0);
    s_fake_ms = 2600;
    RtlRunFrame(0);
  }
  const std::string text = read_file_text(path);
  const size_t third_line = text.find('\n', text.find('\n') + 1) + 1;
  EXPECT_EQ(text.compare(third_line, 5, "2600 "), 0) << text;
  EXPECT_EQ(text.back(), '\n');
  unlink(path.c_str());
  RtlApuLock();
}

TEST_F(AudioTrace, StatisticsOffWritesNothing) {
  for (const char* value : {"0", ""}) {
    SCOPED_TRACE(value);
    audio_trace_reset_for_tests();
    setenv("OSTRAVEIL_AUDIO_STATS", value, 1);
    // A full second after the reset a line would be due if statistics were on, so the silence
    // comes from the switch and not from the time.
    s_fake_ms += 1000;
    audio_trace_on_sample(0, 0, 0, 1);
    RtlApuUnlock();
    testing::internal::CaptureStderr();
    audio_trace_flush_stats();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    RtlApuLock();
  }
}

TEST_F(AudioTrace, DivergenceAccumulatorsAndTheFirstBrrMismatch) {
  // The two values add their mean square, (9 + 16) / 2 = 12.5. The maximum goes by magnitude,
  // which is why -2.0 on the next line gives 2.0.
  audio_trace_on_shadow_div(3.0, 4.0);
  audio_trace_on_faithful_div(-2.0);
  audio_trace_on_echo_div(0.5);
  EXPECT_EQ(audio_trace_on_brr_compare(1, 2, 3, 100, 100, 0, 0), 100);
  EXPECT_EQ(audio_trace_on_brr_compare(5, 6, 7, 16384, 0, 8, 9), 0);
  // A second mismatch must not replace the captured 5, 6, 7. Its difference of 5 / 32768 also lies
  // below the maximum of 16384 / 32768 = 0.5.
  EXPECT_EQ(audio_trace_on_brr_compare(1, 1, 1, 0, 5, 1, 1), 5);
  AudioTraceStats s = stats();
  EXPECT_DOUBLE_EQ(s.shadow_div_sum_squares, 12.5);
  EXPECT_DOUBLE_EQ(s.shadow_div_max, 4.0);
  EXPECT_DOUBLE_EQ(s.faithful_div_max, 2.0);
  EXPECT_EQ(s.echo_div_count, 1u);
  EXPECT_EQ(s.brr_compare_count, 3u);
  EXPECT_DOUBLE_EQ(s.brr_compare_max, 0.5);
  EXPECT_EQ(s.brr_first_mismatch_captured, 1u);
  EXPECT_EQ(s.brr_first_a, 5);
  EXPECT_EQ(s.brr_first_cb, (7 << 8) | 6);
  EXPECT_EQ(s.brr_first_rest[0], 16384u);
  EXPECT_EQ(s.brr_first_rest[3], 9u);
}
