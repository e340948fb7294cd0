// The machine section of a save state: the sizes of the blocks this module writes, the version
// gates, a round trip, the timing block's layout, the legacy layout and that saving leaves the
// machine exactly as it was (the E flag included).
//
// The devices of other modules (APU, DMA, PPU) are measured with a counting stream rather than
// assumed, so these expectations hold whatever those devices save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/coprocessors/sdd1.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/ppu.h"
#include "snes/saveload.h"
#include "snes/snes.h"
#include "snes_test_machine.h"
#include "support/saveload_stream.h"

namespace {

template <typename Fn>
size_t count(Fn fn) {
  CountingStream counter;
  fn(&counter.info);
  return counter.total;
}

size_t other_devices_size(Snes* s) {
  return count([&](SaveLoadInfo* c) { apu_saveload(s->apu, c); }) +
         count([&](SaveLoadInfo* c) { dma_saveload(s->dma, c); }) +
         count([&](SaveLoadInfo* c) { ppu_saveload(s->ppu, c); });
}

// Where the timing block starts in a saved section.
size_t timing_offset(Snes* s) {
  return sizeof(Cpu) + other_devices_size(s) + s->cart->sram_size;
}

void give_sram(Snes* s, int size) {
  std::vector<uint8_t> rom(1 << 15, 0xEA);
  ASSERT_TRUE(cart_load(s->cart, kCartLoRom, rom.data(), static_cast<int>(rom.size()), size));
}

// Distinctive values in every field the machine section carries.
void scribble(TestMachine& m) {
  Snes* s = m.snes;
  s->cpu->a = 0x1234;
  s->cpu->pc = 0x8123;
  s->cpu->k = 0xC0;
  s->cpu->c = 1;
  s->cpu->e = 1;
  s->h = 1001;
  s->v = 200;
  s->apu_debt = 123.25;
  s->h_irq_enabled = 1;
  s->nmi_enabled = 1;
  s->htime = 0x155;
  s->vtime = 0x0AA;
  s->nmi_taken = 1;
  s->irq_flag = 1;
  s->irqs_fired = 0x01020304;
  s->silent_frames = 9;
  s->silent_frame_vtime = 77;
  s->irq_fired_this_frame = 1;
  s->missed_irqs = 5;
  s->last_missed = 0x00640190;
  s->missed_lateness = 0x00100064;
  s->late_vtime_writes = 3;
  s->last_late_vtime_write = 0x00C80032;
  s->in_vblank = 0;
  s->hdma_by_beam_off = 1;
  s->auto_joypad_enabled = 1;
  s->auto_joypad_busy = 1234;
  s->wrio_latch = 1;
  s->wrmpya = 0x42;
  s->rdmpy = 0xBEEF;
  s->wrdiv = 0xCAFE;
  s->rddiv = 0x0F0F;
  s->wram_port_address = 0x1ABCD;
  s->serial_strobe = 1;
  s->serial_bit_index[0] = 5;
  s->serial_bit_index[1] = 16;
  s->serial_latched_word[0] = 0x0ABC;
  s->serial_latched_word[1] = 0x0123;
  s->vblank_nmi_flag = 1;
  for (size_t i = 0; i < m.wram.size(); i += 97) m.wram[i] = static_cast<uint8_t>(i ^ (i >> 9));
  joypad_set_pad(6, 0x0777);
  if (s->cart->sram_size) s->cart->sram[1] = 0x5A;
}

void expect_same_machine_fields(const Snes* a, const Snes* b) {
  EXPECT_EQ(memcmp(a->cpu, b->cpu, sizeof(Cpu)), 0);
  EXPECT_EQ(a->h, b->h);
  EXPECT_EQ(a->v, b->v);
  EXPECT_EQ(a->apu_debt, b->apu_debt);
  EXPECT_EQ(a->htime, b->htime);
  EXPECT_EQ(a->vtime, b->vtime);
  EXPECT_EQ(a->irqs_fired, b->irqs_fired);
  EXPECT_EQ(a->last_late_vtime_write, b->last_late_vtime_write);
  EXPECT_EQ(a->hdma_by_beam_off, b->hdma_by_beam_off);
  EXPECT_EQ(a->auto_joypad_busy, b->auto_joypad_busy);
  EXPECT_EQ(a->wrmpya, b->wrmpya);
  EXPECT_EQ(a->rddiv, b->rddiv);
  EXPECT_EQ(a->wram_port_address, b->wram_port_address);
  EXPECT_EQ(a->serial_bit_index[0], b->serial_bit_index[0]);
  EXPECT_EQ(a->serial_latched_word[1], b->serial_latched_word[1]);
  EXPECT_EQ(a->vblank_nmi_flag, b->vblank_nmi_flag);
}

std::vector<uint8_t> save(Snes* s, uint32_t version) {
  snes_saveload_set_version(version);
  WriteStream out;
  snes_saveload(s, &out.info);
  snes_saveload_set_version(10);
  return out.bytes;
}

bool load(Snes* s, const std::vector<uint8_t>& bytes, uint32_t version) {
  snes_saveload_set_version(version);
  ReadStream in(bytes);
  snes_saveload(s, &in.info);
  snes_saveload_set_version(10);
  return !in.failed && in.at_end();
}

}  // namespace

TEST(SaveLoadVersion, ZeroMeansTen) {
  snes_saveload_set_version(7);
  EXPECT_EQ(snes_saveload_get_version(), 7u);
  snes_saveload_set_version(0);
  EXPECT_EQ(snes_saveload_get_version(), 10u);
}

TEST(SaveLoadSizes, BlocksOfTheMachineRecordByVersion) {
  struct Case {
    uint32_t version;
    size_t own;  // the bytes of this module besides the CPU, SRAM, WRAM and port address
  } cases[] = {{5, 0},           {6, 96},          {7, 96 + 7},
               {8, 96 + 7 + 58}, {9, 96 + 7 + 58}, {10, 96 + 7 + 58 + 1},
               {12, 96 + 7 + 58 + 1},
               // the beam's lead (8), the raised NMI and the hold (2), 6 spare
               {13, 96 + 7 + 58 + 1 + 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    TestMachine m;
    give_sram(m.snes, 8192);
    snes_saveload_set_version(c.version);
    size_t total = count([&](SaveLoadInfo* ctx) { snes_saveload(m.snes, ctx); });
    size_t others = other_devices_size(m.snes);
    snes_saveload_set_version(10);
    EXPECT_EQ(total, 24 + others + 8192 + 131072 + 4 + c.own);
  }
}

TEST(SaveLoadSizes, DeviceBlocksOfThisModule) {
  TestMachine m;
  EXPECT_EQ(count([&](SaveLoadInfo* c) { cpu_saveload(m.snes->cpu, c); }), 24u);
  EXPECT_EQ(count([&](SaveLoadInfo* c) { cart_saveload(m.snes->cart, c); }), 0u) << "no SRAM, no chip";
  give_sram(m.snes, 2048);
  EXPECT_EQ(count([&](SaveLoadInfo* c) { cart_saveload(m.snes->cart, c); }), 2048u);
  EXPECT_EQ(count([&](SaveLoadInfo* c) { joypad_saveload(c); }), 58u);
  joypad_saveload(nullptr);
}

TEST(SaveLoad, RoundTripRestoresTheMachineAndEntersNativeMode) {
  TestMachine a;
  give_sram(a.snes, 8192);
  scribble(a);
  std::vector<uint8_t> bytes = save(a.snes, 10);
  uint8_t joypad_saved[58];
  memcpy(joypad_saved, joypad_state_blob(nullptr), sizeof(joypad_saved));

  TestMachine b;
  give_sram(b.snes, 8192);
  b.snes->beam_lead = 500;
  ASSERT_TRUE(load(b.snes, bytes, 10));
  a.snes->cpu->e = 0;  // what loading normalises
  expect_same_machine_fields(a.snes, b.snes);
  EXPECT_EQ(b.wram, a.wram);
  EXPECT_EQ(b.snes->cart->sram[1], 0x5A);
  EXPECT_EQ(b.snes->beam_lead, 0u);
  EXPECT_EQ(memcmp(joypad_state_blob(nullptr), joypad_saved, sizeof(joypad_saved)), 0);
}

// The stream says which way it goes. A loading stream that cannot peek, handed the very blocks
// the machine holds, is still a load: the fixes after a load run (native mode, no beam lead, the
// loaded ranges), where guessing from changed blocks would have skipped them.
TEST(SaveLoad, ALoadOfIdenticalBlocksWithoutPeekStillRunsTheFixes) {
  TestMachine m;
  scribble(m);
  ASSERT_EQ(m.snes->cpu->e, 1);
  std::vector<uint8_t> bytes = save(m.snes, 10);
  m.snes->beam_lead = 500;
  ReadStream in(bytes);
  in.info.peek = nullptr;
  snes_saveload(m.snes, &in.info);
  ASSERT_TRUE(in.at_end());
  EXPECT_EQ(m.snes->cpu->e, 0);
  EXPECT_EQ(m.snes->beam_lead, 0u);
}

TEST(SaveLoad, TimingBlockLayout) {
  TestMachine m;
  scribble(m);
  std::vector<uint8_t> bytes = save(m.snes, 10);
  const uint8_t* t = bytes.data() + timing_offset(m.snes);
  auto u16 = [&](int o) { return t[o] | (t[o + 1] << 8); };
  auto u32 = [&](int o) { return static_cast<uint32_t>(u16(o) | (u16(o + 2) << 16)); };
  EXPECT_EQ(u16(0), 1001);
  EXPECT_EQ(u16(2), 200);
  double debt;
  memcpy(&debt, t + 8, 8);
  EXPECT_EQ(debt, 123.25);
  EXPECT_EQ(t[16], 1);
  EXPECT_EQ(t[17], 0);
  EXPECT_EQ(t[18], 1);
  EXPECT_EQ(u16(20), 0x155);
  EXPECT_EQ(u16(22), 0x0AA);
  EXPECT_EQ(t[24], 1);
  EXPECT_EQ(t[25], 1);
  EXPECT_EQ(u32(28), 0x01020304u);
  EXPECT_EQ(u32(32), 9u);
  EXPECT_EQ(u16(36), 77);
  EXPECT_EQ(t[38], 1);
  EXPECT_EQ(u32(40), 5u);
  EXPECT_EQ(u32(44), 0x00640190u);
  EXPECT_EQ(u32(48), 0x00100064u);
  EXPECT_EQ(u32(52), 3u);
  EXPECT_EQ(u32(56), 0x00C80032u);
  EXPECT_EQ(t[80], 0);
  EXPECT_EQ(t[81], 1);
  EXPECT_EQ(t[82], 1);
  EXPECT_EQ(u16(84), 1234);
  EXPECT_EQ(t[86], 1);
  EXPECT_EQ(t[87], 0x42);
  EXPECT_EQ(u16(88), 0xBEEF);
  EXPECT_EQ(u16(90), 0xCAFE);
  EXPECT_EQ(u16(92), 0x0F0F);
  for (int o : {4, 5, 6, 7, 19, 26, 27, 39, 83, 94, 95}) EXPECT_EQ(t[o], 0) << "gap byte " << o;
  for (int o = 60; o < 80; o++) EXPECT_EQ(t[o], 0) << "gap byte " << o;
  // The WRAM port address and the serial latch follow WRAM.
  const uint8_t* after = t + 96 + 131072;
  EXPECT_EQ(after[0] | (after[1] << 8) | (after[2] << 16), 0x1ABCD);
  EXPECT_EQ(after[4], 1);
  EXPECT_EQ(after[5], 5);
  EXPECT_EQ(after[6], 16);
  EXPECT_EQ(after[7] | (after[8] << 8), 0x0ABC);
  EXPECT_EQ(after[9] | (after[10] << 8), 0x0123);
  EXPECT_EQ(bytes.back(), 1) << "the vblank NMI flag ends the section";
}

// The mended fault: a save changes nothing in the machine. The E flag used to be cleared on
// saving; now only a load normalises it.
TEST(SaveLoad, SavingLeavesTheMachineUnchanged) {
  TestMachine m;
  give_sram(m.snes, 2048);
  scribble(m);
  ASSERT_EQ(m.snes->cpu->e, 1);
  Cpu cpu_before;
  Snes snes_before;
  memcpy(&cpu_before, m.snes->cpu, sizeof(Cpu));
  memcpy(&snes_before, m.snes, sizeof(Snes));
  std::vector<uint8_t> wram_before = m.wram;
  uint8_t joypad_before[58];
  memcpy(joypad_before, joypad_state_blob(nullptr), sizeof(joypad_before));

  for (uint32_t version : {10u, 8u, 6u, 5u}) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> bytes = save(m.snes, version);
    EXPECT_EQ(bytes[22], 1) << "the saved E flag is the live one";
    CountingStream counter;
    snes_saveload(m.snes, &counter.info);
  }
  EXPECT_EQ(memcmp(m.snes->cpu, &cpu_before, sizeof(Cpu)), 0);
  EXPECT_EQ(memcmp(m.snes, &snes_before, sizeof(Snes)), 0);
  EXPECT_EQ(m.wram, wram_before);
  EXPECT_EQ(memcmp(joypad_state_blob(nullptr), joypad_before, sizeof(joypad_before)), 0);

  std::vector<uint8_t> bytes = save(m.snes, 10);
  ASSERT_TRUE(load(m.snes, bytes, 10));
  EXPECT_EQ(m.snes->cpu->e, 0) << "loading puts the CPU record into native mode";
}

// A damaged timing block: a line past 261 would never wrap and a dot past 1363 never end its
// line, and a debt that is not a number would stop the APU catch-up for good.
TEST(SaveLoad, ImpossibleBeamPositionsAndDebtsAreNotTakenOver) {
  struct Case {
    const char* name;
    uint16_t h, v;
    double debt;
    uint16_t want_h, want_v;
    double want_debt;
    uint8_t want_in_vblank;  // the saved flag is 1; a mended position sets it anew
  } cases[] = {
      {"line past the frame", 100, 300, 5.0, 100, 0, 5.0, 0},
      {"dot past the line", 5000, 230, 5.0, 0, 230, 5.0, 1},
      {"debt not a number", 100, 10, std::nan(""), 100, 10, 0.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine a;
    scribble(a);
    a.snes->in_vblank = 1;
    std::vector<uint8_t> bytes = save(a.snes, 10);
    uint8_t* t = bytes.data() + timing_offset(a.snes);
    memcpy(t + 0, &c.h, 2);
    memcpy(t + 2, &c.v, 2);
    memcpy(t + 8, &c.debt, 8);

    TestMachine b;
    ASSERT_TRUE(load(b.snes, bytes, 10));
    EXPECT_EQ(b.snes->h, c.want_h);
    EXPECT_EQ(b.snes->v, c.want_v);
    EXPECT_EQ(b.snes->apu_debt, c.want_debt);
    EXPECT_EQ(b.snes->in_vblank, c.want_in_vblank);
    // The beam goes on from there and stays on the screen's lines and dots.
    b.snes->h_irq_enabled = b.snes->v_irq_enabled = 0;
    snes_advance_master_cycles(b.snes, kSnesClocksPerFrame);
    EXPECT_LT(b.snes->v, kSnesLinesPerFrame);
    EXPECT_LT(b.snes->h, kSnesClocksPerLine);
  }
}

TEST(SaveLoadGates, OlderVersionsLoadWithoutTheirMissingBlocks) {
  TestMachine a;
  scribble(a);
  struct Case {
    uint32_t version;
    bool latch_kept, joypad_kept, timing_kept;
  } cases[] = {{9, true, true, true}, {8, true, true, true}, {7, true, false, true}, {6, false, false, true}, {5, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::vector<uint8_t> bytes = save(a.snes, c.version);

    TestMachine b;
    b.snes->vblank_nmi_flag = 1;
    b.snes->serial_bit_index[0] = 9;
    b.snes->h = 77;
    joypad_set_pad(6, 0x0111);
    ASSERT_TRUE(load(b.snes, bytes, c.version)) << "the stream is consumed exactly";
    EXPECT_EQ(b.snes->vblank_nmi_flag, 0) << "no RDNMI byte before version 10";
    EXPECT_EQ(b.snes->serial_bit_index[0], c.latch_kept ? 5 : 0);
    EXPECT_EQ(joypad_get_pad(6), c.joypad_kept ? 0x0777 : 0x0111) << "an old state keeps the live pads";
    EXPECT_EQ(b.snes->h, c.timing_kept ? 1001 : 77);
    EXPECT_EQ(b.wram, a.wram);
    joypad_set_pad(6, 0x0777);  // the joypad device is one per process: put a's pad back
  }
}

// The NMI a register write raised and the hold for the instruction after it (or after a CLI,
// REP or PLP) travel from version 13 on; an older state leaves the live ones as they are.
TEST(SaveLoadGates, RaisedInterruptsTravelFromVersion13) {
  struct Case {
    uint32_t version;
    uint8_t nmi_pending, interrupt_hold;  // after loading a state saved with 1 and 1 into 0 and 0
  } cases[] = {{13, 1, 1}, {12, 0, 0}, {10, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    TestMachine a;
    a.snes->nmi_pending = 1;
    a.snes->interrupt_hold = 1;
    const std::vector<uint8_t> bytes = save(a.snes, c.version);
    TestMachine b;
    ASSERT_TRUE(load(b.snes, bytes, c.version)) << "the stream is consumed exactly";
    EXPECT_EQ(b.snes->nmi_pending, c.nmi_pending);
    EXPECT_EQ(b.snes->interrupt_hold, c.interrupt_hold);
  }
}

// A version-7 state whose DMA block is the old 216-byte form, recognised by the PPU block's tag
// right behind it, takes the legacy path: the machine reads the DMA block itself and a 40-byte
// timing block follows the cartridge.
TEST(SaveLoadLegacy, Version7WithTheShortDmaBlock) {
  TestMachine source;
  source.snes->cpu->pc = 0x9ABC;

  // cpu + APU section as this build saves them.
  WriteStream head;
  cpu_saveload(source.snes->cpu, &head.info);
  apu_saveload(source.snes->apu, &head.info);
  std::vector<uint8_t> bytes = head.bytes;

  uint8_t dma[216] = {};
  for (int i = 0; i < 208; i++) dma[i] = static_cast<uint8_t>(i + 1);
  dma[208] = 0x1C;  // step counter 28
  dma[209] = 0x00;
  dma[210] = 0x00;
  dma[211] = 0x00;
  dma[212] = 7;  // busy: any non-zero value
  bytes.insert(bytes.end(), dma, dma + sizeof(dma));

  // The PPU block as this build's PPU saves it. It starts with the tag; with a PPU that saves
  // nothing the tag is carried by the cartridge's 8 bytes of SRAM instead.
  const uint8_t tag[8] = {'P', 'P', 'U', '0', 0x60, 0x04, 0x01, 0x00};  // 66,656
  WriteStream ppu;
  ppu_saveload(source.snes->ppu, &ppu.info);
  std::vector<uint8_t> sram(8, 0xEE);
  if (ppu.bytes.empty()) {
    memcpy(sram.data(), tag, 8);
  } else {
    ASSERT_EQ(memcmp(ppu.bytes.data(), tag, 8), 0);
  }
  bytes.insert(bytes.end(), ppu.bytes.begin(), ppu.bytes.end());
  bytes.insert(bytes.end(), sram.begin(), sram.end());

  uint8_t timing[40] = {};
  timing[0] = 0x10;  // H = 0x110
  timing[1] = 0x01;
  timing[2] = 100;  // V
  const double debt = 42.5;
  memcpy(timing + 8, &debt, 8);
  timing[16] = 1;     // H-IRQ
  timing[18] = 1;     // NMI
  timing[20] = 0x20;  // HTIME
  timing[22] = 0x30;  // VTIME
  timing[25] = 1;     // IRQ flag
  timing[26] = 9;     // in vblank: non-zero = 1
  timing[27] = 3;     // auto-joypad enable: non-zero = 1
  timing[28] = 0x22;  // busy
  timing[32] = 0x01;  // RDMPY
  timing[33] = 0x02;
  timing[34] = 0x03;  // WRDIV
  timing[35] = 0x04;
  timing[36] = 0x05;  // RDDIV
  timing[37] = 0x06;
  bytes.insert(bytes.end(), timing, timing + sizeof(timing));

  std::vector<uint8_t> wram(131072, 0x3C);
  bytes.insert(bytes.end(), wram.begin(), wram.end());
  const uint8_t port[4] = {0x01, 0x02, 0x01, 0x00};
  bytes.insert(bytes.end(), port, port + 4);
  const uint8_t latch[7] = {0, 3, 4, 0x11, 0x00, 0x22, 0x00};
  bytes.insert(bytes.end(), latch, latch + 7);

  TestMachine m;
  give_sram(m.snes, 8);
  scribble(m);
  m.snes->dma->hdma_init_pending = 0xFF;
  ASSERT_TRUE(load(m.snes, bytes, 7));

  Snes* s = m.snes;
  EXPECT_EQ(s->cpu->pc, 0x9ABC);
  EXPECT_EQ(s->cpu->e, 0);
  // The channels as stored, except that a loaded transfer mode and byte index are kept in range.
  uint8_t channels[208];
  memcpy(channels, dma, sizeof(channels));
  for (int ch = 0; ch < 8; ch++) {
    channels[ch * 26 + 16] &= 7;
    channels[ch * 26 + 24] &= 3;
  }
  EXPECT_EQ(memcmp(s->dma->channel, channels, 208), 0);
  EXPECT_EQ(s->dma->dma_step_counter, 28u);
  EXPECT_EQ(s->dma->dma_busy, 1);
  EXPECT_EQ(s->dma->hdma_init_pending, 0);
  EXPECT_EQ(memcmp(s->cart->sram, sram.data(), 8), 0);
  EXPECT_EQ(s->h, 0x110);
  EXPECT_EQ(s->v, 100);
  EXPECT_EQ(s->apu_debt, 42.5);
  EXPECT_EQ(s->h_irq_enabled, 1);
  EXPECT_EQ(s->v_irq_enabled, 0);
  EXPECT_EQ(s->nmi_enabled, 1);
  EXPECT_EQ(s->htime, 0x20);
  EXPECT_EQ(s->vtime, 0x30);
  EXPECT_EQ(s->irq_flag, 1);
  EXPECT_EQ(s->in_vblank, 1);
  EXPECT_EQ(s->auto_joypad_enabled, 1);
  EXPECT_EQ(s->auto_joypad_busy, 0x22);
  EXPECT_EQ(s->rdmpy, 0x0201);
  EXPECT_EQ(s->wrdiv, 0x0403);
  EXPECT_EQ(s->rddiv, 0x0605);
  // What the short block lacks comes back cleared.
  EXPECT_EQ(s->irqs_fired, 0u);
  EXPECT_EQ(s->missed_irqs, 0u);
  EXPECT_EQ(s->last_late_vtime_write, 0u);
  EXPECT_EQ(s->irq_fired_this_frame, 0);
  EXPECT_EQ(s->hdma_by_beam_off, 0) << "beam HDMA comes back on";
  EXPECT_EQ(s->wrio_latch, 0);
  EXPECT_EQ(s->wrmpya, 0);
  EXPECT_EQ(m.wram[5], 0x3C);
  EXPECT_EQ(s->wram_port_address, 0x10201u);
  EXPECT_EQ(s->serial_bit_index[0], 3);
  EXPECT_EQ(s->serial_latched_word[1], 0x22);
  EXPECT_EQ(s->vblank_nmi_flag, 0);
}

// The cartridge's chip block comes after the DMA block in the stream, and an S-DD1 hands its CPU
// streams the loaded channel registers as its block loads: in the old layout, too, the channels
// must already hold the loaded values by then.
TEST(SaveLoadLegacy, Version7ChannelsReachTheSdd1Streams) {
  TestMachine m;
  std::vector<uint8_t> rom(0x40000, 0);
  ASSERT_TRUE(cart_load(m.snes->cart, kCartSdd1, rom.data(), int(rom.size()), 0));
  ASSERT_NE(m.snes->cart->sdd1, nullptr);

  WriteStream head;
  cpu_saveload(m.snes->cpu, &head.info);
  apu_saveload(m.snes->apu, &head.info);
  std::vector<uint8_t> bytes = head.bytes;
  uint8_t dma[216] = {};
  dma[2] = 0x00;  // channel 0: A address $8000, bank $C1, size 64
  dma[3] = 0x80;
  dma[4] = 0xC1;
  dma[6] = 64;
  bytes.insert(bytes.end(), dma, dma + sizeof(dma));
  WriteStream rest;
  ppu_saveload(m.snes->ppu, &rest.info);
  ASSERT_GE(rest.bytes.size(), 8u);
  ASSERT_EQ(memcmp(rest.bytes.data(), "PPU0", 4), 0);
  cart_saveload(m.snes->cart, &rest.info);  // the S-DD1's block
  bytes.insert(bytes.end(), rest.bytes.begin(), rest.bytes.end());
  bytes.resize(bytes.size() + 40 + 131072 + 4 + 7, 0);  // timing, WRAM, port, latch

  ASSERT_TRUE(load(m.snes, bytes, 7));
  EXPECT_EQ(m.snes->dma->channel[0].a_bank, 0xC1);
  EXPECT_EQ(m.snes->cart->sdd1->stream[0].source, 0xC18000u);
  EXPECT_EQ(m.snes->cart->sdd1->stream[0].size, 64);
}

// The runtime checks a state's size before loading it: a walk over the loading buffer that moves
// no bytes, run on a copy of the machine record (with copies of its CPU record and DMA unit). The
// legacy layout is recognised there too, and the live machine is left alone.
TEST(SaveLoadLegacy, SizeWalkOnACopyMovesTheLegacySizes) {
  struct Walk {
    SaveLoadInfo info;
    const std::vector<uint8_t>* bytes;
    size_t position;
  };
  std::vector<uint8_t> bytes(24, 0);
  TestMachine source;
  WriteStream apu;
  apu_saveload(source.snes->apu, &apu.info);
  bytes.insert(bytes.end(), apu.bytes.begin(), apu.bytes.end());
  bytes.resize(bytes.size() + 216, 0xAB);
  const uint8_t tag[8] = {'P', 'P', 'U', '0', 0x60, 0x04, 0x01, 0x00};
  bytes.insert(bytes.end(), tag, tag + 8);
  bytes.resize(bytes.size() + 300000, 0xCD);

  Walk walk{{[](SaveLoadInfo* ctx, void*, size_t size) { reinterpret_cast<Walk*>(ctx)->position += size; },
             [](SaveLoadInfo* ctx, size_t offset, void* dst, size_t size) {
               Walk* w = reinterpret_cast<Walk*>(ctx);
               if (w->position + offset + size > w->bytes->size()) return false;
               memcpy(dst, w->bytes->data() + w->position + offset, size);
               return true;
             }, kSaveLoadCheck},
            &bytes,
            0};
  TestMachine m;
  scribble(m);
  Snes before;
  Cpu cpu_before;
  Dma dma_before;
  memcpy(&before, m.snes, sizeof(Snes));
  memcpy(&cpu_before, m.snes->cpu, sizeof(Cpu));
  memcpy(&dma_before, m.snes->dma, sizeof(Dma));
  std::vector<uint8_t> wram_before = m.wram;

  Snes copy = before;
  Cpu cpu_copy = cpu_before;
  Dma dma_copy = dma_before;
  copy.cpu = &cpu_copy;
  copy.dma = &dma_copy;
  snes_saveload_set_version(7);
  snes_saveload(&copy, &walk.info);
  snes_saveload_set_version(10);

  EXPECT_EQ(memcmp(m.snes, &before, sizeof(Snes)), 0);
  EXPECT_EQ(memcmp(m.snes->cpu, &cpu_before, sizeof(Cpu)), 0);
  EXPECT_EQ(memcmp(m.snes->dma, &dma_before, sizeof(Dma)), 0);
  EXPECT_EQ(m.wram, wram_before);
  const size_t ppu = count([&](SaveLoadInfo* c) { ppu_saveload(m.snes->ppu, c); });
  EXPECT_EQ(walk.position, 24 + apu.bytes.size() + 216 + ppu + 40 + 131072 + 4 + 7) << "the legacy sizes";
}
