// bench/cx4_bench.cpp
//
// Cx4 core throughput: a looping HG51B program of its own (additions and subtractions with
// shifted operands, a multiply, shifts, RAM-register loads and stores, a data-ROM read, a call
// and return and a conditional jump) started through the I/O registers and run through cx4_sync
// in one-frame spans of the master clock, as the cartridge drives it. Prints the instructions per
// second of three rounds and, last, the best: "cx4_bench: N Minstr/s".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "snes/coprocessors/cx4.h"

namespace {

constexpr uint16_t op(uint8_t code, uint8_t low = 0) { return static_cast<uint16_t>(code << 8 | low); }

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 600;
  std::vector<uint8_t> rom(0x10000, 0);
  const uint16_t program[] = {
      op(0x84, 0x03),  // 0 A = 3 + A
      op(0x81, 0x60),  // 1 A = GPR0 + A<<1
      op(0xE0, 0x60),  // 2 GPR0 = A
      op(0x98, 0x61),  // 3 MUL = A x GPR1
      op(0xC4, 0x03),  // 4 A >>= 3
      op(0x69),        // 5 RAM register byte 1 = RAM[A]
      op(0xEC, 0x20),  // 6 RAM[0x20 + DPR] = byte 0
      op(0x70),        // 7 ROM = data ROM[A]
      op(0x28, 0x0D),  // 8 call 13
      op(0x90, 0x08),  // 9 A = A - ROM
      op(0x4C, 0x10),  // 10 compare 0x10 - A
      op(0x0C, 0x00),  // 11 jump to 0 if Z
      op(0x08, 0x00),  // 12 jump to 0
      op(0xA8, 0x52),  // 13 A ^= 0x00FF00
      op(0xDC, 0x01),  // 14 A <<= 1
      op(0x3C),        // 15 return
  };
  for (size_t i = 0; i < sizeof program / sizeof program[0]; i++) {
    rom[i * 2] = static_cast<uint8_t>(program[i]);
    rom[i * 2 + 1] = static_cast<uint8_t>(program[i] >> 8);
  }
  const uint64_t kFrame = 357366;  // master clocks of one NTSC frame
  double best = 0;
  for (int round = 0; round < 3; round++) {
    Cx4* c = cx4_create(rom.data(), static_cast<uint32_t>(rom.size()), nullptr, 0);
    if (!c) return 1;
    cx4_synthesize_data_rom(c);
    c->data_rom_ready = 1;
    c->gpr[1] = 0x012345;
    cx4_write(c, 0x7F49, 0x00);  // cache base $008000: ROM offset 0
    cx4_write(c, 0x7F4A, 0x80);
    cx4_write(c, 0x7F4B, 0x00);
    cx4_write(c, 0x7F4F, 0x00);
    uint64_t t = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; f++) cx4_sync(c, t += kFrame);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t n = cx4_instructions_executed(c);
    const double rate = double(n) / seconds / 1e6;
    printf("round %d: %llu instructions in %.3f s, %.1f Minstr/s (A=%06X halted=%d)\n", round + 1,
           static_cast<unsigned long long>(n), seconds, rate, c->a, c->halt);
    if (rate > best) best = rate;
    cx4_destroy(c);
  }
  printf("headline: the best of 3 rounds of %d frames\n", frames);
  printf("cx4_bench: %.1f Minstr/s\n", best);
  return 0;
}
