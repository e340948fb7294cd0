// tests/engine/bus_access_test.cpp
//
// The guest bus: WRAM and its mirrors, word wraps, battery RAM per cartridge type, the LoROM
// open-bus window, ROM words at bank seams, region speeds and the paced variants.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "engine/interp_bridge_internal.h"
#include "guest_machine.h"
#include "runtime/common_rtl.h"
#include "snes/cart.h"
#include "support/rom_image.h"

namespace {

// One row of the WRAM table: a guest address and the g_ram index it must reach. Bank $7F adds
// 0x10000 to the offset, so 7F:1234 is index 0x11234, while the low mirror uses the offset alone
// whatever its bank.
struct WramCase {
  const char* name;
  uint8_t bank;
  uint16_t offset;
  int wram_index;  // -1: not WRAM
};

// The rows sit at the edges of the decode. $1FFF is the last offset of the low mirror, and banks
// $40 and $C0 have the same low six bits as bank $00 yet must not reach it.
const WramCase kWramCases[] = {
    {"bank 7E", 0x7E, 0x1234, 0x01234},
    {"bank 7E high", 0x7E, 0xFFFE, 0x0FFFE},
    {"bank 7F", 0x7F, 0x1234, 0x11234},
    {"low mirror bank 00", 0x00, 0x0123, 0x00123},
    {"low mirror bank 3F", 0x3F, 0x1FFF, 0x01FFF},
    {"low mirror bank 80", 0x80, 0x0042, 0x00042},
    {"low mirror bank 01 is not upper WRAM", 0x01, 0x0042, 0x00042},
    {"bank 40 is cartridge space", 0x40, 0x0042, -1},
    {"bank C0 is cartridge space", 0xC0, 0x0042, -1},
};

TEST(BusWram, BanksAndLowMirrorReachTheirWramByte) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  for (const WramCase& c : kWramCases) {
    SCOPED_TRACE(c.name);
    // The previous row leaves 0xA5 behind, which would trip the all-zero scan of a cartridge row.
    memset(g_ram, 0, sizeof g_ram);
    cpu_write8(&g_cpu, c.bank, c.offset, 0x5A);
    if (c.wram_index < 0) {
      // Scans every byte, because a wrongly decoded write could land at any index and not just at
      // 0x0042.
      for (size_t i = 0; i < sizeof g_ram; i++) ASSERT_EQ(g_ram[i], 0) << i;
      continue;
    }
    EXPECT_EQ(g_ram[c.wram_index], 0x5A);
    // Plants a value other than the 0x5A just written, so a read that merely echoed the last write
    // would fail.
    g_ram[c.wram_index] = 0xA5;
    EXPECT_EQ(cpu_read8(&g_cpu, c.bank, c.offset), 0xA5);
    EXPECT_EQ(g_cpu.open_bus, 0xA5);
  }
}

TEST(BusWram, WordsWrapWithinTheBank) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  // Four different values mark the first and last byte of both banks. If the index simply ran on
  // from 0x0FFFF to 0x10000, the first read would give 0x4411 instead of 0x2211.
  g_ram[0x0FFFF] = 0x11;
  g_ram[0x00000] = 0x22;
  g_ram[0x1FFFF] = 0x33;
  g_ram[0x10000] = 0x44;
  EXPECT_EQ(cpu_read16(&g_cpu, 0x7E, 0xFFFF), 0x2211);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x7F, 0xFFFF), 0x4433);
  // The high byte is read last, so it is the one that stays on the bus.
  EXPECT_EQ(g_cpu.open_bus, 0x44);

  cpu_write16(&g_cpu, 0x7E, 0xFFFF, 0xBBAA);
  EXPECT_EQ(g_ram[0x0FFFF], 0xAA);
  EXPECT_EQ(g_ram[0x00000], 0xBB);
  // The high byte must wrap to index 0x10000. Running on from 0x1FFFF would store it past the 128
  // KiB of WRAM.
  cpu_write16(&g_cpu, 0x7F, 0xFFFF, 0xDDCC);
  EXPECT_EQ(g_ram[0x1FFFF], 0xCC);
  EXPECT_EQ(g_ram[0x10000], 0xDD);

  // Writes through bank $00 and reads through bank $80, so both mirrors must agree on the byte
  // order as well as on the place.
  cpu_write16(&g_cpu, 0x00, 0x0100, 0x3412);
  EXPECT_EQ(g_ram[0x100], 0x12);
  EXPECT_EQ(g_ram[0x101], 0x34);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x80, 0x0100), 0x3412);
}

TEST(BusWram, LowMirrorWordAt1FFFTakesItsHighByteFromTheRegisterAt2000) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  g_ram[0x1FFF] = 0x77;
  g_ram[0x2000] = 0x99;  // must not be read: $2000 is a register (MSU-1 off: open bus)
  // The low byte 0x77 from WRAM becomes the open-bus byte, and $2000 then answers with it. Reading
  // on through WRAM would give 0x9977.
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x1FFF), 0x7777);

  // Only 0x55 may reach WRAM. The high byte 0x66 goes to $2000, so the 0x99 planted behind it has
  // to survive.
  cpu_write16(&g_cpu, 0x00, 0x1FFF, 0x6655);
  EXPECT_EQ(g_ram[0x1FFF], 0x55);
  EXPECT_EQ(g_ram[0x2000], 0x99);
}

TEST(BusWram, RomWritesAreDropped) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  const uint8_t before = g_rom[0];
  // The inverted byte differs from the original in all eight bits, so a write that got through
  // cannot go unnoticed.
  cpu_write8(&g_cpu, 0x00, 0x8000, static_cast<uint8_t>(before ^ 0xFF));
  cpu_write16(&g_cpu, 0x80, 0x8000, 0);
  EXPECT_EQ(g_rom[0], before);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x8000), before);
}

TEST(BusRegisters, TheWindowReachesTheCpuRegistersAndCountsItsAccesses) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  // Both estimates are running totals, so the checks below compare differences and not absolute
  // values.
  const uint64_t main_before = g_main_cpu_cycles_estimate;
  const uint64_t apu_before = g_apu_pace_cycles_estimate;
  // The factors go in through different banks to show that both reach the same multiplier. The
  // write to $4203 starts the multiplication, so $4202 must be written first: 12 * 11 = 132.
  cpu_write8(&g_cpu, 0x00, 0x4202, 12);
  cpu_write8(&g_cpu, 0x80, 0x4203, 11);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x4216), 132);
  // Two byte writes plus a word read, which counts as two accesses, make four steps of 0x100. None
  // of them is an APU port, so the APU estimate must stand still until the read of $2140.
  EXPECT_EQ(g_main_cpu_cycles_estimate - main_before, 4u * 0x100);
  EXPECT_EQ(g_apu_pace_cycles_estimate, apu_before);
  cpu_read8(&g_cpu, 0x00, 0x2140);
  EXPECT_EQ(g_apu_pace_cycles_estimate - apu_before, 0x100u);

  // Unmapped registers answer the open-bus byte.
  g_ram[0x10] = 0xC3;
  // Puts 0xC3 on the bus and must directly precede the unmapped reads. The second of those still
  // sees 0xC3, because an open-bus answer leaves the byte as it was.
  cpu_read8(&g_cpu, 0x00, 0x0010);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x4000), 0xC3);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x5FFF), 0xC3);
}

TEST(BusOpenBus, LoRomWindowAt6000AnswersThePreviousByte) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  const uint8_t rom_byte = cpu_read8(&g_cpu, 0x00, 0x8003);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x6000), rom_byte);
  // One more than the ROM byte, so an answer stuck on the first value fails. The cast keeps 0xFF +
  // 1 at 0x00, as a byte would hold it.
  g_ram[0x20] = static_cast<uint8_t>(rom_byte + 1);
  cpu_read8(&g_cpu, 0x7E, 0x0020);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x80, 0x7FFF), static_cast<uint8_t>(rom_byte + 1));
  EXPECT_FALSE(g_fail);
}

// One row of the battery RAM table: a board, a guest address and the index expected in g_sram. In
// the HiROM and DSP-1 rows the index is the offset less $6000, so $7FFF gives 0x1FFF, the last of
// the 8 KiB.
struct SramCase {
  const char* name;
  int cart_type;
  uint8_t bank;
  uint16_t offset;
  int sram_index;  // -1: not battery RAM
};

// 8 KiB of battery RAM on each board.
const SramCase kSramCases[] = {
    {"lorom 70:0000", kCartLoRom, 0x70, 0x0000, 0x0000},
    {"lorom F0:0001", kCartLoRom, 0xF0, 0x0001, 0x0001},
    {"lorom 7D:1FFF", kCartLoRom, 0x7D, 0x1FFF, 0x1FFF},
    {"lorom 71:0005 aliases by the size", kCartLoRom, 0x71, 0x0005, 0x0005},
    {"lorom FE:0000 is not battery RAM", kCartLoRom, 0xFE, 0x0000, -1},
    {"lorom 70:8000 is ROM", kCartLoRom, 0x70, 0x8000, -1},
    {"hirom 30:6000", kCartHiRom, 0x30, 0x6000, 0x0000},
    {"hirom 80:7FFF", kCartHiRom, 0x80, 0x7FFF, 0x1FFF},
    {"hirom 40:6000 is ROM", kCartHiRom, 0x40, 0x6000, -1},
    {"dsp-1 20:6005", kCartDsp1LoRom, 0x20, 0x6005, 0x0005},
    {"dsp-1 BF:7FFF", kCartDsp1LoRom, 0xBF, 0x7FFF, 0x1FFF},
    {"dsp-1 00:6000 is the chip", kCartDsp1LoRom, 0x00, 0x6000, -1},
    {"superfx has none on the bus", kCartSuperFx, 0x70, 0x0000, -1},
};

TEST(BusSram, BatteryRamByCartridgeType) {
  const std::vector<uint8_t> rom = make_lorom(0x20000);
  GuestMachine m(rom);
  for (const SramCase& c : kSramCases) {
    SCOPED_TRACE(c.name);
    // Only the cartridge type changes from row to row. The image stays the same LoROM build, since
    // the rows check where battery RAM is mapped and not what the ROM holds.
    m.reload_cart(c.cart_type, rom, 0x2000);
    // An address outside battery RAM is reported as 0xFFFFFFFF, which the table writes as -1.
    const uint32_t expected = c.sram_index < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(c.sram_index);
    EXPECT_EQ(cpu_sram_offset(c.bank, c.offset), expected);
    // Rows without battery RAM end here, as they have no g_sram index to compare.
    if (c.sram_index < 0) continue;
    cpu_write8(&g_cpu, c.bank, c.offset, 0x6D);
    EXPECT_EQ(g_sram[c.sram_index], 0x6D);
    g_sram[c.sram_index] = 0x3E;
    EXPECT_EQ(cpu_read8(&g_cpu, c.bank, c.offset), 0x3E);
  }
}

// Banks $FE-$FF below $8000: the bus counts battery RAM only up to $FD, but the cartridge maps
// its battery RAM there and hands out no ROM pointer, so reads answer through the cartridge's
// read rule (its battery RAM), not ROM byte 0. Writes stay dropped.
TEST(BusSram, LoRomBanksFEAndFFBelow8000ReadThroughTheCartridge) {
  GuestMachine m(read_test_rom("lorom_sram.sfc"));
  // The indices and the wrap further down hold only for 8 KiB, so any other size ends the test
  // here.
  ASSERT_EQ(g_sram_size, 0x2000);
  memset(g_sram, 0, static_cast<size_t>(g_sram_size));
  cpu_write8(&g_cpu, 0xF0, 0x0000, 0x42);
  EXPECT_EQ(g_sram[0], 0x42);
  cpu_write8(&g_cpu, 0xFE, 0x0000, 0x43);
  // Checks the whole RAM, because a write that was not dropped could have landed on any alias of
  // the address.
  for (int i = 0; i < g_sram_size; i++) ASSERT_NE(g_sram[i], 0x43) << i;
  ASSERT_EQ(cart_getRomPtr(m.cart(), 0xFE, 0x0000), nullptr);
  // Together with the null pointer above, this makes the reads below conclusive: 0x42 can then
  // come only from battery RAM and not from ROM byte 0.
  ASSERT_NE(m.cart()->rom[0], 0x42);

  g_sram[0x0123] = 0x5E;
  g_sram[0x1FFF] = 0x77;
  g_sram[0x0000] = 0x42;
  EXPECT_EQ(cpu_read8(&g_cpu, 0xFE, 0x0000), 0x42);
  EXPECT_EQ(g_cpu.open_bus, 0x42);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xFF, 0x0123), 0x5E);
  // The high byte sits at offset $2000, which wraps to index 0 and gives 0x4277.
  EXPECT_EQ(cpu_read16(&g_cpu, 0xFF, 0x1FFF), 0x0042 << 8 | 0x77);  // wraps by the size
  // The bridge's callbacks take the same answer.
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0xFE0123), 0x5E);
  // The bridge takes bank and offset as one 24-bit address. Offset $7FFF wraps to 0x7FFF & 0x1FFF
  // = 0x1FFF, where 0x77 was planted.
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0xFF7FFF), 0x77);
  EXPECT_FALSE(g_fail);
  // Above $8000 the banks stay ROM.
  EXPECT_EQ(cpu_read8(&g_cpu, 0xFE, 0x8000), *cart_getRomPtr(m.cart(), 0xFE, 0x8000));
}

TEST(BusSram, WordsSplitWhereBatteryRamEnds) {
  const std::vector<uint8_t> rom = make_lorom(0x20000);
  GuestMachine m(rom);
  // HiROM is used because its battery window at $6000-$7FFF directly meets ROM at $8000, so a
  // single word can straddle the two.
  m.reload_cart(kCartHiRom, rom, 0x2000);
  cpu_write16(&g_cpu, 0x20, 0x6000, 0x2211);
  EXPECT_EQ(g_sram[0], 0x11);
  EXPECT_EQ(g_sram[1], 0x22);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x20, 0x6000), 0x2211);
  // $20:7FFF is the last battery byte of its bank; $20:8000 is ROM.
  g_sram[0x1FFF] = 0x5C;
  // Fetched before the straddling write, so the same byte serves as the expected high half and
  // later as proof that ROM did not change.
  const uint8_t rom_high = *RomPtr(0x208000);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x20, 0x7FFF), (rom_high << 8) | 0x5C);
  // The two halves part ways: 0xDD is stored in the last battery byte and 0xEE is dropped at ROM.
  cpu_write16(&g_cpu, 0x20, 0x7FFF, 0xEEDD);
  EXPECT_EQ(g_sram[0x1FFF], 0xDD);
  EXPECT_EQ(*RomPtr(0x208000), rom_high);
}

TEST(BusRom, WordsPairOnlyContiguousHostBytes) {
  // 64 KiB LoROM: bank $01 $8000-$FFFF is ROM $8000-$FFFF, the last bytes of the image.
  GuestMachine m(make_lorom(0x10000));
  // The cases below treat 0xFFFF as the last byte of the image, which is true only for this size.
  ASSERT_EQ(m.cart()->rom_size, 0x10000u);
  const uint8_t* rom = g_rom;
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x8000), rom[0] | (rom[1] << 8));
  EXPECT_EQ(cpu_read16(&g_cpu, 0x01, 0xFFFE), rom[0xFFFE] | (rom[0xFFFF] << 8));

  // At $FFFF the high byte is $01:0000, the low WRAM mirror, not the byte after the image.
  g_ram[0x0000] = 0xE1;
  // The offset wraps inside bank $01. Taking the next host byte instead would read rom[0x10000],
  // one past the image.
  EXPECT_EQ(cpu_read16(&g_cpu, 0x01, 0xFFFF), 0xE100 | rom[0xFFFF]);
  EXPECT_EQ(g_cpu.open_bus, 0xE1);

  // Across the seam of a LoROM half bank ($40:7FFF -> $40:8000) the bytes are not neighbours.
  const uint8_t* lo = RomPtr(0x407FFF);
  const uint8_t* hi = RomPtr(0x408000);
  // If the two bytes were neighbours in the image, the read below would pass even with plain host
  // pairing, so this is checked first.
  ASSERT_NE(hi, lo + 1);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x40, 0x7FFF), *lo | (*hi << 8));
  EXPECT_FALSE(g_fail);
}

TEST(BusSpeed, RegionSpeedsWithAndWithoutMemsel) {
  struct SpeedCase {
    uint32_t address;
    uint32_t slow, fast;  // MEMSEL 0, MEMSEL 1
  };
  // The rows bracket each change of speed. Only $80:8000 and up and the banks from $C0 react to
  // MEMSEL. $80:7FFF stays at 8 because it lies below the ROM half of its bank.
  const SpeedCase cases[] = {
      {0x000000, 8, 8},   {0x001FFF, 8, 8},   {0x002100, 6, 6},   {0x003FFF, 6, 6},
      {0x004016, 12, 12}, {0x0041FF, 12, 12}, {0x004200, 6, 6},   {0x005FFF, 6, 6},
      {0x006000, 8, 8},   {0x008000, 8, 8},   {0x3FFFFF, 8, 8},   {0x408000, 8, 8},
      {0x7E0000, 8, 8},   {0x7FFFFF, 8, 8},   {0x808000, 8, 6},   {0x807FFF, 8, 8},
      {0xBFFFFF, 8, 6},   {0xC00000, 8, 6},   {0xFFFFFF, 8, 6},
  };
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  for (int memsel = 0; memsel < 2; memsel++) {
    // MEMSEL is set the way the guest sets it: a write to $420D, which the console ignores.
    cpu_write8(&g_cpu, 0x00, 0x420D, memsel ? 0xFF : 0x00);
    // The guest wrote 0xFF, yet the stored value must be exactly 1.
    EXPECT_EQ(g_memsel, memsel);
    for (const SpeedCase& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.address << " memsel " << memsel);
      EXPECT_EQ(cpu_region_speed(c.address), memsel ? c.fast : c.slow);
    }
  }
}

TEST(BusSpeed, PacedAccessesChargeTheirTimeFirst) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  // The checks below add up from this one starting point: 8, then 14 more is 22, 12 more is 34,
  // and two WRAM bytes at 8 each make 50.
  const uint64_t start = g_cpu.master_clock;
  cpu_read8_paced(&g_cpu, 0x00, 0x8000);
  EXPECT_EQ(g_cpu.master_clock - start, 8u);
  cpu_read16_paced(&g_cpu, 0x00, 0x1FFF);  // 8 for $1FFF, 6 for $2000
  EXPECT_EQ(g_cpu.master_clock - start, 22u);
  cpu_write8_paced(&g_cpu, 0x00, 0x4016, 0);
  EXPECT_EQ(g_cpu.master_clock - start, 34u);
  cpu_write16_paced(&g_cpu, 0x7E, 0x0000, 0x1234);
  EXPECT_EQ(g_cpu.master_clock - start, 50u);
  EXPECT_EQ(g_ram[0], 0x34);
}

}  // namespace

namespace {

// Kept at file level because the hook is a plain function pointer with no room for a context
// argument. Entries stay in call order, which the comparison relies on.
std::vector<std::pair<uint16_t, uint32_t>> s_stage_stores;
void note_stage_store(uint16_t offset, uint32_t pc24) { s_stage_stores.emplace_back(offset, pc24); }

TEST(BusHooks, StageWindowStoresOfBank7EAndTheLowMirror) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  cpu_set_stage_window_store_hook(note_stage_store);
  s_stage_stores.clear();
  cpu_write8(&g_cpu, 0x7E, 0x1E72, 1);
  cpu_write8(&g_cpu, 0x00, 0x1E79, 1);
  cpu_write8(&g_cpu, 0x7E, 0x1E71, 1);  // outside the window
  cpu_write8(&g_cpu, 0x7F, 0x1E72, 1);  // bank $7F is not watched
  cpu_write16(&g_cpu, 0x7E, 0x1E74, 0);
  cpu_write16(&g_cpu, 0x80, 0x1E71, 0);
  // The hook is global, so it is taken out before the comparison and cannot fire in later tests.
  cpu_set_stage_window_store_hook(nullptr);
  // Six stores give four entries. Each word store is reported once: the one at $1E74 as $1E75, and
  // the one at $1E71, whose high byte lies at $1E72, as $1E71.
  const std::vector<std::pair<uint16_t, uint32_t>> expected = {
      {0x1E72, g_interp_wlog_pc24}, {0x1E79, g_interp_wlog_pc24},
      {0x1E75, g_interp_wlog_pc24}, {0x1E71, g_interp_wlog_pc24}};
  EXPECT_EQ(s_stage_stores, expected);
}


// Points the address log at a private file for each test. The settings travel through environment
// variables, so each change of the range is followed by a log reset that makes it take effect.
struct AddressLogTest : testing::Test {
  // One file per test and process: ctest runs these tests side by side.
  std::string path = testing::TempDir() + "qf_wlog_addr_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                     std::to_string(getpid()) + ".txt";
  void SetUp() override {
    // First offset, last offset and file, with the offsets in hex. The bank is not part of the
    // range.
    const std::string spec = "0100:01ff:" + path;
    setenv("OSTRAVEIL_WLOG_ADDR", spec.c_str(), 1);
    wlog_reset_for_tests();
  }
  void TearDown() override {
    unsetenv("OSTRAVEIL_WLOG_ADDR");
    // Only single tests set the cap and the halt, but both are cleared here so that neither
    // carries over into the next test.
    unsetenv("OSTRAVEIL_WLOG_ADDR_CAP");
    unsetenv("OSTRAVEIL_WLOG_ADDR_HALT");
    wlog_reset_for_tests();
  }
};

TEST_F(AddressLogTest, LogsWritesInTheRangeOfAnyBank) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  // This name ends up on each log line as the writer, and is set back once the writes are done.
  g_last_vexlin_func = "I_IRQ_M1X1";
  cpu_write8(&g_cpu, 0x7E, 0x0150, 0x05);
  cpu_write16(&g_cpu, 0x00, 0x01FE, 0xBEEF);
  cpu_write8(&g_cpu, 0x7E, 0x0200, 0x06);  // outside the range
  // A linear WRAM index, not a bus address: 0x10150 must be logged as 7F:0150, with the last
  // argument as the via suffix.
  wlog_addr_note_direct(0x10150, 0x07, "wmdata");
  g_last_vexlin_func = "(none)";
  wlog_reset_for_tests();
  char frame[16];
  // The number is padded on the right to six places, so frame 0 becomes "f0" and five blanks
  // before the separating space.
  snprintf(frame, sizeof frame, "f%-6d", snes_frame_counter);
  const std::string f = frame;
  EXPECT_EQ(read_file_text(path), f + " 7E:0150=05 w1 I_IRQ_M1X1\n" +
                                 f + " 00:01FE=BEEF w2 I_IRQ_M1X1\n" +
                                 f + " 7F:0150=07 w1 I_IRQ_M1X1 via=wmdata\n");
}

TEST_F(AddressLogTest, CapLimitsTheLines) {
  // Set after the reset in SetUp, so this relies on the cap being read later than that.
  setenv("OSTRAVEIL_WLOG_ADDR_CAP", "2", 1);
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  for (int i = 0; i < 5; i++) cpu_write8(&g_cpu, 0x7E, 0x0100, static_cast<uint8_t>(i));
  wlog_reset_for_tests();
  const std::string log = read_file_text(path);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

TEST_F(AddressLogTest, HaltEndsTheProcessForPostMortem) {
  // Offset and minimum value, both in hex. 0x7F is one below the minimum, so the first write must
  // let the process carry on.
  setenv("OSTRAVEIL_WLOG_ADDR_HALT", "1ff:80", 1);
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  cpu_write8(&g_cpu, 0x7E, 0x01FF, 0x7F);  // below the minimum
  // The write runs in a child process, so exit code 42 does not end the test program. The word at
  // $01FE puts 0x80 at $01FF, which shows that the halt looks at the high byte on its own.
  EXPECT_EXIT(cpu_write16(&g_cpu, 0x7E, 0x01FE, 0x8000), testing::ExitedWithCode(42),
              "HALT: write of 80 to g_ram\\[01FF\\]");
}

}  // namespace
