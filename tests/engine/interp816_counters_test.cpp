// The interpreter's process-wide counters, its two developer profilers and the host clock. The
// counters are shared by every test of the process, so the checks work on differences.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/cpu_state.h"
#include "engine/interp816_fixture.h"
#include "engine/vexlin_hw.h"

namespace {

// Sets or clears an environment switch for one test and makes the interpreter read it again.
class ProfileSwitch {
 public:
  ProfileSwitch(const char* name, const char* value) : name_(name) {
    setenv(name, value, 1);
    interp816_profile_switches_reset();
  }
  ~ProfileSwitch() {
    unsetenv(name_);
    interp816_profile_switches_reset();
    interp816_set_opcode_hist_clock(nullptr);
  }

 private:
  const char* name_;
};

std::string dump_opcode_hist() {
  testing::internal::CaptureStderr();
  interp816_opcode_hist_dump();
  return testing::internal::GetCapturedStderr();
}

std::string dump_phase() {
  testing::internal::CaptureStderr();
  interp816_perf_dump();
  return testing::internal::GetCapturedStderr();
}

TEST(Interp816Counters, CountOnlyStepsThatFetchAnInstruction) {
  Rig rig;
  rig.reset(true, false, true);
  rig.cpu.dp = 0x0001;
  rig.bus.poke16(0x00FFEA, 0x9000);
  rig.code(0x123456, {0xA5, 0x10, 0xCB});  // LDA $10 (16-bit, D unaligned: 5 cycles); WAI
  const uint32_t page = 0x1234;
  uint64_t insns = interp816_insns_total(), cycles = interp816_cycles_total();
  uint64_t page_insns = interp816_page_insns(page), page_cycles = interp816_page_cycles(page);

  EXPECT_EQ(rig.step(), 5);
  EXPECT_EQ(g_interp816_cur_pc, 0x123456u);
  EXPECT_EQ(rig.step(), 3);
  EXPECT_EQ(interp816_insns_total() - insns, 2u);
  EXPECT_EQ(interp816_cycles_total() - cycles, 8u);
  EXPECT_EQ(interp816_page_insns(page) - page_insns, 2u);
  EXPECT_EQ(interp816_page_cycles(page) - page_cycles, 8u);

  // Waiting, taking an NMI and being stopped fetch nothing and count nothing.
  rig.step();
  rig.cpu.nmi_wanted = 1;
  EXPECT_EQ(rig.step(), 8);
  rig.cpu.stopped = 1;
  rig.step();
  EXPECT_EQ(interp816_insns_total() - insns, 2u);
  EXPECT_EQ(interp816_cycles_total() - cycles, 8u);
  EXPECT_EQ(interp816_page_insns(page) - page_insns, 2u);
}

TEST(Interp816Counters, PageAccessorsAnswerZeroOutOfRange) {
  EXPECT_EQ(interp816_page_count(), 65536u);
  EXPECT_EQ(interp816_page_insns(65536), 0u);
  EXPECT_EQ(interp816_page_cycles(65536), 0u);
  EXPECT_EQ(interp816_page_insns(0xFFFFFFFFu), 0u);
}

TEST(Interp816Profiles, OpcodeHistogramStaysOffForZeroOrEmpty) {
  dump_opcode_hist();  // start from an empty histogram
  for (const char* value : {"0", ""}) {
    SCOPED_TRACE(value);
    ProfileSwitch on("OSTRAVEIL_INTERP_OPCODE_HIST", value);
    Rig rig;
    rig.reset(true, true, true);
    rig.code(0x008000, {0x80, 0xFE});  // BRA to itself
    for (int i = 0; i < 200; i++) rig.step();
    EXPECT_EQ(dump_opcode_hist(), "[opcode_hist] samples=0 totalhost_ns=0\n");
  }
}

// A clock that advances by more than 32 bits' worth of nanoseconds on every reading.
uint64_t s_fake_now;
uint64_t slow_clock() {
  uint64_t now = s_fake_now;
  s_fake_now += 0x100000005ull;
  return now;
}

TEST(Interp816Profiles, OpcodeHistogramCapsEachSampleAndKeeps64BitTotals) {
  dump_opcode_hist();
  ProfileSwitch on("OSTRAVEIL_INTERP_OPCODE_HIST", "1");
  interp816_set_opcode_hist_clock(slow_clock);
  Rig rig;
  rig.reset(true, true, true);
  rig.code(0x008000, {0x80, 0xFE});
  // Steps 1, 65 and 129 are timed: three samples of 2^32 + 5 ns, each capped at $FFFFFFFF. The
  // sum needs more than 32 bits.
  for (int i = 0; i < 129; i++) rig.step();
  EXPECT_EQ(dump_opcode_hist(),
            "[opcode_hist] samples=3 totalhost_ns=12884901885\n"
            "  op=80 cnt=3 tot_ns=12884901885 avg=4294967295 (100.0%)\n");
  EXPECT_EQ(dump_opcode_hist(), "[opcode_hist] samples=0 totalhost_ns=0\n");
}

TEST(Interp816Profiles, OpcodeHistogramOrdersByTotalTime) {
  dump_opcode_hist();
  ProfileSwitch on("OSTRAVEIL_INTERP_OPCODE_HIST", "yes");
  s_fake_now = 0;
  interp816_set_opcode_hist_clock(slow_clock);
  Rig rig;
  rig.reset(true, true, true);
  // A loop of 64 NOPs and a BRA back is 65 instructions long, so of the timed steps 1, 65 and
  // 129 the first and the last are NOPs and the middle one is the BRA.
  for (int i = 0; i < 64; i++) rig.bus.poke(0x008000 + i, {0xEA});
  rig.bus.poke(0x008040, {0x80, 0xBE});  // BRA $8000
  rig.cpu.pc = 0x8000;
  for (int i = 0; i < 64 * 3; i++) rig.step();
  std::string dump = dump_opcode_hist();
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "[opcode_hist] samples=3 totalhost_ns=12884901885");
  // Two NOP samples outrank the one BRA sample.
  EXPECT_NE(dump.find("\n  op=EA cnt=2 tot_ns=8589934590"), std::string::npos) << dump;
  EXPECT_LT(dump.find("op=EA"), dump.find("op=80")) << dump;
}

TEST(Interp816Profiles, PhaseProfilerSamplesEveryEighthStepIdleOnesToo) {
  dump_phase();
  EXPECT_EQ(dump_phase(), "[phase] top interp PCs (sampled 0):\n");
  ProfileSwitch on("OSTRAVEIL_PHASE_MS", "");  // present with any value
  Rig rig;
  rig.reset(true, true, true);
  rig.code(0x7E8000, {0x80, 0xFE});
  for (int i = 0; i < 16; i++) rig.step();
  rig.code(0x128000, {0xDB});  // STP, then idle steps at $12:8001
  for (int i = 0; i < 16; i++) rig.step();
  EXPECT_EQ(dump_phase(),
            "[phase] top interp PCs (sampled 4):\n"
            "  $7E8000  2 (50.0%)\n"
            "  $128001  2 (50.0%)\n");
  EXPECT_EQ(dump_phase(), "[phase] top interp PCs (sampled 0):\n");
}

TEST(HostClock, IsMonotonicNanoseconds) {
  uint64_t a = ostraveil_host_now_ns();
  uint64_t b = ostraveil_host_now_ns();
  EXPECT_GT(a, 0u);
  EXPECT_GE(b, a);
}

TEST(CpuState, InitIsEmulationModeWithPackedAndUnpackedFlagsAgreeing) {
  CpuState state;
  memset(&state, 0xCC, sizeof state);
  uint8_t wram[16];
  cpu_state_init(&state, wram);
  EXPECT_EQ(state.wram, wram);
  EXPECT_EQ(state.sp, 0x01FF);
  EXPECT_EQ(state.a | state.x | state.y | state.dp | state.db | state.pb, 0);
  EXPECT_EQ(state.host_return_valid, 0);
  EXPECT_EQ(state.open_bus, 0);
  EXPECT_EQ(state.cycles | state.master_clock | state.step_start, 0u);
  EXPECT_EQ(state.p, 0x34);
  EXPECT_EQ(state.n << 7 | state.v << 6 | state.mf << 5 | state.xf << 4 | state.d << 3 |
                state.i << 2 | state.z << 1 | state.c,
            state.p);
  EXPECT_EQ(state.e, 1);
}

}  // namespace
