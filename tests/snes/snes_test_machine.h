// tests/snes/snes_test_machine.h
//
// A machine for the console's tests: built by snes_init over its own WRAM, hard-reset, and with
// every process-wide switch of the console put back to its start-up value (the beam's IRQ
// switch, the hooks, the hold counter, the save-state version, the multitaps and unplugged seats, the interpreter
// flag and the published machine), so tests do not see each other's settings.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "runtime/common_rtl.h"
#include "runtime/rtl_machine.h"
#include "snes/coprocessors/coprocessors.h"
#include "snes/joypad.h"
#include "snes/saveload.h"
#include "snes/snes.h"

struct TestMachine {
  std::vector<uint8_t> wram = std::vector<uint8_t>(kSnesWramSize);
  Snes* snes = nullptr;

  TestMachine() {
    snes_set_raster_irq_beam_enabled(true);
    snes_set_master_clock_charge_hook(nullptr);
    snes_set_wram_write_log_hook(nullptr);
    snes_beam_hold(0);
    snes_saveload_set_version(10);
    joypad_set_multitap(0, false);
    joypad_set_multitap(1, false);
    for (int pad = 0; pad < 8; pad++) joypad_set_connected(pad, true);  // no seat left unplugged
    g_interp_apu_driving = 0;
    rtl_install_machine_hooks();  // the runtime's APU sync and traces, as SnesInit installs them
    coprocessors_register();      // the chip table, as SnesInit fills it
    snes = snes_init(wram.data());
    EXPECT_NE(snes, nullptr);
    snes_reset(snes, true);
    g_snes = snes;
  }
  ~TestMachine() {
    if (g_snes == snes) g_snes = nullptr;
    snes_free(snes);
  }
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  // The NMITIMEN timer enables and the HTIME/VTIME compare values, set directly.
  void set_timer_irq(bool h_irq, bool v_irq, uint16_t htime, uint16_t vtime) {
    snes->h_irq_enabled = h_irq;
    snes->v_irq_enabled = v_irq;
    snes->htime = htime;
    snes->vtime = vtime;
  }

  void place_beam(uint16_t v, uint16_t h) {
    snes->v = v;
    snes->h = h;
    snes->in_vblank = v > 224;
  }
};
