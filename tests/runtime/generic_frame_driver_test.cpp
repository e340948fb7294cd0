// The generic frame driver's boot policy and game record, and SimpleHdma's table walk with its
// bounds: WRAM banks, the end of a channel, and tables or data that leave WRAM.
#include "runtime/generic_frame_driver.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rtl_test_machine.h"
#include "runtime/rtl_machine.h"
#include "snes/dma.h"
#include "snes/ppu.h"

TEST(GenericFrameDriver, TheBootPolicyKeepsAtMostEightPokes) {
  FrameDriverBootPolicy policy{};
  for (uint32_t i = 0; i < 8; ++i) policy.pokes[i] = {0x7E0000u + i, static_cast<uint8_t>(i), {}};
  policy.count = 9;
  policy.entry = 0xC08000;
  snes_generic_frame_driver_set_boot_policy(&policy);
  const FrameDriverBootPolicy* stored = snes_generic_frame_driver_boot_policy();
  EXPECT_EQ(stored->count, 8u);
  EXPECT_EQ(stored->entry, 0xC08000u);
  EXPECT_EQ(stored->pokes[7].address, 0x7E0007u);
  snes_generic_frame_driver_set_boot_policy(nullptr);
  EXPECT_EQ(stored->count, 0u);
  EXPECT_EQ(stored->entry, 0u);
}

TEST(GenericFrameDriver, ItsGameRecordKeepsTheLastNonEmptyName) {
  const RtlGameInfo* info = snes_generic_frame_driver_game_info(nullptr);
  EXPECT_STREQ(info->name, "variant");
  EXPECT_STREQ(info->save_prefix, "save");
  EXPECT_EQ(info->run_frame, snes_generic_frame_driver_run_frame);
  EXPECT_EQ(info->draw_ppu_frame, snes_generic_frame_driver_draw_ppu_frame);
  EXPECT_EQ(info->session_reset, snes_generic_frame_driver_reset);
  EXPECT_EQ(info->init, nullptr);
  EXPECT_EQ(info->input_filter, nullptr);
  std::string long_name(80, 'n');
  info = snes_generic_frame_driver_game_info(long_name.c_str());
  EXPECT_EQ(std::string(info->name), std::string(63, 'n'));
  info = snes_generic_frame_driver_game_info("");
  EXPECT_EQ(std::string(info->name), std::string(63, 'n'));
  snes_generic_frame_driver_game_info("variant");
}

namespace {

// Channel 0 as HDMA towards CGDATA ($2122), which turns every pair of bytes into one colour.
void set_channel(Dma* dma, uint8_t bank, uint16_t address, uint8_t mode, bool indirect,
                 uint8_t indirect_bank = 0) {
  DmaChannel& c = dma->channel[0];
  c.hdma_enabled = 1;
  c.a_bank = bank;
  c.a_address = address;
  c.mode = mode;
  c.indirect = indirect ? 1 : 0;
  c.indirect_bank = indirect_bank;
  c.b_address = 0x22;
}

void put(uint32_t wram_offset, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) g_ram[wram_offset++] = b;
}

struct HdmaRun {
  SimpleHdma state;
  void lines(int n) {
    for (int i = 0; i < n; ++i) SimpleHdma_DoLine(&state);
  }
};

}  // namespace

TEST(SimpleHdma, BankSevenFReadsWramFromTheSecondHalf) {
  RtlTestMachine m;
  put(0x01000, {0x01, 0xAA, 0x01, 0xBB, 0x00});
  put(0x11000, {0x01, 0x34, 0x01, 0x12, 0x00, 0x01, 0x99, 0x01, 0x99});
  set_channel(m.snes->dma, 0x7F, 0x1000, 0, false);
  HdmaRun run;
  SimpleHdma_Init(&run.state, 0);
  ASSERT_EQ(run.state.table, g_ram + 0x11000);
  run.lines(2);
  EXPECT_EQ(m.snes->ppu->cgram[0], 0x1234);
  run.lines(1);
  EXPECT_EQ(run.state.table, nullptr) << "a zero count ends the channel for the frame";
  run.lines(4);
  EXPECT_EQ(m.snes->ppu->cgram[1], 0) << "nothing after the end";
}

TEST(SimpleHdma, LowBankMirrorAndRepeatEntries) {
  RtlTestMachine m;
  put(0x00200, {0x82, 0x01, 0x02, 0x00});  // repeat: a byte on each of 2 lines
  set_channel(m.snes->dma, 0x80, 0x0200, 0, false);
  HdmaRun run;
  SimpleHdma_Init(&run.state, 0);
  ASSERT_EQ(run.state.table, g_ram + 0x0200) << "banks $80-$BF below $2000 are low WRAM";
  run.lines(2);
  EXPECT_EQ(m.snes->ppu->cgram[0], 0x0201);
  run.lines(1);
  EXPECT_EQ(run.state.table, nullptr);
}

TEST(SimpleHdma, AChannelThatLeavesWramStops) {
  struct Case {
    const char* name;
    uint8_t mode;
    bool indirect;
    uint16_t table;
    int writes_expected;
  } cases[] = {
      {"a new entry past the end of WRAM", 0, false, 0xFFFE, 1},
      {"a transfer running off the end", 1, false, 0xFFFE, 1},
      {"indirect data running off the end", 1, true, 0xF000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtlTestMachine m;
    put(0x1FFFE, {0x01, 0x56});        // at $7F:FFFE: count 1, one data byte
    put(0x1F000, {0x01, 0xFF, 0xFF});  // at $7F:F000: count 1, data at $7F:FFFF
    set_channel(m.snes->dma, 0x7F, c.table, c.mode, c.indirect, 0x7F);
    HdmaRun run;
    SimpleHdma_Init(&run.state, 0);
    m.snes->ppu->cgram_second_write = 0;
    run.lines(3);
    EXPECT_EQ(run.state.table, nullptr);
    EXPECT_EQ(m.snes->ppu->cgram_second_write, c.writes_expected & 1) << "bytes written to CGDATA";
  }
}

TEST(SimpleHdma, ADisabledChannelHasNoTable) {
  RtlTestMachine m;
  set_channel(m.snes->dma, 0x7E, 0x0000, 0, false);
  m.snes->dma->channel[0].hdma_enabled = 0;
  SimpleHdma state;
  SimpleHdma_Init(&state, 0);
  EXPECT_EQ(state.table, nullptr);
  SimpleHdma_DoLine(&state);
}

#include "rom_machine.h"

namespace {

// sei; loop at $8001: inc $20; bra loop. NMI: inc $22; rti. A two-byte HDMA entry (count 1, one
// data byte) sits in the last two bytes of the image.
std::vector<uint8_t> generic_test_rom() {
  return make_program_rom({{0x8000, {0x78, 0xE6, 0x20, 0x80, 0xFC}},
                           {0x8040, {0xE6, 0x22, 0x40}},
                           {0xFFFE, {0x01, 0x56}}},
                          0x8040, 0x8040);
}

struct GenericDriverMachine : RomMachine {
  explicit GenericDriverMachine(const std::vector<uint8_t>& rom = generic_test_rom())
      : RomMachine(rom) {
    snes_generic_frame_driver_reset();
    snes_generic_frame_driver_set_boot_policy(nullptr);
    info.run_frame = snes_generic_frame_driver_run_frame;
    info.draw_ppu_frame = snes_generic_frame_driver_draw_ppu_frame;
  }
  ~GenericDriverMachine() {
    snes_generic_frame_driver_reset();
    snes_generic_frame_driver_set_boot_policy(nullptr);
  }
};

}  // namespace

TEST(GenericFrameDriver, TheBootPolicyPokesAndPicksTheEntryBeforeTheFirstFrame) {
  GenericDriverMachine m;
  FrameDriverBootPolicy policy{};
  policy.pokes[0] = {0x7E0030, 0xAB, {}};
  policy.pokes[1] = {0x000031, 0xCD, {}};
  policy.count = 2;
  policy.entry = 0xFF008001;  // upper bits are ignored; skips the SEI
  snes_generic_frame_driver_set_boot_policy(&policy);
  testing::internal::CaptureStderr();
  m.run(1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[frame-driver] boot policy: 2 poke(s), entry $008001\n"), std::string::npos)
      << err;
  EXPECT_EQ(g_ram[0x30], 0xAB);
  EXPECT_EQ(g_ram[0x31], 0xCD);
  EXPECT_GT(g_ram[0x20], 0);
  uint64_t master = g_cpu.master_clock;
  m.snes->nmi_enabled = 1;
  m.run(2);
  EXPECT_EQ(g_ram[0x22], 2) << "later frames begin with the NMI";
  EXPECT_GE(g_cpu.master_clock - master, 2u * 357368) << "fixed frames of 357,368 clocks";
  EXPECT_LT(g_cpu.master_clock - master, 2u * 357368 + 100);
}

TEST(GenericFrameDriver, WithoutAnEntryTheBootStartsAtTheResetVector) {
  GenericDriverMachine m;
  FrameDriverBootPolicy policy{};
  policy.pokes[0] = {0x7E0040, 0x11, {}};
  policy.count = 1;
  snes_generic_frame_driver_set_boot_policy(&policy);
  testing::internal::CaptureStderr();
  m.run(1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[frame-driver] boot policy: 1 poke(s), entry $008000\n"), std::string::npos)
      << err;
  EXPECT_EQ(g_ram[0x40], 0x11);
}

// A general DMA of 64 KiB (some 1.5 frames) starts with the V-IRQ of line 100 enabled and I
// clear: the IRQ rises while the DMA holds the processor, and the frame's time runs out inside
// it, so the frame's run ends right after the MDMAEN write with the IRQ waiting for the next
// instruction. The next frame must run that LDA #2 before it takes the IRQ, whose handler keeps
// the A it interrupted in $30 (1, still the MDMAEN mask, if the IRQ came straight after the
// write).
TEST(GenericFrameDriver, AnIrqThatRoseDuringADmaEndingTheFrameWaitsForTheNextInstruction) {
  const std::vector<uint8_t> rom = make_program_rom(
      {{0x8000,
        {0x18, 0xFB, 0x58,                          // clc; xce; cli
         0xA9, 0x64, 0x8D, 0x09, 0x42,              // VTIME = 100
         0x9C, 0x0A, 0x42,                          //
         0xA9, 0x20, 0x8D, 0x00, 0x42,              // NMITIMEN = $20: the V-IRQ alone
         0x9C, 0x00, 0x43,                          // channel 0: A to B, one register,
         0xA9, 0xFF, 0x8D, 0x01, 0x43,              //   to $21FF,
         0x9C, 0x02, 0x43, 0xA9, 0x80, 0x8D, 0x03,  //   from $00:8000,
         0x43, 0x9C, 0x04, 0x43,                    //
         0x9C, 0x05, 0x43, 0x9C, 0x06, 0x43,        //   65,536 bytes
         0xA9, 0x01, 0x8D, 0x0B, 0x42,              // lda #1; sta MDMAEN
         0xA9, 0x02,                                // lda #2
         0x80, 0xFE}},                              // bra self
       // IRQ: the first one keeps A in $30 and counts in $31; each acknowledges the IRQ.
       {0x8060, {0xA6, 0x31, 0xD0, 0x04, 0x85, 0x30, 0xE6, 0x31, 0xAD, 0x11, 0x42, 0x40}},
       {0x8070, {0x40}}},
      0x8070, 0x8060);
  GenericDriverMachine m(rom);
  m.run(1);
  ASSERT_EQ(g_ram[0x31], 0) << "taken in the frame the MDMAEN write ended";
  m.run(1);
  ASSERT_EQ(g_ram[0x31], 1);
  EXPECT_EQ(g_ram[0x30], 2);
}

TEST(SimpleHdma, ATableRunningOffTheEndOfTheRomStops) {
  GenericDriverMachine m;
  set_channel(m.snes->dma, 0x80, 0xFFFE, 0, false);
  HdmaRun run;
  SimpleHdma_Init(&run.state, 0);
  ASSERT_EQ(run.state.table, m.snes->cart->rom + 0x7FFE);
  ASSERT_EQ(m.snes->cart->rom_size, 0x8000u);
  m.snes->ppu->cgram_second_write = 0;
  run.lines(1);
  EXPECT_EQ(m.snes->ppu->cgram_buffer, 0x56);
  run.lines(1);
  EXPECT_EQ(run.state.table, nullptr) << "the next entry would lie past the image";
}

// An NMI enable written in vblank while the flag is up raises the NMI; this driver delivers it
// within the frame too, and the main program goes on after it.
TEST(GenericFrameDriver, DeliversAnNmiThatAnEnableRaised) {
  // sei; clc; xce; wait: lda $4212; bpl wait; lda #$80; sta $4200; lda #1; sta $24;
  // loop: inc $20; bra loop. NMI: inc $22; rti.
  GenericDriverMachine m(make_program_rom(
      {{0x8000, {0x78, 0x18, 0xFB, 0xAD, 0x12, 0x42, 0x10, 0xFB, 0xA9, 0x80, 0x8D, 0x00, 0x42,
                 0xA9, 0x01, 0x85, 0x24, 0xE6, 0x20, 0x80, 0xFC}},
       {0x8040, {0xE6, 0x22, 0x40}},
       {0x8050, {0x40}}},
      0x8040, 0x8050));
  m.run(1);
  EXPECT_EQ(g_ram[0x22], 1) << "the NMI came in the first frame, which begins with none";
  EXPECT_EQ(g_ram[0x24], 1) << "the main program went on";
}
