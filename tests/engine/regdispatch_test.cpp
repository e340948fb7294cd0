// tests/engine/regdispatch_test.cpp
//
// The register window: the counter latch follows the guest's clock, APU port words, the VRAM
// data port's word path, MEMSEL; and the guest pointer helpers.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "guest_machine.h"
#include "host/audio_lock.h"
#include "runtime/common_rtl.h"
#include "snes/apu.h"
#include "snes/cpu.h"
#include "snes/ppu.h"
#include "support/rom_image.h"

namespace {

uint16_t latched_line() {
  ReadReg(0x2137);
  const uint8_t lo = ReadReg(0x213D);
  const uint8_t hi = ReadReg(0x213D);
  return static_cast<uint16_t>(lo | ((hi & 1) << 8));
}

TEST(RegLatch, CounterLatchFollowsTheGuestClock) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  const uint16_t before = latched_line();
  g_cpu.master_clock += kSnesClocksPerLine;
  EXPECT_EQ(latched_line(), before + 1);
  g_cpu.master_clock += 10 * kSnesClocksPerLine;
  EXPECT_EQ(latched_line(), before + 11);
}

// RDNMI, TIMEUP and HVBJOY answer their flags and fixed bits only: whatever the bus last carried
// never shows in their other bits.
TEST(RegStatus, RdnmiTimeupAndHvbjoyCarryNoOpenBusBits) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  struct Case {
    const char* name;
    uint16_t addr;
    uint8_t vblank_nmi, irq, expected;
  } cases[] = {
      {"RDNMI, no flag", 0x4210, 0, 0, 0x02},
      {"RDNMI, vblank flag", 0x4210, 1, 0, 0x82},
      {"TIMEUP, no flag", 0x4211, 0, 0, 0x00},
      {"TIMEUP, IRQ flag", 0x4211, 0, 1, 0x80},
      {"HVBJOY, mid-line", 0x4212, 0, 0, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.snes->vblank_nmi_flag = c.vblank_nmi;
    m.snes->nmi_taken = 0;
    m.snes->irq_flag = c.irq;
    m.snes->v = 100;
    m.snes->h = 200;
    m.snes->in_vblank = 0;
    m.snes->auto_joypad_busy = 0;
    g_interp_apu_driving = 1;  // as inside a run: the read does not move the beam
    g_cpu.open_bus = 0xFF;
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, c.addr), c.expected);
    g_interp_apu_driving = 0;
  }
}

// Port values as the emulation thread's outermost lock releases see them.
std::vector<std::pair<uint8_t, uint8_t>> s_port_history;
void note_ports() {
  const Apu* apu = g_snes->apu;
  s_port_history.emplace_back(apu->in_ports[0], apu->in_ports[1]);
}

TEST(RegApuPorts, WordWriteSendsTheHighPortFirst) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  s_port_history.clear();
  HostAudioLockSetReleaseWait(note_ports);
  HostSetAudioProducer(true);
  WriteRegWord(0x2140, 0x1234);
  HostSetAudioProducer(false);
  HostAudioLockSetReleaseWait(nullptr);

  size_t high_seen = s_port_history.size(), low_seen = s_port_history.size();
  for (size_t i = 0; i < s_port_history.size(); i++) {
    if (high_seen == s_port_history.size() && s_port_history[i].second == 0x12) high_seen = i;
    if (low_seen == s_port_history.size() && s_port_history[i].first == 0x34) low_seen = i;
  }
  ASSERT_LT(low_seen, s_port_history.size());
  EXPECT_LT(high_seen, low_seen);
  EXPECT_EQ(m.snes->apu->in_ports[1], 0x12);
  EXPECT_EQ(m.snes->apu->in_ports[0], 0x34);
}

TEST(RegApuPorts, WordReadTakesBothPortsOfThePair) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  Apu* apu = m.snes->apu;
  // Past the boot program's greeting ($AA $BB in ports 0 and 1) into its wait loop, which writes
  // no port: the reads below sync the sound CPU, and how far that takes it depends on the clocks
  // earlier tests left behind.
  apu_run_cycles(apu, 20000);
  apu->out_ports[0] = 0x10;
  apu->out_ports[1] = 0x21;
  apu->out_ports[2] = 0x56;
  apu->out_ports[3] = 0x78;
  EXPECT_EQ(ReadRegWord(0x2142), 0x7856);
  EXPECT_EQ(g_cpu.open_bus, 0x78);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x2143), 0x1078);  // ports 3 and 0 (mirrored every 4)
  EXPECT_EQ(cpu_read16(&g_cpu, 0x80, 0x217E), 0x7856);  // $217E/$217F are ports 2 and 3

  // $217F pairs with $2180, the WRAM data port, not with port 0.
  m.snes->wram_port_address = 0x0100;
  g_ram[0x0100] = 0x9A;
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x217F), 0x9A78);
  EXPECT_EQ(m.snes->wram_port_address, 0x0101u);
}

TEST(RegMemsel, Write420DSetsMemselAndReachesTheConsole) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  WriteReg(0x420D, 0xFF);
  EXPECT_EQ(g_memsel, 1);
  WriteReg(0x420D, 0xFE);
  EXPECT_EQ(g_memsel, 0);
  WriteReg(0x420C, 0x00);
  EXPECT_EQ(g_ostraveil_last_hdmaen, 0x00);
}

// Byte addresses the PPU's VRAM write notice reported.
std::vector<uint32_t> s_vram_notices;
void note_vram_write(uint32_t byte_address, uint8_t) { s_vram_notices.push_back(byte_address); }

struct VramWordCase {
  const char* name;
  uint8_t vmain;
  uint16_t address;
  uint16_t expect_word_at;       // word written whole (increment on high)
  uint16_t expect_next_address;  // VMADD afterwards
};

TEST(RegVram, WordWriteTo2118FollowsVmain) {
  const VramWordCase cases[] = {
      {"increment on high, step 1", 0x80, 0x1000, 0x1000, 0x1001},
      {"increment on high, step 32", 0x81, 0x1000, 0x1000, 0x1020},
      // Remap mode 1 rotates the low 8 bits: $0021 is stored at $0009.
      {"increment on high, remapped", 0x84, 0x0021, 0x0009, 0x0022},
  };
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  ppu_set_vram_write_log_hook(note_vram_write);
  for (const VramWordCase& c : cases) {
    SCOPED_TRACE(c.name);
    memset(g_ppu->vram, 0, sizeof g_ppu->vram);
    s_vram_notices.clear();
    WriteReg(0x2115, c.vmain);
    WriteReg(0x2116, c.address & 0xFF);
    WriteReg(0x2117, c.address >> 8);
    cpu_write16(&g_cpu, 0x00, 0x2118, 0xBEEF);
    EXPECT_EQ(g_ppu->vram[c.expect_word_at], 0xBEEF);
    EXPECT_EQ(ppu_vram_address(g_ppu), c.expect_next_address);
    const std::vector<uint32_t> both_bytes = {c.expect_word_at * 2u, c.expect_word_at * 2u + 1};
    EXPECT_EQ(s_vram_notices, both_bytes);
    if (c.expect_word_at != c.address) {
      EXPECT_EQ(g_ppu->vram[c.address], 0);
    }
  }

  // Increment on the low byte: the high byte lands in the next word, as two byte writes do.
  memset(g_ppu->vram, 0, sizeof g_ppu->vram);
  WriteReg(0x2115, 0x00);
  WriteReg(0x2116, 0x00);
  WriteReg(0x2117, 0x20);
  WriteRegWord(0x2118, 0xBEEF);
  EXPECT_EQ(g_ppu->vram[0x2000], 0x00EF);
  EXPECT_EQ(g_ppu->vram[0x2001], 0xBE00);
  EXPECT_EQ(ppu_vram_address(g_ppu), 0x2001);
  ppu_set_vram_write_log_hook(nullptr);
}

TEST(RegPointers, RomPtrAnswersTheRomStartWhereThereIsNoRom) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  EXPECT_EQ(RomPtr(0x008000), g_rom);
  EXPECT_EQ(RomPtr(0x80FFFF), g_rom + 0x7FFF);
  EXPECT_FALSE(g_fail);
  EXPECT_EQ(RomPtr(0x7E0000), g_rom);
  EXPECT_TRUE(g_fail);
  EXPECT_EQ(RomPtr(0x002100), g_rom);
}

TEST(RegPointers, NoRomAtAllStillAnswersReadableBytes) {
  GuestMachine m(std::vector<uint8_t>{});
  ASSERT_EQ(g_rom, nullptr);
  const uint8_t* p = RomPtr(0x008000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 0);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x8000), 0);
}

struct IndirCase {
  const char* name;
  uint8_t pointer[3];  // address low, high, bank
  uint32_t index;
  int wram_index;           // -1: ROM
  uint32_t rom_address;     // when ROM
};

TEST(RegPointers, IndirectPointersResolveWramAsTheBusDoes) {
  const IndirCase cases[] = {
      {"bank 7E", {0x34, 0x12, 0x7E}, 0, 0x01234, 0},
      {"bank 7F plus index", {0x00, 0x10, 0x7F}, 0x10, 0x11010, 0},
      {"carry into bank 7F", {0xFF, 0xFF, 0x7E}, 1, 0x10000, 0},
      {"odd low bank is the low mirror", {0x34, 0x12, 0x01}, 0, 0x01234, 0},
      {"bank 81 low mirror", {0x00, 0x1F, 0x81}, 0xFF, 0x01FFF, 0},
      {"bank 41 below $2000 is ROM", {0x00, 0x10, 0x41}, 0, -1, 0x411000},
      {"bank 00 ROM", {0x00, 0x80, 0x00}, 4, -1, 0x008004},
  };
  GuestMachine m(make_lorom(0x40000));
  for (const IndirCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t* p = IndirPtr_Slow(c.pointer, c.index);
    if (c.wram_index >= 0) {
      EXPECT_EQ(p, &g_ram[c.wram_index]);
    } else {
      EXPECT_EQ(p, RomPtr(c.rom_address));
    }
  }
  EXPECT_FALSE(g_fail);
}

TEST(RegPointers, DirectPageIndirectUsesTheDataBank) {
  GuestMachine m(make_lorom(0x40000));
  g_ram[0x10] = 0x00;
  g_ram[0x11] = 0x18;
  g_snes_cpu->db = 0x03;
  EXPECT_EQ(IndirPtrDB(0x10, 0x10), &g_ram[0x1810]);
  g_snes_cpu->db = 0x7F;
  EXPECT_EQ(IndirPtrDB(0x10, 0x10), &g_ram[0x11810]);
  g_snes_cpu->db = 0x00;
  g_ram[0x11] = 0x80;
  EXPECT_EQ(IndirPtrDB(0x10, 2), RomPtr(0x008002));
  // The pointer's second byte may be WRAM byte 256.
  g_ram[0xFF] = 0x00;
  g_ram[0x100] = 0x05;
  EXPECT_EQ(IndirPtrDB(0xFF, 0), &g_ram[0x0500]);
}

}  // namespace
