// tests/engine/bridge_fixture.h
//
// A machine for the bridge's tests, built the way the runtime builds it (SnesInit over g_ram) from
// a synthetic image with the test's guest code poked in, and a bridge put back to its idle state:
// no deadline, no yield flags, no hooks, idle polls or exclusions, the scheduler policy from the
// environment, and zero epochs, cache, resume PC and deferred APU time.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "engine/interp_bridge_internal.h"
#include "runtime/rtl_machine.h"
#include "snes/cart.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "support/rom_image.h"

// A guest program: bytes at 24-bit addresses of the ROM, placed through the layout's mapping.
struct GuestCode {
  uint32_t addr;
  std::vector<uint8_t> bytes;
};

inline void bridge_reset_state() {
  interp_bridge_reset_after_abandon();
  interp_bridge_set_master_deadline(0);
  interp_bridge_lle_took_wai();
  interp_bridge_lle_took_quiescent();
  interp_bridge_clear_idle_polls();
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
  interp_bridge_set_scheduler_aot_policy(-1);
  g_interp_bridge_pc_hook = nullptr;
  g_interp_bridge_bounce_hook = nullptr;
  uint8_t zero[kInterpBridgeResidueSize] = {'S', 'R', 'B', 'I'};
  interp_bridge_rb_state_load(zero);
  interp_bridge_reset_dynamic_cache();
}

// offset of a LoROM address ($00-$7D / $80-$FF, offsets $8000 and up) in the image
inline size_t lorom_offset(uint32_t addr) {
  return (((addr >> 16) & 0x7F) << 15) | (addr & 0x7FFF);
}
// offset of a HiROM address (banks $C0-$FF, or $40-$7D, or the upper halves of $00-$3F)
inline size_t hirom_offset(uint32_t addr) { return addr & 0x3FFFFF; }

inline std::vector<uint8_t> lorom_program(std::initializer_list<GuestCode> code,
                                          size_t size = 128 * 1024, uint8_t map_mode = 0x20) {
  RomHeaderSpec spec;
  spec.map_mode = map_mode;
  spec.rom_size_code = 0x07;
  std::vector<uint8_t> image = make_lorom(size, spec);
  for (const GuestCode& c : code)
    for (size_t i = 0; i < c.bytes.size(); i++)
      image[lorom_offset(c.addr + uint32_t(i))] = c.bytes[i];
  rom_image_fix_checksum(&image, kLoRomHeader);
  return image;
}

inline std::vector<uint8_t> hirom_program(std::initializer_list<GuestCode> code,
                                          size_t size = 256 * 1024) {
  RomHeaderSpec spec;
  spec.map_mode = 0x31;  // fast HiROM
  spec.rom_size_code = 0x08;
  std::vector<uint8_t> image = make_hirom(size, spec);
  for (const GuestCode& c : code)
    for (size_t i = 0; i < c.bytes.size(); i++)
      image[hirom_offset(c.addr + uint32_t(i))] = c.bytes[i];
  rom_image_fix_checksum(&image, kHiRomHeader);
  return image;
}

struct BridgeMachine {
  Snes* snes = nullptr;
  std::vector<uint8_t> rom;

  explicit BridgeMachine(std::vector<uint8_t> image) : rom(std::move(image)) {
    RtlRegisterGame(nullptr);
    g_memsel = 0;
    snes = SnesInit(rom.data(), uint32_t(rom.size()));
    EXPECT_NE(snes, nullptr);
    // No generated bodies unless a test installs a table of its own.
    cpu_select_interpreted_program();
    memset(g_ram, 0, sizeof g_ram);
    bridge_reset_state();
    // 16-bit-capable native mode with 8-bit registers, interrupts masked, stack at $1FF.
    g_cpu.e = 0;
    g_cpu.mf = g_cpu.xf = 1;
    g_cpu.i = 1;
    g_cpu.sp = 0x01FF;
    g_cpu.dp = 0;
    g_cpu.db = 0;
  }
  ~BridgeMachine() {
    bridge_reset_state();
    snes_set_master_clock_charge_hook(nullptr);
    snes_set_wram_write_log_hook(nullptr);
    ppu_bind_machine(nullptr);
    cpu_select_program(nullptr, 0, nullptr, 0);
    g_memsel = 0;
    g_snes = nullptr;
  }
  BridgeMachine(const BridgeMachine&) = delete;
  BridgeMachine& operator=(const BridgeMachine&) = delete;

  // Deferred APU time, put in place through the bridge's residue (everything else zero).
  static void set_apu_pending(uint64_t master) {
    uint8_t block[kInterpBridgeResidueSize];
    interp_bridge_rb_state_save(block);
    memcpy(block + 8, &master, sizeof master);
    interp_bridge_rb_state_load(block);
  }
  // The bus timing of an instruction in progress, likewise.
  static void set_bus_timing(bool on) {
    uint8_t block[kInterpBridgeResidueSize];
    interp_bridge_rb_state_save(block);
    const uint64_t zero = 0;
    const int32_t flag = on ? 1 : 0;
    memcpy(block + 40, &zero, 8);
    memset(block + 48, 0, 4);
    memcpy(block + 52, &flag, 4);
    interp_bridge_rb_state_load(block);
  }

  // The newest resume-ring row.
  static ResumeRingEntry last_resume() {
    ResumeRingEntry e{};
    interp_bridge_resume_get(interp_bridge_resume_total() - 1, &e);
    return e;
  }
};
