// tests/snes/apu_test_util.h
//
// Small helpers shared by the audio unit and SPC700 tests: an audio unit fresh from reset, cycle
// runners, and a main-CPU stand-in that talks to the boot program through the ports.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "snes/apu.h"
#include "snes/spc.h"

struct ApuOwner {
  Apu* apu;
  ApuOwner() : apu(apu_init()) { apu_reset(apu); }
  ~ApuOwner() { apu_free(apu); }
  ApuOwner(const ApuOwner&) = delete;
  ApuOwner& operator=(const ApuOwner&) = delete;
};

inline void run_cycles(Apu* apu, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) apu_cycle(apu);
}

// Runs until the condition holds; returns the cycles it took, or -1 past the budget.
inline int64_t run_until(Apu* apu, const std::function<bool()>& done, int64_t budget) {
  for (int64_t n = 0; n <= budget; n++) {
    if (done()) return n;
    apu_cycle(apu);
  }
  return -1;
}

// Places code in ARAM and points the SPC700 at it, ready to fetch on the next cycle.
inline void start_program(Apu* apu, uint16_t address, std::initializer_list<uint8_t> code) {
  uint16_t a = address;
  for (uint8_t b : code) apu->ram[a++] = b;
  apu->spc->pc = address;
  apu->spc->halted = 0;
  apu->cycles_left = 0;
}

// The main CPU's side of the ports: writes either land at once or are queued with a guest stamp
// that advances as the guest "runs"; reads first bring the APU up to the guest's present.
class GuestPorts {
 public:
  GuestPorts(Apu* apu, bool queued) : apu_(apu), queued_(queued) {}

  void write(uint8_t port, uint8_t value) {
    stamp_ += 8;
    if (queued_) {
      ASSERT_TRUE(apu_schedulePortWrite(apu_, port, value, stamp_));
    } else {
      apu_writePortNow(apu_, port, value);
    }
  }
  uint8_t read(uint8_t port) {
    stamp_ += 8;
    if (queued_ && apu_->mapping_valid) {
      EXPECT_TRUE(apu_runToGuestCycle(apu_, stamp_, 1 << 20));
    } else {
      run_cycles(apu_, 8);  // no timeline yet: the APU is caught up by elapsed time
    }
    return apu_->out_ports[port];
  }
  // Polls a port like a guest wait loop; false when the value never shows.
  bool wait_for(uint8_t port, uint8_t value, int polls = 100000) {
    for (int i = 0; i < polls; i++)
      if (read(port) == value) return true;
    return false;
  }

  // The boot program's transfer protocol: one block to `address`, then a jump to `start`.
  bool upload(uint16_t address, const std::vector<uint8_t>& bytes, uint16_t start) {
    if (!wait_for(0, 0xAA) || !wait_for(1, 0xBB)) return false;
    write(2, address & 0xFF);
    write(3, address >> 8);
    write(1, 1);  // non-zero: a block follows
    write(0, 0xCC);
    if (!wait_for(0, 0xCC)) return false;
    uint8_t index = 0;
    for (uint8_t b : bytes) {
      write(1, b);
      write(0, index);
      if (!wait_for(0, index)) return false;
      index++;
    }
    uint8_t kick = static_cast<uint8_t>(index + 1);
    if (kick == 0) kick = 1;
    write(2, start & 0xFF);
    write(3, start >> 8);
    write(1, 0);  // zero: no more blocks, jump
    write(0, kick);
    return wait_for(0, kick);
  }

 private:
  Apu* apu_;
  bool queued_;
  uint64_t stamp_ = 1000;
};
