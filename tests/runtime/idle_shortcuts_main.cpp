// tests/runtime/idle_shortcuts_main.cpp
//
// The idle shortcuts of quiescent runs must not change what a frame computes, only how many
// instructions it takes to get there. Their switches are read once per process, so this program
// runs one configuration per process:
//
//   idle_shortcuts_run ROM FRAMES OUT
//     runs FRAMES frames of ROM through RtlRunFrame on the beam driver (extended frame timing,
//     as the host has it), draws every frame, and writes one line to OUT:
//     "digest=%08X steps=%llu frames=%d" where the digest covers, frame by frame, WRAM (but for the
//     dead bytes below the stack pointer), the guest and beam master clocks and the drawn picture.
//   idle_shortcuts_run --compare BASE OTHER fewer|same [OTHER fewer|same ...]
//     checks that every OTHER has BASE's digest and, for "fewer", that BASE took far fewer steps
//     (at most half) or, for "same", exactly as many. Exit code 0 when all hold.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "host/crc32.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_machine.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "support/test_files.h"

namespace {

struct Result {
  uint32_t digest = 0;
  unsigned long long steps = 0;
  int frames = 0;
};

bool read_result(const char* path, Result* out) {
  FILE* f = fopen(path, "r");
  if (!f) {
    fprintf(stderr, "[idle] cannot read %s\n", path);
    return false;
  }
  bool ok = fscanf(f, "digest=%" SCNx32 " steps=%llu frames=%d", &out->digest, &out->steps,
                   &out->frames) == 3;
  fclose(f);
  if (!ok) fprintf(stderr, "[idle] %s holds no result line\n", path);
  return ok;
}

int compare(int argc, char** argv) {
  Result base;
  if (argc < 3 || !read_result(argv[2], &base)) return 2;
  int failures = 0;
  for (int i = 3; i + 1 < argc; i += 2) {
    Result other;
    if (!read_result(argv[i], &other)) return 2;
    const char* expect = argv[i + 1];
    printf("%s: digest %08X steps %llu (base %08X, %llu)\n", argv[i], other.digest, other.steps,
           base.digest, base.steps);
    if (other.digest != base.digest || other.frames != base.frames) {
      fprintf(stderr, "[idle] %s: the frames differ from the base run\n", argv[i]);
      ++failures;
    }
    if (strcmp(expect, "fewer") == 0 && !(base.steps * 2 <= other.steps)) {
      fprintf(stderr, "[idle] %s: the shortcut saved too few steps\n", argv[i]);
      ++failures;
    }
    if (strcmp(expect, "same") == 0 && base.steps != other.steps) {
      fprintf(stderr, "[idle] %s: the step counts differ\n", argv[i]);
      ++failures;
    }
  }
  return failures ? 1 : 0;
}


uint32_t feed(uint32_t state, uint64_t value) { return crc32_update(state, &value, sizeof value); }

// WRAM with the 16 bytes just below the stack pointer blanked. They hold what the last interrupt
// frame left behind, and where an interrupt lands inside an idle loop is timing the shortcuts do
// not keep: the NMI-wait skip charges its loop in other steps than the interpreter does, so an
// IRQ may interrupt it one instruction earlier or later and push another return address.
const std::vector<uint8_t>& wram_without_dead_stack() {
  static std::vector<uint8_t> copy(sizeof(g_ram));
  memcpy(copy.data(), g_ram, sizeof(g_ram));
  uint16_t s = g_cpu.sp;
  for (int i = 0; i < 16; ++i) copy[uint16_t(s - i) & 0x1FFF] = 0;
  return copy;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "--compare") == 0) return compare(argc, argv);
  if (argc != 4) {
    fprintf(stderr,
            "usage: idle_shortcuts_run ROM FRAMES OUT | --compare BASE OTHER fewer|same...\n");
    return 2;
  }
  std::vector<uint8_t> rom = read_file_bytes(argv[1]);
  int frames = atoi(argv[2]);
  if (rom.empty() || frames <= 0) {
    fprintf(stderr, "[idle] no ROM at %s or no frames\n", argv[1]);
    return 2;
  }
  static RtlGameInfo info{};
  info.name = "idle-shortcuts";
  info.run_frame = snes_beam_frame_driver_run_frame;
  info.draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame;
  info.save_prefix = "save";
  RtlRegisterGame(&info);
  Snes* snes = SnesInit(rom.data(), static_cast<uint32_t>(rom.size()));
  if (!snes) {
    fprintf(stderr, "[idle] the ROM did not load\n");
    return 2;
  }
  RtlEnableExtendedFrameTiming();

  std::vector<uint32_t> pixels(256 * 224);
  uint32_t state = 0xFFFFFFFFu;
  uint64_t steps_before = g_interp_bridge_steps;
  for (int frame = 0; frame < frames; ++frame) {
    RtlRunFrame(0);
    PpuBeginDrawing(snes->ppu, pixels.data(), 256 * 4, 0);
    info.draw_ppu_frame();
    state = crc32_update(state, wram_without_dead_stack().data(), sizeof(g_ram));
    state = feed(state, g_cpu.master_clock);
    state = feed(state, snes->master_clock);
    state = crc32_update(state, pixels.data(), pixels.size() * sizeof(uint32_t));
  }
  FILE* out = fopen(argv[3], "w");
  if (!out) {
    fprintf(stderr, "[idle] cannot write %s\n", argv[3]);
    return 2;
  }
  fprintf(out, "digest=%08X steps=%llu frames=%d\n", state ^ 0xFFFFFFFFu,
          static_cast<unsigned long long>(g_interp_bridge_steps - steps_before), frames);
  fclose(out);
  printf("digest=%08X steps=%llu frames=%d\n", state ^ 0xFFFFFFFFu,
         static_cast<unsigned long long>(g_interp_bridge_steps - steps_before), frames);
  return 0;
}
