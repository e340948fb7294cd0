// snes/apu.h
//
// The audio unit: 64 KiB ARAM, the IPL boot ROM, the SPC700's I/O registers ($F0-$FF) and the
// single-cycle step that drives the SPC700 and the S-DSP, run in strides that pass over the
// SPC700's wait loops (snes/apu.cpp). Guest writes to the CPU ports are queued with a deadline on
// the APU's own cycle count.
// All functions except construction are called with the audio lock held; apu_oweGuestCycle
// needs it only while cycles are owed (apu_owesCycles), since otherwise it touches only what the
// emulation thread alone reads.
//
// Save states and the port timeline. The save-state block (`apu_saveload`) holds what the
// console itself holds; the port queue, the APU cycle count and the guest-stamp mapping belong to
// the timeline that produced them and travel only in the `ApuPortSched` block of a rollback
// snapshot. So every load of the save-state block abandons the live timeline: it empties the
// queue, invalidates the mapping and sets the APU cycle count to 0, as a reset does. Queued
// writes of the abandoned timeline would otherwise land in the loaded APU, and their deadlines,
// computed against the old cycle count, would be meaningless. A rollback load runs the save-state
// load first and applies its residue (with `apu_port_sched_restore`) afterwards, so it ends with
// the snapshot's own queue. Inside frames the runtime maps the loaded unit's present onto its
// timeline again before it next runs the unit (`apu_mapGuestStamp`), as it does after a reset;
// only outside frames does a cycle debt drive it.
// The runtime's size walk that precedes a load hands `apu_saveload` a checking stream (one that
// moves no bytes); only a loading stream changes the unit or its timeline.
//
// Owed time. A catch-up that nothing is waiting for (the engine's periodic one) need not run at
// once: `apu_oweGuestCycle` notes the guest stamp the unit is owed (on the port timeline), and
// while `apu_deferRuns` is on, `apu_run_cycles` only adds its cycles to what is owed (in the
// catch-up mode). Every function below that looks at or changes the unit first runs what it is
// owed, exactly as the catch-ups made then would have run it; the unit computes the same however
// its time is cut up. Code that reads the unit's fields directly settles first with
// `apu_settle`. What is owed is not part of any state: a save settles it, a load or a reset
// drops it.
#pragma once
#include <cstdint>

struct SaveLoadInfo;
struct Spc;
struct Dsp;

struct ApuPortWrite {
  uint64_t deadline;  // in APU cycles
  uint8_t port;       // 0-3
  uint8_t value;
};

struct ApuTimer {
  uint8_t prescaler;  // counts down
  uint8_t inner;
  uint8_t target;  // 0 means 256
  uint8_t output;  // 4-bit
  uint8_t enabled;
};

// A pass of an SPC700 wait loop as the unit watched it run (snes/apu.cpp): each instruction with
// the registers it started from, and every access the pass made with the byte it moved.
constexpr int kApuLoopSteps = 12;
constexpr int kApuLoopAccesses = 40;

struct ApuLoopStep {
  uint16_t pc;
  uint16_t offset;  // cycles from the pass start to the instruction's first cycle
  uint8_t a, x, y, sp, psw;
  uint8_t cycles;
};

struct ApuLoopAccess {
  uint16_t address;
  uint8_t value;
  uint8_t kind;  // what the address reaches, and whether it was read or written
  uint8_t step;  // the instruction that made it
};

// A port access of the pass, for the trace hooks.
struct ApuLoopPortAccess {
  uint16_t offset;  // of its instruction in the pass
  uint8_t port;
  uint8_t value;
  uint8_t write;
};

struct ApuLoop {
  uint8_t state;  // none, watching a pass, or a pass known to repeat itself
  uint8_t clean;  // while watching: nothing yet rules the pass out
  uint8_t steps;
  uint8_t accesses;
  uint8_t timers_read;  // timers whose output the pass reads (as 0)
  uint8_t failures;     // passes in a row that did not repeat
  uint16_t holdoff;     // loop starts to let go by before watching again
  uint16_t length;      // cycles of one pass
  uint64_t cycles_passed;  // cycles passed over so far, for benchmarks and tests
  ApuLoopStep step[kApuLoopSteps];
  // The accesses sorted for the checks once the pass is known: plain ARAM bytes, the other ones,
  // and the port accesses again for the trace hooks. Kept together, ahead of the watch's own
  // record, as every catch-up reads them.
  uint8_t ram_checks;
  uint8_t io_checks;
  uint8_t port_accesses;
  uint8_t ram_value[kApuLoopAccesses];
  uint16_t ram_address[kApuLoopAccesses];
  ApuLoopAccess io[kApuLoopAccesses];
  ApuLoopPortAccess port[kApuLoopAccesses];
  ApuLoopAccess access[kApuLoopAccesses];
};

constexpr int kApuPortQueueSize = 1024;
constexpr int kApuPortSchedSize = 16440;
constexpr int kApuSaveBlockSize = 65576;
constexpr int kApuBootRomSize = 64;

struct Apu {
  Spc* spc;
  Dsp* dsp;
  uint8_t ram[0x10000];
  uint8_t rom_readable;  // IPL ROM visible at $FFC0-$FFFF
  uint8_t dsp_address;
  uint32_t cycles;  // SPC700 cycles since reset (wraps)
  uint8_t in_ports[4];   // CPU-to-APU, read by the SPC700 at $F4-$F7
  uint8_t scratch[2];    // $F8, $F9
  uint8_t out_ports[4];  // APU-to-CPU, read by the main CPU at $2140-$2143
  ApuTimer timer[3];
  uint8_t cycles_left;
  ApuPortWrite port_queue[kApuPortQueueSize];
  uint32_t queue_read;
  uint32_t queue_write;
  uint64_t apu_cycles;
  uint64_t base_guest_stamp;
  uint64_t base_apu_cycle;
  uint64_t last_guest_stamp;
  uint64_t last_deadline;
  uint8_t mapping_valid;
  // What the trace hooks were last told of each port by the SPC700 (bit k: port k read, bit 4+k:
  // port k written, since the last CPU write applied to it), so that a pass left out can be
  // seen to tell them nothing new.
  uint8_t port_told;
  uint8_t port_told_read[4];
  uint8_t port_told_write[4];
  ApuLoop loop;  // a memo, checked against the unit before every use; not part of any state
  // What the unit is owed (above): nothing, a run to a guest stamp, or cycles; one kind at a time,
  // as noting the other kind settles the first. Not part of any state.
  uint8_t owes;
  uint8_t defer_runs;
  uint64_t owed_stamp;
  uint64_t owed_cycles;
};

// The console's IPL program: clears the zero page, signals $AA/$BB on ports 0/1, receives
// blocks through the ports and jumps to the address given. Reset vector $FFC0.
extern const uint8_t bootRom[kApuBootRomSize];

Apu* apu_init();
void apu_free(Apu* apu);
void apu_reset(Apu* apu);
void apu_cycle(Apu* apu);
// n cycles, exactly as n apu_cycle calls would run them (or owed, above).
void apu_run_cycles(Apu* apu, uint64_t n);

// The SPC700's view of its address space. Plain ARAM is handled inline; the I/O registers and
// the boot-ROM overlay go to the out-of-line functions below.
uint8_t apu_cpuReadIo(Apu* apu, uint16_t address);
void apu_cpuWriteIo(Apu* apu, uint16_t address, uint8_t value);

inline uint8_t apu_cpuRead(Apu* apu, uint16_t address) {
  if ((address & 0xFFF0) == 0x00F0 || (address >= 0xFFC0 && apu->rom_readable))
    return apu_cpuReadIo(apu, address);
  return apu->ram[address];
}
// Every write also lands in ARAM, registers included.
inline void apu_cpuWrite(Apu* apu, uint16_t address, uint8_t value) {
  apu->ram[address] = value;
  if ((address & 0xFFF0) == 0x00F0) apu_cpuWriteIo(apu, address, value);
}

// Called by the SPC700's noting bus for every access of a watched instruction, before a write lands.
void apu_loopNote(Apu* apu, uint16_t address, uint8_t value, bool write);

// What the unit is owed (Apu::owes).
enum : uint8_t { kApuOwedNothing = 0, kApuOwedStamp = 1, kApuOwedCycles = 2 };
// The unit is owed the time up to the guest stamp, as apu_runToGuestCycle would run it; nothing
// runs yet, except owed cycles, which run first. Of two owed stamps the later one holds. Nothing
// is owed without a mapping.
void apu_oweGuestCycle(Apu* apu, uint64_t guest_stamp);
inline bool apu_owesCycles(const Apu* apu) { return apu->owes == kApuOwedCycles; }
// While on, apu_run_cycles owes its cycles instead of running them; they run before anything
// looks at the unit, or once they add up to a frame's worth.
inline void apu_deferRuns(Apu* apu, bool on) { apu->defer_runs = on; }
void apu_settleOwed(Apu* apu);
// Runs the owed time, if any: before code outside reads or writes the unit's fields.
inline void apu_settle(Apu* apu) {
  if (apu->owes) apu_settleOwed(apu);
}

void apu_writePortNow(Apu* apu, uint8_t port, uint8_t value);
// False when the queue holds 1024 entries; nothing changes then.
bool apu_schedulePortWrite(Apu* apu, uint8_t port, uint8_t value, uint64_t guest_stamp);
uint32_t apu_portQueueDepth(const Apu* apu);
// Empties the queue and zeroes the mapping; the APU cycle count stays.
void apu_clearPortQueue(Apu* apu);
bool apu_runUntilPortQueueEmpty(Apu* apu, uint64_t budget);
// Applies every queued write at once, in queue order, then clears the queue and the mapping: the
// way out when the queue stays full because its deadlines lie beyond any budget.
void apu_deliverPortQueueNow(Apu* apu);
// Maps the guest stamp to the unit's present cycle when no port write has mapped the time line
// yet (after a reset, a load or a queue clear), so that runs to later stamps move the unit on as
// the guest's clock moves; an existing mapping stays as it is.
void apu_mapGuestStamp(Apu* apu, uint64_t guest_stamp);
// Runs until every write due by the stamp's APU cycle is applied and that cycle is reached;
// true at once when there is no mapping yet. False when the budget ran out first.
bool apu_runToGuestCycle(Apu* apu, uint64_t guest_stamp, uint64_t budget);
bool apu_waitForTransferReady(Apu* apu, uint8_t port, uint8_t value, uint64_t budget);
bool apu_finishHleTransfer(Apu* apu, uint16_t start_address, uint64_t budget);
// Copy the queue state to or from a 16,440-byte `ApuPortSched` block; null pointers do nothing.
void apu_port_sched_save(Apu* apu, uint8_t* buffer);
void apu_port_sched_restore(Apu* apu, const uint8_t* buffer);
// The 65,576-byte APU block, then the S-DSP block, then the SPC700 block.
void apu_saveload(Apu* apu, SaveLoadInfo* ctx);
