// bench/dsp1_bench.cpp
//
// DSP-1 core throughput: a firmware of its own (an ALU, multiplier and data-RAM loop with
// conditional jumps, a call and a return) run through dsp1_sync in one-frame spans of the master
// clock, as the cartridge drives it. Prints instructions per second, last
// "dsp1_bench: N Minstr/s".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "snes/coprocessors/dsp1.h"

namespace {

uint32_t op(int psel, int alu, int asl, int dpl, int dphm, int rpdcr, int src, int dst) {
  return uint32_t(psel) << 20 | uint32_t(alu) << 16 | uint32_t(asl) << 15 | uint32_t(dpl) << 13 |
         uint32_t(dphm) << 9 | uint32_t(rpdcr) << 8 | uint32_t(src) << 4 | uint32_t(dst);
}
uint32_t jp(uint32_t cond, uint32_t target) { return 2u << 22 | cond << 13 | target << 2; }
uint32_t ld(uint16_t imm, int dst) { return 3u << 22 | uint32_t(imm) << 6 | uint32_t(dst); }

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 600;
  Dsp1* d = dsp1_create();
  if (!d) return 1;
  const uint32_t program[] = {
      ld(0x1234, 10),              // 0 K
      ld(0x0100, 1),               // 1 A
      op(0, 5, 0, 1, 0, 0, 13, 3), // 2 A += RAM[DP], TR = K, DP low +1
      op(2, 7, 1, 0, 0, 1, 1, 13), // 3 B += M + c, L = A, RP - 1
      op(1, 3, 0, 0, 1, 0, 2, 15), // 4 A ^= B, RAM[DP] = B, DP high ^ 1
      jp(0x140, 9),                // 5 call 9
      op(3, 11, 1, 2, 0, 0, 6, 0), // 6 B >>= 1 (N operand ignored), read data ROM
      jp(0x08A, 2),                // 7 A zero: back to 2
      jp(0x100, 2),                // 8 loop
      op(0, 9, 0, 0, 0, 0, 15, 14),// 9 A + 1, TRB = RAM[DP]
      1u << 22 | op(0, 12, 1, 0, 0, 0, 0, 0),  // 10 RT with B <<= 1
  };
  for (size_t i = 0; i < sizeof program / sizeof program[0]; i++) d->program_rom[i] = program[i];
  for (int i = 0; i < 1024; i++) d->data_rom[i] = uint16_t(i * 40503u);
  d->firmware_loaded = 1;
  const uint64_t kFrame = 357366;  // master clocks of one NTSC frame
  uint64_t t = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) dsp1_sync(d, t += kFrame);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double minstr = double(dsp1_instructions_executed(d)) / seconds / 1e6;
  printf("instructions %llu in %.3f s (A=%04X B=%04X)\n",
         static_cast<unsigned long long>(dsp1_instructions_executed(d)), seconds, d->a, d->b);
  printf("dsp1_bench: %.1f Minstr/s\n", minstr);
  dsp1_destroy(d);
  return 0;
}
