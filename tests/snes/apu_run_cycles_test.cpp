// tests/snes/apu_run_cycles_test.cpp
//
// apu_run_cycles strides over the cycles in which the SPC700 only waits, and passes over wait
// loops that repeat themselves unchanged. It must leave the audio unit exactly where as many
// single cycles would: the same ARAM, registers, timers, DSP state and port queue, and the same
// calls of the trace hooks, whatever the chunks it is given and wherever queued port writes fall
// due.
#include <gtest/gtest.h>

#include <vector>

#include "apu_test_util.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/snes_hooks.h"
#include "snes/spc.h"
#include "support/saveload_stream.h"

namespace {

// A loop that samples port 0 and the timer outputs into three tables, and a DSP with its echo
// writing into ARAM, so that timers, ports, the DSP and the SPC700 all leave traces.
void set_up(Apu* apu) {
  start_program(apu, 0x0200,
                {0xE4, 0xF4,        // MOV A,$F4
                 0xD5, 0x00, 0x03,  // MOV $0300+X,A
                 0xE4, 0xFD,        // MOV A,$FD
                 0xD5, 0x00, 0x04,  // MOV $0400+X,A
                 0xE4, 0xFF,        // MOV A,$FF
                 0xD5, 0x00, 0x05,  // MOV $0500+X,A
                 0x3D,              // INC X
                 0x2F, 0xEE});      // BRA $0200
  apu_cpuWrite(apu, 0xFA, 3);
  apu_cpuWrite(apu, 0xFC, 5);
  apu_cpuWrite(apu, 0xF1, 0x05);  // timers 0 and 2; the boot ROM hidden
  dsp_write(apu->dsp, 0x6D, 0x60);  // echo buffer at $6000
  dsp_write(apu->dsp, 0x7D, 0x02);  // 4 KiB of echo
  dsp_write(apu->dsp, 0x6C, 0x00);  // echo writes on
  dsp_write(apu->dsp, 0x0D, 0x40);  // feedback
  for (int port = 0; port < 4; port++)
    for (int i = 0; i < 40; i++)
      ASSERT_TRUE(apu_schedulePortWrite(apu, uint8_t(port), uint8_t(i * 7 + port),
                                        uint64_t(1 + i * 613 + port * 97)));
}

std::vector<uint8_t> saved(Apu* apu) {
  WriteStream out;
  apu_saveload(apu, &out.info);
  return out.bytes;
}

TEST(ApuRunCycles, StridesEndWhereSingleCyclesEnd) {
  ApuOwner single, strided;
  set_up(single.apu);
  set_up(strided.apu);
  const uint64_t kChunks[] = {1, 2, 3, 5, 31, 32, 33, 127, 128, 1000, 4097, 1, 17};
  uint64_t total = 0;
  for (int round = 0; round < 6; round++) {
    for (uint64_t chunk : kChunks) {
      SCOPED_TRACE(total);
      run_cycles(single.apu, chunk);
      apu_run_cycles(strided.apu, chunk);
      total += chunk;
      Apu* a = single.apu;
      Apu* b = strided.apu;
      ASSERT_EQ(a->apu_cycles, b->apu_cycles);
      ASSERT_EQ(a->cycles, b->cycles);
      ASSERT_EQ(a->cycles_left, b->cycles_left);
      ASSERT_EQ(a->queue_read, b->queue_read);
      for (int t = 0; t < 3; t++) {
        ASSERT_EQ(a->timer[t].prescaler, b->timer[t].prescaler) << t;
        ASSERT_EQ(a->timer[t].inner, b->timer[t].inner) << t;
        ASSERT_EQ(a->timer[t].output, b->timer[t].output) << t;
      }
      ASSERT_EQ(saved(a), saved(b));
    }
  }
  // The program did run: it sampled the queued port values and the timers.
  EXPECT_NE(single.apu->queue_read, 0u);
  EXPECT_NE(single.apu->ram[0x0300 + 100], 0);
}

// What the trace hooks heard, as the audio trace keeps it: every call counts, and a port event
// is logged (with the sample count at that moment) only when the byte is new or a CPU write came
// in since, which is what makes its place among the samples matter.
struct HookLog {
  uint64_t samples = 0;
  uint64_t reads[4] = {}, writes[4] = {};
  bool fresh[4] = {};
  int last_read[4] = {-1, -1, -1, -1}, last_write[4] = {-1, -1, -1, -1};
  std::vector<uint64_t> logged;  // (sample count << 24) | kind << 16 | port << 8 | value

  void log(int kind, uint8_t port, uint8_t value) {
    logged.push_back(samples << 24 | uint64_t(kind) << 16 | uint64_t(port) << 8 | value);
  }
};
HookLog* s_log = nullptr;

void hook_sample(int16_t, int16_t, int, uint32_t) { s_log->samples++; }
void hook_apply(uint8_t port, uint8_t value) {
  s_log->fresh[port] = true;
  s_log->log(0, port, value);
}
void hook_read(uint8_t port, uint8_t value) {
  s_log->reads[port]++;
  if (!s_log->fresh[port] && s_log->last_read[port] == value) return;
  s_log->fresh[port] = false;
  s_log->last_read[port] = value;
  s_log->log(1, port, value);
}
void hook_write(uint8_t port, uint8_t value) {
  s_log->writes[port]++;
  if (s_log->last_write[port] == value) return;
  s_log->last_write[port] = value;
  s_log->log(2, port, value);
}

struct HooksInstalled {
  HooksInstalled() {
    SnesTraceHooks hooks{};
    hooks.audio_sample = hook_sample;
    hooks.audio_cpu_port_apply = hook_apply;
    hooks.audio_spc_port_read = hook_read;
    hooks.audio_spc_port_write = hook_write;
    snes_set_trace_hooks(&hooks);
  }
  ~HooksInstalled() { snes_set_trace_hooks(nullptr); }
};

// Puts a program at $0200, hides the boot ROM and points the SPC700 at it.
void program(Apu* apu, std::initializer_list<uint8_t> code) {
  start_program(apu, 0x0200, code);
  apu_cpuWrite(apu, 0xF1, 0x00);
}

// The port echo of the busy frame benchmark: ports 0 and 1 back to the CPU, forever.
const std::vector<uint8_t> kEcho = {0xE4, 0xF4, 0xC4, 0xF4, 0xE4, 0xF5, 0xC4, 0xF5, 0x2F, 0xF6};

struct WaitLoopCase {
  const char* name;
  void (*set_up)(Apu* apu, std::vector<ApuPortWrite>* writes);
  bool passed_over;  // whether the unit may pass over any of it
  bool (*ran)(const Apu* apu);  // the program got where it should
};

void PrintTo(const WaitLoopCase& c, std::ostream* os) { *os << c.name; }

// CPU writes every ~1,500 cycles: a changing counter on port 0, the same byte again and again on
// port 1 (each a new write the trace must hear of before the next read).
void busy_ports(std::vector<ApuPortWrite>* writes, uint64_t from) {
  for (int i = 0; i < 30; i++) {
    writes->push_back({from + 1500u * i, 0, uint8_t(i * 3)});
    writes->push_back({from + 1500u * i + 700, 1, 0x5A});
  }
}

const WaitLoopCase kWaitLoops[] = {
    {"BootRomWaitThenUploadedEcho",
     [](Apu*, std::vector<ApuPortWrite>* w) {
       // The boot ROM's transfer protocol with fixed timing: a block of the echo to $0200,
       // then the jump to it.
       *w = {{3000, 2, 0x00}, {3000, 3, 0x02}, {3000, 1, 0x01}, {3000, 0, 0xCC}};
       uint8_t index = 0;
       for (uint8_t b : kEcho) {
         w->push_back({uint64_t(4000 + 400 * index), 1, b});
         w->push_back({uint64_t(4000 + 400 * index), 0, index});
         index++;
       }
       const uint64_t end = 4000 + 400 * index;
       w->push_back({end, 2, 0x00});
       w->push_back({end, 3, 0x02});
       w->push_back({end, 1, 0x00});
       w->push_back({end, 0, uint8_t(index + 1)});
       busy_ports(w, end + 2000);
     },
     true,
     [](const Apu* apu) {
       return apu->spc->pc >= 0x0200 && apu->spc->pc < 0x020A && apu->out_ports[0] == 87 &&
              apu->out_ports[1] == 0x5A;
     }},
    {"TimerZeroPoll",
     [](Apu* apu, std::vector<ApuPortWrite>* w) {
       program(apu, {0xEB, 0xFD,    // mov y,$FD
                     0xF0, 0xFC,    // beq $0200
                     0xAB, 0x10,    // inc $10
                     0xE4, 0xF4,    // mov a,$F4
                     0xC4, 0xF5,    // mov $F5,a
                     0x2F, 0xF4});  // bra $0200
       apu_cpuWrite(apu, 0xFA, 4);
       apu_cpuWrite(apu, 0xF1, 0x01);
       busy_ports(w, 100);
     },
     true,
     // a tick every 512 cycles
     [](const Apu* apu) { return apu->ram[0x10] == uint8_t(apu->apu_cycles / 512); }},
    {"TimerTwoPollWithItsTargetAt256",
     [](Apu* apu, std::vector<ApuPortWrite>* w) {
       program(apu, {0xEB, 0xFF, 0xF0, 0xFC, 0xAB, 0x10, 0x2F, 0xF8});
       apu_cpuWrite(apu, 0xFC, 0);
       apu_cpuWrite(apu, 0xF1, 0x04);
       busy_ports(w, 100);
     },
     true,
     [](const Apu* apu) { return apu->ram[0x10] == uint8_t(apu->apu_cycles / 4096); }},
    {"DspRegisterPollIsRunInFull",
     [](Apu* apu, std::vector<ApuPortWrite>* w) {
       program(apu, {0xE4, 0xF3, 0x2F, 0xFC});  // mov a,$F3 / bra: ENDX
       apu_cpuWrite(apu, 0xF2, 0x7C);
       busy_ports(w, 100);
     },
     false,
     [](const Apu* apu) { return apu->spc->pc >= 0x0200 && apu->spc->pc < 0x0204; }},
    {"PollOfAByteThatTheEchoOverwrites",
     [](Apu* apu, std::vector<ApuPortWrite>* w) {
       // Waits until the echo unit writes its (silent) frame over $6042, then counts.
       program(apu, {0xE5, 0x42, 0x60,  // mov a,$6042
                     0xD0, 0xFB,        // bne $0200
                     0xAB, 0x10,        // inc $10
                     0x2F, 0xF7});      // bra $0200
       for (int a = 0x6000; a < 0x6800; a++) apu->ram[a] = 0x55;
       dsp_write(apu->dsp, 0x6D, 0x60);
       dsp_write(apu->dsp, 0x7D, 0x01);
       dsp_write(apu->dsp, 0x6C, 0x00);  // echo writes on
       busy_ports(w, 100);
     },
     false,
     [](const Apu* apu) { return apu->ram[0x6042] == 0 && apu->ram[0x10] != 0; }},
    {"CountingLoop",
     [](Apu* apu, std::vector<ApuPortWrite>* w) {
       program(apu, {0xAB, 0x10, 0x2F, 0xFC});  // inc $10 / bra
       busy_ports(w, 100);
     },
     false,
     [](const Apu* apu) { return apu->ram[0x10] != 0; }},
};

class ApuWaitLoop : public ::testing::TestWithParam<WaitLoopCase> {};

TEST_P(ApuWaitLoop, GoesByAsSingleCyclesWouldRunIt) {
  HooksInstalled hooks;
  const WaitLoopCase& c = GetParam();
  ApuOwner single, strided;
  HookLog single_log, strided_log;
  std::vector<ApuPortWrite> writes;
  s_log = &single_log;
  c.set_up(single.apu, &writes);
  writes.clear();
  s_log = &strided_log;
  c.set_up(strided.apu, &writes);
  // A first write at stamp 0 anchors the stamps at APU cycle 0, so a stamp is its deadline.
  writes.insert(writes.begin(), ApuPortWrite{0, 3, 0});
  for (Apu* apu : {single.apu, strided.apu}) {
    s_log = apu == single.apu ? &single_log : &strided_log;
    for (const ApuPortWrite& w : writes)
      ASSERT_TRUE(apu_schedulePortWrite(apu, w.port, w.value, w.deadline));
  }
  const uint64_t kChunks[] = {41, 1, 2, 17, 41, 100, 333, 1000, 4097, 41, 41, 7};
  for (int round = 0; round < 10; round++) {
    for (uint64_t chunk : kChunks) {
      s_log = &single_log;
      run_cycles(single.apu, chunk);
      s_log = &strided_log;
      apu_run_cycles(strided.apu, chunk);
      Apu* a = single.apu;
      Apu* b = strided.apu;
      SCOPED_TRACE(a->apu_cycles);
      ASSERT_EQ(a->apu_cycles, b->apu_cycles);
      ASSERT_EQ(a->cycles_left, b->cycles_left);
      ASSERT_EQ(a->queue_read, b->queue_read);
      ASSERT_EQ(a->spc->cycles, b->spc->cycles);
      ASSERT_EQ(saved(a), saved(b));
      ASSERT_EQ(single_log.logged, strided_log.logged);
      for (int port = 0; port < 4; port++) {
        ASSERT_EQ(single_log.reads[port], strided_log.reads[port]) << port;
        ASSERT_EQ(single_log.writes[port], strided_log.writes[port]) << port;
      }
      ASSERT_EQ(single_log.samples, strided_log.samples);
    }
  }
  EXPECT_EQ(strided.apu->queue_read, strided.apu->queue_write) << "every write was applied";
  EXPECT_TRUE(c.ran(strided.apu));
  if (c.passed_over)
    EXPECT_GT(strided.apu->loop.cycles_passed, strided.apu->apu_cycles / 2);
  else
    EXPECT_EQ(strided.apu->loop.cycles_passed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Loops, ApuWaitLoop, ::testing::ValuesIn(kWaitLoops),
                         [](const auto& info) { return std::string(info.param.name); });

// The unit is also stepped one cycle at a time outside its run loop (the last step of a run to a
// guest stamp that applies a write due at the target, a run until the queue is empty, apu_cycle
// itself), and a state load puts the SPC700 somewhere else. When that happens in the middle of a
// pass being watched, the watch has not seen the whole pass, so it must not be taken as one. The
// boot ROM waiting for $CC (CMP $F4,#$CC; BNE: 9 cycles) is where the blargg test programs keep
// the SPC700 for their whole run while the guest writes other bytes to the ports and reads them
// back; a watch that missed the BNE took the CMP alone for the loop, and the unit drifted off the
// cycle on which single steps begin the next instruction.
struct OutsideStepCase {
  const char* name;
  // Steps the strided unit from outside its run loop, `t` cycles into the wait.
  void (*step)(Apu* apu, uint64_t t);
  // Brings the single-stepped unit to the same moment, one cycle after another: the same write
  // due at the same cycle, or the same load.
  void (*mirror)(Apu* apu, const Apu* strided, uint64_t t);
};

void PrintTo(const OutsideStepCase& c, std::ostream* os) { *os << c.name; }

void write_due_after(Apu* apu, uint64_t t) {
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 0x11, t + 3));
}

void load_own_state(Apu* apu, const std::vector<uint8_t>& bytes) {
  ReadStream in(bytes);
  apu_saveload(apu, &in.info);
  ASSERT_FALSE(in.failed);
}

void mirror_steps(Apu* apu, const Apu* strided, uint64_t t) {
  write_due_after(apu, t);
  run_cycles(apu, strided->apu_cycles);
}

const OutsideStepCase kOutsideSteps[] = {
    {"RunToAStampWhoseWriteFallsDueAtTheTarget",
     [](Apu* apu, uint64_t t) {
       write_due_after(apu, t);
       ASSERT_TRUE(apu_runToGuestCycle(apu, t + 3, 1 << 20));
     },
     mirror_steps},
    {"RunUntilTheQueueIsEmpty",
     [](Apu* apu, uint64_t t) {
       write_due_after(apu, t);
       ASSERT_TRUE(apu_runUntilPortQueueEmpty(apu, 1 << 20));
     },
     mirror_steps},
    {"SingleCycles",
     [](Apu* apu, uint64_t) {
       write_due_after(apu, 1 << 20);  // never due here: the mirror queues it too
       run_cycles(apu, 5);
     },
     [](Apu* apu, const Apu* strided, uint64_t) { mirror_steps(apu, strided, 1 << 20); }},
    {"LoadOfAnEarlierMoment",
     [](Apu* apu, uint64_t) {
       const std::vector<uint8_t> earlier = saved(apu);
       apu_run_cycles(apu, 6);
       load_own_state(apu, earlier);
     },
     [](Apu* apu, const Apu*, uint64_t t) {
       run_cycles(apu, t);
       load_own_state(apu, saved(apu));
     }},
};

class ApuOutsideStep : public ::testing::TestWithParam<OutsideStepCase> {};

TEST_P(ApuOutsideStep, LeavesAWatchedPassExact) {
  const OutsideStepCase& c = GetParam();
  // Every moment of the first three passes, so that the step lands on each cycle of a watch.
  for (uint64_t t = 0; t < 27; t++) {
    SCOPED_TRACE(t);
    ApuOwner single, strided;
    for (Apu* apu : {single.apu, strided.apu}) {
      apu->spc->pc = 0xFFCF;  // the boot ROM's wait for $CC, its zero page cleared
      apu->cycles_left = 0;
      // A write at stamp 0 anchors the stamps at APU cycle 0, so a stamp is its deadline.
      ASSERT_TRUE(apu_schedulePortWrite(apu, 3, 0, 0));
    }
    apu_run_cycles(strided.apu, t);
    c.step(strided.apu, t);
    c.mirror(single.apu, strided.apu, t);
    ASSERT_EQ(single.apu->apu_cycles, strided.apu->apu_cycles);
    for (uint64_t chunk : {1u, 7u, 100u, 1000u, 3u, 17088u}) {
      run_cycles(single.apu, chunk);
      apu_run_cycles(strided.apu, chunk);
      ASSERT_EQ(single.apu->cycles_left, strided.apu->cycles_left) << chunk;
      ASSERT_EQ(single.apu->spc->pc, strided.apu->spc->pc) << chunk;
      ASSERT_EQ(saved(single.apu), saved(strided.apu)) << chunk;
    }
    EXPECT_GT(strided.apu->loop.cycles_passed, 17088u) << "the wait went by in strides";
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, ApuOutsideStep, ::testing::ValuesIn(kOutsideSteps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
