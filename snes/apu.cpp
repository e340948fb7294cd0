// snes/apu.cpp
//
// The audio unit as the main CPU sees it from outside and as the SPC700 sees it from inside.
// `apu_cycle` is one SPC700 cycle: due port writes are applied first, then the SPC700 advances
// (it executes a whole instruction on the first cycle and idles for the rest of its count), the
// S-DSP makes a sample every 32 cycles and the three timers count. `apu_run_cycles` computes the
// same as that many single cycles, but passes over cycles in which the SPC700 only waits out an
// instruction and whole stretches of a wait loop that repeats itself unchanged (below).
//
// The port queue lets the guest CPU run ahead of the audio CPU: a guest write carries a stamp on
// the guest's time line, the stamp is mapped to an APU cycle (the deadline), and the byte becomes
// visible to the SPC700 when the APU's cycle count reaches it. Deadlines never decrease, so writes
// are applied in the order they were made. A catch-up to a stamp may also be owed: every entry
// point below that looks at or changes the unit runs the owed time first.
#include "snes/apu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/dsp.h"
#include "snes/saveload.h"
#include "snes/snes_hooks.h"
#include "snes/spc.h"

const uint8_t bootRom[kApuBootRomSize] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

constexpr uint32_t kQueueMask = kApuPortQueueSize - 1;
constexpr uint8_t kTimerReload01 = 127;  // timers 0 and 1 tick every 128 cycles
constexpr uint8_t kTimerReload2 = 15;    // timer 2 every 16
constexpr uint8_t kApuMaxCyclesLeft = 11;  // the longest SPC700 instruction takes 12 cycles
constexpr uint64_t kOwedCyclesCap = 17088;  // a frame's worth: the S-DSP ring stays fed

// The wait-loop memo (ApuLoop, below): nothing, a pass being watched, or a pass known to repeat.
enum : uint8_t { kLoopNone = 0, kLoopWatching = 1, kLoopKnown = 2 };

// Offsets inside the save-state block.
constexpr int kBlockRomReadable = 65536;
constexpr int kBlockDspAddress = 65537;
constexpr int kBlockCycles = 65540;
constexpr int kBlockInPorts = 65544;
constexpr int kBlockScratch = 65548;
constexpr int kBlockOutPorts = 65550;
constexpr int kBlockTimers = 65554;
constexpr int kBlockCyclesLeft = 65569;
[[maybe_unused]] constexpr int kBlockReserved = 65570;  // 6 zero bytes

// Offsets inside the ApuPortSched block.
constexpr int kSchedEntrySize = 16;
constexpr int kSchedQueueRead = 16384;
constexpr int kSchedQueueWrite = 16388;
constexpr int kSchedApuCycles = 16392;
constexpr int kSchedBaseStamp = 16400;
constexpr int kSchedBaseCycle = 16408;
constexpr int kSchedLastStamp = 16416;
constexpr int kSchedLastDeadline = 16424;
constexpr int kSchedMappingValid = 16432;

static void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
static void put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
static uint32_t get_u32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
static uint64_t get_u64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

Apu* apu_init() {
  Apu* apu = static_cast<Apu*>(calloc(1, sizeof(Apu)));
  if (!apu) return nullptr;
  apu->spc = spc_init(apu);
  apu->dsp = dsp_init(apu->ram);
  if (!apu->spc || !apu->dsp) {
    apu_free(apu);
    return nullptr;
  }
  return apu;
}

void apu_free(Apu* apu) {
  if (!apu) return;
  spc_free(apu->spc);
  dsp_free(apu->dsp);
  free(apu);
}

// Forgets the port timeline: empty queue, no mapping, APU cycle count 0.
static void apu_resetPortTimeline(Apu* apu) {
  apu_clearPortQueue(apu);
  apu->apu_cycles = 0;
}

void apu_reset(Apu* apu) {
  apu->owes = kApuOwedNothing;  // the time of a timeline the reset abandons
  apu->owed_cycles = 0;
  apu->rom_readable = 1;
  spc_reset(apu->spc);
  dsp_reset(apu->dsp);
  memset(apu->ram, 0, sizeof(apu->ram));
  apu->dsp_address = 0;
  apu->cycles = 0;
  memset(apu->in_ports, 0, sizeof(apu->in_ports));
  memset(apu->scratch, 0, sizeof(apu->scratch));
  memset(apu->out_ports, 0, sizeof(apu->out_ports));
  memset(apu->timer, 0, sizeof(apu->timer));
  apu->cycles_left = 7;  // the first instruction is fetched on the 8th cycle
  apu->port_told = 0;
  memset(&apu->loop, 0, sizeof(apu->loop));
  apu_resetPortTimeline(apu);
}

// Rare case of apu_cycle: the head of the queue may be due.
static void apu_applyDuePortWrites(Apu* apu) {
  while (apu->queue_read != apu->queue_write) {
    const ApuPortWrite& w = apu->port_queue[apu->queue_read & kQueueMask];
    if (apu->apu_cycles < w.deadline) return;
    uint8_t port = w.port & 3;
    apu->in_ports[port] = w.value;
    apu->port_told &= static_cast<uint8_t>(~(1u << port));
    if (g_snes_trace_hooks.audio_cpu_port_apply)
      g_snes_trace_hooks.audio_cpu_port_apply(port, w.value);
    apu->queue_read++;
  }
}

static inline void apu_tickTimer(ApuTimer* t, uint8_t reload) {
  if (t->prescaler != 0) {
    t->prescaler--;
    return;
  }
  t->prescaler = reload;
  if (!t->enabled) return;
  // A target of 0 matches after 256 steps, when the 8-bit counter wraps.
  if (++t->inner == t->target) {
    t->inner = 0;
    t->output = (t->output + 1) & 15;
  }
}

template <bool kNoted>
static inline void apu_stepWith(Apu* apu) {
  if (apu->queue_read != apu->queue_write) apu_applyDuePortWrites(apu);
  if (apu->cycles_left == 0) {
    const int cycles = kNoted ? spc_runOpcodeNoted(apu->spc) : spc_runOpcode(apu->spc);
    apu->cycles_left = static_cast<uint8_t>(cycles - 1);
  } else {
    apu->cycles_left--;
  }
  if ((apu->cycles & 31) == 0) dsp_cycle(apu->dsp);
  apu_tickTimer(&apu->timer[0], kTimerReload01);
  apu_tickTimer(&apu->timer[1], kTimerReload01);
  apu_tickTimer(&apu->timer[2], kTimerReload2);
  apu->cycles++;
  apu->apu_cycles++;
}

static inline void apu_step(Apu* apu) { apu_stepWith<false>(apu); }

// A watch sees only the instructions that the run loop begins (below). One begun anywhere else,
// or an SPC700 put elsewhere by a load, is missing from the pass being watched, and the pass,
// taken for the loop, would leave it out of every stretch passed over: the watch is dropped.
static inline void apu_loopDropWatch(Apu* apu) {
  if (apu->loop.state == kLoopWatching) apu->loop.state = kLoopNone;
}

// One cycle stepped outside the run loop.
static inline void apu_stepAlone(Apu* apu) {
  if (apu->cycles_left == 0) apu_loopDropWatch(apu);
  apu_step(apu);
}

void apu_cycle(Apu* apu) {
  apu_settle(apu);
  apu_stepAlone(apu);
}

// n cycles of a timer in which nothing else touches it, as n apu_tickTimer calls would make them.
// The reloads are powers of two less one, so a stopped timer's prescaler just counts down modulo
// reload + 1.
static inline void apu_advanceTimer(ApuTimer* t, uint8_t reload, uint32_t n) {
  if (!t->enabled) {
    t->prescaler = static_cast<uint8_t>((t->prescaler - n) & reload);
    return;
  }
  while (n > t->prescaler) {
    n -= t->prescaler + 1u;
    t->prescaler = 0;
    apu_tickTimer(t, reload);
  }
  t->prescaler = static_cast<uint8_t>(t->prescaler - n);
}

// The step, counted from the next one as 0, in which an enabled timer's output next moves: its
// inner counter steps once the prescaler has run down and every reload + 1 steps after that.
static uint64_t apu_timerStepsToTick(const ApuTimer* t, uint8_t reload) {
  const uint32_t inner_steps = ((t->target - t->inner - 1u) & 0xFF) + 1;
  return t->prescaler + uint64_t(inner_steps - 1) * (reload + 1u);
}

// ---------------------------------------------------------------------------------------------
// Wait loops
//
// A sound program spends most of its time polling: the boot ROM waits for the CPU's $CC, a
// driver waits for a command or for a timer. Inside one catch-up nothing but the queue can change
// what the SPC700 reads from the CPU, so a loop whose every pass reads the same bytes, writes only
// bytes that already hold what it writes, and ends in the registers it began with repeats
// itself exactly until something from outside moves. Such a pass is watched once as it really
// runs (each instruction with the registers it started from, each access with its byte), and
// from then on every stretch of the loop up to the next outside event (the batch end, a queued
// port write falling due, a timer output the loop reads moving) is passed over: the counters
// and timers advance, the S-DSP makes its samples at their own cycles, the port trace hooks hear
// what the left-out accesses would have told them, and the SPC700 ends where the pass has it.
//
// The memo is no state of its own. Before every use it is checked against the unit: the
// SPC700's registers must be those of one of the pass's instructions, every byte the pass read
// or wrote must still be what it was, the trace hooks must already know every port value the
// pass moves, and the echo unit must not be able to write over any byte of the pass. Reads of
// the S-DSP's registers (they move with every sample) and of a timer output that is not 0 (the
// read clears it) rule a pass out, as do writes to any other register. The watched pass itself
// may change the bytes it writes (the first pass after a CPU write echoes the new byte): it is
// taken if, when it is done, every byte it read or wrote holds what it moved, since the pass
// after it then reads the same and writes nothing new. It is watched whole or not at all: an
// instruction begun by a step from outside the run loop, or a load, drops the watch
// (apu_loopDropWatch).

enum : uint8_t {
  kAccessRam,          // read or written: the ARAM byte
  kAccessRom,          // read at $FFC0-$FFFF: the boot ROM or ARAM, whichever is visible
  kAccessZero,         // read of a write-only register: always 0
  kAccessPortIn,       // read of $F4-$F7
  kAccessScratch,      // read of $F8/$F9
  kAccessDspAddress,   // read of $F2
  kAccessTimer,        // read of $FD-$FF that found 0
  kAccessPortOut,      // write of $F4-$F7
  kAccessScratchOut,   // write of $F8/$F9
};

constexpr uint8_t kLoopMaxFailures = 9;  // holds off up to 255 loop starts

void apu_loopNote(Apu* apu, uint16_t address, uint8_t value, bool write) {
  ApuLoop& loop = apu->loop;
  if (!loop.clean) return;
  uint8_t kind = kAccessRam;
  bool ok = true;
  const bool io = (address & 0xFFF0) == 0x00F0;
  if (write) {
    // A write may change its byte: whether the next pass finds what this one left is checked
    // when the pass is done.
    if (address >= 0xF4 && address <= 0xF7) {
      kind = kAccessPortOut;
    } else if (address == 0xF8 || address == 0xF9) {
      kind = kAccessScratchOut;
    } else if (io) {
      ok = false;
    }
  } else if (io) {
    switch (address) {
      case 0xF2: kind = kAccessDspAddress; break;
      case 0xF3: ok = false; break;
      case 0xF4: case 0xF5: case 0xF6: case 0xF7: kind = kAccessPortIn; break;
      case 0xF8: case 0xF9: kind = kAccessScratch; break;
      case 0xFD: case 0xFE: case 0xFF:
        kind = kAccessTimer;
        ok = value == 0;
        loop.timers_read |= static_cast<uint8_t>(1u << (address - 0xFD));
        break;
      default: kind = kAccessZero; break;
    }
  } else if (address >= 0xFFC0) {
    kind = kAccessRom;
  }
  if (!ok || loop.accesses == kApuLoopAccesses) {
    loop.clean = 0;
    return;
  }
  loop.access[loop.accesses++] = {address, value, kind, loop.steps};
}

static bool apu_loopRegistersAre(const Spc* spc, const ApuLoopStep& s) {
  return spc->pc == s.pc && spc->a == s.a && spc->x == s.x && spc->y == s.y && spc->sp == s.sp &&
         spc_getPsw(spc) == s.psw;
}

// Where in the pass the unit stands: the cycle of the pass that its next step falls on, or -1
// when the SPC700 is not where any instruction of the pass would have it.
static int apu_loopPosition(const Apu* apu) {
  const ApuLoop& loop = apu->loop;
  const Spc* spc = apu->spc;
  if (spc->halted) return -1;
  for (int j = 0; j < loop.steps; j++) {
    const int next = j + 1 == loop.steps ? 0 : j + 1;
    const ApuLoopStep& s = loop.step[next];
    if (s.pc != spc->pc) continue;  // the pass's PCs differ from each other
    // The instruction before has run; its last cycles may still be waited out.
    if (apu->cycles_left >= loop.step[j].cycles || !apu_loopRegistersAre(spc, s)) return -1;
    const int end = next == 0 ? loop.length : s.offset;
    const int q = end - apu->cycles_left;
    return q == loop.length ? 0 : q;
  }
  return -1;
}

// Sorts a watched pass's accesses for the checks and the trace hooks.
static void apu_loopCompile(ApuLoop& loop) {
  loop.ram_checks = loop.io_checks = loop.port_accesses = 0;
  for (int i = 0; i < loop.accesses; i++) {
    const ApuLoopAccess& e = loop.access[i];
    if (e.kind == kAccessRam) {
      loop.ram_address[loop.ram_checks] = e.address;
      loop.ram_value[loop.ram_checks++] = e.value;
      continue;
    }
    loop.io[loop.io_checks++] = e;
    if (e.kind == kAccessPortIn || e.kind == kAccessPortOut)
      loop.port[loop.port_accesses++] = {loop.step[e.step].offset,
                                         static_cast<uint8_t>(e.address - 0xF4), e.value,
                                         static_cast<uint8_t>(e.kind == kAccessPortOut)};
  }
}

// Whether every byte of the pass is still what the pass moved, with no outside writer in reach.
static bool apu_loopInputsHold(const Apu* apu) {
  const ApuLoop& loop = apu->loop;
  unsigned differ = 0;
  for (int i = 0; i < loop.ram_checks; i++)
    differ |= apu->ram[loop.ram_address[i]] ^ loop.ram_value[i];
  if (differ) return false;
  const bool told_reads = g_snes_trace_hooks.audio_spc_port_read != nullptr;
  const bool told_writes = g_snes_trace_hooks.audio_spc_port_write != nullptr;
  for (int i = 0; i < loop.io_checks; i++) {
    const ApuLoopAccess& e = loop.io[i];
    const uint16_t a = e.address;
    bool holds;
    switch (e.kind) {
      case kAccessRom:
        holds = (apu->rom_readable ? bootRom[a - 0xFFC0] : apu->ram[a]) == e.value;
        break;
      case kAccessZero: holds = true; break;
      case kAccessPortIn: {
        const int k = a - 0xF4;
        holds = apu->in_ports[k] == e.value &&
                (!told_reads || ((apu->port_told >> k & 1) && apu->port_told_read[k] == e.value));
        break;
      }
      case kAccessScratch: holds = apu->scratch[a - 0xF8] == e.value; break;
      case kAccessDspAddress: holds = apu->dsp_address == e.value; break;
      case kAccessTimer: holds = apu->timer[a - 0xFD].output == 0; break;
      case kAccessPortOut: {
        const int k = a - 0xF4;
        holds = apu->ram[a] == e.value && apu->out_ports[k] == e.value &&
                (!told_writes ||
                 ((apu->port_told >> (4 + k) & 1) && apu->port_told_write[k] == e.value));
        break;
      }
      case kAccessScratchOut:
        holds = apu->ram[a] == e.value && apu->scratch[a - 0xF8] == e.value;
        break;
      default: holds = false; break;
    }
    if (!holds) return false;
  }
  uint16_t echo_start;
  uint32_t echo_size;
  dsp_echoWriteSpan(apu->dsp, &echo_start, &echo_size);
  if (echo_size == 0) return true;
  for (int i = 0; i < loop.ram_checks; i++)
    if (static_cast<uint16_t>(loop.ram_address[i] - echo_start) < echo_size) return false;
  for (int i = 0; i < loop.io_checks; i++)
    if (static_cast<uint16_t>(loop.io[i].address - echo_start) < echo_size) return false;
  return true;
}

// Passes over m cycles of the loop from position q, as m apu_step calls would run them.
static void apu_loopAdvance(Apu* apu, int q, uint64_t m) {
  const ApuLoop& loop = apu->loop;
  Spc* spc = apu->spc;
  const uint32_t stride = static_cast<uint32_t>(m);
  // The S-DSP and the timers neither see the loop nor each other.
  const uint32_t first_sample = (32u - (apu->cycles & 31)) & 31;
  if (first_sample < stride) dsp_run(apu->dsp, (stride - first_sample + 31) / 32);
  apu_advanceTimer(&apu->timer[0], kTimerReload01, stride);
  apu_advanceTimer(&apu->timer[1], kTimerReload01, stride);
  apu_advanceTimer(&apu->timer[2], kTimerReload2, stride);
  // The port hooks hear every access left out; each only counts, as they already know the byte.
  // The stride holds `passes` whole passes and `rest` cycles more, so an instruction d cycles
  // into it runs passes + 1 times if d < rest, else passes times.
  const uint32_t length = loop.length;
  const uint32_t passes = stride / length;
  const uint32_t rest = stride - passes * length;
  const auto repeat = g_snes_trace_hooks.audio_spc_port_repeat;
  for (int i = 0; i < loop.port_accesses; i++) {
    const ApuLoopPortAccess& e = loop.port[i];
    auto hook = e.write ? g_snes_trace_hooks.audio_spc_port_write
                        : g_snes_trace_hooks.audio_spc_port_read;
    if (!hook) continue;
    uint32_t d = e.offset + length - static_cast<uint32_t>(q);
    if (d >= length) d -= length;
    const uint32_t count = passes + (d < rest ? 1 : 0);
    if (repeat) {
      repeat(e.port, e.value, e.write, count);
      continue;
    }
    for (uint32_t c = 0; c < count; c++) hook(e.port, e.value);
  }
  apu->cycles += stride;
  apu->apu_cycles += stride;
  // The SPC700 where the pass has it: k is the last instruction begun before the new position.
  const uint8_t waited = apu->cycles_left;
  uint32_t q2 = static_cast<uint32_t>(q) + rest;
  if (q2 >= length) q2 -= length;
  const uint32_t at = q2 == 0 ? length : q2;
  int k = loop.steps - 1;
  while (k > 0 && loop.step[k].offset >= at) k--;
  const int next = k + 1 == loop.steps ? 0 : k + 1;
  const ApuLoopStep& s = loop.step[next];
  const uint32_t end = next == 0 ? length : s.offset;
  apu->cycles_left = static_cast<uint8_t>(end - at);
  if (stride > waited) {  // at least one instruction ran
    spc->pc = s.pc;
    spc->a = s.a;
    spc->x = s.x;
    spc->y = s.y;
    spc->sp = s.sp;
    spc_setPsw(spc, s.psw);
    spc->cycles = loop.step[k].cycles;
  }
}

// Passes over as much of the loop as *n allows and no outside event interrupts; false when the
// memo does not hold for the unit as it is.
static bool apu_loopSkip(Apu* apu, uint64_t* n) {
  const int q = apu_loopPosition(apu);
  if (q < 0 || !apu_loopInputsHold(apu)) return false;
  uint64_t m = *n < (1u << 30) ? *n : (1u << 30);
  if (apu->queue_read != apu->queue_write) {
    const uint64_t due = apu->port_queue[apu->queue_read & kQueueMask].deadline;
    // The write lands at the start of the step at its deadline, before the SPC700 runs.
    m = due > apu->apu_cycles ? (due - apu->apu_cycles < m ? due - apu->apu_cycles : m) : 0;
  }
  for (int t = 0; t < 3; t++) {
    if (!(apu->loop.timers_read >> t & 1) || !apu->timer[t].enabled) continue;
    // The output moves after the SPC700's part of that step: the step itself still reads 0.
    const uint64_t safe =
        apu_timerStepsToTick(&apu->timer[t], t == 2 ? kTimerReload2 : kTimerReload01) + 1;
    if (safe < m) m = safe;
  }
  if (m > 0) apu_loopAdvance(apu, q, m);
  apu->loop.cycles_passed += m;
  *n -= m;
  return true;
}

static void apu_loopFail(Apu* apu) {
  ApuLoop& loop = apu->loop;
  loop.state = kLoopNone;
  if (loop.failures < kLoopMaxFailures) loop.failures++;
  loop.holdoff = static_cast<uint16_t>((1u << (loop.failures - 1)) - 1);
}

// The SPC700 has just gone back to an earlier address (or stayed), as a loop does at its end.
// Returns the cycles passed over, of at most n.
[[gnu::noinline]] static uint64_t apu_loopLanded(Apu* apu, uint64_t n) {
  ApuLoop& loop = apu->loop;
  if (apu->spc->halted) return 0;
  if (loop.state == kLoopKnown) {
    uint64_t left = n;
    if (apu_loopSkip(apu, &left)) return n - left;
  }
  if (loop.holdoff) {
    loop.holdoff--;
    return 0;
  }
  if (spc_tracing()) return 0;
  loop.state = kLoopWatching;
  loop.clean = 1;
  loop.steps = 0;
  loop.accesses = 0;
  loop.timers_read = 0;
  loop.length = 0;
  return 0;
}

static uint64_t apu_instructionStep(Apu* apu, uint64_t n);

// An instruction step while a pass is watched. Returns the cycles run or passed over (1..n).
[[gnu::noinline]] static uint64_t apu_loopWatchStep(Apu* apu, uint64_t n) {
  ApuLoop& loop = apu->loop;
  Spc* spc = apu->spc;
  if (loop.steps > 0 && spc->pc == loop.step[0].pc) {
    // Back at the start: the pass repeats itself if it was clean and the registers are back.
    if (loop.clean && apu_loopRegistersAre(spc, loop.step[0])) {
      apu_loopCompile(loop);
      // A pass that changed bytes repeats itself only if every byte it moved now holds what it
      // moved: the next pass then reads what this one read and its writes change nothing.
      if (!apu_loopInputsHold(apu)) {
        apu_loopFail(apu);
        return apu_instructionStep(apu, n);
      }
      loop.state = kLoopKnown;
      loop.failures = 0;
      loop.holdoff = 0;
      uint64_t left = n;
      if (apu_loopSkip(apu, &left) && left < n) return n - left;
    } else {
      apu_loopFail(apu);
    }
    return apu_instructionStep(apu, n);
  }
  bool ok = loop.clean && loop.steps < kApuLoopSteps && !spc->halted;
  for (int i = 0; ok && i < loop.steps; i++) ok = loop.step[i].pc != spc->pc;
  if (!ok) {  // a pass with a loop of its own inside, too long, or ruled out
    apu_loopFail(apu);
    return apu_instructionStep(apu, n);
  }
  ApuLoopStep& s = loop.step[loop.steps];
  s.pc = spc->pc;
  s.offset = loop.length;
  s.a = spc->a;
  s.x = spc->x;
  s.y = spc->y;
  s.sp = spc->sp;
  s.psw = spc_getPsw(spc);
  apu_stepWith<true>(apu);
  s.cycles = spc->cycles;
  loop.length = static_cast<uint16_t>(loop.length + s.cycles);
  loop.steps++;
  return 1;
}

// The step of a cycle that begins an instruction. Returns the cycles run or passed over (1..n).
static inline uint64_t apu_instructionStep(Apu* apu, uint64_t n) {
  Spc* spc = apu->spc;
  if (apu->loop.state == kLoopWatching) [[unlikely]]
    return apu_loopWatchStep(apu, n);
  const uint16_t pc = spc->pc;
  apu_step(apu);
  if (spc->pc > pc) [[likely]]
    return 1;
  return 1 + apu_loopLanded(apu, n - 1);
}

// The SPC700 runs an instruction whole on its first cycle and then waits out the rest, so the
// cycles in which it waits, no DSP step is due and no queued port write falls due change
// nothing but the counters, the timers and the wait: they go in one stride. Every other cycle
// is a full apu_step, in the same order as one step after another; a known wait loop goes by
// in whole stretches (above).
static void apu_runCycles(Apu* apu, uint64_t n) {
  if (apu->loop.state == kLoopKnown && n > 0) apu_loopSkip(apu, &n);
  while (n > 0) {
    if (apu->cycles_left == 0) {
      n -= apu_instructionStep(apu, n);
      continue;
    }
    const bool queued = apu->queue_read != apu->queue_write;
    uint64_t due = ~0ull;
    if (queued) due = apu->port_queue[apu->queue_read & kQueueMask].deadline;
    if ((apu->cycles & 31) == 0 || apu->apu_cycles >= due) {
      apu_step(apu);
      n--;
      continue;
    }
    uint64_t k = apu->cycles_left;
    const uint32_t to_dsp = 32u - (apu->cycles & 31);
    if (k > to_dsp) k = to_dsp;
    if (k > n) k = n;
    if (queued && due - apu->apu_cycles < k) k = due - apu->apu_cycles;
    const uint32_t stride = static_cast<uint32_t>(k);
    apu->cycles_left = static_cast<uint8_t>(apu->cycles_left - stride);
    apu_advanceTimer(&apu->timer[0], kTimerReload01, stride);
    apu_advanceTimer(&apu->timer[1], kTimerReload01, stride);
    apu_advanceTimer(&apu->timer[2], kTimerReload2, stride);
    apu->cycles += stride;
    apu->apu_cycles += stride;
    n -= stride;
  }
}

void apu_run_cycles(Apu* apu, uint64_t n) {
  if (apu->defer_runs) {
    if (apu->owes == kApuOwedStamp) apu_settleOwed(apu);
    apu->owes = kApuOwedCycles;
    apu->owed_cycles += n;
    if (apu->owed_cycles >= kOwedCyclesCap) apu_settleOwed(apu);
    return;
  }
  apu_settle(apu);
  apu_runCycles(apu, n);
}

uint8_t apu_cpuReadIo(Apu* apu, uint16_t address) {
  if (address >= 0xFFC0) return apu->rom_readable ? bootRom[address - 0xFFC0] : apu->ram[address];
  switch (address) {
    case 0xF2:
      return apu->dsp_address;
    case 0xF3:
      return dsp_read(apu->dsp, apu->dsp_address & 0x7F);
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7: {
      uint8_t port = address - 0xF4;
      uint8_t value = apu->in_ports[port];
      if (g_snes_trace_hooks.audio_spc_port_read) {
        g_snes_trace_hooks.audio_spc_port_read(port, value);
        apu->port_told |= static_cast<uint8_t>(1u << port);
        apu->port_told_read[port] = value;
      }
      return value;
    }
    case 0xF8:
    case 0xF9:
      return apu->scratch[address - 0xF8];
    case 0xFD:
    case 0xFE:
    case 0xFF: {
      ApuTimer* t = &apu->timer[address - 0xFD];
      uint8_t value = t->output;
      t->output = 0;
      return value;
    }
    case 0xF0:
    case 0xF1:
    case 0xFA:
    case 0xFB:
    case 0xFC:  // write-only
      return 0;
    default:  // not a register
      return apu->ram[address];
  }
}

void apu_cpuWriteIo(Apu* apu, uint16_t address, uint8_t value) {
  switch (address) {
    case 0xF1:
      for (int t = 0; t < 3; t++) {
        uint8_t on = (value >> t) & 1;
        if (!apu->timer[t].enabled && on) {
          apu->timer[t].inner = 0;
          apu->timer[t].output = 0;
        }
        apu->timer[t].enabled = on;
      }
      if (value & 0x10) apu->in_ports[0] = apu->in_ports[1] = 0;
      if (value & 0x20) apu->in_ports[2] = apu->in_ports[3] = 0;
      apu->port_told &= static_cast<uint8_t>(~(((value & 0x10) ? 0x03u : 0) | ((value & 0x20) ? 0x0Cu : 0)));
      apu->rom_readable = value >> 7;
      break;
    case 0xF2:
      apu->dsp_address = value;
      break;
    case 0xF3:
      if (!(apu->dsp_address & 0x80)) dsp_write(apu->dsp, apu->dsp_address, value);
      break;
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7:
      if (g_snes_trace_hooks.audio_spc_port_write) {
        g_snes_trace_hooks.audio_spc_port_write(address - 0xF4, value);
        apu->port_told |= static_cast<uint8_t>(0x10u << (address - 0xF4));
        apu->port_told_write[address - 0xF4] = value;
      }
      apu->out_ports[address - 0xF4] = value;
      break;
    case 0xF8:
    case 0xF9:
      apu->scratch[address - 0xF8] = value;
      break;
    case 0xFA:
    case 0xFB:
    case 0xFC:
      apu->timer[address - 0xFA].target = value;
      break;
    default:  // $F0 and the timer outputs: ARAM only
      break;
  }
}

void apu_writePortNow(Apu* apu, uint8_t port, uint8_t value) {
  apu_settle(apu);
  port &= 3;
  apu->in_ports[port] = value;
  apu->port_told &= static_cast<uint8_t>(~(1u << port));
  if (g_snes_trace_hooks.audio_cpu_port_apply) g_snes_trace_hooks.audio_cpu_port_apply(port, value);
}

bool apu_schedulePortWrite(Apu* apu, uint8_t port, uint8_t value, uint64_t guest_stamp) {
  apu_settle(apu);
  if (apu->queue_write - apu->queue_read > kQueueMask) return false;
  uint64_t now = apu->apu_cycles;
  uint64_t candidate;
  if (apu->mapping_valid && guest_stamp >= apu->last_guest_stamp) {
    candidate = apu->base_apu_cycle + (guest_stamp - apu->base_guest_stamp);
    if (candidate < now) {
      apu->base_guest_stamp = guest_stamp;
      apu->base_apu_cycle = now;
      candidate = now;
    }
  } else {
    // No mapping yet, or the guest's clock went backwards: anchor the stamp at the present.
    apu->base_guest_stamp = guest_stamp;
    apu->base_apu_cycle = now;
    apu->mapping_valid = 1;
    candidate = now;
  }
  uint64_t deadline = candidate > apu->last_deadline ? candidate : apu->last_deadline;
  ApuPortWrite& w = apu->port_queue[apu->queue_write & kQueueMask];
  w.deadline = deadline;
  w.port = port & 3;
  w.value = value;
  apu->queue_write++;
  apu->last_guest_stamp = guest_stamp;
  apu->last_deadline = deadline;
  return true;
}

uint32_t apu_portQueueDepth(const Apu* apu) { return apu->queue_write - apu->queue_read; }

void apu_clearPortQueue(Apu* apu) {
  apu_settle(apu);
  apu->queue_read = 0;
  apu->queue_write = 0;
  apu->base_guest_stamp = 0;
  apu->base_apu_cycle = 0;
  apu->last_guest_stamp = 0;
  apu->last_deadline = 0;
  apu->mapping_valid = 0;
}

bool apu_runUntilPortQueueEmpty(Apu* apu, uint64_t budget) {
  apu_settle(apu);
  while (apu->queue_read != apu->queue_write) {
    if (budget == 0) return false;
    apu_stepAlone(apu);
    budget--;
  }
  return true;
}

void apu_deliverPortQueueNow(Apu* apu) {
  apu_settle(apu);
  while (apu->queue_read != apu->queue_write) {
    const ApuPortWrite& w = apu->port_queue[apu->queue_read & kQueueMask];
    apu_writePortNow(apu, w.port, w.value);
    apu->queue_read++;
  }
  apu_clearPortQueue(apu);
}

void apu_mapGuestStamp(Apu* apu, uint64_t guest_stamp) {
  if (apu->mapping_valid) return;
  apu_settle(apu);
  apu->base_guest_stamp = guest_stamp;
  apu->base_apu_cycle = apu->apu_cycles;
  apu->last_guest_stamp = guest_stamp;
  if (apu->last_deadline < apu->apu_cycles) apu->last_deadline = apu->apu_cycles;
  apu->mapping_valid = 1;
}

// apu_runToGuestCycle with nothing owed.
static bool apu_runToStamp(Apu* apu, uint64_t guest_stamp, uint64_t budget) {
  if (!apu->mapping_valid || guest_stamp < apu->base_guest_stamp) return true;
  uint64_t target = apu->base_apu_cycle + (guest_stamp - apu->base_guest_stamp);
  if (target < apu->last_deadline) target = apu->last_deadline;
  // Below the target the loop cannot stop: those cycles go through the strided run.
  if (apu->apu_cycles < target) {
    const uint64_t ahead = target - apu->apu_cycles < budget ? target - apu->apu_cycles : budget;
    apu_runCycles(apu, ahead);
    budget -= ahead;
  }
  for (;;) {
    bool head_later = apu->queue_read == apu->queue_write ||
                      apu->port_queue[apu->queue_read & kQueueMask].deadline > target;
    if (head_later && apu->apu_cycles >= target) return true;
    if (budget == 0) return false;
    apu_stepAlone(apu);
    budget--;
  }
}

bool apu_runToGuestCycle(Apu* apu, uint64_t guest_stamp, uint64_t budget) {
  // While runs are deferred, a run that would do nothing leaves the owed cycles owed.
  if (!apu->mapping_valid && apu->defer_runs) return true;
  apu_settle(apu);
  return apu_runToStamp(apu, guest_stamp, budget);
}

// The budget of one catch-up to the guest's present, as the runtime's port syncs have it.
constexpr uint64_t kOwedBudget = 0x100000;

void apu_oweGuestCycle(Apu* apu, uint64_t guest_stamp) {
  if (!apu->mapping_valid) return;  // a run to the stamp would do nothing
  if (apu->owes == kApuOwedCycles) apu_settleOwed(apu);
  // Running to the earlier of two stamps after the later one does nothing more.
  if (apu->owes == kApuOwedNothing || guest_stamp > apu->owed_stamp) apu->owed_stamp = guest_stamp;
  apu->owes = kApuOwedStamp;
}

void apu_settleOwed(Apu* apu) {
  const uint8_t owed = apu->owes;
  apu->owes = kApuOwedNothing;
  if (owed == kApuOwedCycles) {
    const uint64_t n = apu->owed_cycles;
    apu->owed_cycles = 0;
    apu_runCycles(apu, n);
  } else if (owed == kApuOwedStamp && !apu_runToStamp(apu, apu->owed_stamp, kOwedBudget)) {
    fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
  }
}

bool apu_waitForTransferReady(Apu* apu, uint8_t port, uint8_t value, uint64_t budget) {
  apu_settle(apu);
  port &= 3;
  while (apu->out_ports[0] != 0xAA || apu->out_ports[1] != 0xBB) {
    if (apu->in_ports[port] != value) apu_writePortNow(apu, port, value);
    if (budget == 0) return false;
    apu_stepAlone(apu);
    budget--;
  }
  return true;
}

bool apu_finishHleTransfer(Apu* apu, uint16_t start_address, uint64_t budget) {
  apu_settle(apu);
  apu_writePortNow(apu, 2, start_address & 0xFF);
  apu_writePortNow(apu, 3, start_address >> 8);
  apu_writePortNow(apu, 1, 0);
  apu_writePortNow(apu, 0, 0xCC);
  while (apu->out_ports[0] != 0xCC) {
    if (budget == 0) return false;
    apu_stepAlone(apu);
    budget--;
  }
  memset(apu->in_ports, 0, sizeof(apu->in_ports));
  apu->port_told &= 0xF0;
  return true;
}

void apu_port_sched_save(Apu* apu, uint8_t* buffer) {
  if (!apu || !buffer) return;
  apu_settle(apu);
  memset(buffer, 0, kApuPortSchedSize);
  for (int i = 0; i < kApuPortQueueSize; i++) {
    uint8_t* e = buffer + i * kSchedEntrySize;
    put_u64(e, apu->port_queue[i].deadline);
    e[8] = apu->port_queue[i].port;
    e[9] = apu->port_queue[i].value;
  }
  put_u32(buffer + kSchedQueueRead, apu->queue_read);
  put_u32(buffer + kSchedQueueWrite, apu->queue_write);
  put_u64(buffer + kSchedApuCycles, apu->apu_cycles);
  put_u64(buffer + kSchedBaseStamp, apu->base_guest_stamp);
  put_u64(buffer + kSchedBaseCycle, apu->base_apu_cycle);
  put_u64(buffer + kSchedLastStamp, apu->last_guest_stamp);
  put_u64(buffer + kSchedLastDeadline, apu->last_deadline);
  buffer[kSchedMappingValid] = apu->mapping_valid;
}

void apu_port_sched_restore(Apu* apu, const uint8_t* buffer) {
  if (!apu || !buffer) return;
  apu_settle(apu);
  for (int i = 0; i < kApuPortQueueSize; i++) {
    const uint8_t* e = buffer + i * kSchedEntrySize;
    apu->port_queue[i].deadline = get_u64(e);
    apu->port_queue[i].port = e[8] & 3;
    apu->port_queue[i].value = e[9];
  }
  apu->queue_read = get_u32(buffer + kSchedQueueRead);
  apu->queue_write = get_u32(buffer + kSchedQueueWrite);
  apu->apu_cycles = get_u64(buffer + kSchedApuCycles);
  apu->base_guest_stamp = get_u64(buffer + kSchedBaseStamp);
  apu->base_apu_cycle = get_u64(buffer + kSchedBaseCycle);
  apu->last_guest_stamp = get_u64(buffer + kSchedLastStamp);
  apu->last_deadline = get_u64(buffer + kSchedLastDeadline);
  apu->mapping_valid = buffer[kSchedMappingValid] != 0;
  if (apu->queue_write - apu->queue_read > static_cast<uint32_t>(kApuPortQueueSize)) {
    // A block that claims more entries than the ring holds would replay stale slots.
    fprintf(stderr, "[apu] port schedule holds %u entries; queue emptied\n",
            apu->queue_write - apu->queue_read);
    apu->queue_read = apu->queue_write = 0;
  }
}

// The block is ARAM followed by a 40-byte tail of registers, moved as two transfers so that ARAM
// goes straight between the stream and the unit without a staging copy.
constexpr int kBlockTailSize = kApuSaveBlockSize - kBlockRomReadable;
static_assert(kBlockTailSize == 40, "the register tail of the APU block is 40 bytes");

// Offsets inside the tail are those of the whole block less the ARAM in front of it.
static constexpr int tailAt(int block_offset) { return block_offset - kBlockRomReadable; }

static void apu_packTail(const Apu* apu, uint8_t* tail) {
  memset(tail, 0, kBlockTailSize);
  tail[tailAt(kBlockRomReadable)] = apu->rom_readable;
  tail[tailAt(kBlockDspAddress)] = apu->dsp_address;
  put_u32(tail + tailAt(kBlockCycles), apu->cycles);
  memcpy(tail + tailAt(kBlockInPorts), apu->in_ports, 4);
  memcpy(tail + tailAt(kBlockScratch), apu->scratch, 2);
  memcpy(tail + tailAt(kBlockOutPorts), apu->out_ports, 4);
  for (int t = 0; t < 3; t++) {
    uint8_t* p = tail + tailAt(kBlockTimers) + 5 * t;
    p[0] = apu->timer[t].prescaler;
    p[1] = apu->timer[t].inner;
    p[2] = apu->timer[t].target;
    p[3] = apu->timer[t].output;
    p[4] = apu->timer[t].enabled;
  }
  tail[tailAt(kBlockCyclesLeft)] = apu->cycles_left;
}

// A state file is outside input: the prescalers count down to their reload values (127 for timers
// 0 and 1, 15 for timer 2) and the cycles left before the next instruction are at most one
// instruction's length, so larger values are cut to what a running unit can hold.
static void apu_unpackTail(Apu* apu, const uint8_t* tail) {
  apu->rom_readable = tail[tailAt(kBlockRomReadable)] != 0;
  apu->dsp_address = tail[tailAt(kBlockDspAddress)];
  apu->cycles = get_u32(tail + tailAt(kBlockCycles));
  memcpy(apu->in_ports, tail + tailAt(kBlockInPorts), 4);
  memcpy(apu->scratch, tail + tailAt(kBlockScratch), 2);
  memcpy(apu->out_ports, tail + tailAt(kBlockOutPorts), 4);
  for (int t = 0; t < 3; t++) {
    const uint8_t* p = tail + tailAt(kBlockTimers) + 5 * t;
    const uint8_t reload = t == 2 ? kTimerReload2 : kTimerReload01;
    apu->timer[t].prescaler = p[0] > reload ? reload : p[0];
    apu->timer[t].inner = p[1];
    apu->timer[t].target = p[2];
    apu->timer[t].output = p[3] & 15;
    apu->timer[t].enabled = p[4] != 0;
  }
  apu->cycles_left = tail[tailAt(kBlockCyclesLeft)] > kApuMaxCyclesLeft ? kApuMaxCyclesLeft
                                                                    : tail[tailAt(kBlockCyclesLeft)];
}

void apu_saveload(Apu* apu, SaveLoadInfo* ctx) {
  // A save holds the unit as the owed catch-up leaves it; a load drops the owed time with the
  // timeline it belonged to; a check leaves the unit as it is.
  if (ctx && ctx->direction == kSaveLoadSave) apu_settle(apu);
  if (saveload_loading(ctx)) {
    apu->owes = kApuOwedNothing;
    apu->owed_cycles = 0;
  }
  uint8_t tail[kBlockTailSize];
  apu_packTail(apu, tail);
  // A check moves nothing, so ARAM may be named as the destination: it stays as it is.
  saveload_transfer(ctx, apu->ram, sizeof(apu->ram));
  saveload_transfer(ctx, tail, sizeof(tail));
  if (saveload_loading(ctx)) {
    apu_unpackTail(apu, tail);
    apu->port_told = 0;
    apu_loopDropWatch(apu);
    apu_resetPortTimeline(apu);
  }
  dsp_saveload(apu->dsp, ctx);
  spc_saveload(apu->spc, ctx);
}
