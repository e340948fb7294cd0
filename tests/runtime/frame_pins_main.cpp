// tests/runtime/frame_pins_main.cpp
//
// What 600 frames of each assembled test ROM compute, pinned: the state digest and the master
// clock that the frame benchmark prints after its run (the same sequence, support/frame_run),
// and a digest of every audio sample the frames produced.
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
  uint32_t audio_crc;
};

const FramePin kFramePins[] = {
    {"apu_port_echo.sfc", 0x19FB24D4, 214370332, 0xA0D61C48},
    {"apu_tone_dma.sfc", 0xE7868DF3, 214370332, 0xE9E81C2B},
    {"busy_lorom.sfc", 0x1B901DB0, 214370340, 0x8B64902F},
    {"counter_latch_dot.sfc", 0x3B9EF262, 214370332, 0xA0D61C48},
    {"cpu_stop.sfc", 0xCDCDA1D1, 214370332, 0xA0D61C48},
    {"cx4_demo.sfc", 0x9E2862F0, 214370332, 0xA0D61C48},
    {"dma_hblank_vram.sfc", 0xBB13A544, 214370332, 0xA0D61C48},
    {"frame_emu_nmi.sfc", 0x187697E5, 214370332, 0xA0D61C48},
    {"frame_virq_hirom.sfc", 0x2B659FE9, 214370332, 0xA0D61C48},
    {"frame_virq_lorom.sfc", 0x2B659FE9, 214370332, 0xA0D61C48},
    {"hdma_midframe.sfc", 0x3EB8C7AF, 214370332, 0x6B6C34AB},
    {"hirom_basic.sfc", 0x10009D75, 214370332, 0xA0D61C48},
    {"hirq_dma_column.sfc", 0x0C5A902F, 214370332, 0xA0D61C48},
    {"hirq_dma_long.sfc", 0x5DB76E9C, 214371223, 0xE6D0603F},
    {"hirq_palette.sfc", 0xB056F562, 214370332, 0xA0D61C48},
    {"idle_lookalike_hirom.sfc", 0x0739C60B, 214370332, 0xA0D61C48},
    {"idle_loops_hirom.sfc", 0x1DF602F2, 214370332, 0xA0D61C48},
    {"interrupt_write_dot.sfc", 0x52DC1EDD, 214370332, 0x6B6C34AB},
    {"irq_dma_hold.sfc", 0x72973580, 214370332, 0xA0D61C48},
    {"irq_enable.sfc", 0x06926C4D, 214370332, 0xA0D61C48},
    {"irq_last_cycle.sfc", 0x0FEEAE30, 214370332, 0xA0D61C48},
    {"irq_timeup_dot.sfc", 0xCFF970C3, 214370332, 0xA0D61C48},
    {"irq_unmask.sfc", 0x11BF4566, 214370332, 0xA0D61C48},
    {"lorom_basic.sfc", 0x10009D75, 214370332, 0xA0D61C48},
    {"lorom_sram.sfc", 0x807AAC82, 214370332, 0xA0D61C48},
    {"lorom_sram_64k.sfc", 0x807AAC82, 214370332, 0xA0D61C48},
    {"lorom_sram_other.sfc", 0x807AAC82, 214370332, 0xA0D61C48},
    {"nmi_enable.sfc", 0x38CDF45F, 214370332, 0xA0D61C48},
    {"nmi_rdnmi_dot.sfc", 0x4F553B5C, 214370332, 0xA0D61C48},
    {"nmi_runaway.sfc", 0x9B26EA2F, 214370344, 0x6B6C34AB},
    {"nmi_three_frames.sfc", 0xCD0E4E12, 214370332, 0xA0D61C48},
    {"obsel_hdma.sfc", 0xEF8D5661, 214370332, 0xA0D61C48},
    {"pad_demo.sfc", 0xF0688827, 214370332, 0x02C5A9A9},
    {"sa1_duo.sfc", 0x2D587730, 214370332, 0xA0D61C48},
    {"sdd1_dma.sfc", 0xEDCA3A52, 214370332, 0xA0D61C48},
    {"superfx_2bpp.sfc", 0xA22C1114, 214370332, 0xA0D61C48},
    {"superfx_4bpp.sfc", 0x7CF73362, 214370332, 0x70732E10},
    {"superfx_8bpp.sfc", 0xCE4FA8B9, 214370332, 0x4BC39FF1},
    {"superfx_fill.sfc", 0x038B9DD2, 214370332, 0x05D91DBD},
    {"superfx_window.sfc", 0x7E90C69B, 214370332, 0xA0D61C48},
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
  frame_run_digest_audio();
  std::vector<uint32_t> pixels(kFrameRunPixels);
  for (int frame = 0; frame < kFrames; frame++) frame_run_frame(pixels.data(), nullptr);
  const uint32_t crc = frame_run_state_crc(pixels.data());
  const uint64_t clock = frame_run_master_clock();
  const uint32_t audio = frame_run_audio_crc();

  for (const FramePin& pin : kFramePins) {
    if (strcmp(pin.rom, name) != 0) continue;
    if (pin.state_crc == crc && pin.master_clock == clock && pin.audio_crc == audio) {
      printf("[pins] %s: state crc %08X, master clock %" PRIu64 ", audio crc %08X as pinned\n",
             name, crc, clock, audio);
      return 0;
    }
    fprintf(stderr,
            "[pins] %s after %d frames: state crc %08X, master clock %" PRIu64
            ", audio crc %08X; pinned %08X, %" PRIu64 ", %08X\n",
            name, kFrames, crc, clock, audio, pin.state_crc, pin.master_clock, pin.audio_crc);
    return 1;
  }
  fprintf(stderr, "[pins] %s has no pinned row; after %d frames it gives {\"%s\", 0x%08X, %" PRIu64
          ", 0x%08X}\n", name, kFrames, name, crc, clock, audio);
  return 1;
}
