// tests/engine/guest_machine.h
//
// A machine built the way the runtime builds it (SnesInit over g_ram), for the tests of the
// guest bus, the dispatcher and the game glue. The constructor puts back the process-wide state
// those tests touch (the registered game, MEMSEL, the fallback flag, the dispatcher's tables);
// the destructor unpublishes the machine so that other tests do not run against it. The machine
// itself stays allocated until the next SnesInit replaces it.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "runtime/rtl_machine.h"
#include "snes/cart.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "support/test_files.h"


struct GuestMachine {
  Snes* snes = nullptr;

  explicit GuestMachine(const std::vector<uint8_t>& rom, const RtlGameInfo* game = nullptr) {
    RtlRegisterGame(game);
    g_memsel = 0;
    g_fail = 0;
    cpu_select_program(nullptr, 0, nullptr, 0);
    snes = SnesInit(rom.data(), static_cast<uint32_t>(rom.size()));
    EXPECT_NE(snes, nullptr);
  }
  ~GuestMachine() {
    snes_set_master_clock_charge_hook(nullptr);
    snes_set_wram_write_log_hook(nullptr);
    ppu_bind_machine(nullptr);
    cpu_select_program(nullptr, 0, nullptr, 0);
    RtlRegisterGame(nullptr);
    g_memsel = 0;
    g_snes = nullptr;
  }
  GuestMachine(const GuestMachine&) = delete;
  GuestMachine& operator=(const GuestMachine&) = delete;

  Cart* cart() const { return snes->cart; }

  // Swaps the cartridge for one of another type over the same ROM bytes, as the loader would
  // have made it, and publishes it.
  void reload_cart(int type, const std::vector<uint8_t>& rom, int sram_size) {
    ASSERT_TRUE(cart_load(snes->cart, type, rom.data(), static_cast<int>(rom.size()), sram_size));
    g_rom = snes->cart->rom;
    g_sram = snes->cart->sram;
    g_sram_size = static_cast<int>(snes->cart->sram_size);
  }
};
