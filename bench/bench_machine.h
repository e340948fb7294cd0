// bench/bench_machine.h
//
// The start the machine benchmarks share: the assembled busy program loaded into a fresh
// machine with this game's glue, on the extended frame timing the host runs with.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/game_rtl.h"
#include "host/util.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_machine.h"

// The machine, or null after a message naming the benchmark.
inline Snes* bench_start_busy_lorom(const char* bench) {
  const std::string rom_path = std::string(QF_TEST_ROM_DIR) + "/busy_lorom.sfc";
  size_t length = 0;
  uint8_t* rom = ReadWholeFile(rom_path.c_str(), &length);
  if (!rom) {
    fprintf(stderr, "%s: cannot read %s\n", bench, rom_path.c_str());
    return nullptr;
  }
  RtlRegisterGame(&kGameInfo);
  Snes* snes = SnesInit(rom, static_cast<uint32_t>(length));
  free(rom);
  if (!snes) {
    fprintf(stderr, "%s: %s did not load\n", bench, rom_path.c_str());
    return nullptr;
  }
  RtlEnableExtendedFrameTiming();
  return snes;
}
