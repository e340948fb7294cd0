// bench/beam_advance.cpp
//
// The beam as the register dispatch drives it: the master clock synchronised forward in small
// steps (one register write every 48 master clocks, about one per 65816 instruction), with
// beam HDMA on and an H-IRQ on every line that is acknowledged at once, over many frames.
// Prints the cost of one emulated frame of beam work.
#include <chrono>
#include <cstdio>
#include <vector>

#include "snes/snes.h"

int main() {
  std::vector<uint8_t> wram(kSnesWramSize);
  Snes* snes = snes_init(wram.data());
  if (!snes) {
    fprintf(stderr, "beam_advance: out of memory\n");
    return 1;
  }
  snes_reset(snes, true);
  snes_writeReg(snes, 0x4207, 0x40);  // HTIME = 64: dot 256
  snes_writeReg(snes, 0x4200, 0x11);  // H-IRQ and the automatic joypad read

  const int kFrames = 3000;
  const uint64_t kStep = 48;
  uint64_t syncs = 0, irqs = 0;
  auto start = std::chrono::steady_clock::now();
  uint64_t target = 0;
  for (int frame = 0; frame < kFrames; frame++) {
    const uint64_t frame_end = static_cast<uint64_t>(frame + 1) * kSnesClocksPerFrame;
    while (snes->master_clock < frame_end) {
      target = snes->master_clock + kStep;
      snes_sync_master_clock(snes, target);
      syncs++;
      if (snes->irq_flag) {
        snes->irq_flag = 0;
        irqs++;
      }
    }
  }
  auto stop = std::chrono::steady_clock::now();
  const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
  printf("frames %d, syncs %llu, timer IRQs %llu, %.1f ns per sync\n", kFrames,
         static_cast<unsigned long long>(syncs), static_cast<unsigned long long>(irqs), ns / syncs);
  printf("beam_advance: %.0f ns/frame\n", ns / kFrames);
  snes_free(snes);
  return 0;
}
