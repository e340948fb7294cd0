// tests/runtime/rtl_test_machine.h
//
// A bare machine for the runtime library's tests: the console built over the one WRAM array,
// hard-reset, published through the globals the runtime reads, the pacing reset as SnesInit
// leaves it, and a test game record whose frame hook runs whatever the test puts into
// RtlTestMachine::frame_body. The runtime's process-wide switches are put back to their start-up
// values on both ends, so tests do not see each other's settings.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_machine.h"
#include "snes/coprocessors/coprocessors.h"
#include "snes/apu.h"
#include "snes/joypad.h"
#include "snes/snes.h"

struct RtlTestMachine {
  static inline std::function<void()> frame_body;
  static inline int frames_run = 0;
  RtlGameInfo info{};
  Snes* snes = nullptr;

  static void run_frame_hook() {
    ++frames_run;
    if (frame_body) frame_body();
  }

  static void reset_switches() {
    g_extended_frame_timing = 0;
    g_rtl_speculative_frame = 0;
    g_interp_apu_driving = 0;
    g_spc_player = nullptr;
    joypad_set_multitap(0, false);
    joypad_set_multitap(1, false);
    frame_body = nullptr;
    frames_run = 0;
  }

  RtlTestMachine() {
    reset_switches();
    memset(g_ram, 0, sizeof(g_ram));
    cpu_state_init(&g_cpu, g_ram);
    rtl_install_machine_hooks();  // as SnesInit does
    coprocessors_register();
    snes = snes_init(g_ram);
    EXPECT_NE(snes, nullptr);
    snes_reset(snes, true);
    g_snes = snes;
    g_ppu = snes->ppu;
    g_dma = snes->dma;
    info.name = "rtl-test";
    info.run_frame = run_frame_hook;
    info.save_prefix = "save";
    g_rtl_game_info = &info;
    rtl_reset_host_pacing();
  }

  ~RtlTestMachine() {
    g_rtl_game_info = nullptr;
    g_snes = nullptr;
    g_ppu = nullptr;
    g_dma = nullptr;
    snes_free(snes);
    reset_switches();
  }
  RtlTestMachine(const RtlTestMachine&) = delete;
  RtlTestMachine& operator=(const RtlTestMachine&) = delete;

  Apu* apu() const { return snes->apu; }
};
