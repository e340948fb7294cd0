// tests/runtime/rom_machine.h
//
// A machine built the way the host builds it, for the frame tests that run guest code: a test
// game record whose hooks are the beam frame driver's is registered, SnesInit loads the ROM over
// g_ram, and extended frame timing is on, as the host always has it. Frames go through
// RtlRunFrame. The ROM is one of the assembled test programs or a small program laid out by
// make_program_rom. The destructor unpublishes the machine and puts the process-wide switches
// back.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "host/crc32.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_machine.h"
#include "snes/cart.h"
#include "snes/joypad.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "support/rom_image.h"
#include "support/test_files.h"


// A 32 KiB slow LoROM whose bank 0 holds the given code blocks (CPU address, bytes) and whose
// native NMI and IRQ vectors point at nmi and irq. The reset vector is $8000.
inline std::vector<uint8_t> make_program_rom(
    const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& blocks, uint16_t nmi,
    uint16_t irq) {
  RomHeaderSpec spec;
  spec.title = "QF FRAME PROGRAM";
  spec.rom_size_code = 0x05;
  std::vector<uint8_t> rom = make_lorom(0x8000, spec);
  for (const auto& [address, bytes] : blocks)
    for (size_t i = 0; i < bytes.size(); ++i) rom[(address & 0x7FFF) + i] = bytes[i];
  rom[0x7FEA] = nmi & 0xFF;
  rom[0x7FEB] = nmi >> 8;
  rom[0x7FEE] = irq & 0xFF;
  rom[0x7FEF] = irq >> 8;
  rom_image_fix_checksum(&rom, kLoRomHeader);
  return rom;
}

struct RomMachine {
  RtlGameInfo info{};
  Snes* snes = nullptr;

  static void put_back_switches() {
    g_extended_frame_timing = 0;
    g_rtl_speculative_frame = 0;
    g_interp_apu_driving = 0;
    g_memsel = 0;
    joypad_set_multitap(0, false);
    joypad_set_multitap(1, false);
    for (int pad = 0; pad < 8; pad++) joypad_set_connected(pad, true);  // no seat left unplugged
    snes_beam_frame_driver_reset();
    interp_bridge_set_master_deadline(0);
    cpu_select_program(nullptr, 0, nullptr, 0);
  }

  explicit RomMachine(const std::vector<uint8_t>& rom, bool extended_timing = true)
      : RomMachine(rom, nullptr, extended_timing) {}
  // With game given, that record is registered instead of the test's own.
  RomMachine(const std::vector<uint8_t>& rom, const RtlGameInfo* game,
             bool extended_timing = true) {
    put_back_switches();
    info.name = "frame-test";
    info.run_frame = snes_beam_frame_driver_run_frame;
    info.draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame;
    info.save_prefix = "save";
    RtlRegisterGame(game ? game : &info);
    snes = SnesInit(rom.data(), static_cast<uint32_t>(rom.size()));
    EXPECT_NE(snes, nullptr);
    if (extended_timing) RtlEnableExtendedFrameTiming();
  }
  explicit RomMachine(const char* rom_name, bool extended_timing = true)
      : RomMachine(read_test_rom(rom_name), extended_timing) {}

  ~RomMachine() {
    snes_set_master_clock_charge_hook(nullptr);
    snes_set_wram_write_log_hook(nullptr);
    ppu_bind_machine(nullptr);
    RtlRegisterGame(nullptr);
    g_snes = nullptr;
    put_back_switches();
  }
  RomMachine(const RomMachine&) = delete;
  RomMachine& operator=(const RomMachine&) = delete;

  void run(int frames, uint32_t input = 0) {
    for (int i = 0; i < frames; ++i) RtlRunFrame(input);
  }
  // One frame with the bridge's PC hook installed: it sees every instruction as it starts.
  void run_watched(void (*pc_hook)(uint32_t pc24, uint8_t m, uint8_t x)) {
    g_interp_bridge_pc_hook = pc_hook;
    run(1);
    g_interp_bridge_pc_hook = nullptr;
  }
  static uint16_t wram16(uint32_t address) {
    return static_cast<uint16_t>(g_ram[address] | (g_ram[address + 1] << 8));
  }
  static uint32_t wram_crc() { return crc32_compute(g_ram, sizeof(g_ram)); }
};
