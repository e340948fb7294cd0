// snes/apu.h
//
// The audio unit: 64 KiB ARAM, the IPL boot ROM, the SPC700's I/O registers ($F0-$FF) and the
// single-cycle step that drives the SPC700 and the S-DSP. Guest writes to the CPU ports are
// queued with a deadline on the APU's own cycle count.
// All functions except construction are called with the audio lock held.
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

constexpr int kApuPortQueueSize = 1024;
constexpr int kApuPortSchedSize = 16440;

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
};

Apu* apu_init();
void apu_free(Apu* apu);
void apu_reset(Apu* apu);
void apu_cycle(Apu* apu);
uint8_t apu_cpuRead(Apu* apu, uint16_t address);
void apu_cpuWrite(Apu* apu, uint16_t address, uint8_t value);
void apu_writePortNow(Apu* apu, uint8_t port, uint8_t value);
bool apu_schedulePortWrite(Apu* apu, uint8_t port, uint8_t value, uint64_t guest_stamp);
uint32_t apu_portQueueDepth(const Apu* apu);
void apu_clearPortQueue(Apu* apu);
bool apu_runUntilPortQueueEmpty(Apu* apu, uint64_t budget);
bool apu_runToGuestCycle(Apu* apu, uint64_t guest_stamp, uint64_t budget);
bool apu_waitForTransferReady(Apu* apu, uint8_t port, uint8_t value, uint64_t budget);
bool apu_finishHleTransfer(Apu* apu, uint16_t start_address, uint64_t budget);
void apu_port_sched_save(const Apu* apu, uint8_t* buffer);
void apu_port_sched_restore(Apu* apu, const uint8_t* buffer);
void apu_saveload(Apu* apu, SaveLoadInfo* ctx);
