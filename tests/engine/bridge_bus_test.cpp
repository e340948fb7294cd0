// The bridge's bus callbacks: what each kind of address counts in the epochs, the dynamic-read
// cache, the I/O word paths, the timing charge, and the deferred APU time with its flush.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bridge_fixture.h"
#include "engine/interp_bridge_bus.h"
#include "runtime/common_rtl.h"
#include "snes/apu.h"
#include "snes/cart.h"

namespace {

struct EpochDelta {
  uint64_t continuous, volatile_read, idle_live, dynamic;
};

EpochDelta delta(const InterpBridgeCounters& a, const InterpBridgeCounters& b) {
  return {b.continuous_read_epoch - a.continuous_read_epoch,
          b.volatile_read_epoch - a.volatile_read_epoch, b.idle_live_epoch - a.idle_live_epoch,
          b.dynamic_progress_epoch - a.dynamic_progress_epoch};
}

struct ReadCase {
  const char* name;
  uint32_t addr;
  bool continuous;
  bool volatile_read;
};

const ReadCase kReads[] = {
    {"WRAM bank $7E", 0x7E2000, false, false},
    {"WRAM bank $7F", 0x7F0010, false, false},
    {"low RAM through bank $00", 0x001000, true, false},
    {"low RAM through bank $80", 0x801FFF, true, false},
    {"ROM at $00:8000", 0x008000, false, false},
    {"ROM at $80:FFFF", 0x80FFFF, false, false},
    {"ROM in a high bank", 0xC01234, false, false},
    {"PPU read port $2137", 0x002137, true, true},
    {"APU port $2143", 0x002143, true, true},
    {"coprocessor window $3000", 0x003000, true, true},
    {"joypad serial $4017", 0x004017, true, true},
    {"HVBJOY $4212", 0x004212, true, true},
    {"RDNMI $4210 (not polled)", 0x004210, false, true},
    {"auto-joypad $4218", 0x004218, false, true},
    {"LoROM open window $6000", 0x006000, false, true},
};

TEST(BridgeBus, ReadsCountByKindOfAddress) {
  BridgeMachine m(lorom_program({}));
  for (const ReadCase& c : kReads) {
    SCOPED_TRACE(c.name);
    const InterpBridgeCounters before = interp_bridge_counters();
    bridge_bus_read(&g_cpu, c.addr);
    const EpochDelta d = delta(before, interp_bridge_counters());
    EXPECT_EQ(d.continuous, c.continuous ? 1u : 0u);
    EXPECT_EQ(d.idle_live, c.continuous ? 1u : 0u);
    EXPECT_EQ(d.volatile_read, c.volatile_read ? 1u : 0u);
    EXPECT_EQ(interp_bridge_counters().write_epoch, before.write_epoch);
  }
}

std::vector<uint8_t> with_sram(std::vector<uint8_t> image, int header) {
  image[header + 0x18] = 0x03;  // 8 KiB of battery RAM
  image[header + 0x16] = 0x02;  // ROM + RAM + battery
  rom_image_fix_checksum(&image, header);
  return image;
}

struct BoardCase {
  const char* name;
  std::vector<uint8_t> image;
};

// The bridge reads ROM pages itself; everywhere outside the register window (whose reads have
// side effects) it must answer what the guest bus answers, with the same open-bus byte.
TEST(BridgeBus, ReadsAnswerWhatTheGuestBusAnswers) {
  const BoardCase boards[] = {
      {"LoROM", lorom_program({})},
      {"LoROM with battery RAM", with_sram(lorom_program({}), kLoRomHeader)},
      {"HiROM", hirom_program({})},
      {"HiROM with battery RAM", with_sram(hirom_program({}), kHiRomHeader)},
  };
  for (const BoardCase& b : boards) {
    SCOPED_TRACE(b.name);
    BridgeMachine m(b.image);
    for (uint32_t i = 0; i < 0x20000; i++) g_ram[i] = uint8_t(i * 13 + (i >> 9));
    for (uint32_t i = 0; i < uint32_t(g_sram_size); i++) g_sram[i] = uint8_t(0xC3 ^ i);
    // A spread of offsets and the edges of the regions and of the 32 KiB ROM halves.
    std::vector<uint32_t> offsets = {0x1FFF, 0x6000, 0x7FFF, 0x8000, 0xFFFF};
    for (uint32_t offset = 0; offset < 0x10000; offset += 0x07F3) offsets.push_back(offset);
    for (uint32_t bank = 0; bank < 0x100; bank++) {
      for (uint32_t offset : offsets) {
        if (!(bank & 0x40) && offset >= 0x2000 && offset < 0x6000) continue;
        const uint32_t addr = bank << 16 | offset;
        g_cpu.open_bus = 0x5A;
        const uint8_t expected = cpu_read8(&g_cpu, uint8_t(bank), uint16_t(offset));
        const uint8_t expected_open_bus = g_cpu.open_bus;
        g_cpu.open_bus = 0x5A;
        ASSERT_EQ(bridge_bus_read(&g_cpu, addr), expected) << std::hex << addr;
        ASSERT_EQ(g_cpu.open_bus, expected_open_bus) << std::hex << addr;
      }
    }
  }
}

std::vector<uint32_t> s_stage_offsets;
void note_stage(uint16_t offset, uint32_t) { s_stage_offsets.push_back(offset); }

struct WriteOutcome {
  std::vector<uint8_t> ram;
  uint8_t open_bus;
  uint32_t bus_address;
  std::vector<uint32_t> stage_offsets;
  bool operator==(const WriteOutcome&) const = default;
};

// The bridge stores WRAM bytes itself; each store must leave what cpu_write8 leaves (the byte,
// the open-bus byte, the bus address) and reach the stage window's hook as cpu_write8 does.
TEST(BridgeBus, WramWritesLeaveWhatTheGuestBusLeaves) {
  BridgeMachine m(lorom_program({}));
  cpu_set_stage_window_store_hook(note_stage);
  auto store = [&](uint32_t addr, uint8_t value, bool bridge) {
    memset(g_ram, 0xEE, sizeof g_ram);
    g_cpu.open_bus = 0x5A;
    m.snes->cart->last_cpu_bus_address = 0;
    s_stage_offsets.clear();
    if (bridge)
      bridge_bus_write(&g_cpu, addr, value);
    else
      cpu_write8(&g_cpu, uint8_t(addr >> 16), uint16_t(addr), value);
    return WriteOutcome{std::vector<uint8_t>(g_ram, g_ram + sizeof g_ram), g_cpu.open_bus,
                        m.snes->cart->last_cpu_bus_address, s_stage_offsets};
  };
  const uint32_t addrs[] = {0x7E0000, 0x7E1E71, 0x7E1E72, 0x7E1E79, 0x7E1E7A, 0x7EFFFF,
                            0x7F0000, 0x7F1E72, 0x7FFFFF, 0x001E72, 0x001FFF, 0x3F0123,
                            0x801E79, 0xBF1000};
  for (uint32_t addr : addrs) {
    SCOPED_TRACE(testing::Message() << std::hex << addr);
    const uint8_t value = uint8_t(addr * 7 + 3);
    const WriteOutcome expected = store(addr, value, false);
    const uint64_t epoch = interp_bridge_counters().write_epoch;
    EXPECT_TRUE(store(addr, value, true) == expected);
    EXPECT_EQ(interp_bridge_counters().write_epoch, epoch + 1);
  }
  cpu_set_stage_window_store_hook(nullptr);
}

// What one instruction leaves behind on the bridge's bus.
struct StepOutcome {
  std::vector<uint8_t> ram;
  uint8_t regs[kInterp816SavedBytes];
  int cycles;
  uint8_t open_bus;
  uint32_t bus_address;
  uint32_t bus_cycles;
  uint64_t bus_master;
  uint64_t write_epoch, continuous_epoch, idle_live_epoch, dynamic_epoch;
  std::vector<uint8_t> dynamic_cache;
  std::vector<uint32_t> stage_offsets;
  bool operator==(const StepOutcome&) const = default;
};

// The bridge's own step makes the two byte accesses of a word at once where both fall in one ROM
// or WRAM page, and takes the opcode from the run loop; the callback step moves every byte
// through the callbacks. Words across page edges, in the low-RAM mirror and over the stage
// window, stores, read-modify-writes (high byte first) and operand fetches must leave the same.
TEST(BridgeBus, WordAccessesLeaveWhatByteAccessesLeave) {
  // ROM code: LDA $9FFF (operand across the $A000 page edge), LDA $8010, JMP $8000.
  BridgeMachine m(lorom_program({{0x009FFC, {0xAD, 0xFF, 0x9F}},
                                 {0x009FF0, {0xAD, 0x10, 0x80}},
                                 {0x009FE0, {0x4C, 0x00, 0x80}}}));
  cpu_set_stage_window_store_hook(note_stage);
  Interp816* ctx = interp816_init(&g_cpu, bridge_bus_read, bridge_bus_write);
  ASSERT_NE(ctx, nullptr);
  ctx->read16 = bridge_bus_read_word;
  ctx->write16 = bridge_bus_write_word;
  bridge_bus_map_check();
  s_bus_map_trusted = 1;

  struct Case {
    const char* name;
    uint32_t pc;                // 24-bit
    std::vector<uint8_t> code;  // placed at pc when pc is in WRAM
    uint16_t dp;
    uint8_t db;
    uint8_t fastrom = 0;  // the MEMSEL switch: banks $80 up then run at 6 master clocks
  };
  const Case cases[] = {
      {"LDA long within a page", 0x7E3000, {0xAF, 0x00, 0x20, 0x7E}, 0, 0},
      {"LDA long across a page edge", 0x7E3000, {0xAF, 0xFF, 0x1F, 0x7E}, 0, 0},
      {"LDA long at the end of bank $7F", 0x7E3000, {0xAF, 0xFF, 0xFF, 0x7F}, 0, 0},
      {"LDA dp in the low-RAM mirror", 0x7E3000, {0xA5, 0x10}, 0, 0},
      {"LDA abs from low RAM into the registers", 0x7E3000, {0xAD, 0xFF, 0x1F}, 0, 0},
      {"LDA abs in ROM", 0x7E3000, {0xAD, 0x10, 0x80}, 0, 0},
      {"LDA (dp),Y through a WRAM pointer", 0x7E3000, {0xB1, 0x20}, 0x0100, 0x7E},
      {"STA long within a page", 0x7E3000, {0x8F, 0x00, 0x40, 0x7E}, 0, 0},
      {"STA long onto the stage window", 0x7E3000, {0x8F, 0x71, 0x1E, 0x7E}, 0, 0},
      {"STA long off the stage window", 0x7E3000, {0x8F, 0x79, 0x1E, 0x7E}, 0, 0},
      {"STA abs in the low-RAM mirror", 0x7E3000, {0x8D, 0x00, 0x10}, 0, 0},
      {"STA abs across the low-RAM edge", 0x7E3000, {0x8D, 0xFF, 0x1F}, 0, 0},
      {"ASL abs in bank $7E", 0x7E3000, {0x0E, 0x00, 0x50}, 0, 0x7E},
      {"INC abs in the low-RAM mirror", 0x7E3000, {0xEE, 0x00, 0x10}, 0, 0},
      {"TSB dp across a page edge", 0x7E3000, {0x04, 0xFF}, 0x1F00, 0},
      {"operand fetch across a WRAM page edge", 0x7E1FFE, {0xAD, 0x00, 0x20}, 0, 0x7E},
      {"operand fetch across a ROM page edge", 0x009FFC, {}, 0, 0},
      {"LDA abs from ROM code", 0x009FF0, {}, 0, 0},
      {"JMP abs from ROM code", 0x009FE0, {}, 0, 0},
      {"LDA abs from FastROM code", 0x809FF0, {}, 0, 0x80, 1},
  };
  auto run = [&](const Case& c, int how) {
    g_memsel = c.fastrom;
    bridge_bus_map_check();
    for (size_t i = 0; i < sizeof g_ram; i++) g_ram[i] = uint8_t(i * 13 + (i >> 9));
    g_ram[0x0120] = 0xF0;  // the (dp),Y pointer: $7E:1FF0 + Y
    g_ram[0x0121] = 0x1F;
    for (size_t i = 0; i < c.code.size(); i++) g_ram[(c.pc & 0x1FFFF) + i] = c.code[i];
    const uint8_t opcode = bridge_bus_read(&g_cpu, c.pc);  // as the run loop reads it
    interp816_reset(ctx);
    ctx->e = 0;
    ctx->mf = ctx->xf = 0;
    ctx->a = 0x1234;
    ctx->x = 0x0002;
    ctx->y = 0x0010;
    ctx->sp = 0x01FF;
    ctx->dp = c.dp;
    ctx->db = c.db;
    ctx->k = uint8_t(c.pc >> 16);
    ctx->pc = uint16_t(c.pc);
    g_cpu.open_bus = 0x5A;
    m.snes->cart->last_cpu_bus_address = 0;
    s_stage_offsets.clear();
    interp_bridge_reset_dynamic_cache();
    BridgeMachine::set_bus_timing(true);
    const InterpBridgeCounters before = interp_bridge_counters();
    StepOutcome out{};
    if (how == 0)
      out.cycles = interp816_runOpcode(ctx);
    else if (how == 1)
      out.cycles = bridge_interp_step(ctx);
    else {
      // The run loop charges the opcode's read itself.
      if (!kBridgeFetchedStepIsCallbackStep) {
        s_interp_bus_cycles = 1;
        s_interp_bus_master = bridge_bus_access_master(c.pc);
      }
      out.cycles = bridge_interp_step_fetched(ctx, c.pc, opcode);
    }
    const InterpBridgeCounters after = interp_bridge_counters();
    BridgeMachine::set_bus_timing(false);
    out.ram.assign(g_ram, g_ram + sizeof g_ram);
    memcpy(out.regs, &ctx->a, sizeof out.regs);
    out.open_bus = g_cpu.open_bus;
    out.bus_address = m.snes->cart->last_cpu_bus_address;
    out.bus_cycles = after.bus_cycles;
    out.bus_master = after.bus_master;
    out.write_epoch = after.write_epoch - before.write_epoch;
    out.continuous_epoch = after.continuous_read_epoch - before.continuous_read_epoch;
    out.idle_live_epoch = after.idle_live_epoch - before.idle_live_epoch;
    out.dynamic_epoch = after.dynamic_progress_epoch - before.dynamic_progress_epoch;
    out.dynamic_cache.assign(s_bridge_dynamic_values,
                             s_bridge_dynamic_values + sizeof s_bridge_dynamic_values);
    out.stage_offsets = s_stage_offsets;
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StepOutcome bytes = run(c, 0);
    EXPECT_GT(bytes.bus_cycles, 0u);
    EXPECT_TRUE(run(c, 1) == bytes);
    EXPECT_TRUE(run(c, 2) == bytes);
  }
  s_bus_map_trusted = 0;
  g_memsel = 0;
  interp816_free(ctx);
  cpu_set_stage_window_store_hook(nullptr);
}

TEST(BridgeBus, ReadsFollowACartridgeReloadedInPlace) {
  // Battery RAM added to the same board: $70:0000 stops being ROM.
  BridgeMachine m(lorom_program({}));
  const uint8_t rom_byte = bridge_bus_read(&g_cpu, 0x700000);
  EXPECT_EQ(rom_byte, m.snes->cart->rom[lorom_offset(0x700000) % m.snes->cart->rom_size]);
  ASSERT_TRUE(cart_load(m.snes->cart, kCartLoRom, m.rom.data(), int(m.rom.size()), 0x2000));
  g_rom = m.snes->cart->rom;
  g_sram = m.snes->cart->sram;
  g_sram_size = int(m.snes->cart->sram_size);
  g_sram[0] = uint8_t(~rom_byte);
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0x700000), uint8_t(~rom_byte));
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0x700000), cpu_read8(&g_cpu, 0x70, 0x0000));
}

TEST(BridgeBus, ChargesTheGuestBusSpeed) {
  for (int memsel = 0; memsel < 2; memsel++) {
    g_memsel = uint8_t(memsel);
    for (uint32_t bank = 0; bank < 0x100; bank++)
      for (uint32_t offset = 0; offset < 0x10000; offset += 0x100)
        for (uint32_t edge : {0u, 0xFFu}) {
          const uint32_t addr = bank << 16 | (offset + edge);
          ASSERT_EQ(bridge_bus_access_master(addr), cpu_region_speed(addr)) << std::hex << addr;
        }
  }
  g_memsel = 0;
}

TEST(BridgeBus, DynamicCacheCountsNewValuesOnly) {
  BridgeMachine m(lorom_program({}));
  InterpBridgeCounters before = interp_bridge_counters();
  g_ram[0x100] = 7;
  bridge_bus_read(&g_cpu, 0x000100);
  bridge_bus_read(&g_cpu, 0x000100);
  EpochDelta d = delta(before, interp_bridge_counters());
  EXPECT_EQ(d.continuous, 2u);
  EXPECT_EQ(d.dynamic, 1u);

  g_ram[0x100] = 8;
  before = interp_bridge_counters();
  bridge_bus_read(&g_cpu, 0x000100);
  EXPECT_EQ(delta(before, interp_bridge_counters()).dynamic, 1u);

  // $00:0010 and $00:0050 share slot 16: alternating between them is progress every time.
  before = interp_bridge_counters();
  for (int i = 0; i < 4; i++) bridge_bus_read(&g_cpu, i % 2 ? 0x000050 : 0x000010);
  EXPECT_EQ(delta(before, interp_bridge_counters()).dynamic, 4u);
}

TEST(BridgeBus, CacheSlotsAreTheResiduesRawBytes) {
  BridgeMachine m(lorom_program({}));
  g_ram[0x0123] = 0xAB;
  bridge_bus_read(&g_cpu, 0x800123);  // slot (0x800123 ^ 0x8001 ^ 0x80) % 64 = 34
  uint8_t block[kInterpBridgeResidueSize];
  interp_bridge_rb_state_save(block);
  const uint8_t* slot = block + 72 + 34 * 8;
  const uint8_t expected[8] = {0x23, 0x01, 0x80, 0x00, 0xAB, 0x01, 0x00, 0x00};
  EXPECT_EQ(0, memcmp(slot, expected, 8));
}

TEST(BridgeBus, ResetClearsCacheAndEpochs) {
  BridgeMachine m(lorom_program({}));
  bridge_bus_read(&g_cpu, 0x004212);
  bridge_bus_write(&g_cpu, 0x7E0000, 1);
  interp_bridge_reset_dynamic_cache();
  const InterpBridgeCounters c = interp_bridge_counters();
  EXPECT_EQ(c.write_epoch + c.continuous_read_epoch + c.volatile_read_epoch + c.idle_live_epoch +
                c.dynamic_progress_epoch,
            0u);
  const InterpBridgeCounters before = interp_bridge_counters();
  bridge_bus_read(&g_cpu, 0x004212);  // the slot is empty again: new
  EXPECT_EQ(delta(before, interp_bridge_counters()).dynamic, 1u);
}

struct WordCase {
  const char* name;
  uint32_t lo;
  bool served;
  bool continuous;
};

const WordCase kWords[] = {
    {"auto-joypad $4218", 0x004218, true, false},
    {"APU ports $2140", 0x002140, true, true},
    {"high byte is HVBJOY", 0x004211, true, true},
    {"low RAM", 0x001000, false, false},
    {"WRAM bank", 0x7E2000, false, false},
    {"I/O offset in a high bank", 0x402140, false, false},
    {"last byte of the window", 0x005FFF, false, false},
    {"ROM", 0x008000, false, false},
};

TEST(BridgeBus, WordReadsServeOnlyIoWords) {
  BridgeMachine m(lorom_program({}));
  for (const WordCase& c : kWords) {
    SCOPED_TRACE(c.name);
    BridgeMachine::set_bus_timing(true);
    const InterpBridgeCounters before = interp_bridge_counters();
    uint16_t word = 0;
    EXPECT_EQ(bridge_bus_read_word(&g_cpu, c.lo, c.lo + 1, &word), c.served);
    const InterpBridgeCounters after = interp_bridge_counters();
    if (c.served) {
      EXPECT_EQ(after.bus_cycles, 2u);
      EXPECT_EQ(after.bus_master,
                bridge_bus_access_master(c.lo) + bridge_bus_access_master(c.lo + 1));
      EXPECT_EQ(after.volatile_read_epoch - before.volatile_read_epoch, 1u);
      EXPECT_EQ(after.continuous_read_epoch - before.continuous_read_epoch, c.continuous ? 1u : 0u);
      EXPECT_EQ(after.idle_live_epoch, before.idle_live_epoch);
    } else {
      EXPECT_EQ(after.bus_cycles, 0u);
      EXPECT_EQ(after.volatile_read_epoch, before.volatile_read_epoch);
    }
  }
  BridgeMachine::set_bus_timing(false);
}

TEST(BridgeBus, ChargesOnlyWhileAnInstructionRuns) {
  BridgeMachine m(lorom_program({}));
  BridgeMachine::set_bus_timing(false);
  bridge_bus_read(&g_cpu, 0x004016);
  bridge_bus_write(&g_cpu, 0x7E0000, 1);
  EXPECT_EQ(interp_bridge_counters().bus_cycles, 0u);
  BridgeMachine::set_bus_timing(true);
  bridge_bus_read(&g_cpu, 0x004016);  // 12
  bridge_bus_write(&g_cpu, 0x7E0000, 1);  // 8
  bridge_bus_read(&g_cpu, 0x002100);  // 6
  EXPECT_EQ(interp_bridge_counters().bus_cycles, 3u);
  EXPECT_EQ(interp_bridge_counters().bus_master, 26u);
  BridgeMachine::set_bus_timing(false);
}

// ---- Deferred APU time ----

constexpr double kApuPerMaster = 0.0478162566318193;

// The callbacks run inside a run, where the bridge drives the audio unit (the runtime's own
// catch-up accounting stands still then).
struct InsideARun {
  InsideARun() { g_interp_apu_driving = 1; }
  ~InsideARun() { g_interp_apu_driving = 0; }
};

TEST(BridgeApu, PortReadFlushesPendingTimeFirst) {
  BridgeMachine m(lorom_program({}));
  InsideARun run;
  m.snes->apu_debt = 0.0;
  const uint32_t apu_before = m.snes->apu->cycles;
  g_cpu.master_clock = 123456;
  BridgeMachine::set_apu_pending(500);
  bridge_bus_read(&g_cpu, 0x7E2140);  // WRAM: nothing happens
  EXPECT_EQ(interp_bridge_counters().apu_pending_master, 500u);
  bridge_bus_read(&g_cpu, 0x002140);
  EXPECT_EQ(interp_bridge_counters().apu_pending_master, 0u);
  const double owed = 500 * kApuPerMaster;  // 23.908... APU cycles
  EXPECT_EQ(m.snes->apu->cycles - apu_before, uint32_t(owed));
  EXPECT_NEAR(m.snes->apu_debt, owed - std::floor(owed), 1e-9);
  EXPECT_EQ(g_apu_last_sync_master, 123456u);
}

TEST(BridgeApu, HalfAFrameOfMasterClocksIsHalfAFrameOfApuCycles) {
  BridgeMachine m(lorom_program({}));
  InsideARun run;
  m.snes->apu_debt = 0.0;
  const uint32_t apu_before = m.snes->apu->cycles;
  BridgeMachine::set_apu_pending(kSnesClocksPerFrame / 2);
  bridge_apu_flush(&g_cpu);
  // 17,088 APU cycles per frame of 357,368 master clocks: 8,544 for half a frame (the catch-up
  // runs at most 10,000 at a time, so half a frame still fits in one). Nothing looks at the unit
  // yet, so they are only owed; they run as soon as something does.
  EXPECT_EQ(m.snes->apu->cycles, apu_before);
  EXPECT_EQ(m.snes->apu->owed_cycles, 8544u);
  apu_settle(m.snes->apu);
  EXPECT_EQ(m.snes->apu->cycles - apu_before, 8544u);
  EXPECT_NEAR(m.snes->apu_debt, 0.0, 1e-6);
  EXPECT_EQ(interp_bridge_counters().apu_pending_master, 0u);
}

TEST(BridgeApu, PortWritesSettleFirstAndRmwWordsAreRefused) {
  BridgeMachine m(lorom_program({}));
  InsideARun run;
  const uint64_t writes = interp_bridge_counters().write_epoch;
  BridgeMachine::set_apu_pending(300);
  bridge_bus_write(&g_cpu, 0x002141, 0x12);
  EXPECT_EQ(interp_bridge_counters().apu_pending_master, 0u);

  BridgeMachine::set_apu_pending(300);
  EXPECT_EQ(bridge_bus_write_word(&g_cpu, 0x002140, 0x002141, 0xBEEF, 1), 0);
  EXPECT_EQ(interp_bridge_counters().apu_pending_master, 300u);  // refused before anything
  EXPECT_EQ(bridge_bus_write_word(&g_cpu, 0x002140, 0x002141, 0xBEEF, 0), 1);
  EXPECT_EQ(interp_bridge_counters().apu_pending_master, 0u);
  EXPECT_EQ(bridge_bus_write_word(&g_cpu, 0x7E2140, 0x7E2141, 0xBEEF, 0), 0);
  EXPECT_EQ(interp_bridge_counters().write_epoch - writes, 2u);  // one per write served
}

TEST(BridgeApu, FrameTimelineSyncsToTheClockInsteadOfConvertingTime) {
  BridgeMachine m(lorom_program({}));
  InsideARun run;
  const uint8_t valid = g_apu_frame_time_valid, extended = g_extended_frame_timing;
  g_apu_frame_time_valid = 1;
  g_extended_frame_timing = 1;
  m.snes->apu->mapping_valid = 1;
  m.snes->apu_debt = 0.5;
  g_cpu.master_clock = 4242;
  BridgeMachine::set_apu_pending(kSnesClocksPerFrame / 2);
  bridge_apu_flush(&g_cpu);
  EXPECT_EQ(interp_bridge_counters().apu_pending_master, 0u);
  EXPECT_EQ(m.snes->apu_debt, 0.5);  // the pending amount is not converted
  EXPECT_EQ(g_apu_last_sync_master, 4242u);

  // Without extended frame timing the timeline does not apply to a plain cartridge.
  g_extended_frame_timing = 0;
  BridgeMachine::set_apu_pending(kSnesClocksPerFrame / 2);
  bridge_apu_flush(&g_cpu);
  EXPECT_NEAR(m.snes->apu_debt, 0.5, 1e-6);  // 8,544 cycles added and run
  g_apu_frame_time_valid = valid;
  g_extended_frame_timing = extended;
}

TEST(BridgeApu, NoMachineDropsPendingTime) {
  Snes* saved = g_snes;
  g_snes = nullptr;
  BridgeMachine::set_apu_pending(900);
  bridge_apu_flush(&g_cpu);
  EXPECT_EQ(interp_bridge_counters().apu_pending_master, 0u);
  g_snes = saved;
}

}  // namespace
