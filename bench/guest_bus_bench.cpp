// Guest bus throughput: the accesses generated code and the interpreter make most (WRAM and
// low-mirror bytes and words, ROM bytes and words, a few register reads), in millions of
// accesses per second of host time, on a LoROM machine built by SnesInit. Best of five runs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "host/util.h"
#include "runtime/rtl_machine.h"

// The whole file through the program's own reader; empty when it cannot be read.
static std::vector<uint8_t> read_rom(const char* path) {
  size_t length = 0;
  uint8_t* data = ReadWholeFile(path, &length);
  if (!data) return {};
  std::vector<uint8_t> bytes(data, data + length);
  free(data);
  return bytes;
}

// One pass: 16 accesses per step.
static uint32_t pass(uint32_t steps) {
  uint32_t sum = 0;
  CpuState* s = &g_cpu;
  for (uint32_t i = 0; i < steps; i++) {
    const uint16_t a = static_cast<uint16_t>(i * 2);
    sum += cpu_read8(s, 0x7E, a);
    sum += cpu_read16(s, 0x7E, static_cast<uint16_t>(a + 1));
    sum += cpu_read8(s, 0x00, a & 0x1FFF);
    sum += cpu_read16(s, 0x80, a & 0x1FFE);
    cpu_write8(s, 0x7E, static_cast<uint16_t>(0x2000 + (a & 0x0FFF)), static_cast<uint8_t>(sum));
    cpu_write16(s, 0x00, a & 0x1FFE, static_cast<uint16_t>(sum));
    cpu_write8(s, 0x7F, a, static_cast<uint8_t>(i));
    sum += cpu_read8(s, 0x7F, a);
    sum += cpu_read8(s, 0x80, static_cast<uint16_t>(0x8000 | a));
    sum += cpu_read16(s, 0x00, static_cast<uint16_t>(0x8000 | (a & 0x7FFE)));
    sum += cpu_read16(s, 0x81, static_cast<uint16_t>(0x8000 | a));
    sum += cpu_read8(s, 0x01, static_cast<uint16_t>(0x8000 | a));
    sum += cpu_read16(s, 0x7E, static_cast<uint16_t>(0x0100 + (i & 0xFF)));
    sum += cpu_read8(s, 0x00, 0x4214);
    sum += cpu_read8(s, 0x00, static_cast<uint16_t>(0x1000 + (i & 0xFF)));
    cpu_write16(s, 0x7F, static_cast<uint16_t>(a & 0xFFFE), static_cast<uint16_t>(i));
  }
  return sum;
}

int main() {
  const std::vector<uint8_t> rom = read_rom(QF_TEST_ROM_DIR "/lorom_basic.sfc");
  if (rom.empty() || !SnesInit(rom.data(), static_cast<uint32_t>(rom.size()))) {
    fprintf(stderr, "[bench] cannot build the machine from lorom_basic.sfc\n");
    return 1;
  }
  constexpr uint32_t kSteps = 4000000;
  constexpr double kAccesses = 16.0 * kSteps;
  double best = 0;
  uint32_t sink = 0;
  for (int run = 0; run < 5; run++) {
    const auto start = std::chrono::steady_clock::now();
    sink += pass(kSteps);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::max(best, kAccesses / seconds / 1e6);
  }
  printf("checksum %08X\n", sink);
  printf("guest_bus_bench: %.1f Maccesses/s\n", best);
  return 0;
}
