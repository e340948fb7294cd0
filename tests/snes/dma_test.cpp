// General DMA and HDMA on the plain bus of the machine record: WRAM, the B-bus to the PPU and the
// WRAM port, $420B/$420C.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/snes_hooks.h"
#include "support/saveload_stream.h"

namespace {

class DmaTest : public ::testing::Test {
 public:
  void SetUp() override {
    wram_.assign(kSnesWramSize, 0);
    snes_ = snes_init(wram_.data());
    dma_reset(snes_->dma);
    ppu_reset(snes_->ppu);
    frame_ = next_frame_++;
    ppu_bind_frame_counter(&frame_);
  }
  void TearDown() override {
    ppu_bind_frame_counter(nullptr);
    snes_free(snes_);
  }

  Dma* dma() { return snes_->dma; }
  Ppu* ppu() { return snes_->ppu; }

  void channel(int ch, uint8_t params, uint8_t b_address, uint32_t a, uint16_t size) {
    const uint16_t base = static_cast<uint16_t>(0x4300 + ch * 0x10);
    dma_write(dma(), base + 0, params);
    dma_write(dma(), base + 1, b_address);
    dma_write(dma(), base + 2, a & 0xFF);
    dma_write(dma(), base + 3, (a >> 8) & 0xFF);
    dma_write(dma(), base + 4, (a >> 16) & 0xFF);
    dma_write(dma(), base + 5, size & 0xFF);
    dma_write(dma(), base + 6, size >> 8);
  }
  void put(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) wram_[(address + i) & 0x1FFFF] = bytes[i];
  }
  // Register writes this test made through the B-bus with the given source tag.
  std::vector<PpuWriteLogEntry> logged(uint8_t source) {
    std::vector<PpuWriteLogEntry> all(4096), out;
    const int n = ppu_wlog_collect(frame_, all.data(), 4096, nullptr);
    for (int i = 0; i < n; i++)
      if (all[i].source == source) out.push_back(all[i]);
    return out;
  }

  std::vector<uint8_t> wram_;
  Snes* snes_ = nullptr;
  uint32_t frame_ = 0;
  static uint32_t next_frame_;
};

uint32_t DmaTest::next_frame_ = 20000;

}  // namespace

TEST_F(DmaTest, ResetValuesReadBack) {
  const uint8_t expected[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF};
  for (int reg = 0; reg < 16; reg++) EXPECT_EQ(dma_read(dma(), 0x4370 + reg), expected[reg]) << reg;
  EXPECT_EQ(dma()->channel[7].mode, 7);
  EXPECT_EQ(dma()->channel[7].hdma_enabled, 0);
}

TEST_F(DmaTest, RegistersSplitAndJoin) {
  dma_write(dma(), 0x4320, 0x5A);  // pattern 2, decrement, indirect
  const DmaChannel& c = dma()->channel[2];
  EXPECT_EQ(c.mode, 2);
  EXPECT_EQ(c.fixed, 1);
  EXPECT_EQ(c.decrement, 1);
  EXPECT_EQ(c.spare_bit, 0);
  EXPECT_EQ(c.indirect, 1);
  EXPECT_EQ(c.from_b, 0);
  EXPECT_EQ(dma_read(dma(), 0x4320), 0x5A);
  dma_write(dma(), 0x432B, 0x12);
  EXPECT_EQ(dma_read(dma(), 0x432F), 0x12);  // $43xB and $43xF are one byte
  dma_write(dma(), 0x4328, 0x34);
  dma_write(dma(), 0x4329, 0x12);
  dma_write(dma(), 0x432A, 0x81);
  EXPECT_EQ(c.table_address, 0x1234);
  EXPECT_EQ(dma_read(dma(), 0x432A), 0x81);
  EXPECT_EQ(dma_read(dma(), 0x432D), 0);
}

struct PatternCase {
  uint8_t mode;
  uint8_t offsets[8];
};

TEST_F(DmaTest, TransferPatternsReachTheirRegisters) {
  const PatternCase cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}}, {1, {0, 1, 0, 1, 0, 1, 0, 1}},
      {2, {0, 0, 0, 0, 0, 0, 0, 0}}, {3, {0, 0, 1, 1, 0, 0, 1, 1}},
      {4, {0, 1, 2, 3, 0, 1, 2, 3}}, {5, {0, 1, 0, 1, 0, 1, 0, 1}},
      {6, {0, 0, 0, 0, 0, 0, 0, 0}}, {7, {0, 0, 1, 1, 0, 0, 1, 1}},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(int(c.mode));
    frame_ = next_frame_++;
    put(0x1000, {1, 2, 3, 4, 5, 6, 7, 8});
    channel(3, c.mode, 0x2C, 0x7E1000, 8);  // TM..TSW take the bytes
    snes_write(snes_, 0x420B, 0x08);
    const std::vector<PpuWriteLogEntry> writes = logged(1);
    ASSERT_EQ(writes.size(), 8u);
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(writes[i].reg, 0x212C + c.offsets[i]) << i;
      EXPECT_EQ(writes[i].value, i + 1) << i;
    }
    EXPECT_EQ(dma()->channel[3].dma_armed, 0);
    EXPECT_EQ(dma()->channel[3].a_address, 0x1008);
  }
}

TEST_F(DmaTest, CountZeroMoves65536Bytes) {
  for (int i = 0; i < 0x10000; i++) wram_[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  ppu_write(ppu(), 0x15, 0x80);
  channel(0, 0x01, 0x18, 0x7E0000, 0);
  snes_write(snes_, 0x420B, 0x01);
  EXPECT_EQ(ppu()->vram_address, 0x8000);
  EXPECT_EQ(dma()->channel[0].size, 0);
  EXPECT_EQ(dma()->channel[0].a_address, 0x0000);  // wrapped inside the bank
  int wrong = 0;
  for (int w = 0; w < 0x8000; w++)
    wrong += ppu()->vram[w] != (wram_[2 * w] | wram_[2 * w + 1] << 8);
  EXPECT_EQ(wrong, 0);
}

TEST_F(DmaTest, FixedAddressRepeatsOneByte) {
  put(0x1000, {0x5A, 0x11, 0x22});
  channel(1, 0x08, 0x04, 0x7E1000, 3);  // OAMDATA
  snes_write(snes_, 0x420B, 0x02);
  EXPECT_EQ(ppu()->oam[0], 0x5A5A);
  EXPECT_EQ(ppu()->oam_buffer, 0x5A);
  EXPECT_EQ(ppu()->oam_address, 1);
  EXPECT_EQ(dma()->channel[1].a_address, 0x1000);
}

TEST_F(DmaTest, DecrementAndBToADirection) {
  for (int w = 0; w < 4; w++) ppu()->vram[w] = static_cast<uint16_t>(0x1110 * (w + 1) + w);
  ppu_write(ppu(), 0x15, 0x80);
  ppu_write(ppu(), 0x16, 0);
  ppu_write(ppu(), 0x17, 0);
  channel(0, 0x91, 0x39, 0x7E2005, 6);  // VMDATAL/H reads into WRAM, downwards
  snes_write(snes_, 0x420B, 0x01);
  // The read buffer is refilled before the address advances: word 0 twice, then word 1.
  const uint8_t expected[6] = {0x10, 0x11, 0x10, 0x11, 0x21, 0x22};
  for (int i = 0; i < 6; i++) EXPECT_EQ(wram_[0x2005 - i], expected[i]) << i;
  EXPECT_EQ(dma()->channel[0].a_address, 0x1FFF);
}

// The S-CPU's registers are not on a channel's A-bus: a B-to-A transfer aimed at MDMAEN does
// not start a DMA inside the DMA (which would nest one level per byte), and reading them gives 0.
TEST_F(DmaTest, CpuRegistersAreNotOnTheABus) {
  put(0x00100, {0x01, 0x01, 0x01, 0x01});
  snes_write(snes_, 0x2181, 0x00);  // WRAM port at $00100
  snes_write(snes_, 0x2182, 0x01);
  snes_write(snes_, 0x2183, 0x00);
  channel(1, 0x88, 0x80, 0x00420B, 4);  // $2180 -> $00:420B, fixed, B to A
  channel(0, 0x08, 0x80, 0x00420B, 0x1000);  // the channel a nested start would run
  snes_write(snes_, 0x420B, 0x02);
  EXPECT_EQ(dma()->channel[1].size, 0) << "the transfer completed";
  EXPECT_EQ(dma()->channel[0].size, 0x1000) << "channel 0 never ran";
  EXPECT_EQ(snes_->wram_port_address, 0x00104u);

  channel(2, 0x08, 0x80, 0x004210, 2);  // $00:4210 -> $2180, fixed
  snes_->vblank_nmi_flag = 1;
  snes_write(snes_, 0x420B, 0x04);
  EXPECT_EQ(snes_->vblank_nmi_flag, 1) << "RDNMI was not read";
  EXPECT_EQ(wram_[0x00104], 0);
  EXPECT_EQ(wram_[0x00105], 0);
}

struct ChargeCase {
  std::vector<uint16_t> sizes;
  int steps;
};

TEST_F(DmaTest, StepCounterChargesEveryByte) {
  // 16 units at the start, 6 per byte and 14 for a channel's last byte, burnt 2 per step.
  const ChargeCase cases[] = {{{1}, 17}, {{3}, 25}, {{2, 3}, 37}, {{0x100}, 4 * 256 + 13}};
  for (const ChargeCase& c : cases) {
    SCOPED_TRACE(c.sizes.size() * 1000 + c.sizes[0]);
    uint8_t mask = 0;
    for (size_t i = 0; i < c.sizes.size(); i++) {
      channel(static_cast<int>(i), 0x00, 0x80, 0x7E4000, c.sizes[i]);  // to WMDATA
      mask |= static_cast<uint8_t>(1u << i);
    }
    dma_startDma(dma(), mask, false);
    int steps = 0;
    while (dma_cycle(dma())) steps++;
    EXPECT_EQ(steps, c.steps);
    EXPECT_FALSE(dma_cycle(dma()));
  }
}

// The MDMAEN handler runs the transfer at once; it must leave everything where stepping it
// leaves it: the memories, every channel's registers and flags, the counter and the busy flag.
TEST_F(DmaTest, RunningAtOnceEndsWhereSteppingEnds) {
  struct Outcome {
    std::vector<uint8_t> wram;
    std::vector<uint16_t> vram, cgram;
    std::vector<uint8_t> channels;
    uint32_t counter;
    uint8_t busy;
    uint32_t wram_port;
    bool operator==(const Outcome&) const = default;
  };
  auto run = [&](bool at_once) {
    for (uint32_t i = 0; i < kSnesWramSize; i++) wram_[i] = static_cast<uint8_t>(i * 5 + (i >> 8));
    memset(ppu()->vram, 0, sizeof ppu()->vram);
    memset(ppu()->cgram, 0, sizeof ppu()->cgram);
    snes_write(snes_, 0x2115, 0x80);
    snes_write(snes_, 0x2116, 0x00);
    snes_write(snes_, 0x2117, 0x10);
    snes_write(snes_, 0x2121, 0x00);
    snes_write(snes_, 0x2181, 0x00);
    snes_write(snes_, 0x2182, 0x80);
    snes_write(snes_, 0x2183, 0x01);
    channel(1, 0x01, 0x18, 0x7E1000, 0x0301);  // VRAM, odd length
    channel(2, 0x02, 0x22, 0x7F2000, 0x0022);  // CGRAM, one register twice
    channel(4, 0x08, 0x80, 0x7E0040, 0x0011);  // fixed source into the WRAM port
    channel(6, 0x90, 0x18, 0x7E3000, 0x0003);  // B to A, decrementing
    dma_startDma(dma(), 0x56, false);
    if (at_once) {
      dma_run_general(dma());
    } else {
      while (dma_cycle(dma())) {
      }
    }
    std::vector<uint8_t> channels(sizeof dma()->channel);
    memcpy(channels.data(), dma()->channel, channels.size());
    return Outcome{wram_,
                   std::vector<uint16_t>(ppu()->vram, ppu()->vram + 0x8000),
                   std::vector<uint16_t>(ppu()->cgram, ppu()->cgram + 0x100),
                   channels,
                   dma()->dma_step_counter,
                   dma()->dma_busy,
                   snes_->wram_port_address};
  };
  const Outcome stepped = run(false);
  EXPECT_EQ(stepped.busy, 0);
  EXPECT_TRUE(run(true) == stepped);
}

namespace {

std::vector<uint32_t> s_vram_notices;
int s_text_notices = 0;
void note_vram_byte(uint32_t byte_address, uint8_t value) {
  s_vram_notices.push_back(byte_address << 8 | value);
}
void note_text() { s_text_notices++; }

}  // namespace

// Transfers into VRAM and CGRAM move their bytes in batches when run at once; under every VMAIN
// setting, source step and notice they must end where stepping ends, notices included.
TEST_F(DmaTest, RunsIntoVramAndCgramEndWhereSteppingEnds) {
  struct Case {
    const char* name;
    uint8_t vmain, params, b_address;
    uint32_t source;
    uint16_t size;
    bool notices;
  };
  const Case kCases[] = {
      {"words, odd length", 0x80, 0x01, 0x18, 0x7E1000, 0x0801, false},
      {"words, notices on", 0x80, 0x01, 0x18, 0x7E1000, 0x0041, true},
      {"step after the low byte", 0x00, 0x01, 0x18, 0x7E1003, 0x0100, false},
      {"high bytes, step 32, fixed", 0x81, 0x08, 0x19, 0x7E0040, 0x0081, false},
      {"low bytes, step 128", 0x02, 0x00, 0x18, 0x7E0040, 0x0081, false},
      {"remap 8", 0x84, 0x01, 0x18, 0x7E2000, 0x0200, false},
      {"remap 9", 0x88, 0x01, 0x18, 0x7E2000, 0x0400, false},
      {"remap 10", 0x8C, 0x01, 0x18, 0x7E2000, 0x0800, false},
      {"four registers from $2118", 0x80, 0x04, 0x18, 0x7E2000, 0x0040, false},
      {"decrementing over the bank's start", 0x80, 0x11, 0x18, 0x7F0007, 0x0020, false},
      {"a whole bank (size 0)", 0x80, 0x01, 0x18, 0x7F0000, 0x0000, false},
      {"over the PPU's read ports", 0x80, 0x01, 0x18, 0x001FF0, 0x0150, false},
      {"palette, one register", 0x00, 0x00, 0x22, 0x7E0300, 0x0041, false},
      {"palette, notices on", 0x00, 0x02, 0x22, 0x7E0300, 0x0040, true},
  };
  struct Outcome {
    std::vector<uint16_t> vram, cgram;
    std::vector<uint8_t> channels;
    uint16_t vram_address, vram_read_buffer;
    uint8_t cgram_address, cgram_second_write, cgram_buffer;
    std::vector<uint32_t> notices;
    int text_notices;
    bool operator==(const Outcome&) const = default;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto run = [&](bool at_once) {
      for (uint32_t i = 0; i < kSnesWramSize; i++) wram_[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
      for (int i = 0; i < 0x8000; i++) ppu()->vram[i] = static_cast<uint16_t>(i * 3);
      memset(ppu()->cgram, 0, sizeof ppu()->cgram);
      s_vram_notices.clear();
      s_text_notices = 0;
      snes_write(snes_, 0x2115, c.vmain);
      snes_write(snes_, 0x2116, 0x3F);
      snes_write(snes_, 0x2117, 0x12);
      snes_write(snes_, 0x2121, 0x10);
      snes_write(snes_, 0x2122, 0x55);  // the palette port starts with its first byte taken
      channel(3, c.params, c.b_address, c.source, c.size);
      const SnesModHooks saved_hooks = g_snes_mod_hooks;
      if (c.notices) {
        ppu_set_vram_write_log_hook(note_vram_byte);
        g_snes_mod_hooks.vram_write = note_text;
      }
      dma_startDma(dma(), 0x08, false);
      if (at_once) {
        dma_run_general(dma());
      } else {
        while (dma_cycle(dma())) {
        }
      }
      ppu_set_vram_write_log_hook(nullptr);
      g_snes_mod_hooks = saved_hooks;
      std::vector<uint8_t> channels(sizeof dma()->channel);
      memcpy(channels.data(), dma()->channel, channels.size());
      const Ppu* p = ppu();
      return Outcome{std::vector<uint16_t>(p->vram, p->vram + 0x8000),
                     std::vector<uint16_t>(p->cgram, p->cgram + 0x100),
                     channels,
                     p->vram_address,
                     p->vram_read_buffer,
                     p->cgram_address,
                     p->cgram_second_write,
                     p->cgram_buffer,
                     s_vram_notices,
                     s_text_notices};
    };
    const Outcome stepped = run(false);
    EXPECT_EQ(dma()->dma_busy, 0);
    if (c.notices && c.b_address == 0x18) {
      EXPECT_FALSE(stepped.notices.empty());
    }
    EXPECT_TRUE(run(true) == stepped);
  }
}

namespace {

// Runs HDMA the way the beam does (frame start, then one step per line) and answers TM after
// each step.
std::vector<uint8_t> tm_per_line(Snes* snes, int lines,
                                 const std::function<void(int line)>& before = {}) {
  std::vector<uint8_t> out;
  dma_initHdma(snes->dma);
  for (int line = 0; line < lines; line++) {
    if (before) before(line);
    dma_doHdma(snes->dma);
    out.push_back(snes->ppu->regs.tm);
  }
  return out;
}

}  // namespace

TEST_F(DmaTest, HdmaDirectTable) {
  put(0x2000, {0x02, 0xA1, 0x01, 0xA2, 0x00});
  channel(0, 0x00, 0x2C, 0x7E2000, 0);
  snes_write(snes_, 0x420C, 0x01);
  EXPECT_EQ(tm_per_line(snes_, 5), (std::vector<uint8_t>{0xA1, 0xA1, 0xA2, 0xA2, 0xA2}));
  EXPECT_EQ(logged(2).size(), 2u);
  EXPECT_EQ(dma()->channel[0].terminated, 1);
}

TEST_F(DmaTest, HdmaRepeatModeTransfersEveryLine) {
  put(0x2000, {0x83, 0xB1, 0xB2, 0xB3, 0x01, 0xB4, 0x00});
  channel(0, 0x00, 0x2C, 0x7E2000, 0);
  snes_write(snes_, 0x420C, 0x01);
  EXPECT_EQ(tm_per_line(snes_, 5), (std::vector<uint8_t>{0xB1, 0xB2, 0xB3, 0xB4, 0xB4}));
}

TEST_F(DmaTest, HdmaIndirectTable) {
  put(0x2000, {0x02, 0x00, 0x30, 0x81, 0x10, 0x30, 0x00});
  put(0x3000, {0xC1, 0xD1});
  put(0x3010, {0xC2, 0xD2});
  channel(0, 0x41, 0x2C, 0x7E2000, 0);
  dma_write(dma(), 0x4307, 0x7E);  // indirect bank
  snes_write(snes_, 0x420C, 0x01);
  EXPECT_EQ(tm_per_line(snes_, 4), (std::vector<uint8_t>{0xC1, 0xC1, 0xC2, 0xC2}));
  EXPECT_EQ(ppu()->regs.ts, 0xD2);
  EXPECT_EQ(dma()->channel[0].terminated, 1);
}

TEST_F(DmaTest, HdmaZeroLineCountTerminatesUntilFrameStart) {
  put(0x2000, {0x00, 0xE1});
  channel(0, 0x00, 0x2C, 0x7E2000, 0);
  snes_write(snes_, 0x420C, 0x01);
  EXPECT_EQ(tm_per_line(snes_, 3), (std::vector<uint8_t>{0, 0, 0}));
  put(0x2000, {0x01, 0xE1, 0x00});
  EXPECT_EQ(tm_per_line(snes_, 2), (std::vector<uint8_t>{0xE1, 0xE1}));
}

TEST_F(DmaTest, HdmaEnabledMidFrameStartsAtTheNextLine) {
  put(0x2000, {0x01, 0xF1, 0x01, 0xF2, 0x00});
  channel(0, 0x00, 0x2C, 0x7E2000, 0);
  const std::vector<uint8_t> tm = tm_per_line(snes_, 5, [&](int line) {
    if (line == 2) snes_write(snes_, 0x420C, 0x01);
  });
  // Line 2 loads the first entry, line 3 transfers it.
  EXPECT_EQ(tm, (std::vector<uint8_t>{0, 0, 0, 0xF1, 0xF2}));
  snes_write(snes_, 0x420C, 0x00);
  EXPECT_EQ(dma()->channel[0].hdma_enabled, 0);
  EXPECT_EQ(dma_hdma_pending_init_get(dma()), 0);
}

// Each HDMA entry reaches the B-bus once per line, also when the frame driver writes the first
// line ahead of time. CGDATA and WMDATA advance on every byte, so a second write would show.
TEST_F(DmaTest, PrimedFirstLineIsWrittenExactlyOnce) {
  auto set_up = [](DmaTest* t) {
    t->put(0x2000, {0x83, 0x11, 0x22, 0x33, 0x00});
    t->put(0x2100, {0x83, 0x01, 0x02, 0x03, 0x00});
    t->channel(0, 0x00, 0x22, 0x7E2000, 0);  // CGDATA
    t->channel(1, 0x00, 0x80, 0x7E2100, 0);  // WMDATA
    snes_write(t->snes_, 0x2181, 0x00);
    snes_write(t->snes_, 0x2182, 0x50);
    ppu_write(t->ppu(), 0x21, 0x00);
    snes_write(t->snes_, 0x420C, 0x03);
    dma_initHdma(t->dma());
  };
  set_up(this);
  dma_primeHdmaFirstLine(dma());
  EXPECT_EQ(ppu()->cgram_buffer, 0x11);  // the registers are in place before line 1
  EXPECT_EQ(snes_->wram_port_address, 0x5001u);
  dma_doHdma(dma());
  EXPECT_EQ(ppu()->cgram_second_write, 1);  // one byte, not two
  EXPECT_EQ(snes_->wram_port_address, 0x5001u);
  EXPECT_EQ(wram_[0x5000], 0x01);

  // The channels end where dma_doHdma alone leaves them.
  std::vector<uint8_t> other_wram(kSnesWramSize);
  Snes* other = snes_init(other_wram.data());
  dma_reset(other->dma);
  ppu_reset(other->ppu);
  std::swap(snes_, other);
  std::swap(wram_, other_wram);
  set_up(this);
  dma_doHdma(dma());
  std::swap(snes_, other);
  std::swap(wram_, other_wram);
  EXPECT_EQ(memcmp(dma()->channel, other->dma->channel, sizeof dma()->channel), 0);
  snes_free(other);

  dma_doHdma(dma());
  EXPECT_EQ(ppu()->cgram[0], 0x2211);
  EXPECT_EQ(wram_[0x5001], 0x02);
  EXPECT_EQ(snes_->wram_port_address, 0x5002u);
}

TEST_F(DmaTest, PrimeIsForgottenAtFrameStartAndOnDisable) {
  put(0x2000, {0x81, 0x11, 0x00});
  channel(0, 0x00, 0x80, 0x7E2000, 0);
  snes_write(snes_, 0x420C, 0x01);
  dma_initHdma(dma());
  dma_primeHdmaFirstLine(dma());
  dma_primeHdmaFirstLine(dma());  // a second prime writes nothing more
  EXPECT_EQ(snes_->wram_port_address, 1u);
  dma_initHdma(dma());  // a new frame: the next line writes normally
  dma_doHdma(dma());
  EXPECT_EQ(snes_->wram_port_address, 2u);

  dma_initHdma(dma());
  dma_primeHdmaFirstLine(dma());
  snes_write(snes_, 0x420C, 0x00);
  snes_write(snes_, 0x420C, 0x01);  // re-enabled: loads its first entry at the next line
  dma_doHdma(dma());
  dma_doHdma(dma());
  EXPECT_EQ(snes_->wram_port_address, 4u);
}

TEST_F(DmaTest, SaveBlockAndItsOlderForm) {
  channel(5, 0x43, 0x18, 0x7E1234, 0x0100);
  dma()->dma_step_counter = 0x1C;
  dma()->dma_busy = 1;
  WriteStream out;
  dma_saveload(dma(), &out.info);
  ASSERT_EQ(out.bytes.size(), 222u);
  EXPECT_EQ(memcmp(out.bytes.data() + 5 * 26, &dma()->channel[5], 26), 0);
  const uint8_t counter_and_busy[5] = {0x1C, 0, 0, 0, 1};
  EXPECT_EQ(memcmp(out.bytes.data() + 210, counter_and_busy, 5), 0);

  Dma* loaded = dma_init(snes_);
  ReadStream in(out.bytes);
  dma_saveload(loaded, &in.info);
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(memcmp(loaded->channel, dma()->channel, sizeof loaded->channel), 0);
  EXPECT_EQ(loaded->dma_step_counter, 0x1Cu);
  EXPECT_EQ(loaded->dma_busy, 1);

  // 216 bytes followed by a PPU block.
  std::vector<uint8_t> old(out.bytes.begin(), out.bytes.begin() + 208);
  old.reserve(224);
  const uint8_t tail[8] = {0x16, 0x00, 0x00, 0x00, 0x00, 0, 0, 0};
  old.insert(old.end(), tail, tail + 8);
  const uint8_t ppu_tag[8] = {'P', 'P', 'U', '0', 0x60, 0x04, 0x01, 0x00};
  old.insert(old.end(), ppu_tag, ppu_tag + 8);
  ReadStream old_in(old);
  dma_saveload(loaded, &old_in.info);
  EXPECT_EQ(old_in.position, 216u);
  EXPECT_EQ(loaded->dma_step_counter, 0x16u);
  EXPECT_EQ(loaded->dma_busy, 0);
  dma_free(loaded);
}

// A damaged state must not index past the pattern tables nor leave an odd step counter, which
// the MDMAEN loop would count down by 2 past 0 for ever, nor a huge one, which it would count
// down for seconds.
TEST_F(DmaTest, LoadedBlockIsKeptInRange) {
  WriteStream out;
  dma_saveload(dma(), &out.info);
  std::vector<uint8_t> bytes = out.bytes;
  bytes[16] = 0xFF;  // channel 0 transfer mode
  bytes[24] = 0x07;  // channel 0 byte index
  bytes[210] = 0x11;  // step counter
  ReadStream in(bytes);
  dma_saveload(dma(), &in.info);
  ASSERT_EQ(dma()->channel[0].mode, 7);
  ASSERT_EQ(dma()->channel[0].byte_index, 3);
  ASSERT_EQ(dma()->dma_step_counter, 0x10u);

  for (uint8_t fill : {0x7F, 0x80, 0xFF}) {
    SCOPED_TRACE(fill);
    memset(bytes.data() + 210, fill, 5);  // step counter and busy flag
    ReadStream huge(bytes);
    dma_saveload(dma(), &huge.info);
    EXPECT_EQ(dma()->dma_step_counter, kDmaMaxStepCounter);
    EXPECT_EQ(dma()->dma_busy, 1);
  }

  // Mode 7 resumes at its fourth byte, the B address + 1; the transfer ends.
  channel(0, 0x07, 0x2C, 0x7E0000, 1);
  snes_write(snes_, 0x420B, 0x01);
  const std::vector<PpuWriteLogEntry> writes = logged(1);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].reg, 0x212D);
  EXPECT_EQ(dma()->dma_busy, 0);
}

TEST_F(DmaTest, NonRomSourceOnLoRomIsReportedOnce) {
  const std::vector<uint8_t> rom(0x8000, 0);
  cart_load(snes_->cart, kCartLoRom, rom.data(), static_cast<int>(rom.size()), 0);
  EXPECT_TRUE(dma_source_is_offmap(kCartLoRom, false, 0x80, 0x1000));
  EXPECT_FALSE(dma_source_is_offmap(kCartLoRom, false, 0x80, 0x8000));
  EXPECT_FALSE(dma_source_is_offmap(kCartHiRom, false, 0x80, 0x1000));
  EXPECT_FALSE(dma_source_is_offmap(kCartLoRom, true, 0x80, 0x1000));
  testing::internal::CaptureStderr();
  channel(2, 0x00, 0x80, 0x801000, 4);
  snes_write(snes_, 0x420B, 0x04);
  channel(2, 0x00, 0x80, 0x801000, 4);
  snes_write(snes_, 0x420B, 0x04);
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text,
            "[dma] channel 2 armed from $80:1000, which is not ROM on this cartridge (4 bytes "
            "to $2180)\n");
}

TEST_F(DmaTest, HdmaTimeEstimate) {
  EXPECT_EQ(dma_hdmaMasterEstimate(dma()), 0u);
  channel(0, 0x01, 0x2C, 0x7E2000, 0);
  channel(1, 0x40, 0x2C, 0x7E2000, 0);
  snes_write(snes_, 0x420C, 0x03);
  EXPECT_EQ(dma_hdmaMasterEstimate(dma()), 224u * ((8 + 16) + (8 + 8 + 16)) + 4160u);
}
