// RtlRunFrame around the game's frame hook: the input word on its way to the pads, the input
// filter's veto, the multitap switch from the environment, speculative frames, and the APU run
// to the frame's end stamp in both timings.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "rtl_test_machine.h"
#include "snes/dsp.h"
#include "snes/joypad.h"

namespace {

struct InputCase {
  const char* name;
  uint32_t input;
  uint16_t pad1, pad2;
};
const InputCase kInputCases[] = {
    {"left and right on pad 2", 0xC0000, 0x000, 0x000},
    {"up and down on pad 1", 0x00030, 0x000, 0x000},
    {"left and up on pad 1 stay", 0x00050, 0x050, 0x000},
    {"up+down on pad 1, A kept", 0x00130, 0x100, 0x000},
    {"pad 2 right+down stay", 0xA0000, 0x000, 0x0A0},
    {"both pads, all pairs", 0xFF0FF, 0x00F, 0x00F},
    {"flag bits above 23 are dropped", 0xC0000001u, 0x001, 0x000},
};

}  // namespace

TEST(RtlFrame, OppositeDirectionsAreClearedBeforeThePadsAreStored) {
  for (const InputCase& c : kInputCases) {
    SCOPED_TRACE(c.name);
    RtlTestMachine m;
    RtlRunFrame(c.input);
    EXPECT_EQ(joypad_get_pad(0), c.pad1);
    EXPECT_EQ(joypad_get_pad(1), c.pad2);
    EXPECT_EQ(m.snes->pad_word[0], c.pad1);
    EXPECT_EQ(m.snes->pad_word[1], c.pad2);
  }
}

TEST(RtlFrame, SetPadStateClearsOppositeDirectionsAndKeeps12Bits) {
  RtlTestMachine m;
  RtlSetPadState(0, 0x1F0F3);  // Up+Down and Left+Right with B, Y, Start, and stray high bits
  EXPECT_EQ(RtlGetPadState(0), 0x0003);
  EXPECT_EQ(m.snes->pad_word[0], 0x0003);
  RtlSetPadState(1, 0x0050);
  EXPECT_EQ(m.snes->pad_word[1], 0x0050);
  RtlSetPadState(5, 0x0A0);
  EXPECT_EQ(RtlGetPadState(5), 0x0A0) << "pads 3-8 go to the joypad device only";
}

TEST(RtlFrame, AFalseInputFilterSkipsTheWholeFrame) {
  RtlTestMachine m;
  m.info.input_filter = [](uint32_t* input) {
    *input = 0x100;
    return false;
  };
  joypad_set_pad(0, 0x008);
  uint64_t apu_cycles = m.apu()->apu_cycles;
  RtlRunFrame(0x001);
  EXPECT_EQ(RtlTestMachine::frames_run, 0);
  EXPECT_EQ(snes_frame_counter, 0);
  EXPECT_EQ(joypad_get_pad(0), 0x008);
  EXPECT_EQ(m.snes->pad_word[0], 0);
  EXPECT_EQ(g_apu_frame_time_valid, 0) << "the timeline stays closed";
  EXPECT_EQ(m.apu()->apu_cycles, apu_cycles);
}

TEST(RtlFrame, TheInputFilterMayRewriteTheWord) {
  RtlTestMachine m;
  m.info.input_filter = [](uint32_t* input) {
    *input |= 0x008 << 12;  // Start on pad 2
    return true;
  };
  int end_of_frame_calls = 0;
  static int* s_calls;
  s_calls = &end_of_frame_calls;
  m.info.end_of_frame = [] { ++*s_calls; };
  RtlRunFrame(0x001);
  EXPECT_EQ(RtlTestMachine::frames_run, 1);
  EXPECT_EQ(snes_frame_counter, 1);
  EXPECT_EQ(joypad_get_pad(0), 0x001);
  EXPECT_EQ(joypad_get_pad(1), 0x008);
  EXPECT_EQ(end_of_frame_calls, 1);
}

// The variable is read on the first frame of a process, so each case runs in a fresh one.
static void run_one_frame_with_multitap(const char* value) {
  setenv("SNES_MULTITAP", value, 1);
  RtlTestMachine m;
  RtlRunFrame(0);
  fprintf(stderr, "[test] port1=%d port2=%d\n", joypad_get_multitap(0) ? 1 : 0,
          joypad_get_multitap(1) ? 1 : 0);
  exit(0);
}

TEST(RtlFrameDeathTest, MultitapFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      run_one_frame_with_multitap("8"), testing::ExitedWithCode(0),
      "ostraveil: multitap port1=1 port2=1 \\([0-9]+ seats\\)\n.*\\[test\\] port1=1 port2=1");
  EXPECT_EXIT(run_one_frame_with_multitap("port2"), testing::ExitedWithCode(0),
              "multitap port1=0 port2=1.*\\[test\\] port1=0 port2=1");
  EXPECT_EXIT(run_one_frame_with_multitap("Port1"), testing::ExitedWithCode(0),
              "SNES_MULTITAP=Port1 not understood \\(expected port1, port2, both, or off\\) "
              ".* ignoring\n\\[test\\] port1=0 port2=0");
}

// A frame hook that opens the APU port mapping with a write at the frame's start and then lets
// the given number of master clocks pass.
static void write_a_port_and_pass(uint64_t clocks) {
  RtlTestMachine::frame_body = [clocks] {
    RtlApuWrite(0x2141, 0x5A);
    g_cpu.master_clock += clocks;
  };
}

TEST(RtlFrame, ASpeculativeFrameCountsButLeavesTheApuAlone) {
  RtlTestMachine m;
  write_a_port_and_pass(1000);
  RtlSetSpeculativeFrame(true);
  RtlRunFrame(0);
  EXPECT_EQ(snes_frame_counter, 1);
  EXPECT_EQ(RtlTestMachine::frames_run, 1);
  EXPECT_EQ(m.apu()->apu_cycles, 0u);
  RtlSetSpeculativeFrame(false);
  RtlRunFrame(0);
  EXPECT_EQ(m.apu()->apu_cycles, 2 * kApuCyclesPerFrame) << "the next real frame catches up";
}

TEST(RtlFrame, AfterAResetTheFirstFrameEndsAtApuCycle17088) {
  RtlTestMachine m;
  write_a_port_and_pass(5000);
  for (int i = 0; i < 3; ++i) RtlRunFrame(0);
  RtlReset(1);
  EXPECT_EQ(snes_frame_counter, 0);
  EXPECT_EQ(g_apu_frame_time_valid, 0);
  EXPECT_EQ(m.apu()->apu_cycles, 0u) << "the console reset restarted the APU";
  RtlRunFrame(0);
  EXPECT_EQ(snes_frame_counter, 1);
  EXPECT_EQ(m.apu()->apu_cycles, kApuCyclesPerFrame);
  EXPECT_EQ(m.apu()->in_ports[1], 0x5A) << "the write landed inside the frame";
}

// No port write has mapped a stamp to an APU cycle yet: the frame maps its first moment to the
// APU's present itself, so its boundary still runs the APU a frame.
TEST(RtlFrame, WithoutAPortWriteTheFirstFrameStillEndsAtApuCycle17088) {
  RtlTestMachine m;
  RtlTestMachine::frame_body = [] { g_cpu.master_clock += 5000; };
  RtlRunFrame(0);
  EXPECT_EQ(m.apu()->apu_cycles, kApuCyclesPerFrame);
  EXPECT_EQ(m.apu()->base_guest_stamp, 0u);
  EXPECT_EQ(m.apu()->base_apu_cycle, 0u);
}

TEST(RtlFrame, ExtendedTimingGivesEveryFrameAtLeast17088Cycles) {
  struct Case {
    uint64_t frame_clocks;
    uint64_t apu_cycles;
    double periods;
  } cases[] = {
      {1000, 17088, 1.0},
      {357368, 17088, 1.0},
      {2 * 357368, 2 * 17088, 2.0},
      {357368 + 357368 / 2, 17088 + 8544, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame_clocks);
    RtlTestMachine m;
    RtlEnableExtendedFrameTiming();
    EXPECT_TRUE(rtl_apu_extended_frame_timing());
    write_a_port_and_pass(c.frame_clocks);
    RtlRunFrame(0);
    EXPECT_EQ(m.apu()->apu_cycles, c.apu_cycles);
    EXPECT_EQ(g_apu_frame_clock[3], c.apu_cycles);
    EXPECT_EQ(g_apu_frame_clock[2], c.apu_cycles);
    EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), c.periods);
    RtlTestMachine::frame_body = [] { g_cpu.master_clock += 1000; };
    RtlRunFrame(0);
    EXPECT_EQ(g_apu_frame_clock[1], c.apu_cycles) << "the next frame starts at the last target";
    EXPECT_EQ(m.apu()->apu_cycles, c.apu_cycles + kApuCyclesPerFrame);
  }
}

TEST(RtlFrame, StandardTimingReportsOnePeriodPerFrame) {
  RtlTestMachine m;
  write_a_port_and_pass(2 * 357368);
  RtlRunFrame(0);
  EXPECT_EQ(m.apu()->apu_cycles, kApuCyclesPerFrame) << "frame n ends at n x 17,088";
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0);
}

// The WRAM trace is switched on by its variable on the first frame of a process.
static void run_frames_with_wram_trace(const char* path) {
  setenv("OSTRAVEIL_WRAM_TRACE_FILE", path, 1);
  remove(path);
  RtlTestMachine m;
  RtlRunFrame(0);  // first frame: every byte
  RtlRunFrame(0);  // nothing changed
  RtlTestMachine::frame_body = [] { g_ram[0x1234] = 0x77; };
  RtlRunFrame(0);  // one byte changed
  RtlTestMachine::frame_body = nullptr;
  RtlRunFrame(0);
  fflush(nullptr);
  FILE* f = fopen(path, "r");
  int lines[5] = {0, 0, 0, 0, 0};
  char line[128];
  char last[128] = "";
  while (f && fgets(line, sizeof line, f)) {
    unsigned frame = 0;
    if (sscanf(line, "{\"f\":%u,", &frame) == 1 && frame < 5) ++lines[frame];
    snprintf(last, sizeof last, "%s", line);
  }
  fprintf(stderr, "[test] lines %d %d %d %d last %s", lines[1], lines[2], lines[3], lines[4], last);
  if (f) fclose(f);
  remove(path);
  exit(0);
}

TEST(RtlFrameDeathTest, TheWramTraceLogsEveryByteFirstThenOnlyChanges) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string path = testing::TempDir() + "qf_wram_trace_" + std::to_string(getpid()) + ".jsonl";
  EXPECT_EXIT(run_frames_with_wram_trace(path.c_str()), testing::ExitedWithCode(0),
              "\\[test\\] lines 8192 0 1 0 last "
              "\\{\"f\":3,\"adr\":\"0x01234\",\"old\":\"0x00\",\"val\":\"0x77\"\\}");
}

// The raw output dump follows the ring's write counter, which moves back when the ring is reset,
// loaded or rewound. The dump is switched on by its variable on the first frame of a process; a
// file size limit ends the process should the dump run away.
static void run_frames_with_dsp_dump(const char* path) {
  setenv("OSTRAVEIL_DSPOUT", path, 1);
  remove(path);
  rlimit limit{1 << 20, 1 << 20};
  setrlimit(RLIMIT_FSIZE, &limit);
  RtlTestMachine m;
  Dsp* dsp = m.apu()->dsp;
  RtlRunFrame(0);  // remembers where the ring stands
  dsp->ring.write = 600;
  RtlRunFrame(0);  // 600 new frames
  dsp->ring.write = 100;
  RtlRunFrame(0);  // the counter went back: nothing new
  dsp->ring.write = 150;
  RtlRunFrame(0);  // 50 new frames
  dsp->ring.write = 150 + 9000;
  RtlRunFrame(0);  // more than the ring holds: its 8,192 frames
  fflush(nullptr);
  struct stat st {};
  stat(path, &st);
  fprintf(stderr, "[test] dumped %lld bytes\n", static_cast<long long>(st.st_size));
  remove(path);
  exit(0);
}

TEST(RtlFrameDeathTest, TheOutputDumpWritesOnlyFramesProducedSinceTheLastFrame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string path = testing::TempDir() + "qf_dspout_" + std::to_string(getpid()) + ".raw";
  EXPECT_EXIT(run_frames_with_dsp_dump(path.c_str()), testing::ExitedWithCode(0),
              "\\[test\\] dumped 35368 bytes");
}
