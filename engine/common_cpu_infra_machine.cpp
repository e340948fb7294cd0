// engine/common_cpu_infra_machine.cpp
//
// The runtime library's entry: binding the game's callback record, building the machine over the
// one WRAM array and publishing it, stamping coverage capture with the ROM's identity, and two
// services every frame relies on: the frame watchdog and the DRAM-refresh charge.
//
// The watchdog measures real time with a monotonic clock (milliseconds) sampled once every
// 10,000 checks; a frame that runs longer than 5 s in generated code is abandoned with a long
// jump back into the frame. The refresh charge adds the 40 master clocks per scanline that the
// SNES loses to DRAM refresh to the guest CPU's clock as guest time passes.
#include <cstdlib>
#include <ctime>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "engine/program_module.h"
#include "engine/tier2_capture.h"
#include "host/sha256.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/audio_trace.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/msu1.h"
#include "snes/ppu.h"
#include "snes/snes.h"

const RtlGameInfo* g_rtl_game_info = nullptr;

static bool s_capture_exit_registered = false;
static Snes* s_built_machine = nullptr;  // the machine SnesInit made, which it may replace

// ---------------------------------------------------------------------------------------------
// Registration and small queries

int RtlRegisterGame(const RtlGameInfo* info) {
  g_rtl_game_info = info;
  tier2_capture_set_default_enabled(info && info->coverage_default ? 1 : 0);
  return msu1_init() ? 1 : 0;
}

const char* rtl_game_title() {
  return g_rtl_game_info && g_rtl_game_info->name ? g_rtl_game_info->name : "unknown";
}

const char* rtl_mapper_name(int cart_type) {
  static const char* const kMappers[9] = {"unknown", "lorom", "hirom",      "superfx", "cx4",
                                          "dsp1",    "dsp1_hirom", "sa1", "sdd1"};
  return cart_type >= 0 && cart_type <= 8 ? kMappers[cart_type] : "unknown";
}

void rtl_write_tier2_coverage_manifest() { Tier2CoverageWriteDefaultManifest(rtl_game_title()); }

void rtl_snes_charge_master_cycles(Snes* snes, uint64_t clocks) {
  g_cpu.master_clock += clocks;
  snes_sync_master_clock(snes, g_cpu.master_clock);
}

uint16_t snes_beam_probe_for_audio_trace(uint16_t* v, uint16_t* h) {
  const uint16_t line = g_snes ? g_snes->v : 0;
  const uint16_t dot = g_snes ? g_snes->h : 0;
  if (v) *v = line;
  if (h) *h = dot;
  return dot;
}

// The audio trace's probe also wants the frame number.
static void audio_trace_beam_probe(int16_t* line, uint16_t* dot, uint32_t* frame) {
  uint16_t v = 0, h = 0;
  snes_beam_probe_for_audio_trace(&v, &h);
  if (line) *line = static_cast<int16_t>(v);
  if (dot) *dot = h;
  if (frame) *frame = static_cast<uint32_t>(snes_frame_counter);
}

// ---------------------------------------------------------------------------------------------
// Machine construction

static void publish_cartridge() {
  Cart* cart = g_snes->cart;
  g_rom = cart->rom;
  g_sram = cart->sram;
  g_sram_size = static_cast<int>(cart->sram_size);
}

static void stamp_coverage_identity(const Cart* cart) {
  uint8_t digest[kSha256DigestSize];
  sha256_compute(cart->rom, cart->loaded_size, digest);
  char hex[2 * kSha256DigestSize + 1];
  for (size_t i = 0; i < kSha256DigestSize; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);

  const SnesProgramModule* module = snes_program_module_active();
  if (!module) module = snes_program_module_find("main");
  const char* mapper = rtl_mapper_name(cart->type);
  if (module) {
    tier2_capture_set_identity(hex, module->id, module->program_digest, mapper);
    tier2_capture_set_build_digest(module->generation_digest);
  } else {
    tier2_capture_set_identity(hex, "main", "", mapper);
    tier2_capture_set_build_digest("");
  }
}

static void call_game_init() {
  if (g_rtl_game_info && g_rtl_game_info->init) g_rtl_game_info->init();
}

Snes* SnesInit(const uint8_t* rom, uint32_t size) {
  if (s_built_machine) {
    // A second construction replaces the machine; nothing may keep pointing into the old one.
    ppu_bind_machine(nullptr);
    if (g_snes == s_built_machine) g_snes = nullptr;
    snes_free(s_built_machine);
    s_built_machine = nullptr;
  }
  g_snes_cpu = nullptr;
  g_ppu = nullptr;
  g_dma = nullptr;
  g_rom = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;

  g_snes = snes_init(g_ram);
  if (!g_snes) {
    fprintf(stderr, "[snes] out of memory building the machine\n");
    return nullptr;
  }
  s_built_machine = g_snes;
  snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
  snes_set_wram_write_log_hook(wlog_addr_note_direct);

  cpu_state_init(&g_cpu, g_ram);
  cart_set_master_clock_source(g_snes->cart, &g_cpu.step_start);

  g_snes_cpu = g_snes->cpu;
  g_dma = g_snes->dma;
  g_ppu = g_snes->ppu;
  ppu_bind_machine(g_snes);
  static_assert(sizeof(snes_frame_counter) == sizeof(uint32_t), "the PPU stamps the frame count");
  ppu_bind_frame_counter(reinterpret_cast<const uint32_t*>(&snes_frame_counter));
  audio_trace_set_beam_probe(audio_trace_beam_probe);

  if (size == 0) {
    // No ROM: a machine with only a small battery RAM, for tools and tests.
    cart_load(g_snes->cart, kCartNone, nullptr, 0, 2048);
    call_game_init();
    ppu_reset(g_ppu);
    dma_reset(g_dma);
    publish_cartridge();
    return g_snes;
  }

  if (!snes_loadRom(g_snes, rom, static_cast<int>(size))) return nullptr;
  g_rom = g_snes->cart->rom;

  tier2_capture_set_entry_probe(cpu_dispatch_entry_reason);
  tier2_capture_set_checkpoint_hook(rtl_write_tier2_coverage_manifest);
  if (!s_capture_exit_registered) {
    s_capture_exit_registered = true;
    atexit(rtl_write_tier2_coverage_manifest);
  }
  Tier2CoverageReset();
  stamp_coverage_identity(g_snes->cart);

  call_game_init();

  snes_reset(g_snes, true);
  g_memsel = 0;  // a new machine starts with slow ROM, whatever the last one had set
  rtl_reset_host_pacing();
  g_snes->master_clock = g_cpu.master_clock;
  SnesEnterNativeMode();

  publish_cartridge();
  return g_snes;
}

bool rtl_capture_exit_hook_registered() { return s_capture_exit_registered; }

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

constexpr uint64_t kRefreshLine = 1364;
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
