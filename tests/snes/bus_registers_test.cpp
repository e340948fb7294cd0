// The console's bus decoder, the WRAM port and the S-CPU I/O registers: status reads, the
// multiplier and divider, the timer registers, the DMA start charge and the $4212 polling
// advance with the timer IRQs it passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snes/apu.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/snes.h"
#include "snes_test_machine.h"

namespace {

// Drives the console through its bus functions and checks the results both in register reads and
// in the machine's own fields. Most cases build a fresh TestMachine, place the beam or set a few
// fields, do one bus access and compare. WRAM writes and master clock charges are seen through
// global hooks that feed the file-level log and counter, so a test resets its collector, installs
// the hook, acts and removes the hook again. The later tests follow the split between the master
// clock and the beam: polling $4212 moves the beam ahead, and the clock then catches up with that
// lead.
struct WramLogEntry {
  uint32_t offset;
  uint8_t value;
  std::string tag;
};
std::vector<WramLogEntry> s_wram_log;
// The hook is a plain function pointer and can carry no state, so the entries go to a file-level
// vector. Clear it before installing the hook, or entries of an earlier test are counted too.
void log_wram(uint32_t offset, uint8_t value, const char* tag) { s_wram_log.push_back({offset, value, tag}); }

uint64_t s_charge = 0;
// Adds instead of assigning, so the total holds however many calls one register write makes. Set
// s_charge to 0 before installing the hook.
void capture_charge(Snes*, uint64_t clocks) { s_charge += clocks; }

}  // namespace

TEST(Bus, WramBanksAndTheLowMirror) {
  TestMachine m;
  Snes* s = m.snes;
  s_wram_log.clear();
  snes_set_wram_write_log_hook(log_wram);
  snes_write(s, 0x7E1234, 0x11);
  // The last byte of WRAM: bank $7F adds $10000 to the offset, so $7F:FFFF lands at $1FFFF.
  snes_write(s, 0x7FFFFF, 0x22);
  snes_write(s, 0x800123, 0x33);  // bank $80 low mirror
  // The hook is global, so it is taken out before the checks and later writes log nothing.
  snes_set_wram_write_log_hook(nullptr);

  EXPECT_EQ(m.wram[0x1234], 0x11);
  EXPECT_EQ(m.wram[0x1FFFF], 0x22);
  EXPECT_EQ(m.wram[0x0123], 0x33);
  EXPECT_EQ(snes_read(s, 0x001234), 0x11) << "bank $00 mirrors the low 8 KiB";
  EXPECT_EQ(snes_read(s, 0x3F0123), 0x33);
  // Were $7F folded onto $7E, this would read the $11 written at $7E:1234.
  EXPECT_EQ(snes_read(s, 0x7F1234), 0) << "bank $7F is the second 64 KiB";
  // A fatal check, because the lines below index the log.
  ASSERT_EQ(s_wram_log.size(), 3u);
  EXPECT_EQ(s_wram_log[0].offset, 0x1234u);
  // The tag names the path a write took: direct bank $7E/$7F writes and writes through the low
  // mirror are told apart.
  EXPECT_EQ(s_wram_log[0].tag, "snes_write");
  EXPECT_EQ(s_wram_log[1].offset, 0x1FFFFu);
  EXPECT_EQ(s_wram_log[2].tag, "snes_write_mirror");
}

TEST(Bus, UnmappedAddressesReadZero) {
  TestMachine m;
  for (uint32_t addr : {0x002000u, 0x0020FFu, 0x002200u, 0x004000u, 0x004100u, 0x004220u, 0x004380u, 0x00FFFFu}) {
    // The trace prints the address in decimal: a failure at $4380 shows as 17280.
    SCOPED_TRACE(addr);
    EXPECT_EQ(snes_read(m.snes, addr), 0);
  }
}

TEST(WramPort, ReadsAdvanceAndWrapAt17Bits) {
  TestMachine m;
  Snes* s = m.snes;
  m.wram[0x1FFFE] = 0xA1;
  m.wram[0x1FFFF] = 0xA2;
  m.wram[0x00000] = 0xA3;
  // The address is loaded low, middle, high. $FE, $FF and $01 give $1FFFE, two bytes before the
  // end of the 128 KiB.
  snes_write(s, 0x002181, 0xFE);
  snes_write(s, 0x002182, 0xFF);
  snes_write(s, 0x002183, 0x01);
  EXPECT_EQ(s->wram_port_address, 0x1FFFEu);
  EXPECT_EQ(snes_read(s, 0x002180), 0xA1);
  EXPECT_EQ(snes_read(s, 0x002180), 0xA2);
  EXPECT_EQ(snes_read(s, 0x002180), 0xA3);
  // Three reads from $1FFFE step over $1FFFF to 0 and leave 1: $20001 cut to 17 bits.
  EXPECT_EQ(s->wram_port_address, 1u);
}

TEST(WramPort, BankByteSetsOnlyBit16AndWritesAreLogged) {
  TestMachine m;
  Snes* s = m.snes;
  snes_writeBBus(s, 0x81, 0x34);
  snes_writeBBus(s, 0x82, 0x12);
  // All bits are set, but just bit 0 of this byte reaches the address: $01 << 16 | $12 << 8 | $34
  // = $11234.
  snes_writeBBus(s, 0x83, 0xFF);
  EXPECT_EQ(s->wram_port_address, 0x11234u);
  s_wram_log.clear();
  snes_set_wram_write_log_hook(log_wram);
  snes_writeBBus(s, 0x80, 0x5A);
  snes_set_wram_write_log_hook(nullptr);
  EXPECT_EQ(m.wram[0x11234], 0x5A);
  // A write advances the port address the same way a read does.
  EXPECT_EQ(s->wram_port_address, 0x11235u);
  ASSERT_EQ(s_wram_log.size(), 1u);
  EXPECT_EQ(s_wram_log[0].tag, "wmdata");
  EXPECT_EQ(snes_readBBus(s, 0x81), 0) << "the address registers are write-only";
}

TEST(ApuPorts, ReadsMirrorEveryFourRegisters) {
  TestMachine m;
  Snes* s = m.snes;
  // The audio unit holds still: with nobody draining its samples a port read would otherwise
  // let it follow the wall clock, and a slow moment lets the boot ROM post its ready signal
  // over the values set here.
  g_interp_apu_driving = 1;
  // Each port gets a different value so that a wrong mirror shows. The low two bits of the address
  // pick the port: $2146 gives port 2 ($12) and $217F gives port 3 ($13).
  for (int i = 0; i < 4; i++) s->apu->out_ports[i] = static_cast<uint8_t>(0x10 + i);
  EXPECT_EQ(snes_read(s, 0x002140), 0x10);
  EXPECT_EQ(snes_read(s, 0x002141), 0x11);
  EXPECT_EQ(snes_read(s, 0x002146), 0x12);
  EXPECT_EQ(snes_read(s, 0x00217F), 0x13);
  // The flag is global and outlives the machine. The checks above are non-fatal, so this reset is
  // reached even when one of them fails.
  g_interp_apu_driving = 0;
}

// Bit 7 reports the NMI; the low digit 2 is the CPU version number and stays in both reads. Either
// flag alone is enough to set bit 7.
struct RdnmiCase {
  const char* name;
  uint8_t vblank_flag, nmi_taken;
  uint8_t first, second;
};

TEST(Registers, RdnmiReportsAndClearsTheNmiFlags) {
  static const RdnmiCase kCases[] = {
      {"vblank flag", 1, 0, 0x82, 0x02},
      {"NMI taken", 0, 1, 0x82, 0x02},
      {"neither", 0, 0, 0x02, 0x02},
  };
  for (const RdnmiCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    m.snes->vblank_nmi_flag = c.vblank_flag;
    m.snes->nmi_taken = c.nmi_taken;
    EXPECT_EQ(snes_read(m.snes, 0x004210), c.first);
    // The first read is the acknowledge: it clears whichever flag was up, so a second read shows
    // just the version.
    EXPECT_EQ(snes_read(m.snes, 0x004210), c.second);
  }
}

TEST(Registers, TimeupReportsAndClearsTheIrqFlag) {
  TestMachine m;
  m.snes->irq_flag = 1;
  // Read through bank $80, which also shows that the register answers in the mirrored banks.
  EXPECT_EQ(snes_read(m.snes, 0x804211), 0x80);
  EXPECT_EQ(snes_read(m.snes, 0x804211), 0x00);
}

TEST(Registers, NmitimenEnablesAndWhatClearingThemDoes) {
  TestMachine m;
  Snes* s = m.snes;
  // $B1 is bit 7 (NMI), bit 5 (V-IRQ), bit 4 (H-IRQ) and bit 0 (automatic joypad read).
  snes_write(s, 0x004200, 0xB1);
  EXPECT_EQ(s->nmi_enabled, 1);
  EXPECT_EQ(s->v_irq_enabled, 1);
  EXPECT_EQ(s->h_irq_enabled, 1);
  EXPECT_EQ(s->auto_joypad_enabled, 1);
  s->auto_joypad_busy = 2000;
  s->irq_flag = 1;
  // Keeps the H-IRQ enable and drops the rest. A pending timer IRQ survives as long as one of the
  // two timer enables remains; the write of 0 below removes the last one and the flag with it.
  snes_write(s, 0x004200, 0x10);
  EXPECT_EQ(s->auto_joypad_busy, 0) << "turning the automatic read off ends its busy time";
  EXPECT_EQ(s->irq_flag, 1) << "one IRQ enable is still set";
  snes_write(s, 0x004200, 0x00);
  EXPECT_EQ(s->irq_flag, 0);
}

// The NMI comes on the rising edge of (vblank flag and enable): a write that turns the enable on
// with the flag up raises it, held for one instruction.
TEST(Registers, AnNmiEnableWithTheVblankFlagUpRaisesTheNmi) {
  struct Case {
    const char* name;
    uint8_t enabled_before, flag, value;
    uint8_t raised;
  };
  static const Case kCases[] = {
      {"0 -> 1, flag up", 0, 1, 0x80, 1},
      {"0 -> 1 with the timer bits, flag up", 0, 1, 0xB1, 1},
      {"1 -> 1, flag up", 1, 1, 0x80, 0},
      {"0 -> 1, flag down", 0, 0, 0x80, 0},
      {"1 -> 0, flag up", 1, 1, 0x00, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    Snes* s = m.snes;
    m.place_beam(230, 100);
    // The enable is set in the field and not through $4200, so the write under test is the one
    // that can make the edge.
    s->nmi_enabled = c.enabled_before;
    s->vblank_nmi_flag = c.flag;
    snes_write(s, 0x004200, c.value);
    EXPECT_EQ(s->nmi_pending, c.raised);
    // The hold is expected just when the write raised the NMI; a write without an edge must delay
    // nothing.
    EXPECT_EQ(s->interrupt_hold, c.raised);
    EXPECT_EQ(s->vblank_nmi_flag, c.flag) << "the flag stays for RDNMI";
  }
}

// The timer IRQ comes on the rising edge of its condition: the line VTIME with the V-IRQ alone,
// the dot HTIME (on the line VTIME with both) otherwise. A write that makes it true where the
// beam stands raises the IRQ; one that leaves it as it was, or moves it behind the beam, does not.
TEST(Registers, AWriteThatMakesTheTimerConditionTrueRaisesTheIrq) {
  struct Case {
    const char* name;
    uint16_t v, h;
    uint8_t nmitimen;  // before the write
    uint16_t htime, vtime;
    uint16_t reg;
    uint8_t value;
    uint8_t raised;
  };
  static const Case kCases[] = {
      {"V-IRQ enabled on the line VTIME", 50, 600, 0x00, 0x1FF, 50, 0x4200, 0x20, 1},
      {"VTIME moved onto the line, V-IRQ on", 50, 600, 0x20, 0x1FF, 40, 0x4209, 50, 1},
      {"VTIME high bit makes the line", 256, 600, 0x20, 0x1FF, 0x000, 0x420A, 0x01, 1},
      {"VTIME moved onto the line, V-IRQ off", 50, 600, 0x00, 0x1FF, 40, 0x4209, 50, 0},
      {"VTIME moved to a line passed", 50, 600, 0x20, 0x1FF, 40, 0x4209, 49, 0},
      {"VTIME moved to a line to come", 50, 600, 0x20, 0x1FF, 40, 0x4209, 51, 0},
      {"V-IRQ on the line, at its first clock: the beam fires it", 50, 0, 0x00, 0x1FF, 50,
       0x4200, 0x20, 0},
      {"NMI enabled with the V-IRQ already on its line", 50, 600, 0x20, 0x1FF, 50, 0x4200, 0xA0,
       0},
      {"H-IRQ enabled within the dot HTIME", 50, 402, 0x00, 100, 0x1FF, 0x4200, 0x10, 1},
      {"H-IRQ enabled past the dot HTIME", 50, 404, 0x00, 100, 0x1FF, 0x4200, 0x10, 0},
      {"HTIME moved onto the dot", 50, 401, 0x10, 90, 0x1FF, 0x4207, 100, 1},
      {"HTIME moved to a dot to come", 50, 401, 0x10, 90, 0x1FF, 0x4207, 101, 0},
      {"H and V, VTIME moved onto the line within the dot", 50, 403, 0x30, 100, 40, 0x4209, 50,
       1},
      {"H and V, VTIME moved onto the line past the dot", 50, 600, 0x30, 100, 40, 0x4209, 50, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    Snes* s = m.snes;
    // Turns both timer enables off first, which also drops a pending IRQ, so each case starts with
    // the flag down.
    snes_write(s, 0x004200, 0x00);
    s->htime = c.htime;
    s->vtime = c.vtime;
    m.place_beam(c.v, c.h);
    // The enables go straight into the fields, after the compare values and the beam. Writing them
    // through $4200 could raise the IRQ before the write under test.
    s->h_irq_enabled = (c.nmitimen >> 4) & 1;
    s->v_irq_enabled = (c.nmitimen >> 5) & 1;
    s->nmi_enabled = c.nmitimen >> 7;
    // The count is compared as a difference, so whatever the setup did to it does not matter.
    const uint32_t fired = s->irqs_fired;
    snes_write(s, c.reg, c.value);
    EXPECT_EQ(s->irq_flag, c.raised);
    EXPECT_EQ(s->irqs_fired - fired, c.raised);
    EXPECT_EQ(s->interrupt_hold, c.raised);
    EXPECT_EQ(s->nmi_pending, 0);
  }
}

TEST(Registers, HvbjoyWhileTheInterpreterDrivesTheClock) {
  struct Case {
    uint16_t v, h, busy;
    uint8_t expected;
  } cases[] = {
      {0, 0, 0, 0x00}, {100, 1023, 0, 0x00}, {100, 1024, 0, 0x40}, {225, 0, 1, 0x81}, {261, 1363, 0, 0xC0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "V " << c.v << " H " << c.h);
    TestMachine m;
    // With this flag set the read leaves the beam where it is. It is global, so it goes back to 0
    // at the end of each round.
    g_interp_apu_driving = 1;
    m.place_beam(c.v, c.h);
    m.snes->auto_joypad_busy = c.busy;
    EXPECT_EQ(snes_read(m.snes, 0x004212), c.expected);
    EXPECT_EQ(m.snes->h, c.h) << "the interpreter charges the polling loop itself";
    g_interp_apu_driving = 0;
  }
}

TEST(Registers, MultiplyAndDivide) {
  struct Case {
    uint8_t a, b;
    uint16_t product;
  } products[] = {{0, 0, 0}, {0xFF, 0xFF, 0xFE01}, {12, 34, 408}, {0x80, 2, 0x100}};
  for (const auto& c : products) {
    SCOPED_TRACE(testing::Message() << int(c.a) << " * " << int(c.b));
    TestMachine m;
    // A division first, so RDDIV holds a quotient the multiply must replace.
    snes_write(m.snes, 0x004204, 0xE8);
    snes_write(m.snes, 0x004205, 0x03);
    snes_write(m.snes, 0x004206, 7);
    // WRMPYA comes first, because the write of WRMPYB at $4203 starts the multiplication.
    snes_write(m.snes, 0x004202, c.a);
    snes_write(m.snes, 0x004203, c.b);
    EXPECT_EQ(snes_read(m.snes, 0x004216) | (snes_read(m.snes, 0x004217) << 8), c.product);
    EXPECT_EQ(snes_read(m.snes, 0x004214) | (snes_read(m.snes, 0x004215) << 8), c.b)
        << "the multiplier leaves WRMPYB in RDDIV";
  }
  // Dividing by zero is a defined result and not an error: the quotient is $FFFF and the remainder
  // is the dividend. In the ordinary case 1000 / 7 gives 142 and leaves 6.
  struct DivCase {
    uint16_t dividend;
    uint8_t divisor;
    uint16_t quotient, remainder;
  } divisions[] = {{1000, 7, 142, 6}, {0xFFFF, 0xFF, 0x101, 0}, {5, 10, 0, 5}, {0x1234, 0, 0xFFFF, 0x1234}};
  for (const auto& c : divisions) {
    SCOPED_TRACE(testing::Message() << c.dividend << " / " << int(c.divisor));
    TestMachine m;
    snes_write(m.snes, 0x004204, c.dividend & 0xFF);
    snes_write(m.snes, 0x004205, c.dividend >> 8);
    // The divisor goes last: writing $4206 starts the division with the dividend already in $4204
    // and $4205.
    snes_write(m.snes, 0x004206, c.divisor);
    EXPECT_EQ(snes_read(m.snes, 0x004214) | (snes_read(m.snes, 0x004215) << 8), c.quotient);
    EXPECT_EQ(snes_read(m.snes, 0x004216) | (snes_read(m.snes, 0x004217) << 8), c.remainder);
  }
}

TEST(Registers, TimerCompareValuesAndLateVtimeWrites) {
  TestMachine m;
  Snes* s = m.snes;
  snes_write(s, 0x004207, 0x34);
  // Just bit 0 of the high byte counts: $03 and $34 make $134, not $334.
  snes_write(s, 0x004208, 0x03);
  // Clears the high bit of VTIME, so that the low byte written later is the whole value.
  snes_write(s, 0x00420A, 0x00);
  EXPECT_EQ(s->htime, 0x134);
  snes_write(s, 0x004200, 0x20);  // V-IRQ on
  m.place_beam(100, 0);
  snes_write(s, 0x004209, 50);
  EXPECT_EQ(s->vtime, 50);
  EXPECT_EQ(s->late_vtime_writes, 1u);
  EXPECT_EQ(s->last_late_vtime_write, (100u << 16) | 50);
  snes_write(s, 0x004209, 150);
  m.place_beam(240, 0);
  snes_write(s, 0x004209, 50);
  EXPECT_EQ(s->late_vtime_writes, 1u) << "only visible lines count";
}

TEST(Registers, WrioFallingEdgeAndRdio) {
  TestMachine m;
  Snes* s = m.snes;
  snes_write(s, 0x004201, 0xC0);
  // The latch follows bit 7 of the written value: $C0 sets it and $40 drops it. RDIO reads back
  // the byte last written.
  EXPECT_EQ(s->wrio_latch, 1);
  EXPECT_EQ(snes_read(s, 0x004213), 0xC0);
  snes_write(s, 0x004201, 0x40);
  EXPECT_EQ(s->wrio_latch, 0);
  EXPECT_EQ(snes_read(s, 0x004213), 0x40);
}

TEST(DmaStart, ChargesEightClocksPerByteAndChannelPlusTwelve) {
  // Each started channel costs 8 * (size + 1) clocks, and the start costs 12 once however many
  // channels run, even with none. Size $10 gives 8 * 17 = 136; size 0 stands for 65,536 bytes and
  // gives 8 * 65,537 = 524,296.
  struct Case {
    const char* name;
    uint8_t mask;
    uint16_t size0, size1;
    uint64_t charge;
  } cases[] = {
      {"channels 0 and 1, sizes $10 and 0 (= 65,536)", 0x03, 0x0010, 0x0000, 12 + 136 + 524296},
      {"no channel", 0x00, 0x0010, 0x0010, 12},
      {"channel 1 only", 0x02, 0x0010, 0x0001, 12 + 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    m.snes->dma->channel[0].size = c.size0;
    m.snes->dma->channel[1].size = c.size1;
    s_charge = 0;
    snes_set_master_clock_charge_hook(capture_charge);
    snes_write(m.snes, 0x00420B, c.mask);
    snes_set_master_clock_charge_hook(nullptr);
    EXPECT_EQ(s_charge, c.charge);
  }
}

// HDMA takes its channels back at the next point where it runs (a visible line's HDMA dot or the
// frame wrap): a channel HDMA is enabled on that is still in a general transfer there keeps only
// the bytes it moved before that point. Channel 0 moves $2000 bytes (65,556 clocks with the start),
// channel 1 follows; both read ascending WRAM and write the unused port $21FF.
TEST(DmaStart, HdmaTakesItsChannelsBackAtItsNextPoint) {
  struct Case {
    const char* name;
    uint16_t v, h;
    uint8_t hdma;  // channels HDMA is enabled on
    uint16_t size0, size1;
    uint32_t moved0, moved1;  // bytes each channel moved
    uint64_t charge;
  } cases[] = {
      {"no HDMA: both run in full", 225, 0, 0x00, 0x2000, 0x0020, 0x2000, 0x20, 12 + 8 * 0x2001 + 8 * 0x21},
      {"queued behind a transfer that reaches the wrap: nothing", 225, 0, 0x02, 0x2000, 0x0020, 0x2000, 0,
       12 + 8 * 0x2001},
      {"done before the wrap: in full", 225, 0, 0x02, 0x0010, 0x0020, 0x10, 0x20, 12 + 8 * 0x11 + 8 * 0x21},
      {"cut by a visible line's dot: the bytes before it", 10, 0, 0x02, 0x0010, 0x0100, 0x10,
       108, 12 + 8 * 0x11 + 8 * (108 + 1)},  // (1024 - 148 - 8) / 8 bytes before the dot
      {"the first channel dropped, the next one without HDMA runs", 10, 1000, 0x01, 0x0010, 0x0020, 0, 0x20,
       12 + 8 * 0x21},
      {"past the last visible dot the wrap is far", 224, 1100, 0x03, 0x0010, 0x0020, 0x10, 0x20,
       12 + 8 * 0x11 + 8 * 0x21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    m.place_beam(c.v, c.h);
    const uint16_t sizes[2] = {c.size0, c.size1};
    const uint32_t moved[2] = {c.moved0, c.moved1};
    for (int ch = 0; ch < 2; ch++) {
      DmaChannel& d = m.snes->dma->channel[ch];
      // Sets every mode field that shapes the transfer, so the outcome does not hang on the values
      // a new machine starts with: one B-bus register, ascending addresses, from the A bus to the
      // B bus.
      d.mode = d.fixed = d.decrement = d.indirect = d.from_b = 0;
      d.b_address = 0xFF;
      d.a_bank = 0x7E;
      // Channel 0 starts at $7E:4000 and channel 1 at $7E:8000. The $2000 bytes of channel 0 end
      // at $6000, so the ranges stay apart and neither address wraps.
      d.a_address = static_cast<uint16_t>(0x4000 * (ch + 1));
      d.size = sizes[ch];
      d.hdma_enabled = (c.hdma >> ch) & 1;
    }
    s_charge = 0;
    snes_set_master_clock_charge_hook(capture_charge);
    snes_write(m.snes, 0x00420B, 0x03);
    snes_set_master_clock_charge_hook(nullptr);
    EXPECT_EQ(s_charge, c.charge);
    for (int ch = 0; ch < 2; ch++) {
      SCOPED_TRACE(ch);
      const DmaChannel& d = m.snes->dma->channel[ch];
      // A channel that is cut keeps its progress: with 108 of $100 bytes moved, the address is 108
      // further and the size is 148.
      EXPECT_EQ(d.a_address, 0x4000 * (ch + 1) + moved[ch]);
      EXPECT_EQ(d.size, static_cast<uint16_t>(sizes[ch] - moved[ch])) << "the count of the bytes not moved";
      // A channel that was dropped must not stay armed, or it would still count as part of a
      // transfer.
      EXPECT_EQ(d.dma_armed, 0);
    }
    EXPECT_EQ(m.snes->dma->dma_busy, 0);
  }
}

TEST(DmaStart, WithoutAHookTheBeamAdvancesAndAnIrqCutsTheCharge) {
  TestMachine m;
  Snes* s = m.snes;
  s->dma->channel[0].size = 0x100;  // 12 + 8 * 257 = 2068 clocks
  snes_write(s, 0x00420B, 0x01);
  EXPECT_EQ(s->master_clock, 2068u);
  EXPECT_EQ(s->v, 1);
  EXPECT_EQ(s->h, 2068 - 1364);

  TestMachine irq;
  irq.snes->h_irq_enabled = 1;
  irq.snes->htime = 25;  // dot 100
  irq.snes->dma->channel[0].size = 0x100;
  snes_write(irq.snes, 0x00420B, 0x01);
  // The IRQ at clock 100 stops the advance one clock past its position, although the transfer
  // costs 2068 clocks.
  EXPECT_EQ(irq.snes->master_clock, 101u) << "the clocks after the IRQ are not charged";
  EXPECT_EQ(irq.snes->irq_flag, 1);
}

TEST(DmaStart, HdmaenRecordsTheValueAndChargesNothing) {
  TestMachine m;
  s_charge = 0;
  snes_set_master_clock_charge_hook(capture_charge);
  snes_write(m.snes, 0x00420C, 0x5A);
  snes_set_master_clock_charge_hook(nullptr);
  EXPECT_EQ(s_charge, 0u);
  EXPECT_EQ(m.snes->master_clock, 0u);
  EXPECT_EQ(g_ostraveil_last_hdmaen, 0x5A);
}

// Outside the interpreter a read of $4212 moves the beam 64 clocks so that a polling loop sees
// time pass. The timer IRQs on that path still fire, and the polled clocks are charged once.
TEST(HvbjoyPolling, ShowsTimePassingOutsideTheInterpreter) {
  TestMachine m;
  Snes* s = m.snes;
  m.place_beam(224, 1300);
  EXPECT_EQ(snes_read(s, 0x004212), 0x80) << "64 clocks carry the beam into vblank";
  EXPECT_EQ(s->v, 225);
  EXPECT_EQ(s->h, 0);
  EXPECT_EQ(s->vblank_nmi_flag, 1);
  EXPECT_EQ(s->master_clock, 0u) << "polling does not move the clock";
  // The lead is how far the beam has run ahead of the master clock. It is kept so that the clock
  // can later pass this stretch without moving the beam twice.
  EXPECT_EQ(s->beam_lead, 64u);
}

TEST(HvbjoyPolling, StartsTheAutomaticReadAtLine225) {
  TestMachine m;
  Snes* s = m.snes;
  snes_writeReg(s, 0x4200, 0x01);
  m.place_beam(225, 0);
  EXPECT_EQ(snes_read(s, 0x004212) & 0x01, 0x01);
  // The read takes 4224 clocks, and the 64 polled clocks already count against it, which leaves
  // 4160.
  EXPECT_EQ(s->auto_joypad_busy, 4224 - 64);
}

// The beam starts at v and h and ends at end_v and end_h, one clock past the IRQ, which cuts the
// 64 polled clocks short. The lead is the part that was really passed. From 99/1320 the next line
// is 44 clocks away, so the beam ends at 100/1 with a lead of 45; HTIME 130 is clock 520, so from
// 500 the lead is 21.
struct PolledIrqCase {
  const char* name;
  bool h_irq, v_irq;
  uint16_t htime, vtime;
  uint16_t v, h;
  uint16_t end_v, end_h;
  uint64_t lead;
};

TEST(HvbjoyPolling, TimerIrqsPassedByPollingFire) {
  static const PolledIrqCase kCases[] = {
      {"V-IRQ at the start of the next line", false, true, 0, 100, 99, 1320, 100, 1, 45},
      {"H-IRQ within the polled clocks", true, false, 130, 0, 10, 500, 10, 521, 21},
      {"H+V on line VTIME", true, true, 2, 50, 49, 1340, 50, 9, 33},
  };
  for (const PolledIrqCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    Snes* s = m.snes;
    m.set_timer_irq(c.h_irq, c.v_irq, c.htime, c.vtime);
    m.place_beam(c.v, c.h);
    snes_read(s, 0x004212);
    EXPECT_EQ(s->irq_flag, 1);
    // Exactly one IRQ, and none missed: the poll must neither skip the compare position nor fire
    // twice on it.
    EXPECT_EQ(s->irqs_fired, 1u);
    EXPECT_EQ(s->missed_irqs, 0u);
    EXPECT_EQ(s->v, c.end_v);
    EXPECT_EQ(s->h, c.end_h);
    EXPECT_EQ(s->beam_lead, c.lead);
  }
}

TEST(HvbjoyPolling, PolledClocksAreChargedOnce) {
  TestMachine m;
  Snes* s = m.snes;
  for (int i = 0; i < 10; i++) snes_read(s, 0x004212);
  // Ten reads of 64 clocks each; the clock is still at 0, so the whole distance is lead.
  EXPECT_EQ(s->h, 640);
  EXPECT_EQ(s->beam_lead, 640u);

  // The clock catching up with time the beam has already shown does not move the beam.
  snes_sync_master_clock(s, 300);
  EXPECT_EQ(s->h, 640);
  EXPECT_EQ(s->master_clock, 300u);
  // The lead shrinks by the clock's movement: 640 - 300 = 340.
  EXPECT_EQ(s->beam_lead, 340u);
  // The schedule counts from the clock: line 1 begins at master clock 1364.
  EXPECT_EQ(s->master_clock + snes_master_clocks_until_line(s, 1), 1364u);

  // Past the polled time the beam moves again, by the clock's movement beyond it.
  snes_sync_master_clock(s, 1000);
  // The clock moves 700, of which 340 were already shown, so the beam moves just 360: 640 + 360 =
  // 1000.
  EXPECT_EQ(s->h, 1000);
  EXPECT_EQ(s->beam_lead, 0u);
  snes_advance_master_cycles(s, 100);
  EXPECT_EQ(s->h, 1100);
  EXPECT_EQ(s->master_clock, 1100u);
}

TEST(HvbjoyPolling, IrqQueriesCountFromTheClock) {
  TestMachine m;
  Snes* s = m.snes;
  s->h_irq_enabled = 1;
  s->htime = 250;  // dot 1000
  // Five reads put the beam at clock 320, short of the IRQ at 1000, so no read fires it.
  for (int i = 0; i < 5; i++) snes_read(s, 0x004212);
  ASSERT_EQ(s->beam_lead, 320u);
  // The distance is 1000 and not the 680 left for the beam. A caller adds it to the master clock,
  // so it has to include the lead.
  EXPECT_EQ(s->master_clock + snes_master_clocks_until_irq(s), 1000u);
  uint64_t next = 0;
  ASSERT_TRUE(snes_next_irq_master(s, s->master_clock, &next));
  EXPECT_EQ(next, 1000u);
  snes_sync_master_clock(s, 2000);
  EXPECT_EQ(s->master_clock, 1001u) << "the IRQ stops the clock one dot past its position";
  // Beam and clock meet here: the clock went 1001, the first 320 used up the lead and the beam
  // moved the other 681.
  EXPECT_EQ(s->h, 1001);
}

TEST(HvbjoyPolling, RebaseDropsTheLead) {
  TestMachine m;
  Snes* s = m.snes;
  snes_sync_master_clock(s, 5000);
  snes_read(s, 0x004212);
  ASSERT_EQ(s->beam_lead, 64u);
  // A target behind the present clock (10 after 5000) is a new origin and not a step. A lead kept
  // from the old count would hold the beam still for the first 64 clocks of the new one.
  snes_sync_master_clock(s, 10);
  EXPECT_EQ(s->beam_lead, 0u);
  EXPECT_EQ(s->master_clock, 10u);
}

TEST(Joyport, StrobeThroughTheBusLatchesThePads) {
  TestMachine m;
  Snes* s = m.snes;
  s->pad_word[0] = 0x0001;
  snes_write(s, 0x004016, 1);
  // The pads are latched by writing 1 and then 0 to $4016. Reads then shift the word out from bit
  // 0 up, so $0001 gives 1 and then 0.
  snes_write(s, 0x004016, 0);
  EXPECT_EQ(s->serial_latched_word[0], 0x0001);
  EXPECT_EQ(snes_read(s, 0x004016), 1);
  EXPECT_EQ(snes_read(s, 0x004016), 0);
}
