// tests/runtime/frame_pins_main.cpp
//
// What 600 frames of each assembled test ROM compute, pinned: the state digest and the master
// clock that the frame benchmark prints after its run (the same sequence, support/frame_run).
// A change made for speed must leave every one of them as it is. One ROM per process, because
// the engine keeps process-wide state (caches, counters, switches read once) that a previous run
// would leave behind.
//
//   frame_pins_run ROM_FILE_NAME
//     runs the ROM from the build's ROM folder and compares with its row below; a ROM without a
//     row fails with the row to add.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/frame_run.h"
#include "support/test_files.h"

namespace {

constexpr int kFrames = 600;

struct FramePin {
  const char* rom;
  uint32_t state_crc;
  uint64_t master_clock;
};

const FramePin kFramePins[] = {
    {"apu_port_echo.sfc", 0x19FB24D4, 214370332},
    {"busy_lorom.sfc", 0xFF3597EA, 214370338},
    {"cx4_demo.sfc", 0x9E2862F0, 214370332},
    {"frame_emu_nmi.sfc", 0x187697E5, 214370332},
    {"frame_virq_hirom.sfc", 0x2B659FE9, 214370332},
    {"frame_virq_lorom.sfc", 0x2B659FE9, 214370332},
    {"hirom_basic.sfc", 0x10009D75, 214370332},
    {"hirq_palette.sfc", 0xB056F562, 214370332},
    {"idle_loops_hirom.sfc", 0x1DF602F2, 214370332},
    {"lorom_basic.sfc", 0x10009D75, 214370332},
    {"lorom_sram.sfc", 0x807AAC82, 214370332},
    {"nmi_runaway.sfc", 0x784904BB, 214370346},
    {"nmi_three_frames.sfc", 0xDC67210D, 214370332},
    {"pad_demo.sfc", 0xF0688827, 214370332},
    {"sdd1_dma.sfc", 0xA5388595, 214370332},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: frame_pins_run ROM_FILE_NAME\n");
    return 2;
  }
  const char* name = argv[1];
  std::vector<uint8_t> rom = read_test_rom(name);
  if (rom.empty()) return 1;
  if (!frame_run_start(rom.data(), uint32_t(rom.size()))) {
    fprintf(stderr, "[pins] %s did not load\n", name);
    return 1;
  }
  std::vector<uint32_t> pixels(kFrameRunPixels);
  for (int frame = 0; frame < kFrames; frame++) frame_run_frame(pixels.data(), nullptr);
  const uint32_t crc = frame_run_state_crc(pixels.data());
  const uint64_t clock = frame_run_master_clock();

  for (const FramePin& pin : kFramePins) {
    if (strcmp(pin.rom, name) != 0) continue;
    if (pin.state_crc == crc && pin.master_clock == clock) {
      printf("[pins] %s: state crc %08X, master clock %" PRIu64 " as pinned\n", name, crc, clock);
      return 0;
    }
    fprintf(stderr,
            "[pins] %s after %d frames: state crc %08X, master clock %" PRIu64
            "; pinned %08X, %" PRIu64 "\n",
            name, kFrames, crc, clock, pin.state_crc, pin.master_clock);
    return 1;
  }
  fprintf(stderr, "[pins] %s has no pinned row; after %d frames it gives {\"%s\", 0x%08X, %" PRIu64
          "}\n", name, kFrames, name, crc, clock);
  return 1;
}
