// Joypads and multitaps: the automatic-read registers, the 17-read serial sequence, multitap
// routing with the I/O bits, seat counts and the connected flags.
#include <gtest/gtest.h>

#include "snes/joypad.h"
#include "snes/snes.h"
#include "snes_test_machine.h"

namespace {

// Bit n of a pad word is the button that serial read n returns, so B comes first. The
// automatic-read registers hold the same word mirrored over 16 bits: A is bit 8 here and bit 7
// there, 0x80 in $4218.
constexpr uint16_t kB = 1 << 0, kY = 1 << 1, kSelect = 1 << 2, kStart = 1 << 3, kUp = 1 << 4, kRight = 1 << 7,
                   kA = 1 << 8, kX = 1 << 9, kL = 1 << 10, kR = 1 << 11;

// Restarts the serial sequence of both ports. The closing 0 matters: while the latch is held at 1,
// reads keep returning the current bit 0 and do not step through the word.
void strobe(Snes* s) {
  snes_write(s, 0x004016, 1);
  snes_write(s, 0x004016, 0);
}

}  // namespace

TEST(JoypadAutoRegs, ButtonsLandInTheDocumentedBits) {
  struct Case {
    const char* name;
    uint16_t word;
    uint8_t reg4218, reg4219;
  } cases[] = {
      {"B", kB, 0x00, 0x80},         {"Y", kY, 0x00, 0x40},     {"Select", kSelect, 0x00, 0x20},
      {"Start", kStart, 0x00, 0x10}, {"Up", kUp, 0x00, 0x08},   {"Right", kRight, 0x00, 0x01},
      {"A", kA, 0x80, 0x00},         {"X", kX, 0x40, 0x00},     {"L", kL, 0x20, 0x00},
      {"R", kR, 0x10, 0x00},         {"all", 0x0FFF, 0xF0, 0xFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    // No strobe and no automatic read is needed here: without a multitap the registers are worked
    // out from these words at the time of the read.
    m.snes->pad_word[0] = c.word;
    m.snes->pad_word[1] = kB;
    EXPECT_EQ(snes_read(m.snes, 0x004218), c.reg4218);
    EXPECT_EQ(snes_read(m.snes, 0x004219), c.reg4219);
    EXPECT_EQ(snes_read(m.snes, 0x00421B), 0x80) << "port 2 follows its own pad word";
    EXPECT_EQ(snes_read(m.snes, 0x00421C), 0x00);
    EXPECT_EQ(snes_read(m.snes, 0x00421F), 0x00);
  }
}

TEST(JoypadSerial, SeventeenReadsAfterAStrobe) {
  TestMachine m;
  Snes* s = m.snes;
  // Sent lowest bit first, 0x0A5C comes out as 0,0,1,1,1,0,1,0,0,1,0,1.
  const uint16_t word = 0x0A5C;
  s->pad_word[0] = word;
  strobe(s);
  for (int i = 0; i < 12; i++) EXPECT_EQ(snes_read(s, 0x004016), (word >> i) & 1) << "button bit " << i;
  for (int i = 12; i < 16; i++) EXPECT_EQ(snes_read(s, 0x004016), 0) << "bit " << i;
  EXPECT_EQ(snes_read(s, 0x004016), 1) << "the 17th read";
  // The run goes past 256 reads, so an index that kept counting and wrapped at eight bits would
  // come back to the button bits. It has to stop at 16 instead.
  for (int i = 0; i < 300; i++) ASSERT_EQ(snes_read(s, 0x004016), 1);
  EXPECT_EQ(s->serial_bit_index[0], 16);
  // Port 2's word is still 0, so its first bit is 0. Sharing port 1's finished index would give 1.
  EXPECT_EQ(snes_read(s, 0x004017), 0) << "port 2 has its own index";
}

TEST(JoypadSerial, WhileStrobedTheLiveBitZeroAnswers) {
  TestMachine m;
  Snes* s = m.snes;
  snes_write(s, 0x004016, 1);
  // The word changes between two reads under the same strobe. B sets bit 0 and Y does not, so the
  // answers 1 and 0 show that nothing was latched when the strobe rose.
  s->pad_word[0] = kB;
  EXPECT_EQ(snes_read(s, 0x004016), 1);
  s->pad_word[0] = kY;
  EXPECT_EQ(snes_read(s, 0x004016), 0);
  // Without a machine, or with a port outside 0 and 1, the answer is 1, the same level a finished
  // sequence gives.
  EXPECT_EQ(joypad_read_port(nullptr, 0), 1);
  EXPECT_EQ(joypad_read_port(s, 2), 1);
}

TEST(JoypadMultitap, PortTwoRoutesPadsByTheIoBit) {
  TestMachine m;
  Snes* s = m.snes;
  joypad_set_multitap(1, true);
  // Pad i holds 0x111 * i, such as 0x222 for pad 2. The words all differ and fit in twelve bits,
  // so a swapped route shows up in the bits.
  for (int i = 0; i < 8; i++) joypad_set_pad(i, static_cast<uint16_t>(0x100 * i + 0x11 * i));
  snes_write(s, 0x004201, 0x80);  // I/O bit of port 2 high
  strobe(s);
  // Interleave the two halves: each keeps its own bit index.
  for (int bit = 0; bit < 16; bit++) {
    snes_write(s, 0x004201, 0x80);
    // One read returns two pads, the first on D0 and the second on D1. It advances only the half
    // that the I/O bit selects, which is why a single loop counter serves both halves.
    uint8_t high = snes_read(s, 0x004017);
    EXPECT_EQ(high & 1, (joypad_get_pad(1) >> bit) & 1) << "pad 1 bit " << bit;
    EXPECT_EQ((high >> 1) & 1, (joypad_get_pad(2) >> bit) & 1) << "pad 2 bit " << bit;
    snes_write(s, 0x004201, 0x00);
    uint8_t low = snes_read(s, 0x004017);
    EXPECT_EQ(low & 1, (joypad_get_pad(3) >> bit) & 1) << "pad 3 bit " << bit;
    EXPECT_EQ((low >> 1) & 1, (joypad_get_pad(4) >> bit) & 1) << "pad 4 bit " << bit;
  }
  // After the data bits: the connected flags, then both lines high.
  EXPECT_EQ(snes_read(s, 0x004017), 3);
  // The I/O bit is still low from the loop, so the flags of pads 3 and 4 have just been read at
  // index 16. Unplugging pad 4 now shows only after the next strobe.
  joypad_set_connected(4, false);
  EXPECT_EQ(snes_read(s, 0x004017), 3) << "index 17 is past the flags";
  snes_write(s, 0x004201, 0x80);
  strobe(s);
  for (int bit = 0; bit < 16; bit++) snes_read(s, 0x004017);
  EXPECT_EQ(snes_read(s, 0x004017), 3) << "pads 1 and 2 connected";
  snes_write(s, 0x004201, 0x00);
  // There is no second strobe: the one above reset both halves, and this half has stood at index 0
  // while the other was read.
  for (int bit = 0; bit < 16; bit++) snes_read(s, 0x004017);
  EXPECT_EQ(snes_read(s, 0x004017), 1) << "pad 3 connected, pad 4 not";
  // Port 1 has no multitap: pad 0 on D0.
  EXPECT_EQ(snes_read(s, 0x004016), joypad_get_pad(0) & 1);
}

TEST(JoypadMultitap, StrobeHighAnswersTwoOnAMultitapPort) {
  TestMachine m;
  joypad_set_multitap(0, true);
  snes_write(m.snes, 0x004016, 1);
  // With the strobe high D1 is set and D0 is clear, which is how a program can tell a multitap
  // from a single pad.
  EXPECT_EQ(snes_read(m.snes, 0x004016), 2);
  EXPECT_EQ(joypad_read_serial(m.snes, 0, 0, 0xFF), 0) << "the one-line variant answers 0";
}

// Seats are numbered port by port. A multitap in port 1 takes pads 0 to 3 and moves port 2's first
// pad from 1 to 4; with one in port 2 alone, that port has pads 1 to 4.
TEST(JoypadMultitap, RoutingTable) {
  struct Case {
    const char* name;
    bool tap1, tap2;
    uint8_t wrio;
    int port1_d0, port1_d1, port2_d0, port2_d1;  // -1: no pad
  } cases[] = {
      {"no multitap", false, false, 0xC0, 0, -1, 1, -1},
      {"port 1, I/O bit 1", true, false, 0xC0, 0, 1, 4, -1},
      {"port 1, I/O bit 0", true, false, 0x00, 2, 3, 4, -1},
      {"port 2, I/O bit 1", false, true, 0xC0, 0, -1, 1, 2},
      {"port 2, I/O bit 0", false, true, 0x00, 0, -1, 3, 4},
      {"both, I/O bits 1", true, true, 0xC0, 0, 1, 4, 5},
      {"both, I/O bits 0", true, true, 0x00, 2, 3, 6, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    Snes* s = m.snes;
    joypad_set_multitap(0, c.tap1);
    joypad_set_multitap(1, c.tap2);
    // Pad n presses only button n, so the bit that answers names the pad.
    for (int i = 0; i < 8; i++) joypad_set_pad(i, static_cast<uint16_t>(1 << i));
    // These live words matter for the row without a multitap, where pads 0 and 1 have to answer.
    s->pad_word[0] = 1 << 0;
    s->pad_word[1] = 1 << 1;
    snes_write(s, 0x004201, c.wrio);
    // Runs after the $4201 write because the I/O bits at the time of the read choose which pair of
    // pads is fetched.
    joypad_auto_read(s);
    // Turns a register word back into a pad number. Pad 2 presses bit 2, which mirrors to 0x2000
    // and gives 2; an empty word gives -1, and a mix of pads matches no single button and gives
    // 99.
    auto pad_of = [](uint16_t reversed) {
      for (int i = 0; i < 8; i++) {
        if (reversed == joypad_auto_read_word(static_cast<uint16_t>(1 << i))) return i;
      }
      return reversed == 0 ? -1 : 99;
    };
    auto joy = [&](int n) {
      uint16_t lo = snes_read(s, 0x004218 + 2 * n), hi = snes_read(s, 0x004219 + 2 * n);
      return static_cast<uint16_t>(lo | (hi << 8));
    };
    if (!c.tap1 && !c.tap2) {
      EXPECT_EQ(pad_of(joy(0)), 0);
      EXPECT_EQ(pad_of(joy(1)), 1);
      continue;  // without a multitap the registers follow the live words
    }
    EXPECT_EQ(pad_of(joy(0)), c.port1_d0);
    EXPECT_EQ(pad_of(joy(1)), c.port2_d0);
    // The third and fourth register pairs hold the D1 lines, port 1 before port 2, so port 2's
    // first pad sits in the second pair.
    EXPECT_EQ(pad_of(joy(2)), c.port1_d1);
    EXPECT_EQ(pad_of(joy(3)), c.port2_d1);
    // Each multitap adds three seats to the two ports: 5 with one, 8 with both.
    EXPECT_EQ(joypad_player_count(), 2 + (c.tap1 ? 3 : 0) + (c.tap2 ? 3 : 0));
  }
}

TEST(JoypadMultitap, AutoReadRegistersAreZeroUntilTheFirstRead) {
  TestMachine m;
  Snes* s = m.snes;
  joypad_set_multitap(0, true);
  joypad_set_pad(0, kB);
  for (uint16_t addr = 0x4218; addr <= 0x421F; addr++) EXPECT_EQ(snes_read(s, addr), 0) << addr;
  snes_writeReg(s, 0x4200, 0x01);
  snes_write(s, 0x004201, 0xC0);
  snes_sync_master_clock(s, 225ull * kSnesClocksPerLine + 10);  // the beam starts the read
  EXPECT_EQ(snes_read(s, 0x004219), 0x80);
  EXPECT_EQ(s->serial_bit_index[0], 16);
  EXPECT_EQ(snes_read(s, 0x004016) & 1, 1) << "the automatic read consumed the serial bits";
}

TEST(JoypadSeats, MultitapsSetPlayerCountsAndConnectedFlags) {
  TestMachine m;
  EXPECT_EQ(joypad_player_count(), 2);
  EXPECT_TRUE(joypad_get_connected(1));
  EXPECT_FALSE(joypad_get_connected(2));
  joypad_set_multitap(0, true);
  EXPECT_EQ(joypad_player_count(), 5);
  joypad_set_multitap(1, true);
  EXPECT_EQ(joypad_player_count(), 8);
  for (int i = 0; i < 8; i++) EXPECT_TRUE(joypad_get_connected(i)) << i;
  // The player count drops at once, but the flags of seats 5 to 7 stay set until the reset below
  // brings them in line with the seats that exist.
  joypad_set_multitap(1, false);
  EXPECT_EQ(joypad_player_count(), 5);
  EXPECT_TRUE(joypad_get_connected(5));
  EXPECT_TRUE(joypad_get_connected(7)) << "unplugging leaves the flags";

  joypad_set_pad(3, 0xFFFF);
  snes_reset(m.snes, false);
  EXPECT_TRUE(joypad_get_multitap(0)) << "multitaps survive a reset";
  EXPECT_EQ(joypad_get_pad(3), 0);
  EXPECT_TRUE(joypad_get_connected(4));
  EXPECT_FALSE(joypad_get_connected(5));
  // Seats end at 7. Asking beyond them gives "not connected" and an empty pad word.
  EXPECT_FALSE(joypad_get_connected(8));
  EXPECT_EQ(joypad_get_pad(9), 0);
}

// A reset unplugs nothing: a seat left empty on purpose stays empty through hard and soft
// resets, as the guest sees it on the serial line, until a pad or a multitap is plugged in.
TEST(JoypadSeats, AnUnpluggedSeatStaysUnpluggedThroughResets) {
  TestMachine m;
  Snes* s = m.snes;
  joypad_set_multitap(1, true);
  joypad_set_connected(4, false);
  for (bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "hard reset" : "soft reset");
    snes_reset(s, hard);
    EXPECT_EQ(joypad_player_count(), 5);
    for (int pad = 0; pad < 4; pad++) EXPECT_TRUE(joypad_get_connected(pad)) << pad;
    EXPECT_FALSE(joypad_get_connected(4));
    snes_write(s, 0x004201, 0x00);  // port 2's I/O bit low: pads 3 and 4
    strobe(s);
    // Sixteen reads pass over the data bits, so the next one returns the connected flags.
    for (int bit = 0; bit < 16; bit++) snes_read(s, 0x004017);
    EXPECT_EQ(snes_read(s, 0x004017), 1) << "pad 3 connected, pad 4 not";
  }
  joypad_set_connected(4, true);
  snes_reset(s, true);
  EXPECT_TRUE(joypad_get_connected(4)) << "plugged in again";

  joypad_set_connected(4, false);
  // The multitap goes into the other port, yet it brings back pad 4, which was unplugged just
  // before: the new layout has eight seats and all of them are filled.
  joypad_set_multitap(0, true);
  EXPECT_TRUE(joypad_get_connected(4)) << "a new multitap puts a pad on each of its seats";
  snes_reset(s, true);
  for (int pad = 0; pad < 8; pad++) EXPECT_TRUE(joypad_get_connected(pad)) << pad;
}

// No machine is built, as the pad state lives outside the Snes record and these calls work without
// one.
TEST(JoypadState, WordsAndTheStateBlob) {
  joypad_set_pad(2, 0xFFFF);
  EXPECT_EQ(joypad_get_pad(2), 0x0FFF);
  EXPECT_EQ(joypad_auto_read_word(0x0001), 0x8000);
  EXPECT_EQ(joypad_auto_read_word(0x0F00), 0x00F0);
  EXPECT_EQ(joypad_auto_read_reg(0x0001, 1), 0x80);
  EXPECT_EQ(joypad_auto_read_reg(0x0100, 0), 0x80);
  // Only the low 16 bits are mirrored: bit 16 drops out and bit 1 lands on bit 14.
  EXPECT_EQ(SwapInputBits(0x10002), 0x4000);
  uint32_t size = 0;
  // The pointer shows the live state, not a snapshot: the I/O bit written below appears through it
  // without asking again. The offsets and the size are pinned because the layout is part of the
  // blob.
  uint8_t* blob = joypad_state_blob(&size);
  EXPECT_EQ(size, 58u);
  EXPECT_EQ(blob[4] | (blob[5] << 8), 0x0FFF) << "pad 2 at offset 4";
  // Bit 6 belongs to port 1 and bit 7 to port 2, each kept in a byte of its own. A null machine is
  // accepted.
  joypad_write_iobit(nullptr, 0x40);
  EXPECT_EQ(blob[0x1A], 1);
  EXPECT_EQ(blob[0x1B], 0);
  EXPECT_EQ(joypad_read_iobit(), 0x40);
}
