// engine/common_cpu_infra_machine.cpp
//
// Two services every frame relies on: the frame watchdog and the DRAM-refresh charge. (Binding
// the game and building the machine are the runtime's, in runtime/rtl_machine.cpp.)
//
// The watchdog measures real time with a monotonic clock (milliseconds) sampled once every
// 10,000 checks; a frame that runs longer than 5 s in generated code is abandoned with a long
// jump back into the frame. The refresh charge adds the 40 master clocks per scanline that the
// SNES loses to DRAM refresh to the guest CPU's clock as guest time passes.
#include <cstdio>
#include <ctime>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"

// ---------------------------------------------------------------------------------------------
// Watchdog

jmp_buf g_watchdog_jmp;
int g_watchdog_enabled = 0;
int g_watchdog_tripped = 0;
int g_watchdog_counter = 0;
uint64_t g_frame_start_clock = 0;

static uint64_t (*s_watchdog_clock)() = nullptr;
static int s_watchdog_frame_checks = 0;  // checks since the frame began, for the report

static uint64_t monotonic_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

static uint64_t watchdog_now() { return s_watchdog_clock ? s_watchdog_clock() : monotonic_ms(); }

void watchdog_set_clock_for_tests(uint64_t (*now_ms)()) { s_watchdog_clock = now_ms; }

void WatchdogFrameStart() {
  g_frame_start_clock = watchdog_now();
  g_watchdog_enabled = 1;
  g_watchdog_tripped = 0;
  g_watchdog_counter = 0;
  s_watchdog_frame_checks = 0;
  g_tailcall_context_valid = 0;
  vexlin_stack_reset();
  g_interrupt_context_depth = 0;
}

[[noreturn]] static void watchdog_trip(double elapsed) {
  fprintf(stderr,
          "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: %d\n"
          "Call stack (most recent first):\n",
          snes_frame_counter, elapsed, g_ram[0x000100], s_watchdog_frame_checks);
  if (g_vexlin_stack_top > 0) {
    int line = 0;
    for (int32_t i = g_vexlin_stack_top - 1; i >= 0; i--, line++)
      fprintf(stderr, "  [%d] %s\n", line, g_vexlin_stack[i] ? g_vexlin_stack[i] : "(null)");
  } else {
    fprintf(stderr, "  (empty \xE2\x80\x94 last was %s)\n",
            g_last_vexlin_func ? g_last_vexlin_func : "(none)");
  }
  fprintf(stderr, "\n");
  VexlinStackBalDumpStderr();
  fflush(stderr);
  g_watchdog_tripped = 1;
  g_watchdog_enabled = 0;
  longjmp(g_watchdog_jmp, 1);
}

void WatchdogCheck() {
  snes_refresh_charge();
  if (snes_frame_counter == 0 || !g_watchdog_enabled) return;
  s_watchdog_frame_checks++;
  if (++g_watchdog_counter <= 9999) return;
  g_watchdog_counter = 0;
  const uint64_t now = watchdog_now();
  const double elapsed = static_cast<double>(now - g_frame_start_clock) / 1000.0;
  if (elapsed <= 5.0) return;
  watchdog_trip(elapsed);
}

// ---------------------------------------------------------------------------------------------
// DRAM refresh

uint64_t g_refresh_phase = 0;
uint64_t g_refresh_charged_upto = 0;

constexpr uint64_t kRefreshLine = kRefreshLineClocks;
constexpr uint64_t kRefreshClocks = 40;
constexpr uint64_t kRefreshGapLimit = 4097 * kRefreshLine - 1;  // 5,588,307

void snes_refresh_charge() {
  const uint64_t c = g_cpu.master_clock;
  const uint64_t u = g_refresh_charged_upto;
  if (u == 0 || u > c) {
    g_refresh_charged_upto = c;
    return;
  }
  const uint64_t d = g_refresh_phase + (c - u);
  if (d > kRefreshGapLimit) {
    // A jump this long is not time the CPU ran through (a load, a skip): nothing is charged.
    g_refresh_phase = 0;
  } else if (d < kRefreshLine) {
    g_refresh_phase = d;
  } else {
    g_refresh_phase = d % kRefreshLine;
    g_cpu.master_clock += kRefreshClocks * (d / kRefreshLine);
  }
  g_refresh_charged_upto = g_cpu.master_clock;
}

void snes_refresh_exempt() { g_refresh_charged_upto = g_cpu.master_clock; }

void snes_refresh_state_get(uint64_t* phase, uint64_t* charged_upto) {
  if (phase) *phase = g_refresh_phase;
  if (charged_upto) *charged_upto = g_refresh_charged_upto;
}

void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto) {
  g_refresh_phase = phase;
  g_refresh_charged_upto = charged_upto;
}
